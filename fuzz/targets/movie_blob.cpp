// Movie blobs: two movie blobs (the input's two parts) are registered with
// the movie coordinator as memory files, their textures resolved by uid and
// looked up by name as a movie's images are, then the first is unloaded
// through the two-phase unload and its bytes spoilt and freed, and a third
// movie (a copy of the first blob's bytes) loads beside the second before
// both go. Nothing may read a blob that is gone,
// and no texture node may be left behind.
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/CustomImage.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/FlashMovieWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Fuzz {

namespace {

using Scaleform::Coordinator;
using TestSupport::RenderAssets;

TestSupport::EntityWorld* gWorld = nullptr;

// A blob's bytes at a 32-byte boundary, as the loader places them, in a
// block of their own (so that the sanitizer sees a read past or after it).
struct Blob {
  explicit Blob(const std::vector<u8>& bytes) : storage(new u8[bytes.size() + 32]), size(bytes.size()) {
    data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.get()) + 31) & ~uintptr_t{31});
    if (size) std::memcpy(data, bytes.data(), size);
  }
  void Spoil() { std::fill(data, data + size, u8{0xEE}); }
  std::unique_ptr<u8[]> storage;
  u8* data;
  std::size_t size;
};

bool Load(const Blob& b) { return Coordinator::GetCoord()->LoadMovie(nullptr, b.data, static_cast<int>(b.size)); }

void Unload(const Blob& b) {
  Coordinator* c = Coordinator::GetCoord();
  const auto* asset = reinterpret_cast<const World::ScaleformBlobAsset*>(b.data);
  c->UnloadMovie(asset->GetMovieName());
  c->SwitchMovies();
  c->CleanupMovies();
}

// Every texture of the blob looked up as a movie's image is.
void LookUpImages(const Blob& b) {
  const auto* asset = reinterpret_cast<const World::ScaleformBlobAsset*>(b.data);
  const char* name = asset->GetTextureNames();
  for (u32 i = 0; i < asset->numTextures; ++i, name += std::strlen(name) + 1)
    if (GImageInfo* image = Scaleform::GetInfoFromUrl(name)) image->Release();
}

}  // namespace

void Setup() {
  gWorld = new TestSupport::EntityWorld;
  RenderAssets assets(*gWorld);
  assets.AddImage(RenderAssets::kImage, 8, 4, std::vector<u8>(128, 0x40));
  assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
}

void Run(const u8* data, std::size_t size) {
  if (size == 0 || size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  auto first = std::make_unique<Blob>(parts[0]);
  const Blob second(parts[1]);
  const bool firstIn = Load(*first), secondIn = Load(second);
  Coordinator* c = Coordinator::GetCoord();
  c->LoadTextures();
  if (firstIn) LookUpImages(*first);
  if (secondIn) LookUpImages(second);
  // The third movie: the first blob's bytes, copied before it goes.
  std::vector<u8> again(parts[0]);
  if (firstIn) {
    Unload(*first);
    first->Spoil();
    first.reset();
  }
  const Blob third(again);
  bool thirdIn = false;
  if (firstIn) {
    thirdIn = Load(third);
    c->LoadTextures();
    if (thirdIn) LookUpImages(third);
    if (secondIn) LookUpImages(second);
  }
  if (secondIn) Unload(second);
  if (thirdIn) Unload(third);
  if (c->pTextures.Size() != 0) Finding("a texture node is left behind");
  Coordinator::Destroy();
}

std::vector<std::vector<u8>> Seeds() {
  auto blob = [](const char* name, std::vector<Tools::MovieBlobRecipe::Texture> textures, bool font = false) {
    Tools::MovieBlobRecipe r(name);
    r.isFont = font;
    r.textures = std::move(textures);
    Tools::FlashMovieRecipe movie;
    movie.width = 608, movie.height = 456, movie.frameCount = 4;
    if (font) movie.fonts.push_back({"Body Sans"});
    r.movie = Tools::WriteFlashMovie(movie);
    return Tools::WriteMovieBlob(r);
  };
  const u64 tex = RenderAssets::kTexture;
  return {
      Join({blob("a.gfx", {{tex, "logo.tga"}, {0x999, "missing.tga"}}), blob("b.gfx", {{tex, "logo.tga"}})}),
      Join({blob("a.gfx", {{0x10, "twice.tga"}, {0x11, "twice.tga"}}), blob("b.gfx", {{0x12, "other.tga"}})}),
      Join({blob("font.gfx", {}, true), blob("menu.gfx", {{tex, "boxart"}, {tex, "logo.tga"}})}),
  };
}

}  // namespace Fuzz
