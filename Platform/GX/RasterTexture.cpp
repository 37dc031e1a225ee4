// The rasteriser's texture cache: decoded texels kept from draw to draw.
#include "Platform/GX/RasterInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Platform::GX::Raster {

namespace {

constexpr int kEntries = 64;
constexpr size_t kBudget = 128u << 20;  // bytes of decoded texels kept at most

struct Entry {
  // What names a texture: where it lies, its form and its texels at load time.
  const u8* image;
  u32 format, width, height, levels;
  const u8* palette;
  u32 paletteFormat, paletteCount, checksum;
  // The decoded texture and its texels in one block, so that draws queued
  // before the entry is released read both until the queue is drawn.
  DecodedTexture* decoded;
  size_t bytes;
  u64 lastUse;  // 0: free
  // Invalidated and not used since: its texels are read from memory again
  // when it is next used (and it is kept, decoding and all, when they are
  // the same); until then it ages as any other entry.
  bool stale;
};

Entry gEntries[kEntries];
size_t gBytes = 0;
u64 gClock = 0;

// Texels of released entries that queued draws may still read, freed once
// the queue is drawn.
u8** gRetired = nullptr;
size_t gRetiredCount = 0, gRetiredCapacity = 0;

void Retire(u8* texels) {
  if (!Pending()) {
    std::free(texels);
    return;
  }
  if (gRetiredCount == gRetiredCapacity) {
    const size_t capacity = gRetiredCapacity ? gRetiredCapacity * 2 : 64;
    void* p = std::realloc(gRetired, capacity * sizeof(u8*));
    if (!p) {
      Flush();  // nothing queued reads the texels any more
      std::free(texels);
      return;
    }
    gRetired = static_cast<u8**>(p);
    gRetiredCapacity = capacity;
  }
  gRetired[gRetiredCount++] = texels;
}

bool Same(const Entry& e, const Sampler& s) {
  return e.lastUse && e.image == s.image && e.format == s.format && e.width == s.width && e.height == s.height &&
         e.levels == s.levels && e.palette == s.palette.entries && e.paletteFormat == s.palette.format &&
         e.paletteCount == s.palette.count && e.checksum == s.checksum;
}

void Release(Entry& e) {
  Retire(reinterpret_cast<u8*>(e.decoded));
  gBytes -= e.bytes;
  std::memset(&e, 0, sizeof e);
}

Entry* LeastRecent() {
  Entry* oldest = nullptr;
  for (Entry& e : gEntries)
    if (e.lastUse && (!oldest || e.lastUse < oldest->lastUse)) oldest = &e;
  return oldest;
}

}  // namespace

const DecodedTexture* DecodeTexture(const Sampler& s) {
  Entry* invalidated = nullptr;
  for (Entry& e : gEntries)
    if (Same(e, s)) {
      if (e.stale) {
        invalidated = &e;
        break;
      }
      e.lastUse = ++gClock;
      return e.decoded;
    }
  u32 texels = 0;
  DecodedTexture d{};
  for (u32 l = 0; l < s.levels && l < 16; ++l) {
    d.levelOffset[l] = texels;
    texels += LevelExtent(s.width, l) * LevelExtent(s.height, l);
  }
  const size_t bytes = static_cast<size_t>(texels) * 4;
  u8* block = static_cast<u8*>(std::malloc(sizeof(DecodedTexture) + bytes));
  if (!block) return nullptr;
  u8* rgba = block + sizeof(DecodedTexture);
  for (u32 l = 0; l < s.levels && l < 16; ++l) {
    const u32 w = LevelExtent(s.width, l), h = LevelExtent(s.height, l);
    const u8* image = s.image + LevelOffset(s.format, s.width, s.height, l);
    u8* out = rgba + static_cast<size_t>(d.levelOffset[l]) * 4;
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x, out += 4) {
        const GXColor c = ReadTexel(image, s.format, w, x, y, &s.palette);
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
      }
  }
  // Texels read again the same as before the invalidation keep their
  // decoding (and its number).
  if (invalidated) {
    if (invalidated->bytes == bytes && std::memcmp(invalidated->decoded->rgba, rgba, bytes) == 0) {
      std::free(block);
      invalidated->stale = false;
      invalidated->lastUse = ++gClock;
      return invalidated->decoded;
    }
    Release(*invalidated);
  }
  while (gBytes + bytes > kBudget && LeastRecent()) Release(*LeastRecent());
  Entry* slot = nullptr;
  for (Entry& e : gEntries)
    if (!e.lastUse) slot = &e;
  if (!slot) {
    slot = LeastRecent();
    Release(*slot);
  }
  d.rgba = rgba;
  static u64 decodings = 0;
  d.decoding = ++decodings;
  auto* decoded = new (block) DecodedTexture(d);
  *slot = Entry{s.image, s.format, s.width, s.height, s.levels, s.palette.entries, s.palette.format, s.palette.count,
                s.checksum, decoded, bytes, ++gClock, false};
  gBytes += bytes;
  return decoded;
}

void InvalidateTextures() {
  for (Entry& e : gEntries) e.stale = e.lastUse != 0;
}

void FreeRetiredTextures() {
  for (size_t i = 0; i < gRetiredCount; ++i) std::free(gRetired[i]);
  gRetiredCount = 0;
}

}  // namespace Platform::GX::Raster
