/*
 * Checks how error messages are laid out, drawn and shown with the console's built-in font,
 * against a host version of the graphics, video and settings services. Settings choose the
 * television format and font encoding; BeginErrorMessage then prepares font and display, each
 * update draws a frame, and EndErrorMessage gives everything back. Results are read from the
 * recorded draw calls, turned back into lines of text, from the video state, or from the
 * rasterised picture. Tests of a single stage call InitFont or CreateDisplay themselves and must
 * pair them with the matching destroy call. RomFont keeps its state in statics shared by the
 * tests, so the fixture resets the services around each one.
 */
#include "Engine/Graphics/RomFont.h"

#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/HomeMenu.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSFont.h"
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/ScreenTestSupport.h"
#include "tests/Support/ScreenTextSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Settings::Set;

class RomFontTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Platform::Settings::ResetOverrides();
    TestSupport::ResetScreenServices();
  }
  // The resets run again here because a failed ASSERT leaves a test early, and its overrides would
  // otherwise reach the next test.
  void TearDown() override {
    Platform::Settings::ResetOverrides();
    TestSupport::ResetScreenServices();
    TestSupport::TakeDownScreenServices();
  }

  // Returns the last completed frame. With none completed the test is marked as failed, but an
  // empty frame still comes back and the caller goes on.
  Platform::GX::Frame Last() {
    Platform::GX::Frame f;
    EXPECT_TRUE(Platform::GX::LastFrame(&f));
    return f;
  }

  TestSupport::GlyphTable glyphs;
};

TEST_F(RomFontTest, TextBoxWrapsClipsAndSkipsEmptyLinesAndWords) {
  // Boxes in units of the glyphs' own widths, so the cases read as layouts.
  const int sp = glyphs.SpaceWidth();
  const int aaa = glyphs.Width("aaa"), bbb = glyphs.Width("bbb");
  struct Line {
    int y;
    int x;
    std::string text;
  };
  // Lines are 24 apart. A word stays if it ends exactly at the right edge and wraps if it would
  // pass it by one unit. A line is drawn only if it starts above the bottom edge: a box 48 high
  // takes lines at 0 and 24 and drops the one at 48, and a box 24 high drops a word wrapped to 24.
  struct Case {
    const char* name;
    int width, height;
    const char* text;
    std::vector<Line> lines;  // relative to the box's top-left corner
  } cases[] = {
      {"fits on one line", 600, 300, "aaa bbb", {{0, 0, "aaa bbb"}}},
      {"wraps when the next word would pass the right edge", aaa + sp + bbb - 1, 300, "aaa bbb",
       {{0, 0, "aaa"}, {24, 0, "bbb"}}},
      {"a word that just fits stays", aaa + sp + bbb, 300, "aaa bbb", {{0, 0, "aaa bbb"}}},
      {"a first word wider than the box moves down one line", aaa - 1, 300, "aaa", {{24, 0, "aaa"}}},
      {"empty lines and repeated spaces are skipped", 600, 300, "aaa\n\n\nbbb   aaa\n", {{0, 0, "aaa"}, {24, 0, "bbb aaa"}}},
      {"lines below the box are not drawn", 600, 48, "aaa\nbbb\naaa", {{0, 0, "aaa"}, {24, 0, "bbb"}}},
      {"a wrapped word at the bottom edge is not drawn", aaa, 24, "aaa bbb", {{0, 0, "aaa"}}},
  };
  RomFont::BeginErrorMessage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call completes a frame of its own, so Last() holds just this case's text. The box's
    // corner is away from the origin, which would reveal an offset that was left out or applied
    // twice.
    RomFont::DrawTextBox(40, 100, c.width, c.height, c.text);
    std::vector<TestSupport::ScreenLine> lines = glyphs.Read(Last());
    // A wrong count has to stop the test, since the loop indexes both lists by the same number.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].y, 100 + c.lines[i].y);
      EXPECT_EQ(lines[i].left, 40 + c.lines[i].x);
      EXPECT_EQ(lines[i].text, c.lines[i].text);
    }
  }
  RomFont::DrawTextBox(40, 100, 600, 300, nullptr);  // nothing at all
  RomFont::EndErrorMessage();
}

