#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

class GXTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Platform::GX::Reset();
    Platform::SetReportSink([](const char*) {});
  }
  void TearDown() override { Platform::SetReportSink(nullptr); }

  static void Quad(s16 x, s16 y) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
      GXPosition3s16(static_cast<s16>(x + (i == 1 || i == 2 ? 16 : 0)), static_cast<s16>(y + (i >= 2 ? 16 : 0)), 0);
      GXTexCoord2s16(static_cast<s16>(i * 8), static_cast<s16>(i * 4));
    }
    GXEnd();
  }
};

TEST_F(GXTest, AddressesAboveTheLowArenaStopInsteadOfBeingCut) {
  // The pipe keeps addresses in 32-bit words; a host stack buffer lies far
  // above what such a word holds.
  alignas(32) unsigned char high[64];
  GXTexObj obj;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GXInit", [&] { GXInit(high, sizeof high); }},
      {"GXInitTexObj", [&] { GXInitTexObj(&obj, high, 8, 8, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE); }},
      {"GXCopyDisp", [&] { GXCopyDisp(high, GX_TRUE); }},
      {"GXSetArray", [&] { GXSetArray(GX_VA_POS, high, 6); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_SYSTEM_STOP(call(), "does not fit a 32-bit word");
  }
}

TEST_F(GXTest, CopyEndsTheFrameAndTheLastFramesAreKept) {
  static int dest[1];
  for (int frame = 0; frame < Platform::GX::kKeptFrames + 4; ++frame) {
    for (int q = 0; q <= frame % 3; ++q) Quad(static_cast<s16>(q * 16), 0);
    GXCopyDisp(dest, frame % 2 ? GX_TRUE : GX_FALSE);
  }
  EXPECT_EQ(Platform::GX::CompletedFrames(), static_cast<u32>(Platform::GX::kKeptFrames + 4));
  std::vector<Platform::GX::Frame> frames = Platform::GX::RecentFrames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(Platform::GX::kKeptFrames));
  for (size_t i = 0; i < frames.size(); ++i) {
    const u32 number = static_cast<u32>(i + 4);
    EXPECT_EQ(frames[i].number, number);
    EXPECT_EQ(frames[i].draws.size(), number % 3 + 1);
    EXPECT_EQ(frames[i].copyClear, number % 2 == 1);
    EXPECT_EQ(frames[i].copyDest, static_cast<u32>(reinterpret_cast<uintptr_t>(dest)));
    EXPECT_EQ(Platform::GX::CountCalls(frames[i], Platform::GX::CallId::GXEnd), static_cast<int>(number % 3 + 1));
  }
  EXPECT_TRUE(Platform::GX::CurrentFrame().calls.empty());
}

TEST_F(GXTest, VerticesAreScaledByTheirFormatsFractionBits) {
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_S16, 8);
  GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3);
  GXPosition3s16(16, -32, 8);
  GXTexCoord2s16(256, 128);
  GXColor4u8(0x11, 0x22, 0x33, 0x44);
  GXPosition2f32(1.5f, 2.5f);
  GXColor1u32(0xAABBCCDDu);
  GXPosition3f32(0.0f, 0.0f, -1.0f);
  GXEnd();
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 1u);
  const Platform::GX::Draw& d = f.draws[0];
  EXPECT_EQ(d.primitive, static_cast<u32>(GX_TRIANGLES));
  EXPECT_EQ(d.vtxFmt, 1u);
  ASSERT_EQ(d.vertices.size(), 3u);
  EXPECT_EQ(d.vertices[0].pos[0], 1.0f);
  EXPECT_EQ(d.vertices[0].pos[1], -2.0f);
  EXPECT_EQ(d.vertices[0].pos[2], 0.5f);
  EXPECT_EQ(d.vertices[0].tex[0], 1.0f);
  EXPECT_EQ(d.vertices[0].tex[1], 0.5f);
  EXPECT_EQ(d.vertices[0].color, 0x11223344u);
  EXPECT_EQ(d.vertices[1].pos[2], 0.0f);
  EXPECT_EQ(d.vertices[1].color, 0xAABBCCDDu);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

