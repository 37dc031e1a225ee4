// Render states: priorities, the state stack of render modes, the groups sent
// to the pipe, and render-mode assets.
#include "Engine/Graphics/RenderState.h"

#include "Engine/World/Assets/MaterialAsset.h"

#include "Platform/GX/GXHost.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;

// RenderState is static, so its values would carry over from test to test. SetUp runs Startup to
// return to the defaults and only then clears the call log, so a test sees just the calls it
// causes itself.
class RenderStateTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Platform::GX::Reset();
    RenderState::Startup();
    Clear();
  }
  // The sink is a global pointer to a function that a test may have set, so it is removed after
  // each test.
  void TearDown() override { Platform::SetReportSink(nullptr); }

  // Forgets the calls so far: the next CurrentFrame holds only new ones.
  static void Clear() { Platform::GX::Reset(); }
  // Gives the ids in the order sent, without arguments. Comparing the result checks which calls
  // were made, how often and in what order; the values are checked through GetState.
  static std::vector<CallId> Calls() {
    std::vector<CallId> ids;
    for (const Platform::GX::Call& c : Platform::GX::CurrentFrame().calls) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(RenderStateTest, StartupSendsTheDefaults) {
  // SetUp has already run Startup but reset the pipe afterwards, so it is run again to have its
  // output there to examine.
  RenderState::Startup();
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.zCompare);
  EXPECT_EQ(s.zFunc, static_cast<u32>(GX_LEQUAL));
  EXPECT_TRUE(s.zUpdate);
  EXPECT_EQ(s.blendMode, static_cast<u32>(GX_BM_BLEND));
  EXPECT_EQ(s.blendSrc, static_cast<u32>(GX_BL_ONE));
  EXPECT_EQ(s.blendDst, static_cast<u32>(GX_BL_ZERO));
  EXPECT_EQ(s.alphaComp0, static_cast<u32>(GX_ALWAYS));  // alpha test off
  // Goes with the alpha test being off. Turning that test on moves the depth compare after
  // texturing, as the render mode test shows.
  EXPECT_TRUE(s.zCompBeforeTex);
  EXPECT_EQ(s.cullMode, static_cast<u32>(GX_CULL_FRONT));
  // These defaults of 6 are also the unit that line width and point size factors multiply, as in 6
  // x 2 = 12.
  EXPECT_EQ(s.lineWidth, 6u);
  EXPECT_EQ(s.pointSize, 6u);
  EXPECT_TRUE(s.colorUpdate);
  EXPECT_TRUE(s.alphaUpdate);
  EXPECT_FALSE(s.dstAlphaEnable);
  EXPECT_FALSE(RenderState::IsSupported(RS_STENCIL));
}

TEST_F(RenderStateTest, PrioritiesDecideAndUnsupportedStatesAreIgnored) {
  // Even a high priority of 100 does not get an unsupported state through: the flush sends no call
  // at all.
  RenderState::SetStateInt(RS_STENCIL, 100, 1);
  RenderState::Flush();
  EXPECT_TRUE(Calls().empty());

  // Priority 5 beats the default's 0, so depth writes go off. The request at 4 then loses to 5,
  // and a second one at 5 wins because ties go to the later request.
  RenderState::SetStateInt(RS_ZWRITE, 5, 0);
  RenderState::Flush();
  EXPECT_FALSE(Platform::GX::GetState().zUpdate);
  // Lower priority than the current value: ignored.
  RenderState::SetStateInt(RS_ZWRITE, 4, 1);
  RenderState::Flush();
  EXPECT_FALSE(Platform::GX::GetState().zUpdate);
  // Equal priority replaces.
  RenderState::SetStateInt(RS_ZWRITE, 5, 1);
  RenderState::Flush();
  EXPECT_TRUE(Platform::GX::GetState().zUpdate);
}

