#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

namespace World {

using namespace Schema;

namespace {

ScaleformMovieHost* gHost = nullptr;

constinit const Field kScaleformBlobFields[] = {
    SCHEMA_VALUE(ScaleformBlobAsset, textureListOffset),
    SCHEMA_VALUE(ScaleformBlobAsset, numTextures),
    SCHEMA_VALUE(ScaleformBlobAsset, isFont),
    SCHEMA_VALUE(ScaleformBlobAsset, loadOnDemand),
    SCHEMA_VALUE(ScaleformBlobAsset, dataOffset),
};
constinit const Step kScaleformBlobSteps[] = {
    Follow("movieName", Text()),
};

}  // namespace

// The schema name of the Flash movie blob is not its table name.
constinit const Record kScaleformBlobAssetRecord =
    SCHEMA_RECORD_STEPS(ScaleformBlobAsset, "ScaleformAsset", kScaleformBlobFields, kScaleformBlobSteps, 4);

namespace {

// The name must end inside the blob, and the texture list and the movie data
// must start inside it.
bool CheckScaleformBlob(void* asset, u32 base, u32 size) {
  if (size >= sizeof(ScaleformBlobAsset)) {
    const auto* a = static_cast<const ScaleformBlobAsset*>(asset);
    if (a->dataOffset > size || a->textureListOffset > size) {
      OSReport("Schema: ScaleformAsset refused: the texture list or the movie data starts past the end of the blob\n");
      return false;
    }
  }
  return Fix(kScaleformBlobAssetRecord, asset, size, base);
}

const Util::RTTID_Registrar gScaleformBlob(Util::RTTID_ScaleformBlob, &CheckScaleformBlob,
                                           &ScaleformBlobEntity::Create);

}  // namespace

void SetScaleformMovieHost(ScaleformMovieHost* host) { gHost = host; }
ScaleformMovieHost* GetScaleformMovieHost() { return gHost; }

ScaleformBlobEntity::ScaleformBlobEntity(EntityHandleBase* handle, ScaleformBlobAsset* a, u32 size)
    : BlobEntity(handle), asset(a), assetSize(size) {
  typeID = kRTTID;
}

Entity* ScaleformBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* a = static_cast<ScaleformBlobAsset*>(asset);
  const u32 size = handle ? static_cast<u32>(handle->blobSize) : 0;
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Scaleform) ScaleformBlobEntity(handle, a, size);
  if (!a->loadOnDemand) {
    e->loadedAtCreation = true;
    if (gHost) gHost->LoadMovie(e, a, static_cast<int>(size));
  }
  return e;
}

void ScaleformBlobEntity::Load() {
  if (loadCount > 0) {
    if (loadCount < 0x7FFF) ++loadCount;
    return;
  }
  loadCount = 1;
  if (flags & kUnloadAfterRef) {
    flags &= static_cast<u8>(~kUnloadAfterRef);
    return;
  }
  if (!gHost || !asset || gHost->FindMovie(GetMovieName(), nullptr)) return;
  gHost->LoadMovie(this, asset, static_cast<int>(assetSize));
  gHost->LoadTextures();
}

void ScaleformBlobEntity::Unload() {
  if (loadCount <= 0) {
    loadCount = 0;
    return;
  }
  if (--loadCount > 0 || loadedAtCreation || !gHost || !asset) return;
  if (gHost->GetRefCount(GetMovieName()) < 2) {
    gHost->UnloadMovie(GetMovieName());
  } else {
    flags |= kUnloadAfterRef;
  }
}

bool ScaleformBlobEntity::Update() {
  if (!(flags & kUnloadAfterRef)) return false;
  if (gHost && gHost->GetRefCount(GetMovieName()) > 1) return true;
  flags &= static_cast<u8>(~kUnloadAfterRef);
  if (gHost) gHost->UnloadMovie(GetMovieName());
  return false;
}

void ScaleformBlobEntity::Play(ScaleformJQAsset* owner, const char* name, u64 uid, const Graphics::Rect2D& rect,
                               bool flag) {
  if (gHost && asset) gHost->PlayMovie(GetMovieName(), owner, name, uid, rect, flag);
}

void ScaleformBlobEntity::Stop(ScaleformJQAsset* owner) {
  if (gHost) gHost->StopMovie(owner);
}

bool ScaleformBlobEntity::IsDying(ScaleformJQAsset* owner) { return gHost && gHost->IsDyingMovie(owner); }

bool ScaleformBlobEntity::IsDead(ScaleformJQAsset* owner) { return gHost && gHost->IsDeadMovie(owner); }

bool ScaleformBlobEntity::ReplaceAsset(const void*, void* newAsset) {
  asset = static_cast<ScaleformBlobAsset*>(newAsset);
  return true;
}

void ScaleformBlobEntity::Deactivate() {
  if (flags & kDeferDestroy) {
    DeferDestroy();
    return;
  }
  ScaleformBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// The render side lets go of the movie before the entity goes: always for a
// movie loaded at creation, for an on-demand one only while it is loaded.
void ScaleformBlobEntity::DeferDestroy() {
  if (gHost && asset) {
    bool loaded = false;
    if (loadedAtCreation || (gHost->FindMovie(GetMovieName(), &loaded) && loaded))
      gHost->UnloadRenderMovie(GetMovieName());
  }
  ScaleformBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