TEST_F(GXTest, DrawKeepsTheStateOfItsOwnMomentSharedUntilAChange) {
  GXSetCullMode(GX_CULL_NONE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  Quad(0, 0);
  GXSetCullMode(GX_CULL_ALL);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  Quad(0, 0);
  GXInvalidateTexAll();  // changes no state
  Quad(16, 0);
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  EXPECT_EQ(f.draws[0].state->cullMode, static_cast<u32>(GX_CULL_NONE));
  EXPECT_EQ(f.draws[0].state->blendMode, static_cast<u32>(GX_BM_BLEND));
  EXPECT_EQ(f.draws[1].state->cullMode, static_cast<u32>(GX_CULL_ALL));
  EXPECT_EQ(Platform::GX::GetState().blendDst, static_cast<u32>(GX_BL_ZERO));
  GXCullMode cull;
  GXGetCullMode(&cull);
  EXPECT_EQ(cull, GX_CULL_ALL);
  // Draws between two changes share one copy of the state; a kept copy of
  // the log holds its states after the pipe has moved on.
  EXPECT_NE(&*f.draws[0].state, &*f.draws[1].state);
  EXPECT_EQ(&*f.draws[1].state, &*f.draws[2].state);
  Platform::GX::Reset();
  EXPECT_EQ(f.draws[0].state->cullMode, static_cast<u32>(GX_CULL_NONE));
  EXPECT_EQ(f.draws[2].state->cullMode, static_cast<u32>(GX_CULL_ALL));
}

TEST_F(GXTest, AFramesLogIsBoundedWhateverTheNumberOfDraws) {
  // Each quad follows a change, so each logs a copy of the state besides
  // its draw, four vertices and two calls.
  const size_t perQuad = sizeof(Platform::GX::State) + sizeof(Platform::GX::Draw) + 4 * sizeof(Platform::GX::Vertex) +
                         2 * sizeof(Platform::GX::Call);
  const int quads = static_cast<int>(Platform::GX::kMaxLogBytes / perQuad) + 200;
  for (int i = 0; i < quads; ++i) {
    GXSetCullMode(i % 2 ? GX_CULL_NONE : GX_CULL_FRONT);
    Quad(0, 0);
  }
  static int dest[1];
  GXCopyDisp(dest, GX_TRUE);
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  size_t bytes = f.calls.size() * sizeof(Platform::GX::Call);
  for (size_t i = 0; i < f.draws.size(); ++i) {
    bytes += sizeof(Platform::GX::Draw) + f.draws[i].vertices.size() * sizeof(Platform::GX::Vertex);
    if (i == 0 || &*f.draws[i].state != &*f.draws[i - 1].state) bytes += sizeof(Platform::GX::State);
  }
  EXPECT_LE(bytes, Platform::GX::kMaxLogBytes);
  EXPECT_GT(f.draws.size(), static_cast<size_t>(quads) - 250);
  EXPECT_LT(f.draws.size(), static_cast<size_t>(quads));
  // Every call is kept or counted; the copy that ended the frame is counted.
  EXPECT_EQ(f.calls.size() + f.unlogged, static_cast<size_t>(2 * quads + 1));
  EXPECT_EQ(Platform::GX::CountCalls(f, Platform::GX::CallId::GXCopyDisp), 0);
  // The next frame has a log of its own.
  Quad(0, 0);
  GXCopyDisp(dest, GX_TRUE);
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(f.draws.size(), 1u);
  EXPECT_EQ(f.calls.size(), 2u);
  EXPECT_EQ(f.unlogged, 0u);
}

TEST(GXLogTest, WithoutARecorderFramesKeepOnlyTheirNumberAndCopy) {
  Platform::GX::Reset();
  static int dest[1];
  for (int frame = 0; frame < 3; ++frame) {
    GXSetCullMode(GX_CULL_NONE);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    for (int i = 0; i < 3; ++i) GXPosition3f32(static_cast<f32>(i), 0.0f, 0.0f);
    GXEnd();
    GXCopyDisp(dest, GX_TRUE);
  }
  EXPECT_EQ(Platform::GX::CompletedFrames(), 3u);
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(f.number, 2u);
  EXPECT_EQ(f.copyDest, static_cast<u32>(reinterpret_cast<uintptr_t>(dest)));
  EXPECT_TRUE(f.copyClear);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_TRUE(f.draws.empty());
  EXPECT_EQ(f.unlogged, 0u);
  EXPECT_EQ(Platform::GX::GetState().cullMode, static_cast<u32>(GX_CULL_NONE));
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  {
    // A recorder keeps the calls from when it starts.
    Platform::GX::Recorder recorder;
    GXSetCullMode(GX_CULL_BACK);
    GXCopyDisp(dest, GX_FALSE);
  }
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(Platform::GX::CountCalls(f, Platform::GX::CallId::GXSetCullMode), 1);
  EXPECT_EQ(Platform::GX::CountCalls(f, Platform::GX::CallId::GXCopyDisp), 1);
  GXSetCullMode(GX_CULL_FRONT);
  EXPECT_TRUE(Platform::GX::CurrentFrame().calls.empty());
}

// A texture file's bias reaches the pipe as it is stored: whatever it
// holds, the texture object keeps what its fields can, so the pipe's
// conversion to sixteenths of a level stays in range.
TEST_F(GXTest, TextureLevelsAndBiasAreHeldToTheObjectsRange) {
  struct Case {
    f32 minLod, maxLod, bias;
    f32 wantMin, wantMax, wantBias;
  } cases[] = {
      {0.0f, 6.0f, 2.5f, 0.0f, 6.0f, 2.5f},
      {-3.0f, 1e9f, 1e30f, 0.0f, 10.0f, 3.96875f},
      {11.0f, -1.0f, -1e30f, 10.0f, 0.0f, -4.0f},
      {NAN, NAN, NAN, 0.0f, 0.0f, 0.0f},
      {INFINITY, -INFINITY, -INFINITY, 10.0f, 0.0f, -4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minLod << " " << c.maxLod << " " << c.bias);
    GXTexObj obj;
    GXInitTexObjLOD(&obj, GX_LIN_MIP_LIN, GX_LINEAR, c.minLod, c.maxLod, c.bias, GX_TRUE, GX_TRUE, GX_ANISO_1);
    EXPECT_EQ(obj.minLod, c.wantMin);
    EXPECT_EQ(obj.maxLod, c.wantMax);
    EXPECT_EQ(obj.lodBias, c.wantBias);
  }
}

TEST_F(GXTest, TexturesAreRecordedWithTheirTexelsAtLoadTime) {
  alignas(32) static u8 texels[288];
  GXTexObj obj;
  std::memset(texels, 0x11, sizeof texels);
  GXInitTexObj(&obj, texels, 24, 24, GX_TF_I4, GX_CLAMP, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(&obj, GX_NEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GX_TEXMAP2);
  Quad(0, 0);
  std::memset(texels, 0x22, sizeof texels);  // the same buffer, new texels
  GXLoadTexObj(&obj, GX_TEXMAP2);
  Quad(0, 0);
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 2u);
  const Platform::GX::Texture& first = f.draws[0].state->texMap[2];
  const Platform::GX::Texture& second = f.draws[1].state->texMap[2];
  EXPECT_TRUE(first.loaded);
  EXPECT_EQ(first.width, 24);
  EXPECT_EQ(first.format, static_cast<u32>(GX_TF_I4));
  EXPECT_EQ(first.wrapT, static_cast<u32>(GX_REPEAT));
  EXPECT_EQ(first.minFilter, static_cast<u32>(GX_NEAR));
  std::vector<u8> ones(288, 0x11), twos(288, 0x22);
  EXPECT_EQ(first.checksum, OSCalcCRC32(ones.data(), 288));
  EXPECT_EQ(second.checksum, OSCalcCRC32(twos.data(), 288));
  EXPECT_FALSE(f.draws[0].state->texMap[0].loaded);
}

// Texels and palette entries are summed only while something reads the
// sums (the log, the drawing pipe): a texture and a palette loaded while
// neither does are summed as logging starts, from their bytes then, so a
// run that neither draws nor logs pays nothing for them.
TEST(GXSums, ATextureAndAPaletteLoadedUnreadAreSummedWhenLoggingStarts) {
  Platform::GX::Reset();
  alignas(32) static u8 texels[288];
  alignas(32) static u16 entries[16];
  std::memset(texels, 0x33, sizeof texels);
  for (int i = 0; i < 16; ++i) entries[i] = static_cast<u16>(i * 0x1111);
  GXTexObj obj;
  GXInitTexObjCI(&obj, texels, 24, 24, GX_TF_C4, GX_CLAMP, GX_CLAMP, GX_FALSE, 1);
  GXLoadTexObj(&obj, GX_TEXMAP3);
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, entries, GX_TL_RGB565, 16);
  GXLoadTlut(&tlut, 1);
  EXPECT_FALSE(Platform::GX::GetState().texMap[3].summed) << "nothing reads the sum";
  EXPECT_FALSE(Platform::GX::GetState().tlut[1].summed);
  Platform::GX::Recorder log;
  const Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.texMap[3].summed);
  EXPECT_EQ(s.texMap[3].checksum, OSCalcCRC32(texels, sizeof texels));
  EXPECT_TRUE(s.tlut[1].summed);
  EXPECT_EQ(s.tlut[1].checksum, OSCalcCRC32(entries, sizeof entries));
}

