// Tiles drawn again from memory, and the names of pixel jobs
// (Platform/GX/RasterInternal.h).
#include "Platform/GX/RasterInternal.h"

#include "Platform/OS/OS.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Platform::GX::Raster {

bool gRecallTiles = true;

// --- Job names ----------------------------------------------------------------------------

namespace {

// A job's bytes but its texture pointers, and its textures' decodings.
constexpr size_t kTexAt = offsetof(PixelJob, tex), kTexEnd = kTexAt + sizeof(PixelJob::tex);

struct NamedJob {
  u64 hash, name;  // name 0: a free entry
  u64 decodings[GX_MAX_TEXMAP];
  PixelJob job;
};

// Open addressing; when half full the table starts again (a job then takes
// a new name, which costs a drawing, never a wrong one).
constexpr u32 kNamedJobs = 512;
NamedJob* gNamed = nullptr;
u32 gNamedCount = 0;
u64 gNextName = 0;

u64 Mix(u64 h, u64 v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

u64 HashBytes(u64 h, const u8* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    u64 w;
    std::memcpy(&w, p, 8);
    h = Mix(h, w);
  }
  for (; n; ++p, --n) h = Mix(h, *p);
  return h;
}

}  // namespace

u64 NameJob(const PixelJob& job) {
  u64 decodings[GX_MAX_TEXMAP];
  for (int i = 0; i < GX_MAX_TEXMAP; ++i) decodings[i] = job.tex[i] ? job.tex[i]->decoding : 0;
  const u8* bytes = reinterpret_cast<const u8*>(&job);
  u64 hash = HashBytes(0, bytes, kTexAt);
  hash = HashBytes(hash, reinterpret_cast<const u8*>(decodings), sizeof decodings);
  hash = HashBytes(hash, bytes + kTexEnd, sizeof(PixelJob) - kTexEnd);
  if (!gNamed) {
    gNamed = static_cast<NamedJob*>(std::calloc(kNamedJobs, sizeof(NamedJob)));
    // Without the table every job takes a name of its own: nothing is recalled.
    if (!gNamed) return ++gNextName;
  }
  u32 at = static_cast<u32>(hash) & (kNamedJobs - 1);
  for (;; at = (at + 1) & (kNamedJobs - 1)) {
    NamedJob& e = gNamed[at];
    if (!e.name) break;
    if (e.hash == hash && std::memcmp(e.decodings, decodings, sizeof decodings) == 0 &&
        std::memcmp(&e.job, bytes, kTexAt) == 0 &&
        std::memcmp(reinterpret_cast<const u8*>(&e.job) + kTexEnd, bytes + kTexEnd, sizeof(PixelJob) - kTexEnd) == 0)
      return e.name;
  }
  if (gNamedCount == kNamedJobs / 2) {
    for (u32 i = 0; i < kNamedJobs; ++i) gNamed[i].name = 0;
    gNamedCount = 0;
    at = static_cast<u32>(hash) & (kNamedJobs - 1);
  }
  NamedJob& e = gNamed[at];
  e.hash = hash;
  e.name = ++gNextName;
  std::memcpy(e.decodings, decodings, sizeof decodings);
  std::memcpy(&e.job, &job, sizeof job);
  ++gNamedCount;
  return e.name;
}

// --- Kept drawings ------------------------------------------------------------------------

