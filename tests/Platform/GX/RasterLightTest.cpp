// The software pipe's vertex lighting and the texture coordinates it makes
// from normals, checked by pixel values worked out by hand. Every scene
// is drawn on the pixel screen of RasterScene (view space is the screen:
// x right, y down, z towards the viewer) from display lists that carry a
// position, a normal and a colour per vertex, as the renderer sends them.
#include "Platform/BigEndian.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/TexelEncode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace RasterScene;

class RasterLightTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }
  void TearDown() override { End(); }
  TestSupport::ReportCapture reports;
};

constexpr f32 kPi = 3.14159265f;

// How a draw's normals are sent.
enum class Normals {
  F32,           // three floats in the vertex
  S8,            // three bytes in the vertex, 1.0 = 64
  S16Indexed,    // an 8-bit index into an array of 16-bit triples, 1.0 = 16384
  NbtF32,        // normal, binormal and tangent: nine floats in the vertex
  Nbt3Indexed,   // normal, binormal and tangent: three 16-bit indices into an array of float triples
};

struct LitVertex {
  f32 x, y;
  f32 nbt[3][3];  // normal, binormal, tangent
  u32 rgba;
};

// A vertex at (x, y) with normal n and colour rgba.
LitVertex At(f32 x, f32 y, const f32 n[3], u32 rgba = 0xFFFFFFFFu) {
  LitVertex v{x, y, {{n[0], n[1], n[2]}, {}, {}}, rgba};
  return v;
}

alignas(32) u8 gList[4096];
alignas(32) u8 gNormalArray[1024];

// Draws the vertices as one primitive from a display list, positions and
// colours sent directly, normals as asked.
void DrawLit(u32 primitive, const std::vector<LitVertex>& vertices, Normals form = Normals::F32) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  switch (form) {
    case Normals::F32:
      GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
      break;
    case Normals::S8:
      GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 0);  // the fraction is the pipe's own
      break;
    case Normals::S16Indexed:
      GXSetVtxDesc(GX_VA_NRM, GX_INDEX8);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 0);
      GXSetArray(GX_VA_NRM, gNormalArray, 6);
      break;
    case Normals::NbtF32:
      GXSetVtxDesc(GX_VA_NBT, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NBT, GX_NRM_NBT, GX_F32, 0);
      break;
    case Normals::Nbt3Indexed:
      GXSetVtxDesc(GX_VA_NBT, GX_INDEX16);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_NBT3, GX_F32, 0);
      GXSetArray(GX_VA_NRM, gNormalArray, 12);
      break;
  }
  std::memset(gList, 0, sizeof gList);
  u8* p = gList;
  *p++ = static_cast<u8>(primitive);
  Platform::StoreBE<u16>(p, static_cast<u16>(vertices.size()));
  p += 2;
  u32 entries = 0;  // of the normal array
  for (const LitVertex& v : vertices) {
    for (f32 c : {v.x, v.y, 0.0f}) Platform::StoreBE<f32>(p, c), p += 4;
    switch (form) {
      case Normals::F32:
        for (int c = 0; c < 3; ++c) Platform::StoreBE<f32>(p, v.nbt[0][c]), p += 4;
        break;
      case Normals::S8:
        for (int c = 0; c < 3; ++c) *p++ = static_cast<u8>(static_cast<s8>(std::lround(v.nbt[0][c] * 64.0f)));
        break;
      case Normals::S16Indexed:
        for (int c = 0; c < 3; ++c)
          Platform::StoreBE<s16>(gNormalArray + entries * 6 + c * 2, static_cast<s16>(std::lround(v.nbt[0][c] * 16384.0f)));
        *p++ = static_cast<u8>(entries++);
        break;
      case Normals::NbtF32:
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) Platform::StoreBE<f32>(p, v.nbt[r][c]), p += 4;
        break;
      case Normals::Nbt3Indexed:
        // The three vectors stored in the array in reverse order, each named by its own index.
        for (int r = 0; r < 3; ++r) {
          const u32 entry = entries + 2 - r;
          for (int c = 0; c < 3; ++c) Platform::StoreBE<f32>(gNormalArray + entry * 12 + c * 4, v.nbt[r][c]);
          Platform::StoreBE<u16>(p, static_cast<u16>(entry)), p += 2;
        }
        entries += 3;
        break;
    }
    Platform::StoreBE<u32>(p, v.rgba), p += 4;
  }
  const u32 bytes = static_cast<u32>((p - gList + 31) / 32 * 32);
  GXCallDisplayList(gList, bytes);
}

// A right triangle over the pixels (0..7, 0..7), every vertex with the
// normal n and colour rgba.
void LitTriangle(const f32 n[3], u32 rgba = 0xFFFFFFFFu, Normals form = Normals::F32) {
  DrawLit(GX_TRIANGLES, {At(0, 0, n, rgba), At(8, 0, n, rgba), At(0, 8, n, rgba)}, form);
}

