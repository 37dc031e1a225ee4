// Animation players and entities in tests: a render side for models that
// keeps what animation hands over (joint matrices, morph weights, rigid
// transforms, texture merge, shown and hidden parts), an effects runner and
// sound objects that log their calls, a fixture with the scripted-object
// world, scratch memory and the animation pools, and entities of the game
// made from written entity assets.
//
//   TestSupport::RenderSideProbe side;        // registered while it lives
//   side.skeleton = &skeletonEntity->skel;  side.bones = 3;
//   xModelEval(model);
//   EXPECT_EQ(side.jointBuffers, 1);         // side.joints[0..2] hold the matrices
#pragma once

#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xModel.h"
#include "Engine/Math/Matrix.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/ScriptedObjects.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class RenderSideProbe : public xModelRenderSide {
 public:
  RenderSideProbe() { xModelSetRenderSide(this); }
  ~RenderSideProbe() override { xModelSetRenderSide(nullptr); }
  RenderSideProbe(const RenderSideProbe&) = delete;
  RenderSideProbe& operator=(const RenderSideProbe&) = delete;

  const Graphics::Skeleton* GetSkeleton(const World::xJQModel&) override { return skeleton; }
  int GetBoneCount(const World::xJQModel&) override { return bones; }
  int GetMorphCount(const World::xJQModel&) override { return morphs; }
  Math::Matrix43* NextJointMatrices(World::xJQModel&) override;
  void ApplyInverseBind(World::xJQModel&, Math::Matrix43* mats) override;
  float* NextMorphWeights(World::xJQModel&) override;
  int GetRigidTransformCount(const World::xJQModel&) override { return rigid; }
  void SetRigidTransform(World::xJQModel&, int transform, const Math::Matrix43& local) override;
  void CommitWorldTransforms(World::xJQModel&) override { ++commits; }
  void SetTextureBlend(World::xJQModel&, float factor) override;
  void SetMergeTextures(World::xJQModel&, u64 diffuse, u64 specular) override;
  void Show(World::xJQModel&) override { Log("show"); }
  void Hide(World::xJQModel&) override { Log("hide"); }
  void ShowPart(World::xJQModel&, int part) override { Log("showpart " + std::to_string(part)); }
  void HidePart(World::xJQModel&, int part) override { Log("hidepart " + std::to_string(part)); }
  void InvalidateEvaluation(World::xJQModel&) override { Log("invalidate"); }
  bool GetBoundCenter(const World::xJQModel&, xVec3* center) override;
  int GetCollisionFilter(const World::xJQModel&) override { return collisionFilter; }

  // The log, emptied.
  std::string TakeLog();

  const Graphics::Skeleton* skeleton = nullptr;
  int bones = 0;
  int morphs = 0;
  int rigid = 0;
  int collisionFilter = -1;
  bool hasBound = false;
  xVec3 boundCenter{0, 0, 0};

  std::vector<Math::Matrix43> joints;  // the last joint matrices handed over
  std::vector<float> morphWeights;
  std::map<int, Math::Matrix43> rigidLocal;
  int jointBuffers = 0;  // joint-matrix buffers taken
  int inverseBinds = 0;  // inverse binds applied, on buffers that held the joints
  int commits = 0;
  float textureBlend = -1.0f;
  std::vector<std::string> log;

 private:
  void Log(const std::string& s) { log.push_back(s); }
};

// Logs "start State t", "run State a b", "loop State a b", "stop State"
// (times to 3 decimals), naming the state by the effects it was given.
class EffectLog : public xAnimEffectRunner {
 public:
  EffectLog() { xAnimSetEffectRunner(this); }
  ~EffectLog() override { xAnimSetEffectRunner(nullptr); }
  EffectLog(const EffectLog&) = delete;
  EffectLog& operator=(const EffectLog&) = delete;

  void Start(xBase*, xAnimFX* fx, float time, const char* name) override;
  void Run(xBase*, xAnimFX* fx, float lastTime, float time, const char* name) override;
  void Loop(xBase*, xAnimFX* fx, float lastTime, float time, const char* name) override;
  void Stop(xBase*, xAnimFX* fx) override;

  // Entries other than "run", joined by ", ", then emptied.
  std::string Take(bool withRuns = false);
  std::vector<std::string> entries;
  // The state each effect set belongs to (for "stop").
  std::map<const xAnimFX*, std::string> names;
};

