// The NPC entity: its bound box, its model events and visibility through
// pauses, its animation operations on the model's play, and animation
// physics (root motion, mirroring, the yaw threshold and a forced
// destination reached in the last frame).
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCDamage.h"
#include "Game/App/zGlobals.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tools/ComboAnimWriter.h"
#include "tools/KDTreeWriter.h"
#include "tools/RenderAssetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace npc_entity_test {

using Clip = World::ComboAnimBlobAssetV2;

// --- Bound --------------------------------------------------------------------------------

void ExpectVec(const xVec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

Vuva::NPCTemplate UnitTemplate(u32 shape) {
  Vuva::NPCTemplate t{};
  t.CollisionShape = shape;
  for (int i = 0; i < 3; ++i) t.BoundScaleV[i] = 1.0f;
  return t;
}

// Models written by the tools, standing away from the origin, whose boxes
// the bound takes: the union of their renderables' bound spheres (a square
// drawn with the sphere of centre (0, 1, 0), radius 1, and one of centre
// (1, 0.5, 0.25), radius 0.5: from (-1, 0, -1) to (1.5, 2, 1) about the
// model), the collision mesh's box ((-0.2, 0, -0.25) to (0.2, 1.5, 0.25)),
// either or both.
class NPCBoundTest : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kTall = 0x910, kSide = 0x911, kLow = 0x912;
  static constexpr u64 kBoth = 0xA100, kDrawnOnly = 0xA200, kMeshOnly = 0xA300, kFloating = 0xA400;
  static constexpr xVec3 kAt{5, 2, -3};

  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    assets.AddSquare(TestSupport::RenderAssets::kGeometry);  // the squares' vertex and index blobs
    AddGeometry(kTall, {0, 1, 0, 1});
    AddGeometry(kSide, {1, 0.5f, 0.25f, 0.5f});
    AddGeometry(kLow, {0, 0.7f, 0, 0.5f});  // from (-0.5, 0.2, -0.5) to (0.5, 1.2, 0.5)
    AddPrototype(kBoth, {kTall, kSide}, true);
    AddPrototype(kDrawnOnly, {kTall, kSide}, false);
    AddPrototype(kMeshOnly, {}, true);
    AddPrototype(kFloating, {kLow}, false);
  }
  void TearDown() override {
    for (auto& o : owners) o->jqModel.Destroy();
    owners.clear();
    StopModelRender();
  }
  void AddGeometry(u64 uid, const std::array<float, 4>& sphere) {
    Tools::StaticGeometryRecipe g = TestSupport::RenderAssets::Square(TestSupport::RenderAssets::kMaterial);
    std::copy(sphere.begin(), sphere.end(), g.boundSphere);
    std::copy(sphere.begin(), sphere.end(), g.lodBoundSphere);
    assets.Add(uid, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
  }
  void AddPrototype(u64 uid, const std::vector<u64>& geometries, bool mesh) {
    Tools::ModelPrototypeRecipe p;
    p.geometries = geometries;
    for (u16 i = 0; i < geometries.size(); ++i) {
      p.rendToGeom.push_back(i);
      p.rendToTransform.push_back(0);
    }
    if (mesh) {
      Tools::KDTreeBlob tree;
      const std::vector<Math::Vector3> corners{{-0.2f, 0, -0.25f}, {0.2f, 0, -0.25f}, {0, 1.5f, 0.25f}};
      ASSERT_TRUE(Tools::BuildKDTree(corners, {{0, 1, 2}}, tree));
      p.allCollKDTree = tree.tree;
      p.allCollAABB = {-0.2f, 0, -0.25f, 0.2f, 1.5f, 0.25f};
      assets.Add(World::ModelCollisionVerticesUID(uid), Util::RTTID_RawBlob, tree.vertices);
    }
    assets.Add(uid, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  // A model of the prototype at kAt, its matrix pushed to what it draws;
  // null for prototype 0.
  World::xJQModel* Model(u64 prototype) {
    if (!prototype) return nullptr;
    records.emplace_back();
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(prototype, records.back());
    if (!a) return nullptr;
    owners.push_back(std::make_unique<xEnt>(nullptr));
    World::xJQModel* m = owners.back()->jqModel.Create(*a, World::eDontCastShadow);
    if (!m) return nullptr;
    m->Mat.pos = kAt;
    m->Show();
    World::g_modelUpdateDefault.DoUpdate();
    return m;
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  std::vector<std::vector<u8>> records;
  std::vector<std::unique_ptr<xEnt>> owners;
};

TEST_F(NPCBoundTest, TheTemplatesShapeChoosesWhereTheBoxComesFrom) {
  struct Case {
    u32 shape;
    u64 prototype;  // 0: no model
    xVec3 lower, upper;
  };
  const Case cases[] = {
      // 7: nothing to take from: the small box, deepened in z.
      {7, 0, {-0.1f, 0, -0.11f}, {0.1f, 1, 0.11f}},
      // 7: from the mesh, deepened; from the renderables as they are.
      {7, kMeshOnly, {-0.2f, 0, -0.26f}, {0.2f, 1.5f, 0.26f}},
      {7, kBoth, {-1, 0, -1}, {1.5f, 2, 1}},
      // 0, 2, 4: renderables, else the mesh, else the unit box.
      {0, kBoth, {-1, 0, -1}, {1.5f, 2, 1}},
      {2, kMeshOnly, {-0.2f, 0, -0.25f}, {0.2f, 1.5f, 0.25f}},
      {4, kDrawnOnly, {-1, 0, -1}, {1.5f, 2, 1}},
      {4, 0, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}},
      // 6: the mesh alone.
      {6, kDrawnOnly, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}},
      {6, kBoth, {-0.2f, 0, -0.25f}, {0.2f, 1.5f, 0.25f}},
      // 1, 3, 5 and above 7: fixed.
      {3, kBoth, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}},
      {9, kBoth, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " prototype " << std::hex << c.prototype);
    World::xJQModel* model = Model(c.prototype);
    if (c.prototype) {
      ASSERT_NE(model, nullptr);
    }
    const Vuva::NPCTemplate t = UnitTemplate(c.shape);
    zNPCBound b;
    b.Init(model, &t, xVec3{1, 1, 1}, true);
    EXPECT_TRUE(b.isInit);
    EXPECT_EQ(b.modelInst, model);
    ExpectVec(b.center - b.extent, c.lower.x, c.lower.y, c.lower.z);
    ExpectVec(b.center + b.extent, c.upper.x, c.upper.y, c.upper.z);
  }
}

