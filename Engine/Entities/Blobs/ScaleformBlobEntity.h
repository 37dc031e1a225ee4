// A Flash movie blob: a 20-byte header, the movie's file name, the movie's
// texture list and the movie data. The entity loads the movie into the Flash
// coordinator (at creation, or on demand through Load and Unload) and plays
// it for the game objects that own a movie.
//
//   blob->Load();                       // an on-demand movie: one more user
//   blob->Play(owner, "menu", uid, rect, false);
//   blob->Unload();                     // the last user gone: the movie unloads
//   while (blob->Update()) {}           // a deferred unload waits for the coordinator
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"

namespace Graphics {
struct Rect2D;
}

namespace World {

class ScaleformJQAsset;
class ScaleformBlobEntity;

// 20 bytes, then the movie's file name (zero-terminated). At
// textureListOffset the textures the movie shows by name: numTextures
// 64-bit uids, then as many zero-terminated names, in the same order.
struct ScaleformBlobAsset {
  BE<u32> textureListOffset;
  BE<u32> numTextures;
  BE<u32> isFont;
  BE<u32> loadOnDemand;
  BE<u32> dataOffset;  // the movie data, to the end of the blob

  const char* GetMovieName() const { return reinterpret_cast<const char*>(this + 1); }
  u64 GetTextureUID(u32 i) const { return Platform::LoadBE<u64>(Bytes() + textureListOffset + 8 * i); }
  // The first name; each next one follows the one before's zero.
  const char* GetTextureNames() const {
    return reinterpret_cast<const char*>(Bytes() + textureListOffset + 8 * numTextures);
  }
  // Whether the name, the texture list (every name ending inside) and the
  // movie data lie inside a blob of size bytes; why receives the fault.
  bool CheckLayout(u32 size, const char** why) const;

 private:
  const u8* Bytes() const { return reinterpret_cast<const u8*>(this); }
};
static_assert(sizeof(ScaleformBlobAsset) == 20);

extern const Schema::Record kScaleformBlobAssetRecord;

// Playing movies for their owners: the Flash host's movie views register
// this when they come (Scaleform::ViewNode). Until then no movie plays, and
// an owner's movie is neither dying nor dead.
class ScaleformMovieHost {
 public:
  virtual ~ScaleformMovieHost() = default;
  virtual void PlayMovie(const char* filename, ScaleformJQAsset* owner, const char* name, u64 viewnum,
                         const Graphics::Rect2D& rect, bool persist) = 0;
  virtual void StopMovie(ScaleformJQAsset* owner) = 0;
  virtual bool IsDyingMovie(ScaleformJQAsset* owner) = 0;
  virtual bool IsDeadMovie(ScaleformJQAsset* owner) = 0;
};

void SetScaleformMovieHost(ScaleformMovieHost* host);
ScaleformMovieHost* GetScaleformMovieHost();

class ScaleformBlobEntity : public BlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_ScaleformBlob;
  static constexpr u8 kUnloadAfterRef = 0x80;
  static constexpr u8 kDeferDestroy = 0x40;

  ScaleformBlobEntity(EntityHandleBase* handle, ScaleformBlobAsset* asset, u32 size);
  // A movie that is not loaded on demand is loaded into the coordinator at once.
  static Entity* Create(EntityHandleBase* handle, void* asset);

  // One more user of the movie; the first loads it (unless the coordinator
  // has it already, or a deferred unload is still pending, which is called off).
  void Load();
  // One user fewer. When the last user of an on-demand movie goes, the movie
  // unloads now, or, while the coordinator holds other references to it,
  // once Update sees them gone. A movie loaded at creation stays loaded.
  void Unload();
  // True while a deferred unload still waits.
  bool Update();
  void Play(ScaleformJQAsset* owner, const char* name, u64 uid, const Graphics::Rect2D& rect, bool flag);
  void Stop(ScaleformJQAsset* owner);
  bool IsDying(ScaleformJQAsset* owner);
  bool IsDead(ScaleformJQAsset* owner);
  // The movie's file name, or null without an asset.
  const char* GetMovieName() const { return asset ? asset->GetMovieName() : nullptr; }
  bool ReplaceAsset(const void* oldAsset, void* newAsset) override;
  void Deactivate() override;
  void DeferDestroy();

  ScaleformBlobAsset* asset;
  u32 assetSize;
  s16 loadCount = 0;
  u8 flags = kDeferDestroy;
  bool loadedAtCreation = false;
};

}  // namespace World