TEST_F(GXTest, TextureBufferSizesFollowTheTiles) {
  struct Case {
    u16 w, h;
    u32 format;
    GXBool mipmap;
    u8 maxLod;
    u32 bytes;
  } cases[] = {
      {24, 24, GX_TF_I4, GX_FALSE, 0, 288},    // 3 x 3 tiles of 8 x 8
      {25, 1, GX_TF_I4, GX_FALSE, 0, 128},     // partial tiles count whole
      {8, 8, GX_TF_I8, GX_FALSE, 0, 64},       // 8 x 4 tiles
      {4, 4, GX_TF_RGBA8, GX_FALSE, 0, 64},    // 64-byte tiles
      {640, 456, GX_TF_RGB565, GX_FALSE, 0, 640u * 456u * 2u},
      {8, 8, GX_TF_RGBA8, GX_TRUE, 4, 256 + 64 + 64 + 64},  // 8, 4, 2, 1
  };
  for (const Case& c : cases) EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.format, c.mipmap, c.maxLod), c.bytes);
}

TEST_F(GXTest, MatricesLandInTheirSlots) {
  Mtx m;
  std::memset(m, 0, sizeof m);
  m[0][0] = 0.5f;
  m[1][3] = 7.0f;
  GXLoadTexMtxImm(m, GX_TEXMTX2, GX_MTX2x4);
  GXLoadPosMtxImm(m, GX_PNMTX3);
  GXSetCurrentMtx(GX_PNMTX3);
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.texMtx[2][0][0], 0.5f);
  EXPECT_EQ(s.texMtxType[2], static_cast<u32>(GX_MTX2x4));
  EXPECT_EQ(s.posMtx[3][1][3], 7.0f);
  EXPECT_EQ(s.texMtx[0][0][0], 1.0f);  // the others stay identity
  EXPECT_EQ(s.currentMtx, static_cast<u32>(GX_PNMTX3));
  GXLoadTexMtxImm(m, 31, GX_MTX2x4);  // no such slot
  GXSetCurrentMtx(GX_TEXMTX0);        // not a position matrix
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
  EXPECT_EQ(Platform::GX::GetState().currentMtx, static_cast<u32>(GX_PNMTX3));
}

