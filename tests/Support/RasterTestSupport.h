// Small scenes for the software pipe's tests: a 640 x 480 screen in pixels
// (y down, depth 0 near to 1 far), flat and textured triangles and quads,
// and the embedded frame buffer read back.
//
//   RasterScene::Begin();                        // a fresh pipe, rasterising, cleared to black
//   RasterScene::Triangle(0, 0, 8, 0, 0, 8, 0xFF0000FFu);
//   GXColor c = Platform::GX::EfbPixel(1, 1);
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/MTX/MTX.h"

namespace RasterScene {

// An external frame buffer for a copy of up to 640 x 576.
inline u8* Xfb() {
  alignas(32) static u8 xfb[640 * 576 * 2];
  return xfb;
}

// Orthographic pixels: x right, y down, z from 0 (depth 0) to 1 (far).
inline void Screen() {
  Mtx44 p;
  MTXOrtho(p, 0.0f, 480.0f, 0.0f, 640.0f, 0.0f, -1.0f);
  GXSetProjection(p, GX_ORTHOGRAPHIC);
  Mtx m;
  MTXIdentity(m);
  GXLoadPosMtxImm(m, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f);
  GXSetScissor(0, 0, 640, 480);
}

// Vertex colours passed through one stage, no blending, depth off.
inline void Flat() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
  GXSetCullMode(GX_CULL_NONE);
}

// The EFB and its depth cleared to a colour and depth.
inline void Clear(u32 rgba = 0x000000FFu, u32 z = 0xFFFFFF) {
  GXSetCopyClear(GXColor{static_cast<u8>(rgba >> 24), static_cast<u8>(rgba >> 16), static_cast<u8>(rgba >> 8),
                         static_cast<u8>(rgba)},
                 z);
  GXCopyDisp(Xfb(), GX_TRUE);
}

// A fresh pipe that rasterises, cleared to black.
inline void Begin() {
  Platform::GX::Reset();
  Platform::GX::SetRasterising(true);
  Screen();
  Flat();
  Clear();
}

inline void End() { Platform::GX::Reset(); }

inline void Triangle(f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, u32 rgba, f32 z = 0.0f) {
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXPosition3f32(x0, y0, z);
  GXColor1u32(rgba);
  GXPosition3f32(x1, y1, z);
  GXColor1u32(rgba);
  GXPosition3f32(x2, y2, z);
  GXColor1u32(rgba);
  GXEnd();
}

// A rectangle drawn clockwise on the screen.
inline void Rect(f32 x, f32 y, f32 w, f32 h, u32 rgba, f32 z = 0.0f) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(x, y, z);
  GXColor1u32(rgba);
  GXPosition3f32(x + w, y, z);
  GXColor1u32(rgba);
  GXPosition3f32(x + w, y + h, z);
  GXColor1u32(rgba);
  GXPosition3f32(x, y + h, z);
  GXColor1u32(rgba);
  GXEnd();
}

// A rectangle textured from (s0, t0) at its top left to (s1, t1) at its
// bottom right with map 0 replacing the colour.
inline void TexturedRect(f32 x, f32 y, f32 w, f32 h, f32 s0 = 0.0f, f32 t0 = 0.0f, f32 s1 = 1.0f, f32 t1 = 1.0f,
                         f32 z = 0.0f) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(x, y, z);
  GXTexCoord2f32(s0, t0);
  GXPosition3f32(x + w, y, z);
  GXTexCoord2f32(s1, t0);
  GXPosition3f32(x + w, y + h, z);
  GXTexCoord2f32(s1, t1);
  GXPosition3f32(x, y + h, z);
  GXTexCoord2f32(s0, t1);
  GXEnd();
}

// Positions and texture coordinates, texture map 0 (as loaded) replacing
// the colour in one stage.
inline void TextureStage() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
}

// Texture map 0 over `image`, replacing the colour in one stage.
inline void Texture(const void* image, u16 width, u16 height, u32 format, GXTexFilter filter = GX_NEAR,
                    GXTexWrapMode wrap = GX_CLAMP) {
  static GXTexObj obj;
  GXInitTexObj(&obj, const_cast<void*>(image), width, height, static_cast<GXTexFmt>(format), wrap, wrap, GX_FALSE);
  GXInitTexObjLOD(&obj, filter, filter, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  TextureStage();
}

inline u32 Rgba(const GXColor& c) {
  return (static_cast<u32>(c.r) << 24) | (static_cast<u32>(c.g) << 16) | (static_cast<u32>(c.b) << 8) | c.a;
}
inline u32 Pixel(int x, int y) { return Rgba(Platform::GX::EfbPixel(x, y)); }

// Pixels of the rectangle whose colour is not `rgba`.
inline int CountOther(int x0, int y0, int x1, int y1, u32 rgba) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += Pixel(x, y) != rgba;
  return n;
}

}  // namespace RasterScene
