// Images the frame writer wrote, read back (for the test programs that link
// the PNG writer: test_Platform and test_App).
//
//   TestSupport::Image image = TestSupport::ReadPng(folder + "/frame-000001.png");
//   image.At(10, 10)[1]   // the green of a pixel
#pragma once

#include "Platform/PNG/PNGWrite.h"
#include "Platform/Types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

struct Image {
  u32 width = 0, height = 0;
  std::vector<u8> rgb;
  const u8* At(u32 x, u32 y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// The decoded image; a file that cannot be decoded fails the test and gives
// an empty image.
inline Image ReadPng(const std::string& path) {
  const std::vector<u8> file = ReadBytes(path);
  Image image;
  u8* rgb = nullptr;
  char error[160] = "";
  EXPECT_TRUE(Platform::PNG::Decode(file.data(), file.size(), &rgb, &image.width, &image.height, error, sizeof error))
      << path << ": " << error;
  if (rgb) image.rgb.assign(rgb, rgb + static_cast<size_t>(image.width) * image.height * 3);
  std::free(rgb);
  return image;
}

}  // namespace TestSupport
