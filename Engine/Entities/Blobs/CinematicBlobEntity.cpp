/*
 * Plays a cinematic as a run of chunks, each with its own model animations and an optional camera
 * path. Models are built once in Create and last as long as the entity, while clip entities, their
 * handles and the camera are made by StartChunk and dropped by ClearAnimationData. On each update
 * CinematicUpdate moves the clock with AdvanceTime, which changes chunks when needed, and then
 * Evaluate poses, shows or hides every model. When no chunk is left, Evaluate calls Reset, which
 * rewinds, hides the models and tells the sink.
 */
#include "Engine/Entities/Blobs/CinematicBlobEntity.h"

#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"
#include "Engine/Entities/Blobs/ComboAnimBlobEntity.h"
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Engine/World/Assets/ModelAsset.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gCinematicBlob(Util::RTTID_CinematicBlob, nullptr, &CinematicBlobEntity::Create);

// Animations are posed on whole frames of 1/30 s.
float FrameTime(float t) { return std::floor(30.0f * t) * 0.033333335f; }

// Zero bytes give null, which FreeCinematic accepts, so empty tables need no special case.
void* AllocCinematic(u32 bytes, int align = 16) {
  return bytes ? Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, align, eMemMgrTag_Cinematic, false) : nullptr;
}

void FreeCinematic(void* p) {
  if (p) Memory::FreeGlobalHeap(p, Memory::GlobalHeap);
}

}  // namespace

CinematicBlobEntity::CinematicBlobEntity(EntityHandleBase* handle, const CinematicAsset* a)
    : BlobEntity(handle), asset(a) {
  typeID = kRTTID;
  camHandle.Reset(0);
  camHandle.entity = nullptr;
}

Entity* CinematicBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Cinematic)
      CinematicBlobEntity(handle, static_cast<const CinematicAsset*>(asset));
  e->scene = WorldPrivate::primaryScene;
  e->timeMultiplier = 1.0f;
  e->CreateModels();
  Video::AddCinematic(e);
  return e;
}

void CinematicBlobEntity::CreateModels() {
  const u32 n = asset->numModels;
  if (n == 0) return;
  // This is raw storage: each entry is constructed in place below, and DestroyModels must run each
  // destructor by hand before freeing the table.
  instanceTable = static_cast<ModelInstanceTableEntry*>(AllocCinematic(n * sizeof(ModelInstanceTableEntry)));
  const ModelTableEntry* models = asset->ModelTable();
  for (u32 i = 0; i < n; ++i) {
    ModelInstanceTableEntry& entry = *new (&instanceTable[i]) ModelInstanceTableEntry;
    for (VisPart& v : entry.visParts) v = {0, 1};
    // Until PoseModel sets a count, -1 makes the loops over visParts run zero times.
    entry.visCount = -1;
    const ModelInstanceAsset& model = *models[i].model.Get();
    eShadow kind = static_cast<eShadow>(model.shadowType);
    int total = 0;
    ModelInstanceArticle::CreateInfo info;
    ModelInstanceArticle::GetCreateInfo(info, model, nullptr, nullptr, &total, &kind, nullptr);
    const int align = info.memAlign > 16 ? info.memAlign : 16;
    entry.modelMem = AllocCinematic(static_cast<u32>(total), align);
    entry.modelMemSize = info.memSize;
    entry.modelInstance.Create(entry.modelMem, info, model, false);
    if (entry.modelMem && total > info.memSize) {
      // One block holds the instance and, after it, the shadow cache. With a memSize of 1000 and a
      // total of 1400, the cache gets the 400 bytes from offset 1000, and both go when modelMem is
      // freed.
      Memory::StackAllocator rest(static_cast<u8*>(entry.modelMem) + info.memSize, total - info.memSize);
      entry.modelInstance.ShadowCacheFill(kind, 0, rest, true);
    }
    if (kind != eDontCastShadow && entry.modelInstance.Valid()) {
      Graphics::Model& m = entry.modelInstance.model;
      for (int r = 0; r < m.GetRenderableCount(); ++r) m.GetRenderable(r)->AmendViewportVisibleMask(5);
    }
  }
}

