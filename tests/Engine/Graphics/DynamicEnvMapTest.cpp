/*
 * Follows a sphere map from its mesh to its pixels: the normal for a point on the disc, the
 * display list built from such normals, the slot a registered cube texture gets, and the six
 * passes that fill the slot when a 3-D viewport starts. The display must be started first because
 * that builds the list, and the screen target must exist because its shared buffer holds the slot
 * images. The slot list is static and outlives a test, so each cube texture unregisters itself
 * when it goes.
 */
#include "Engine/Graphics/DynamicEnvMap.h"

#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GXTexel.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;
using Env = WiiDynamicEnvMap;

u32 Word(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// The corner (1, 1) lies 1.414 from the centre, so it is scaled back to length 0.99 and z becomes
// the square root of 1 - 0.9801, about 0.141. Stopping short of 1 keeps z above zero at the rim.
TEST(SphereMapTest, TheCornerIsPulledInToTheRimAndTheCentreFacesTheViewer) {
  float x, y, z;
  SphereMapPosToNormal(x, y, z, 1.0f, 1.0f);
  EXPECT_NEAR(std::sqrt(x * x + y * y), 0.99f, 1e-6f);
  EXPECT_NEAR(z, std::sqrt(1.0f - 0.9801f), 1e-4f);
  EXPECT_NEAR(z, 0.141f, 1e-3f);
  SphereMapPosToNormal(x, y, z, 0.0f, 0.0f);
  EXPECT_EQ(z, 1.0f);
  SphereMapPosToNormal(x, y, z, 0.6f, -0.3f);
  EXPECT_EQ(x, 0.6f) << "inside the rim the point is kept";
  EXPECT_EQ(y, -0.3f);
}

// A cube texture of the renderer's own: seven objects, the six faces over
// their own texels.
struct CubeTexture {
  CubeTexture() {
    texture.numTextures = Texture::kCubeTextures;
    texture.tex = objects;
    for (int f = 0; f < 6; ++f)
      GXInitTexObj(&objects[f], faces[f], 4, 4, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_FALSE);
  }
  // Unregisters first so that the static slot list keeps no pointer to a dead texture, then takes
  // back the object array, which belongs to this struct and not to the texture.
  ~CubeTexture() {
    Env::Unregister(&texture);
    texture.numTextures = 0;
    texture.tex = nullptr;
  }
  // A 4 by 4 RGB565 image is 16 texels of two bytes, exactly 32, and GX wants texture data on
  // 32-byte boundaries.
  alignas(32) u8 faces[6][32] = {};
  GXTexObj objects[Texture::kCubeTextures] = {};
  Texture texture;
};

class DynamicEnvMapTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    RenderState::Startup();
    screen.Create(Display::GetScreenWidth(), Display::GetScreenHeight());
  }
  void TearDown() override {
    screen.Destroy();
    TestSupport::StopDisplay();
  }
  ScreenRenderTargetWii screen;  // its shared buffer holds the sphere maps
};

TEST_F(DynamicEnvMapTest, TheMeshListHasTheSizeOfItsThirtyRows) {
  ASSERT_NE(Env::displayList, nullptr) << "built at the display's start-up";
  EXPECT_EQ(Env::displayListSize, 45120u);
  EXPECT_EQ(Word(Env::displayList) % 32, 0u);
  // One strip is a command byte, a 16-bit vertex count and 62 vertices (two for each of 31
  // columns) of six floats: 1491 bytes. Thirty strips use 44730 of the 45120 bytes.
  const u32 strip = 3 + 62 * 24;
  EXPECT_EQ(Env::displayListUsed, 30 * strip);
  // Row 7, column 12, the upper vertex of the pair: position (u, v', 0)
  // and the reflected direction of its sphere normal.
  const u8* row = Env::displayList + 7 * strip;
  EXPECT_EQ(row[0], static_cast<u32>(GX_TRIANGLESTRIP) | static_cast<u32>(GX_VTXFMT7));
  EXPECT_EQ(Platform::LoadBE<u16>(row + 1), 62);
  // The upper vertex comes second in its pair, so column 12's is number 25, 600 bytes past the
  // strip header. It lies on the edge shared with row 8, which gives v = 2 * 8 / 30 - 1, about
  // -0.467, with u = -0.2.
  const u8* vtx = row + 3 + (12 * 2 + 1) * 24;
  const float u = 2.0f * 12 / 30 - 1.0f, v = 2.0f * 8 / 30 - 1.0f;
  float nx, ny, nz;
  SphereMapPosToNormal(nx, ny, nz, u, v);
  // The last three values reflect the view axis (0, 0, 1) about the normal n: 2 * nz * n minus the
  // axis. At the centre, where n is the axis itself, the result is the axis again.
  const float want[6] = {u, v, 0.0f, 2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Platform::LoadBE<f32>(vtx + 4 * i), want[i]) << i;
  // The unused tail must be zero, since the whole size is sent to the pipe, which reads zero bytes
  // as no-ops.
  for (u32 i = Env::displayListUsed; i < Env::displayListSize; ++i) ASSERT_EQ(Env::displayList[i], 0) << i;

  // The pipe reads it as 30 strips of 62 vertices.
  Env::Init(30);
  // A display list does not carry its vertex layout. Direct float position and normal make 12 + 12
  // bytes, matching the 24-byte step; another layout would put the pipe out of step with the data.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  const int misuse = Platform::GX::MisuseCount();
  GXCallDisplayList(Env::displayList, Env::displayListSize);
  EXPECT_EQ(Platform::GX::MisuseCount(), misuse);
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 30u);
  EXPECT_EQ(f.draws[29].vertices.size(), 62u);
  EXPECT_EQ(f.draws[29].vertices[61].pos[1], 1.0f);
}

