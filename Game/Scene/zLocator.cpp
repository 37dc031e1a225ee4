/*
 * Reads locator records, builds locators from them and drives their effects through a cinematic.
 * Read checks a blob, the constructor copies the times and animation data and joins gLocators, and
 * the zLocators functions pass their calls on to the locators in that ring. For a locator, Init
 * restarts the clock, SetupVFX binds it to a model and sets the first on or off state, and Update
 * moves mat and switches the effect at the transition times. The effect is given the addresses of
 * mat and dPos, which Update keeps rewriting.
 */
#include "Game/Scene/zLocator.h"

#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/Blobs/CinematicBlobEntity.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/xCam.h"
#include "Game/Effects/zFXSpawn.h"
#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// When the ring is full a new locator takes an old one's slot; the old one still exists but gets
// no further calls from the zLocators functions.
zLocatorQueue gLocators;

// Reads big-endian values from a blob of known size; a read past the end
// fails the cursor.
class Cursor {
 public:
  Cursor(const u8* data, u32 size, u32 at) : data_(data), size_(size), at_(at) {}
  template <typename T>
  bool Get(T& out) {
    // Subtracting after the first test cannot wrap, and that test is needed because AlignTo4 may
    // move at_ past size_. With size 10 and at 8, two bytes remain and a 4-byte read fails.
    if (at_ > size_ || size_ - at_ < sizeof(T)) return false;
    out = Platform::LoadBE<T>(data_ + at_);
    at_ += static_cast<u32>(sizeof(T));
    return true;
  }
  bool Vec(xVec3& v) { return Get(v.x) && Get(v.y) && Get(v.z); }
  // count items of itemSize bytes; false when they do not fit.
  bool Skip(s32 count, u32 itemSize, const u8*& where) {
    if (count < 0) return false;
    // Widened first, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the
    // check.
    const u64 bytes = static_cast<u64>(count) * itemSize;
    if (at_ > size_ || size_ - at_ < bytes) return false;
    where = count ? data_ + at_ : nullptr;
    at_ += static_cast<u32>(bytes);
    return true;
  }
  void AlignTo4() { at_ = (at_ + 3u) & ~3u; }

 private:
  const u8* data_;
  u32 size_;
  u32 at_;
};

bool AnyPositive(const xVec3& v) { return v.x > 0.0f || v.y > 0.0f || v.z > 0.0f; }

void AddTo(xVec3& a, const xVec3& b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
}

xVec3 Minus(const xVec3& a, const xVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

World::CinematicBlobEntity::ModelInstanceTableEntry* CinematicModel(World::CinematicBlobEntity* cinematic, int index) {
  if (!cinematic || !cinematic->asset || !cinematic->instanceTable || index < 0) return nullptr;
  if (static_cast<u32>(index) >= cinematic->asset->numModels) return nullptr;
  return &cinematic->instanceTable[index];
}

}  // namespace

bool zLocatorRecord::Read(const void* blob, u32 size, zLocatorRecord& out) {
  const u8* data = static_cast<const u8*>(blob);
  const u8* end = data ? static_cast<const u8*>(std::memchr(data, 0, size)) : nullptr;
  if (!end) {
    OSReport("zLocator: a locator record without a terminated name; refused\n");
    return false;
  }
  zLocatorRecord r;
  r.name = reinterpret_cast<const char*>(data);
  // Fields start right after the name's terminator. With the name "ab" that is offset 3; the 56
  // bytes read next end at 59, and the alignment moves the cursor to 60.
  Cursor c(data, size, static_cast<u32>(end - data) + 1);
  bool ok = c.Get(r.clipUID) && c.Get(r.model) && c.Get(r.bone) && c.Get(r.useBoneRot) && c.Vec(r.pos) &&
            c.Vec(r.offset) && c.Vec(r.orientation);
  if (ok) {
    c.AlignTo4();
    ok = c.Get(r.timeMin) && c.Get(r.timeMax) && c.Get(r.initialValue) && c.Get(r.transitionsCount) &&
         c.Skip(r.transitionsCount, 4, r.transitions) && c.Get(r.assetDataSize) &&
         c.Skip(r.assetDataSize, 1, r.assetData);
  }
  if (!ok) {
    OSReport("zLocator: locator \"%s\" runs past its %u-byte record (or has a negative count); refused\n", r.name, size);
    return false;
  }
  // Written on success alone, so a refused record leaves the caller's copy as it was. Its pointers
  // still lead into the blob.
  out = r;
  return true;
}

