// Textures: one or more console texture objects, either loaded from a
// texture file in memory or wrapping an existing texture object (a render
// target's, a light-kit lookup, an advertisement image). A sampler pairs a
// texture with its addressing context.
//
//   Graphics::Texture t;
//   t.Create(&texObj);                   // wraps, never releases it
#pragma once

#include "Engine/Graphics/Node.h"
#include "Platform/Types.h"

struct GXTexObj;

namespace Graphics {

// The 32-byte header of a texture file (big-endian in the file).
struct WiiTextureFileHeader {
  u8 bytes[32];
};

class Texture : public Node {
 public:
  Texture() : Node(T_Texture) {}
  ~Texture() override;
  void RenderDetach() override;

  // Wraps an existing texture object, re-initialised from its own size,
  // wrap modes, format and data without mipmaps and with linear filtering;
  // null leaves the texture without an object.
  void Create(GXTexObj* obj);
  float GetAlphaScale() const { return alphaScale; }

  GXTexObj* tex = nullptr;
  s32 numTextures = 0;
  const WiiTextureFileHeader* header = &dummyHeader;
  WiiTextureFileHeader dummyHeader{};
  s32 width = 0, height = 0;
  bool ownTex = false;
  s8 tileX = 0, tileY = 0, tileZ = 0;
  float alphaScale = 0.0f;
  u64 texID = ~0ull;

 protected:
  void ReleaseOwned();
};

}  // namespace Graphics
