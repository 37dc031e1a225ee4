// A scene written by the tools, seen from the side by the software pipe
// while its camera pans to the right and up: a free-motion platform (a green
// square) that two timers drive through their links, first across, then up;
// a collectible (a red square, facing the camera) that the first timer's
// link attaches to the platform by "DrivenBy"; a skydome (a blue square)
// locked to the camera on every axis; and a teeter (a yellow board) with a
// player standing on its right, who steps off it late in the run. The
// pictures show the platform move with its rider, the rider in the middle of
// it in every frame, the sky at the same place of the picture however far
// the camera has gone, and the board tilting down under the player as far as
// it may, then back while nobody is on it. Two runs draw the same pictures.
// With DEMO_FRAME_DIR set the frames are also written as images
// ("platforms/frame-NN.png").
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Core/x/xTimer.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zFloatingCollectible.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zSkydome.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Support/ColourSquares.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/PlatformFixtures.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform_demo_test {
namespace {

constexpr u64 kShader = 0xC000, kEffect = 0xC001;
// Squares: their blobs take 8 uids each, the prototype at + 6.
constexpr u64 kGreenProto = 0xC100, kRedProto = 0xC200, kBlueProto = 0xC300, kYellowProto = 0xC600;
constexpr u64 kRedRef = 0xC400, kRedItem = 0xC401;
constexpr u64 kPlatform = 0xC500, kRider = 0xC501, kSky = 0xC502, kAcross = 0xC503, kUp = 0xC504, kTeeter = 0xC505;
constexpr u32 kGreen = 0x00FF00FFu, kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kYellow = 0xFFFF00FFu;
constexpr float kSpan = 8.0f;  // the view: 8 units across and up
constexpr float kDt = 0.05f;
constexpr int kFrames = 48;
const xVec3 kPlatformAt{-2.0f, -1.5f, 0};
const xVec3 kRiderAt{-2.0f, -0.3f, 0};  // just over the platform
const xVec3 kSkyAt{-2.5f, 2.8f, -30.0f};   // from the camera: behind everything else
const xVec3 kAcrossBy{3.0f, 0, 0}, kUpBy{0, 2.0f, 0};
constexpr float kAcrossAfter = 0.25f, kUpAfter = 1.5f;  // the timers' seconds
constexpr float kAcrossTime = 1.0f, kUpTime = 0.75f;
// The teeter: a board 1.8 units long, tilting 20 degrees a second for each
// unit its player stands out from the middle, 25 degrees at most, and back
// at 20 degrees a second once the player has stepped off (after the frame
// kStepOff).
const xVec3 kTeeterAt{2.8f, -1.0f, 0};
const xVec3 kStandAt = kTeeterAt + xVec3{1.0f, 0.1f, 0};
constexpr float kBoardHalf = 0.9f, kBoardThick = 0.1f;
constexpr float kTeeterSpeed = 20.0f, kMaxTilt = 25.0f;
constexpr int kStepOff = 36;
constexpr float kDeg = 0.0174532925f;

// The camera of a frame: panning right and up.
xVec3 CameraAt(int frame) { return {0.05f * frame, 0.02f * frame, 20.0f}; }

// The view of a frame: from its camera, looking along -z.
Math::Matrix43 ViewAt(const xVec3& cam) { return TestSupport::PictureRig::LookingAlongMinusZ(cam); }

// The roll of a model in degrees.
float TiltOf(const xMat4x3& m) { return std::atan2(m.left.y, m.up.y) / kDeg; }

// Four floats: a free-motion command's change, duration, acceleration and
// deceleration times.
std::vector<u8> Command(float change, float duration, float accel, float decel) {
  return TestSupport::RecordBytes().F32(change).F32(duration).F32(accel).F32(decel);
}

class PlatformDemoTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    pictures = std::make_unique<TestSupport::PictureRig>(kSpan, kSpan, -50.0f, 50.0f, 32);
    zCollectibleInstancer::Setup();
    stander = std::make_unique<TestSupport::StandingPlayer>(kStandAt);
  }
  void TearDown() override {
    zVazUruvinLink::Clear();
    players.list.clear();
    stander.reset();
    // Out of the picture's scene before the scene goes: the objects with
    // models go first.
    if (rider) Deactivate(rider->GetHandle());
    if (sky) Deactivate(sky->GetHandle());
    if (teeter) Deactivate(teeter->GetHandle());
    if (platform) Deactivate(platform->GetHandle());
    rider = nullptr;
    sky = nullptr;
    teeter = nullptr;
    platform = nullptr;
    zCollectibleInstancer::Shutdown();
    pictures.reset();
    ObjectWorld::TearDown();
  }

  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  // The scene's records, written by the tools.
  void Build() {
    TestSupport::AddColourShading(*this, kShader, kEffect);
    const auto square = [this](u64 proto, u32 rgba, float h) {
      TestSupport::AddColourSquare(*this, proto, kEffect, rgba, h, TestSupport::ColourSquareFacing::Forward);
    };
    square(kGreenProto, kGreen, 0.8f);
    square(kRedProto, kRed, 0.3f);
    square(kBlueProto, kBlue, 0.6f);
    TestSupport::AddColourBoard(*this, kYellowProto, kEffect, kYellow, kBoardHalf, kBoardThick);

    {
      Tools::SchemaWriter w(Vuva::kPlatformRecord);
      auto root = w.Root();
      TestSupport::WritePlatform(root, kPlatform, "Platform", kPlatFM, 0);
      Place(root.Embed("ent"), kPlatformAt, kGreenProto);
      platform = Activate<zPlatform>(Insert(kPlatform, Tools::TypeHash("Platform"), w.Finish()));
    }
    {
      Tools::SchemaWriter w(Vuva::kSkydomeRecord);
      auto root = w.Root();
      auto plat = root.Embed("platform");
      TestSupport::WritePlatform(plat, kSky, "Skydome", kPlatFM, 0);
      Place(plat.Embed("ent"), kSkyAt, kBlueProto);
      root.Set("lockY", 1).Set("lockXZ", 1);
      sky = Activate<zSkydome>(Insert(kSky, Tools::TypeHash("Skydome"), w.Finish()));
    }
    {
      Tools::SchemaWriter w(Vuva::kPlatformRecord);
      auto root = w.Root();
      TestSupport::WritePlatform(root, kTeeter, "Platform", kPlatTeeter, 0, [](Tools::SchemaWriter::Node& m) {
        m.Embed("Teeter").Set("Speed", kTeeterSpeed).Set("MaxTilt", kMaxTilt).Set("TiltBack", 1);
      });
      Place(root.Embed("ent"), kTeeterAt, kYellowProto);
      teeter = Activate<zPlatform>(Insert(kTeeter, Tools::TypeHash("Platform"), w.Finish()));
    }
    {
      Tools::SchemaWriter r(Vuva::kUIDModelReferenceRecord);
      r.Root().Embed("mia").SetU64("modelPrototypeID", kRedProto + TestSupport::kColourSquarePrototype);
      Add(kRedRef, Util::RTTID_UIDModelReference, r.Finish());
      Tools::SchemaWriter w(Vuva::kInventoryItemRecord);
      TestSupport::WriteBase(w.Root().Embed("base"), kRedItem, Tools::TypeHash("InventoryItemAsset"), 1);
      w.Root().SetU64("PickupModel", kRedRef).Set("InventoryItemCount", 1);
      Insert(kRedItem, Tools::TypeHash("InventoryItemAsset"), w.Finish());
    }
    {
      Tools::SchemaWriter w(Vuva::kFloatingCollectibleRecord);
      auto root = w.Root();
      auto interaction = root.Embed("interaction");
      TestSupport::WriteBase(interaction.Embed("base"), kRider, Tools::TypeHash("FloatingCollectible"),
                             eBaseFlag_Enabled);
      TestSupport::WriteLinks(w, interaction.Embed("EventLinksNew"), {});
      root.SetU64("InventoryItem", kRedItem).Set("CollectDistance", 0.0f);
      root.Set("MotionType", Vuva::eCollectibleMotion_FaceCamera);
      for (u32 k = 0; k < 3; ++k) root.Set("Position", (&kRiderAt.x)[k], k);
      rider = Activate<zFloatingCollectible>(Insert(kRider, Tools::TypeHash("FloatingCollectible"), w.Finish()));
    }
    // The first timer attaches the rider and sends the platform across; the
    // second sends it up.
    const std::vector<u8> passenger = TestSupport::RecordBytes().U32(0).At(8).U64(kRider).S32(-1).S32(-1);
    across = Timer(kAcross, kAcrossAfter,
                   {TestSupport::LinkRecipe(eEvent_Expired, eDriveEvent_DrivenBy, kPlatform).Send(passenger),
                    TestSupport::LinkRecipe(eEvent_Expired, xStrHash("TranslWorldX"), kPlatform)
                        .Send(Command(kAcrossBy.x, kAcrossTime, 0.25f, 0.25f))});
    up = Timer(kUp, kUpAfter,
               {TestSupport::LinkRecipe(eEvent_Expired, xStrHash("TranslWorldY"), kPlatform)
                    .Send(Command(kUpBy.y, kUpTime, 0.2f, 0.2f))});
  }
  static void Place(Tools::SchemaWriter::Node ent, const xVec3& at, u64 proto) {
    for (u32 k = 0; k < 3; ++k) ent.Set("Pos", (&at.x)[k], k);
    ent.Set("flags", eEntFlag_Visible);
    ent.Embed("modelInstance").SetU64("modelPrototypeID", proto + TestSupport::kColourSquarePrototype);
  }
  xTimer* Timer(u64 uid, float seconds, std::vector<TestSupport::LinkRecipe> timerLinks) {
    Tools::SchemaWriter w(Vuva::kTimerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Timer"), eBaseFlag_Enabled);
    root.Set("Value", seconds).Set("endTime", 0.0f);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), timerLinks);
    return Activate<xTimer>(Insert(uid, Tools::TypeHash("Timer"), w.Finish()));
  }

  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<xVec3> platformAt, riderAt, camera;  // per frame, at its end
    std::vector<xVec3> riderDrawnAt;                 // where the rider drew itself in the frame
    std::vector<float> tilt;                         // the teeter's, in degrees
  };
  // The player stands on the teeter, or on nothing.
  void StandOnTeeter(bool on) {
    if (on) {
      stander->UpdateCharacterProxyFloorCollision();
      stander->floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(static_cast<xEnt*>(teeter))};
    } else {
      stander->floor_object = {FLOOR_UNKNOWN, nullptr};
    }
  }
  Run Play() {
    Run run;
    std::srand(17);  // the platforms' draw of when they next square their matrix
    zVazUruvinLink::Init();
    rider->Setup(nullptr);
    zPlatform_Setup(platform, nullptr);
    zPlatform_Setup(sky, nullptr);
    zPlatform_Setup(teeter, nullptr);
    players.list = {stander.get()};
    stander->viewportIndex = -1;  // a stand-in: nobody looks through it
    StandOnTeeter(true);
    for (xTimer* t : {across, up}) {
      xTimerReset(t);
      zEntEvent(t, t, eEvent_Run);
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
      // The scene's order: the game camera, the floating collectibles (which
      // draw themselves), the entity pass (timers and platforms), the
      // drive-link pass, the models' updater.
      zViewportGetCamera(0)->mat.pos = CameraAt(frame);  // the camera the rider turns to
      rider->Update(kDt);
      run.riderDrawnAt.push_back(rider->jqModel.data->Mat.pos);
      for (xTimer* t : {across, up}) xTimerUpdate(t, nullptr, kDt);
      zPlatform_Update(platform, nullptr, kDt);
      zPlatform_Update(sky, nullptr, kDt);
      zPlatform_Update(teeter, nullptr, kDt);
      if (frame == kStepOff) StandOnTeeter(false);
      zVazUruvinLink::ProcessMoves(kDt);
      World::g_modelUpdateDefault.DoUpdate();
      pictures->Look(ViewAt(CameraAt(frame)));
      run.pictures.push_back(pictures->Draw());
      run.platformAt.push_back(platform->GetMat()->pos);
      run.riderAt.push_back(rider->jqModel.data->Mat.pos);
      run.camera.push_back(CameraAt(frame));
      run.tilt.push_back(TiltOf(*teeter->GetMat()));
    }
    players.list.clear();
    zEntEvent(rider, platform, eDriveEvent_DrivenbyDestroy);
    zVazUruvinLink::Clear();
    rider->Free();
    return run;
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  zPlatform* platform = nullptr;
  zSkydome* sky = nullptr;
  zPlatform* teeter = nullptr;
  TestSupport::LentPlayers players;
  std::unique_ptr<TestSupport::StandingPlayer> stander;
  zFloatingCollectible* rider = nullptr;
  xTimer* across = nullptr;
  xTimer* up = nullptr;
};

