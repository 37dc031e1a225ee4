// PNG files of RGB frames, written with the system's zlib the way libpng
// writes them (the same bytes), and read with libpng.
//
// Built apart from the rest of the platform layer and linked only into the
// programs that write images (the program and the platform tests); linked
// in, it registers itself as the frame writer's encoder
// (Platform/Host/FrameDump.h). Each thread that encodes keeps its
// compressor and buffers from image to image, so an image costs the
// compression and nothing else.
//
//   u8* file; size_t size; char error[160];
//   if (Platform::PNG::Encode(rgb, 640, 480, &file, &size, error, sizeof error)) { ... std::free(file); }
#pragma once

#include "Platform/Types.h"

#include <cstddef>

namespace Platform::PNG {

// The compression level. The fast end: a frame of the sample workout
// encodes in under half the time of libpng's default level 6 (1.4 ms
// against 3.1) for files about half as large again (17 KB against 11).
constexpr int kLevel = 1;

// Encodes width x height RGB pixels (3 bytes each, rows top to bottom) as an
// 8-bit RGB PNG without ancillary chunks, every row with the "sub" filter,
// compressed at kLevel and cut into 8 KB data chunks as libpng does, so the
// same pixels always give the same bytes with the same compression library.
// The file's bytes come from the host's heap (std::free them); false with a
// reason on failure.
bool Encode(const u8* rgb, u32 width, u32 height, u8** out, size_t* size, char* error, size_t errorSize);

// Decodes an 8-bit RGB or RGBA PNG (tests look at written frames); the
// pixels come back as RGB bytes. False with a reason on failure.
bool Decode(const u8* file, size_t size, u8** rgb, u32* width, u32* height, char* error, size_t errorSize);

}  // namespace Platform::PNG