TEST_F(GXTest, BrokenDrawsAreCounted) {
  struct Case {
    const char* name;
    void (*draw)();
  } cases[] = {
      {"vertex outside a draw", [] { GXPosition3f32(0, 0, 0); }},
      {"attribute before the position", [] {
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         GXColor1u32(0);
         GXPosition3f32(0, 0, 0);
         GXEnd();
       }},
      {"fewer vertices than announced", [] {
         GXBegin(GX_QUADS, GX_VTXFMT0, 4);
         GXPosition3f32(0, 0, 0);
         GXEnd();
       }},
      {"end without begin", [] { GXEnd(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::GX::Reset();
    c.draw();
    EXPECT_EQ(Platform::GX::MisuseCount(), 1);
  }
}

TEST_F(GXTest, CopySettingsAndJitterAreKept) {
  GXSetDispCopySrc(0, 0, 640, 456);
  EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(456, 542)), 542u);
  GXSetViewportJitter(0, 0, 640, 456, 0, 1, 0);
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.viewport.jitter);
  EXPECT_EQ(s.viewport.top, -0.5f);  // the even field draws half a line lower
  GXSetViewportJitter(0, 0, 640, 456, 0, 1, 1);
  EXPECT_EQ(Platform::GX::GetState().viewport.top, 0.0f);
  GXSetCopyClear(GXColor{1, 2, 3, 255}, 0xFFFFFF);
  s = Platform::GX::GetState();
  EXPECT_EQ(s.copyClearColor.b, 3);
  EXPECT_EQ(s.copyClearZ, 0xFFFFFFu);
}

