/*
 * Answers the kit's requests for images. A file request is matched by the last part of its path to
 * a texture node of the coordinator, whose texture objects are wrapped in a new kit texture and
 * image. A request that carries image data gets an image around that data, and any other type gets
 * an empty one.
 */
#include "Engine/Scaleform/CustomImage.h"

#include "Engine/Graphics/Texture.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Platform/GX/GX.h"

#include <cstring>

namespace Scaleform {

GImageInfo* GetInfoFromUrl(const char* url) {
  if (!url) return nullptr;
  const char* slash = std::strrchr(url, '/');
  const char* name = slash ? slash + 1 : url;
  Coordinator* c = Coordinator::GetCoord();
  TextureNode* node = c->GetTextureNode(name);
  GRendererWii* renderer = c->GetRenderer();
  if (!node || !node->texPtr || !renderer) return nullptr;
  Graphics::Texture* tex = node->texPtr;
  if (!tex->tex) return nullptr;
  GTextureWii* kitTexture = renderer->CreateTexture();
  if (!kitTexture) return nullptr;
  kitTexture->InitTextureFromTexObj(&tex->tex[0], false, tex->numTextures == 2 ? &tex->tex[1] : nullptr);
  int width = static_cast<int>(static_cast<u32>(tex->header->origWidth));
  int height = static_cast<int>(static_cast<u32>(tex->header->origHeight));
  // Each side falls back to the node's size on its own when the header gives 0.
  if (width == 0) width = node->width;
  if (height == 0) height = node->height;
  auto* info = new GImageInfo(kitTexture, width, height);
  // Drops the creation reference; the returned image keeps the texture alive through its own.
  kitTexture->Release();
  return info;
}

GImageInfoBase* CustomImageCreator::CreateImage(const GFxImageCreateInfo& info) {
  switch (info.Type) {
    case GFxImageCreateInfo::Input_Image: {
      auto* image = new GImageInfo(info.pImage, false);
      image->GetTexture(Coordinator::GetCoord()->GetRenderer());
      return image;
    }
    case GFxImageCreateInfo::Input_File:
      return GetInfoFromUrl(info.pFileInfo ? info.pFileInfo->FileName : nullptr);
    default: return new GImageInfo;
  }
}

}  // namespace Scaleform