// Sums the chunk lengths as stored, without timeMultiplier: chunks of 2 s and 3 s give 5 even when
// played at double speed.
float CinematicBlobEntity::GetTotalCinematicTime() const {
  float total = 0.0f;
  for (u32 i = 0; i < asset->numChunks; ++i) total += asset->Chunk(i)->chunkTime;
  return total;
}

void CinematicBlobEntity::CinematicUpdate(float dt) {
  switch (state) {
    case CIN_PREPARE_TO_PLAY:
      // Set before Evaluate, because a cinematic with no chunk to play is put back to CIN_STOPPED
      // by Reset inside that call. Advancing by 0 opens the first chunk without losing the time of
      // this update.
      state = CIN_PLAYING;
      AdvanceTime(0.0f);
      Evaluate(0.0f);
      break;
    case CIN_PLAYING:
      AdvanceTime(dt);
      Evaluate(dt);
      break;
    case CIN_PAUSED:
      // A paused cinematic still applies its camera and poses on every update; only the clock
      // stands still.
      Evaluate(0.0f);
      break;
    case CIN_STOPPED:
      break;
  }
}

void CinematicBlobEntity::AdvanceTime(float dt) {
  time += timeMultiplier * dt;
  currentCinematicTime += timeMultiplier * dt;
  if (activeChunk && time <= activeChunk->chunkTime + kChunkSlack) {
    // The chunk clock is cut back to the chunk's end so that nothing is sampled beyond it;
    // currentCinematicTime is not cut.
    if (time > activeChunk->chunkTime) time = activeChunk->chunkTime;
    return;
  }
  const bool wasActive = activeChunk != nullptr;
  // Must run while activeChunk still points at the old chunk, whose numAnims says how many entries
  // there are to release.
  ClearAnimationData();
  // The next chunk starts from 0, and the overrun of the old one is not carried over. If no chunk
  // was active, time is kept and the loop below passes over chunks shorter than it.
  if (wasActive) time = 0.0f;
  do {
    activeChunk = nextChunkIndex < asset->numChunks ? asset->Chunk(nextChunkIndex++) : nullptr;
  } while (activeChunk && time > activeChunk->chunkTime);
  if (activeChunk) StartChunk();
}

void CinematicBlobEntity::StartChunk() {
  const u32 n = activeChunk->numAnims;
  if (n) {
    animTable = static_cast<AnimTableEntry*>(AllocCinematic(n * sizeof(AnimTableEntry)));
    animMemSize = static_cast<int>(n * sizeof(EntityHandleBase));
    animMem = static_cast<u8*>(AllocCinematic(static_cast<u32>(animMemSize)));
  }
  const CinematicAnim* anims = activeChunk->Anims();
  for (u32 i = 0; i < n; ++i) {
    // The handles are built in place in animMem rather than found by uid, because the clips come
    // straight from the chunk. Each handle must stay put while its entity lives, since both the
    // entity and animTable refer to it.
    auto* h = new (animMem + i * sizeof(EntityHandleBase)) EntityHandleBase;
    h->Reset(0);
    h->entity = nullptr;
    auto* clip = reinterpret_cast<ComboAnimBlobAssetV2*>(anims[i].anim.Get());
    auto* e = static_cast<ComboAnimBlobEntity*>(ComboAnimBlobEntity::Create(h, clip));
    h->entity = e;
    animTable[i] = {h, e, {0.0f}};
  }
  if (activeChunk->cameraAnim.Get()) {
    // Constructed directly instead of through CameraFlyAsset::Create, so it is not added to the
    // registry; Evaluate samples it on the cinematic's clock.
    camera = new (Memory::GlobalHeap, eMemMgrTag_EntBlobsAnim) CameraFlyBlobEntity(&camHandle, activeChunk->cameraAnim.Get());
    camHandle.entity = camera;
  }
}

