// A domain the custom session streams into the running studio and out again:
// each kind of object is set up as it joins the scene, and lets go of what it
// holds of the scene (sounds, models, a camera flight under way) before its
// pack goes. The studio is entered and the domain streamed as the game does,
// with the game's own registrations.
#include "Core/x/xString.h"
#include "Engine/Entities/CurveEntity.h"
#include "Game/AI/zNPCType.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zModuleMgr.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Camera/zCam.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zDirection.h"
#include "Game/World/zSkydome.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Game/JORV/HudTestSupport.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/PlatformFixtures.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using TestSupport::LinkRecipe;

constexpr u32 kStudio = 0x47424344;  // 'GBCD'
const char kDomain[] = "jorv/ex/a";
constexpr u64 kExercise = 0x100, kNextExercise = 0x101, kPart2 = 0x200;
// The studio's: the flight's destination camera, the prompt's first model
// and the probe that hears a transition report.
constexpr u64 kDestination = 0x500, kPoolModel = 0x510, kListener = 0x520;
// The domain's.
constexpr u64 kTransition = 0x600, kCurve = 0x601, kPlatform = 0x610, kSky = 0x611, kSound = 0x620,
              kPrompt = 0x630, kMarker = 0x640, kNPC = 0x700;
constexpr u32 kSawDone = 0x2001;

// A generic NPC that counts its own scene set-ups.
class CountingNPC : public zNPCGeneric {
 public:
  using zNPCGeneric::zNPCGeneric;
  void SceneSetup() override { ++setups; }
  int setups = 0;
};

class StreamedDomainTest : public ProgramWorld {
 protected:
  void SetUp() override {
    ProgramWorld::SetUp();
    zMainRegisterAreas();
    // The game's modules hear of every scene phase, the NPC manager's among
    // them; the sound module runs with the sample project.
    zModule::Mgr_Startup();
    sound.Start(TestSupport::SampleSoundProject());
    zViewportResetForTests();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
    // The studio's and the domain's generic NPCs count their set-ups.
    generic = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
    allocate = generic->allocateNPCFunction;
    generic->allocateNPCFunction = &zNPCType::sAllocateNPC<CountingNPC>;
  }
  void TearDown() override {
    assets.onUnload = nullptr;
    if (globals.sceneCur) zGameExit();
    zModule::Mgr_Shutdown();
    sound.Stop();
    ProgramWorld::TearDown();
    generic->allocateNPCFunction = allocate;
    zViewportResetForTests();
  }

  // The studio entered with the two exercises (the first one's part two in
  // the domain), a trainer, a camera for flights to end on, a model named as
  // the prompts' first, and a probe; its viewports' cameras set up as the
  // game's entry does.
  void EnterStudio() {
    std::vector<World::EntityHandleBase*> studio = TrainerNPCHandles({.uid = 0x800});
    studio.push_back(ExerciseHandle({.uid = kExercise, .part2 = kPart2, .part2Scene = kDomain}));
    studio.push_back(ExerciseHandle({.uid = kNextExercise}));
    CameraObjects::CamRecipe camera;
    camera.pos = {0, 0, 0};
    studio.push_back(Insert(kDestination, PlayerTest::RowHash(zCamFixed::kRTTID), CameraObjects::CameraBlob(kDestination, camera)));
    studio.push_back(EntityProbeHandle(kPoolModel));
    assets.Name(zGestureHUD::PoolObjectName(0), kPoolModel);
    studio.push_back(ProbeHandle(kListener));
    assets.AddPack(kStudio, "/JORV/Levels/GBCD", studio);
    ASSERT_TRUE(EnterScene(kStudio, "/JORV/Levels/GBCD"));
    zViewportSceneSetup();
    group = zViewportGetCamera(0);
    ASSERT_NE(group->primary, nullptr) << "the default camera holds the first viewport";
  }

