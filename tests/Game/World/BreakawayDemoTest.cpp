// A scene written by the tools, seen from the side by the software pipe: a
// breakaway platform (a green square) that a player standing on it mounts
// through its collision body, and a simple object (a blue square) whose
// destructible swaps three models under hits (yellow, red, then magenta).
// The pictures show the platform shake, fall, vanish and pop back in at its
// place, and the object take each state's model in turn. Two runs draw the
// same pictures. With DEMO_FRAME_DIR set the frames are also written as
// images ("breakaway/frame-NN.png").
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zBreakawayPlatform.h"
#include "Game/World/zDestructible.h"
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
#include <memory>
#include <vector>

namespace breakaway_demo_test {
namespace {

constexpr u64 kShader = 0xF000, kEffect = 0xF001;
// Squares: their blobs take 8 uids each, the prototype at + 6.
constexpr u64 kGreenProto = 0xF100, kBlueProto = 0xF200, kYellowProto = 0xF300, kRedProto = 0xF400,
              kMagentaProto = 0xF500;
constexpr u64 kPlatform = 0xF600, kDestructible = 0xF601;
constexpr u32 kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kYellow = 0xFFFF00FFu, kRed = 0xFF0000FFu,
              kMagenta = 0xFF00FFFFu;
constexpr float kSpan = 8.0f;  // the view: x and y from -4 to 4
constexpr float kDt = 0.05f;
constexpr int kFrames = 48;
const xVec3 kPlatformAt{-1.5f, 1.5f, 0};
const xVec3 kOwnerAt{2.0f, 0, 0};
constexpr int kHitFrames[3] = {6, 16, 26};

// The picture point of a place in the x-y plane: 80 pixels a unit across,
// 57 up.
TestSupport::PicturePoint ToScreen(const xVec3& at) { return {320.0f + 80.0f * at.x, 228.0f - 57.0f * at.y}; }

// A simple object owning a destructible: events to the destructible first,
// its model swapped when asked.
class DemoOwner : public xEnt {
 public:
  DemoOwner() : xEnt(nullptr) {
    xBaseInit(this);
    id = 0xF700;
    baseType = 119;
    baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
    eventFunc = [](xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
      auto* o = static_cast<DemoOwner*>(to);
      if (!zDestructible_SentByDestructible(event, params)) zDestructible_EventCB(o, from, o->dest, event, params);
      if (o->dest && o->dest->swapModel) {
        o->jqModel.SwapRenderModel(*o->dest->modelInstanceSwap);
        o->dest->swapModel = false;
      }
    };
  }
  ~DemoOwner() override { jqModel.Destroy(); }
  zDestructible* dest = nullptr;
};

class BreakawayDemoTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    pictures = std::make_unique<TestSupport::PictureRig>(kSpan, kSpan, -50.0f, 50.0f, 32);
    pictures->Look(TestSupport::PictureRig::LookingAlongMinusZ());  // up: +y
  }
  void TearDown() override {
    // Out of the picture's scene before the scene goes; the platform itself
    // goes with its handle.
    if (platform) platform->SetVisible(false);
    platform = nullptr;
    owner.reset();
    pictures.reset();
    ObjectWorld::TearDown();
  }

  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  // A square of one colour, half a side h, upright facing +z.
  void Square(u64 uid, u32 rgba, float h) {
    TestSupport::AddColourSquare(*this, uid, kEffect, rgba, h, TestSupport::ColourSquareFacing::Forward);
  }
  zBreakawayPlatform* Platform() {
    Tools::SchemaWriter w(Vuva::kBreakawayPlatformRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kPlatform, Tools::TypeHash("BreakawayPlatform"), eBaseFlag_Enabled);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    for (u32 k = 0; k < 3; ++k) root.Set("Pos", (&kPlatformAt.x)[k], k).Set("Scale", 1.0f, k);
    root.Embed("ModelInstance").SetU64("modelPrototypeID", kGreenProto + 6);
    root.Set("AnimationType", 1).Set("BreakawayDelay", 0.2f).Set("ReappearDelay", 0.3f);
    auto p = root.Embed("Programmatic");
    p.Embed("Warning").Set("WarningType", Vuva::kWarnShake).Set("Axis", 3).Set("Duration", 0.4f);
    p.Embed("Break").Set("Type", Vuva::kBreakFall).Set("Duration", 0.5f);
    p.Embed("Appear").Set("Type", Vuva::kAppearPopIn);
    return Activate<zBreakawayPlatform>(Insert(kPlatform, Tools::TypeHash("BreakawayPlatform"), w.Finish()));
  }
  void Destructible() {
    Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kDestructible, Tools::TypeHash("Destructible"), 1);
    root.Set("HitPoints", 99).Set("DefaultDamageMultiplier", 1.0f);
    auto states = root.Point("States", 3);
    const u64 models[3] = {kYellowProto + 6, kRedProto + 6, kMagentaProto + 6};
    for (u32 i = 0; i < 3; ++i) {
      states[i].Set("Percent", 33 * (i + 1) + (i == 2 ? 1 : 0));
      states[i].Embed("ModelInstanceReference").SetU64("modelPrototypeID", models[i]);
    }
    Insert(kDestructible, Tools::TypeHash("Destructible"), w.Finish());
  }

  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<xVec3> platformAt;  // the platform model's place per frame
    std::vector<u32> states;        // the platform's state per frame
    std::vector<bool> shown;        // whether its model was shown
    std::vector<bool> ridden;       // whether the player rode its body
    std::vector<int> ownerState;    // the destructible's state per frame
  };
  Run Play() {
    Run run;
    platform->SetVisible(false);  // as a fresh scene has it: shown two updates after set-up
    platform->Setup();
    owner = std::make_unique<DemoOwner>();
    World::ModelInstanceAsset blue{};
    blue.modelPrototypeID = kBlueProto + 6;
    World::xJQModel* m = owner->jqModel.Create(blue, World::eDontCastShadow);
    xMat4x3Identity(&m->Mat);
    m->Mat.pos = kOwnerAt;
    m->Show();
    zDestructible_Init(kDestructible, owner->dest, owner.get(), 0);
    TestSupport::StandingPlayer player(kPlatformAt + xVec3{0, 0.7f, 0});
    xBaseEnable(&player);
    player.floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(platform->GetCollEnt())};
    for (int frame = 1; frame <= kFrames; ++frame) {
      // The player stands on the body while it keeps its collision.
      if (platform->GetCollEnt()->chkby == 0) player.floor_object = {FLOOR_UNKNOWN, nullptr};
      player.UpdatePlayerDrive(kDt);
      for (int k = 0; k < 3; ++k)
        if (frame == kHitFrames[k]) {
          Vuva::EventAny hit(EventActionHitRecord::kSize);
          hit.SetF32(EventActionHitRecord::kDamageInfo, 33.0f);
          hit.SetU32(EventActionHitRecord::kDamageInfo + 4, Vuva::eHitSourceGENERAL);
          zEntEvent(&player, owner.get(), zEntEvents::Hit, &hit);
        }
      platform->Update(kDt);
      World::g_modelUpdateDefault.DoUpdate();
      run.pictures.push_back(pictures->Draw());
      run.platformAt.push_back(platform->jqModel.data->Mat.pos);
      run.states.push_back(platform->breakawayState);
      run.shown.push_back(platform->visible && platform->visDelay == 0);
      run.ridden.push_back(player.drv.driver == platform->GetCollEnt());
      run.ownerState.push_back(owner->dest ? owner->dest->currentStateNum : -2);
    }
    player.floor_object = {FLOOR_UNKNOWN, nullptr};
    player.drv.driver = player.drv.oldDriver = nullptr;
    owner.reset();
    return run;
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  zBreakawayPlatform* platform = nullptr;
  std::unique_ptr<DemoOwner> owner;
};

