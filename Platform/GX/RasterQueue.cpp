// The software pipe's queue of set-up triangles, their bins per tile, and
// the threads that draw the tiles.
#include "Platform/GX/RasterInternal.h"
#include "Platform/Host/HostCores.h"
#include "Platform/Host/Runnable.h"

#include "Platform/OS/OS.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>

namespace Platform::GX::Raster {

namespace {
// The two planes (2.7 MB) sit in a mapping of their own rather than in the
// program's zero-filled data, which is mapped in whole as the program starts:
// a run that never draws never maps them.
struct EfbPlanes {
  u32 color[kEfbHeight][kEfbWidth];
  u32 depth[kEfbHeight][kEfbWidth];
};
EfbPlanes& ReserveEfb() {
  void* p = ::mmap(nullptr, sizeof(EfbPlanes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) OSPanic(__FILE__, __LINE__, "no host memory for the EFB (%zu bytes)", sizeof(EfbPlanes));
  return *static_cast<EfbPlanes*>(p);
}
EfbPlanes& gEfb = ReserveEfb();
}  // namespace

u32 (&efbColor)[kEfbHeight][kEfbWidth] = gEfb.color;
u32 (&efbDepth)[kEfbHeight][kEfbWidth] = gEfb.depth;

void MapEfb() {
  static bool mapped = false;
  if (mapped) return;
  mapped = true;
#ifdef MADV_POPULATE_WRITE
  // A kernel without the request refuses it: the pages then fault in one by
  // one as they are written.
  ::madvise(&gEfb, sizeof gEfb, MADV_POPULATE_WRITE);
#endif
}

u32 efbDepthBound[kBlocksY][kBlocksX];

void RaiseDepthBound(int x0, int y0, int x1, int y1, u32 depth, bool exact) {
  for (int by = y0 >> 3; by <= y1 >> 3; ++by)
    for (int bx = x0 >> 3; bx <= x1 >> 3; ++bx) {
      u32& bound = efbDepthBound[by][bx];
      const bool whole = bx * 8 >= x0 && bx * 8 + 7 <= x1 && by * 8 >= y0 && by * 8 + 7 <= y1;
      bound = exact && whole ? depth : std::max(bound, depth);
    }
}

namespace {
// Before anything is drawn nothing is known of the depths.
const bool gBoundsStart = [] {
  RaiseDepthBound(0, 0, kEfbWidth - 1, kEfbHeight - 1, kMaxDepth, true);
  return true;
}();
}  // namespace

namespace {

// The queue is drawn once it holds this much; memory stays bounded
// whatever a frame draws.
constexpr u32 kMaxTriangles = 1u << 16;
constexpr u32 kMaxJobs = 1u << 12;
constexpr u32 kMaxPlanes = 1u << 20;

// A growing array on the host's heap, kept from flush to flush.
template <typename T>
struct Pool {
  T* items = nullptr;
  u32 count = 0, capacity = 0;
  T* Grow(u32 n) {
    if (count + n > capacity) {
      u32 c = capacity ? capacity : 256;
      while (c < count + n) c *= 2;
      void* p = std::realloc(items, static_cast<size_t>(c) * sizeof(T));
      if (!p) {
        OSReport("GX: no host memory for the software pipe's queue\n");
        std::abort();
      }
      items = static_cast<T*>(p);
      capacity = c;
    }
    T* at = items + count;
    count += n;
    return at;
  }
};

Pool<PixelJob> gJobs;
PixelJob gNewJob;
Pool<TriJob> gTris;
Pool<Plane> gPlanes;
Pool<u32> gBins[kTiles];

// Each job's name (NameJob), by its index.
Pool<u64> gJobNames;
TileClear gClears[kTiles];

void FillClear(TileClear& c) {
  const int tile = (c.y0 / kTileSize) * kTilesX + c.x0 / kTileSize;
  // A tile that holds what the clear would leave is not filled again.
  if (TileHoldsClear(tile, c)) {
    c.waiting = false;
    return;
  }
  TileCleared(tile, c);
  for (s32 y = c.y0; y <= c.y1; ++y) {
    FillWords(&efbColor[y][c.x0], &efbColor[y][c.x1] + 1, c.color);
    FillWords(&efbDepth[y][c.x0], &efbDepth[y][c.x1] + 1, c.depth);
  }
  RaiseDepthBound(c.x0, c.y0, c.x1, c.y1, c.depth, true);
  c.waiting = false;
}

// --- Threads --------------------------------------------------------------------------------

int gWanted = 0;  // SetThreads: 0 for one per core
int gWorkers = 0;  // started
pthread_t gThreads[16];
std::mutex gPoolLock;
std::condition_variable gWork, gDone;
u32 gGeneration = 0;  // a new value: work to share
bool gQuit = false;
// The work of a generation: parts 0 to gParts - 1 of gTask, each taken
// by whichever thread comes first. A part is taken with a ticket that
// names the generation (high half) and the next part (low half), so a
// thread that wakes late takes nothing of a later generation's work with
// an earlier one's task; the generation ends when its parts are done,
// whichever threads have woken by then.
struct Task {
  void (*run)(int part, void* arg);
  void* arg;
  int parts;
};
Task gTask{};
int gPartsDone = 0;
std::atomic<u64> gTicket{0};

int HostCores() {
  const int n = Platform::UsableCores();
  return n > 16 ? 16 : n;
}

// What a tile's drawing reads besides the EFB (RecallTile): the path and
// whether a clear waits, the clear, then each triangle's job name, set-up
// (with its number of planes) and planes: read from the start, the
// description can be taken apart only one way.
void DescribeTile(int tile, HostVector<u8>& out) {
  size_t size = 0;
  auto put = [&out, &size](const void* p, size_t n) {
    if (size + n > out.size()) out.resize(std::max(out.size() * 2, size + n + 4096));
    std::memcpy(out.data() + size, p, n);
    size += n;
  };
  const TileClear& c = gClears[tile];
  const u32 path = (gOnePixelAtATime ? 1u : 0u) | (UseAvx2() ? 2u : 0u) | (c.waiting ? 4u : 0u);
  put(&path, sizeof path);
  if (c.waiting) {
    const u32 clear[6] = {static_cast<u32>(c.x0), static_cast<u32>(c.y0), static_cast<u32>(c.x1), static_cast<u32>(c.y1),
                          c.color, c.depth};
    put(clear, sizeof clear);
  }
  const Pool<u32>& bin = gBins[tile];
  for (u32 i = 0; i < bin.count; ++i) {
    const u32 index = bin.items[i];
    // (A triangle's bytes are all written: NewTriangle zeroes them.)
    TriJob t = gTris.items[index];
    const u32 planes = (index + 1 < gTris.count ? gTris.items[index + 1].vars : gPlanes.count) - t.vars;
    put(&gJobNames.items[t.job], sizeof(u64));
    t.job = 0, t.vars = planes;
    put(&t, sizeof t);
    put(gPlanes.items + gTris.items[index].vars, planes * sizeof(Plane));
  }
  out.resize(size);
}

void DrawTile(int tile) {
  Pool<u32>& bin = gBins[tile];
  TileClear& clear = gClears[tile];
  if (!bin.count) {
    if (clear.waiting) FillClear(clear);
    return;
  }
  int kept = -1;
  if (gRecallTiles && RecallTried(tile)) {
    thread_local HostVector<u8> description;
    DescribeTile(tile, description);
    if (RecallTile(tile, description)) {
      clear.waiting = false;
      return;
    }
    kept = RememberBefore(tile, clear, description);
  }
  if (clear.waiting) FillClear(clear);
  // Each drawing thread keeps its tile's work (about 40 KB) from tile to tile.
  thread_local TileWork work;
  BeginTile(work, tile);
  for (u32 i = 0; i < bin.count; ++i) {
    const TriJob& t = gTris.items[bin.items[i]];
    DrawInTile(work, t, gJobs.items[t.job], gPlanes.items + t.vars);
  }
  EndTile(work);
  if (kept >= 0) RememberAfter(tile, kept);
  else TileWritten(tile);
}

// Takes parts of generation `generation` until none is left.
void RunParts(u32 generation, const Task& task) {
  for (;;) {
    u64 ticket = gTicket.load();
    if (static_cast<u32>(ticket >> 32) != generation || static_cast<int>(ticket & 0xFFFFFFFFu) >= task.parts) return;
    if (!gTicket.compare_exchange_weak(ticket, ticket + 1)) continue;
    task.run(static_cast<int>(ticket & 0xFFFFFFFFu), task.arg);
    std::lock_guard<std::mutex> l(gPoolLock);
    if (++gPartsDone == task.parts) gDone.notify_all();
  }
}

// A worker takes part in each generation after the one current when it
// was started.
void* Worker(void* startGeneration) {
  Platform::CountedThread counted;
  u32 seen = static_cast<u32>(reinterpret_cast<std::uintptr_t>(startGeneration));
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> l(gPoolLock);
      Platform::Blocked waiting;
      gWork.wait(l, [&] { return gQuit || gGeneration != seen; });
      if (gQuit) return nullptr;
      seen = gGeneration;
      task = gTask;
    }
    RunParts(seen, task);
  }
}

void StopWorkers();

// Starts workers up to `count` (the caller draws too); they end with the
// program.
void StartWorkers(int count) {
  static bool stopAtExit = false;
  if (!stopAtExit) {
    std::atexit(StopWorkers);
    stopAtExit = true;
  }
  while (gWorkers < count) {
    void* generation = reinterpret_cast<void*>(static_cast<std::uintptr_t>(gGeneration));
    if (::pthread_create(&gThreads[gWorkers], nullptr, Worker, generation) != 0) {
      OSReport("GX: the software pipe's drawing thread cannot start; it draws with %d\n", gWorkers + 1);
      return;
    }
    ++gWorkers;
  }
}

void StopWorkers() {
  {
    std::lock_guard<std::mutex> l(gPoolLock);
    gQuit = true;
  }
  gWork.notify_all();
  for (int i = 0; i < gWorkers; ++i) ::pthread_join(gThreads[i], nullptr);
  gWorkers = 0;
  gQuit = false;
}

}  // namespace

