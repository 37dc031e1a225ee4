// The frame as far as the screen sees it: the empty frame's pipe calls, the
// flip's pacing by the retrace count and the blank-frame countdown.
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Platform/GX/GXHost.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Platform::GX::CallId;
using VICall = Platform::VI::CallId;

u32 Addr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

class FrameFlipTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override { TestSupport::StartDisplay(); }
  void TearDown() override { TestSupport::StopDisplay(); }

  // The frames' retrace counts after each of n frames.
  std::vector<u32> RunFrames(int n) {
    std::vector<u32> counts;
    for (int i = 0; i < n; ++i) {
      Graphics::SceneGraph::RenderFrame();
      counts.push_back(VIGetRetraceCount());
    }
    return counts;
  }

  std::vector<Platform::VI::Call> ViCalls(VICall id) {
    std::vector<Platform::VI::Call> out;
    for (const Platform::VI::Call& c : Platform::VI::Calls())
      if (c.id == id) out.push_back(c);
    return out;
  }
};

TEST_F(FrameFlipTest, EmptyFrameStartsTheViewSetsTheViewportAndCopiesOut) {
  TestSupport::RenderRig rig;
  Graphics::FrameStepEnd();
  Graphics::FrameStepEnd();
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  struct Want {
    CallId id;
    std::vector<double> args;  // the leading arguments that matter
  } wants[] = {
      {CallId::GXSetAlphaUpdate, {0}},  // the end of the previous frame's copy
      {CallId::GXInvalidateVtxCache, {}},
      {CallId::GXInvalidateTexAll, {}},
      {CallId::GXDrawDone, {}},  // the flip of the previous frame
      {CallId::GXSetCopyClear, {0, 0, 0, 0, 0xFFFFFF}},
      {CallId::GXSetFogRangeAdj, {1, 320}},  // the viewport's start: fog across its centre column
      {CallId::GXSetViewport, {0, 0, 640, 456, 0, 1}},
      {CallId::GXSetScissor, {0, 0, 640, 456}},
      {CallId::GXSetProjection, {GX_PERSPECTIVE}},
      {CallId::GXSetZMode, {1, GX_LEQUAL, 1}},
      {CallId::GXSetColorUpdate, {1}},
      {CallId::GXSetAlphaUpdate, {1}},
      {CallId::GXCopyDisp, {static_cast<double>(f.copyDest), 1}},
  };
  ASSERT_EQ(f.calls.size(), std::size(wants));
  for (size_t i = 0; i < f.calls.size(); ++i) {
    SCOPED_TRACE(f.calls[i].name);
    EXPECT_EQ(f.calls[i].id, wants[i].id);
    for (size_t a = 0; a < wants[i].args.size(); ++a) EXPECT_EQ(f.calls[i].args[a], wants[i].args[a]) << a;
  }
  EXPECT_TRUE(f.draws.empty());
  // The second frame went to the other buffer: the first was shown meanwhile.
  EXPECT_EQ(f.copyDest, Addr(Graphics::WiiFrameBuffer1));
  EXPECT_EQ(Platform::VI::GetState().currentFrameBuffer, Graphics::WiiFrameBuffer2);
}

TEST_F(FrameFlipTest, NoViewNoCopyNoFlip) {
  const u32 before = VIGetRetraceCount();
  const u32 frames = Platform::GX::CompletedFrames();
  RunFrames(3);
  EXPECT_EQ(VIGetRetraceCount(), before);
  EXPECT_EQ(Platform::GX::CompletedFrames(), frames);
}

TEST_F(FrameFlipTest, FrameRateLockPacesEachFrameByRetraces) {
  const struct {
    int fps;
    u32 retracesPerFrame;
  } cases[] = {{60, 1}, {30, 2}, {20, 3}, {15, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    TestSupport::StopDisplay();
    TestSupport::StartDisplay();
    Graphics::Display::ApplyLockFramerate(c.fps);
    TestSupport::RenderRig rig;
    std::vector<u32> counts = RunFrames(6);
    // The first frame has nothing to show; each later one shows the one before.
    EXPECT_EQ(counts[0], 1u);
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i] - counts[i - 1], c.retracesPerFrame) << i;
    // Shown buffers alternate.
    std::vector<Platform::VI::Call> shown = ViCalls(VICall::VISetNextFrameBuffer);
    ASSERT_EQ(shown.size(), 6u);  // the display's own, then five flips
    for (size_t i = 2; i < shown.size(); ++i) EXPECT_NE(shown[i].arg, shown[i - 1].arg) << i;
  }
}

TEST_F(FrameFlipTest, LateFrameShowsAtOnceAndTheNextReusesItsBuffer) {
  Graphics::Display::ApplyLockFramerate(30);
  TestSupport::RenderRig rig;
  RunFrames(2);
  // The third frame is slow: three retraces pass before its flip.
  for (int i = 0; i < 3; ++i) VIWaitForRetrace();
  Platform::VI::ClearCalls();
  const u32 before = VIGetRetraceCount();
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(VIGetRetraceCount(), before);  // no wait at all
  std::vector<Platform::VI::Call> shown = ViCalls(VICall::VISetNextFrameBuffer);
  ASSERT_EQ(shown.size(), 1u);
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(f.copyDest, shown[0].arg);  // drawn into the buffer just given to the video
  // The next frame is on time again and waits its two retraces.
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(VIGetRetraceCount(), before + 2);
}

TEST_F(FrameFlipTest, BlankFrameCountdownKeepsTheScreenBlack) {
  const struct {
    s32 blank;
    int shownAtFlip;  // 0: the screen is never turned on
  } cases[] = {{1, 1}, {3, 3}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blank);
    TestSupport::StopDisplay();
    TestSupport::StartDisplay();
    TestSupport::RenderRig rig;
    Graphics::WiiBlankFrames = c.blank;
    Platform::VI::ClearCalls();
    RunFrames(5);  // four flips
    int flips = 0, shownAt = 0, blackCalls = 0;
    for (const Platform::VI::Call& call : Platform::VI::Calls()) {
      if (call.id == VICall::VISetNextFrameBuffer) ++flips;
      if (call.id == VICall::VISetBlack) {
        ++blackCalls;
        EXPECT_EQ(call.arg, 0u);
        shownAt = flips;
      }
    }
    EXPECT_EQ(flips, 4);
    EXPECT_EQ(shownAt, c.shownAtFlip);
    EXPECT_EQ(blackCalls, c.shownAtFlip ? 1 : 0);
    EXPECT_EQ(Graphics::WiiBlankFrames, 0);
  }
}

}  // namespace