TEST_F(BreakawayDemoTest, APlatformShakesFallsAndReturnsAndAnObjectTakesEachStatesModelAndTwoRunsDrawTheSame) {
  Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(TestSupport::RenderAssets::Shader(Graphics::WIIFLAG_LIT)));
  Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kShader)));
  Square(kGreenProto, kGreen, 0.6f);
  for (auto [proto, colour] : {std::pair{kBlueProto, kBlue}, std::pair{kYellowProto, kYellow},
                               std::pair{kRedProto, kRed}, std::pair{kMagentaProto, kMagenta}})
    Square(proto, colour, 0.5f);
  Destructible();
  platform = Platform();
  ASSERT_NE(platform, nullptr);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("breakaway", first.pictures);

  EXPECT_TRUE(first.ridden.front()) << "the player standing on the body rides it";
  bool shook = false, fell = false, vanished = false, returned = false;
  float lastY = kPlatformAt.y;
  const u32 colours[4] = {kBlue, kYellow, kRed, kMagenta};
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const size_t i = static_cast<size_t>(f);
    const std::vector<u8>& rgb = first.pictures[i];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    const xVec3 at = first.platformAt[i];
    const TestSupport::ColourBlob green = TestSupport::FindColour(rgb, kGreen);
    if (first.shown[i]) {
      EXPECT_GE(green.count, 5000) << "the platform is drawn";
      const TestSupport::PicturePoint want = ToScreen(at);
      EXPECT_NEAR(green.x, want.x, 1.5f) << "where it stands";
      EXPECT_NEAR(green.y, want.y, 1.5f);
    } else {
      EXPECT_EQ(green.count, 0) << "gone from the picture";
    }
    switch (first.states[i]) {
      case zBreakawayPlatform::eWarn:
        EXPECT_LE(std::fabs(at.x - kPlatformAt.x), 0.1f + 1e-5f);
        EXPECT_FLOAT_EQ(at.y, kPlatformAt.y);
        if (std::fabs(at.x - kPlatformAt.x) > 0.02f) shook = true;
        break;
      case zBreakawayPlatform::eDisappear:
        EXPECT_LE(at.y, lastY) << "falling";
        if (at.y < kPlatformAt.y - 1.0f) fell = true;
        if (f > 0 && first.states[i - 1] == zBreakawayPlatform::eDisappear) {
          EXPECT_FALSE(first.ridden[i]) << "the falling platform let go of the player";
        }
        break;
      case zBreakawayPlatform::eGone:
        if (!first.shown[i]) vanished = true;
        break;
      case zBreakawayPlatform::eNormal:
        if (vanished && first.shown[i]) {
          returned = true;
          EXPECT_FLOAT_EQ(at.x, kPlatformAt.x) << "back at its place";
          EXPECT_FLOAT_EQ(at.y, kPlatformAt.y);
        }
        break;
      default:
        break;
    }
    lastY = at.y;
    // The object: blue until the first hit, then each state's model.
    int hits = 0;
    for (int h : kHitFrames) hits += f + 1 >= h ? 1 : 0;
    EXPECT_EQ(first.ownerState[i], hits - 1);
    for (int c = 0; c < 4; ++c) {
      const TestSupport::ColourBlob blob = TestSupport::FindColour(rgb, colours[c]);
      if (c == hits) {
        EXPECT_GE(blob.count, 3000) << "state model " << c;
        EXPECT_NEAR(blob.x, ToScreen(kOwnerAt).x, 1.5f);
        EXPECT_NEAR(blob.y, ToScreen(kOwnerAt).y, 1.5f);
      } else {
        EXPECT_EQ(blob.count, 0) << "state model " << c;
      }
    }
  }
  EXPECT_TRUE(shook && fell && vanished && returned) << shook << fell << vanished << returned;

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace
}  // namespace breakaway_demo_test
