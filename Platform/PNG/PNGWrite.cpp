#include "Platform/PNG/PNGWrite.h"

#include "Platform/Host/FrameDump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace Platform::PNG {

namespace {

// The file grows in a buffer of the host's heap, kept by its encoder.
struct Buffer {
  u8* data = nullptr;
  size_t size = 0, capacity = 0;
  bool Reserve(size_t more) {
    if (size + more <= capacity) return true;
    size_t c = capacity ? capacity : 65536;
    while (c < size + more) c *= 2;
    void* p = std::realloc(data, c);
    if (!p) return false;
    data = static_cast<u8*>(p);
    capacity = c;
    return true;
  }
  u8* Grow(size_t n) {
    if (!Reserve(n)) return nullptr;
    u8* at = data + size;
    size += n;
    return at;
  }
};

void PutBE32(u8* p, u32 v) { p[0] = static_cast<u8>(v >> 24), p[1] = static_cast<u8>(v >> 16), p[2] = static_cast<u8>(v >> 8), p[3] = static_cast<u8>(v); }

// A chunk: length, type, data, CRC of type and data.
bool PutChunk(Buffer& out, const char type[4], const u8* data, u32 length) {
  u8* p = out.Grow(12 + static_cast<size_t>(length));
  if (!p) return false;
  PutBE32(p, length);
  std::memcpy(p + 4, type, 4);
  if (length) std::memcpy(p + 8, data, length);
  PutBE32(p + 8 + length, static_cast<u32>(crc32(0, p + 4, 4 + length)));
  return true;
}

// libpng's choices at kLevel: 8 KB data chunks; the default method and
// memory, the "filtered" strategy when rows are filtered; a window no
// larger than the image needs, and the stream's window field made as small
// as the image allows.
constexpr u32 kChunk = 8192;
constexpr int kMemLevel = 8;

int WindowBitsFor(size_t dataSize) {
  int windowBits = 15;
  if (dataSize <= 16384) {
    unsigned half = 1u << (windowBits - 1);
    while (dataSize + 262 <= half) half >>= 1, --windowBits;
  }
  return windowBits;
}

void SmallestWindowField(u8* stream, size_t dataSize) {
  if (dataSize > 16384) return;
  unsigned cmf = stream[0];
  if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
  unsigned cinfo = cmf >> 4, half = 1u << (cinfo + 7);
  if (dataSize > half) return;
  do {
    half >>= 1;
    --cinfo;
  } while (cinfo > 0 && dataSize <= half);
  cmf = (cmf & 0x0f) | (cinfo << 4);
  stream[0] = static_cast<u8>(cmf);
  unsigned flg = stream[1] & 0xe0;
  flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
  stream[1] = static_cast<u8>(flg);
}

// A thread's encoder: its compressor, its filtered row and its file, kept
// from image to image.
class Encoder {
 public:
  ~Encoder() {
    if (ready_) deflateEnd(&stream_);
    std::free(row_);
    std::free(compressed_.data);
    std::free(file_.data);
  }

  // The file of an image in file_; a reason on failure.
  const char* Encode(const u8* rgb, u32 width, u32 height) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t dataSize = (rowBytes + 1) * height;
    // A row of one pixel has nothing before it to subtract: as libpng does,
    // its rows go unfiltered and the compressor takes the plain strategy.
    const bool sub = width > 1;
    if (!Start(WindowBitsFor(dataSize), sub ? Z_FILTERED : Z_DEFAULT_STRATEGY)) return "zlib could not start";
    if (rowBytes + 1 > rowCapacity_) {
      void* p = std::realloc(row_, rowBytes + 1);
      if (!p) return "no host memory for the image";
      row_ = static_cast<u8*>(p);
      rowCapacity_ = rowBytes + 1;
    }
    // Every row with the "sub" filter: each byte less the byte of the
    // pixel before it.
    compressed_.size = 0;
    for (u32 y = 0; y < height; ++y) {
      const u8* in = rgb + y * rowBytes;
      row_[0] = sub ? 1 : 0;
      for (size_t i = 0; i < 3; ++i) row_[1 + i] = in[i];
      for (size_t i = 3; i < rowBytes; ++i) row_[1 + i] = static_cast<u8>(in[i] - in[i - 3]);
      if (!Deflate(row_, rowBytes + 1, Z_NO_FLUSH)) return "zlib failed";
    }
    if (!Deflate(nullptr, 0, Z_FINISH)) return "zlib failed";
    SmallestWindowField(compressed_.data, dataSize);