TEST_F(RomFontTest, ErrorTextsWrapInsideTheScreenBox) {
  const char* texts[] = {
      "Please insert the Fitness For Everyone Deluxe Edition disc.",
      "The Disc could not be read. Refer to the Wii Operations Manual for details.",
      "BAD_MESSAGE Unknown error.  You should never see this.  BAD_MESSAGE",
  };
  RomFont::BeginErrorMessage();
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    RomFont::UpdateErrorMessage(text);
    Platform::GX::Frame f = Last();
    std::vector<TestSupport::ScreenLine> lines = glyphs.Read(f);
    // A text that fitted on one line would pass the checks below without testing the wrapping at
    // all.
    ASSERT_GE(lines.size(), 2u) << "these texts are wider than one line of the box";
    for (const TestSupport::ScreenLine& l : lines) {
      // The error box starts at (25, 100) and is 600 wide and 300 high; the bounds that follow are
      // its edges.
      EXPECT_EQ(l.left, 25);
      EXPECT_LE(l.right, 25 + 600);
      EXPECT_GE(l.y, 100);
      EXPECT_LT(l.y, 100 + 300);
    }
    // Every word appears once, in order, with single spaces.
    std::string expected;
    // Builds the text as the wrapping should leave it: a space is kept only after a non-space, so
    // the double spaces in the third text shrink to one. A line break in the drawn text counts as
    // a single space.
    for (const char* p = text; *p; ++p)
      if (*p != ' ' || (!expected.empty() && expected.back() != ' ')) expected += *p;
    EXPECT_EQ(glyphs.Text(f), expected);
    // Each glyph is a cell-sized quad textured in texels.
    const Platform::GX::Draw& d = f.draws.front();
    ASSERT_EQ(d.vertices.size(), 4u);
    EXPECT_EQ(d.primitive, static_cast<u32>(GX_QUADS));
    // Vertices 0 and 2 are opposite corners of the quad, so their difference is its width.
    EXPECT_EQ(d.vertices[2].pos[0] - d.vertices[0].pos[0], 24.0f);
    EXPECT_EQ(d.vertices[2].tex[0], 24.0f);
    // Texture coordinates are whole texels and the matrix scales them down: 24 * 1/24 = 1, the
    // right edge of a cell 24 texels wide.
    EXPECT_FLOAT_EQ(d.state->texMtx[0][0][0], 1.0f / 24.0f);
    EXPECT_EQ(d.state->texMap[0].format, static_cast<u32>(GX_TF_I4));
    EXPECT_EQ(d.state->blendMode, static_cast<u32>(GX_BM_BLEND));
    // Clearing on copy keeps this message out of the next frame.
    EXPECT_EQ(f.copyClear, true);
  }
  RomFont::EndErrorMessage();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

