// Writes movie files of the video-kit stand-in (Platform/Bink/BinkFormat.h):
// the header and the frames as raw pixels.
//
//   Tools::MovieRecipe recipe{64, 32, 30, 1};                  // 64x32, 30 frames a second
//   std::vector<u8> file;
//   Tools::WriteMovie(recipe, {frame1, frame2}, file);       // each frame 64*32*4 bytes
//   Tools::MoviePatternFrame(recipe, 2)                      // a frame that differs per number
#pragma once

#include "Platform/Types.h"

#include <vector>

namespace Tools {

struct MovieRecipe {
  u32 width = 0;
  u32 height = 0;
  u32 frameRate = 30;
  u32 frameRateDiv = 1;
};

// Fails (with a report, out left empty) on a size the format does not take,
// no frames, a zero rate, a frame of the wrong length or more than 16 sound
// tracks. The tracks are ids only: they carry no sound.
bool WriteMovie(const MovieRecipe& recipe, const std::vector<std::vector<u8>>& frames, std::vector<u8>& out,
                const std::vector<u32>& trackIDs = {});

// One frame of red, green, blue and alpha bytes that depend on the pixel and
// the frame number, so that any two frames differ.
std::vector<u8> MoviePatternFrame(const MovieRecipe& recipe, u32 frameNumber);

}  // namespace Tools