    file_.size = 0;
    static const u8 kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    u8 header[13];
    PutBE32(header, width);
    PutBE32(header + 4, height);
    header[8] = 8, header[9] = 2, header[10] = header[11] = header[12] = 0;  // 8-bit RGB, no interlace
    bool ok = file_.Reserve(compressed_.size + compressed_.size / kChunk * 12 + 64);
    if (ok) std::memcpy(file_.Grow(8), kSignature, 8);
    ok = ok && PutChunk(file_, "IHDR", header, 13);
    for (size_t at = 0; ok && at < compressed_.size; at += kChunk)
      ok = PutChunk(file_, "IDAT", compressed_.data + at,
                    static_cast<u32>(compressed_.size - at < kChunk ? compressed_.size - at : kChunk));
    ok = ok && PutChunk(file_, "IEND", nullptr, 0);
    return ok ? nullptr : "no host memory for the image";
  }

  const Buffer& File() const { return file_; }

 private:
  // The compressor for a window size: reset when it has that size, else
  // made again.
  bool Start(int windowBits, int strategy) {
    if (ready_ && windowBits == windowBits_ && strategy == strategy_) return deflateReset(&stream_) == Z_OK;
    if (ready_) deflateEnd(&stream_);
    std::memset(&stream_, 0, sizeof stream_);
    ready_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, windowBits, kMemLevel, strategy) == Z_OK;
    windowBits_ = windowBits, strategy_ = strategy;
    return ready_;
  }

  bool Deflate(const u8* data, size_t size, int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (!compressed_.Reserve(kChunk)) return false;
      stream_.next_out = compressed_.data + compressed_.size;
      stream_.avail_out = static_cast<uInt>(compressed_.capacity - compressed_.size);
      const uInt before = stream_.avail_out;
      const int ret = deflate(&stream_, flush);
      compressed_.size += before - stream_.avail_out;
      if (ret == Z_STREAM_END) return true;
      if (ret != Z_OK && ret != Z_BUF_ERROR) return false;
      if (flush != Z_FINISH && stream_.avail_in == 0) return true;
    }
  }

  z_stream stream_;
  bool ready_ = false;
  int windowBits_ = 0, strategy_ = 0;
  u8* row_ = nullptr;
  size_t rowCapacity_ = 0;
  Buffer compressed_, file_;
};

}  // namespace

bool Encode(const u8* rgb, u32 width, u32 height, u8** out, size_t* size, char* error, size_t errorSize) {
  *out = nullptr;
  *size = 0;
  if (width == 0 || height == 0) {
    std::snprintf(error, errorSize, "an image of no pixels");
    return false;
  }
  if (width > 0x7FFFFFFFu / 3 || height > 0x7FFFFFFFu) {
    std::snprintf(error, errorSize, "an image too large for a PNG file");
    return false;
  }
  thread_local Encoder encoder;
  if (const char* why = encoder.Encode(rgb, width, height)) {
    std::snprintf(error, errorSize, "%s", why);
    return false;
  }
  const Buffer& file = encoder.File();
  u8* copy = static_cast<u8*>(std::malloc(file.size));
  if (!copy) {
    std::snprintf(error, errorSize, "no host memory for the image");
    return false;
  }
  std::memcpy(copy, file.data, file.size);
  *out = copy;
  *size = file.size;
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
