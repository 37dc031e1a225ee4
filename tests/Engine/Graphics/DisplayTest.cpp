/*
 * Starts the display under chosen console and engine settings and compares its render mode with
 * the state that the GX and VI hosts report back. Settings have to be in place before
 * StartDisplay, since each start is expected to pick them up afresh. Tests that loop over
 * configurations therefore stop the display at the end of every pass. The plain frame-rate table
 * and the index handle need no display.
 */
#include "Engine/Graphics/Display.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/System/StartupConfig.h"

#include "Engine/Graphics/FrameBuffers.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Platform::Settings::Set;

// TearDown also runs after tests that never started a display or have already stopped it, so
// StopDisplay must cope with having nothing to stop.
class DisplayTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void TearDown() override { TestSupport::StopDisplay(); }
};

TEST_F(DisplayTest, VideoModeFollowsTheTvFormatAndTheConsoleSettings) {
  // Weights of the vertical copy filter. Both sets add up to 64, so changing from one to the other
  // alters the blur between lines but not the brightness.
  constexpr u8 kDf[7] = {8, 8, 10, 12, 10, 8, 8};
  constexpr u8 kInterlaced[7] = {7, 7, 12, 12, 12, 7, 7};
  // In each row the picture is centred: twice viX plus viW is 720, as in 2 * 25 + 670. Choosing
  // 16:9 adds 16 to the width and takes 8 from the origin. Progressive needs both the setting and
  // the cable. PAL stays interlaced, yet its row with both set still waits the 100 retraces.
  struct Case {
    const char* name;
    const char* tv;
    const char* progressive;
    const char* cable;
    const char* aspect;
    VITVMode mode;
    u16 xfbHeight, viX, viY, viW, viH;
    const u8* vfilter;
    u32 settleRetraces;
  } cases[] = {
      {"NTSC interlaced 4:3", "0", "0", "0", "0", VI_TVMODE_NTSC_INT, 456, 25, 12, 670, 456, kInterlaced, 1},
      {"NTSC progressive 16:9", "0", "1", "1", "1", VI_TVMODE_NTSC_PROG, 456, 17, 12, 686, 456, kDf, 100},
      {"NTSC progressive set, no cable", "0", "1", "0", "0", VI_TVMODE_NTSC_INT, 456, 25, 12, 670, 456, kInterlaced,
       1},
      {"PAL 4:3", "1", "0", "0", "0", VI_TVMODE_PAL_INT, 542, 27, 16, 666, 542, kInterlaced, 1},
      {"PAL 16:9 is interlaced even when progressive", "1", "1", "1", "1", VI_TVMODE_PAL_INT, 542, 19, 16, 682, 542,
       kInterlaced, 100},
      {"MPAL progressive", "2", "1", "1", "0", VI_TVMODE_MPAL_PROG, 456, 25, 12, 670, 456, kDf, 100},
      {"MPAL interlaced 16:9", "2", "0", "0", "1", VI_TVMODE_MPAL_INT, 456, 17, 12, 686, 456, kInterlaced, 1},
      {"EURGB60 progressive", "5", "1", "1", "0", VI_TVMODE_EURGB60_PROG, 456, 25, 12, 670, 456, kDf, 100},
      {"EURGB60 interlaced", "5", "0", "1", "0", VI_TVMODE_EURGB60_INT, 456, 25, 12, 670, 456, kInterlaced, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::Settings::ResetOverrides();
    Set(Platform::Settings::TvFormat, c.tv);
    Set(Platform::Settings::Progressive, c.progressive);
    Set(Platform::Settings::DtvCable, c.cable);
    Set(Platform::Settings::AspectRatio, c.aspect);
    TestSupport::StartDisplay();

    const GXRenderModeObj* rm = Graphics::Display::GetRenderModeObj();
    EXPECT_EQ(rm->viTVmode, c.mode);
    EXPECT_EQ(rm->fbWidth, 640);
    EXPECT_EQ(rm->efbHeight, 456);
    EXPECT_EQ(rm->xfbHeight, c.xfbHeight);
    EXPECT_EQ(rm->viXOrigin, c.viX);
    EXPECT_EQ(rm->viYOrigin, c.viY);
    EXPECT_EQ(rm->viWidth, c.viW);
    EXPECT_EQ(rm->viHeight, c.viH);
    EXPECT_EQ(std::memcmp(rm->vfilter, c.vfilter, 7), 0);
    EXPECT_EQ(Graphics::Display::GetScreenWidth(), 640);
    EXPECT_EQ(Graphics::Display::GetScreenHeight(), 456);
    // Two bytes for each pixel: 456 lines take 583680 bytes and the 542 lines of PAL take 693760.
    EXPECT_EQ(Graphics::Display::GetFrameBufferSize(), 640u * c.xfbHeight * 2u);

    // The copy scales the embedded frame buffer to the external one's lines.
    Platform::GX::State gx = Platform::GX::GetState();
    EXPECT_EQ(gx.copyDstWidth, 640u);
    EXPECT_EQ(gx.copyDstHeight, c.xfbHeight);
    EXPECT_EQ(gx.fifoSize, Graphics::Display::kFifoSize);
    EXPECT_EQ(gx.pixelFormat, static_cast<u32>(GX_PF_RGB8_Z24));
    EXPECT_EQ(gx.xfFlush, 8u);
    EXPECT_EQ(std::memcmp(gx.vfilter, c.vfilter, 7), 0);
    EXPECT_EQ(gx.viewport.width, 640.0f);
    EXPECT_EQ(gx.viewport.height, 456.0f);

    // The video shows the first buffer; the next frame goes to the second.
    Platform::VI::State vi = Platform::VI::GetState();
    // Compares addresses: the video must have been configured with this very object, not with an
    // equal copy.
    EXPECT_EQ(vi.configured, rm);
    EXPECT_EQ(vi.currentFrameBuffer, Graphics::WiiFrameBuffer1);
    EXPECT_EQ(Graphics::WiiCurrentBuffer, Graphics::WiiFrameBuffer2);
    EXPECT_EQ(vi.retraceCount, c.settleRetraces);
    EXPECT_TRUE(Graphics::DisplayExists());
    Graphics::Display::Shutdown();
    EXPECT_FALSE(Graphics::DisplayExists());
  }
}

TEST_F(DisplayTest, FrameRateLockGivesExtraRetraces) {
  // For 60, 30, 20 and 15 the extra count is 60 / fps - 1, so 20 gives 2. Other values give 0 and
  // are not rounded: by whole-number division 25 would have come out as 1.
  const struct {
    int fps;
    u32 extra;
  } cases[] = {{60, 0}, {30, 1}, {20, 2}, {15, 3}, {25, 0}, {0, 0}, {120, 0}};
  for (const auto& c : cases) {
    Graphics::Display::ApplyLockFramerate(c.fps);
    EXPECT_EQ(Graphics::numVSyncWaitWii, c.extra) << c.fps;
  }
}

TEST_F(DisplayTest, FrameRateLockComesFromTheEngineSettingsFile) {
  // The startup configuration names the settings file, so it has to be loaded before bootINIFile
  // is read below.
  System::LoadDefaultStartupConfig();
  const struct {
    const char* name;
    const char* file;  // null: no settings file
    u32 extra;
  } cases[] = {
      {"30 in Options", "[Options]\nLockFramerate=30\n", 1},
      {"15 in quotes", "FirstDomain=x\n[Options]\nLockFramerate=\"15\" ; slow\n", 3},
      {"an unsupported rate", "[Options]\nLockFramerate=25\n", 0},
      {"the key in another section", "LockFramerate=30\n[Other]\nLockFramerate=20\n", 0},
      {"no settings file", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configs::Startup();
    if (c.file) {
      std::string text = c.file;
      Configs::GetConfigManager()->AddINIFile(System::config->loader.bootINIFile, text.data(),
                                              static_cast<int>(text.size()));
    }
    // Leaves 3 in the counter, so the rows that expect 0 or 1 pass only if the start-up overwrites
    // it, even with no file or no usable key.
    Graphics::Display::ApplyLockFramerate(15);  // whatever was there before
    TestSupport::StartDisplay();
    EXPECT_EQ(Graphics::numVSyncWaitWii, c.extra);
    TestSupport::StopDisplay();
    Configs::Shutdown();
  }
}

TEST_F(DisplayTest, ClearForFmvBlanksTheCurrentBuffer) {
  TestSupport::StartDisplay();
  Graphics::Display::ClearForFMV();
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(f.copyDest, static_cast<u32>(reinterpret_cast<uintptr_t>(Graphics::WiiCurrentBuffer)));
  EXPECT_TRUE(f.copyClear);
  Platform::GX::State gx = Platform::GX::GetState();
  EXPECT_EQ(gx.copyClearColor.r, 0);
  EXPECT_EQ(gx.copyClearColor.a, 0);
  // The largest 24-bit depth, the far end of the range.
  EXPECT_EQ(gx.copyClearZ, 0xFFFFFFu);
}

// The first size is read back from the low 12 bits, and the second must come out of GetSize
// without those bits mixed in.
TEST(IndexBufferHandle, PacksTwoSizes) {
  Graphics::Display::IndexBufferHandle h;
  h.SetSizes(0x123, 0x45678);
  EXPECT_EQ(h.headerAndSize & 0xFFF, 0x123u);
  EXPECT_EQ(h.GetSize(), 0x45678u);
}

}  // namespace