TEST_F(RomFontTest, OwnDisplayLivesFromBeginToEnd) {
  Set(Platform::Settings::TvFormat, "1");  // PAL
  // Starting from a reset pipe makes the later check of the initialised flag mean something.
  Platform::GX::Reset();
  // The cull mode and texture generation are set to values the message screen does not use, so the
  // checks after EndErrorMessage can tell what was put back and what was left.
  GXSetCullMode(GX_CULL_FRONT);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX3);
  Graphics::WiiBlankFrames = 0;

  RomFont::BeginErrorMessage();
  EXPECT_TRUE(RomFont::createdDisplay);
  EXPECT_EQ(RomFont::renderMode, &GXPal528IntDf);
  EXPECT_EQ(Platform::VI::GetState().configured, &GXPal528IntDf);
  // Two bytes a pixel: 640 * 528 * 2 = 675840 bytes for each buffer.
  EXPECT_EQ(RomFont::fbSize, 640u * 528u * 2u);
  EXPECT_NE(RomFont::WiiFrameBuffer1, RomFont::WiiFrameBuffer2);
  Platform::GX::State gx = Platform::GX::GetState();
  EXPECT_TRUE(gx.initialised);
  EXPECT_EQ(gx.fifoSize, RomFont::kFifoSize);
  EXPECT_EQ(gx.cullMode, static_cast<u32>(GX_CULL_NONE));
  EXPECT_TRUE(Platform::VI::GetState().black);  // the black screen comes first
  // The screen holds the render-loop lock from begin to end.
  EXPECT_EQ(Graphics::renderThreadCriticalSection.GetOwner(), OSGetCurrentThread());

  RomFont::UpdateErrorMessage("Please insert the disc.");
  EXPECT_FALSE(Platform::VI::GetState().black);  // the text is shown
  // Remembered so that the second update, with the same text, can be seen to move to the other
  // buffer.
  void* shown = Platform::VI::GetState().nextFrameBuffer;
  RomFont::UpdateErrorMessage("Please insert the disc.");
  EXPECT_NE(Platform::VI::GetState().nextFrameBuffer, shown);  // double-buffered

  RomFont::EndErrorMessage();
  EXPECT_EQ(Graphics::renderThreadCriticalSection.GetOwner(), nullptr);
  EXPECT_FALSE(RomFont::createdDisplay);
  EXPECT_EQ(RomFont::WiiFrameBuffer1, nullptr);
  EXPECT_EQ(RomFont::fontData, nullptr);
  EXPECT_EQ(Graphics::WiiBlankFrames, 1);
  EXPECT_TRUE(Platform::VI::GetState().black);
  gx = Platform::GX::GetState();
  EXPECT_EQ(gx.cullMode, static_cast<u32>(GX_CULL_FRONT));  // restored
  // Unlike the cull mode, texture generation does not return to what was set before: it is left at
  // plain texture coordinates with the identity matrix.
  EXPECT_EQ(gx.texGen[0].func, static_cast<u32>(GX_TG_MTX2x4));
  EXPECT_EQ(gx.texGen[0].src, static_cast<u32>(GX_TG_TEX0));
  EXPECT_EQ(gx.texGen[0].mtx, static_cast<u32>(GX_IDENTITY));
}