TEST_F(NPCBoundTest, ScaleOffsetAndTheFloorOfTheBox) {
  World::xJQModel* model = Model(kFloating);  // floats above the feet
  ASSERT_NE(model, nullptr);
  Vuva::NPCTemplate t = UnitTemplate(0);
  t.BoundScaleV[0] = 2.0f;
  t.BoundOffset[1] = 0.25f;
  zNPCBound b;
  b.Init(model, &t, xVec3{1, 3, 1}, true);
  ExpectVec(b.finalBoundScale, 2, 3, 1);
  // Scaled: lower (-1, 0.6, -0.5) brought down to 0, upper (1, 3.6, 0.5).
  ExpectVec(b.extent, 1, 1.8f, 0.5f);
  ExpectVec(b.center, 0, 1.8f + 0.25f, 0);
  EXPECT_FLOAT_EQ(b.GetBoundRadiusXZ(), 1.0f);
  EXPECT_FLOAT_EQ(b.GetBoundMinRadiusXZ(), 1.0f) << "taller than wide: the XZ radius";
  b.extent = xVec3{1.0f, 0.5f, 0.75f};
  EXPECT_FLOAT_EQ(b.GetBoundMinRadiusXZ(), 0.75f) << "flat: the smaller of x and z";
}

// --- The entity with a model and a play ---------------------------------------------------

class TestNPC : public zNPCBase {
 public:
  explicit TestNPC(World::EntityHandleBase* h) : zNPCBase(h) {}
  void SystemEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny*) override { received.push_back(event); }
  std::vector<u32> received;
};

class SnapCounter : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  void SnapTurnSpring() override { ++snaps; }
  int snaps = 0;
};

constexpr float kFps = 10.0f;

// A clip of n tenths of a second whose root walks along +z at `speed` and
// turns by `turn` radians per second.
Tools::ComboClip WalkClip(u32 frames, float speed, float turn) {
  Tools::ComboClip c;
  c.frameDuration = frames;
  c.timeToFrames = kFps;
  c.duration = static_cast<float>(frames) / kFps;
  c.flags = Clip::kFlagPhysTrans | Clip::kFlagPhysYaw;
  for (u32 f = 0; f <= frames; ++f) {
    const float t = static_cast<float>(f) / kFps;
    c.rootMotion.insert(c.rootMotion.end(), {0.0f, 0.0f, speed * t, turn * t});
  }
  return c;
}

class NPCEntityTest : public TestSupport::AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestNPC(nullptr);
    npc->eventFunc = zNPCBase::EventWrapper;
    xMat4x3Identity(&model.Mat);
    npc->jqModel.data = &model;
    tmpl = UnitTemplate(7);
    tmpl.ModelScaleMult = 1.0f;
    npc->npcTemplate = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
    npc->npcTemplate->templateAsset = &tmpl;
    npc->SetParameters(&zNPCEntityParams::Default());
    npc->Attached(nullptr);
    npc->present = true;
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  }
  void TearDown() override {
    globals.runningCinematic = nullptr;
    if (model.Anim) xAnimPoolFree(model.Anim);
    model.Anim = nullptr;
    npc->npcSteering = nullptr;
    npc->Detached(&npc->npcStatus);
    zNPCPool::Destroy(npc->npcTemplate);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    EXPECT_EQ(zNPCPool::BlocksInUse(), 0);
    zNPCPool::Exit();
    AnimWorld::TearDown();
  }
  xAnimFile* ClipFile(const Tools::ComboClip& c, const char* name, u32 flags = 0) {
    return xAnimFileNew(Clip(c), name, flags, nullptr, nullptr);
  }
  void Play() {
    ASSERT_NE(xAnimPoolAlloc(&players, npc, table, &model), nullptr);
  }
  xAnimSingle& S0() { return model.Anim->Single[0]; }
  // One frame of the NPC's own steps.
  void Frame(float dt) {
    npc->PreUpdate(dt);
    npc->PostUpdate(dt);
  }
  int Count(u32 event) const {
    int n = 0;
    for (u32 e : npc->received) n += e == event;
    return n;
  }

  World::xJQModel model;
  Vuva::NPCTemplate tmpl{};
  TestNPC* npc = nullptr;
  xAnimTable* table = nullptr;
};