namespace {

constexpr int kKept = 4;  // drawings kept per tile
constexpr int kTileWords = kTileSize * kTileSize;
constexpr int kTileBlocks = (kTileSize / 8) * (kTileSize / 8);

struct Drawing {
  HostVector<u8> description;
  u64 lastUse = 0;  // 0: nothing kept
  TileClear clear;
  // What it read (the tile outside its clear) and what it left: colour
  // words then depths, kTileWords each, row by row.
  u32* before = nullptr;
  u32* after = nullptr;
  u32 boundsBefore[kTileBlocks], boundsAfter[kTileBlocks];
  u64 afterEpoch = 0;  // the tile's TileEpoch while it holds what the drawing left
  u64 beforeEpoch = 0;  // and when the drawing began
};

// A tile whose last kAsideAfter drawings repeated none before stands aside:
// it describes and keeps only every kProbeEvery-th drawing (in one kept
// slot, the others' memory given back), and comes back whole when such a
// drawing repeats one kept. A camera that moves every frame then costs the
// tiles nearly nothing; one that stops finds them back within a few frames.
constexpr u32 kAsideAfter = 8;
constexpr u32 kProbeEvery = 8;

struct TileMemory {
  Drawing kept[kKept];
  u64 clock = 0;
  u32 misses = 0;   // drawings since the last repeat (held at kAsideAfter)
  u32 skipped = 0;  // while aside: drawings since the last tried
  // The kept drawing whose words and bounds the tile holds, as that drawing
  // left them (nothing has written the tile since), or null: written back
  // again, the drawing needs no copying.
  const Drawing* held = nullptr;
  u64 epoch = 0;  // TileEpoch
};
// Made when first used (a program that draws nothing starts without it),
// on the host's heap (never the system's: `new` may be the system's); the
// first use is a thread's, hence the guarded static.
std::atomic<bool> gMemoryMade{false};
TileMemory& Memory(int tile) {
  static TileMemory* const memory = [] {
    gMemoryMade.store(true);
    auto* m = static_cast<TileMemory*>(std::malloc(sizeof(TileMemory) * kTiles));
    if (!m) {
      OSReport("GX: no host memory for the software pipe's kept drawings\n");
      std::abort();
    }
    for (int t = 0; t < kTiles; ++t) new (m + t) TileMemory();
    return m;
  }();
  return memory[tile];
}
std::atomic<u64> gRecalled{0};
std::atomic<u64> gLookedUp{0};
std::atomic<u64> gEpochs{0};

// A number no tile has had.
u64 NewEpoch() { return gEpochs.fetch_add(1) + 1; }
// The tile's words change (or may have).
void Changed(TileMemory& m) { m.epoch = NewEpoch(); }

// The tile's rectangle: from x0, y0, w x h pixels.
struct Area {
  int x0, y0, w, h;
};
Area AreaOf(int tile) {
  const int x0 = (tile % kTilesX) * kTileSize, y0 = (tile / kTilesX) * kTileSize;
  return Area{x0, y0, std::min(kTileSize, kEfbWidth - x0), std::min(kTileSize, kEfbHeight - y0)};
}

// The parts of row y the clear leaves: f(from, count) for each, in tile
// columns.
template <typename F>
void Uncovered(const Area& a, const TileClear& c, int y, F f) {
  if (!c.waiting || y < c.y0 || y > c.y1) {
    f(0, a.w);
    return;
  }
  if (c.x0 > a.x0) f(0, c.x0 - a.x0);
  if (c.x1 < a.x0 + a.w - 1) f(c.x1 + 1 - a.x0, a.x0 + a.w - 1 - c.x1);
}

// Whether the clear covers the whole tile: nothing of the EFB is read.
bool Covers(const Area& a, const TileClear& c) {
  return c.waiting && c.x0 <= a.x0 && c.y0 <= a.y0 && c.x1 >= a.x0 + a.w - 1 && c.y1 >= a.y0 + a.h - 1;
}

void ReadBounds(const Area& a, u32* out) {
  for (int by = 0; by < a.h / 8; ++by)
    std::memcpy(out + by * (kTileSize / 8), &efbDepthBound[a.y0 / 8 + by][a.x0 / 8], (a.w / 8) * sizeof(u32));
}

// The bounds the clear does not set: those of blocks not wholly inside it.
bool SameBounds(const Area& a, const TileClear& c, const u32* kept) {
  for (int by = 0; by < a.h / 8; ++by)
    for (int bx = 0; bx < a.w / 8; ++bx) {
      const int x = a.x0 + bx * 8, y = a.y0 + by * 8;
      if (c.waiting && x >= c.x0 && x + 7 <= c.x1 && y >= c.y0 && y + 7 <= c.y1) continue;
      if (kept[by * (kTileSize / 8) + bx] != efbDepthBound[y / 8][x / 8]) return false;
    }
  return true;
}

bool SameBefore(const Area& a, const Drawing& d) {
  if (Covers(a, d.clear)) return true;
  if (!SameBounds(a, d.clear, d.boundsBefore)) return false;
  bool same = true;
  for (int y = 0; y < a.h && same; ++y)
    Uncovered(a, d.clear, a.y0 + y, [&](int from, int count) {
      const size_t at = static_cast<size_t>(y) * kTileSize + from, bytes = count * sizeof(u32);
      same = same && std::memcmp(d.before + at, &efbColor[a.y0 + y][a.x0 + from], bytes) == 0 &&
             std::memcmp(d.before + kTileWords + at, &efbDepth[a.y0 + y][a.x0 + from], bytes) == 0;
    });
  return same;
}

// The tile's kept drawings but the first given back: that one slot serves
// while the tile stands aside.
void StandAside(TileMemory& m) {
  for (int i = 1; i < kKept; ++i) {
    Drawing& d = m.kept[i];
    if (m.held == &d) m.held = nullptr;
    std::free(d.before);
    std::free(d.after);
    d.before = d.after = nullptr;
    HostVector<u8>().swap(d.description);
    d.lastUse = 0;
  }
}

}  // namespace

bool RecallTried(int tile) {
  TileMemory& m = Memory(tile);
  if (m.misses < kAsideAfter) return true;
  if (++m.skipped < kProbeEvery) return false;
  m.skipped = 0;
  return true;
}