zLocator::zLocator(World::EntityHandleBase* handle, const zLocatorRecord& r) : xJQEntity(handle) {
  // The name is not copied and SetupVFX reads it later, so the blob must outlive the locator.
  name = r.name;
  clipUID = r.clipUID;
  model = r.model;
  bone = r.bone;
  useBoneRot = r.useBoneRot;
  pos = r.pos;
  offset = r.offset;
  orientation = r.orientation;
  visibility.timeMin = r.timeMin;
  visibility.timeMax = r.timeMax;
  visibility.initialValue = r.initialValue;
  visibility.transitionsCount = r.transitionsCount;
  if (r.transitionsCount > 0) {
    transitionsCopy_ = std::make_unique<float[]>(static_cast<size_t>(r.transitionsCount));
    for (s32 i = 0; i < r.transitionsCount; ++i) transitionsCopy_[i] = Platform::LoadBE<float>(r.transitions + 4 * i);
    visibility.transitions = transitionsCopy_.get();
  }
  // Data that fails validation is left out: assetData stays null and the locator is placed by its
  // model or pos instead.
  if (r.assetDataSize > 0 &&
      World::ComboAnimBlobAssetV2::Validate(r.assetData, static_cast<u32>(r.assetDataSize), "locator animation")) {
    dataCopy_ = std::make_unique<u8[]>(static_cast<size_t>(r.assetDataSize));
    std::memcpy(dataCopy_.get(), r.assetData, static_cast<size_t>(r.assetDataSize));
    assetDataSize = r.assetDataSize;
    assetData = reinterpret_cast<const World::ComboAnimBlobAssetV2*>(dataCopy_.get());
  }
  xMat4x3Identity(&mat);
  *gLocators.push_back_overwrite() = this;
}

zLocator::~zLocator() {
  StopVFX();
  for (int i = 0; i < gLocators.size; ++i) {
    zLocator** at = gLocators.fetch_queue_ptr_offset(i);
    // The slot is emptied, not removed; EachLocator passes over null slots.
    if (*at == this) *at = nullptr;
  }
}

// Update does nothing until this has run. The clock starts here and SetupVFX does not reset it, so
// transition times count from this call.
void zLocator::Init() {
  currentTimer = 0.0f;
  currentTimeRange = 0;
  active = true;
}

void zLocator::GetBoneMat(World::ModelInstanceArticle* article, unsigned long boneIndex) {
  const Graphics::Model& m = article->model;
  xMat4x3 modelMat;
  const Math::Matrix43 root = m.GetRootTransform();
  xMat4x3FromVQMatrix(&modelMat, &root);
  const Graphics::Skeleton* skeleton = m.GetPrototype() ? m.GetPrototype()->skeleton : nullptr;
  const Math::Matrix43* joints = m.GetJointMatrices();
  if (!skeleton || !joints || boneIndex >= static_cast<unsigned long>(skeleton->GetSkinJointTotal())) {
    mat = modelMat;
    return;
  }
  // The joint buffer holds skinning matrices (model space, after the
  // inverse bind); the bone's frame is that, then the model's.
  xMat4x3 joint;
  xMat4x3FromVQMatrix(&joint, &joints[boneIndex]);
  xMat4x3Mul(&mat, &joint, &modelMat);
}