// --- The queue ------------------------------------------------------------------------------

PixelJob* NewJob() {
  std::memset(&gNewJob, 0, sizeof gNewJob);
  return &gNewJob;
}

u32 CommitJob() {
  if (gJobs.count && std::memcmp(&gJobs.items[gJobs.count - 1], &gNewJob, sizeof gNewJob) == 0) return gJobs.count - 1;
  if (gJobs.count >= kMaxJobs) Flush();
  *gJobs.Grow(1) = gNewJob;
  *gJobNames.Grow(1) = NameJob(gNewJob);
  return gJobs.count - 1;
}

const PixelJob& Job(u32 index) { return gJobs.items[index]; }

TriJob* NewTriangle(int planes, Plane** vars) {
  if (gTris.count >= kMaxTriangles || gPlanes.count + static_cast<u32>(planes) > kMaxPlanes) {
    // The triangle's job stays: it is the last one, drawn or not.
    const PixelJob job = gJobs.items[gJobs.count - 1];
    const u64 name = gJobNames.items[gJobs.count - 1];
    Flush();
    *gJobs.Grow(1) = job;
    *gJobNames.Grow(1) = name;
  }
  TriJob* t = gTris.Grow(1);
  std::memset(t, 0, sizeof *t);
  t->job = gJobs.count - 1;
  t->vars = gPlanes.count;
  *vars = gPlanes.Grow(static_cast<u32>(planes));
  return t;
}

