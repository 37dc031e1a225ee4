#include "Engine/Graphics/Texture.h"

#include "Engine/Memory/Memory.h"
#include "Platform/GX/GX.h"

namespace Graphics {

Texture::~Texture() { ReleaseOwned(); }

void Texture::ReleaseOwned() {
  if (ownTex && tex) Memory::FreeGlobalHeap(tex, Memory::GlobalHeap);
  if (ownTex) tex = nullptr;
  ownTex = false;
}

void Texture::RenderDetach() { ReleaseOwned(); }

void Texture::Create(GXTexObj* obj) {
  ReleaseOwned();
  tex = obj;
  numTextures = obj ? 1 : 0;
  width = height = 0;
  alphaScale = 0.0f;
  if (!obj) return;
  const GXTexObj copy = *obj;
  GXInitTexObj(obj, reinterpret_cast<void*>(static_cast<uintptr_t>(copy.image)), copy.width, copy.height,
               static_cast<GXTexFmt>(copy.format), static_cast<GXTexWrapMode>(copy.wrapS),
               static_cast<GXTexWrapMode>(copy.wrapT), GX_FALSE);
  GXInitTexObjLOD(obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  width = copy.width;
  height = copy.height;
  tileX = static_cast<s8>(copy.wrapS);
  tileY = static_cast<s8>(copy.wrapT);
}

}  // namespace Graphics