TEST_F(GXTest, CallsFromTwoThreadsAreAllRecorded) {
  auto draw = [] {
    for (int i = 0; i < 200; ++i) GXInvalidateTexAll();
  };
  std::thread a(draw), b(draw);
  a.join();
  b.join();
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), Platform::GX::CallId::GXInvalidateTexAll), 400);
}

// A display list of one point whose position is entry 0 of the position
// array, read by an 8-bit index.
struct PointList {
  alignas(32) u8 bytes[32] = {static_cast<u8>(GX_POINTS) | static_cast<u8>(GX_VTXFMT0), 0, 1, 0};
  void Call() const { GXCallDisplayList(bytes, sizeof bytes); }
};

// Three big-endian floats, the console's form: first, first + 1, first + 2.
void StoreCounting(u8* at, f32 first) {
  for (int k = 0; k < 3; ++k) Platform::StoreBE<f32>(at + 4 * k, first + static_cast<f32>(k));
}

// Each list draw reads the vertex layout and meets the draw rules as they
// are at its call, whatever came between: the array, the format, a matrix
// or colour, a TEV stage that starts reading a missing texture.
TEST_F(GXTest, ListDrawsFollowEveryChangeOfTheirLayoutAndRules) {
  // Arrays hold the console's big-endian values.
  alignas(32) static u8 a[12], b[12], c[6];
  StoreCounting(a, 1);
  StoreCounting(b, 4);
  for (int k = 0; k < 3; ++k) Platform::StoreBE<s16>(c + 2 * k, static_cast<s16>(7 + k));
  PointList list;
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetArray(GX_VA_POS, a, 12);
  list.Call();
  const Mtx twice = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}};
  GXLoadPosMtxImm(twice, GX_PNMTX0);
  list.Call();
  GXSetArray(GX_VA_POS, b, 12);
  list.Call();
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
  GXSetArray(GX_VA_POS, c, 6);
  list.Call();
  // A colour format alone changes nothing; sent directly after the index,
  // the colour is the list's next four bytes.
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  list.Call();
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  list.Call();
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 6u);
  const f32 expected[6][3] = {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {7, 8, 9}, {7, 8, 9}};
  for (int d = 0; d < 6; ++d)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.draws[d].vertices[0].pos[k], expected[d][k]) << "draw " << d;
  EXPECT_EQ(f.draws[4].vertices[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(f.draws[5].vertices[0].color, 0u);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);

  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP3, GX_COLOR_NULL);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 1);
  GXSetTevKColor(GX_KCOLOR0, GXColor{1, 2, 3, 4});
  GXLoadPosMtxImm(twice, GX_PNMTX1);
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
}