TEST_F(RenderStateTest, ARenderModeIsTakenBackAtItsEnd) {
  RenderState::BeginRenderMode();
  RenderState::SetStateInt(RS_ZWRITE, 10, 0);
  // Two requests for one state inside one mode. The end of the mode must bring back the value from
  // before the mode, not the first request's 0.
  RenderState::SetStateInt(RS_ZWRITE, 10, 1);  // the second request replaces the first
  RenderState::SetStateInt(RS_ALPHATEST, 10, 1);
  RenderState::SetStateInt(RS_ALPHAREF, 10, 128);
  RenderState::Flush();
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.zUpdate);
  EXPECT_EQ(s.alphaComp0, static_cast<u32>(GX_GEQUAL));
  EXPECT_EQ(s.alphaRef0, 128u);
  EXPECT_FALSE(s.zCompBeforeTex);  // alpha test: depth after texturing
  // Depth writes are on both inside the mode and after it, so the value alone could not show that
  // the state was taken back. The priority going from 10 to 0 does.
  EXPECT_EQ(RenderState::stateNodes[RS_ZWRITE].priority, 10);
  RenderState::EndRenderMode();
  RenderState::Flush();
  s = Platform::GX::GetState();
  EXPECT_TRUE(s.zUpdate);
  EXPECT_EQ(s.alphaComp0, static_cast<u32>(GX_ALWAYS));
  EXPECT_TRUE(s.zCompBeforeTex);
  EXPECT_EQ(RenderState::stateNodes[RS_ZWRITE].priority, 0);
  EXPECT_EQ(RenderState::stateStackSize, 0);
}

TEST_F(RenderStateTest, AFlushOfUnchangedValuesSendsNothingAndGroupsGoOnce) {
  // Both requests raise the priority but repeat the default values. What counts for sending is a
  // changed value, not a changed priority.
  RenderState::SetStateInt(RS_ZWRITE, 1, 1);
  RenderState::SetStateInt(RS_CULL, 1, GX_CULL_FRONT);
  RenderState::Flush();
  EXPECT_TRUE(Calls().empty());
  RenderState::SetStateInt(RS_ZENABLE, 1, 0);
  RenderState::SetStateInt(RS_ZCMP, 1, GX_ALWAYS);
  RenderState::SetStateInt(RS_SRCBLEND, 1, RSV_BLEND_SRCALPHA);
  RenderState::SetStateInt(RS_DSTBLEND, 1, RSV_BLEND_INVDESTCOLOR);
  RenderState::Flush();
  // Four changed states make two calls, since depth enable and compare share GXSetZMode and the
  // two blend factors share GXSetBlendMode.
  EXPECT_EQ(Calls(), (std::vector<CallId>{CallId::GXSetZMode, CallId::GXSetBlendMode}));
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_FALSE(s.zCompare);
  EXPECT_EQ(s.zFunc, static_cast<u32>(GX_ALWAYS));
  EXPECT_EQ(s.blendSrc, static_cast<u32>(GX_BL_SRCALPHA));
  // GX gives its inverse source and inverse destination color factors the same value, so this
  // constant matches the INVDESTCOLOR request.
  EXPECT_EQ(s.blendDst, static_cast<u32>(GX_BL_INVSRCCLR));
}

// With factors ZERO and ONE the result is 0 x source + 1 x destination, which is the old alpha, so
// writing is simply turned off. ZERO with INVSRCALPHA instead turns on the constant destination
// alpha. The last case repeats the factors of the third but with mask 1 in place of 15, which
// alone stops the alpha writes.
TEST_F(RenderStateTest, AlphaWritesFollowTheSeparateAlphaBlend) {
  struct Case {
    const char* name;
    u32 mask, sep, srcA, dstA;
    bool alphaUpdate, dstAlpha;
  } cases[] = {
      {"keep the destination's alpha", 15, 1, RSV_BLEND_ZERO, RSV_BLEND_ONE, false, false},
      {"write a constant zero alpha", 15, 1, RSV_BLEND_ZERO, RSV_BLEND_INVSRCALPHA, true, true},
      {"write the blended alpha", 15, 1, RSV_BLEND_ONE, RSV_BLEND_ZERO, true, false},
      {"no alpha writes", 1, 1, RSV_BLEND_ONE, RSV_BLEND_ZERO, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the defaults, so nothing set by the case before it can decide
    // the outcome.
    RenderState::Startup();
    RenderState::SetStateInt(RS_COLORWRITE0, 1, c.mask);
    RenderState::SetStateInt(RS_SEPALPHABLEND, 1, c.sep);
    RenderState::SetStateInt(RS_SRCBLENDALPHA, 1, c.srcA);
    RenderState::SetStateInt(RS_DSTBLENDALPHA, 1, c.dstA);
    RenderState::Flush();
    Platform::GX::State s = Platform::GX::GetState();
    EXPECT_EQ(s.alphaUpdate, c.alphaUpdate);
    EXPECT_EQ(s.dstAlphaEnable, c.dstAlpha);
  }
}

TEST_F(RenderStateTest, DirectStatesActAtOnce) {
  // SetStateInt takes a u32, so float states travel as their bit pattern. Passing 50 as an integer
  // would be read as a tiny float.
  RenderState::SetStateInt(RS_POINTSIZE, 1, std::bit_cast<u32>(50.0f));
  RenderState::SetStateInt(RS_LINEWIDTH, 1, std::bit_cast<u32>(2.0f));
  RenderState::SetStateInt(RS_DEPTHBIAS, 1, std::bit_cast<u32>(0.25f));
  RenderState::Flush();
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.pointSize, 255u);  // 6 x 50 clamped
  EXPECT_EQ(s.lineWidth, 12u);
  EXPECT_EQ(s.lineTexOffset, static_cast<u32>(GX_TO_ONE));
  EXPECT_EQ(s.zOffset, 0.25f);
  GXSetViewport(10, 20, 300, 200, 0, 1);
  // The value 0 is not the rectangle: the scissor is taken from the current viewport, here left 10
  // and height 200.
  RenderState::SetStateImmediate(nullptr, RS_SCISSOR, 0);
  s = Platform::GX::GetState();
  EXPECT_EQ(s.scissor.left, 10u);
  EXPECT_EQ(s.scissor.height, 200u);
}

