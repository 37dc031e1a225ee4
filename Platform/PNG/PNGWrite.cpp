#include "Platform/PNG/PNGWrite.h"

#include "Platform/Host/FrameDump.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>

namespace Platform::PNG {

namespace {

// The file grows in a buffer of the host's heap.
struct Sink {
  u8* data;
  size_t size, capacity;
  bool failed;
};

void Append(png_structp png, png_bytep bytes, png_size_t count) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->failed) return;
  if (sink->size + count > sink->capacity) {
    size_t capacity = sink->capacity ? sink->capacity : 65536;
    while (capacity < sink->size + count) capacity *= 2;
    void* p = std::realloc(sink->data, capacity);
    if (!p) {
      sink->failed = true;
      return;
    }
    sink->data = static_cast<u8*>(p);
    sink->capacity = capacity;
  }
  std::memcpy(sink->data + sink->size, bytes, count);
  sink->size += count;
}

void Flush(png_structp) {}

// libpng reports through these; the message is kept for the caller.
struct Failure {
  char* text;
  size_t size;
};

void OnError(png_structp png, png_const_charp message) {
  Failure* f = static_cast<Failure*>(png_get_error_ptr(png));
  if (f && f->text) std::snprintf(f->text, f->size, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything that lives across the jump is kept outside the function that
// sets it.
bool EncodeRows(png_structp png, png_infop info, const u8* rgb, u32 width, u32 height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (u32 y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool Encode(const u8* rgb, u32 width, u32 height, u8** out, size_t* size, char* error, size_t errorSize) {
  *out = nullptr;
  *size = 0;
  if (width == 0 || height == 0) {
    std::snprintf(error, errorSize, "an image of no pixels");
    return false;
  }
  Failure failure{error, errorSize};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error, errorSize, "libpng could not start");
    return false;
  }
  Sink sink{nullptr, 0, 0, false};
  png_set_write_fn(png, &sink, Append, Flush);
  const bool ok = EncodeRows(png, info, rgb, width, height) && !sink.failed;
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    if (sink.failed) std::snprintf(error, errorSize, "no host memory for the image");
    std::free(sink.data);
    return false;
  }
  *out = sink.data;
  *size = sink.size;
  return true;
}

bool Decode(const u8* file, size_t size, u8** rgb, u32* width, u32* height, char* error, size_t errorSize) {
  *rgb = nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file, size)) {
    std::snprintf(error, errorSize, "%s", image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  u8* pixels = static_cast<u8*>(std::malloc(PNG_IMAGE_SIZE(image)));
  if (!pixels || !png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
    std::snprintf(error, errorSize, "%s", pixels ? image.message : "no host memory for the image");
    std::free(pixels);
    png_image_free(&image);
    return false;
  }
  *rgb = pixels;
  *width = image.width;
  *height = image.height;
  return true;
}

namespace {
// Linked in, this is the frame writer's encoder.
struct Registration {
  Registration() { Platform::FrameDump::SetImageEncoder(Encode); }
} gRegistration;
}  // namespace

}  // namespace Platform::PNG
