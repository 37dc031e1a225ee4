/*
 * Plays small generated movies through the Bink calls and checks each stage from disc to drawn
 * quad. A recipe produces known pattern frames, the fixture writes them to a disc file, and
 * BinkOpen reads them back. Decoding needs a fixed order: ask for the buffer sizes, create the
 * textures, register the buffers, then decode. Time is stepped by hand, so the results of waiting
 * and skipping are exact. Each test must close what it opens, since the fixture compares the
 * number of open movies at the end.
 */
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"

#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr s64 kTick60 = OS_TIMER_CLOCK / 60;

// Resets the movie and graphics layers around each test and replaces the real clock with one that
// moves only when a test advances it, by 1/60 s a step.
class BinkTest : public TestSupport::DiscFixture {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    Platform::Bink::Reset();
    Platform::GX::Reset();
    Platform::UseFixedStepClock(kTick60, 0);
    // Taken after the reset as the baseline; teardown expects the same number, so a forgotten
    // BinkClose fails the test that caused it.
    openBefore = Platform::Bink::OpenMovies();
  }
  void TearDown() override {
    EXPECT_EQ(Platform::Bink::OpenMovies(), openBefore) << "a movie was left open";
    Platform::Bink::Reset();
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }

  // A movie of n pattern frames written to the disc under that name.
  void WriteMovie(const std::string& name, const Tools::MovieRecipe& recipe, u32 n) {
    std::vector<std::vector<u8>> frames;
    // Frames are numbered from 1, the same as FrameNum, so a decoded frame can be compared with
    // the pattern of its own number.
    for (u32 i = 1; i <= n; ++i) frames.push_back(Tools::MoviePatternFrame(recipe, i));
    std::vector<u8> file;
    ASSERT_TRUE(Tools::WriteMovie(recipe, frames, file));
    WriteDiscFile(name, file);
  }

  int openBefore = 0;
};

// The pixel (x, y) of a decoded RGBA8 texture as red, green, blue, alpha.
void TexelAt(const u8* tex, u32 width, u32 x, u32 y, u8 out[4]) {
  // Texels are stored in 4 by 4 tiles of 64 bytes, and a partly filled tile still takes a whole
  // one, hence the rounding up. For width 6, texel (5, 4) lies in tile 1 * 2 + 1 = 3, at byte 192,
  // as entry 1 of that tile.
  const u32 tilesPerRow = (width + 3) / 4;
  const u8* tile = tex + ((y / 4) * tilesPerRow + x / 4) * 64;
  const u32 i = (y % 4) * 4 + x % 4;
  // The first 32 bytes of a tile hold alpha and red pairs, the next 32 green and blue. Entry 1
  // thus has alpha at 2, red at 3, green at 34 and blue at 35.
  out[3] = tile[i * 2], out[0] = tile[i * 2 + 1], out[1] = tile[32 + i * 2], out[2] = tile[32 + i * 2 + 1];
}

