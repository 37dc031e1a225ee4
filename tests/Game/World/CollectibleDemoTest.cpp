// A scene written by the tools, seen from above by the software pipe: a
// spinning collectible (a yellow square) and a collectible spawner that,
// asked once, emits a ring of 8 red collectibles (copies of a hidden placed
// template). The test stands in for the motion nothing in the game gives
// dynamic collectibles: each emitted one is placed one second along its
// launch velocity. A player is placed step by step towards the ring; the
// pictures show the ring whole, then the member nearest the player gone
// once the player is in range, the others and the spinner still there. Two
// runs draw the same pictures. With DEMO_FRAME_DIR set the frames are also
// written as images ("collectibles/frame-NN.png").
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zFloatingCollectible.h"
#include "tests/Support/ColourSquares.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/PackWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

namespace collectible_demo_test {
namespace {

constexpr u64 kShader = 0xE000, kEffect = 0xE001;
constexpr u64 kYellowProto = 0xE100, kRedProto = 0xE200;  // squares: their blobs take 8 uids each
constexpr u64 kYellowRef = 0xE300, kRedRef = 0xE301, kYellowItem = 0xE310, kRedItem = 0xE311;
constexpr u64 kSpinner = 0xE400, kTemplate = 0xE401, kSpawner = 0xE402;
constexpr u32 kYellow = 0xFFFF00FFu, kRed = 0xFF0000FFu;
constexpr float kSpan = 8.0f;  // the view: x and z from -4 to 4
constexpr float kRingRadius = 1.5f;
constexpr float kCollectDistance = 0.7f;
constexpr float kDt = 0.125f;
constexpr int kFrames = 24;
const xVec3 kSpinnerAt{-2.5f, 0, 2.5f};
const xVec3 kSpawnerAt{1.0f, 0, 0};
const xVec3 kPlayerStart{1.0f, 0, -3.5f};

// The picture point of the floor's (x, z): the camera looks down with +z up
// the picture and +x to its left.
TestSupport::PicturePoint ToScreen(float x, float z) { return TestSupport::ToScreen(x / (kSpan / 2), z / (kSpan / 2)); }

// Pixels of the colour within r of the point.
int ColourNear(const std::vector<u8>& rgb, u32 rgba, TestSupport::PicturePoint at, int r) {
  int n = 0;
  for (int y = static_cast<int>(at.y) - r; y <= static_cast<int>(at.y) + r; ++y)
    for (int x = static_cast<int>(at.x) - r; x <= static_cast<int>(at.x) + r; ++x)
      if (x >= 0 && x < 640 && y >= 0 && y < 456 && TestSupport::NearColour(&rgb[(y * 640 + x) * 3], rgba)) ++n;
  return n;
}

// The width of the colour's pixels in the rows around a point.
int ColourWidth(const std::vector<u8>& rgb, u32 rgba, TestSupport::PicturePoint at, int r) {
  int lo = 640, hi = -1;
  for (int y = static_cast<int>(at.y) - r; y <= static_cast<int>(at.y) + r; ++y)
    for (int x = static_cast<int>(at.x) - r; x <= static_cast<int>(at.x) + r; ++x)
      if (x >= 0 && x < 640 && y >= 0 && y < 456 && TestSupport::NearColour(&rgb[(y * 640 + x) * 3], rgba)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return hi < lo ? 0 : hi - lo + 1;
}

class CollectibleDemoTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    pictures = std::make_unique<TestSupport::PictureRig>(kSpan, kSpan, -50.0f, 50.0f, 32);
    pictures->Look(TestSupport::PictureRig::LookingDown(0, 0));  // up: +z
    zCollectibleInstancer::Setup();
  }
  void TearDown() override {
    zCollectibleInstancer::Shutdown();
    pictures.reset();
    ObjectWorld::TearDown();
  }

  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  // A flat square of one colour, half a side h, around the model's origin:
  // its blobs at uid + 0 to 6, the prototype at uid + 6.
  void Square(u64 uid, u32 rgba, float h) {
    TestSupport::AddColourSquare(*this, uid, kEffect, rgba, h, TestSupport::ColourSquareFacing::Up);
  }
  // A model reference naming the prototype, and an item whose pickup model
  // it is.
  void Item(u64 ref, u64 proto, u64 item) {
    Tools::SchemaWriter r(Vuva::kUIDModelReferenceRecord);
    r.Root().Embed("mia").SetU64("modelPrototypeID", proto);
    Add(ref, Util::RTTID_UIDModelReference, r.Finish());
    Tools::SchemaWriter w(Vuva::kInventoryItemRecord);
    TestSupport::WriteBase(w.Root().Embed("base"), item, Tools::TypeHash("InventoryItemAsset"), 1);
    w.Root().SetU64("PickupModel", ref).Set("InventoryItemCount", 1);
    Insert(item, Tools::TypeHash("InventoryItemAsset"), w.Finish());
  }
  zFloatingCollectible* Collectible(u64 uid, u64 item, const xVec3& at, float distance, bool hidden) {
    Tools::SchemaWriter w(Vuva::kFloatingCollectibleRecord);
    auto root = w.Root();
    auto interaction = root.Embed("interaction");
    TestSupport::WriteBase(interaction.Embed("base"), uid, Tools::TypeHash("FloatingCollectible"), eBaseFlag_Enabled);
    TestSupport::WriteLinks(w, interaction.Embed("EventLinksNew"), {});
    root.SetU64("InventoryItem", item).Set("CollectDistance", distance).Set("InitiallyHidden", hidden ? 1 : 0);
    for (u32 k = 0; k < 3; ++k) root.Set("Position", (&at.x)[k], k);
    return Activate<zFloatingCollectible>(Insert(uid, Tools::TypeHash("FloatingCollectible"), w.Finish()));
  }
  zCollectibleSpawner* Spawner() {
    Tools::SchemaWriter w(Vuva::kCollectibleSpawnerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kSpawner, Tools::TypeHash("CollectibleSpawner"), eBaseFlag_Enabled);
    for (u32 k = 0; k < 3; ++k) root.Set("Position", (&kSpawnerAt.x)[k], k);
    auto ring = root.Point("Collectibles", 1)[0];
    ring.SetU64("Collectible", kTemplate).Set("RingSpeed", kRingRadius).Set("RingFraction", 1.0f);
    ring.Set("Pattern", static_cast<u32>(Vuva::eCollectiblePattern_Ring)).Set("Interval", 0.1f);
    ring.Set("Count", 8).Set("Probability", 1.0f);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<zCollectibleSpawner>(Insert(kSpawner, Tools::TypeHash("CollectibleSpawner"), w.Finish()));
  }