void CommitTriangle() {
  const u32 index = gTris.count - 1;
  const TriJob& t = gTris.items[index];
  const int tx0 = t.x0 / kTileSize, tx1 = t.x1 / kTileSize, ty0 = t.y0 / kTileSize, ty1 = t.y1 / kTileSize;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) *gBins[ty * kTilesX + tx].Grow(1) = index;
}

void DropTriangle() {
  gPlanes.count = gTris.items[gTris.count - 1].vars;
  --gTris.count;
}

bool Pending() { return gTris.count != 0; }

void Share(int parts, int useful, void (*task)(int part, void* arg), void* arg) {
  const int threads = gWanted > 0 ? gWanted : HostCores();
  const int helpers = (threads < useful ? threads : useful) - 1;
  if (helpers > 0) StartWorkers(helpers);
  u32 generation;
  {
    std::lock_guard<std::mutex> l(gPoolLock);
    generation = ++gGeneration;
    gTask = Task{task, arg, parts};
    gPartsDone = 0;
    gTicket.store(static_cast<u64>(generation) << 32);
  }
  if (helpers > 0) gWork.notify_all();
  RunParts(generation, Task{task, arg, parts});
  std::unique_lock<std::mutex> l(gPoolLock);
  Platform::Blocked waiting;
  gDone.wait(l, [&] { return gPartsDone == parts; });
}

void Flush() {
  // The tiles with work, those with the most triangles first, so that the
  // threads' last tiles are small ones and they finish together.
  static int order[kTiles];
  int busy = 0;
  for (int t = 0; t < kTiles; ++t)
    if (gBins[t].count || gClears[t].waiting) order[busy++] = t;
  std::stable_sort(order, order + busy, [](int a, int b) { return gBins[a].count > gBins[b].count; });
  if (busy) Share(busy, busy, [](int part, void*) { DrawTile(order[part]); }, nullptr);
  gTris.count = gPlanes.count = gJobs.count = gJobNames.count = 0;
  for (Pool<u32>& b : gBins) b.count = 0;
  FreeRetiredTextures();
}

void DrawQueued() { Flush(); }

void ClearRect(int x0, int y0, int x1, int y1, u32 color, u32 depth) {
  if (x0 > x1 || y0 > y1) return;
  Flush();  // what was drawn and cleared before lands first
  for (int ty = y0 / kTileSize; ty <= y1 / kTileSize; ++ty)
    for (int tx = x0 / kTileSize; tx <= x1 / kTileSize; ++tx)
      gClears[ty * kTilesX + tx] = TileClear{true,
                                             std::max(x0, tx * kTileSize),
                                             std::max(y0, ty * kTileSize),
                                             std::min(x1, tx * kTileSize + kTileSize - 1),
                                             std::min(y1, ty * kTileSize + kTileSize - 1),
                                             color,
                                             depth};
}

void SetThreads(int threads) {
  Flush();
  gWanted = threads < 0 ? 0 : (threads > 16 ? 16 : threads);
  // Fewer workers than before: the extra ones end.
  const int limit = (gWanted > 0 ? gWanted : HostCores()) - 1;
  if (gWorkers > limit) StopWorkers();
}

int Threads() { return gWanted > 0 ? gWanted : HostCores(); }

}  // namespace Platform::GX::Raster
