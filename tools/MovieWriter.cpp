/*
 * Serialises a movie into one byte vector and makes test frames to feed it. The writer settles
 * every check before it appends anything, then lays down the header, the track ids and the raw
 * frames in that order, with no padding between them. The pattern maker sizes its frame with the
 * same byte count function the writer checks against, so its output fits a recipe of the same
 * size.
 */
#include "tools/MovieWriter.h"

#include "Platform/Bink/BinkFormat.h"

#include <cstdio>
#include <cstring>

namespace Tools {

bool WriteMovie(const MovieRecipe& recipe, const std::vector<std::vector<u8>>& frames, std::vector<u8>& out,
                const std::vector<u32>& trackIDs) {
  using namespace Platform::Bink;
  out.clear();
  const char* why = nullptr;
  if (recipe.width < 1 || recipe.width > kMaxMovieSide || recipe.height < 1 || recipe.height > kMaxMovieSide)
    why = "frame size outside 1 to 1024";
  else if (frames.empty())
    why = "no frames";
  else if (recipe.frameRate < 1 || recipe.frameRateDiv < 1)
    why = "zero frame rate";
  else if (trackIDs.size() > kMaxMovieTracks)
    why = "more than 16 sound tracks";
  const u64 frameBytes = MovieFrameBytes(recipe.width, recipe.height);
  // The loop stops at the first reason found, so a bad frame never replaces an earlier report.
  for (size_t i = 0; !why && i < frames.size(); ++i)
    if (frames[i].size() != frameBytes) why = "a frame of the wrong length";
  if (!why && sizeof(MovieFileHeader) + frameBytes * frames.size() > 0x7FFFFFFFu) why = "movie too large";
  if (why) {
    std::fprintf(stderr, "moviewriter: %s\n", why);
    return false;
  }
  MovieFileHeader h;
  std::memcpy(h.magic, kMovieMagic, 4);
  h.version = kMovieVersion;
  h.width = recipe.width;
  h.height = recipe.height;
  h.frames = static_cast<u32>(frames.size());
  h.frameRate = recipe.frameRate;
  h.frameRateDiv = recipe.frameRateDiv;
  h.trackCount = static_cast<u32>(trackIDs.size());
  out.resize(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  // The ids follow the header directly, each as four big-endian bytes.
  for (u32 id : trackIDs) {
    u8 be[4];
    Platform::StoreBE<u32>(be, id);
    out.insert(out.end(), be, be + 4);
  }
  for (const std::vector<u8>& f : frames) out.insert(out.end(), f.begin(), f.end());
  return true;
}

std::vector<u8> MoviePatternFrame(const MovieRecipe& recipe, u32 frameNumber) {
  std::vector<u8> f(Platform::Bink::MovieFrameBytes(recipe.width, recipe.height));
  for (u32 y = 0; y < recipe.height; ++y)
    for (u32 x = 0; x < recipe.width; ++x) {
      // Rows lie end to end: at width 64, pixel (3, 2) starts at byte (2 * 64 + 3) * 4 = 524.
      u8* p = &f[(static_cast<size_t>(y) * recipe.width + x) * 4];
      // The casts keep the low byte: x = 40 in frame 0 gives 280, stored as 24.
      p[0] = static_cast<u8>(x * 7 + frameNumber * 31);
      p[1] = static_cast<u8>(y * 5 + frameNumber * 17);
      p[2] = static_cast<u8>((x ^ y) + frameNumber * 3);
      p[3] = static_cast<u8>(255 - frameNumber);
    }
  return f;
}

}  // namespace Tools