void zLocator::Orient() {
  if (!AnyPositive(orientation)) return;
  xCamOrientEuler e{orientation.x, orientation.y, orientation.z};
  xCam::orient_to_world(mat, e);
}

void zLocator::SetupVFX(u64 clipID, World::CinematicBlobEntity* cinematic) {
  if (clipID != clipUID) return;
  // Comes first because it also clears modelArticle, which is bound anew below.
  StopVFX();
  hasSkeleton = false;
  bound = false;
  if (model != -1) {
    auto* entry = CinematicModel(cinematic, model);
    // A missing model leaves the locator unbound, with no effect started.
    if (!entry) return;
    modelArticle = &entry->modelInstance;
    const Graphics::Model& m = modelArticle->model;
    hasSkeleton = m.GetPrototype() && m.GetPrototype()->skeleton && m.GetJointMatrices();
    bound = true;
    if (hasSkeleton) {
      GetBoneMat(modelArticle, static_cast<unsigned long>(bone));
    } else {
      const Math::Matrix43 root = m.GetRootTransform();
      xMat4x3FromVQMatrix(&mat, &root);
    }
  }
  // A locator named "spark" looks up the id hashed from "UID_spark". When nothing is found
  // spawnPtAsset is null, and StartVFX takes a spawn point without initialising it.
  const std::string key = std::string("UID_") + (name ? name : "");
  const u64 uid = xUIDMgrFindUID(xStrHash(key.c_str()));
  spawnPtAsset = uid ? zSceneFindObject(uid) : nullptr;
  currentValue = visibility.initialValue;
  if (currentValue != 0) StartVFX();
}

void zLocator::StartVFX() {
  spawnPt = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("zLocatorEntity");
  if (model == -1) {
    xMat4x3Identity(&mat);
    mat.pos = pos;
  } else {
    oldPos = mat.pos;
    dPos = {0.0f, 0.0f, 0.0f};
  }
  if (!assetData) Orient();
  AddTo(mat.pos, offset);
  if (assetData) mat.pos = {0.0f, 0.0f, 0.0f};
  // The effect follows the locator's place as it moves.
  if (auto* tpl = dynamic_cast<FX::zFXSpawn*>(static_cast<xBase*>(spawnPtAsset)); tpl && spawnPt)
    static_cast<FX::zFXSpawn*>(spawnPt)->Init(tpl, nullptr, nullptr, -1, &mat.pos, &dPos, nullptr, &mat, false, nullptr,
                                              0);
}

void zLocator::StopVFX() {
  if (!spawnPt) return;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(spawnPt));
  spawnPt = nullptr;
  modelArticle = nullptr;
}

void zLocator::SampleTrack() {
  const World::ComboAnimBlobAssetV2* data = assetData;
  const float fps = data->timeToFrames;
  const u32 frames = data->frameDuration;
  // Track time begins at timeMin. With a timer of 1.5, timeMin 0.5 and timeToFrames 30 this is
  // frame 60; a track of 50 frames holds at 49.
  float f = (currentTimer + visibility.timeMin) * fps;
  if (f < 0.0f) f = 0.0f;
  if (frames > 0 && f >= static_cast<float>(frames)) f = static_cast<float>(frames - 1);
  // Room for at least one joint, as the defaults and the reads below use joint 0 even when
  // jointCount is 0.
  const int joints = std::max<int>(1, data->jointCount);
  auto rot = std::make_unique<float[]>(static_cast<size_t>(joints) * 4);
  auto scale = std::make_unique<float[]>(static_cast<size_t>(joints) * 3);
  auto tran = std::make_unique<float[]>(static_cast<size_t>(joints) * 3);
  // These identity values stand when nothing is evaluated, and the scale stays 1 when the track
  // has none.
  rot[0] = rot[1] = rot[2] = 0.0f;
  rot[3] = 1.0f;
  scale[0] = scale[1] = scale[2] = 1.0f;
  tran[0] = tran[1] = tran[2] = 0.0f;
  if (data->numJointSegments > 0 && fps > 0.0f) {
    data->RefEvalJoints(f / fps, rot.get(), data->HasScale() ? scale.get() : nullptr, tran.get(), 12);
  }
  const xQuat q{{rot[0], rot[1], rot[2]}, rot[3]};
  xQuatToMat(&q, &mat);
  mat.left = {mat.left.x * scale[0], mat.left.y * scale[0], mat.left.z * scale[0]};
  mat.up = {mat.up.x * scale[1], mat.up.y * scale[1], mat.up.z * scale[1]};
  mat.at = {mat.at.x * scale[2], mat.at.y * scale[2], mat.at.z * scale[2]};
  mat.pos = {tran[0], tran[1], tran[2]};
  dPos = Minus(mat.pos, oldPos);
}