// With the number of an array's entries told, a list draw one of whose
// vertices names an entry past them is left out, reported once, and the
// list goes on; GXSetArray makes the number unknown again.
TEST_F(GXTest, AListDrawNamingAnEntryPastItsArrayIsLeftOut) {
  static std::string reports;
  reports.clear();
  Platform::SetReportSink([](const char* text) { reports += text; });
  alignas(32) static u8 positions[36];
  for (int e = 0; e < 3; ++e) StoreCounting(positions + 12 * e, static_cast<f32>(1 + 3 * e));
  // Three points: entries 0, 2 and 1.
  alignas(32) const u8 list[32] = {GX_POINTS, 0, 1, 0, GX_POINTS, 0, 1, 2, GX_POINTS, 0, 1, 1};
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  auto drawnFirsts = [&] {
    const int before = static_cast<int>(Platform::GX::CurrentFrame().draws.size());
    GXCallDisplayList(list, sizeof list);
    const Platform::GX::Frame f = Platform::GX::CurrentFrame();
    std::vector<f32> firsts;
    for (size_t d = static_cast<size_t>(before); d < f.draws.size(); ++d) firsts.push_back(f.draws[d].vertices[0].pos[0]);
    return firsts;
  };
  GXSetArray(GX_VA_POS, positions, 12);
  Platform::GX::SetArrayEntries(GX_VA_POS, 2);
  EXPECT_EQ(drawnFirsts(), (std::vector<f32>{1, 4}));
  EXPECT_EQ(Platform::GX::MisuseCount(), 1);
  EXPECT_EQ(drawnFirsts(), (std::vector<f32>{1, 4})) << "the same layout, its array's number kept";
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
  size_t said = 0;
  for (size_t at = reports.find("past its array"); at != std::string::npos; at = reports.find("past its array", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << reports;
  Platform::GX::SetArrayEntries(GX_VA_POS, 3);
  EXPECT_EQ(drawnFirsts(), (std::vector<f32>{1, 7, 4}));
  Platform::GX::SetArrayEntries(GX_VA_POS, 1);
  GXSetArray(GX_VA_POS, positions, 12);
  EXPECT_EQ(drawnFirsts(), (std::vector<f32>{1, 7, 4})) << "a new array's number is not known";
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
}

// Lists of two vertex formats called in turn, nothing changed between
// them: each reads its own format.
TEST_F(GXTest, ListsOfTwoFormatsEachReadTheirOwn) {
  alignas(32) static u8 floats[12];
  for (int k = 0; k < 3; ++k) Platform::StoreBE<f32>(floats + 4 * k, static_cast<f32>(1 + k));
  PointList first, second;
  second.bytes[0] = static_cast<u8>(GX_POINTS) | static_cast<u8>(GX_VTXFMT1);
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
  GXSetArray(GX_VA_POS, floats, 12);
  first.Call();
  second.Call();
  first.Call();
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  // The second list reads the floats' first bytes as 16-bit numbers.
  EXPECT_EQ(f.draws[0].vertices[0].pos[0], 1.0f);
  EXPECT_EQ(f.draws[1].vertices[0].pos[0], static_cast<f32>(Platform::LoadBE<s16>(floats)));
  EXPECT_EQ(f.draws[2].vertices[0].pos[0], 1.0f);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

// A list's commands are found wherever its no-operation bytes end, word
// boundaries or not, to the list's last byte; a byte that is no command,
// anywhere after one, is reported.
TEST_F(GXTest, ListCommandsAreFoundWhereverTheNoOperationsEnd) {
  alignas(32) static u8 position[12] = {};
  constexpr int kBytes = 64, kPoint = 4;  // a one-point draw: command, count, index
  alignas(32) u8 list[kBytes];
  auto place = [&](int at) {
    list[at] = static_cast<u8>(GX_POINTS) | static_cast<u8>(GX_VTXFMT0);
    list[at + 1] = 0, list[at + 2] = 1, list[at + 3] = 0;
  };
  auto run = [&](int draws, int misuses) {
    Platform::GX::Reset();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_POS, position, 12);
    GXCallDisplayList(list, kBytes);
    EXPECT_EQ(Platform::GX::CurrentFrame().draws.size(), static_cast<size_t>(draws));
    EXPECT_EQ(Platform::GX::MisuseCount(), misuses);
  };
  for (int at = 0; at + kPoint <= kBytes; ++at) {
    SCOPED_TRACE("a draw at byte " + std::to_string(at));
    std::memset(list, 0, kBytes);
    place(at);
    run(1, 0);
    if (at + 2 * kPoint <= kBytes) {
      place(kBytes - kPoint);  // and another ending the list
      run(2, 0);
    }
  }
  for (int at = kPoint; at < kBytes; ++at) {
    SCOPED_TRACE("a stray byte at " + std::to_string(at));
    std::memset(list, 0, kBytes);
    place(0);
    list[at] = 0xFF;
    run(1, 1);
  }
}

// The same without a recorder, where a list draw is only checked.
TEST(GXLogTest, UnloggedListDrawsMeetTheRulesAsTheyAreAtTheirCall) {
  Platform::GX::Reset();
  Platform::SetReportSink([](const char*) {});
  alignas(32) static u8 a[12] = {};
  PointList list;
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetArray(GX_VA_POS, a, 12);
  list.Call();
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  GXSetNumTevStages(0);
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 1);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{1, 2, 3, 4});
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 2);
  GXSetNumTevStages(1);
  list.Call();
  // An array that is taken away makes the list unreadable.
  GXSetArray(GX_VA_POS, nullptr, 12);
  list.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 3);
  Platform::SetReportSink(nullptr);
}