  // One run of the scene.
  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<xVec3> ring;        // where each ring member was placed, in emission order
    std::vector<xVec3> players;     // the player's place in each frame
    std::vector<int> ringAlive;     // ring members not collected, per frame
    float slotAngle = 0.0f;
  };
  Run Play() {
    Run run;
    xrand_Seed(2024);
    TestSupport::LentPlayers lent;
    TestSupport::StandingPlayer player(kPlayerStart);
    player.viewportIndex = 0;
    xBaseEnable(&player);
    lent.list.push_back(&player);

    // The scene set up afresh: models made, the spawner's slots drawn anew.
    if (!spinner || !templ || !spawner) return run;
    spinner->Setup(nullptr);
    templ->Setup(nullptr);
    spawner->Init(spawner->asset);
    spawner->Setup();
    zEntEvent(spawner, xStrHash("SpawnCollectible"));
    run.slotAngle = (*spawner->pool.fetch_queue_ptr_offset(0))->initialAngle;

    std::vector<zFloatingCollectible*> members;
    for (int frame = 1; frame <= kFrames; ++frame) {
      // The player walks towards the ring's centre once it is out.
      if (frame > 9) player.model.Mat.pos.z += 0.25f;
      zFloatingCollectibleSpinStep(kDt);
      for (zFloatingCollectible* c : {spinner, templ}) c->Update(kDt);
      spawner->Update(kDt);
      // Newly emitted ones fly one second along their launch.
      for (zFloatingCollectible* c = zCollectibleInstancer::Active(); c; c = c->nextCollectible) {
        if (std::find(members.begin(), members.end(), c) != members.end()) continue;
        members.push_back(c);
        c->jqModel.data->Mat.pos += c->velocity;
        run.ring.push_back(c->jqModel.data->Mat.pos);
      }
      zCollectibleInstancer::UpdateAll(kDt);
      run.pictures.push_back(pictures->Draw());
      run.players.push_back(player.GetPosition());
      run.ringAlive.push_back(zCollectibleInstancer::InUse());
    }
    zCollectibleInstancer::Reset();
    for (zFloatingCollectible* c : {spinner, templ}) c->Free();
    return run;
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  zFloatingCollectible* spinner = nullptr;
  zFloatingCollectible* templ = nullptr;
  zCollectibleSpawner* spawner = nullptr;
};

TEST_F(CollectibleDemoTest, TheRingIsDrawnAndTheMemberNearestThePlayerVanishesAndTwoRunsDrawTheSame) {
  Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(TestSupport::RenderAssets::Shader(Graphics::WIIFLAG_LIT)));
  Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kShader)));
  Square(kYellowProto, kYellow, 0.35f);
  Square(kRedProto, kRed, 0.2f);
  Item(kYellowRef, kYellowProto + 6, kYellowItem);
  Item(kRedRef, kRedProto + 6, kRedItem);
  spinner = Collectible(kSpinner, kYellowItem, kSpinnerAt, 0.5f, false);
  templ = Collectible(kTemplate, kRedItem, {0, 0, 0}, kCollectDistance, true);
  spawner = Spawner();
  ASSERT_TRUE(spinner && templ && spawner);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("collectibles", first.pictures);
  ASSERT_EQ(first.ring.size(), 8u);

  // The ring: 45 degrees apart around the spawner, the eighth at the slot's
  // angle.
  for (size_t k = 0; k < 8; ++k) {
    const xVec3 d = first.ring[k] - kSpawnerAt;
    EXPECT_NEAR(std::hypot(d.x, d.z), kRingRadius, 1e-4f);
    const float want = first.slotAngle + static_cast<float>(k + 1) * 0.785398163f;
    EXPECT_NEAR(d.x, kRingRadius * std::cos(want), 1e-4f);
    EXPECT_NEAR(d.z, kRingRadius * std::sin(want), 1e-4f);
  }

  // Which member the player reaches first, and when.
  int nearest = -1, reachedAt = -1;
  for (int f = 0; f < kFrames && reachedAt < 0; ++f)
    for (size_t k = 0; k < 8; ++k) {
      const xVec3 d = first.ring[k] - first.players[static_cast<size_t>(f)];
      if (d.length2() <= kCollectDistance * kCollectDistance) {
        nearest = static_cast<int>(k);
        reachedAt = f;
        break;
      }
    }
  ASSERT_GE(reachedAt, 0) << "the player's walk reaches the ring";

  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::vector<u8>& rgb = first.pictures[static_cast<size_t>(f)];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    // The spinner stays where it is placed.
    EXPECT_GE(ColourNear(rgb, kYellow, ToScreen(kSpinnerAt.x, kSpinnerAt.z), 40), 600);
    const int emitted = std::min(f + 1, 8);
    for (int k = 0; k < 8; ++k) {
      const TestSupport::PicturePoint at = ToScreen(first.ring[static_cast<size_t>(k)].x, first.ring[static_cast<size_t>(k)].z);
      const bool shown = k < emitted && !(k == nearest && f >= reachedAt);
      const int red = ColourNear(rgb, kRed, at, 12);
      if (shown)
        EXPECT_GE(red, 200) << "ring member " << k;
      else
        EXPECT_EQ(red, 0) << "ring member " << k;
    }
    // A collected one goes back to the instancer in the next frame.
    EXPECT_EQ(first.ringAlive[static_cast<size_t>(f)], f > reachedAt ? 7 : emitted);
  }
  // The spinner turns: its square is drawn wider at some frames than others.
  int narrow = 1000, wide = 0;
  for (const std::vector<u8>& rgb : first.pictures) {
    const int w = ColourWidth(rgb, kYellow, ToScreen(kSpinnerAt.x, kSpinnerAt.z), 60);
    narrow = std::min(narrow, w);
    wide = std::max(wide, w);
  }
  EXPECT_GT(wide, narrow + 10);

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace
}  // namespace collectible_demo_test