// A light at infinity `degrees` from the viewer, turned about the y axis.
GXLightObj Directional(f32 degrees, GXColor color) {
  GXLightObj l{};
  const f32 a = degrees * kPi / 180.0f;
  GXInitLightColor(&l, color);
  GXInitLightPos(&l, std::sin(a) * 1e18f, 0.0f, std::cos(a) * 1e18f);
  GXInitLightAttn(&l, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  return l;
}

const f32 kFacing[3] = {0.0f, 0.0f, 1.0f};  // towards the viewer
const GXColor kLight{200, 120, 40, 160};
const GXColor kAmbient{20, 30, 40, 50};
const GXColor kWhite{255, 255, 255, 255};

// One channel (colour and alpha 0) lit by light 0 with a white register material.
void LitChannel(GXDiffuseFn diffuse, GXAttnFn attn, GXColor ambient = kAmbient, GXColorSrc ambSrc = GX_SRC_REG,
                GXColorSrc matSrc = GX_SRC_REG, u32 mask = GX_LIGHT0) {
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, ambSrc, matSrc, mask, diffuse, attn);
  GXSetChanAmbColor(GX_COLOR0A0, ambient);
  GXSetChanMatColor(GX_COLOR0A0, kWhite);
}

void Load(const GXLightObj& l, u32 id = GX_LIGHT0) { GXLoadLightObjImm(&l, id); }

// The lit colour and alpha of pixel (x, y) after `draw`: the frame buffer
// keeps no alpha, so the draw is made a second time with the rasterised
// alpha as its colour.
u32 LitPixel(const std::function<void()>& draw, int x = 2, int y = 2) {
  draw();
  const u32 rgb = Pixel(x, y) & 0xFFFFFF00u;
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);
  draw();
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  return rgb | (Pixel(x, y) >> 24);
}

// --- Directional lights ------------------------------------------------------------------

TEST_F(RasterLightTest, DirectionalLightFollowsTheDiffuseFunctionAndTheAngle) {
  // Light colour (200, 120, 40, 160) at cos 1, 0.5 and -0.5 over the
  // ambient (20, 30, 40, 50), times a white material.
  struct Case {
    const char* name;
    f32 degrees;
    GXDiffuseFn diffuse;
    GXColor ambient;
    u32 rgba;
  } cases[] = {
      {"clamp, facing the light", 0.0f, GX_DF_CLAMP, kAmbient, 0xDC9650D2u},             // 220 150 80 210
      {"clamp, 60 degrees: half the light", 60.0f, GX_DF_CLAMP, kAmbient, 0x785A3C82u},  // 120 90 60 130
      {"clamp, 120 degrees: the ambient alone", 120.0f, GX_DF_CLAMP, kAmbient, 0x141E2832u},
      {"sign, 60 degrees: half the light", 60.0f, GX_DF_SIGN, kAmbient, 0x785A3C82u},
      {"sign, 120 degrees: half the light taken away, not below zero", 120.0f, GX_DF_SIGN, kAmbient, 0x00001400u},
      {"none, 120 degrees: the whole light", 120.0f, GX_DF_NONE, kAmbient, 0xDC9650D2u},
      {"the sum is clamped at one", 0.0f, GX_DF_CLAMP, GXColor{100, 200, 240, 250}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Load(Directional(c.degrees, kLight));
    LitChannel(c.diffuse, GX_AF_NONE, c.ambient);
    EXPECT_EQ(LitPixel([] { LitTriangle(kFacing); }), c.rgba);
    EXPECT_EQ(CountOther(0, 0, 4, 4, Pixel(2, 2)), 0) << "the same at every pixel";
  }
}

TEST_F(RasterLightTest, ChannelsTakeMaterialAmbientAndLightsAsSet) {
  struct Case {
    const char* name;
    std::function<void()> set;
    u32 vertex;  // the vertices' colour
    u32 rgba;
  } cases[] = {
      {"ambient from the vertex", [] { LitChannel(GX_DF_CLAMP, GX_AF_NONE, kAmbient, GX_SRC_VTX); }, 0x0A141E28u,
       0x6E503278u},  // (10 20 30 40) + half the light
      {"material from the vertex times the light",
       [] { LitChannel(GX_DF_CLAMP, GX_AF_NONE, GXColor{0, 0, 0, 0}, GX_SRC_REG, GX_SRC_VTX); }, 0x80FF4080u,
       0x323C0528u},  // (128 255 64 128) x (100 60 20 80) / 255
      {"a light outside the mask adds nothing",
       [] { LitChannel(GX_DF_CLAMP, GX_AF_NONE, kAmbient, GX_SRC_REG, GX_SRC_REG, 0x2); }, 0xFFFFFFFFu, 0x141E2832u},
      {"lights of the mask add up",
       [] {
         Load(Directional(60.0f, GXColor{10, 20, 30, 40}), 0x4);
         LitChannel(GX_DF_CLAMP, GX_AF_NONE, kAmbient, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | 0x4);
       },
       0xFFFFFFFFu, 0x7D644B96u},  // + (5 10 15 20)
      {"colour lit, alpha not",
       [] {
         LitChannel(GX_DF_CLAMP, GX_AF_NONE);
         GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
         GXSetChanMatColor(GX_ALPHA0, GXColor{0, 0, 0, 77});
       },
       0xFFFFFFFFu, 0x785A3C4Du},
      {"alpha lit with its own diffuse function",
       [] {
         LitChannel(GX_DF_CLAMP, GX_AF_NONE);
         GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_NONE);
       },
       0xFFFFFFFFu, 0x785A3CD2u},  // alpha 50 + 160
      {"unlit: the material alone", [] { GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE); },
       0x11223344u, 0x11223344u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Load(Directional(60.0f, kLight));
    c.set();
    EXPECT_EQ(LitPixel([&] { LitTriangle(kFacing, c.vertex); }), c.rgba);
  }
}

