// A Flash movie blob: a 20-byte header, the movie's file name, the movie's
// texture list and the movie data. The entity loads the movie into the Flash
// coordinator (at creation, or on demand through Load and Unload) and plays
// it for the game objects that own a movie.
//
// The coordinator is reached through ScaleformMovieHost, which the Flash host
// registers at start-up; without one, movies are counted but nothing is
// loaded or played.
//
//   blob->Load();                       // an on-demand movie: one more user
//   blob->Play(owner, "menu", uid, rect, false);
//   blob->Unload();                     // the last user gone: the movie unloads
//   while (blob->Update()) {}           // a deferred unload waits for the coordinator
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"

namespace Graphics {
struct Rect2D;
}

namespace World {

class ScaleformJQAsset;
class ScaleformBlobEntity;

// 20 bytes, then the movie's file name (zero-terminated).
struct ScaleformBlobAsset {
  BE<u32> textureListOffset;
  BE<u32> numTextures;
  BE<u32> isFont;
  BE<u32> loadOnDemand;
  BE<u32> dataOffset;  // the movie data, to the end of the blob

  const char* GetMovieName() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(ScaleformBlobAsset) == 20);

extern const Schema::Record kScaleformBlobAssetRecord;

// What the Flash coordinator does for movie blobs.
class ScaleformMovieHost {
 public:
  virtual ~ScaleformMovieHost() = default;
  // Records the movie {blob, asset, size} and offers its data as a file.
  virtual void LoadMovie(ScaleformBlobEntity* blob, const void* asset, int size) = 0;
  // Resolves the recorded movies' textures and hands new movies to the render side.
  virtual void LoadTextures() = 0;
  // Whether a movie of that file name is recorded; loaded receives its loaded flag.
  virtual bool FindMovie(const char* name, bool* loaded) = 0;
  virtual int GetRefCount(const char* name) = 0;
  virtual void UnloadMovie(const char* name) = 0;
  virtual void PlayMovie(const char* filename, ScaleformJQAsset* owner, const char* name, u64 viewnum,
                         const Graphics::Rect2D& rect, bool persist) = 0;
  virtual void StopMovie(ScaleformJQAsset* owner) = 0;
  virtual bool IsDyingMovie(ScaleformJQAsset* owner) = 0;
  virtual bool IsDeadMovie(ScaleformJQAsset* owner) = 0;
  // The render side drops its movie of that file name (sent through the
  // update-to-render channel).
  virtual void UnloadRenderMovie(const char* name) = 0;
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