void CinematicBlobEntity::ClearAnimationData() {
  if (activeChunk) {
    for (u32 i = 0; animTable && i < activeChunk->numAnims; ++i) {
      // The entity goes before the handle it was created with, and both go before animMem is
      // freed.
      if (animTable[i].animEntity) animTable[i].animEntity->Deactivate();
      animTable[i].animHandle->~EntityHandleBase();
    }
  }
  FreeCinematic(animTable);
  FreeCinematic(animMem);
  FreeCinematic(interpMem);
  animTable = nullptr;
  animMem = interpMem = nullptr;
  animMemSize = interpMemSize = 0;
  if (camera) camera->Deactivate();
  camera = nullptr;
  camHandle.entity = nullptr;
}

void CinematicBlobEntity::PoseModel(ModelInstanceTableEntry& entry, const ComboAnimBlobEntity& animEntity,
                                    float frameTime) {
  const ComboAnimBlobAssetV2* anim = animEntity.v2data;
  ModelInstanceArticle& art = entry.modelInstance;
  entry.visCount = static_cast<s8>(std::min<int>(anim->visCount, kVisParts));
  art.ApplyRenderCustomizers(0xFFFFFFFFu);
  const float start = anim->texMergeStartTime, end = anim->texMergeEndTime;
  const float span = end - start;
  const float blend = std::fabs(span) > 1e-5f ? time / span : 0.0f;
  if (start > 0.0f || end > 0.0f) {
    art.textureBlend.SetTextureParamFromUID(anim->destBlendTexture, anim->destSpecularBlendTexture, true);
    art.textureBlend.SetTextureBlendFactor(blend);
  }
  for (int l = 0; l < entry.visCount; ++l) {
    u8 part = 0;
    const bool on = anim->RefEvalVisibility(frameTime, static_cast<u32>(l), part);
    entry.visParts[l].partIndex = part;
    if (on)
      entry.visParts[l].stateMask |= 1;
    else
      entry.visParts[l].stateMask &= static_cast<u8>(~1);
  }
  if (!art.Valid()) return;
  Graphics::Model& model = art.model;
  // A model with a skeleton is posed by it. Otherwise the clip's joints are written straight to
  // the child transforms below.
  if (art.protoEnt->skelBlob) {
    art.protoEnt->skelBlob->skel.Evaluate(model, anim, frameTime, false);
    return;
  }
  // The clamp to kMaxJoints keeps the loops inside the fixed stack arrays.
  const int joints = std::min<int>(model.GetChildTransformCount(), ComboAnimBlobAssetV2::kMaxJoints);
  if (joints <= 0) return;
  float rot[4 * ComboAnimBlobAssetV2::kMaxJoints];
  float scale[3 * ComboAnimBlobAssetV2::kMaxJoints];
  float tran[3 * ComboAnimBlobAssetV2::kMaxJoints];
  // Starting from the identity pose gives a defined transform to each joint that the clip does not
  // write.
  std::fill(rot, rot + 4 * joints, 0.0f);
  std::fill(scale, scale + 3 * joints, 1.0f);
  std::fill(tran, tran + 3 * joints, 0.0f);
  for (int j = 0; j < joints; ++j) rot[4 * j + 3] = 1.0f;
  anim->RefEvalJoints(frameTime, rot, scale, tran, 12);
  for (int j = 0; j < joints; ++j) {
    Math::Matrix43 m;
    m.MakeQuaternion(Math::Quaternion(rot[4 * j], rot[4 * j + 1], rot[4 * j + 2], rot[4 * j + 3]));
    // Scale first, then the rotation: each row of the rotation scaled.
    for (int row = 0; row < 3; ++row) {
      const Math::Vector r = m.GetRow(row);
      const float s = scale[3 * j + row];
      m.SetRow(row, Math::Vector3(r.x * s, r.y * s, r.z * s));
    }
    m.SetPos(tran[3 * j], tran[3 * j + 1], tran[3 * j + 2]);
    // Joint j drives child transform j + 1; this loop never writes index 0.
    model.SetChildTransform(j + 1, m);
    model.XformSetDirty(j + 1);
  }
}