// Unlogged, a list that met every check and is called again unchanged is
// not walked again; whatever could change its answer still gets its report:
// its bytes rewritten in place, another list of the same bytes misplaced,
// the layout, the arrays or the rules changed, a call inside a draw. A list
// that broke a rule is reported at every call, and one that passed unlogged
// is logged whole once a recorder lives.
TEST(GXLogTest, AListThatPassedIsCheckedAgainWhenAnythingItsAnswerReadsChanges) {
  alignas(32) static u8 positions[12] = {};
  // A triangle read by 8-bit indices, then no-operations: 32 bytes.
  struct TriangleList {
    alignas(32) u8 bytes[64] = {static_cast<u8>(GX_TRIANGLES) | static_cast<u8>(GX_VTXFMT0), 0, 3, 0, 0, 0};
    void Call(int offset = 0, u32 size = 32) const { GXCallDisplayList(bytes + offset, size); }
  };
  auto setUp = [] {
    Platform::GX::Reset();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_POS, positions, 12);
  };
  struct Case {
    const char* name;
    std::function<void(TriangleList&)> change;  // after two clean calls
    std::function<void(TriangleList&)> call;
  };
  const Case cases[] = {
      {"a stray command written after the draw", [](TriangleList& l) { l.bytes[31] = 0xFF; }, [](TriangleList& l) { l.Call(); }},
      {"more vertices announced than the list holds", [](TriangleList& l) { l.bytes[2] = 200; },
       [](TriangleList& l) { l.Call(); }},
      {"indices made wider than the list holds",
       [](TriangleList& l) {
         l.bytes[2] = 20;  // 20 one-byte indices fit, 20 two-byte ones do not
         l.Call();
         GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
       },
       [](TriangleList& l) { l.Call(); }},
      {"a format the pipe cannot read",
       [](TriangleList&) { GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, static_cast<GXCompType>(7), 0); },
       [](TriangleList& l) { l.Call(); }},
      {"the array taken away", [](TriangleList&) { GXSetArray(GX_VA_POS, nullptr, 12); }, [](TriangleList& l) { l.Call(); }},
      {"another attribute read from no array", [](TriangleList&) { GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8); },
       [](TriangleList& l) { l.Call(); }},
      {"no TEV stage", [](TriangleList&) { GXSetNumTevStages(0); }, [](TriangleList& l) { l.Call(); }},
      {"a stage reading a missing texture",
       [](TriangleList&) {
         GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP3, GX_COLOR_NULL);
         GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
       },
       [](TriangleList& l) { l.Call(); }},
      {"the same bytes misplaced",
       [](TriangleList& l) { std::memmove(l.bytes + 4, l.bytes, 32); },
       [](TriangleList& l) { l.Call(4); }},
      {"a length that is no multiple of 32", [](TriangleList&) {}, [](TriangleList& l) { l.Call(0, 31); }},
      {"the power-on state, which has no arrays",
       [](TriangleList&) {
         Platform::GX::Reset();
         GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
       },
       [](TriangleList& l) { l.Call(); }},
      {"a call inside a draw", [](TriangleList&) {},
       [](TriangleList& l) {
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         l.Call();
         GXPosition3f32(0, 0, 0);
         GXEnd();
       }},
  };
  Platform::SetReportSink([](const char*) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUp();
    TriangleList list;
    list.Call();
    list.Call();
    ASSERT_EQ(Platform::GX::MisuseCount(), 0);
    c.change(list);
    const int before = Platform::GX::MisuseCount();
    c.call(list);
    EXPECT_EQ(Platform::GX::MisuseCount(), before + 1);
    // A list that broke a rule is reported at every call.
    c.call(list);
    EXPECT_EQ(Platform::GX::MisuseCount(), before + 2);
  }

  // A byte after the draw that is no command is reported wherever it is and
  // whatever it holds, while the list it was written over is remembered.
  setUp();
  TriangleList clean;
  clean.Call();
  int unreported = 0;
  for (int at = 6; at < 32; ++at)
    for (int v = 1; v < 256; ++v) {
      if (v >= 0x80 && v < 0xC0) continue;  // the draw commands
      TriangleList stray;
      stray.bytes[at] = static_cast<u8>(v);
      const int before = Platform::GX::MisuseCount();
      stray.Call();
      if (Platform::GX::MisuseCount() != before + 1) ++unreported;
    }
  EXPECT_EQ(unreported, 0);

  // Changes the checks do not read leave the answer as it was.
  setUp();
  TriangleList list, same;
  list.Call();
  const Mtx shifted = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(shifted, GX_PNMTX0);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{1, 2, 3, 4});
  alignas(32) static u8 others[12] = {};
  GXSetArray(GX_VA_POS, others, 12);
  list.Call();
  same.Call();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  {
    Platform::GX::Recorder recorder;
    list.Call();
    const Platform::GX::Frame f = Platform::GX::CurrentFrame();
    EXPECT_EQ(Platform::GX::CountCalls(f, Platform::GX::CallId::GXCallDisplayList), 1);
    ASSERT_EQ(f.draws.size(), 1u);
    EXPECT_EQ(f.draws[0].vertices.size(), 3u);
    EXPECT_EQ(f.draws[0].state->posMtx[0][0][3], 5.0f);
  }
  Platform::SetReportSink(nullptr);
}