TEST_F(RasterLightTest, NormalsReadTheSameInEveryFormAndThroughTheNormalMatrix) {
  // The normal (0.5, 0, 0.75) under a light along +x: half the light
  // (200, 120, 40, 160) over the ambient. The pipe does not rescale
  // normals, so only nx counts (and every form holds these values exactly).
  const f32 n[3] = {0.5f, 0.0f, 0.75f};
  const u32 expected = 0x785A3C82u;  // 120 90 60 130
  for (Normals form : {Normals::F32, Normals::S8, Normals::S16Indexed, Normals::NbtF32, Normals::Nbt3Indexed}) {
    SCOPED_TRACE(static_cast<int>(form));
    Begin();
    Load(Directional(90.0f, kLight));
    LitChannel(GX_DF_CLAMP, GX_AF_NONE);
    EXPECT_EQ(LitPixel([&] { LitTriangle(n, 0xFFFFFFFFu, form); }), expected);
  }
  // The normal matrix turns the vertex's normal (0, 0.5, 0.75) into (0.5, 0, 0.75).
  Begin();
  Load(Directional(90.0f, kLight));
  LitChannel(GX_DF_CLAMP, GX_AF_NONE);
  Mtx turn = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};  // (x, y, z) -> (y, -x, z)
  GXLoadNrmMtxImm(turn, GX_PNMTX0);
  const f32 sent[3] = {0.0f, 0.5f, 0.75f};
  EXPECT_EQ(LitPixel([&] { LitTriangle(sent); }), expected) << "the normal is turned by the normal matrix before lighting";
}

// --- Local lights: spot and distance attenuation --------------------------------------------