void zLocator::Update(float dt) {
  if (!active) return;
  currentTimer += dt;
  if (bound && modelArticle && spawnPt) {
    oldPos = mat.pos;
    if (hasSkeleton) {
      GetBoneMat(modelArticle, static_cast<unsigned long>(bone));
    } else {
      const Math::Matrix43 root = modelArticle->model.GetRootTransform();
      xMat4x3FromVQMatrix(&mat, &root);
    }
    Orient();
    AddTo(mat.pos, offset);
    dPos = Minus(mat.pos, oldPos);
  }
  // Runs after the model step and overwrites mat, so the track wins over the model when a locator
  // has both.
  if (assetData && spawnPt) SampleTrack();
  // One switch at most per call, taken up to 0.01 early. With transitions 1.0 and 2.0 and a start
  // value of 0, the effect starts once the timer passes 0.99 and stops once it passes 1.99.
  if (currentTimeRange < visibility.transitionsCount &&
      currentTimer > visibility.transitions[currentTimeRange] - 0.01f) {
    if (currentValue == 1) {
      // modelArticle is kept here, unlike in StopVFX, so a later switch-on can follow the model
      // again.
      if (spawnPt) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(spawnPt));
      spawnPt = nullptr;
    } else {
      StartVFX();
    }
    ++currentTimeRange;
    currentValue = currentValue ? 0 : 1;
  }
}

World::Entity* Vuva::Locator::Create(World::EntityHandleBase* handle, void* asset) {
  zLocatorRecord r;
  // Without a handle or a positive blobSize the size is 0, which Read refuses.
  const u32 size = handle && handle->blobSize > 0 ? static_cast<u32>(handle->blobSize) : 0;
  if (!zLocatorRecord::Read(asset, size, r)) return nullptr;
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zLocator(handle, r);
}

bool Vuva::Locator::Fix(void* asset, u32, u32 size) {
  zLocatorRecord r;
  return zLocatorRecord::Read(asset, size, r);  // nothing to relocate: refused when it does not fit
}

static const Util::RTTID_Registrar gLocatorRegistrar(Util::RTTID_Locator, &Vuva::Locator::Fix,
                                                     &Vuva::Locator::Create);

zLocatorQueue& zLocators() { return gLocators; }

namespace {
template <class F>
void EachLocator(F&& f) {
  for (int i = 0; i < gLocators.size; ++i)
    if (zLocator* l = *gLocators.fetch_queue_ptr_offset(i)) f(*l);
}
}  // namespace

void zLocators_Init() {
  EachLocator([](zLocator& l) { l.Init(); });
}

void zLocators_Update(float dt) {
  EachLocator([dt](zLocator& l) { l.Update(dt); });
}

void zLocators_SetupClipVFX(unsigned long long clipID, World::CinematicBlobEntity* cinematic) {
  EachLocator([clipID, cinematic](zLocator& l) { l.SetupVFX(clipID, cinematic); });
}

void zLocators_StopAll() {
  EachLocator([](zLocator& l) { l.StopVFX(); });
}

// The effects are not stopped here; a locator's destructor still returns its spawn point, whether
// or not the ring holds it.
void zLocators_SceneExit() { gLocators.clear(); }
