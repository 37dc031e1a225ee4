/*
 * Flash movie blobs are checked before use, then loaded into and unloaded from the coordinator by
 * a count of users. A movie is loaded either in Create or by the first Load; the last Unload drops
 * an on-demand movie at once or sets a flag that Update polls until the coordinator's other
 * references are gone. Playing and stopping go to a single registered host and do nothing while
 * there is none.
 */
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"

#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Platform/OS/OS.h"

#include <cstring>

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

// The layout is checked before Fix runs. A blob shorter than the header skips that check, as its
// fields cannot be read, and is left to Fix.
bool CheckScaleformBlob(void* asset, u32 base, u32 size) {
  const char* why = nullptr;
  if (size >= sizeof(ScaleformBlobAsset) && !static_cast<const ScaleformBlobAsset*>(asset)->CheckLayout(size, &why)) {
    OSReport("Schema: ScaleformAsset refused: %s\n", why);
    return false;
  }
  return Fix(kScaleformBlobAssetRecord, asset, size, base);
}

const Util::RTTID_Registrar gScaleformBlob(Util::RTTID_ScaleformBlob, &CheckScaleformBlob,
                                           &ScaleformBlobEntity::Create);

Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }

}  // namespace

bool ScaleformBlobAsset::CheckLayout(u32 size, const char** why) const {
  const u8* end = Bytes() + size;
  // Text that starts at or past the end fails without being read, so a name that passes can be
  // given to strlen.
  auto endsInside = [end](const char* text) {
    for (const char* c = text; reinterpret_cast<const u8*>(c) < end; ++c)
      if (!*c) return true;
    return false;
  };
  if (size < sizeof(ScaleformBlobAsset) || !endsInside(GetMovieName()))
    return *why = "the movie name does not end inside the blob", false;
  if (dataOffset > size) return *why = "the movie data starts past the end of the blob", false;
  // The offset is tested first so that the subtraction cannot wrap, and the product is 64-bit so
  // that a huge count cannot either. With size 100 and the list at 40, 7 textures need 56 of the
  // 60 bytes left and pass; 8 need 64 and are refused.
  if (textureListOffset > size || u64{numTextures} * 8 > size - textureListOffset)
    return *why = "the texture list's uids run past the end of the blob", false;
  const char* name = reinterpret_cast<const char*>(Bytes() + textureListOffset + u64{numTextures} * 8);
  // Each name is proved to end inside the blob before strlen steps over it to the next. An empty
  // list passes with no names.
  for (u32 i = 0; i < numTextures; ++i) {
    if (!endsInside(name)) return *why = "the texture list's names run past the end of the blob", false;
    name += std::strlen(name) + 1;
  }
  return true;
}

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
    Coord()->LoadMovie(e, a, static_cast<int>(size));
  }
  return e;
}

// Only the step from 0 to 1 users can load the movie; later calls just count.
void ScaleformBlobEntity::Load() {
  if (loadCount > 0) {
    // The count stops at the largest s16, since a wrap to negative would read as no users in
    // Unload.
    if (loadCount < 0x7FFF) ++loadCount;
    return;
  }
  loadCount = 1;
  // A pending unload means the movie is still loaded, so clearing the flag keeps it and no new
  // load is needed.
  if (flags & kUnloadAfterRef) {
    flags &= static_cast<u8>(~kUnloadAfterRef);
    return;
  }
  if (!asset || Coord()->GetMovieByFilename(GetMovieName())) return;
  Coord()->LoadMovie(this, asset, static_cast<int>(assetSize));
  Coord()->LoadTextures();
}

// After two Loads, the first Unload leaves 1 and returns; the second reaches 0 and goes on to
// unload. An Unload without a matching Load leaves the count at 0.
void ScaleformBlobEntity::Unload() {
  if (loadCount <= 0) {
    loadCount = 0;
    return;
  }
  if (--loadCount > 0 || loadedAtCreation || !asset) return;
  // A count below 2 means that nobody else holds the movie. Otherwise the unload is left to
  // Update, which has to be called for it to happen.
  if (Coord()->GetRefCount(GetMovieName()) < 2) {
    Coord()->UnloadMovie(GetMovieName());
  } else {
    flags |= kUnloadAfterRef;
  }
}

// Returns false both when nothing was pending and when this call has just done the unload, so a
// caller can poll until false.
bool ScaleformBlobEntity::Update() {
  if (!(flags & kUnloadAfterRef)) return false;
  if (Coord()->GetRefCount(GetMovieName()) > 1) return true;
  flags &= static_cast<u8>(~kUnloadAfterRef);
  Coord()->UnloadMovie(GetMovieName());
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
  // The flag is set from construction, so unless it is cleared the render side is told before the
  // entity is deleted.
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
  if (asset) {
    const Scaleform::MovieNode* movie = Coord()->GetMovieByFilename(GetMovieName());
    if (loadedAtCreation || (movie && movie->loaded))
      Graphics::Channel::AutoMemberCommand<Graphics::ScaleformInternalEntity, const char*>(
          Coord()->GetSFGraphics(), GetMovieName(), &Graphics::ScaleformInternalEntity::UnloadMovie);
  }
  ScaleformBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