TEST_F(NPCEntityTest, VisibilityIsKeptThroughHidesPausesInCinematicsAndResumes) {
  npc->Show();
  ASSERT_TRUE(npc->visible);
  ASSERT_TRUE(xEntIsVisible(npc));
  npc->hiddenUntilBTUpdate = true;
  npc->Hide();
  EXPECT_FALSE(npc->visible);
  EXPECT_FALSE(npc->hiddenUntilBTUpdate);
  // A second hide changes nothing, even after the model was shown behind
  // the NPC's back.
  xEntShow(npc);
  npc->hiddenUntilBTUpdate = true;
  npc->Hide();
  EXPECT_TRUE(xEntIsVisible(npc));
  EXPECT_TRUE(npc->hiddenUntilBTUpdate);
  xEntHide(npc);

  // Paused outside a cinematic: nothing; inside one: the model hides while
  // the NPC stays visible; resumed: shown again.
  npc->Show();
  npc->Paused();
  EXPECT_TRUE(xEntIsVisible(npc));
  TestSupport::CinematicStandIn cinematic;
  globals.runningCinematic = cinematic.get();
  npc->Paused();
  EXPECT_FALSE(xEntIsVisible(npc));
  EXPECT_TRUE(npc->visible);
  npc->Resumed();
  EXPECT_TRUE(xEntIsVisible(npc));
  // A hidden NPC is not shown by a resume.
  npc->Hide();
  npc->Resumed();
  EXPECT_FALSE(xEntIsVisible(npc));
}

TEST_F(NPCEntityTest, ModelEventsAreAnsweredAndOthersPassOn) {
  Vuva::EventAny idle(4);
  idle.SetU32(0, 3);
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Set Idle Anim Num"), &idle));
  EXPECT_EQ(npc->idleNumber, 3u);
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Visible"), nullptr));
  EXPECT_TRUE(npc->visible);
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Invisible"), nullptr));
  EXPECT_FALSE(npc->visible);
  Vuva::EventAny remember(1);
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Remember Parts Visibilities"), &remember));
  EXPECT_FALSE(model.rememberPartsVisibilities);
  EXPECT_FALSE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Kill"), nullptr));

  // A part index equal to the part count (none here) names no part.
  Vuva::EventAny part(8);
  part.SetU32(0, 1);
  part.SetU32(4, static_cast<u32>(model.GetPartCount()));
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Show hide model part"), &part));
}

TEST_F(NPCEntityTest, QueryAnimEndWithoutAnAnimationAnswersAtTheEndOfThatPostUpdate) {
  const u32 animEnd = xStrHash("Anim End");
  EXPECT_TRUE(npc->NPCEntProcessEvent(nullptr, npc, xStrHash("Query Anim End"), nullptr));
  EXPECT_EQ(Count(animEnd), 0) << "owed, not yet sent";
  Frame(0.1f);
  EXPECT_EQ(Count(animEnd), 1);
  EXPECT_FALSE(npc->queryAnimEndSet);
  Frame(0.1f);
  EXPECT_EQ(Count(animEnd), 1) << "sent once";

  // With a looping animation playing, nothing is sent.
  State(table, "Loop", kAnimStateEndLoop, ClipFile(WalkClip(10, 0, 0), "Loop"));
  Play();
  npc->Show();
  npc->queryAnimEndSet = true;
  Frame(0.1f);
  EXPECT_EQ(Count(animEnd), 1);
  EXPECT_TRUE(npc->queryAnimEndSet);
}

