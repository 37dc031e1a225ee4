// A PNG file of RGB pixels made the plain way, with libpng alone and a
// fresh write structure: the reference the frame writer's encoder is
// compared with (Platform/PNG/PNGWrite.h) in its tests and benchmark.
//
//   std::vector<u8> file = TestSupport::PlainPng(rgb.data(), 640, 480);
#pragma once

#include "Platform/PNG/PNGWrite.h"
#include "Platform/Types.h"

#include <csetjmp>
#include <png.h>
#include <vector>

namespace TestSupport {

namespace PlainPngDetail {
inline void Append(png_structp png, png_bytep bytes, png_size_t count) {
  auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + count);
}
inline void Flush(png_structp) {}
inline bool Rows(png_structp png, png_infop info, const u8* rgb, u32 width, u32 height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, Platform::PNG::kLevel);
  png_write_info(png, info);
  for (u32 y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  return true;
}
}  // namespace PlainPngDetail

// Empty when libpng fails.
inline std::vector<u8> PlainPng(const u8* rgb, u32 width, u32 height) {
  std::vector<u8> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info) {
    png_set_write_fn(png, &out, PlainPngDetail::Append, PlainPngDetail::Flush);
    if (!PlainPngDetail::Rows(png, info, rgb, width, height)) out.clear();
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace TestSupport
