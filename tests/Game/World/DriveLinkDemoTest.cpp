// Two generic NPCs built from tool-written assets and the small skinned
// character: the walker walks its path of move points, steered by the
// path-follow leaf of its behaviour tree (both written with the tools); the
// rider, asked by the walker with "DriveAttachRequest", rides its body bone
// one unit above it. A player, drawn as the character in
// its own colours, stands aside until a portal of the scene sends it to the
// portal's marker in the same scene. The software pipe draws each frame: the
// rider's body keeps its place over the walker's frame after frame, the
// player stands where it started until the teleport and at the marker from
// then on, the walker passes its path's points in order and ends on the
// last, and two runs draw the same frames. With DEMO_FRAME_DIR set the
// frames are also written there as images ("drive-links/frame-NN.png").
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xRand.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zNPCType.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/NPCTreeClient.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace drive_link_demo_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kWalker = 0xD000, kRider = 0xD001, kTemplate = 0xD100, kCharacter = 0xD200;
constexpr u64 kPortal = 0xD300, kMarker = 0xD301, kPlayerProto = 0xB700, kTree = 0xD400;
constexpr float kWalkerStart[2] = {-0.45f, -0.4f};
constexpr float kRiderStart[2] = {-0.45f, 0.6f};  // one unit above: the bodies meet at the picture's middle
// The walker's path: it stands on the first point and walks to the last
// through the middle one.
constexpr u64 kPath[3] = {0xD500, 0xD501, 0xD502};
constexpr float kPathX[3] = {-0.45f, -0.05f, 0.35f};
constexpr float kWalkSpeed = 0.8f;  // a tenth of a unit a frame
constexpr float kArriveTolerance = 0.02f;
// The player stands to the walker's left (the picture's left) until the
// portal sends it to the marker on the right, both below the walker's arms.
constexpr float kPlayerStart[2] = {1.2f, -1.2f};
constexpr float kMarkerAt[2] = {-1.2f, -1.2f};
constexpr int kTeleportFrame = 4;  // drawn at the marker from this frame on
constexpr float kDt = 0.125f;  // the clip's eight frames
constexpr int kFrames = 10;  // eight walking, two standing on the path's end
constexpr int kMiddleRow = 228;  // world y 0
// The player's colours: a yellow body, magenta and cyan arms.
constexpr u32 kPlayerBody = 0xFFFF00FFu, kPlayerLeftArm = 0xFF00FFFFu, kPlayerRightArm = 0x00FFFFFFu;

class DriveLinkDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override {
    StartPictures(3);
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's scratch
    zBTFactory::SceneInit();
    rig->viewport.SetOrthoProjection(4.0f, 4.0f, -10.0f, 10.0f);  // four units wide and high
    zVazUruvinLink::Init();
    previousScene = globals.sceneCur;
    globals.sceneCur = &scene;
  }
  void TearDown() override {
    FreeNPCs();
    for (World::EntityHandleBase* h : active) h->Deactivate(Util::Referrer(this));
    globals.sceneCur = previousScene;
    zPortalNS::fadeDownTo = nullptr;
    zPortalNS::fadeDownSameScene = false;
    zPlayerResourcesSetNextScene(0);
    zVazUruvinLink::Clear();
    zNPCPool::Exit();
    zBTFactory::SceneExit();
    Memory::DestroyThreadStack();
    StopPictures();
  }
  void FreeNPCs() {
    if (walk) walk->Stop();
    walk.reset();
    // Every link is let go before any NPC goes: a rider's link reads its driver.
    for (zNPCBase* npc : npcs)
      if (npc) npc->DriveDetach();
    for (zNPCBase*& npc : npcs) {
      if (npc) TestSupport::FreeCharacterNPC(npc);
      npc = nullptr;
    }
    clips.clear();
  }

  // The arm swing (no root motion: the walker is steered).
  xAnimFile* Clip(const char* name) {
    clips.push_back(std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(SkinnedCharacter::SwingClip())));
    return xAnimFileNew(clips.back()->Clip(), name, 0, nullptr, nullptr);
  }
  zNPCBase* MakeNPC(Vuva::NPCAsset* asset, const char* state) {
    zNPCBase* npc = TestSupport::MakeCharacterNPC(asset);
    EXPECT_NE(npc, nullptr);
    if (!npc) return nullptr;
    xAnimTable* table = xAnimTableNew(state, 0, nullptr, nullptr);
    xAnimState* s = xAnimTableNewState(table, state, kAnimStateEndHold, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, 0, 0);
    s->Data = Clip(state);
    EXPECT_NE(xAnimPoolAlloc(&players, npc, table, npc->Model()), nullptr);
    npc->Show();
    return npc;
  }

  // The walker's steering and behaviour-tree client, its tree open on the
  // path-follow leaf, as the generic NPC's activation and logic would give
  // them.
  struct PathWalk {
    explicit PathWalk(zNPCBase* npc, zBT* tree) : npc(npc) {
      steering = TestSupport::AttachSingleSteering(npc);
      TestSupport::BindTreeClient(npc, client, actions, conditions);
      client.SetupInterpreter();
      client.interpreter.client = &client;
      client.interpreter.Prepare();
      root.running = client.interpreter.Open(tree->root, &root);
    }
    // One frame of the NPC's logic: the tree's leaf steers, the steering
    // moves the NPC.
    void Update(float dt) {
      client.Update(dt);
      steering->PostUpdate(dt);
    }
    void Stop() {
      client.Exit();  // the leaf ends, giving the steering back
      root.running = nullptr;
      npc->btClient = nullptr;
      TestSupport::DetachSteering(npc, steering);
    }
    zNPCBase* npc;
    zNPCSingleSteering* steering = nullptr;
    zNPCBTClient client;
    zNPCBTActionBuilder actions{&client, nullptr};
    zNPCBTConditionBuilder conditions{&client, nullptr};
    BTTest::RootProbe root;
  };

  // The path's move points, written by the tools, and the walker's tree: a
  // path-follow leaf at the walking speed, keeping the walker's heading,
  // then a stop on the path's end.
  void WritePath() {
    for (int i = 0; i < 3; ++i) {
      TestSupport::MovePointRecipe r{{kPathX[i], kWalkerStart[1], 0.0f}, {}};
      if (i < 2) r.children = {kPath[i + 1]};
      path[i] = dynamic_cast<xMovePoint*>(Activate(world.AddHashed(kPath[i], TestSupport::kMovePointHash,
                                                                    TestSupport::MovePointBlob(kPath[i], r))));
      ASSERT_NE(path[i], nullptr);
    }
    for (xMovePoint* mp : path) mp->SetupChildren();
    for (xMovePoint* mp : path) mp->SetupParents();
    const Schema::Record& leaf = *Schema::FindWmlCase(xStrHash("Action_NPC_PathFollowMP"));
    Tools::BehaviorTreeWriter w(kTree);
    w.Sequence(1, 0)
        .Action(2, 0, leaf,
                [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
                  n.Set("PathWidth", 0.0);  // on the line between the points, no wandering
                  n.Embed("MovementData")
                      .Set("MoveType", eNPCMoveType_Custom)
                      .Set("MaxSpeed", kWalkSpeed)
                      .Set("MaxAcceleration", 50.0)
                      .Set("TurningRadius", -1.0)
                      .Set("TurnSpring", -1.0)
                      .Set("MaxDrunkenAngle", -1.0)
                      .Set("MaxDrunkenAngleChange", -1.0)
                      .Set("DrunkenTaperDistance", -1.0)
                      .Set("ArriveTolerance", kArriveTolerance)
                      .Set("Heading", eHeadingCalcType_UsePreviousFrameHeading);
                })
        .Action(3, 1, *Schema::FindWmlCase(xStrHash("Action_NPC_Stop")),
                [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) { n.Set("StopInstantly", 1); })
        .Link(0, 1)
        .Link(1, 2)
        .Link(1, 3);
    treeBlob = w.Finish();
    ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, treeBlob.data(), static_cast<u32>(treeBlob.size())),
              Schema::FixResult::Fixed);
    tree = zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(treeBlob.data()));
    ASSERT_NE(tree, nullptr);
  }

  // One run of the scene: the frames' pictures, the rider's place
  // relative to the walker and the player's place in each.
  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<xVec3> riderOffsets;
    std::vector<xVec3> walkerPlaces;
    std::vector<xVec3> playerPlaces;
    std::vector<eTaskState> reports;     // what the tree's root reported
  };
  Run Play() {
    Run run;
    // The player drawn as the character in its own colours, standing at its
    // start; the scene's only player.
    PlayerTest::TestPlayer player(nullptr);
    TestSupport::CharacterOnPlayer drawn(player, players, kPlayerProto, SkinnedCharacter::StillClip());
    EXPECT_TRUE(drawn.Ready());
    TestSupport::ScenePlayers scenePlayers;
    scenePlayers.Add(player);
    zPlayerPlace(&player, {kPlayerStart[0], kPlayerStart[1], 0.0f}, 0.0f);
    zNPCBase* walker = MakeNPC(walkerAsset, "WALK");
    zNPCBase* rider = MakeNPC(riderAsset, "RIDE");
    npcs[0] = walker;
    npcs[1] = rider;
    if (!walker || !rider) return run;
    // The walker starts on its path's first point and walks from there.
    xrand_Seed(7);
    walker->npcMovePoint = path[0];
    walk = std::make_unique<PathWalk>(walker, tree);
    EXPECT_NE(walk->root.running, nullptr) << "the tree runs";

    // The walker asks the rider to ride its body bone (joint 0).
    Vuva::EventAny request(24);
    request.SetS32(16, 0);
    request.SetS32(20, -1);
    zEntEvent(walker, rider, eNPCEvent_DriveAttachRequest, &request);
    zVazUruvinLink* link = rider->DriveGetDriver();
    EXPECT_TRUE(link && link->driver == walker && link->Active()) << "the rider rides the walker";

    for (int frame = 1; frame <= kFrames; ++frame) {
      ++Globals::updateFrameNumber;
      if (frame == kTeleportFrame) {
        // The portal's teleport inside its own scene: bytes force 0, same
        // scene 1, level finished 0.
        Vuva::EventAny same(4);
        same.SetU8(1, 1);
        zEntEvent(portal, zPortalEvents::TeleportPlayer, &same);
      }
      drawn.Update(kDt);
      walker->PreUpdate(kDt);
      walk->Update(kDt);        // its tree steers it along the path
      walker->PostUpdate(kDt);  // the model advanced
      rider->PreUpdate(kDt);
      rider->PostUpdate(kDt);
      zNPCEntity_UpdateModels();
      zVazUruvinLink::ProcessMoves(kDt);  // the rider follows the bone
      zNPCEntity_UpdateModels();
      World::g_modelUpdateDefault.DoUpdate();  // the game's model pass: the player's
      run.pictures.push_back(pictures->Draw());
      run.riderOffsets.push_back(rider->GetPosition() - walker->GetPosition());
      run.walkerPlaces.push_back(walker->GetPosition());
      run.playerPlaces.push_back(player.GetPosition());
    }
    run.reports = walk->root.reports;
    FreeNPCs();
    return run;
  }
  // The handle made an object (given up at tear-down).
  World::Entity* Activate(World::EntityHandleBase* h) {
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h->GetEntity();
  }
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> clips;
  Vuva::NPCAsset* walkerAsset = nullptr;
  Vuva::NPCAsset* riderAsset = nullptr;
  zNPCBase* npcs[2] = {};
  zPortal* portal = nullptr;
  xMovePoint* path[3] = {};
  std::vector<u8> treeBlob;
  zBT* tree = nullptr;
  std::unique_ptr<PathWalk> walk;
  zScene scene;
  zScene* previousScene = nullptr;
  std::vector<World::EntityHandleBase*> active;
};

