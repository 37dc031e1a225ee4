#include "Platform/PNG/PNGWrite.h"

#include "Platform/Host/FrameDump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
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
static_assert(kLevel < 2, "the stream's header below gives the level flag of the fastest levels");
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

// Adler-32 of the bytes, as zlib's adler32 computes it: with AVX2, 32
// bytes a step (their sum, and their sum weighted 32 down to 1), reduced
// modulo 65521 before either sum could overflow.
// The sum of a vector's eight words.
__attribute__((target("avx2"))) inline u64 Total(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
  return static_cast<u32>(_mm_cvtsi128_si32(x));
}

__attribute__((target("avx2"))) u32 Adler32Avx2(u32 adler, const u8* p, size_t n) {
  constexpr u32 kBase = 65521;
  constexpr size_t kBlock = 5536;  // 173 steps of 32: the sums stay below 2^32
  u32 a = adler & 0xFFFF, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
  while (n >= 32) {
    size_t block = n < kBlock ? n & ~static_cast<size_t>(31) : kBlock;
    n -= block;
    // Over the block: a grows by each step's sum; b by 32 a (a as it was
    // before the step) plus the step's weighted sum.
    __m256i sums = zero, weighted = zero, before = zero;
    const u32 steps = static_cast<u32>(block / 32);
    for (; block; block -= 32, p += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      before = _mm256_add_epi32(before, sums);
      sums = _mm256_add_epi32(sums, _mm256_sad_epu8(bytes, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const u64 sum = Total(sums), weightedSum = Total(weighted), beforeSum = Total(before);
    b = static_cast<u32>((b + static_cast<u64>(a) * 32 * steps + 32 * beforeSum + weightedSum) % kBase);
    a = static_cast<u32>((a + sum) % kBase);
  }
  for (; n; --n, ++p) {
    a += *p;
    b += a;
  }
  return ((b % kBase) << 16) | (a % kBase);
}

u32 Adler32(const u8* p, size_t n) {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) return Adler32Avx2(1, p, n);
  u32 adler = 1;
  for (size_t done = 0; done < n;) {
    const uInt part = static_cast<uInt>(n - done < 0x40000000u ? n - done : 0x40000000u);
    adler = static_cast<u32>(adler32(adler, p + done, part));
    done += part;
  }
  return adler;
}

// Each row of the image, after its filter byte, as the "sub" filter makes
// it (each byte less the byte of the pixel before it) or as it is.
void FilterRows(const u8* rgb, u32 width, u32 height, bool sub, u8* __restrict out) {
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (u32 y = 0; y < height; ++y) {
    const u8* __restrict in = rgb + y * rowBytes;
    u8* __restrict row = out + y * (rowBytes + 1);
    row[0] = sub ? 1 : 0;
    if (!sub) {
      std::memcpy(row + 1, in, rowBytes);
      continue;
    }
    row[1] = in[0], row[2] = in[1], row[3] = in[2];
    // Sixteen bytes a step, then one at a time.
    typedef u8 Bytes16 __attribute__((vector_size(16)));
    size_t i = 3;
    for (; i + 16 <= rowBytes; i += 16) {
      Bytes16 now, before;
      std::memcpy(&now, in + i, 16);
      std::memcpy(&before, in + i - 3, 16);
      const Bytes16 difference = now - before;
      std::memcpy(row + 1 + i, &difference, 16);
    }
    for (; i < rowBytes; ++i) row[1 + i] = static_cast<u8>(in[i] - in[i - 3]);
  }
}

// A thread's encoder: its compressor, the filtered image and its file,
// kept from image to image.
class Encoder {
 public:
  ~Encoder() {
    if (ready_) deflateEnd(&stream_);
    std::free(filtered_.data);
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
    // The compressor makes the stream's body alone; its two header bytes
    // and its closing Adler-32 are put here as zlib puts them (zlib's
    // smallest window, 256 bytes, is compressed as 512).
    const int windowBits = WindowBitsFor(dataSize) < 9 ? 9 : WindowBitsFor(dataSize);
    if (!Start(-windowBits, sub ? Z_FILTERED : Z_DEFAULT_STRATEGY)) return "zlib could not start";
    filtered_.size = 0;
    u8* filtered = filtered_.Grow(dataSize);
    if (!filtered) return "no host memory for the image";
    FilterRows(rgb, width, height, sub, filtered);
    // The header: the method and window, no dictionary, the fastest
    // levels' flag (0), and the check that makes it a multiple of 31.
    compressed_.size = 0;
    u8* header = compressed_.Grow(2);
    if (!header) return "no host memory for the image";
    u32 cmf = static_cast<u32>(Z_DEFLATED + ((windowBits - 8) << 4)) << 8;
    cmf += 31 - cmf % 31;
    header[0] = static_cast<u8>(cmf >> 8), header[1] = static_cast<u8>(cmf);
    if (!Deflate(filtered, dataSize)) return "zlib failed";
    u8* check = compressed_.Grow(4);
    if (!check) return "no host memory for the image";
    PutBE32(check, Adler32(filtered, dataSize));
    SmallestWindowField(compressed_.data, dataSize);

    file_.size = 0;
    static const u8 kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    u8 ihdr[13];
    PutBE32(ihdr, width);
    PutBE32(ihdr + 4, height);
    ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = ihdr[11] = ihdr[12] = 0;  // 8-bit RGB, no interlace
    bool ok = file_.Reserve(compressed_.size + compressed_.size / kChunk * 12 + 64);
    if (ok) std::memcpy(file_.Grow(8), kSignature, 8);
    ok = ok && PutChunk(file_, "IHDR", ihdr, 13);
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

  // The bytes, then the stream's end, fed in parts a call can count (the
  // stream does not depend on how its bytes are parted).
  bool Deflate(const u8* data, size_t size) {
    constexpr size_t kPart = 1u << 30;
    for (;;) {
      const size_t part = size < kPart ? size : kPart;
      const int flush = part == size ? Z_FINISH : Z_NO_FLUSH;
      stream_.next_in = const_cast<Bytef*>(data);
      stream_.avail_in = static_cast<uInt>(part);
      for (;;) {
        if (!compressed_.Reserve(kChunk)) return false;
        stream_.next_out = compressed_.data + compressed_.size;
        stream_.avail_out = static_cast<uInt>(std::min<size_t>(compressed_.capacity - compressed_.size, kPart));
        const uInt before = stream_.avail_out;
        const int ret = deflate(&stream_, flush);
        compressed_.size += before - stream_.avail_out;
        if (ret == Z_STREAM_END) return true;
        if (ret != Z_OK && ret != Z_BUF_ERROR) return false;
        if (flush != Z_FINISH && stream_.avail_in == 0) break;
      }
      data += part, size -= part;
    }
  }

  z_stream stream_;
  bool ready_ = false;
  int windowBits_ = 0, strategy_ = 0;
  Buffer filtered_, compressed_, file_;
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
