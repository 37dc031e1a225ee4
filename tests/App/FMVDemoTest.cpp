// A full-screen movie queued with an end callback that plays it, in a
// headless fixture that writes the frames as the television shows them.
#include "Core/Wii/iFMV.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/Movie.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/VI/VI.h"
#include "tests/Support/MovieFixture.h"
#include "tests/Support/PngImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fmv_demo {

using FMVDemo = TestSupport::MovieFixture;


Graphics::movieEndCode PlayTheQueuedMovie(Graphics::MovieData* m) {
  const std::string name = std::string("FMV/") + m->movie;
  return iFMVPlay(name.c_str(), 0, 0.0f, m->skippable) == 0 ? Graphics::eMovieEnd : Graphics::eMovieAborted;
}

// A queued full-screen movie played by its end callback while the frames are
// written: the picture fills the width, its height scaled for a 4:3
// television and centred between black bands.
TEST_F(FMVDemo, AQueuedFullScreenMovieIsShownCentredAndScaledInTheWrittenFrames) {
  const Tools::MovieRecipe recipe{160, 120, 60, 1};
  const u8 colours[3][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
  std::vector<std::vector<u8>> frames;
  for (const auto& c : colours) {
    std::vector<u8> f(160 * 120 * 4);
    for (size_t i = 0; i < f.size(); i += 4) f[i] = c[0], f[i + 1] = c[1], f[i + 2] = c[2], f[i + 3] = 255;
    frames.push_back(f);
  }
  std::vector<u8> file;
  ASSERT_TRUE(Tools::WriteMovie(recipe, frames, file, {0}));
  WriteDiscFile("FMV/DEMO.BIK", file);
  Platform::Settings::Set(Platform::Settings::AspectRatio, "0");
  const std::string folder = base + "/frames";
  Platform::Settings::Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  ASSERT_TRUE(Platform::FrameDump::Active());

  const Graphics::D3DRECT screen{0, 0, 640, 480};
  ASSERT_TRUE(Graphics::RenderMovie(PlayTheQueuedMovie, "DEMO", 0, true, true, &screen, &screen, 0, nullptr,
                                    nullptr, 0));
  Graphics::Movie::PlayFullscreenMovies();
  EXPECT_EQ(Count(Platform::Bink::CallId::DrawTextures), 3);
  const u32 last = VIGetRetraceCount();
  Platform::FrameDump::Finish();
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06u.png", last);
  const TestSupport::Image image = TestSupport::ReadPng(folder + name);
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 456u) << "the frame buffer's lines";
  // The frame buffer is 640 x 456: the picture scales by min(640 / 160,
  // 456 / 120) = 3.8 to 608 pixels wide from x 16, and 120 x 3.8 x 0.7895 =
  // 360 lines high from line 48.
  ASSERT_EQ(Graphics::displayRenderMode->fbWidth, 640);
  ASSERT_EQ(Graphics::displayRenderMode->efbHeight, 456);
  TestSupport::ExpectRegions(image.rgb, {{"the last frame's picture", 20, 52, 619, 403, {40, 40, 200}},
                                     {"the band above", 0, 0, 639, 44, {0, 0, 0}},
                                     {"the band below", 0, 412, 639, 455, {0, 0, 0}},
                                     {"the band left", 0, 52, 12, 403, {0, 0, 0}},
                                     {"the band right", 627, 52, 639, 403, {0, 0, 0}}});
}

}  // namespace fmv_demo