TEST_F(BinkTest, OpensAndDecodesEachFrameIntoTheTexture) {
  // A size that is not a whole number of tiles.
  const Tools::MovieRecipe recipe{6, 5, 25, 1};
  WriteMovie("FMV/pattern.BIK", recipe, 3);

  HBINK bink = BinkOpen("FMV/pattern.BIK", BINKNOFRAMEBUFFERS);
  ASSERT_NE(bink, nullptr);
  EXPECT_EQ(bink->Width, 6u);
  EXPECT_EQ(bink->Height, 5u);
  EXPECT_EQ(bink->Frames, 3u);
  EXPECT_EQ(bink->FrameNum, 1u);
  EXPECT_EQ(bink->FrameRate, 25u);
  EXPECT_EQ(bink->FrameRateDiv, 1u);
  EXPECT_EQ(Platform::Bink::OpenMovies(), openBefore + 1);

  BINKTEXTURESET set{};
  BinkGetFrameBuffersInfo(bink, &set.bink_buffers);
  EXPECT_EQ(set.bink_buffers.Format, static_cast<u32>(GX_TF_RGBA8));
  // 6 by 5 rounds up to 2 by 2 tiles of 64 bytes, which is 256 bytes and more than the 120 that
  // the pixels alone need.
  EXPECT_EQ(set.bink_buffers.BufferBytes, 2u * 2u * 64u);
  // Creating the textures provides the buffer, and registering hands it to the movie; both must
  // happen before the first BinkDoFrame.
  ASSERT_TRUE(Create_Bink_textures(&set));
  BinkRegisterFrameBuffers(bink, &set.bink_buffers);
  EXPECT_EQ(set.tex.image, static_cast<u32>(reinterpret_cast<uintptr_t>(set.bink_buffers.Buffer)));

  for (u32 frame = 1; frame <= 3; ++frame) {
    ASSERT_EQ(bink->FrameNum, frame);
    ASSERT_EQ(BinkDoFrame(bink), 0);
    const std::vector<u8> want = Tools::MoviePatternFrame(recipe, frame);
    for (u32 y = 0; y < recipe.height; ++y)
      for (u32 x = 0; x < recipe.width; ++x) {
        u8 got[4];
        TexelAt(static_cast<const u8*>(set.bink_buffers.Buffer), recipe.width, x, y, got);
        // The pattern is in plain rows of 4-byte pixels while the texture is tiled, so each texel
        // is looked up separately and not compared as one block.
        ASSERT_EQ(0, std::memcmp(got, &want[(y * recipe.width + x) * 4], 4)) << "frame " << frame << " at " << x << "," << y;
      }
    // One frame at 25 frames a second, so the next one is due when the loop comes round.
    Platform::AdvanceClockTicks(OS_TIMER_CLOCK / 25);
    BinkNextFrame(bink);
  }
  EXPECT_EQ(bink->FrameNum, 1u) << "after the last frame comes the first";

  Free_Bink_textures(&set);
  BinkClose(bink);
}

// At 30 frames a second each frame lasts two clock steps of 1/60 s. BinkWait gives 1 while the
// frame is not yet due, and BinkShouldSkip gives 1 when playback has fallen more than a frame
// behind.
TEST_F(BinkTest, FramesComeAtTheMovieRateAndPauseHoldsThem) {
  WriteMovie("FMV/rate.BIK", Tools::MovieRecipe{4, 4, 30, 1}, 10);
  HBINK bink = BinkOpen("FMV/rate.BIK", 0);
  ASSERT_NE(bink, nullptr);

  EXPECT_EQ(BinkWait(bink), 0) << "the first frame is due at once";
  BinkNextFrame(bink);
  EXPECT_EQ(BinkWait(bink), 1) << "frame 2 is due 1/30 s later";
  Platform::AdvanceClock();  // 1/60 s
  EXPECT_EQ(BinkWait(bink), 1);
  Platform::AdvanceClock();
  EXPECT_EQ(BinkWait(bink), 0);
  EXPECT_EQ(BinkShouldSkip(bink), 0);
  // Frame 2 was due exactly now, so 1/30 s and one tick more is just past the limit of one frame.
  Platform::AdvanceClockTicks(OS_TIMER_CLOCK / 30 + 1);
  EXPECT_EQ(BinkShouldSkip(bink), 1) << "more than a frame behind";
  EXPECT_EQ(BinkShouldSkip(bink), 0) << "the skipped frame makes up for it";
  EXPECT_EQ(BinkWait(bink), 0);

  EXPECT_EQ(BinkPause(bink, 1), 1);
  BinkNextFrame(bink);
  EXPECT_EQ(bink->FrameNum, 2u) << "a paused movie stays on its frame";
  EXPECT_EQ(BinkWait(bink), 1);
  EXPECT_EQ(BinkShouldSkip(bink), 0);
  // A full second passes during the pause; without a restart of the timing, the movie would be
  // some 30 frames late on resuming.
  Platform::AdvanceClockTicks(OS_TIMER_CLOCK);
  EXPECT_EQ(BinkPause(bink, 0), 0);
  EXPECT_EQ(BinkWait(bink), 0) << "time restarts when the movie resumes";
  EXPECT_EQ(BinkShouldSkip(bink), 0);

  // Positions are held within the movie: 0 becomes frame 1 and 99 becomes frame 10, the last.
  BinkGoto(bink, 0, 0);
  EXPECT_EQ(bink->FrameNum, 1u);
  BinkGoto(bink, 99, 0);
  EXPECT_EQ(bink->FrameNum, 10u);
  EXPECT_EQ(BinkGetKeyFrame(bink, 4, BINKGETKEYNEXT), 4u) << "every frame is a key frame";
  EXPECT_EQ(BinkGetKeyFrame(bink, 0, BINKGETKEYPREVIOUS), 1u);
  EXPECT_EQ(BinkGetKeyFrame(bink, 14, BINKGETKEYNEXT), 10u);
  BinkClose(bink);

  const std::vector<Platform::Bink::Call> calls = Platform::Bink::Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().id, Platform::Bink::CallId::Close);
}