// Single pixels (points) at chosen places, each lit by a light 10 pixels in
// front of the screen above the pixel (20.5, 20.5) and pointing at it.
TEST_F(RasterLightTest, SpotAndDistanceAttenuationDependOnTheAngleAndDistance) {
  struct Case {
    const char* name;
    f32 a[3], k[3];
    GXDiffuseFn diffuse;
    f32 dx;  // the point's offset from the spot's centre, along x
    u32 rgba;
  } cases[] = {
      // Straight below: cos 1, distance 10.
      {"distance: 1 / (1 + 0.1 d + 0.01 d^2) = 1/3", {1, 0, 0}, {1, 0.1f, 0.01f}, GX_DF_NONE, 0.0f, 0x50281443u},
      {"angle: c at 45 degrees, times the clamped diffuse cosine", {0, 1, 0}, {1, 0, 0}, GX_DF_CLAMP, 10.0f,
       0x783C1E64u},  // 240 120 60 200 x 0.5
      {"outside the cone: max(0, -9 + 10 c) is zero", {-9, 10, 0}, {1, 0, 0}, GX_DF_CLAMP, 10.0f, 0x00000000u},
      {"inside the cone: -9 + 10 c = 1 straight below", {-9, 10, 0}, {1, 0, 0}, GX_DF_CLAMP, 0.0f, 0xF0783CC8u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    GXLightObj l{};
    GXInitLightColor(&l, GXColor{240, 120, 60, 200});
    GXInitLightPos(&l, 20.5f, 20.5f, 10.0f);
    GXInitLightDir(&l, 0.0f, 0.0f, -1.0f);
    GXInitLightAttn(&l, c.a[0], c.a[1], c.a[2], c.k[0], c.k[1], c.k[2]);
    Load(l);
    LitChannel(c.diffuse, GX_AF_SPOT, GXColor{0, 0, 0, 0});
    const f32 x = 20.5f + c.dx;
    EXPECT_EQ(LitPixel([&] { DrawLit(GX_POINTS, {At(x, 20.5f, kFacing)}); }, static_cast<int>(x), 20), c.rgba);
  }
}

TEST_F(RasterLightTest, SpecularLightShinesAlongTheHalfAngle) {
  // A light at infinity towards the viewer with half-angle direction +z
  // and attenuation c^2 (a = 0 0 1, k = 1 0 0), no diffuse function.
  struct Case {
    const char* name;
    f32 degrees;  // the normal turned about y from the viewer
    u32 rgba;
  } cases[] = {
      {"along the half angle: the whole light", 0.0f, 0xC87828A0u},
      {"60 degrees off: c^2 = 1/4", 60.0f, 0x321E0A28u},
      {"facing away from the light: none", 120.0f, 0x00000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    GXLightObj l{};
    GXInitLightColor(&l, kLight);
    GXInitLightPos(&l, 0.0f, 0.0f, 1e18f);
    GXInitLightDir(&l, 0.0f, 0.0f, -1.0f);  // the reverse of the half angle
    GXInitLightAttn(&l, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    Load(l, 0x80);
    LitChannel(GX_DF_NONE, GX_AF_SPEC, GXColor{0, 0, 0, 0}, GX_SRC_REG, GX_SRC_REG, 0x80);
    const f32 a = c.degrees * kPi / 180.0f;
    const f32 n[3] = {std::sin(a), 0.0f, std::cos(a)};
    EXPECT_EQ(LitPixel([&] { LitTriangle(n); }), c.rgba);
  }
}

// --- Texture coordinates from normals -----------------------------------------------------------

// A 4 x 4 RGBA8 texture whose texel (x, y) is (16 x + 1, 16 y + 1, 0, 255).
std::vector<u8>& Grid() {
  static std::vector<u8> image = [] {
    std::vector<u8> rgba(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        u8* t = &rgba[(y * 4 + x) * 4];
        t[0] = static_cast<u8>(16 * x + 1), t[1] = static_cast<u8>(16 * y + 1), t[2] = 0, t[3] = 255;
      }
    return Tools::EncodeTexels(GX_TF_RGBA8, rgba.data(), 4, 4);
  }();
  return image;
}

TEST_F(RasterLightTest, SphereMapCoordinatesComeFromTheNormal) {
  // The renderer's sphere map: the normal through texture matrix 0, made a
  // unit vector, then halved and moved by a half by a post-transform
  // matrix. A unit normal (nx, ny, nz) reads texel (floor(4 (nx + 1) / 2),
  // floor(4 (ny + 1) / 2)); nx and ny of +-0.25 and +-0.75 land on texel centres.
  struct Case {
    const char* name;
    GXTexGenSrc src;
    f32 nbt[3][3];
    f32 turn;  // texture matrix: scale of x (-1 mirrors it)
    u32 rgba;
  } cases[] = {
      {"normal (0.75, -0.25, ...) sent twice as long: texel (3, 1)", GX_TG_NRM, {{1.5f, -0.5f, 1.2247449f}}, 1.0f,
       0x311100FFu},
      {"normal (-0.25, 0.75, ...): texel (1, 3)", GX_TG_NRM, {{-0.25f, 0.75f, 0.6123724f}}, 1.0f, 0x113100FFu},
      {"through a texture matrix that mirrors x: texel (0, 2)", GX_TG_NRM, {{0.75f, 0.25f, 0.6123724f}}, -1.0f,
       0x012100FFu},
      {"from the binormal: texel (0, 1)", GX_TG_BINRM, {{0, 0, 1}, {-0.75f, -0.25f, 0.6123724f}}, 1.0f, 0x011100FFu},
  };
  for (const Case& c : cases)
    for (Normals form : {Normals::NbtF32, Normals::Nbt3Indexed}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(static_cast<int>(form));
      Begin();
      Texture(Grid().data(), 4, 4, GX_TF_RGBA8);
      Mtx m = {{c.turn, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
      GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
      Mtx sphere = {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0, 1}};
      GXLoadTexMtxImm(sphere, GX_PTTEXMTX4, GX_MTX3x4);
      GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, c.src, GX_TEXMTX0, GX_TRUE, GX_PTTEXMTX4);
      LitVertex v = At(0, 0, c.nbt[0]);
      std::memcpy(v.nbt, c.nbt, sizeof v.nbt);
      std::vector<LitVertex> tri(3, v);
      tri[1].x = 8, tri[2].y = 8;
      DrawLit(GX_TRIANGLES, tri, form);
      EXPECT_EQ(Pixel(2, 2), c.rgba);
    }
}

}  // namespace