TEST_F(DynamicEnvMapTest, TwoSlotsATextureThatFindsNoneKeepsItsObjectAndAFreedSlotIsReused) {
  // On the heap: the pipe takes only low addresses.
  auto pa = std::make_unique<CubeTexture>(), pb = std::make_unique<CubeTexture>(), pc = std::make_unique<CubeTexture>();
  CubeTexture &a = *pa, &b = *pb, &c = *pc;
  c.objects[6].image = 0x1234;
  Env::Register(&a.texture);
  Env::Register(&b.texture);
  Env::Register(&c.texture);
  EXPECT_EQ(Env::texList[0], &a.texture);
  EXPECT_EQ(Env::texList[1], &b.texture);
  EXPECT_EQ(a.objects[6].image, Word(Env::SlotImage(0)));
  EXPECT_EQ(b.objects[6].image, Word(Env::SlotImage(1)));
  EXPECT_EQ(Env::SlotImage(1) - Env::SlotImage(0), static_cast<std::ptrdiff_t>(Env::SPHERE_MAP_TEXSIZE));
  EXPECT_EQ(Env::SlotImage(1) + Env::SPHERE_MAP_TEXSIZE,
            ScreenRenderTargetWii::SharedBuffer + ScreenRenderTargetWii::SharedBufferSize)
      << "the last 256 KB of the shared buffer";
  EXPECT_EQ(a.objects[6].width, 256);
  EXPECT_EQ(a.objects[6].format, static_cast<u8>(GX_TF_RGB565));
  EXPECT_EQ(c.objects[6].image, 0x1234u) << "a third cube map gets no sphere map";

  Env::Register(&a.texture);
  EXPECT_EQ(Env::texList[1], &b.texture) << "registered again: same slot";
  // Leaves a hole in slot 0 while the second texture stays in slot 1; the next registration takes
  // the hole.
  Env::Unregister(&a.texture);
  EXPECT_EQ(Env::texList[0], nullptr);
  Env::Register(&c.texture);
  EXPECT_EQ(Env::texList[0], &c.texture);
  EXPECT_EQ(c.objects[6].image, Word(Env::SlotImage(0)));
}