TEST_F(NPCEntityTest, AnimationStatesBlendOnlyWhenVisibleAndStopOnlyWhenOneShotsEnd) {
  State(table, "Idle", kAnimStateEndLoop, ClipFile(WalkClip(10, 0, 0), "Idle"));
  xAnimState* once = State(table, "Once", kAnimStateEndHold, ClipFile(WalkClip(5, 0, 0), "Once"));
  Play();
  const u32 idle = xStrHash("Idle"), onceId = xStrHash("Once");

  // Hidden: blend 0.3 switches at once.
  npc->SetAnimState(onceId, 0.3f, 0.0f, nullptr);
  EXPECT_EQ(S0().State, once);
  EXPECT_EQ(S0().Blend ? S0().Blend->State : nullptr, nullptr);
  // Visible: it blends at 1 / 0.3.
  npc->Show();
  npc->SetAnimState(idle, 0.3f, 0.0f, nullptr);
  ASSERT_NE(S0().Tran, nullptr);
  EXPECT_FLOAT_EQ(S0().Tran->BlendRecip, 1.0f / 0.3f);
  EXPECT_EQ(npc->GetCurAnimID(), idle);
  // An unknown id starts nothing.
  npc->SetAnimState(xStrHash("Nothing"), 0.3f, 0.0f, nullptr);
  EXPECT_EQ(npc->GetCurAnimID(), idle);

  // A looping state is never stopped, whatever its time and speed.
  S0().Time = 5.0f;
  npc->SetCurAnimSpeed(0.0f);
  EXPECT_FALSE(npc->IsAnimationStopped(0));
  // A one-shot: stopped only once its time reached the duration and its
  // speed is 0; another id is never stopped.
  npc->Hide();
  npc->SetAnimState(onceId, 0.0f, 0.0f, nullptr);
  npc->SetCurAnimSpeed(1.0f);
  S0().Time = 0.5f;
  EXPECT_FALSE(npc->IsAnimationStopped(onceId)) << "speed still 1";
  npc->SetCurAnimSpeed(0.0f);
  S0().Time = 0.4f;
  EXPECT_FALSE(npc->IsAnimationStopped(onceId)) << "short of the end";
  S0().Time = 0.5f;
  EXPECT_TRUE(npc->IsAnimationStopped(onceId));
  EXPECT_TRUE(npc->IsAnimationStopped(0));
  EXPECT_FALSE(npc->IsAnimationStopped(idle));

  EXPECT_TRUE(npc->DoesAnimExist("Idle"));
  EXPECT_FALSE(npc->DoesAnimExist("Nothing"));
  npc->SetNextAnimTableIndexHint_FromStrhash(onceId);
  EXPECT_EQ(npc->nextAnimIndexHint, xAnimTableGetTableIndexByID(table, onceId));
  npc->SetNextAnimTableIndexHint_FromStrhash(0);
  EXPECT_EQ(npc->nextAnimIndexHint, -1);
  npc->SetCurAnimLerp0(1.5f);
  npc->SetCurAnimLerp1(0.5f);
  EXPECT_FLOAT_EQ(S0().BilinearLerp[0], 1.5f);
  EXPECT_FLOAT_EQ(S0().BilinearLerp[1], 0.5f);
}

TEST_F(NPCEntityTest, AnActionAnimationKeepsAPlayingStateAndRestartsAStoppedOne) {
  State(table, "Idle", kAnimStateEndLoop, ClipFile(WalkClip(10, 0, 0), "Idle"));
  State(table, "Once", kAnimStateEndHold, ClipFile(WalkClip(5, 0, 0), "Once"));
  Play();
  zNPCBTActionAnim once;
  once.Init("Once", 0.0f, 0.0f);
  once.StartOnNPC(npc, false);
  ASSERT_EQ(npc->GetCurAnimID(), xStrHash("Once"));
  // Still playing: without force it is left where it is.
  S0().Time = 0.3f;
  once.StartOnNPC(npc, false);
  EXPECT_FLOAT_EQ(S0().Time, 0.3f);
  // Forced: started again from its start time.
  once.StartOnNPC(npc, true);
  EXPECT_FLOAT_EQ(S0().Time, 0.0f);
  // Stopped at its end: started again without force.
  S0().Time = 0.5f;
  npc->SetCurAnimSpeed(0.0f);
  ASSERT_TRUE(npc->IsAnimationStopped(0));
  once.StartOnNPC(npc, false);
  EXPECT_FLOAT_EQ(S0().Time, 0.0f);
  // A custom style without a name, or a disabled animation, starts nothing.
  zNPCBTActionAnim none;
  none.SetAnimation(eNPCMoveType_Custom, nullptr, "Idle");
  none.StartOnNPC(npc, true);
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Once"));
  zNPCBTActionAnim idle;
  idle.Init("Idle", 0.0f, 0.0f);
  idle.enabled = false;
  idle.StartOnNPC(npc, true);
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Once"));
  idle.enabled = true;
  idle.StartOnNPC(npc, false);
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Idle"));
}

TEST_F(NPCEntityTest, WithoutAPlayEveryOperationAnswersItsDefault) {
  EXPECT_TRUE(npc->IsAnimationStopped(0));
  EXPECT_EQ(npc->GetCurAnimID(), 0u);
  EXPECT_EQ(npc->GetCurAnimTableIndex(), -1);
  EXPECT_EQ(npc->GetCurAnimSpeed(), 0.0f);
  EXPECT_EQ(npc->GetCurAnimLoopCount(), 0u);
  EXPECT_FALSE(npc->DoesAnimExist("Idle"));
  npc->SetAnimState(xStrHash("Idle"), 0.3f, 0.0f, nullptr);
  npc->SetCurAnimLerp0(2.0f);
  const xVec3 before = npc->GetPosition();
  npc->UpdateWithVelocity(0.1f);
  EXPECT_TRUE(npc->entityPosUpdated);
  ExpectVec(npc->GetPosition(), before.x, before.y, before.z);
}

