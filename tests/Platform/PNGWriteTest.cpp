// The PNG writer: the same bytes as libpng writing the same pixels, whatever
// the size and content and whatever the images its thread wrote before, and
// images that read back as they were written.
#include "Platform/PNG/PNGWrite.h"

#include "tests/Support/PlainPng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Picture {
  u32 width, height;
  std::vector<u8> rgb;
};

// Pixels of a kind: black, one colour, smooth ramps, noise, or a mixture
// of flat areas and detail, as frames show.
Picture MakePicture(u32 width, u32 height, int kind) {
  Picture p{width, height, std::vector<u8>(static_cast<size_t>(width) * height * 3)};
  u32 seed = width * 7919u + height * 31u + static_cast<u32>(kind);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      u8* c = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
      seed = seed * 1664525u + 1013904223u;
      switch (kind) {
        case 0: break;
        case 1: c[0] = 200, c[1] = 40, c[2] = 90; break;
        case 2: c[0] = static_cast<u8>(x), c[1] = static_cast<u8>(y), c[2] = static_cast<u8>(x + y); break;
        case 3: c[0] = static_cast<u8>(seed >> 24), c[1] = static_cast<u8>(seed >> 16), c[2] = static_cast<u8>(seed >> 8); break;
        default: {
          const bool detail = ((x / 37) + (y / 23)) % 3 == 0;
          c[0] = detail ? static_cast<u8>(seed >> 24) : 16, c[1] = detail ? static_cast<u8>(x * 3) : 16;
          c[2] = detail ? static_cast<u8>(y) : 160;
        }
      }
    }
  return p;
}

std::vector<u8> Encoded(const Picture& p) {
  u8* file = nullptr;
  size_t size = 0;
  char error[160] = "";
  EXPECT_TRUE(Platform::PNG::Encode(p.rgb.data(), p.width, p.height, &file, &size, error, sizeof error)) << error;
  std::vector<u8> out(file, file + size);
  std::free(file);
  return out;
}

TEST(PNGWriteTest, TheBytesAreLibpngsForEverySizeAndContent) {
  // Sizes below 16 KB of rows take smaller windows; rows of one pixel are
  // not filtered; 640 x 480 and 640 x 542 are frames; the same encoder goes
  // from one to the next.
  const u32 sizes[][2] = {{1, 1}, {2, 3}, {5, 1}, {1, 7}, {16, 16}, {37, 41}, {64, 64}, {100, 57}, {640, 480}, {640, 542}, {9, 300}, {1, 5000}};
  for (int kind = 0; kind < 5; ++kind)
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << s[0] << " x " << s[1] << ", pixels of kind " << kind);
      const Picture p = MakePicture(s[0], s[1], kind);
      const std::vector<u8> plain = TestSupport::PlainPng(p.rgb.data(), p.width, p.height);
      ASSERT_FALSE(plain.empty());
      EXPECT_EQ(Encoded(p), plain);
    }
}

TEST(PNGWriteTest, ImagesReadBackAsWrittenOnAnyThread) {
  auto check = [] {
    for (int kind : {2, 3, 4}) {
      const Picture p = MakePicture(640, 480, kind);
      const std::vector<u8> file = Encoded(p);
      u8* rgb = nullptr;
      u32 width = 0, height = 0;
      char error[160] = "";
      ASSERT_TRUE(Platform::PNG::Decode(file.data(), file.size(), &rgb, &width, &height, error, sizeof error)) << error;
      EXPECT_EQ(width, 640u);
      EXPECT_EQ(height, 480u);
      EXPECT_EQ(std::vector<u8>(rgb, rgb + p.rgb.size()), p.rgb);
      std::free(rgb);
    }
  };
  std::thread a(check), b(check);
  check();
  a.join();
  b.join();
}

TEST(PNGWriteTest, AnImageOfNoPixelsIsRefused) {
  u8 pixel[3] = {1, 2, 3};
  u8* file = nullptr;
  size_t size = 0;
  char error[160] = "";
  EXPECT_FALSE(Platform::PNG::Encode(pixel, 0, 5, &file, &size, error, sizeof error));
  EXPECT_FALSE(Platform::PNG::Encode(pixel, 5, 0, &file, &size, error, sizeof error));
  EXPECT_EQ(file, nullptr);
  EXPECT_STREQ(error, "an image of no pixels");
}

}  // namespace
