/*
 * Builds a texture over an image that stays in its raw blob, and lets other code find it by uid.
 * Creating the entity takes the blob, wraps its image in a separately allocated container and
 * enters the entity in the depot tree; teardown leaves the tree first and gives the blob back
 * last. The entity enters the depot even when its blob is not loaded, so an entity that is found
 * can still have a null texture.
 */
#include "Engine/Entities/TextureResourceEntity.h"

#include "Engine/Graphics/Model.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gTexture(Util::RTTID_Texture, nullptr, &TextureResourceEntity::Create);

// Models swap textures by the uid of a texture entity.
Graphics::Texture* EntityTexture(Entity* e) {
  // The type is checked before the downcast, because the argument is a plain entity; null and
  // other types give null.
  return e && Util::IsType(e->typeID, Util::RTTID_Texture) ? static_cast<TextureResourceEntity*>(e)->GetTexture()
                                                           : nullptr;
}
// Constructing the one static instance installs the function during static initialisation.
struct RegisterEntityTexture {
  RegisterEntityTexture() { Graphics::SetEntityTextureFunction(&EntityTexture); }
} gRegisterEntityTexture;

}  // namespace

TextureResourceDepot TextureResourceDepot::g_inst;

// --- The container ---------------------------------------------------------------

bool TextureResourceEntity::TextureContainer::Allocate(const void* data, int size) {
  texture.Create(nullptr);
  texture.Attach();
  image = data;
  return texture.AmendImageFromFileInMemory(data, size, false, nullptr);
}

// Frees the container itself at the end, so the caller's pointer is dead afterwards; DeferDestroy
// clears its own at once.
void TextureResourceEntity::TextureContainer::Release() {
  texture.Detach();
  texture.Destroy();
  TextureContainer* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// --- The entity ------------------------------------------------------------------

TextureResourceEntity::TextureResourceEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* TextureResourceEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const TextureResourceAsset*>(asset);
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_TextureEnt) TextureResourceEntity(handle);
  e->imageBlob.owner.res = handle;
  e->SetupImageBlob(a);
  TextureResourceDepot::g_inst.AddTexture(e);
  // The mask lies right after the record (the blob holds what follows it).
  if (a.alphaMask && handle && static_cast<u32>(handle->blobSize) > sizeof(TextureResourceAsset))
    e->alphaMaskData = reinterpret_cast<const u8*>(&a + 1);
  return e;
}

void TextureResourceEntity::SetupImageBlob(const TextureResourceAsset& a) {
  // Without the blob no container is made and texMem stays null, which is what GetTexture then
  // reports.
  if (!imageBlob.Take(a.imageBlobID, handle, "Texture", GetAssetID())) return;
  texMem = new (Memory::GlobalHeap, eMemMgrTag_TextureEnt) TextureContainer;
  CreateTexture(imageBlob.Data(), static_cast<int>(imageBlob.Size()));
  Graphics::Texture& t = texMem->texture;
  t.tileX = a.tileX;
  t.tileY = a.tileY;
  t.tileZ = a.tileZ;
  t.alphaScale = a.alphaScale;
  t.texID = GetAssetID();
}

void TextureResourceEntity::CreateTexture(const void* data, int size) {
  Graphics::Texture& t = texMem->texture;
  t.Create(nullptr);
  t.Attach();
  texMem->image = data;
  // A file the texture refuses is reported by it; the texture stays without
  // images and draws nothing.
  if (!t.AmendImageFromFileInMemory(data, size, false, &mFreeImg))
    OSReport("Texture %016llx: the image of raw blob %016llx is not a texture file\n",
             static_cast<unsigned long long>(GetAssetID()),
             static_cast<unsigned long long>(imageBlob.handle ? imageBlob.handle->blobUID : 0));
}

void TextureResourceEntity::Deactivate() { DeferDestroy(); }

void TextureResourceEntity::DeferDestroy() {
  // The tree node lies inside the entity and is looked up by its uid, so it comes out while both
  // still exist. The texture goes before the blob because its image lies there.
  TextureResourceDepot::g_inst.RemoveTexture(this);
  if (texMem) texMem->Release();
  texMem = nullptr;
  imageBlob.Release();
  TextureResourceEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// --- The depot -------------------------------------------------------------------

void TextureResourceDepot::AddTexture(TextureResourceEntity* e) { tree.Insert(e); }

void TextureResourceDepot::RemoveTexture(TextureResourceEntity* e) {
  if (Find(e->GetAssetID()) == e) tree.Delete(e);
}

TextureResourceEntity* TextureResourceDepot::Find(u64 uid) const {
  TextureResourceEntity* e = tree.Root();
  // Walks down by uid alone, since the tree's own comparison needs two entities; smaller uids lie
  // to the left. An empty tree gives null at once.
  while (e) {
    const u64 k = e->GetAssetID();
    if (k == uid) return e;
    e = static_cast<TextureResourceEntity*>(uid < k ? Tree::NodeOf(e)->_Left() : Tree::NodeOf(e)->_Right());
  }
  return nullptr;
}

const void* TextureResourceImage(u64 uid, u32 bytes) {
  const TextureResourceEntity* e = TextureResourceDepot::g_inst.Find(uid);
  const Graphics::Texture* t = e ? e->GetTexture() : nullptr;
  if (!t || !t->tex || t->numTextures < 1) return nullptr;
  const GXTexObj& image = t->tex[0];
  // GX_FALSE and 0 ask for the base level without mipmaps. A 64 by 64 RGB565 image gives 8192
  // bytes: a request for 8192 passes, one for 8193 is reported and gets null.
  const u32 size = GXGetTexBufferSize(image.width, image.height, image.format, GX_FALSE, 0);
  if (size < bytes) {
    OSReport("Texture %016llx: its image holds %u bytes where %u are needed; not used\n",
             static_cast<unsigned long long>(uid), size, bytes);
    return nullptr;
  }
  return Platform::WordToAddress(image.image);
}

}  // namespace World