TEST_F(NPCEntityTest, DiffuseTexturesArePickedByChoiceModuloTheirCount) {
  std::vector<u8> chr(sizeof(zCharacterAsset), 0);
  auto* c = reinterpret_cast<zCharacterAsset*>(chr.data());
  // Loaded data lives where 32-bit words can point.
  auto* textures = static_cast<BE<u64>*>(Memory::AllocGlobalHeap(3 * sizeof(BE<u64>), Memory::GlobalHeap,
                                                                 eMemMgrTag_EntityMisc, false));
  textures[0] = 0xA1;
  textures[1] = 0xA2;
  textures[2] = 0xA3;
  c->DiffuseTextures.count = 3;
  c->DiffuseTextures.data = textures;
  npc->characterAsset = c;
  EXPECT_EQ(npc->SetDiffuseTexture(0, 7), 0xA2u);
  EXPECT_EQ(npc->SetDiffuseTexture(0, 3), 0xA1u);
  c->DiffuseTextures.count = 0;
  EXPECT_EQ(npc->SetDiffuseTexture(0, 7), 0u);
  npc->characterAsset = nullptr;
  EXPECT_EQ(npc->SetDiffuseTexture(0, 7), 0u);
  Memory::FreeGlobalHeap(textures, Memory::GlobalHeap);
}

TEST_F(NPCEntityTest, RootMotionWalksAndTurnsTheNPCMirroredTheOtherWay) {
  SnapCounter steering;
  npc->npcSteering = &steering;
  // Half a turn per second, one metre per second.
  const float turn = 0.5f;
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    if (model.Anim) xAnimPoolFree(model.Anim);
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
    State(table, "Walk", kAnimStateEndHold,
          ClipFile(WalkClip(10, 1.0f, turn), "Walk", mirrored ? static_cast<u32>(kAnimFileMirror) : 0u));
    Play();
    xMat4x3 start;
    xMat4x3Identity(&start);
    npc->Teleport(start);
    npc->Show();
    steering.snaps = 0;
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    // After 0.4 s of root motion (the first frame samples time 0).
    const float yaw = npc->GetYaw();
    EXPECT_NEAR(yaw, mirrored ? -0.2f : 0.2f, 1e-4f);
    EXPECT_GT(steering.snaps, 0);
    EXPECT_GT(npc->GetPosition().z, 0.35f);
    EXPECT_LT(npc->GetPosition().z, 0.41f);
  }
}

TEST_F(NPCEntityTest, AYawStepAtTheThresholdKeepsTheHeading) {
  State(table, "Creep", kAnimStateEndHold, ClipFile(WalkClip(10, 0.0f, 0.00009f), "Creep"));
  State(table, "Turn", kAnimStateEndHold, ClipFile(WalkClip(10, 0.0f, 0.0002f), "Turn"));
  Play();
  npc->Show();
  // 0.00009 rad/s over 0.1 s: steps below 0.00001, each one left out.
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  ExpectVec(npc->GetHeading(), 0, 0, 1);
  EXPECT_EQ(npc->GetHeading().x, 0.0f);
  // Twice that turns.
  npc->SetAnimState(xStrHash("Turn"), 0.0f, 0.0f, nullptr);
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  EXPECT_GT(npc->GetHeading().x, 0.0f);
}

TEST_F(NPCEntityTest, AForcedDestinationIsReachedExactlyInTheLastFrame) {
  struct Case {
    xVec3 scale;
    xVec3 destination;
  };
  const Case cases[] = {
      {{1, 1, 1}, {0.5f, 0.0f, 2.0f}},
      {{2, 2, 2}, {-0.5f, 0.0f, 3.0f}},  // offsets count in model units: 1 / scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale.x);
    if (model.Anim) xAnimPoolFree(model.Anim);
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
    State(table, "Walk", kAnimStateEndHold, ClipFile(WalkClip(10, 1.0f, 0.0f), "Walk"));
    Play();
    xMat4x3 start;
    xMat4x3Identity(&start);
    npc->Teleport(start);
    npc->modelScale = c.scale;
    npc->Show();
    npc->usingForcedAnimPhysicsDestination = true;
    npc->forcedAnimPhysicsDestination = c.destination;
    std::vector<xVec3> path;
    // Frames at single times 0, 0.1 .. 0.9: the last has 0.1 s left.
    for (int i = 0; i < 10; ++i) {
      Frame(0.1f);
      path.push_back(npc->GetPosition());
    }
    ExpectVec(npc->finalAnimPhysicsTrans, 0, 0, 1);
    // The frame before last is still short of the destination in model
    // units; the last lands on need = (destination - position) / scale.
    const xVec3 before = path[8];
    const xVec3 need = xVec3{(c.destination.x - before.x) / c.scale.x, (c.destination.y - before.y) / c.scale.y,
                             (c.destination.z - before.z) / c.scale.z};
    ExpectVec(path[9] - before, need.x, need.y, need.z);
    if (c.scale.x == 1.0f) ExpectVec(path[9], c.destination.x, c.destination.y, c.destination.z);
    // The way there moves steadily towards it.
    for (int i = 1; i < 9; ++i) EXPECT_GT(path[i].z, path[i - 1].z);
  }
}