TEST_F(RenderStateTest, AlphaBlendMacros) {
  // The macros are checked without a Flush, so they must reach the pipe by themselves. The flag
  // decides about depth writes: true leaves them alone, false turns them off.
  RenderState::SetMacro_AlphaBlendTransparent(true);
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.zUpdate);  // depth writes left as they were
  EXPECT_EQ(s.blendSrc, static_cast<u32>(GX_BL_SRCALPHA));
  EXPECT_EQ(s.blendDst, static_cast<u32>(GX_BL_INVSRCALPHA));
  EXPECT_FALSE(s.alphaUpdate);  // the destination's alpha is kept
  RenderState::SetMacro_AlphaBlendTransparent(false);
  EXPECT_FALSE(Platform::GX::GetState().zUpdate);
  // Has to undo the call before it completely, including the depth writes that the false flag
  // turned off and the alpha writes.
  RenderState::SetMacro_AlphaBlendDefault();
  s = Platform::GX::GetState();
  EXPECT_TRUE(s.zUpdate);
  EXPECT_EQ(s.blendSrc, static_cast<u32>(GX_BL_ONE));
  EXPECT_TRUE(s.alphaUpdate);
}

TEST_F(RenderStateTest, InvalidateCacheSendsEveryDefaultAndEmptiesTheStack) {
  // The mode is left open and its cull request unflushed. InvalidateCache must drop both the stack
  // and the pending change, and send GX_CULL_FRONT rather than the waiting GX_CULL_NONE.
  RenderState::BeginRenderMode();
  RenderState::SetStateInt(RS_CULL, 3, GX_CULL_NONE);
  RenderState::InvalidateCache();
  EXPECT_EQ(RenderState::stateStackSize, 0);
  EXPECT_EQ(RenderState::stateDeltaSize, 0);
  EXPECT_EQ(Platform::GX::GetState().cullMode, static_cast<u32>(GX_CULL_FRONT));
}

TEST_F(RenderStateTest, AFullStackRefusesWithAReport) {
  // Static so that the lambda needs no capture, since only a captureless lambda converts to a
  // plain function pointer. It is set to 0 separately because the initialization of a static
  // happens once.
  static int reports;
  reports = 0;
  Platform::SetReportSink([](const char*) { ++reports; });
  // Fills the stack exactly. One more push must return false, report once and leave the size at
  // the limit.
  for (int i = 0; i < RenderState::kStackSize; ++i) ASSERT_TRUE(RenderState::PushValueI(RS_ZWRITE, 1, 0));
  EXPECT_FALSE(RenderState::PushValueI(RS_ZWRITE, 1, 0));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(RenderState::stateStackSize, RenderState::kStackSize);
  // The stack is static and these pushes have no render mode that would pop them, so it is emptied
  // by hand.
  RenderState::stateStackSize = 0;
}