// Logs "play|stop|keyoff <object uid> for <key>".
class SoundLog : public xAnimSoundObjects {
 public:
  SoundLog() { xAnimSetSoundObjects(this); }
  ~SoundLog() override { xAnimSetSoundObjects(nullptr); }
  SoundLog(const SoundLog&) = delete;
  SoundLog& operator=(const SoundLog&) = delete;
  void Play(xBase* object, u64 key, xEffectAttachIntf* owner) override;
  void Stop(xBase* object, u64 key) override;
  void KeyOff(xBase* object, u64 key) override;
  std::vector<std::string> entries;
  const xEffectAttachIntf* lastFollowed = nullptr;  // the body the last play follows
};

// The animation system on a scratch memory level of its own: the temporary
// pools (96 transitions, 32 states) and a pool of players of one single
// with a cross-fade partner. Stop empties the system, gives the level back
// and puts back the update frame number the test may have advanced.
//
//   anim.Start(&players, 2);   // in SetUp
//   anim.Stop();               // in TearDown, once the models gave their players back
class AnimSystem {
 public:
  void Start(xMemPool* players, int count);
  void Stop();

 private:
  int level_ = 0;
  u32 savedFrame_ = 0;
};

// An entity asset's fields (the rest as the writer leaves them).
struct EntRecipe {
  u8 flags = eEntFlag_Visible;
  xVec3 pos{0, 0, 0};
  xVec3 ang{0, 0, 0};
  xVec3 scale{1, 1, 1};
  float mass = 0;
  u64 surface = 0;
  u64 model = 0;  // the model instance's prototype, or none
};
// The entity asset blob of uid with a type row's hash.
std::vector<u8> EntBlob(u64 uid, u32 typeHash, const EntRecipe& e);

// An entity of the game: the entity part from its asset, then its type.
class TestEnt : public xEnt {
 public:
  TestEnt(World::EntityHandleBase* h, const Vuva::xEntAsset* a, u8 type) : xEnt(h) {
    xEntInit(this, a);
    collType = type;
    xMat4x3 m;
    xMat4x3Identity(&m);
    xEntInitForType(this, m);
  }
};

// The scripted-object world with scratch memory, the temporary pools (96
// transitions, 32 states) and a pool of 8 players of one single with a
// partner; clips written into aligned blobs that live as long as the test.
class AnimWorld : public ObjectWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A clip blob kept for the test.
  World::ComboAnimBlobAssetV2* Clip(const Tools::ComboClip& clip);
  // A file of a clip whose one joint's translation x runs from `from` at 0 to
  // `to` at its end.
  xAnimFile* RampFile(const char* name, float from, float to, float duration = 1.0f, u16 joints = 1);
  // A state of the table with a file.
  xAnimState* State(xAnimTable* t, const char* name, u32 flags, xAnimFile* file, float speed = 1.0f);

  xMemPool players{};

 private:
  std::vector<std::unique_ptr<AlignedBlob>> clips_;
};

// The animation world with entities of the game, each with a model (without
// a render side) unless asked otherwise, made from asset blobs of a type row
// (the trigger entity's or the platform's) and deleted at tear-down.
class EntWorld : public AnimWorld {
 protected:
  void TearDown() override;

  TestEnt* Ent(u64 uid, u8 collType, const EntRecipe& recipe = {}, unsigned row = Util::RTTID_TriggerEnt,
               bool withModel = true);

  ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  ScopedFix platformFix{Util::RTTID_Platform, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};

 private:
  std::vector<TestEnt*> ents_;
};

// A render side whose models have three bones, bone b at (0, b + 1, 0) in
// model space (each one metre above the last); registered while it lives.
class ThreeStackedBones : public xModelRenderSide {
 public:
  ThreeStackedBones() { xModelSetRenderSide(this); }
  ~ThreeStackedBones() override { xModelSetRenderSide(nullptr); }
  ThreeStackedBones(const ThreeStackedBones&) = delete;
  ThreeStackedBones& operator=(const ThreeStackedBones&) = delete;
  int GetBoneCount(const World::xJQModel&) override { return 3; }
  bool GetLocalBoneMatrix(const World::xJQModel&, int bone, xMat4x3* out) override {
    if (bone < 0 || bone >= 3) return false;
    xMat4x3Identity(out);
    out->pos = xVec3{0.0f, static_cast<float>(bone + 1), 0.0f};
    return true;
  }
};

}  // namespace TestSupport