// Unlogged, the calls made for every object drawn (its
// array, its matrix, the vertex-cache flush, its list) change the live state
// in place. Once a recorder lives they are all logged; a state that a logged
// draw holds is copied before it changes, recorder or not; an address no
// 32-bit word holds still stops. (Alone in its process, as the test runner
// runs it, the test has one thread and the calls take their lock-free path.)
TEST(GXLogTest, PerObjectCallsAreLoggedWhileARecorderLivesAndLeaveLoggedStatesAlone) {
  Platform::GX::Reset();
  alignas(32) static u8 a[12], b[12], c[12];
  StoreCounting(a, 1);
  StoreCounting(b, 4);
  StoreCounting(c, 7);
  PointList list;
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  auto object = [&list](const u8* array, f32 x) {
    GXSetArray(GX_VA_POS, array, 12);
    const Mtx m = {{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXInvalidateVtxCache();
    list.Call();
  };
  object(a, 1);
  object(a, 1);  // the list has passed before
  Platform::GX::Frame logged;
  {
    Platform::GX::Recorder recorder;
    object(b, 2);
    logged = Platform::GX::CurrentFrame();
  }
  using Platform::GX::CallId;
  for (CallId id : {CallId::GXSetArray, CallId::GXLoadPosMtxImm, CallId::GXInvalidateVtxCache,
                    CallId::GXCallDisplayList}) {
    SCOPED_TRACE(Platform::GX::CallName(id));
    EXPECT_EQ(Platform::GX::CountCalls(logged, id), 1);
  }
  ASSERT_EQ(logged.draws.size(), 1u);
  EXPECT_EQ(logged.draws[0].vertices[0].pos[0], 4.0f);

  object(c, 3);
  object(c, 3);
  const Platform::GX::State& held = *logged.draws[0].state;
  EXPECT_EQ(held.posMtx[0][0][3], 2.0f);
  EXPECT_EQ(held.arrayBase[GX_VA_POS], Platform::AddressToWord(b));
  const Platform::GX::State now = Platform::GX::GetState();
  EXPECT_EQ(now.posMtx[0][0][3], 3.0f);
  EXPECT_EQ(now.arrayBase[GX_VA_POS], Platform::AddressToWord(c));
  // Only the calls made while the recorder lived are in the open frame.
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), CallId::GXSetArray), 1);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);

  alignas(32) unsigned char high[64];  // on the host's stack, far above the low arena
  EXPECT_SYSTEM_STOP(GXSetArray(GX_VA_POS, high, 12), "does not fit a 32-bit word");
}

// A list that passed while the pipe did not draw is drawn once it does,
// through the array and matrix set before. (The pipe draws on the test's
// thread alone: with no other thread, the calls take their lock-free path.)
TEST(GXLogTest, AListThatPassedUndrawnIsDrawnOnceThePipeDraws) {
  Platform::GX::SetRasterThreads(1);
  RasterScene::Begin();
  Platform::GX::SetRasterising(false);
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  alignas(32) static u8 position[12];
  Platform::StoreBE<f32>(position, 30.5f);
  Platform::StoreBE<f32>(position + 4, 30.5f);
  Platform::StoreBE<f32>(position + 8, 0.0f);
  // One red point: its position by index 0, its colour sent directly.
  alignas(32) const u8 list[32] = {static_cast<u8>(GX_POINTS) | static_cast<u8>(GX_VTXFMT0), 0, 1, 0, 0xFF, 0, 0, 0xFF};
  GXSetArray(GX_VA_POS, position, 12);
  GXCallDisplayList(list, sizeof list);
  GXCallDisplayList(list, sizeof list);
  const Mtx right = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(right, GX_PNMTX0);
  GXInvalidateVtxCache();
  Platform::GX::SetRasterising(true);
  GXCallDisplayList(list, sizeof list);
  EXPECT_EQ(RasterScene::Pixel(40, 30), 0xFF0000FFu);
  EXPECT_EQ(RasterScene::CountOther(0, 0, 640, 480, 0x000000FFu), 1);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  RasterScene::End();
  Platform::GX::SetRasterThreads(0);
}

}  // namespace