void CinematicBlobEntity::Evaluate(float) {
  if (!activeChunk) {
    Reset();
    return;
  }
  if (camera) {
    CameraFlyBlobEntity::UpdateStruct u;
    // Once the camera path has run out, the view is left as it is while the chunk plays on.
    if (camera->Evaluate(time, u)) CameraFlyBlobEntity::ApplyToScreenView(u);
  }
  const u32 models = asset->numModels;
  // Activity is worked out afresh on each call, so a model that no animation of this chunk names
  // is hidden below.
  for (u32 i = 0; i < models; ++i) instanceTable[i].active = false;
  // Models step while the camera, sampled with the unrounded time, moves smoothly: at 0.05 s, 30 *
  // 0.05 = 1.5 rounds down to frame 1, or about 0.033 s.
  const float frameTime = FrameTime(time);
  const CinematicAnim* anims = activeChunk->Anims();
  for (u32 a = 0; animTable && a < activeChunk->numAnims; ++a) {
    const u32 index = anims[a].modelIndex;
    // Entries naming a model outside the table are skipped.
    if (index >= models || !animTable[a].animEntity) continue;
    ModelInstanceTableEntry& entry = instanceTable[index];
    entry.active = true;
    animTable[a].interpolator.time = frameTime;
    PoseModel(entry, *animTable[a].animEntity, frameTime);
  }
  for (u32 i = 0; i < models; ++i) {
    ModelInstanceTableEntry& entry = instanceTable[i];
    if (!entry.modelInstance.Valid()) continue;
    Graphics::Model& model = entry.modelInstance.model;
    if (!entry.active) {
      if (scene) model.Hide(scene);
      continue;
    }
    if (scene) {
      model.Show(scene);
      for (int l = 0; l < entry.visCount; ++l)
        if (!(entry.visParts[l].stateMask & 1)) model.HidePart(scene, entry.visParts[l].partIndex);
    }
    // The visible bits last for one pass; PoseModel sets them again before the next use.
    for (int l = 0; l < entry.visCount; ++l) entry.visParts[l].stateMask &= static_cast<u8>(~1);
    model.CommitWorldTransformAttached();
  }
}

void CinematicBlobEntity::HideAll() {
  if (!scene) return;
  for (u32 i = 0; i < asset->numModels; ++i)
    if (instanceTable[i].modelInstance.Valid()) instanceTable[i].modelInstance.model.Hide(scene);
}

void CinematicBlobEntity::Reset() {
  // Comes before activeChunk is cleared, because it needs that chunk's animation count.
  ClearAnimationData();
  activeChunk = nullptr;
  nextChunkIndex = 0;
  currentCinematicTime = 0.0f;
  timeMultiplier = 1.0f;
  time = 0.0f;
  HideAll();
  // Decided before state is overwritten, so resetting a cinematic that is already stopped notifies
  // nobody. The call itself comes last, when the sink finds everything rewound.
  const bool notify = state != CIN_STOPPED && cbSink;
  state = CIN_STOPPED;
  if (notify) cbSink->Stopped(false);
}

void CinematicBlobEntity::DestroyModels() {
  const u32 n = asset->numModels;
  for (u32 i = 0; instanceTable && i < n; ++i) {
    ModelInstanceArticle& art = instanceTable[i].modelInstance;
    art.Detach();
    // The instance's holds go back before its block does: they live in it.
    art.Destroy();
    art.Deactivate();
    // The block is freed only after the article has let go of it, and the entry is destroyed
    // before the table that holds it.
    FreeCinematic(instanceTable[i].modelMem);
    instanceTable[i].~ModelInstanceTableEntry();
  }
  FreeCinematic(instanceTable);
  instanceTable = nullptr;
}

void CinematicBlobEntity::Deactivate() {
  state = CIN_STOPPED;  // no stop notification
  Video::RemoveCinematic(this);
  // Must precede DestroyModels, because HideAll reads instanceTable without checking it for null.
  Reset();
  DestroyModels();
  CinematicBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