TEST_F(RomFontTest, OwnDisplayRenderModeAndSettlingByVideoFormat) {
  // The settling time depends on what was asked for and what was given: 1 retrace for interlaced,
  // 2 for progressive, and 100 when setting and cable both ask for progressive but the format has
  // only an interlaced mode here. The setting without the cable does not count as asking.
  struct Case {
    const char* tv;
    const char* progressiveSetting;
    const char* cable;
    const GXRenderModeObj* mode;
    u32 retraces;
  } cases[] = {
      {"0", "0", "0", &GXNtsc480IntDf, 1},
      {"0", "1", "0", &GXNtsc480IntDf, 1},  // no cable for it: interlaced
      {"0", "1", "1", &GXNtsc480ProgSoft, 2},
      {"2", "1", "1", &GXMpal480ProgSoft, 2},
      {"2", "0", "1", &GXMpal480IntDf, 1},
      {"1", "1", "1", &GXPal528IntDf, 100},        // progressive asked for, not given: a long wait
      {"5", "1", "1", &GXEurgb60Hz480IntDf, 100},  // the same
      {"5", "0", "0", &GXEurgb60Hz480IntDf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tv ") + c.tv + " progressive " + c.progressiveSetting + " cable " + c.cable);
    Set(Platform::Settings::TvFormat, c.tv);
    Set(Platform::Settings::Progressive, c.progressiveSetting);
    Set(Platform::Settings::DtvCable, c.cable);
    Platform::SC::Reset();
    // Resetting the video state for each case makes retraceCount cover this CreateDisplay alone.
    Platform::VI::Reset();
    RomFont::CreateDisplay();
    EXPECT_EQ(RomFont::renderMode, c.mode);
    EXPECT_EQ(Platform::VI::GetState().retraceCount, c.retraces);
    // The first buffer is on its way to the screen while drawing starts in the second.
    EXPECT_EQ(Platform::VI::GetState().nextFrameBuffer, RomFont::WiiFrameBuffer1);
    EXPECT_EQ(RomFont::WiiCurrentBuffer, RomFont::WiiFrameBuffer2);
    // Each case creates its own display, so this one has to be released before the next begins.
    RomFont::DestroyDisplay();
  }
}

TEST_F(RomFontTest, RendererDisplayIsBorrowedAndShownAgainOnItsThirdFlip) {
  // This test uses the buffers only as addresses to compare, so they need not be large enough for
  // a picture.
  void* fb1 = Memory::AllocGlobalHeap(64, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  void* fb2 = Memory::AllocGlobalHeap(64, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  // A render mode and two frame buffers in these globals make it look as if the renderer already
  // runs, so BeginErrorMessage borrows its display and creates none.
  Graphics::displayRenderMode = &GXNtsc480IntDf;
  Graphics::WiiFrameBuffer1 = fb1;
  Graphics::WiiFrameBuffer2 = fb2;
  Graphics::WiiCurrentBuffer = fb1;
  Graphics::WiiBlankFrames = 0;

  RomFont::BeginErrorMessage();
  EXPECT_FALSE(RomFont::createdDisplay);
  EXPECT_FALSE(Platform::GX::GetState().initialised);  // the renderer's pipe is not set up again
  RomFont::UpdateErrorMessage("Please insert the disc.");
  RomFont::UpdateErrorMessage("Please insert the disc.");
  std::vector<Platform::GX::Frame> frames = Platform::GX::RecentFrames();
  // The checks below index back from the end, which needs two frames at least.
  ASSERT_GE(frames.size(), 2u);
  // Consecutive frames go to the two buffers in turn.
  EXPECT_NE(frames[frames.size() - 1].copyDest, frames[frames.size() - 2].copyDest);
  for (const Platform::GX::Frame& f : frames) {
    const void* dest = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.copyDest));
    EXPECT_TRUE(dest == fb1 || dest == fb2);
  }
  // Read before EndErrorMessage, which ends the screen's use of the buffers; the renderer must
  // take over exactly this one.
  void* next = RomFont::WiiCurrentBuffer;
  RomFont::EndErrorMessage();

  // The renderer goes on in step, from the buffer the screen would have used
  // next, and its first two flips stay black.
  EXPECT_EQ(Graphics::WiiCurrentBuffer, next);
  // A count of 3 gives two black flips and a picture on the third. With a display of its own the
  // screen leaves 1 instead.
  EXPECT_EQ(Graphics::WiiBlankFrames, 3);
  const bool blackAfterFlip[] = {true, true, false};
  for (bool black : blackAfterFlip) {
    HomeMenu::SwapFrameBuffer();  // the flip's blank-frame rule
    EXPECT_EQ(Platform::VI::GetState().black, black);
  }
  Memory::FreeGlobalHeap(fb1, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(fb2, Memory::GlobalHeap);
}

TEST_F(RomFontTest, FontBufferIsSizedByTheConsolesEncoding) {
  struct Case {
    const char* encode;
    u32 size;
  } cases[] = {{"0", RomFont::kFontSizeAnsi}, {"1", RomFont::kFontSizeSjis}, {"3", RomFont::kFontSizeOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encode);
    Set(Platform::Settings::FontEncode, c.encode);
    RomFont::InitFont();
    ASSERT_NE(RomFont::fontData, nullptr);
    // The graphics hardware reads textures from addresses that are multiples of 32, and the glyphs
    // are drawn straight from this buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(RomFont::fontData) % 32, 0u);
    EXPECT_GE(Memory::GetMemorySize(RomFont::fontData), c.size);
    // The allocator may round the size up a little. The upper bound catches a buffer sized for a
    // larger encoding.
    EXPECT_LT(Memory::GetMemorySize(RomFont::fontData), c.size + 64);
    EXPECT_LE(static_cast<u32>(RomFont::fontData->fullSize), c.size);
    EXPECT_EQ(static_cast<u32>(RomFont::fontData->cellHeight), 24u);
    RomFont::DestroyFont();
    EXPECT_EQ(RomFont::fontData, nullptr);
  }
}

TEST_F(RomFontTest, ErrorTextAppearsInTheShownImage) {
  // Has to be on before anything is drawn, as the test compares real pixels and not just logged
  // calls.
  Platform::GX::SetRasterising(true);
  RomFont::BeginErrorMessage();
  RomFont::UpdateErrorMessage("The Disc could not be read. Refer to the Wii Operations Manual for details.");
  // The picture the television shows now.
  const Platform::VI::State vi = Platform::VI::GetState();
  ASSERT_NE(vi.currentFrameBuffer, nullptr);
  ASSERT_FALSE(vi.black);
  const u32 width = vi.configured->fbWidth, height = vi.configured->xfbHeight;
  std::vector<u8> rgb(width * height * 3);
  // The second argument is the row length in the frame buffer, rounded up to a multiple of 16; a
  // width of 640 stays 640.
  Platform::GX::XfbToRgb(vi.currentFrameBuffer, (width + 15) & ~15u, width, height, rgb.data());
  // Only the red byte is read, which is enough to tell light text from a dark screen. Positions
  // outside the picture count as unlit.
  auto lit = [&](u32 x, u32 y) { return x < width && y < height && rgb[(y * width + x) * 3] >= 128; };

  // Every glyph's cell shows exactly its dots, up to its advance; nothing
  // else on the screen is lit.
  std::vector<bool> explained(width * height, false);
  int glyphCount = 0;
  for (const TestSupport::ScreenGlyph& g : glyphs.Glyphs(Last())) {
    SCOPED_TRACE(::testing::Message() << "'" << g.c << "' at " << g.x << "," << g.y);
    int wrong = 0;
    for (u32 ty = 0; ty < 24; ++ty)
      for (u32 tx = 0; tx < static_cast<u32>(glyphs.Advance(g.c)); ++tx) {
        // The cell's texels: tiles of 8 x 8, four bytes a row, the left texel in the high nibble.
        const u8 pair = glyphs.Cell(g.c)[((ty / 8) * 3 + tx / 8) * 32 + (ty % 8) * 4 + (tx % 8) / 2];
        // For tx = 10 and ty = 9 the tile is 1 * 3 + 1 = 4, and the byte is 4 * 32 + 1 * 4 + 1 =
        // 133; tx is even, so the high half is used. Intensity 8 of 15 spreads to 136 of 255 and 7
        // to 119, so this limit agrees with the 128 used by lit.
        const bool dot = ((tx % 2 ? pair : pair >> 4) & 15) >= 8;
        wrong += dot != lit(g.x + tx, g.y + ty);
        // Marked whether or not the dot is lit, so the stray count below covers only pixels
        // outside the glyphs' advances.
        explained[(g.y + ty) * width + g.x + tx] = true;
      }
    EXPECT_EQ(wrong, 0);
    ++glyphCount;
  }
  // The text has 62 characters besides its spaces. Without this floor, a frame with no readable
  // glyphs would skip the loop and pass it.
  EXPECT_GT(glyphCount, 50);
  int stray = 0;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) stray += lit(x, y) && !explained[y * width + x];
  EXPECT_EQ(stray, 0);
  RomFont::EndErrorMessage();
}

TEST_F(RomFontTest, ScaleShrinksAdvancesButNotCells) {
  RomFont::InitFont();
  const int full = RomFont::GetWidth("Wide words");
  RomFont::romFontScale = 0.5f;
  const int half = RomFont::GetWidth("Wide words");
  const int end = RomFont::DrawString(10, 10, "Wide words");
  // The scale is a static, so it goes back to 1 for the tests that follow.
  RomFont::romFontScale = 1.0f;
  RomFont::DestroyFont();
  int expectedHalf = 0;
  // An advance of 13 would become 6 and not 6.5, so the total can be smaller than half the full
  // width.
  for (char c : std::string("Wide words")) expectedHalf += static_cast<int>(static_cast<float>(glyphs.Advance(c)) * 0.5f);
  EXPECT_EQ(half, expectedHalf);  // each advance is scaled and truncated on its own
  EXPECT_EQ(full, glyphs.Width("Wide words"));
  EXPECT_EQ(end, 10 + half);
  // DrawString alone completes no frame, so the draws are read from the one still being built.
  // There are ten of them, one for each character including the space.
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 10u);
  EXPECT_EQ(f.draws[0].vertices[2].pos[0] - f.draws[0].vertices[0].pos[0], 24.0f);
}

}  // namespace