TEST_F(NPCEntityTest, AZeroScaleComponentLeavesThatOffsetUndivided) {
  State(table, "Walk", kAnimStateEndHold, ClipFile(WalkClip(2, 1.0f, 0.0f), "Walk"));
  Play();
  npc->modelScale = xVec3{0.0f, 1.0f, 1.0f};
  npc->Show();
  npc->usingForcedAnimPhysicsDestination = true;
  npc->forcedAnimPhysicsDestination = xVec3{0.3f, 0.0f, 0.2f};
  Frame(0.1f);
  Frame(0.1f);  // time 0.1 of 0.2: the last frame
  EXPECT_TRUE(std::isfinite(npc->GetPosition().x));
  ExpectVec(npc->GetPosition(), 0.3f, 0.0f, 0.2f);
}

// --- The base's services -------------------------------------------------------------------

// The NPC's combat, whose one multiplier row doubles hits of source 3.
class StandInCombat : public zNPCCombat {
 public:
  StandInCombat() {
    doubled.SourceType = 3;
    doubled.DamageMods.DamageMultiplier = 2.0f;
    doubled.DamageMods.KnockbackMultiplier = 1.0f;
    params.damageMult = &doubled;
    params.damageMultCount = 1;
    SetParameters(&params);
  }
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  bool IsDamageEnabled() const override { return damageEnabled; }
  bool damageEnabled = true;
  Vuva::DamageMult doubled{};
  zNPCCombatParams params;
};

class StandInLogic : public zNPCLogic {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  void DamageTaken(const zNPCGetsDamageInfo& i) override { taken.push_back(i.damageHP); }
  void DamageGiven(const zNPCGivesDamageInfo& i) override { given.push_back(i.damageHP); }
  std::vector<float> taken, given;
};

class StandInFX : public zNPCFX {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

zCombatDamageInfo Hit(xBase* from, float damage, u32 flags = 0) {
  zCombatDamageInfo info(from, SetupDamageInfo(damage, 3, 1, flags), xVec3{0, 0, 0}, xVec3{1, 2, 3},
                         xVec3{0, 0, 1});
  return info;
}

class NPCServicesTest : public NPCEntityTest {
 protected:
  void SetUp() override {
    NPCEntityTest::SetUp();
    npc->npcCombat = &combat;
    npc->npcLogic = &logic;
    npc->npcFX = &fx;
    hit = pool.Script(kHitEffect);
    table = pool.Table({{3, 1, hit}});
    fx.damageTable = static_cast<xBase*>(table);
    combat.baseCombat.currentHitPoints = 10.0f;
    npc->alive = true;
  }
  void TearDown() override {
    npc->npcCombat = nullptr;
    npc->npcLogic = nullptr;
    npc->npcFX = nullptr;
    zFXScriptSpawnPtMgr::Reset();
    NPCEntityTest::TearDown();
  }
  // The events the NPC received, from the first of `first` on.
  std::vector<u32> EventsFrom(u32 first) const {
    auto it = std::find(npc->received.begin(), npc->received.end(), first);
    return std::vector<u32>(it, npc->received.end());
  }

  static constexpr u64 kHitEffect = 0x5F20;
  TestSupport::PooledEffects pool;
  FX::zFXSpawn* hit = nullptr;
  FX::zFXDamageTable* table = nullptr;
  StandInCombat combat;
  StandInLogic logic;
  StandInFX fx;
};

TEST_F(NPCServicesTest, AKillingHitFromAPlayerSendsKilledByPlayerBeforeTheRemoval) {
  const u32 killedByPlayer = xStrHash("Killed By Player");
  xBase* player = Probe(0x5100);
  player->baseType = 111;
  xBase* other = Probe(0x5200);

  npc->GiveNPCDamage(npc, Hit(player, 4.0f));
  EXPECT_EQ(logic.taken, std::vector<float>{8.0f}) << "the combat's applied damage";
  EXPECT_TRUE(npc->alive);
  EXPECT_EQ(Count(killedByPlayer), 0);

  npc->GiveNPCDamage(npc, Hit(player, 6.0f));
  EXPECT_FALSE(npc->alive);
  const std::vector<u32> order = EventsFrom(killedByPlayer);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[1], static_cast<u32>(eNPCEvent_Killed)) << "the removal comes after";

  // A kill by anyone else sends nothing of the kind.
  npc->received.clear();
  npc->alive = true;
  combat.baseCombat.currentHitPoints = 1.0f;
  npc->GiveNPCDamage(npc, Hit(other, 5.0f));
  EXPECT_FALSE(npc->alive);
  EXPECT_EQ(Count(killedByPlayer), 0);

  // Without combat: taken without hit points, never killed.
  npc->npcCombat = nullptr;
  npc->alive = true;
  logic.taken.clear();
  npc->GiveNPCDamage(npc, Hit(player, 50.0f));
  EXPECT_EQ(logic.taken, std::vector<float>{50.0f});
  EXPECT_TRUE(npc->alive);
}