TEST(RenderMode2Test, FromRaw) {
  World::RenderMode2_Raw raw{};
  raw.rs_ALPHABLEND = 1, raw.rs_SRCBLEND = 4, raw.rs_DSTBLEND = 5;
  raw.rs_SEPALPHABLEND = 1, raw.rs_SRCBLENDALPHA = 0, raw.rs_DSTBLENDALPHA = 1;
  raw.rs_ALPHATEST = 1, raw.rs_ALPHAREF = 9, raw.rs_COLORWRITE0 = 15, raw.rs_ZENABLE = 1, raw.rs_ZWRITE = 0;
  raw.rs_CULL = 2, raw.rs_WIREFRAME = 0, raw.rs_LINEWIDTH = 3;
  World::RenderMode2 m = World::RenderMode2::FromRaw(raw);
  // The source factor sits in the low four bits and the destination in the high four: 5 x 16 + 4 =
  // 0x54. The alpha pair packs the same way, 1 x 16 + 0 = 0x10.
  EXPECT_EQ(m.blend, 0x54);
  EXPECT_EQ(m.alphaBlend, 0x10);
  EXPECT_EQ(m.alphaRef, 9);
  // The color mask 15 fills the low four bits, and the depth settings, test on and writes off,
  // give the 0x10 above them.
  EXPECT_EQ(m.zcolorMask, 0x1F);
  EXPECT_EQ(m.cull, 2);
  // The raw width of 3 is dropped here, where wireframe is 0.
  EXPECT_EQ(m.lineWidth, 0);
  raw.rs_ALPHABLEND = 0;
  // With blending off the raw factors 4 and 5 no longer matter: the result is source 1 and
  // destination 0.
  EXPECT_EQ(World::RenderMode2::FromRaw(raw).blend, 1);
}

// A render-mode asset: header, records; every way of not fitting refused.
TEST(RenderModeAssetTest, MalformedAssetsAreRefused) {
  // Builds a 4-byte header and 8-byte records: a big-endian id, then priority and value, of which
  // only the last byte is filled. The count in the header is separate from the number of records
  // written, so the two can disagree. A nonzero badId replaces the first record's id only.
  auto make = [](int layer, int count, int records, u16 badId) {
    std::vector<u8> blob(4 + 8 * records);
    blob[0] = static_cast<u8>(static_cast<s8>(layer));
    blob[1] = 3;
    blob[2] = static_cast<u8>(count);
    for (int i = 0; i < records; ++i) {
      const u16 id = i == 0 && badId ? badId : static_cast<u16>(RS_ZWRITE + i);
      blob[4 + 8 * i] = static_cast<u8>(id >> 8);
      blob[5 + 8 * i] = static_cast<u8>(id);
      blob[7 + 8 * i] = 7;  // priority
      blob[11 + 8 * i] = static_cast<u8>(i);
    }
    return blob;
  };
  struct Case {
    const char* name;
    std::vector<u8> blob;
    u32 size;  // 0: the blob's own size
    bool ok;
  } cases[] = {
      {"two states", make(3, 2, 2, 0), 0, true},
      {"no states", make(-1, 0, 0, 0), 0, true},
      {"more states than bytes", make(3, 3, 2, 0), 0, false},
      {"cut inside a record", make(3, 2, 2, 0), 15, false},
      {"no header", make(3, 0, 0, 0), 3, false},
      {"an unknown state", make(3, 1, 1, 200), 0, false},
      {"an unknown layer", make(9, 1, 1, 0), 0, false},
  };
  Platform::SetReportSink([](const char*) {});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 size = c.size ? c.size : static_cast<u32>(c.blob.size());
    // The caller provides the storage that the states are unpacked into. Four slots are enough, as
    // the largest accepted case has two.
    RenderState::StateDelta deltas[4] = {};
    RenderMode mode;
    const auto* asset = reinterpret_cast<const World::RenderModeAsset*>(c.blob.data());
    EXPECT_EQ(mode.CreateFromAsset(asset, size, deltas, c.name), c.ok);
    if (!c.ok) {
      EXPECT_EQ(mode.renderStates, nullptr);  // nothing changed
      continue;
    }
    EXPECT_EQ(mode.renderStateCount, asset->renderStateCount);
    // Only the two-state case has a second record. Checking that one shows that the 8-byte stride
    // and the byte order are right: its value is its index, 1.
    if (mode.renderStateCount == 2) {
      EXPECT_EQ(mode.spaceLayer, SPACE_LAYER_OPAQUE);
      EXPECT_EQ(mode.sortOrder, 3);
      EXPECT_EQ(deltas[1].id, RS_ZWRITE + 1);
      EXPECT_EQ(deltas[1].priority, 7);
      EXPECT_EQ(deltas[1].value, 1u);
    }
  }
  // This test has no fixture whose TearDown would remove the silent sink.
  Platform::SetReportSink(nullptr);
}

}  // namespace