bool RecallTile(int tile, const HostVector<u8>& description) {
  TileMemory& m = Memory(tile);
  const Area a = AreaOf(tile);
  gLookedUp.fetch_add(1, std::memory_order_relaxed);
  for (Drawing& d : m.kept) {
    // The same number, the same words and bounds: nothing to compare.
    if (!d.lastUse || d.description != description || !(m.epoch == d.beforeEpoch || SameBefore(a, d))) continue;
    if (m.held != &d) {
      for (int y = 0; y < a.h; ++y) {
        std::memcpy(&efbColor[a.y0 + y][a.x0], d.after + y * kTileSize, a.w * sizeof(u32));
        std::memcpy(&efbDepth[a.y0 + y][a.x0], d.after + kTileWords + y * kTileSize, a.w * sizeof(u32));
      }
      for (int by = 0; by < a.h / 8; ++by)
        std::memcpy(&efbDepthBound[a.y0 / 8 + by][a.x0 / 8], d.boundsAfter + by * (kTileSize / 8),
                    (a.w / 8) * sizeof(u32));
      m.held = &d;
      m.epoch = d.afterEpoch;
    }
    d.lastUse = ++m.clock;
    m.misses = m.skipped = 0;
    gRecalled.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (m.misses < kAsideAfter && ++m.misses == kAsideAfter) StandAside(m);
  return false;
}

int RememberBefore(int tile, const TileClear& clear, HostVector<u8>& description) {
  TileMemory& m = Memory(tile);
  int oldest = 0;
  for (int i = 1; i < kKept && m.misses < kAsideAfter; ++i)
    if (m.kept[i].lastUse < m.kept[oldest].lastUse) oldest = i;
  Drawing& d = m.kept[oldest];
  d.lastUse = 0;
  d.beforeEpoch = m.epoch;
  m.held = nullptr;
  Changed(m);
  const Area a = AreaOf(tile);
  if (!d.after) d.after = static_cast<u32*>(std::malloc(2 * kTileWords * sizeof(u32)));
  if (!Covers(a, clear) && !d.before) d.before = static_cast<u32*>(std::malloc(2 * kTileWords * sizeof(u32)));
  // Without host memory the drawing is not kept.
  if (!d.after || (!Covers(a, clear) && !d.before)) return -1;
  d.description.swap(description);
  d.clear = clear;
  ReadBounds(a, d.boundsBefore);
  if (!Covers(a, clear))
    for (int y = 0; y < a.h; ++y)
      Uncovered(a, clear, a.y0 + y, [&](int from, int count) {
        const size_t at = static_cast<size_t>(y) * kTileSize + from, bytes = count * sizeof(u32);
        std::memcpy(d.before + at, &efbColor[a.y0 + y][a.x0 + from], bytes);
        std::memcpy(d.before + kTileWords + at, &efbDepth[a.y0 + y][a.x0 + from], bytes);
      });
  return oldest;
}

void RememberAfter(int tile, int kept) {
  TileMemory& m = Memory(tile);
  Drawing& d = m.kept[kept];
  const Area a = AreaOf(tile);
  for (int y = 0; y < a.h; ++y) {
    std::memcpy(d.after + y * kTileSize, &efbColor[a.y0 + y][a.x0], a.w * sizeof(u32));
    std::memcpy(d.after + kTileWords + y * kTileSize, &efbDepth[a.y0 + y][a.x0], a.w * sizeof(u32));
  }
  ReadBounds(a, d.boundsAfter);
  d.lastUse = ++m.clock;
  d.afterEpoch = NewEpoch();
  m.held = &d;
  m.epoch = d.afterEpoch;
}

void TileWritten(int tile) {
  Memory(tile).held = nullptr;
  Changed(Memory(tile));
}

namespace {
// A tile cleared whole holds one colour word and one depth (and every
// depth bound is that depth): its number says which (the drawings' numbers
// stay below 2^63).
u64 ClearedEpoch(const TileClear& c) {
  return (1ull << 63) | (static_cast<u64>(c.color & 0xFFFFFF) << 24) | (c.depth & 0xFFFFFF);
}
}  // namespace

void TileCleared(int tile, const TileClear& c) {
  TileWritten(tile);
  if (Covers(AreaOf(tile), c)) Memory(tile).epoch = ClearedEpoch(c);
}

bool TileHoldsClear(int tile, const TileClear& c) {
  return Covers(AreaOf(tile), c) && Memory(tile).epoch == ClearedEpoch(c);
}

void EfbWritten() {
  for (int tile = 0; tile < kTiles; ++tile) TileWritten(tile);
}

u64 TileEpoch(int tile) { return Memory(tile).epoch; }

u64 TilesRecalled() { return gRecalled.load(); }

u64 TilesLookedUp() { return gLookedUp.load(); }

void RecallAfresh() {
  if (!gMemoryMade.load()) return;
  for (int tile = 0; tile < kTiles; ++tile) Memory(tile).misses = Memory(tile).skipped = 0;
}

}  // namespace Platform::GX::Raster