  // The domain: the first exercise's part two, a curve flight along
  // (0,0,0)-(10,0,0) to the studio's camera, a platform, a skydome, a
  // multi-instance sound, a gesture prompt, a direction marker and an NPC.
  void DomainPack() {
    std::vector<World::EntityHandleBase*> domain = {Part2Handle({.uid = kPart2, .part1 = kExercise})};
    domain.push_back(Insert(kCurve, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType,
                            TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)));
    TestSupport::RecordBytes beads;  // the source's heading, then the destination's
    beads.F32(0).U32(0).F32(0).F32(0).U64(0).F32(1).U32(0).F32(0).F32(0).U64(kDestination);
    domain.push_back(Insert(kTransition, Util::g_rttidDataTable[xCamTransition::kRTTID].wmlType,
                            CameraObjects::TransitionBlob(kTransition, Vuva::TransType::Curve, 2.0f, kDestination,
                                                          {LinkRecipe(kEventCameraTransitionDone, kSawDone, kListener)},
                                                          kCurve, 0.0f, 0.0f, beads.bytes)));
    domain.push_back(Insert(kPlatform, Tools::TypeHash("Platform"), TestSupport::PlatformBlob(kPlatform, kPlatFM, 0)));
    Tools::SchemaWriter sky(Vuva::kSkydomeRecord);
    TestSupport::WritePlatform(sky.Root().Embed("platform"), kSky, "Skydome", kPlatFM, 0);
    domain.push_back(Insert(kSky, Tools::TypeHash("Skydome"), sky.Finish()));
    Tools::SchemaWriter sound(Vuva::kSoundFXMultipleRecord);
    const u32 soundType = Util::g_rttidDataTable[Util::RTTID_SoundFXMultiple].wmlType;
    TestSupport::WriteBase(sound.Root().Embed("base"), kSound, soundType, eBaseFlag_Enabled);
    TestSupport::WriteSoundSource(sound.Root().Embed("source"), {0, 1});
    domain.push_back(Insert(kSound, soundType, sound.Finish()));
    domain.push_back(Insert(kPrompt, xStrHash("KWOBGestureHUD"), HudTest::PromptBlob(kPrompt, {})));
    domain.push_back(Insert(kMarker, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(kMarker, {4, 5, 6}, 1.0f)));
    for (World::EntityHandleBase* h : TrainerNPCHandles({.uid = kNPC})) domain.push_back(h);
    assets.AddPack(xStrHash(kDomain), kDomain, domain);
  }

  template <class T>
  static T* Find(u64 uid) {
    return dynamic_cast<T*>(zSceneFindObject(uid));
  }
  static int Reports() {
    int n = 0;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) n += d.event == kSawDone;
    return n;
  }

  zNPCType* generic = nullptr;
  zNPCType::AllocateNPC allocate = nullptr;
  zCam* group = nullptr;
  TestSupport::SoundStage sound;
};

