// The movie file of the video-kit stand-in: a 32-byte big-endian header and
// the frames as raw pixels. The stand-in reads it; tools/MovieWriter writes it.
//
//   offset  0  magic "RMOV"
//           4  version (1)
//           8  width, 12 height (pixels, 1 to 1024 each)
//          16  frame count (at least 1)
//          20  frame rate, 24 its divisor (frames per second = rate / divisor)
//          28  sound-track count (0 to 16)
//          32  the sound tracks' ids, 4 bytes each
//     then     frame 1, frame 2, ...: width x height pixels of 4 bytes
//              (red, green, blue, alpha), rows from the top
// The tracks carry no sound here: their ids are what the kit answers.
#pragma once

#include "Platform/BigEndian.h"

namespace Platform::Bink {

struct MovieFileHeader {
  char magic[4];
  BE<u32> version;
  BE<u32> width;
  BE<u32> height;
  BE<u32> frames;
  BE<u32> frameRate;
  BE<u32> frameRateDiv;
  BE<u32> trackCount;
};
static_assert(sizeof(MovieFileHeader) == 32);
static_assert(offsetof(MovieFileHeader, frames) == 16);
static_assert(offsetof(MovieFileHeader, frameRateDiv) == 24);

constexpr char kMovieMagic[4] = {'R', 'M', 'O', 'V'};
constexpr u32 kMovieVersion = 1;
constexpr u32 kMaxMovieSide = 1024;
constexpr u32 kMoviePixelBytes = 4;
constexpr u32 kMaxMovieTracks = 16;

inline u64 MovieFrameBytes(u32 width, u32 height) { return static_cast<u64>(width) * height * kMoviePixelBytes; }

}  // namespace Platform::Bink
