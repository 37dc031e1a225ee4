// Texture resources: a texture asset names the raw blob that holds a texture
// file image, with its tiling, alpha scale and an optional alpha mask. Its
// entity keeps the blob alive, builds a Graphics::Texture over the image (the
// image stays in the blob) and enters itself in the one texture depot, where
// textures are found by uid. Materials, model instances, customisers and
// light kits reach the texture through GetTexture.
//
//   World::EntityRef<World::TextureResourceEntity> tex;
//   if (tex.Take(uid, "Material", myUid)) sampler.Assign(tex->GetTexture(), context);
//
// The asset whose uid has upper word 3 and lower word 581 is the fallback
// texture that stands in for sampler textures that are not loaded.
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Util/RTTID.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

namespace World {

struct TextureResourceAsset;

constexpr u64 kFallbackTextureUID = (3ull << 32) | 581u;

class TextureResourceEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Texture;

  // The image-release callback handed to the texture: the blob owns the
  // image, so nothing is freed.
  class FreeImage : public Graphics::IFreeObjCallback {
   public:
    void Release(const void*) override {}
  };

  // The texture node built over an image in memory, allocated apart from
  // the entity. As a blob's custom allocator it builds the texture over the
  // blob's image (kept where it lies, nothing to release).
  struct TextureContainer : Domains::BlobCustomAlloc {
    bool Allocate(const void* data, int size) override;
    // Detaches and destroys the texture and frees the container.
    void Release() override;
    void* Data() override { return const_cast<void*>(image); }

    Graphics::Texture texture;
    const void* image = nullptr;
  };

  explicit TextureResourceEntity(EntityHandleBase* handle);
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;
  void DeferDestroy();

  // The texture; null when the image blob was not loaded when the entity
  // was made.
  Graphics::Texture* GetTexture() const { return texMem ? &texMem->texture : nullptr; }
  const u8* GetAlphaMask() const { return alphaMaskData; }

  FreeImage mFreeImg;
  EmbeddedTreeNode tnode{};
  TextureContainer* texMem = nullptr;
  BlobRef imageBlob;
  const u8* alphaMaskData = nullptr;

 private:
  void SetupImageBlob(const TextureResourceAsset& asset);
  // Attaches the texture node and gives it the blob's image.
  void CreateTexture(const void* data, int size);
};

// The texels of the first image of the texture resource with that uid, when
// the depot holds it and the image has at least bytes bytes; null otherwise
// (an image too small is reported).
const void* TextureResourceImage(u64 uid, u32 bytes);

class TextureResourceDepot {
 public:
  struct ByUid {
    int operator()(const TextureResourceEntity* a, const TextureResourceEntity* b) const {
      const u64 x = a->GetAssetID(), y = b->GetAssetID();
      return x < y ? -1 : x > y;
    }
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  using Tree = EmbeddedTreeAVL<TextureResourceEntity, ByUid, offsetof(TextureResourceEntity, tnode)>;
#pragma GCC diagnostic pop

  // An entity with the uid of one already entered takes its place.
  void AddTexture(TextureResourceEntity* e);
  // Removes the entity only when it is the one the depot holds for its uid
  // (a displaced entity leaves its successor in place).
  void RemoveTexture(TextureResourceEntity* e);
  TextureResourceEntity* Find(u64 uid) const;
  unsigned Count() const { return tree.Size(); }

  Tree tree;
  static TextureResourceDepot g_inst;
};

}  // namespace World
