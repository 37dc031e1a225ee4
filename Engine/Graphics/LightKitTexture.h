// The lookup textures of light kits: one 64 x 64 texture per combination of
// a kit and two gradients, built once and shared by reference count among the
// renderables that use it. 24 blocks are reserved at start-up; when all are in
// use a new combination shares the first texture in use.
//
//   rend.SetLightKit(&kit.data);        // takes the texture of the kit and the material's gradients
//   rend.RemoveKitTex();                // gives it back
#pragma once

#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/GX/GX.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

namespace Graphics {

struct LightKitTextureData {
  static constexpr int kSize = 64;
  static constexpr int kPixelBytes = kSize * kSize * 4;
  static constexpr int kPoolBlocks = 24;

  // Fills the texture: texel (x, y) from entry x - 1 of gradient A and
  // entry y - 1 of gradient B (colours at half scale, 1.0 -> 127.5), then
  // the texture object (64 x 64, 32-bit colour, clamped, linear, no
  // mipmaps) and the texture over it.
  void Init(const LightGradient* gradientA, const LightGradient* gradientB, const Math::Vector& ambient,
            const Math::Vector& colour0, const Math::Vector& colour1);
  void RenderAttach() { tex.Attach(); }
  void RenderDetach() { tex.Detach(); }
  void ClearKey() { lightKit = 0, gradientA = gradientB = nullptr; }

  // A 64 x 64 texture in the pipe's 32-bit tile form: 4 x 4 texel tiles of
  // 64 bytes, row by row; in a tile 32 bytes of alpha/red pairs, then 32
  // bytes of green/blue pairs.
  u8 pixels[kPixelBytes];
  GXTexObj wiitex;
  Texture tex;
  u64 lightKit = 0;
  const LightGradient* gradientA = nullptr;
  const LightGradient* gradientB = nullptr;
  EmbeddedTreeNode tnode;
  s32 refCount = 0;
};

// Textures in use are ordered by their key (kit id unsigned, then the two
// gradients' addresses); free ones (keys cleared) by address as well.
struct LightKitTexKeyCmp {
  int operator()(const LightKitTextureData* a, const LightKitTextureData* b) const;
};
struct LightKitTexFreeCmp {
  int operator()(const LightKitTextureData* a, const LightKitTextureData* b) const;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using LightKitTexUsedTree = EmbeddedTreeAVL<LightKitTextureData, LightKitTexKeyCmp, offsetof(LightKitTextureData, tnode)>;
using LightKitTexFreeTree = EmbeddedTreeAVL<LightKitTextureData, LightKitTexFreeCmp, offsetof(LightKitTextureData, tnode)>;
#pragma GCC diagnostic pop

extern LightKitTexFreeTree g_lightKitTexFree;
extern LightKitTexUsedTree g_lightKitTexUsed;

}  // namespace Graphics