TEST_F(NPCServicesTest, HitEffectsNeedCombatATableAndNoOptOut) {
  struct Case {
    const char* what;
    u32 flags;
    bool hitSpot, combat, damageEnabled, table;
    bool spawned;
    xVec3 at;
  };
  model.Mat.pos = xVec3{5, 0, 5};
  const Case cases[] = {
      {"plain: at the hit location", 0, false, true, true, true, true, {1, 2, 3}},
      {"flag 0x400: none", 0x400, false, true, true, true, false, {}},
      {"flag 0x10: at the model", 0x10, false, true, true, true, true, {5, 0, 5}},
      {"a hit spot: none", 0, true, true, true, true, false, {}},
      {"a hit spot with 0x10: at the model", 0x10, true, true, true, true, true, {5, 0, 5}},
      {"damage disabled: none", 0, false, true, false, true, false, {}},
      {"no table: none", 0, false, true, true, false, false, {}},
      {"no combat: none", 0, false, false, true, true, false, {}},
  };
  // A hit spot of its own: the damage's scaling reads it.
  zCombatHitSpotSphere spotObject;
  zCombatHitSpot* spot = &spotObject;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zFXScriptSpawnPtMgr::Reset();
    npc->npcCombat = c.combat ? &combat : nullptr;
    combat.damageEnabled = c.damageEnabled;
    fx.damageTable = c.table ? static_cast<xBase*>(table) : nullptr;
    zCombatDamageInfo info = Hit(nullptr, 1.0f, c.flags);
    if (c.hitSpot) info.hitSpot = spot;
    zNPCGetsDamageInfo record;
    record.SetFromCombatDamageInfo(npc, info, eNPCHitReaction_Unknown, 0.0f);
    EXPECT_EQ(npc->PlayHitFX(record), c.spawned);
    ASSERT_EQ(pool.CopiesOf(kHitEffect), c.spawned ? 1u : 0u) << "the table's effect for source 3, sub-type 1";
    if (!c.spawned) continue;
    const FX::zFXSpawn* copy = nullptr;
    for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots && !copy; ++i)
      if (!zFXScriptSpawnPtMgr::SlotSpawner(i)->isFree) copy = zFXScriptSpawnPtMgr::SlotSpawner(i);
    ExpectVec(copy->mBaseTransform.pos, c.at.x, c.at.y, c.at.z);
    ExpectVec(copy->mBaseTransform.at, 0, 0, -1);  // looking along the hit normal (0, 0, 1)
    EXPECT_TRUE(copy->mFlags & FX::zFXSpawn::eFlag_AutoRelease) << "the pool takes it back once played";
  }
}

TEST_F(NPCServicesTest, DealtDamageReachesTheLogicAtTheAppliedAmount) {
  xBase* target = Probe(0x5300);
  npc->NPCGivesDamage(npc, static_cast<xEnt*>(nullptr), Hit(target, 3.0f));
  EXPECT_EQ(logic.given, std::vector<float>{6.0f});
  zNPCGivesDamageInfo r;
  npc->npcCombat = nullptr;
  r.SetFromCombatDamageInfo(npc, nullptr, Hit(target, 3.0f));
  EXPECT_FLOAT_EQ(r.damageHP, 3.0f);
  EXPECT_EQ(r.npcBase, npc);
  EXPECT_EQ(r.hitSource, 3u);
  EXPECT_EQ(r.hitSourceSubType, 1u);
}

// The record of a hit taken marks the first tick of damage over time (flag
// 0x400 and nothing of it applied yet) and, like the record of a hit dealt,
// names the hit's target, not its hit area.
TEST_F(NPCServicesTest, DamageRecordsMarkTheFirstTickOfDamageOverTimeAndNameTheHitsTarget) {
  struct Tick {
    const char* what;
    u32 flags;
    u32 applied;
    bool first;
  };
  for (const Tick& c : {Tick{"the first tick", 0x400, 0, true}, Tick{"the second tick", 0x400, 1, false},
                        Tick{"a later tick", 0x400, 4, false}, Tick{"no flag 0x400", 0, 0, false}}) {
    SCOPED_TRACE(c.what);
    zCombatDamageInfo info = Hit(nullptr, 1.0f, c.flags);
    DOTInfo dot;
    dot.duration = 1.0f;
    dot.iterations = 5;
    dot.damagesApplied = c.applied;
    info.SetDOT(dot);
    zNPCGetsDamageInfo record;
    record.SetFromCombatDamageInfo(npc, info, eNPCHitReaction_Damage, 4.0f);
    EXPECT_EQ(record.m_firstDOT, c.first);
  }
  for (zHitTarget target : {zHT_GENERAL, zHT_LEFT, zHT_CRITICAL}) {
    SCOPED_TRACE(target);
    const zCombatDamageInfo info(nullptr, SetupDamageInfo(1.0f, 3, 1, 0), target, xVec3{0, 0, 0}, xVec3{1, 2, 3},
                                 xVec3{0, 0, 1}, 0, nullptr, 9);
    zNPCGetsDamageInfo taken;
    taken.SetFromCombatDamageInfo(npc, info, eNPCHitReaction_Damage, 4.0f);
    EXPECT_EQ(taken.hitTarget, static_cast<u32>(target));
    zNPCGivesDamageInfo given;
    given.SetFromCombatDamageInfo(npc, nullptr, info);
    EXPECT_EQ(given.hitTarget, static_cast<u32>(target));
  }
}

