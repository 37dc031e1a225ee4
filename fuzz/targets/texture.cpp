// Textures: a texture resource asset (the input's first part) over a texture
// file in a raw blob (the second part) is made by the entity world, and each
// of its images is loaded into a texture map of the pipe as drawing does.
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/GX/GXHost.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/TextureWriter.h"

namespace Fuzz {

namespace {
TestSupport::EntityWorld* gWorld = nullptr;
constexpr u64 kImage = 0x100, kTexture = 0x200;
}  // namespace

void Setup() { gWorld = new TestSupport::EntityWorld; }

void Run(const u8* data, std::size_t size) {
  // (libFuzzer runs the empty input first: it must not end every run at once.)
  if (size == 0) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  if (parts[1].size() > 0x40000) return;
  Platform::GX::Reset();
  World::EntityHandleBase* image = gWorld->Add(kImage, Util::RTTID_RawBlob, parts[1]);
  World::EntityHandleBase* texture = gWorld->Add(kTexture, Util::RTTID_Texture, parts[0]);
  texture->Activate(Util::Referrer(gWorld));
  if (auto* e = static_cast<World::TextureResourceEntity*>(texture->GetEntity())) {
    if (Graphics::Texture* t = e->GetTexture())
      for (int i = 0; i < t->numTextures; ++i) Graphics::LoadTexture(*t, i, GX_TEXMAP0 + static_cast<u32>(i % 8));
  }
  texture->Deactivate(Util::Referrer(gWorld));
  Domains::BlobGlob::RemoveBlobloid(texture, 0x4);
  Domains::BlobGlob::RemoveBlobloid(image, 0x4);
  if (World::GetEntityManager()->HandleCount() != 0) Finding("a blob is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<u8> rgba(16 * 8 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<u8>(i * 7);
  std::vector<Tools::TextureFile> files(4);
  files[0].images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGBA8, 4, 4, std::vector<u8>(64, 0x80)));
  files[1].images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGB565, 16, 8, rgba, 3));
  files[1].images[0].lodBias = 0.5f;
  files[2].images.push_back(Tools::TextureImage::FromIndices(GX_TF_C8, 4, 4, std::vector<u16>(16, 1), GX_TL_RGB565,
                                                             {255, 0, 0, 255, 0, 255, 0, 255}));
  files[3].textureType = 4;  // an environment map: six faces
  for (int f = 0; f < 6; ++f) files[3].images.push_back(Tools::TextureImage::FromRgba(GX_TF_I8, 8, 8, rgba));
  Tools::TextureResourceRecipe resource;
  resource.imageBlobID = kImage;
  resource.tileX = 1;
  resource.alphaMask = {1, 2, 3, 4};
  std::vector<std::vector<u8>> seeds;
  for (const Tools::TextureFile& f : files) seeds.push_back(Join({Tools::WriteTextureResource(resource), Tools::WriteTextureFile(f)}));
  return seeds;
}

}  // namespace Fuzz
