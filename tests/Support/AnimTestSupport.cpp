/*
 * Gives animation tests a world to run in and records what the engine asks of its surroundings.
 * The probe and the logs stand in for rendering, effects and sounds: they keep the values they
 * receive or turn calls into short strings, which a test takes as one line and compares.
 * AnimSystem brings up the animation pools alone, while AnimWorld does so on top of ObjectWorld,
 * and EntWorld adds entities to that. Teardown has to release entities first and clip memory last.
 */
#include "tests/Support/AnimTestSupport.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"

#include <cstdio>

namespace TestSupport {

namespace {

// Three fixed decimals make logged times comparable as text: 0.5 becomes "0.500", and tiny
// rounding errors vanish.
std::string Fmt(float t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(t));
  return b;
}

// The # flag adds the 0x prefix except for zero, so 16 gives "0x10" but 0 gives "0".
std::string Hex(u64 v) {
  char b[32];
  std::snprintf(b, sizeof b, "%#llx", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

// --- The render side -----------------------------------------------------------------------

Math::Matrix43* RenderSideProbe::NextJointMatrices(World::xJQModel&) {
  ++jointBuffers;
  // The one buffer is reused, so a new request overwrites the matrices of the previous one. Joints
  // the caller does not write stay all zero, which differs from an identity pose.
  joints.assign(static_cast<std::size_t>(bones), Math::_matZero);
  return joints.data();
}

void RenderSideProbe::ApplyInverseBind(World::xJQModel&, Math::Matrix43* mats) {
  // Counts the call just when it gets the very buffer that NextJointMatrices handed out last.
  if (mats == joints.data()) ++inverseBinds;
}

float* RenderSideProbe::NextMorphWeights(World::xJQModel&) {
  // The -1 fill shows which weights the caller left unwritten.
  morphWeights.assign(static_cast<std::size_t>(morphs), -1.0f);
  return morphWeights.data();
}

void RenderSideProbe::SetRigidTransform(World::xJQModel&, int transform, const Math::Matrix43& local) {
  rigidLocal[transform] = local;
}

void RenderSideProbe::SetTextureBlend(World::xJQModel&, float factor) { textureBlend = factor; }

void RenderSideProbe::SetMergeTextures(World::xJQModel&, u64 diffuse, u64 specular) {
  Log("merge " + Hex(diffuse) + " " + Hex(specular));
}

bool RenderSideProbe::GetBoundCenter(const World::xJQModel&, xVec3* center) {
  // Without a bound the caller's center is left untouched.
  if (hasBound) *center = boundCenter;
  return hasBound;
}

std::string RenderSideProbe::TakeLog() {
  std::string s;
  for (const std::string& e : log) s += (s.empty() ? "" : ", ") + e;
  log.clear();
  return s;
}

// --- Effects and sounds ----------------------------------------------------------------------

void EffectLog::Start(xBase*, xAnimFX* fx, float time, const char* name) {
  // The name is remembered per effect because Stop is not given one. A null name is kept as an
  // empty string.
  names[fx] = name ? name : "";
  entries.push_back("start " + names[fx] + " " + Fmt(time));
}

void EffectLog::Run(xBase*, xAnimFX* fx, float lastTime, float time, const char* name) {
  names[fx] = name ? name : "";
  entries.push_back("run " + names[fx] + " " + Fmt(lastTime) + " " + Fmt(time));
}

void EffectLog::Loop(xBase*, xAnimFX* fx, float lastTime, float time, const char* name) {
  names[fx] = name ? name : "";
  entries.push_back("loop " + names[fx] + " " + Fmt(lastTime) + " " + Fmt(time));
}

void EffectLog::Stop(xBase*, xAnimFX* fx) { entries.push_back("stop " + names[fx]); }

std::string EffectLog::Take(bool withRuns) {
  std::string s;
  // Matches "run " at the very start of an entry, so a name containing it does not count. Runs
  // left out here are still discarded by the clear below.
  for (const std::string& e : entries)
    if (withRuns || e.rfind("run ", 0) != 0) s += (s.empty() ? "" : ", ") + e;
  entries.clear();
  return s;
}

void SoundLog::Play(xBase* object, u64 key, xEffectAttachIntf* owner) {
  entries.push_back("play " + Hex(object->id) + " for " + Hex(key));
  lastFollowed = owner;
}

void SoundLog::Stop(xBase* object, u64 key) { entries.push_back("stop " + Hex(object->id) + " for " + Hex(key)); }

void SoundLog::KeyOff(xBase* object, u64 key) {
  entries.push_back("keyoff " + Hex(object->id) + " for " + Hex(key));
}

// --- The animation system ---------------------------------------------------------------------

void AnimSystem::Start(xMemPool* players, int count) {
  xMemInit();
  // The level is taken before the animation pools are set up, so that popping it in Stop releases
  // what they allocated from there on.
  level_ = xMemPushBase();
  xAnimInit();
  xAnimTempTransitionInit(96);
  xAnimTempStateInit(32);
  xAnimPoolInit(players, count, 1, 0x1, 0);
  // Saved so that a test may move the frame number freely; Stop puts it back.
  savedFrame_ = Globals::updateFrameNumber;
}

void AnimSystem::Stop() {
  xAnimInit();
  xMemPopBase(level_);
  Globals::updateFrameNumber = savedFrame_;
}

// --- Entities ----------------------------------------------------------------------------------

std::vector<u8> EntBlob(u64 uid, u32 typeHash, const EntRecipe& e) {
  Tools::SchemaWriter w(Vuva::kxEntAssetRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, typeHash, 1);
  root.Set("flags", e.flags).Set("moreFlags", 0x5A).Set("subtype", 3).SetU64("surfaceID", e.surface);
  // Each pointer is read as three floats in a row, so x, y and z must be adjacent: f = 1 and i = 2
  // store ang.z as element 2 of Orientation.
  const float* v[3] = {&e.pos.x, &e.ang.x, &e.scale.x};
  const char* names[3] = {"Pos", "Orientation", "Scale"};
  for (int f = 0; f < 3; ++f)
    for (u32 i = 0; i < 3; ++i) root.Set(names[f], v[f][i], i);
  root.Embed("physicsData").Set("mass", e.mass);
  // A model id of zero means no model, and the field is then not set.
  if (e.model) root.Embed("modelInstance").SetU64("modelPrototypeID", e.model);
  return w.Finish();
}

// --- The fixture ---------------------------------------------------------------------------------

void AnimWorld::SetUp() {
  ObjectWorld::SetUp();
  Memory::CreateThreadStack(256 * 1024);
  xAnimInit();
  xAnimTempTransitionInit(96);
  xAnimTempStateInit(32);
  xAnimPoolInit(&players, 8, 1, 0x1, 0);
}

void AnimWorld::TearDown() {
  xAnimInit();
  ObjectWorld::TearDown();
  Memory::DestroyThreadStack();
  // Clip blobs go last, so the pointers handed out by Clip stay valid while the world is torn
  // down.
  clips_.clear();
}

void EntWorld::TearDown() {
  // Entities are built on handles and assets of the world, so they are deleted before the base
  // class tears it down.
  for (TestEnt* e : ents_) {
    xEnt* self = e;
    Memory::Delete(Memory::GlobalHeap, self);
  }
  ents_.clear();
  AnimWorld::TearDown();
}

TestEnt* EntWorld::Ent(u64 uid, u8 collType, const EntRecipe& recipe, unsigned row, bool withModel) {
  const u32 hash = Util::g_rttidDataTable[row].wmlType;
  // The record must be inserted first, as the asset lookup below finds it by uid. The same type
  // hash goes into both the handle and the blob.
  World::EntityHandleBase* h = Insert(uid, hash, EntBlob(uid, hash, recipe));
  const auto* asset = static_cast<const Vuva::xEntAsset*>(mgr->FindAsset(uid));
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestEnt(h, asset, collType);
  // A model without a render side, owned by the entity's handle.
  if (withModel) e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  ents_.push_back(e);
  return e;
}

World::ComboAnimBlobAssetV2* AnimWorld::Clip(const Tools::ComboClip& clip) {
  // Each blob is held by pointer, so clips returned earlier keep their address when the vector
  // grows.
  clips_.push_back(std::make_unique<AlignedBlob>(Tools::WriteComboAnim(clip)));
  return clips_.back()->Clip();
}

xAnimFile* AnimWorld::RampFile(const char* name, float from, float to, float duration, u16 joints) {
  // The ramp runs along x alone, so a test can follow the pose through one number: from 0 to 10,
  // halfway is x = 5.
  return xAnimFileNew(Clip(RampClip(joints, {from, 0, 0}, {to, 0, 0}, duration, 10)), name, 0, nullptr, nullptr);
}

xAnimState* AnimWorld::State(xAnimTable* t, const char* name, u32 flags, xAnimFile* file, float speed) {
  xAnimState* s = xAnimTableNewState(t, name, flags, 0, speed, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 0);
  s->Data = file;
  return s;
}

}  // namespace TestSupport