TEST_F(NPCServicesTest, StealthFlagsComeFromTheBlackboard) {
  EXPECT_FALSE(npc->GetStealth()) << "no client";
  zNPCBTClientBase client;
  client.blackboard.Init(8);
  npc->btClient = &client;
  EXPECT_FALSE(npc->GetDetectsStealth()) << "not registered";
  client.blackboard.Register<int>(NPC_VAR_DETECTS_STEALTH, 0, false, false);
  client.blackboard.Register<int>(NPC_VAR_STEALTH, 0, false, false);
  EXPECT_FALSE(npc->GetDetectsStealth()) << "registered as 0";
  ASSERT_TRUE(client.blackboard.Write(NPC_VAR_DETECTS_STEALTH, 1));
  ASSERT_TRUE(client.blackboard.Write(NPC_VAR_STEALTH, 0));
  EXPECT_TRUE(npc->GetDetectsStealth());
  EXPECT_FALSE(npc->GetStealth());
  npc->btClient = nullptr;
}

class TurningSteering : public SnapCounter {
 public:
  float GetCurTurnRate() const override { return rate; }
  float rate = 0.0f;
};

TEST_F(NPCServicesTest, TheBodyLeansByVelocityOrBySpringOnTheTurnRate) {
  State(NPCEntityTest::table, "Idle", kAnimStateEndLoop, ClipFile(WalkClip(10, 0, 0), "Idle"));
  Play();
  // Helicopter style: forward at the top speed leans fully forward; right
  // at it fully sideways.
  tmpl.Lean.type = Vuva::eLeanValue_HelicopterStyle;
  tmpl.Lean.Value0 = 2.0f;
  struct Case {
    xVec3 vel;
    float lerp0, lerp1;
  };
  const Case cases[] = {
      {{0, 0, 2}, 1, 2},
      {{0, 0, 4}, 1, 2},   // faster: clamped
      {{2, 0, 0}, 0, 1},   // along the right row
      {{-1, 0, -1}, 1.5f, 0.5f},
      {{0, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vel.x << "," << c.vel.z);
    npc->frame->vel = c.vel;
    npc->UpdateLean(0.1f);
    EXPECT_NEAR(S0().BilinearLerp[0], c.lerp0, 1e-6f);
    EXPECT_NEAR(S0().BilinearLerp[1], c.lerp1, 1e-6f);
  }

  // Turning based: the spring settles on the turn rate; at maxLean or
  // faster the first value settles at 2, and a tension of 0 leaves it.
  TurningSteering steering;
  npc->npcSteering = &steering;
  tmpl.Lean.type = Vuva::eLeanValue_TurningBased;
  tmpl.Lean.Value0 = 0.0f;
  tmpl.Lean.Value1 = 1.0f;
  npc->InitLean();
  S0().BilinearLerp[0] = 7.0f;
  steering.rate = 1.0f;
  npc->UpdateLean(0.1f);
  EXPECT_FLOAT_EQ(S0().BilinearLerp[0], 7.0f) << "no tension: no lean";
  tmpl.Lean.Value0 = 3.0f;
  npc->InitLean();
  EXPECT_FLOAT_EQ(npc->leanSpring.mResponse, 5.0f);
  EXPECT_FLOAT_EQ(npc->leanSpring.mVelocityMax, 10.0f);
  EXPECT_FLOAT_EQ(npc->maxLean, 1.0f);
  for (float rate : {1.0f, 3.0f}) {
    SCOPED_TRACE(rate);
    npc->leanSpring = xSpringyF32{};
    npc->leanSpring.mResponse = 5.0f;
    npc->leanSpring.mVelocityMax = 10.0f;
    steering.rate = rate;
    npc->UpdateLean(1.0f / 30.0f);
    EXPECT_LT(S0().BilinearLerp[0], 2.0f) << "a spring, not a snap";
    for (int i = 0; i < 300; ++i) npc->UpdateLean(1.0f / 30.0f);
    EXPECT_NEAR(S0().BilinearLerp[0], 2.0f, 1e-3f);
    EXPECT_LE(npc->leanSpring.mVelocitySaveMax, 10.0f + 1e-3f);
  }
  // Turning the other way half as fast settles half-way back.
  steering.rate = -0.5f;
  for (int i = 0; i < 300; ++i) npc->UpdateLean(1.0f / 30.0f);
  EXPECT_NEAR(S0().BilinearLerp[0], 0.5f, 1e-3f);
  npc->npcSteering = nullptr;
}

}  // namespace npc_entity_test