// Each bad name or file must give null, an error text naming the cause and a report. The good
// files written beside them show that the same recipe opens when nothing is wrong.
TEST_F(BinkTest, UnsafeMissingAndMalformedMoviesAreRefused) {
  const Tools::MovieRecipe recipe{8, 8, 30, 1};
  WriteMovie("FMV/good.BIK", recipe, 2);
  WriteMovie("FMV/a..b.BIK", recipe, 1);
  std::vector<u8> file;
  ASSERT_TRUE(Tools::WriteMovie(recipe, {Tools::MoviePatternFrame(recipe, 1), Tools::MoviePatternFrame(recipe, 2)}, file));
  // Only the last byte is missing, so the header is intact and the file length alone gives it
  // away.
  std::vector<u8> cut(file.begin(), file.end() - 1);
  WriteDiscFile("FMV/cut.BIK", cut);
  std::vector<u8> badMagic = file;
  badMagic[0] = 'X';
  WriteDiscFile("FMV/magic.BIK", badMagic);
  std::vector<u8> wide = file;
  wide[8] = 0xFF;  // width far beyond 1024
  WriteDiscFile("FMV/wide.BIK", wide);
  WriteDiscFile("FMV/short.BIK", std::vector<u8>(file.begin(), file.begin() + 10));
  // A valid movie also lies at the top of the disc, so the paths with a parent folder are refused
  // for the path itself and not because nothing is there.
  WriteDiscFile("good.BIK", file);

  const std::string tooLong = "FMV/" + std::string(BINK_MAX_NAME, 'a');
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"../good.BIK", "leaves"},
      {"FMV/../../good.BIK", "leaves"},
      {"FMV\\..\\good.BIK", "leaves"},
      {"/FMV/good.BIK", "not relative"},
      {"\\FMV\\good.BIK", "not relative"},
      {"", "no file name"},
      {nullptr, "no file name"},
      {tooLong.c_str(), "too long"},
      {"FMV/none.BIK", "no such file"},
      {"FMV/cut.BIK", "shorter"},
      {"FMV/magic.BIK", "not a movie"},
      {"FMV/wide.BIK", "frame size"},
      {"FMV/short.BIK", "header"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a report left from an earlier one cannot satisfy the check.
    TestSupport::ReportCapture reports;
    EXPECT_EQ(BinkOpen(c.name, 0), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_NE(std::string(BinkGetError()).find(c.why), std::string::npos) << BinkGetError();
    EXPECT_NE(reports.text().find("Bink: cannot open"), std::string::npos);
  }
  EXPECT_EQ(Platform::Bink::OpenMovies(), openBefore);

  Platform::Bink::FailNextOpens(1);
  EXPECT_EQ(BinkOpen("FMV/good.BIK", 0), nullptr);
  HBINK ok = BinkOpen("FMV/good.BIK", 0);
  ASSERT_NE(ok, nullptr) << "only the next open fails";
  BinkClose(ok);
  HBINK dots = BinkOpen("FMV/a..b.BIK", 0);
  ASSERT_NE(dots, nullptr) << "two dots inside a name are no parent folder";
  BinkClose(dots);
}

// Every block the kit takes comes from the memory functions in effect and
// goes back through the same ones.
int gAllocs = 0;
int gFrees = 0;
// Blocks are aligned to 32 bytes, and the matching delete must be given the same alignment.
void* CountingAlloc(u32 bytes) {
  ++gAllocs;
  return ::operator new(bytes, std::align_val_t{32});
}
void CountingFree(void* p) {
  ++gFrees;
  ::operator delete(p, std::align_val_t{32});
}

