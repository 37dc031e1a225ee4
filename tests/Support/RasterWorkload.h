// The software pipe's standard workload for its benchmarks and tests: a
// 640 x 480 frame of textured, depth-tested triangles, 10 to 40 pixels from
// centre to corner, at random places and depths (the same ones every run),
// drawn 100 to a draw with a 64 x 64 RGB565 checker texture modulating the
// vertex colour, then copied out and cleared.
//
//   RasterWorkload::Scene scene(2000);
//   scene.SetUpPipe();            // a fresh pipe, rasterising
//   scene.DrawFrame();            // draws, copies to scene.xfb and clears (DrawTriangles: only draws)
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/RasterTestSupport.h"
#include "tools/TexelEncode.h"

#include <cmath>
#include <vector>

namespace RasterWorkload {

constexpr int kPerDraw = 100;

struct Tri {
  f32 x[3], y[3], z, s[3], t[3];
};

// The first `count` triangles of one fixed sequence.
inline std::vector<Tri> MakeTriangles(int count) {
  std::vector<Tri> out(static_cast<size_t>(count));
  u32 seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<f32>(seed >> 8) / 16777216.0f;
  };
  for (Tri& t : out) {
    const f32 cx = next() * 640.0f, cy = next() * 480.0f, r = 10.0f + next() * 30.0f;
    t.z = 0.05f + next() * 0.9f;
    for (int k = 0; k < 3; ++k) {
      // Clockwise corners a third of a turn apart.
      const f32 a = next() * 0.5f + static_cast<f32>(k) * 2.0943951f;
      t.x[k] = cx + r * std::cos(a);
      t.y[k] = cy + r * std::sin(a);
      t.s[k] = next() * 2.0f;
      t.t[k] = next() * 2.0f;
    }
  }
  return out;
}

// The 64 x 64 texture as RGBA bytes: 8 x 8 checks over red and green and
// blue ramps.
inline std::vector<u8> CheckerRgba() {
  std::vector<u8> rgba(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      u8* p = &rgba[static_cast<size_t>(y * 64 + x) * 4];
      const bool on = ((x / 8) + (y / 8)) & 1;
      p[0] = on ? 250 : 30, p[1] = static_cast<u8>(x * 4), p[2] = static_cast<u8>(y * 4), p[3] = 255;
    }
  return rgba;
}

constexpr u32 kVertexColor = 0xFFE0C0FFu;

class Scene {
 public:
  explicit Scene(int triangles)
      : tris(MakeTriangles(triangles)),
        texture(Tools::EncodeTexels(GX_TF_RGB565, CheckerRgba().data(), 64, 64)),
        xfb(640 * 480 * 2) {}

  // A fresh pipe that rasterises, set up for the triangles.
  void SetUpPipe() {
    RasterScene::Begin();
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXInitTexObj(&obj, texture.data(), 64, 64, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumChans(1);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  }

  // The triangles into the embedded frame buffer.
  void DrawTriangles() {
    const int count = static_cast<int>(tris.size());
    for (int first = 0; first < count; first += kPerDraw) {
      const int last = first + kPerDraw < count ? first + kPerDraw : count;
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>((last - first) * 3));
      for (int i = first; i < last; ++i) {
        const Tri& t = tris[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k) {
          GXPosition3f32(t.x[k] + shift, t.y[k], t.z);
          GXColor1u32(kVertexColor);
          GXTexCoord2f32(t.s[k], t.t[k]);
        }
      }
      GXEnd();
    }
  }

  // The triangles, the display copy into xfb and the clear.
  void DrawFrame() {
    DrawTriangles();
    GXCopyDisp(xfb.data(), GX_TRUE);
  }

  // Linear fog over the depths from kFogStart to kFogEnd, towards kFogColor,
  // as the course's levels have it.
  static constexpr f32 kFogStart = 0.2f, kFogEnd = 0.9f;
  static constexpr GXColor kFogColor{0xE0, 0x80, 0x30, 0xFF};
  void SetFog() { GXSetFog(GX_FOG_ORTHO_LIN, kFogStart, kFogEnd, 0.0f, 1.0f, kFogColor); }

  f32 shift = 0;  // every triangle moved right by this many pixels
  std::vector<Tri> tris;
  std::vector<u8> texture;
  std::vector<u8> xfb;
  GXTexObj obj;
};

}  // namespace RasterWorkload
