// Movie textures: the commands a movie on a texture takes before each frame
// the draw-to-texture view decodes, over a movie of the video kit's stand-in
// on a temporary disc (every frame of its movies is a key frame; the
// key-frame queries are read from its call log).
#include "Engine/Entities/RenderCustomizer.h"
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/DiscFixture.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Graphics::eMovieCommand;

class MovieTextureTest : public TestSupport::DiscFixture {
 protected:
  static constexpr u32 kFrames = 30;

  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    Platform::Bink::Reset();
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    const Tools::MovieRecipe recipe{8, 8, 30, 1};
    std::vector<std::vector<u8>> frames;
    for (u32 i = 1; i <= kFrames; ++i) frames.push_back(Tools::MoviePatternFrame(recipe, i));
    std::vector<u8> file;
    ASSERT_TRUE(Tools::WriteMovie(recipe, frames, file));
    WriteDiscFile("FMV/screen.BIK", file);
  }
  void TearDown() override {
    for (World::DTRMovieEntity* e : made) {
      if (e->hBink) BinkClose(e->hBink);
      e->hBink = nullptr;
      e->Deactivate();
    }
    Platform::Bink::Reset();
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }

  // A movie texture playing the disc's movie (settings for no console, so
  // the entity opens nothing itself and joins no registry).
  World::DTRMovieEntity& Movie(bool loop) {
    settings = Vuva::DTRMovieSettings{};
    settings.Loop = loop ? 1 : 0;
    auto* e = static_cast<World::DTRMovieEntity*>(World::DTRMovieEntity::Create(nullptr, &settings));
    made.push_back(e);
    e->hBink = BinkOpen("FMV/screen.BIK", 0x4400);
    EXPECT_NE(e->hBink, nullptr) << BinkGetError();
    return *e;
  }

  // The key-frame queries since the log was cleared: (frame, direction).
  static std::vector<std::pair<u32, s32>> KeyFrameQueries() {
    std::vector<std::pair<u32, s32>> out;
    for (const Platform::Bink::Call& c : Platform::Bink::Calls())
      if (c.id == Platform::Bink::CallId::GetKeyFrame) out.emplace_back(c.frame, c.arg);
    return out;
  }

  Vuva::DTRMovieSettings settings{};
  std::vector<World::DTRMovieEntity*> made;
};

TEST_F(MovieTextureTest, ANonLoopingMovieHoldsItsLastFramePausedUntilACommandComes) {
  World::DTRMovieEntity& m = Movie(false);
  BINK* bink = m.hBink;
  ASSERT_NE(bink, nullptr);
  // Playing, with nothing pending: each frame is decoded.
  BinkGoto(bink, 10, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m.ProcessMovieCommand()) << "a playing movie shows its next frame";
  EXPECT_EQ(bink->FrameNum, 10u);
  EXPECT_EQ(bink->Paused, 0u);

  // At its last frame it stays there, paused, and shows nothing new.
  BinkGoto(bink, kFrames, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(m.ProcessMovieCommand());
    EXPECT_EQ(bink->FrameNum, kFrames);
    EXPECT_EQ(bink->Paused, 1u);
  }
  // A command is still carried out.
  m.SetMovieCommand(Graphics::eMovieRewind, 5, nullptr, false);
  EXPECT_TRUE(m.ProcessMovieCommand());
  EXPECT_EQ(bink->FrameNum, kFrames - 5);
  EXPECT_EQ(m.movieCommand, Graphics::eMovieNoOp) << "a processed command is cleared";

  // A looping movie plays through its last frame.
  World::DTRMovieEntity& loop = Movie(true);
  BinkGoto(loop.hBink, kFrames, 0);
  EXPECT_TRUE(loop.ProcessMovieCommand());
  EXPECT_EQ(loop.hBink->Paused, 0u);
  BinkNextFrame(loop.hBink);
  EXPECT_EQ(loop.hBink->FrameNum, 1u);
}

TEST_F(MovieTextureTest, RewindAndForwardGoToKeyFramesInsideTheMovie) {
  struct Case {
    const char* what;
    u32 from;
    eMovieCommand command;
    int n;
    u32 to;
    std::vector<std::pair<u32, s32>> queries;
  };
  const Case cases[] = {
      {"rewind 10 from 25", 25, Graphics::eMovieRewind, 10, 15, {{15, BINKGETKEYPREVIOUS}}},
      {"rewind 10 from 12", 12, Graphics::eMovieRewind, 10, 2, {{2, BINKGETKEYPREVIOUS}}},
      {"rewind 10 from 11: frame 1", 11, Graphics::eMovieRewind, 10, 1, {}},
      {"rewind 10 from 5: frame 1", 5, Graphics::eMovieRewind, 10, 1, {}},
      {"rewind 25 from 3: frame 1", 3, Graphics::eMovieRewind, 25, 1, {}},
      {"rewind by the default 10 from 20", 20, Graphics::eMovieRewind, 0, 10, {{10, BINKGETKEYPREVIOUS}}},
      {"forward 5 from 10", 10, Graphics::eMovieForward, 5, 15, {{15, BINKGETKEYNEXT}}},
      {"forward 5 from 28: the key frame is past the end", 28, Graphics::eMovieForward, 5, kFrames,
       {{33, BINKGETKEYNEXT}}},
      {"forward from 29: the last frame", 29, Graphics::eMovieForward, 5, kFrames, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World::DTRMovieEntity& m = Movie(true);
    BinkGoto(m.hBink, c.from, 0);
    Platform::Bink::ClearCalls();
    m.SetMovieCommand(c.command, c.n, nullptr, false);
    EXPECT_TRUE(m.ProcessMovieCommand());
    EXPECT_EQ(m.hBink->FrameNum, c.to);
    EXPECT_EQ(KeyFrameQueries(), c.queries);
    EXPECT_EQ(m.hBink->Paused, 0u);
  }
  // Stop: the start, paused; play resumes there.
  World::DTRMovieEntity& m = Movie(true);
  BinkGoto(m.hBink, 20, 0);
  m.SetMovieCommand(Graphics::eMovieStop, 0, nullptr, false);
  EXPECT_TRUE(m.ProcessMovieCommand());
  EXPECT_EQ(m.hBink->FrameNum, 1u);
  EXPECT_EQ(m.hBink->Paused, 1u);
  m.SetMovieCommand(Graphics::eMoviePlay, 0, nullptr, false);
  EXPECT_TRUE(m.ProcessMovieCommand());
  EXPECT_EQ(m.hBink->Paused, 0u);
}

}  // namespace