// A movie keeps the memory functions that were in effect when it was opened. The pair is switched
// back while the movie and its textures are still in use, and all three blocks must still return
// through CountingFree.
TEST_F(BinkTest, MemoryComesFromTheGivenFunctions) {
  WriteMovie("FMV/mem.BIK", Tools::MovieRecipe{8, 4, 30, 1}, 2);
  gAllocs = gFrees = 0;
  BinkSetMemory(CountingAlloc, CountingFree);
  HBINK bink = BinkOpen("FMV/mem.BIK", 0);
  ASSERT_NE(bink, nullptr);
  BINKTEXTURESET set{};
  BinkGetFrameBuffersInfo(bink, &set.bink_buffers);
  ASSERT_TRUE(Create_Bink_textures(&set));
  BinkSetMemory(nullptr, nullptr);  // later changes do not touch open movies
  EXPECT_EQ(gAllocs, 3);
  Free_Bink_textures(&set);
  BinkClose(bink);
  EXPECT_EQ(gFrees, 3);

  // A movie without a frame buffer decodes nothing and says so.
  BinkSetMemory(CountingAlloc, CountingFree);
  bink = BinkOpen("FMV/mem.BIK", 0);
  ASSERT_NE(bink, nullptr);
  // No buffers were registered, so the result is an error and not 0; closing must still give back
  // all that opening took.
  EXPECT_NE(BinkDoFrame(bink), 0);
  BinkClose(bink);
  EXPECT_EQ(gAllocs, gFrees);
}

// Draws a 16 by 8 frame at (10, 20), scaled by 2 across and 0.5 down, at half opacity. Vertex 2 is
// the corner opposite vertex 0, so it lies 32 to the right and 4 below.
TEST_F(BinkTest, TheFrameIsDrawnAsOneScaledQuadOfItsTexture) {
  WriteMovie("FMV/draw.BIK", Tools::MovieRecipe{16, 8, 30, 1}, 1);
  HBINK bink = BinkOpen("FMV/draw.BIK", 0);
  ASSERT_NE(bink, nullptr);
  BINKTEXTURESET set{};
  BinkGetFrameBuffersInfo(bink, &set.bink_buffers);
  ASSERT_TRUE(Create_Bink_textures(&set));
  BinkRegisterFrameBuffers(bink, &set.bink_buffers);
  ASSERT_EQ(BinkDoFrame(bink), 0);

  Draw_Bink_textures(&set, 16, 8, 10, 20, 2.0f, 0.5f, 0.5f);
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 1u);
  const Platform::GX::Draw& d = f.draws[0];
  EXPECT_EQ(d.primitive, static_cast<u32>(GX_QUADS));
  ASSERT_EQ(d.vertices.size(), 4u);
  EXPECT_EQ(d.vertices[0].pos[0], 10.0f);
  EXPECT_EQ(d.vertices[0].pos[1], 20.0f);
  EXPECT_EQ(d.vertices[2].pos[0], 10.0f + 32.0f);
  EXPECT_EQ(d.vertices[2].pos[1], 20.0f + 4.0f);
  EXPECT_EQ(d.vertices[2].tex[0], 1.0f);
  EXPECT_EQ(d.vertices[2].tex[1], 1.0f);
  // Half of 255 is 127.5, which is stored as 128 in the lowest byte of the colour.
  EXPECT_EQ(d.vertices[0].color & 0xFF, 128u) << "the opacity is the vertices' alpha";
  EXPECT_EQ(d.state->blendMode, static_cast<u32>(GX_BM_BLEND));
  EXPECT_TRUE(d.state->texMap[0].loaded);
  EXPECT_EQ(d.state->texMap[0].image, set.tex.image);
  // Comparing checksums ties the draw to the contents of the buffer, not just to its address as
  // the line before does.
  EXPECT_EQ(d.state->texMap[0].checksum,
            OSCalcCRC32(set.bink_buffers.Buffer, set.bink_buffers.BufferBytes))
      << "the drawn texture holds the decoded frame";
  Free_Bink_textures(&set);
  BinkClose(bink);
}

}  // namespace