TEST_F(StreamedDomainTest, EachKindIsSetUpAsItsDomainJoinsAndLetsGoOfTheSceneBeforeItsPackGoes) {
  EnterStudio();
  auto* trainer = Find<CountingNPC>(0x800);
  ASSERT_NE(trainer, nullptr);
  EXPECT_EQ(trainer->setups, 1) << "the NPC manager's scene set-up sets the studio's NPC up";
  DomainPack();
  StreamInSession(kExercise, kNextExercise, kDomain);

  // Joined: each object set up by its kind.
  auto* npc = Find<CountingNPC>(kNPC);
  ASSERT_NE(npc, nullptr);
  EXPECT_EQ(npc->setups, 1);
  TickNPCs();
  EXPECT_TRUE(npc->IsActivated()) << "the NPC manager ticks the NPC that joined";
  EXPECT_EQ(trainer->setups, 1) << "the studio's NPC is not set up again";
  auto* prompt = Find<zGestureHUD>(kPrompt);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->objects[0], zSceneFindObject(kPoolModel)) << "the prompt found its pool of models";
  auto* sound = Find<zSoundFXMultiple>(kSound);
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->registered);
  auto* platform = Find<zPlatform>(kPlatform);
  auto* sky = Find<zSkydome>(kSky);
  ASSERT_NE(platform, nullptr);
  ASSERT_NE(sky, nullptr);
  EXPECT_NE(platform->jqModel.data, nullptr);
  EXPECT_NE(sky->jqModel.data, nullptr);
  auto* transition = Find<xCamTransition>(kTransition);
  ASSERT_NE(transition, nullptr);
  ASSERT_NE(transition->mCamBlendBias, nullptr) << "the curve transition has its flight";

  // The flight begins and is under way as the exercise ends.
  group->mat.pos = {0, 0, 0};
  zEntEvent(transition, kEventCameraTransitionBegin);
  auto* blend = dynamic_cast<xCamBlend*>(group->primary);
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->bias, transition->mCamBlendBias);
  xCam* destination = blend->dst;
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(destination->owner, kDestination);
  group->update(*globals.sceneCur, 0.25f);
  ASSERT_EQ(group->primary, blend);

  // What each holds of the scene is let go by the time its pack unloads.
  struct AtUnload {
    bool seen = false, soundRegistered = true, platformModel = true, skyModel = true, flight = true;
    bool blendOnFlight = true, blendTransition = true;
  } at;
  assets.onUnload = [&](u32 id) {
    if (id != xStrHash(kDomain)) return;
    at.seen = true;
    at.soundRegistered = sound->registered;
    at.platformModel = platform->jqModel.data != nullptr;
    at.skyModel = sky->jqModel.data != nullptr;
    at.flight = transition->mCamBlendBias != nullptr;
    at.blendOnFlight = blend->bias != &blend->timeBias;
    at.blendTransition = blend->transition != nullptr;
  };
  const int soundsBefore = GlobalGetSoundModule().GetRegisteredSize();
  StreamOutFirst(kDomain);
  assets.onUnload = nullptr;
  ASSERT_TRUE(at.seen);
  EXPECT_FALSE(at.soundRegistered);
  EXPECT_FALSE(at.platformModel);
  EXPECT_FALSE(at.skyModel);
  EXPECT_FALSE(at.flight) << "the transition's flight went with the transition";
  EXPECT_FALSE(at.blendOnFlight) << "the blend under way left the flight's bias";
  EXPECT_FALSE(at.blendTransition);
  EXPECT_EQ(GlobalGetSoundModule().GetRegisteredSize(), soundsBefore - 1);
  EXPECT_EQ(zSceneFindObject(kTransition), nullptr);

  // The viewport ends on the flight's destination; the transition, gone,
  // reports nothing; the frame's model pass draws the NPCs still there.
  group->update(*globals.sceneCur, 0.25f);
  EXPECT_EQ(group->primary, destination);
  EXPECT_EQ(Reports(), 0);
  TickNPCs();
  zNPCEntity_UpdateModels();
  EXPECT_TRUE(trainer->IsActivated());
}

TEST_F(StreamedDomainTest, AMarkerMovedSinceItsDomainLoadedIsPutBackAtItsRecordsPlaceAsTheDomainJoins) {
  EnterStudio();
  DomainPack();
  assets.LoadNow(xStrHash(kDomain));  // loaded before the session asks for it
  auto* marker = Find<zDirection>(kMarker);
  ASSERT_NE(marker, nullptr);
  marker->SetLocation(0, 0, 0);
  marker->SetYaw(0.0f);
  zSceneInitExtraFromScene(xStrHash(kDomain));
  EXPECT_EQ(marker->Location().x, 4.0f);
  EXPECT_EQ(marker->Location().y, 5.0f);
  EXPECT_EQ(marker->Location().z, 6.0f);
  EXPECT_EQ(marker->GetYaw(), 1.0f);
  zSceneCleanExtraFromScene(xStrHash(kDomain));
}

}  // namespace