TEST_F(PlatformDemoTest, APlatformCarriesItsRiderATeeterTiltsUnderItsPlayerAndTheSkyStaysPutWhileTheCameraMoves) {
  Build();
  ASSERT_TRUE(platform && sky && teeter && rider && across && up);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("platforms", first.pictures);

  // Where the camera saw the sky before it moved.
  const TestSupport::PicturePoint skyPoint = pictures->Seen(kSkyAt, ViewAt(CameraAt(0)));
  const int acrossFrame = static_cast<int>(std::lround(kAcrossAfter / kDt));
  const int upFrame = static_cast<int>(std::lround(kUpAfter / kDt));
  int skyCount = -1;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const size_t i = static_cast<size_t>(f);
    const std::vector<u8>& rgb = first.pictures[i];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    const Math::Matrix43 view = ViewAt(first.camera[i]);
    const xVec3 at = first.platformAt[i];

    // Where the timers have sent the platform by now.
    if (f + 1 < acrossFrame) {
      EXPECT_FLOAT_EQ(at.x, kPlatformAt.x) << "waiting for the first timer";
    } else if (f + 1 >= acrossFrame + static_cast<int>(kAcrossTime / kDt) + 1) {
      EXPECT_NEAR(at.x, kPlatformAt.x + kAcrossBy.x, 0.01f) << "across by the whole command";
    }
    if (f + 1 <= upFrame) {
      EXPECT_FLOAT_EQ(at.y, kPlatformAt.y) << "waiting for the second timer";
    }
    if (f == kFrames - 1) {
      EXPECT_NEAR(at.y, kPlatformAt.y + kUpBy.y, 0.01f) << "up by the whole command";
    }

    // The rider stands on the platform at the end of every frame: it moved
    // with the platform in the frame the platform moved.
    EXPECT_NEAR(first.riderAt[i].x, at.x + (kRiderAt.x - kPlatformAt.x), 1e-4f);
    EXPECT_NEAR(first.riderAt[i].y, at.y + (kRiderAt.y - kPlatformAt.y), 1e-4f);

    // The picture: the platform where it is seen from this frame's camera,
    // the sky where it always is. A floating collectible draws itself in its
    // own step, which the scene runs before the entity pass and the
    // drive-link pass: the rider is drawn where the platform carried it in
    // the frame before.
    const TestSupport::PicturePoint want = pictures->Seen(at, view);
    const TestSupport::ColourBlob green = TestSupport::FindColour(rgb, kGreen);
    EXPECT_GE(green.count, 10000) << "the platform is drawn";
    EXPECT_NEAR(green.x, want.x, 1.5f) << "where the platform is";
    EXPECT_NEAR(green.y, want.y, 1.5f);
    const xVec3 drawn = first.riderDrawnAt[i];
    if (f > 0) {
      EXPECT_EQ(drawn.x, first.riderAt[i - 1].x);
      EXPECT_EQ(drawn.y, first.riderAt[i - 1].y);
    }
    const TestSupport::PicturePoint rider = pictures->Seen(drawn, view);
    const TestSupport::ColourBlob red = TestSupport::FindColour(rgb, kRed);
    EXPECT_GE(red.count, 1200) << "the rider is drawn";
    EXPECT_NEAR(red.x, rider.x, 2.5f) << "where it was carried (it turns to the camera)";
    EXPECT_NEAR(red.y, rider.y, 2.5f);
    const TestSupport::ColourBlob blue = TestSupport::FindColour(rgb, kBlue);
    EXPECT_GE(blue.count, 4000) << "the sky is drawn";
    EXPECT_NEAR(blue.x, skyPoint.x, 1.0f) << "the sky stays put";
    EXPECT_NEAR(blue.y, skyPoint.y, 1.0f);
    if (skyCount < 0) skyCount = blue.count;
    EXPECT_EQ(blue.count, skyCount) << "and keeps its size";

    // The teeter: turning in place, down under the player on its right as
    // far as it may while the player stands on it, then back at its speed.
    const float tilt = first.tilt[i], before = f > 0 ? first.tilt[i - 1] : 0.0f;
    if (f + 1 <= kStepOff) {
      // By how far out the player stands along the tilted board.
      const xVec3 out = kStandAt - kTeeterAt;
      const float along = out.x * std::cos(before * kDeg) + out.y * std::sin(before * kDeg);
      EXPECT_NEAR(tilt, std::max(before - along * kTeeterSpeed * kDt, -kMaxTilt), 1e-3f)
          << "down on the player's side, no further than it may";
    } else {
      EXPECT_NEAR(tilt - before, kTeeterSpeed * kDt, 1e-3f) << "back while nobody is on it";
    }
    const TestSupport::ColourBlob yellow = TestSupport::FindColour(rgb, kYellow);
    EXPECT_GE(yellow.count, 1200) << "the teeter is drawn";
    const TestSupport::PicturePoint middle = pictures->Seen(kTeeterAt, view);
    EXPECT_NEAR(yellow.x, middle.x, 1.5f) << "it turns in place";
    EXPECT_NEAR(yellow.y, middle.y, 1.5f);
    EXPECT_NEAR(pictures->Measure(yellow, view).slope / kDeg, tilt, 1.0f) << "the drawn board slopes as it tilts";
  }
  EXPECT_NEAR(first.tilt[kStepOff - 1], -kMaxTilt, 1e-3f) << "tilted all the way before the player stepped off";
  EXPECT_GT(first.camera.back().x - first.camera.front().x, 2.0f) << "the camera moved";

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace
}  // namespace platform_demo_test