TEST_F(DriveLinkDemoTest, ARiderKeepsItsPlaceOnAWalkingNPCInThePicturesAndTwoRunsDrawTheSame) {
  SkinnedCharacter::Add(assets);
  SkinnedCharacter::AddColoured(assets, kPlayerProto, kPlayerBody, kPlayerLeftArm, kPlayerRightArm);
  TestSupport::AddCharacterNPCTemplate(world, kTemplate, kCharacter);
  walkerAsset = TestSupport::AddCharacterNPC(world, kWalker, kTemplate, kWalkerStart[0], kWalkerStart[1]);
  riderAsset = TestSupport::AddCharacterNPC(world, kRider, kTemplate, kRiderStart[0], kRiderStart[1]);
  ASSERT_TRUE(walkerAsset && riderAsset);
  // The portal and its marker, written by the tools; the portal leads to
  // this scene's own path.
  ASSERT_NE(Activate(world.AddHashed(kMarker, Tools::TypeHash("Direction"),
                                     TestSupport::DirectionBlob(kMarker, {kMarkerAt[0], kMarkerAt[1], 0.0f}, 0.0f))),
            nullptr);
  portal = dynamic_cast<zPortal*>(Activate(world.AddHashed(
      kPortal, Tools::TypeHash("Portal"), SaveTest::PortalBlob(kPortal, "jorv/levels/lv01", {kMarker}))));
  ASSERT_NE(portal, nullptr);
  scene.sceneID = portal->GetSceneID();
  WritePath();
  ASSERT_NE(tree, nullptr);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("drive-links", first.pictures);
  // The walker's tree walked the path to its end and stopped there.
  EXPECT_EQ(first.reports, std::vector<eTaskState>{eTaskState_Complete});
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::vector<u8>& rgb = first.pictures[static_cast<size_t>(f)];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    const xVec3 at = first.walkerPlaces[static_cast<size_t>(f)];
    // Along the path at its speed, a tenth of a unit a frame: past the
    // middle point in the fourth frame, on the last point from the eighth.
    const float walked = std::min(kWalkSpeed * kDt * static_cast<float>(f + 1), kPathX[2] - kPathX[0]);
    EXPECT_NEAR(at.x, kPathX[0] + walked, 1e-4f);
    EXPECT_FLOAT_EQ(at.y, kWalkerStart[1]) << "on the path's line";
    EXPECT_FLOAT_EQ(at.z, 0.0f);
    // The rider keeps its place: one unit above the walker.
    EXPECT_NEAR(first.riderOffsets[static_cast<size_t>(f)].x, 0.0f, 1e-4f);
    EXPECT_NEAR(first.riderOffsets[static_cast<size_t>(f)].y, 1.0f, 1e-4f);
    // And so do the pictures: the walker's body below the middle, the
    // rider's above it, each where its NPC stands.
    const TestSupport::ColourBlob walkerBody = TestSupport::FindColour(rgb, SkinnedCharacter::kBody, kMiddleRow, 456);
    const TestSupport::ColourBlob riderBody = TestSupport::FindColour(rgb, SkinnedCharacter::kBody, 0, kMiddleRow);
    const TestSupport::PicturePoint walkerWant = pictures->Seen({at.x, at.y - 0.1f, 0.0f});
    const TestSupport::PicturePoint riderWant = pictures->Seen({at.x, at.y + 1.0f - 0.1f, 0.0f});
    EXPECT_GE(walkerBody.count, 5000);
    EXPECT_GE(riderBody.count, 5000);
    EXPECT_NEAR(walkerBody.x, walkerWant.x, 2.0f);
    EXPECT_NEAR(walkerBody.y, walkerWant.y, 2.0f);
    EXPECT_NEAR(riderBody.x, riderWant.x, 2.0f) << "the rider is drawn over the walker";
    EXPECT_NEAR(riderBody.y, riderWant.y, 2.0f);
    // The player: at its start before the teleport, at the marker from the
    // teleport's frame on; its body and both arms drawn there.
    const float* place = f + 1 < kTeleportFrame ? kPlayerStart : kMarkerAt;
    const xVec3 player = first.playerPlaces[static_cast<size_t>(f)];
    EXPECT_FLOAT_EQ(player.x, place[0]);
    EXPECT_FLOAT_EQ(player.y, place[1]);
    struct Part {
      const char* name;
      u32 colour;
      float x, y;  // its centre relative to the player
    } parts[] = {
        {"body", kPlayerBody, 0.0f, -0.1f},
        {"left arm", kPlayerLeftArm, SkinnedCharacter::kShoulderX + SkinnedCharacter::kArmLength / 2,
         SkinnedCharacter::kShoulderY},
        {"right arm", kPlayerRightArm, -SkinnedCharacter::kShoulderX - SkinnedCharacter::kArmLength / 2,
         SkinnedCharacter::kShoulderY},
    };
    for (const Part& p : parts) {
      SCOPED_TRACE(p.name);
      const TestSupport::ColourBlob b = TestSupport::FindColour(rgb, p.colour);
      const TestSupport::PicturePoint want = pictures->Seen({place[0] + p.x, place[1] + p.y, 0.0f});
      EXPECT_GE(b.count, p.colour == kPlayerBody ? 5000 : 600);
      EXPECT_NEAR(b.x, want.x, 2.0f);
      EXPECT_NEAR(b.y, want.y, 2.0f);
    }
  }
  EXPECT_NEAR(first.walkerPlaces[3].x, kPathX[1], 1e-4f);
  EXPECT_NEAR(first.walkerPlaces.back().x, kPathX[2], 1e-4f) << "it stopped on the last point";

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace drive_link_demo_test