TEST_F(DynamicEnvMapTest, EachSphereMapIsDrawnFromItsSixFacesAtTheStartOfA3DViewport) {
  Viewport ui(Viewport::VIEWPORT_UI), threeD(Viewport::VIEWPORT_3D);
  Platform::GX::Frame before = Platform::GX::CurrentFrame();
  threeD.Start(&screen);
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), CallId::GXCallDisplayList),
            Platform::GX::CountCalls(before, CallId::GXCallDisplayList))
      << "nothing without a registered texture";

  auto cubeOnHeap = std::make_unique<CubeTexture>();
  CubeTexture& cube = *cubeOnHeap;
  Env::Register(&cube.texture);
  ui.Start(&screen);
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), CallId::GXCallDisplayList), 0)
      << "only 3-D viewports update it";
  Math::Matrix43 camera;
  camera.MakeEuler(0.3f, 0.2f, 0.0f);
  camera.SetPos(5.0f, 1.0f, -2.0f);
  threeD.SetCameraMatrix(camera);
  threeD.Start(&screen);

  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  std::vector<u32> faces;
  int lists = 0, copies = 0;
  for (const Platform::GX::Call& call : f.calls) {
    if (call.id == CallId::GXCallDisplayList) {
      ++lists;
      EXPECT_EQ(call.args[0], static_cast<f64>(Word(Env::displayList)));
      EXPECT_EQ(call.args[1], static_cast<f64>(Env::displayListSize));
    }
    if (call.id == CallId::GXCopyTex) {
      ++copies;
      EXPECT_EQ(call.args[0], static_cast<f64>(Word(Env::SlotImage(0))));
      EXPECT_EQ(call.args[1], 0.0) << "no clear";
    }
  }
  // Six passes but one copy: the faces are blended together first, and the finished image goes to
  // the slot once.
  EXPECT_EQ(lists, 6);
  EXPECT_EQ(copies, 1);
  ASSERT_EQ(f.draws.size(), 6u * 30u);
  for (int face = 0; face < 6; ++face) {
    // Each pass replays the list as 30 draws, so face 2 starts at draw 60.
    const Platform::GX::State& s = f.draws[static_cast<size_t>(face) * 30].state;
    EXPECT_EQ(s.texMap[0].image, Word(cube.faces[face])) << face;
    EXPECT_EQ(s.texMap[1].image, Word(Env::s_borderLookupPixels));
    EXPECT_FALSE(s.zCompare);
    EXPECT_EQ(s.blendSrc, static_cast<u32>(GX_BL_SRCALPHA));
    EXPECT_EQ(s.numTevStages, 2u);
    EXPECT_EQ(s.tev[0].texSwap, static_cast<u32>(GX_TEV_SWAP2));
    EXPECT_EQ(s.swapTable[2][0], static_cast<u32>(GX_CH_GREEN));
    EXPECT_EQ(s.texGen[0].src, static_cast<u32>(GX_TG_NRM));
    EXPECT_EQ(s.chan[GX_ALPHA0].attn, static_cast<u32>(GX_AF_SPEC));
    // The face's texture matrix: the light frustum times the face's turn
    // times the camera's rotation with its first and third rows negated.
    Mtx lf, rot, cam, m;
    // The 1.02 opening at distance 1 is slightly wider than a quarter turn: a direction at 45
    // degrees lands at 0.5 + 0.5 / 1.02, about 0.99, just inside the face's edge.
    C_MTXLightFrustum(lf, 1.02f, -1.02f, -1.02f, 1.02f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    PSMTXRotRad(rot, Env::axis1[face], Env::angle1[face] * 0.017453292f);
    std::memcpy(cam, camera.AsMtx(), sizeof(Mtx));
    // Clearing the fourth column drops the camera's position, as directions only turn. Negating
    // two rows amounts to a half turn about the y axis, so nothing is mirrored.
    for (int r = 0; r < 3; ++r) {
      cam[r][3] = 0.0f;
      for (int c = 0; c < 3; ++c)
        if (r != 1) cam[r][c] = -cam[r][c];
    }
    // The right-hand matrix applies first: a normal is turned by the camera, then by the face's
    // rotation, then projected.
    PSMTXConcat(lf, rot, m);
    PSMTXConcat(m, cam, m);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(s.texMtx[0][r][c], m[r][c]) << face << " " << r << c;
  }
  // Stage and swap settings persist in the pipe, so a table still feeding green into red would
  // discolour later draws that select it.
  const Platform::GX::State after = Platform::GX::GetState();
  EXPECT_EQ(after.tev[0].texSwap, static_cast<u32>(GX_TEV_SWAP0)) << "swap mode reset";
  EXPECT_EQ(after.swapTable[2][0], static_cast<u32>(GX_CH_RED));
  EXPECT_TRUE(after.zCompare) << "the render mode ended";
}

// Drawn by the software pipe: each face lights (in alpha) the half of the
// mesh whose normals, the reflected directions, turn towards it and is
// projected by those normals, so the sphere map shows the front face at
// its centre, the back face at its rim and corners, and the four side faces
// around the centre. A side face shows at 60%: the centre face's border
// lookup keeps 40% at its clamped edge, which reaches into the side faces.
TEST_F(DynamicEnvMapTest, TheSphereMapShowsEachFaceWhereTheReflectedDirectionMeetsIt) {
  Platform::GX::SetRasterising(true);
  auto cubeOnHeap = std::make_unique<CubeTexture>();
  CubeTexture& cube = *cubeOnHeap;
  // Red, green, blue, yellow, cyan, magenta.
  static const u16 kFaceColours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
  // Each face is one flat colour, so a result does not depend on which of its texels is sampled,
  // only on how the faces are mixed.
  for (int f = 0; f < 6; ++f)
    for (int t = 0; t < 16; ++t) Platform::StoreBE<u16>(cube.faces[f] + 2 * t, kFaceColours[f]);
  Env::Register(&cube.texture);
  Viewport threeD(Viewport::VIEWPORT_3D);
  threeD.Start(&screen);
  Platform::GX::SetRasterising(false);

  auto at = [](u32 x, u32 y) {
    const GXColor c = Platform::GX::ReadTexel(Env::SlotImage(0), GX_TF_RGB565, Env::SPHERE_MAP_SIZE, x, y, nullptr);
    return (static_cast<u32>(c.r) << 16) | (static_cast<u32>(c.g) << 8) | c.b;
  };
  EXPECT_EQ(at(128, 128), 0x00FFFFu) << "the centre: the face behind the viewer";
  EXPECT_EQ(at(0, 0), 0xFF00FFu) << "a corner: the face ahead";
  EXPECT_EQ(at(255, 255), 0xFF00FFu);
  // The side faces mix 60% of their own colour with 40% cyan, so blue gives (0, 0.4, 1). In
  // RGB565, 40% green is stored as 25 of 63 and reads back as 0x65, while 40% blue is 12 of 31 and
  // reads back as 0x63.
  EXPECT_EQ(at(128, 64), 0x0065FFu) << "above the centre: blue over 40% cyan";
  EXPECT_EQ(at(64, 128), 0x00FF63u) << "left of it: green";
  EXPECT_EQ(at(192, 128), 0x9C6963u) << "right of it: red";
  EXPECT_EQ(at(128, 192), 0x9CFF63u) << "below it: yellow";
}

}  // namespace
