#include "Platform/GX/GX.h"

#include "Platform/GX/GXHost.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GXTexel.h"
#include "Platform/GX/GXVertexFormat.h"
#include "Platform/GX/GXWriteGather.h"
#include "Platform/GX/Raster.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/Host/Runnable.h"
#include "Platform/Host/SingleThread.h"

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <new>
#include <mutex>

namespace {

using Platform::GX::Call;
using Platform::GX::CallId;
using Platform::GX::Draw;
using Platform::GX::Frame;
using Platform::GX::State;
using Platform::GX::TevStage;
using Platform::GX::Vertex;

using Platform::GX::StateRef;

// The pipe's lock. The pipe is called from one thread at a time in
// practice and holds its lock briefly (longest while it draws a frame's
// tiles), so taking it is one exchange, and while the program has a single
// thread a plain store (a thread started while it is held finds it held);
// a thread that finds it held sleeps until the holder lets it go (its
// state then says a thread waits, and the release wakes one).
class PipeLock {
 public:
  void lock() {
    if (Platform::IsSingleThreaded()) [[likely]] {
      state_.store(kHeld, std::memory_order_relaxed);
      return;
    }
    int free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) Wait(free);
  }
  void unlock() {
    // A waiter is a second thread: with one thread, a plain store.
    if (Platform::IsSingleThreaded()) [[likely]] {
      state_.store(kFree, std::memory_order_release);
      return;
    }
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  static constexpr int kFree = 0, kHeld = 1, kWaited = 2;

  // Kept out of the callers, which it would otherwise give a frame.
  __attribute__((noinline)) void Wait(int seen) {
    Platform::Blocked waiting;
    if (seen != kWaited) seen = state_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      state_.wait(kWaited, std::memory_order_relaxed);
      seen = state_.exchange(kWaited, std::memory_order_acquire);
    }
  }

  std::atomic<int> state_{kFree};
};

PipeLock gLock;
u32 gCompleted = 0;
u32 gDrawn = 0;  // of gCompleted, the frames ended while rasterising
// The last display copies' destinations, and whether each was drawn.
struct DisplayCopy {
  u32 dest;
  bool drawn;
};
DisplayCopy gDisplayCopies[4];
int gNextDisplayCopy = 0;
int gMisuse = 0;
bool gOverReadReported = false;  // a list vertex past its array's entries, since the reset
bool gEfbReady = false;  // the EFB holds its power-on contents or drawing since

// The pipe's state lives in a block that logged draws share; a change while
// a draw holds the block copies it first.
StateRef::Block* gState = nullptr;

StateRef::Block* NewBlock(const State* from) {
  void* p = std::malloc(sizeof(StateRef::Block));
  if (!p) {
    OSReport("GX: no host memory for the pipe's state\n");
    std::abort();
  }
  auto* b = new (p) StateRef::Block();
  b->refs.store(1);
  if (from) std::memcpy(&b->state, from, sizeof(State));
  else std::memset(&b->state, 0, sizeof(State));
  return b;
}

void Release(StateRef::Block* b) {
  if (b && b->refs.fetch_sub(1) == 1) {
    b->~Block();
    std::free(b);
  }
}

// The state to read, and the state to change; the lock is held.
inline const State& R() {
  if (!gState) gState = NewBlock(nullptr);
  return gState->state;
}
// Every change to the state moves gRulesVersion on, except through WValues
// (matrix contents, colours, channel controls: what the renderer sets for
// every object) and WLayout (the vertex layout), which the draw checks never
// read. A draw check made at one version holds at that version.
u64 gRulesVersion = 1;
// Likewise for the vertex layout (descriptors and formats) and the
// display-list layouts made from it: moved on by every change but through
// WValues.
u64 gLayoutVersion = 1;
// The state made the pipe's own: a block a logged draw holds is left to it
// and a copy taken. Kept out of the setters, which it would otherwise give a
// frame.
__attribute__((noinline)) State& Unshared() {
  if (!gState) gState = NewBlock(nullptr);
  if (gState->refs.load(std::memory_order_acquire) > 1) {
    StateRef::Block* copy = NewBlock(&gState->state);
    Release(gState);
    gState = copy;
  }
  return gState->state;
}

inline State& WValues() {
  if (gState && gState->refs.load(std::memory_order_acquire) == 1) [[likely]]
    return gState->state;
  return Unshared();
}
inline State& WLayout() {
  ++gLayoutVersion;
  return WValues();
}
inline State& W() {
  ++gRulesVersion;
  return WLayout();
}

// The log: kept only while a recorder lives, at most kMaxLogBytes a frame.
std::atomic<int> gRecorders{0};
Frame gFrame;
Frame gKept[Platform::GX::kKeptFrames];
int gKeptCount = 0, gKeptNext = 0;  // frames kept, and the slot the next one takes
size_t gLogBytes = 0;               // of the open frame's log
const StateRef::Block* gLoggedState = nullptr;  // the block the open frame's last logged draw holds

bool gLogFull = false;                          // the open frame's log reached its limit

bool gInDraw = false;  // between GXBegin and GXEnd
bool gRasterising = false;

// Whether the next entry (a call or a draw) of `bytes` goes into the log;
// once the frame's log is full, no more do, and the calls are counted
// instead (the first time, reported). The lock is held.
bool Logging(size_t bytes, bool call) {
  if (gRecorders.load(std::memory_order_relaxed) == 0) return false;
  if (!gLogFull && gLogBytes + bytes <= Platform::GX::kMaxLogBytes) {
    gLogBytes += bytes;
    return true;
  }
  if (!gLogFull)
    OSReport("GX: the log of frame %u is full (%u bytes); its later calls are counted, not kept\n", gCompleted,
             static_cast<unsigned>(Platform::GX::kMaxLogBytes));
  gLogFull = true;
  if (call) ++gFrame.unlogged;
  return false;
}

// Texels and palettes are summed only while something reads the sums: the
// log, and the rasteriser's texture cache, which tells texels rewritten in
// place by them. The lock is held.
bool SumsRead() { return gRasterising || gRecorders.load(std::memory_order_relaxed) != 0; }

void SumTexture(Platform::GX::Texture& t) {
  const u32 size = GXGetTexBufferSize(t.width, t.height, t.format, t.mipmap, 0);
  t.checksum = t.image ? OSCalcCRC32(Platform::WordToAddress(t.image), size) : 0;
  t.summed = true;
}

void SumPalette(Platform::GX::PaletteSlot& p) {
  p.checksum = p.data ? OSCalcCRC32(Platform::WordToAddress(p.data), p.count * 2u) : 0;
  p.summed = true;
}

// Sums the textures and palettes loaded while nothing read their sums, as
// drawing or logging starts: their texels as they are now are what the
// coming draws use. The lock is held.
void SumLoaded() {
  bool missing = false;
  for (const Platform::GX::Texture& t : R().texMap) missing = missing || (t.loaded && !t.summed);
  for (const Platform::GX::PaletteSlot& p : R().tlut) missing = missing || (p.loaded && !p.summed);
  if (!missing) return;
  for (Platform::GX::Texture& t : W().texMap)
    if (t.loaded && !t.summed) SumTexture(t);
  for (Platform::GX::PaletteSlot& p : W().tlut)
    if (p.loaded && !p.summed) SumPalette(p);
}

// The write-gather pipe redirected into memory: where the next value goes.
u8* gWGStart = nullptr;
u8* gWGDest = nullptr;

template <typename T>
void WGPut(T v) {
  Platform::StoreBE<T>(gWGDest, v);
  gWGDest += sizeof(T);
}

// The draw between GXBegin and GXEnd; its vertices' storage is kept from
// draw to draw.
u32 gDrawPrim = 0, gDrawFmt = 0;
Platform::GX::HostVector<Vertex> gVertices;
u32 gAnnounced = 0;
// The vertices of the draw a display list is making.
Platform::GX::HostVector<Vertex> gListVertices;

void Identity34(f32 m[3][4]) {
  std::memset(m, 0, sizeof(f32) * 12);
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// The inputs and operations of a GXSetTevOp preset; a pass-through stage
// takes the rasterised colour on stage 0 and the previous stage's after it.
void TevPreset(TevStage& t, u32 mode, bool firstStage) {
  const u32 prevC = firstStage ? GX_CC_RASC : GX_CC_CPREV, prevA = firstStage ? GX_CA_RASA : GX_CA_APREV;
  auto set = [&](u32 a, u32 b, u32 c, u32 d, u32 aa, u32 ab, u32 ac, u32 ad) {
    t.colorIn[0] = a, t.colorIn[1] = b, t.colorIn[2] = c, t.colorIn[3] = d;
    t.alphaIn[0] = aa, t.alphaIn[1] = ab, t.alphaIn[2] = ac, t.alphaIn[3] = ad;
  };
  // The first stage combines with the rasterised colour, later ones with
  // the previous stage's result.
  switch (mode) {
    case GX_MODULATE:
      set(GX_CC_ZERO, GX_CC_TEXC, prevC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
      break;
    case GX_DECAL:
      set(prevC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
      break;
    case GX_BLEND:
      set(prevC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
      break;
    case GX_REPLACE:
      set(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    default:  // GX_PASSCLR
      set(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, prevC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
      break;
  }
  t.mode = mode;
  t.colorOp = t.alphaOp = GX_TEV_ADD;
  t.colorBias = t.alphaBias = GX_TB_ZERO;
  t.colorScale = t.alphaScale = GX_CS_SCALE_1;
  t.colorClamp = t.alphaClamp = true;
  t.colorOut = t.alphaOut = GX_TEVPREV;
}

void PowerOnState(State& s) {
  std::memset(&s, 0, sizeof s);
  s.cullMode = GX_CULL_BACK;
  s.zCompare = true;
  s.zFunc = GX_LEQUAL;
  s.zUpdate = true;
  s.colorUpdate = true;
  s.alphaUpdate = true;
  s.blendMode = GX_BM_NONE;
  s.blendSrc = GX_BL_ONE;
  s.blendDst = GX_BL_ZERO;
  s.logicOp = GX_LO_COPY;
  s.numTexGens = 1;
  s.numTevStages = 1;
  s.projectionType = GX_PERSPECTIVE;
  for (int i = 0; i < 4; ++i) s.projection[i][i] = 1.0f;
  for (auto& m : s.posMtx) Identity34(m);
  for (auto& m : s.texMtx) Identity34(m);
  for (auto& m : s.postTexMtx) Identity34(m);
  for (auto& g : s.texGen) g = {GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY};
  for (int i = 0; i < GX_MAX_TEVSTAGE; ++i) {
    TevStage& t = s.tev[i];
    t.coord = GX_TEXCOORD_NULL;
    t.map = GX_TEXMAP_NULL;
    t.color = GX_COLOR0A0;
    TevPreset(t, GX_PASSCLR, i == 0);
    t.kColorSel = 0;
    t.kAlphaSel = 0;
    t.direct = true;
    t.indMtx = GX_ITM_OFF;
  }
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 4; ++c) s.swapTable[t][c] = static_cast<u32>(c);
  for (auto& m : s.nrmMtx)
    for (int i = 0; i < 3; ++i) m[i][i] = 1.0f;
  // Channels start unlit with the material from the vertex colour.
  for (auto& c : s.chan) c.mat = GXColor{255, 255, 255, 255}, c.matSrc = GX_SRC_VTX, c.attn = GX_AF_NONE;
  s.zCompBeforeTex = true;
  s.alphaComp0 = s.alphaComp1 = GX_ALWAYS;
  s.dither = true;
  s.pointSize = s.lineWidth = 6;
  s.zScale = 1.0f;
  // Viewport, scissor and copies cover a 640 x 480 frame.
  s.viewport = {0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f, false, 0};
  s.scissor = {0, 0, 640, 480};
  s.copySrc = {0, 0, 640, 480};
  s.copyDstWidth = 640;
  s.copyDstHeight = 480;
  s.copyClearZ = 0xFFFFFF;
  s.copyYScale = 1.0f;
  s.gamma = GX_GM_1_0;
}

void Misuse(const char* what) {
  ++gMisuse;
  OSReport("GX: %s\n", what);
}

// Records a call in the open frame; the lock is held.
Call* RecordLocked(CallId id, std::initializer_list<f64> args, int draw = -1) {
  if (!Logging(sizeof(Call), true)) return nullptr;
  Call c{};
  c.id = id;
  c.name = Platform::GX::CallName(id);
  c.draw = draw;
  for (f64 a : args) {
    if (c.argCount == Platform::GX::kMaxArgs) break;
    c.args[c.argCount++] = a;
  }
  return &gFrame.calls.emplace_back(c);
}

// The same with any numbers as arguments; the lock is held. While nothing
// logs, only the test is made where it is called.
template <typename... A>
__attribute__((noinline)) void LogArgs(CallId id, A... args) {
  RecordLocked(id, {static_cast<f64>(args)...});
}
template <typename... A>
inline void Log(CallId id, A... args) {
  if (gRecorders.load(std::memory_order_relaxed) == 0) return;
  LogArgs(id, args...);
}

// Records a call that changes no state: nothing to do while nothing logs.
void Record(CallId id) {
  if (gRecorders.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<PipeLock> l(gLock);
  RecordLocked(id, {});
}

// Logs a draw with the state now: its index in the frame's draws, or -1
// when it is not logged. The lock is held.
int LogDraw(u32 primitive, u32 fmt, const Platform::GX::HostVector<Vertex>& vertices) {
  size_t bytes = sizeof(Draw) + vertices.size() * sizeof(Vertex);
  if (gState != gLoggedState) bytes += sizeof(State);
  if (!Logging(bytes, false)) return -1;
  Draw& d = gFrame.draws.emplace_back();
  d.primitive = primitive;
  d.vtxFmt = fmt;
  d.vertices = vertices;
  d.state = StateRef(gState);
  gLoggedState = gState;
  return static_cast<int>(gFrame.draws.size()) - 1;
}

// What is wrong with a draw of `count` vertices of `announced` under the
// state now, or null. A draw that passes is remembered with the state's
// version, so that draws of the same primitive are not checked again until
// something they depend on changes. The lock is held.
const char* CheckedDraw(u32 primitive, u32 count, u32 announced) {
  static u64 passedVersion = 0;
  static u32 passedPrimitive = 0;
  if (count == announced && passedVersion == gRulesVersion && passedPrimitive == primitive) return nullptr;
  const char* problem = Platform::GX::Raster::CheckDraw(R(), primitive, count, announced);
  if (!problem && count == announced) passedVersion = gRulesVersion, passedPrimitive = primitive;
  return problem;
}

// Checks a draw of `announced` vertices and rasterises it when the pipe
// draws; the lock is held.
void RunDraw(u32 primitive, const Platform::GX::HostVector<Vertex>& vertices, u32 announced) {
  const u32 count = static_cast<u32>(vertices.size());
  if (const char* problem = CheckedDraw(primitive, count, announced))
    Misuse(problem);
  else if (gRasterising)
    Platform::GX::Raster::Submit(R(), primitive, vertices.data(), count);
}

f64 Address(const void* p) { return static_cast<f64>(reinterpret_cast<std::uintptr_t>(p)); }

int PosSlot(u32 id) { return (id % 3 == 0 && id <= GX_PNMTX9) ? static_cast<int>(id / 3) : -1; }
int TexSlot(u32 id) { return (id % 3 == 0 && id >= GX_TEXMTX0 && id <= GX_TEXMTX9) ? static_cast<int>((id - GX_TEXMTX0) / 3) : -1; }
int PostTexSlot(u32 id) {
  return (id >= GX_PTTEXMTX0 && id <= GX_PTTEXMTX19 && (id - GX_PTTEXMTX0) % 3 == 0)
             ? static_cast<int>((id - GX_PTTEXMTX0) / 3)
             : -1;
}

// The vertex being filled, or null (with a misuse) outside a draw.
Vertex* CurrentVertex() {
  if (!gInDraw || gVertices.empty()) {
    Misuse(gInDraw ? "a vertex attribute before the vertex's position" : "a vertex attribute outside GXBegin/GXEnd");
    return nullptr;
  }
  return &gVertices.back();
}

f32 Fixed(s32 v, GXAttr attr) {
  u8 frac = R().vtxAttr[gDrawFmt][attr].frac;
  return static_cast<f32>(v) / static_cast<f32>(1u << (frac & 31));
}

// Starts the next vertex of the open draw; the lock is held.
void AddPosition(f32 x, f32 y, f32 z) {
  if (!gInDraw) {
    Misuse("a vertex outside GXBegin/GXEnd");
    return;
  }
  Vertex& v = gVertices.emplace_back();
  v = Vertex{};
  v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
}

}  // namespace

namespace Platform::GX {

StateRef::StateRef(Block* block) : block_(block) { block_->refs.fetch_add(1); }
StateRef::StateRef(const StateRef& other) : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1);
}
StateRef& StateRef::operator=(const StateRef& other) {
  if (other.block_) other.block_->refs.fetch_add(1);
  ::Release(block_);
  block_ = other.block_;
  return *this;
}
StateRef::~StateRef() { ::Release(block_); }

Recorder::Recorder() {
  std::lock_guard<PipeLock> l(gLock);
  gRecorders.fetch_add(1);
  SumLoaded();
}
Recorder::~Recorder() {
  std::lock_guard<PipeLock> l(gLock);
  gRecorders.fetch_sub(1);
}

void Reset() {
  std::lock_guard<PipeLock> l(gLock);
  Raster::DrawQueued();
  PowerOnState(W());
  gFrame = Frame();
  for (Frame& f : gKept) f = Frame();
  gKeptCount = gKeptNext = 0;
  gLogBytes = 0;
  gLoggedState = nullptr;
  gLogFull = false;
  gCompleted = 0;
  gDrawn = 0;
  for (DisplayCopy& c : gDisplayCopies) c = {};
  gMisuse = 0;
  gOverReadReported = false;
  gInDraw = false;
  gVertices.clear();
  gListVertices.clear();
  gWGStart = gWGDest = nullptr;
  gRasterising = false;
  gEfbReady = false;
  Platform::GX::Raster::InvalidateTextures();
  Platform::GX::Raster::RecallAfresh();
}

State GetState() {
  std::lock_guard<PipeLock> l(gLock);
  return R();
}

u32 CompletedFrames() {
  std::lock_guard<PipeLock> l(gLock);
  return gCompleted;
}

u32 DrawnFrames() {
  std::lock_guard<PipeLock> l(gLock);
  return gDrawn;
}

bool DisplayCopyDrawn(const void* xfb) {
  const u32 word = static_cast<u32>(reinterpret_cast<std::uintptr_t>(xfb));
  std::lock_guard<PipeLock> l(gLock);
  for (const DisplayCopy& c : gDisplayCopies)
    if (c.dest == word && word) return c.drawn;
  return true;
}

bool LastFrame(Frame* out) {
  std::lock_guard<PipeLock> l(gLock);
  if (gKeptCount == 0) return false;
  *out = gKept[(gKeptNext + kKeptFrames - 1) % kKeptFrames];
  return true;
}

std::vector<Frame> RecentFrames() {
  std::lock_guard<PipeLock> l(gLock);
  std::vector<Frame> out;
  for (int i = 0; i < gKeptCount; ++i) out.push_back(gKept[(gKeptNext + kKeptFrames - gKeptCount + i) % kKeptFrames]);
  return out;
}

Frame CurrentFrame() {
  std::lock_guard<PipeLock> l(gLock);
  return gFrame;
}

int MisuseCount() {
  std::lock_guard<PipeLock> l(gLock);
  return gMisuse;
}

int CountCalls(const Frame& frame, CallId id) {
  int n = 0;
  for (const Call& c : frame.calls)
    if (c.id == id) ++n;
  return n;
}

void SetRasterising(bool on) {
  std::lock_guard<PipeLock> l(gLock);
  if (!on) Raster::DrawQueued();
  if (on && !gEfbReady) Raster::ClearEfb();
  gEfbReady = gEfbReady || on;
  gRasterising = on;
  if (on) SumLoaded();
}

void SetRasterThreads(int threads) {
  std::lock_guard<PipeLock> l(gLock);
  Raster::SetThreads(threads);
}

int RasterThreads() {
  std::lock_guard<PipeLock> l(gLock);
  return Raster::Threads();
}

bool Rasterising() {
  std::lock_guard<PipeLock> l(gLock);
  return gRasterising;
}

GXColor EfbPixel(int x, int y) {
  std::lock_guard<PipeLock> l(gLock);
  if (x < 0 || y < 0 || x >= Raster::kEfbWidth || y >= Raster::kEfbHeight) return GXColor{0, 0, 0, 0};
  Raster::DrawQueued();
  return Raster::DecodeColor(Raster::efbColor[y][x], R().pixelFormat);
}

u32 EfbDepth(int x, int y) {
  std::lock_guard<PipeLock> l(gLock);
  if (x < 0 || y < 0 || x >= Raster::kEfbWidth || y >= Raster::kEfbHeight) return 0;
  Raster::DrawQueued();
  return Raster::efbDepth[y][x];
}

const char* CallName(CallId id) {
  static const char* const kNames[] = {
#define GX_CALL_NAME(name) #name,
      GX_CALL_LIST(GX_CALL_NAME)
#undef GX_CALL_NAME
  };
  const auto i = static_cast<unsigned>(id);
  return i < static_cast<unsigned>(CallId::Count) ? kNames[i] : "?";
}

}  // namespace Platform::GX

namespace {
// The recorder starts in its power-on state.
struct PowerOn {
  PowerOn() { PowerOnState(W()); }
} gPowerOn;
}  // namespace

extern "C" {

GXFifoObj* GXInit(void* base, u32 size) {
  static GXFifoObj fifo;
  const u32 baseWord = Platform::AddressToWord(base);
  std::lock_guard<PipeLock> l(gLock);
  PowerOnState(W());
  W().initialised = true;
  W().fifoBase = baseWord;
  W().fifoSize = size;
  std::memset(&fifo, 0, sizeof fifo);
  fifo.base = R().fifoBase;
  fifo.size = size;
  Log(CallId::GXInit, Address(base), size);
  return &fifo;
}

void GXSetMisc(GXMiscToken token, u32 value) {
  std::lock_guard<PipeLock> l(gLock);
  if (token == GX_MT_XF_FLUSH) W().xfFlush = value;
  Log(CallId::GXSetMisc, token, value);
}

void GXSetCullMode(GXCullMode mode) {
  std::lock_guard<PipeLock> l(gLock);
  W().cullMode = mode;
  Log(CallId::GXSetCullMode, mode);
}

void GXGetCullMode(GXCullMode* mode) {
  std::lock_guard<PipeLock> l(gLock);
  *mode = static_cast<GXCullMode>(R().cullMode);
}

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ) {
  std::lock_guard<PipeLock> l(gLock);
  W().viewport = {left, top, width, height, nearZ, farZ, false, 0};
  Log(CallId::GXSetViewport, left, top, width, height, nearZ, farZ);
}

void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field) {
  std::lock_guard<PipeLock> l(gLock);
  // The even field (0) is drawn half a line lower.
  f32 shift = field == 0 ? 0.5f : 0.0f;
  W().viewport = {left, top - shift, width, height, nearZ, farZ, true, field};
  Log(CallId::GXSetViewportJitter, left, top, width, height, nearZ, farZ, field);
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height) {
  std::lock_guard<PipeLock> l(gLock);
  W().scissor = {left, top, width, height};
  Log(CallId::GXSetScissor, left, top, width, height);
}

void GXSetProjection(const Mtx44 m, GXProjectionType type) {
  std::lock_guard<PipeLock> l(gLock);
  std::memcpy(W().projection, m, sizeof(State::projection));
  W().projectionType = type;
  Log(CallId::GXSetProjection, type);
}

void GXLoadPosMtxImm(const Mtx m, u32 id) {
  std::lock_guard<PipeLock> l(gLock);
  int slot = PosSlot(id);
  if (slot < 0) {
    Misuse("GXLoadPosMtxImm: no such position matrix");
    return;
  }
  std::memcpy(WValues().posMtx[slot], m, sizeof(State::posMtx[0]));
  Log(CallId::GXLoadPosMtxImm, id);
}

void GXSetCurrentMtx(u32 id) {
  std::lock_guard<PipeLock> l(gLock);
  if (PosSlot(id) < 0) {
    Misuse("GXSetCurrentMtx: no such position matrix");
    return;
  }
  W().currentMtx = id;
  Log(CallId::GXSetCurrentMtx, id);
}

void GXLoadTexMtxImm(const Mtx m, u32 id, GXTexMtxType type) {
  std::lock_guard<PipeLock> l(gLock);
  if (int post = PostTexSlot(id); post >= 0) {
    std::memcpy(WValues().postTexMtx[post], m, sizeof(State::postTexMtx[0]));
    Log(CallId::GXLoadTexMtxImm, id, type);
    return;
  }
  int slot = TexSlot(id);
  if (slot < 0) {
    Misuse("GXLoadTexMtxImm: no such texture matrix");
    return;
  }
  State& s = WValues();
  std::memcpy(s.texMtx[slot], m, sizeof(State::texMtx[0]));
  s.texMtxType[slot] = type;
  Log(CallId::GXLoadTexMtxImm, id, type);
}

void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable) {
  std::lock_guard<PipeLock> l(gLock);
  W().zCompare = compareEnable != 0;
  W().zFunc = func;
  W().zUpdate = updateEnable != 0;
  Log(CallId::GXSetZMode, compareEnable, func, updateEnable);
}

void GXSetColorUpdate(GXBool enable) {
  std::lock_guard<PipeLock> l(gLock);
  W().colorUpdate = enable != 0;
  Log(CallId::GXSetColorUpdate, enable);
}

void GXSetAlphaUpdate(GXBool enable) {
  std::lock_guard<PipeLock> l(gLock);
  W().alphaUpdate = enable != 0;
  Log(CallId::GXSetAlphaUpdate, enable);
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
  std::lock_guard<PipeLock> l(gLock);
  W().blendMode = type;
  W().blendSrc = src;
  W().blendDst = dst;
  W().logicOp = op;
  Log(CallId::GXSetBlendMode, type, src, dst, op);
}

void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt) {
  std::lock_guard<PipeLock> l(gLock);
  W().pixelFormat = pixelFmt;
  W().zFormat = zFmt;
  Log(CallId::GXSetPixelFmt, pixelFmt, zFmt);
}

void GXSetNumChans(u8 count) {
  std::lock_guard<PipeLock> l(gLock);
  W().numChans = count;
  Log(CallId::GXSetNumChans, count);
}

void GXSetNumTexGens(u8 count) {
  std::lock_guard<PipeLock> l(gLock);
  W().numTexGens = count;
  Log(CallId::GXSetNumTexGens, count);
}

void GXSetNumTevStages(u8 count) {
  std::lock_guard<PipeLock> l(gLock);
  W().numTevStages = count;
  Log(CallId::GXSetNumTevStages, count);
}

void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc src, u32 mtx) {
  std::lock_guard<PipeLock> l(gLock);
  if (coord >= GX_MAX_TEXCOORD) {
    Misuse("GXSetTexCoordGen: no such texture coordinate");
    return;
  }
  W().texGen[coord] = {static_cast<u32>(func), static_cast<u32>(src), mtx, false, GX_PTIDENTITY};
  Log(CallId::GXSetTexCoordGen, coord, func, src, mtx);
}

void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
  std::lock_guard<PipeLock> l(gLock);
  if (stage >= GX_MAX_TEVSTAGE) {
    Misuse("GXSetTevOp: no such stage");
    return;
  }
  TevPreset(W().tev[stage], mode, stage == GX_TEVSTAGE0);
  Log(CallId::GXSetTevOp, stage, mode);
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color) {
  std::lock_guard<PipeLock> l(gLock);
  if (stage >= GX_MAX_TEVSTAGE) {
    Misuse("GXSetTevOrder: no such stage");
    return;
  }
  W().tev[stage].coord = coord;
  W().tev[stage].map = map;
  W().tev[stage].color = color;
  Log(CallId::GXSetTevOrder, stage, coord, map, color);
}

void GXClearVtxDesc(void) {
  std::lock_guard<PipeLock> l(gLock);
  std::memset(WLayout().vtxDesc, 0, sizeof(State::vtxDesc));
  Log(CallId::GXClearVtxDesc);
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
  std::lock_guard<PipeLock> l(gLock);
  if (attr == GX_VA_NBT) attr = GX_VA_NRM;
  if (attr >= GX_VA_MAX_ATTR) {
    Misuse("GXSetVtxDesc: no such attribute");
    return;
  }
  WLayout().vtxDesc[attr] = type;
  Log(CallId::GXSetVtxDesc, attr, type);
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
  std::lock_guard<PipeLock> l(gLock);
  if (attr == GX_VA_NBT) attr = GX_VA_NRM, cnt = cnt == GX_NRM_XYZ ? GX_NRM_NBT : cnt;
  if (fmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR) {
    Misuse("GXSetVtxAttrFmt: no such format or attribute");
    return;
  }
  WLayout().vtxAttr[fmt][attr] = {static_cast<u32>(cnt), static_cast<u32>(type), frac};
  Log(CallId::GXSetVtxAttrFmt, fmt, attr, cnt, type, frac);
}

void GXInvalidateVtxCache(void) { Record(CallId::GXInvalidateVtxCache); }

void GXInvalidateTexAll(void) {
  std::lock_guard<PipeLock> l(gLock);
  RecordLocked(CallId::GXInvalidateTexAll, {});
  Platform::GX::Raster::InvalidateTextures();
}

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap) {
  const u32 imageWord = Platform::AddressToWord(image);
  std::memset(obj, 0, sizeof *obj);
  obj->image = imageWord;
  obj->width = width;
  obj->height = height;
  obj->format = static_cast<u8>(format);
  obj->wrapS = static_cast<u8>(wrapS);
  obj->wrapT = static_cast<u8>(wrapT);
  obj->mipmap = mipmap;
  obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
  obj->magFilter = GX_LINEAR;
  obj->maxLod = mipmap ? 10.0f : 0.0f;
}

namespace {

// A value held to what a texture object's field holds (one that is not a
// number gives 0): the levels 0 to 10, the bias from -4 to just under 4.
f32 HeldTo(f32 v, f32 lo, f32 hi) { return v >= lo ? (v <= hi ? v : hi) : v < lo ? lo : 0.0f; }

}  // namespace

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso) {
  obj->minFilter = static_cast<u8>(minFilter);
  obj->magFilter = static_cast<u8>(magFilter);
  obj->minLod = HeldTo(minLod, 0.0f, 10.0f);
  obj->maxLod = HeldTo(maxLod, 0.0f, 10.0f);
  obj->lodBias = HeldTo(lodBias, -4.0f, 3.96875f);
  obj->biasClamp = biasClamp;
  obj->edgeLod = edgeLod;
  obj->maxAniso = static_cast<u8>(maxAniso);
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod) {
  const u32 levels = mipmap ? (maxLod > 0 ? maxLod : 1u) : 1u;
  u32 total = 0;
  for (u32 level = 0; level < levels; ++level) {
    const u32 w = Platform::GX::LevelExtent(width, level), h = Platform::GX::LevelExtent(height, level);
    total += Platform::GX::LevelBytes(format, w, h);
    if (w == 1 && h == 1) break;
  }
  return total;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map) {
  std::lock_guard<PipeLock> l(gLock);
  if (map >= GX_MAX_TEXMAP) {
    Misuse("GXLoadTexObj: no such texture map");
    return;
  }
  Platform::GX::Texture& t = W().texMap[map];
  t.loaded = true;
  t.image = obj->image;
  t.width = obj->width;
  t.height = obj->height;
  t.format = obj->format;
  t.wrapS = obj->wrapS;
  t.wrapT = obj->wrapT;
  t.minFilter = obj->minFilter;
  t.magFilter = obj->magFilter;
  t.mipmap = obj->mipmap != 0;
  t.minLod = obj->minLod;
  t.maxLod = obj->maxLod;
  t.lodBias = obj->lodBias;
  t.tlut = obj->tlut;
  t.summed = false;
  if (SumsRead()) SumTexture(t);
  Log(CallId::GXLoadTexObj, obj->image, map, t.checksum);
}

void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) {
    WGPut<u8>(static_cast<u8>(type | (fmt & 7)));
    WGPut<u16>(vertexCount);
    return;
  }
  if (gInDraw) Misuse("GXBegin inside GXBegin/GXEnd");
  if (fmt >= GX_MAX_VTXFMT) {
    Misuse("GXBegin: no such vertex format");
    fmt = GX_VTXFMT0;
  }
  gInDraw = true;
  gDrawPrim = type;
  gDrawFmt = fmt;
  gVertices.clear();
  gVertices.reserve(vertexCount);
  gAnnounced = vertexCount;
}

void GXEnd(void) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return;
  if (!gInDraw) {
    Misuse("GXEnd without GXBegin");
    return;
  }
  gInDraw = false;
  RunDraw(gDrawPrim, gVertices, gAnnounced);
  if (gRecorders.load(std::memory_order_relaxed) == 0) return;
  const int index = LogDraw(gDrawPrim, gDrawFmt, gVertices);
  RecordLocked(CallId::GXEnd, {static_cast<f64>(gDrawPrim), static_cast<f64>(gVertices.size())}, index);
}

void GXPosition3f32(f32 x, f32 y, f32 z) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(x), WGPut(y), WGPut(z);
  AddPosition(x, y, z);
}

void GXPosition2f32(f32 x, f32 y) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(x), WGPut(y);
  AddPosition(x, y, 0.0f);
}

void GXPosition3s16(s16 x, s16 y, s16 z) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(x), WGPut(y), WGPut(z);
  AddPosition(Fixed(x, GX_VA_POS), Fixed(y, GX_VA_POS), Fixed(z, GX_VA_POS));
}

void GXPosition2s16(s16 x, s16 y) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(x), WGPut(y);
  AddPosition(Fixed(x, GX_VA_POS), Fixed(y, GX_VA_POS), 0.0f);
}

void GXTexCoord2f32(f32 s, f32 t) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(s), WGPut(t);
  if (Vertex* v = CurrentVertex()) v->tex[0] = s, v->tex[1] = t;
}

void GXTexCoord2s16(s16 s, s16 t) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(s), WGPut(t);
  if (Vertex* v = CurrentVertex()) v->tex[0] = Fixed(s, GX_VA_TEX0), v->tex[1] = Fixed(t, GX_VA_TEX0);
}

void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(r), WGPut(g), WGPut(b), WGPut(a);
  if (Vertex* v = CurrentVertex())
    v->color = (static_cast<u32>(r) << 24) | (static_cast<u32>(g) << 16) | (static_cast<u32>(b) << 8) | a;
}

void GXColor1u32(u32 rgba) {
  std::lock_guard<PipeLock> l(gLock);
  if (gWGDest) return WGPut(rgba);
  if (Vertex* v = CurrentVertex()) v->color = rgba;
}

void GXSetCopyClear(GXColor color, u32 z) {
  std::lock_guard<PipeLock> l(gLock);
  W().copyClearColor = color;
  W().copyClearZ = z;
  Log(CallId::GXSetCopyClear, color.r, color.g, color.b, color.a, z);
}

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height) {
  std::lock_guard<PipeLock> l(gLock);
  W().copySrc = {left, top, width, height};
  Log(CallId::GXSetDispCopySrc, left, top, width, height);
}

void GXSetDispCopyDst(u16 width, u16 height) {
  std::lock_guard<PipeLock> l(gLock);
  W().copyDstWidth = width;
  W().copyDstHeight = height;
  Log(CallId::GXSetDispCopyDst, width, height);
}

u32 GXSetDispCopyYScale(f32 scale) {
  std::lock_guard<PipeLock> l(gLock);
  W().copyYScale = scale;
  Log(CallId::GXSetDispCopyYScale, scale);
  return static_cast<u32>(static_cast<f32>(R().copySrc.height) * scale + 0.5f);
}

f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
  return efbHeight ? static_cast<f32>(xfbHeight) / static_cast<f32>(efbHeight) : 1.0f;
}

void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vfilterEnable, const u8 vfilter[7]) {
  std::lock_guard<PipeLock> l(gLock);
  W().copyAA = aa != 0;
  W().copyVFilter = vfilterEnable != 0;
  if (samplePattern) std::memcpy(W().samplePattern, samplePattern, sizeof(State::samplePattern));
  if (vfilter) std::memcpy(W().vfilter, vfilter, sizeof(State::vfilter));
  Log(CallId::GXSetCopyFilter, aa, vfilterEnable);
}

void GXSetDispCopyGamma(GXGamma gamma) {
  std::lock_guard<PipeLock> l(gLock);
  W().gamma = gamma;
  Log(CallId::GXSetDispCopyGamma, gamma);
}

void GXCopyDisp(void* dest, GXBool clear) {
  const u32 destWord = Platform::AddressToWord(dest);
  std::lock_guard<PipeLock> l(gLock);
  if (gInDraw) Misuse("GXCopyDisp inside GXBegin/GXEnd");
  Log(CallId::GXCopyDisp, Address(dest), clear);
  if (gRasterising) {
    if (!dest) OSReport("GX: GXCopyDisp without a frame buffer; nothing is copied\n");
    Platform::GX::Raster::CopyDisplay(R(), dest, clear != 0);
  }
  gFrame.copyDest = destWord;
  gFrame.copyClear = clear != 0;
  gFrame.drawn = gRasterising;
  gFrame.number = gCompleted++;
  if (gRasterising) ++gDrawn;
  DisplayCopy* copy = nullptr;
  for (DisplayCopy& c : gDisplayCopies)
    if (c.dest == destWord) copy = &c;
  if (!copy) copy = &gDisplayCopies[gNextDisplayCopy++ % 4];
  *copy = {destWord, gRasterising};
  // The frame takes the oldest kept frame's place; the next one reuses that
  // frame's log storage.
  Frame& slot = gKept[gKeptNext];
  std::swap(slot, gFrame);
  gKeptNext = (gKeptNext + 1) % Platform::GX::kKeptFrames;
  if (gKeptCount < Platform::GX::kKeptFrames) ++gKeptCount;
  gFrame.calls.clear();
  gFrame.draws.clear();
  gFrame.copyDest = 0;
  gFrame.copyClear = false;
  gFrame.drawn = false;
  gFrame.unlogged = 0;
  gLogBytes = 0;
  gLoggedState = nullptr;
  gLogFull = false;
}

void GXDrawDone(void) { Record(CallId::GXDrawDone); }
void GXFlush(void) { Record(CallId::GXFlush); }
void GXPixModeSync(void) { Record(CallId::GXPixModeSync); }

// --- Pixel pipeline, matrices and modes ------------------------------------------

void GXLoadNrmMtxImm(const Mtx m, u32 id) {
  std::lock_guard<PipeLock> l(gLock);
  int slot = PosSlot(id);
  if (slot < 0) {
    Misuse("GXLoadNrmMtxImm: no such normal matrix");
    return;
  }
  State& s = WValues();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.nrmMtx[slot][r][c] = m[r][c];
  Log(CallId::GXLoadNrmMtxImm, id);
}

void GXGetViewportv(f32 viewport[6]) {
  std::lock_guard<PipeLock> l(gLock);
  const Platform::GX::Viewport& v = R().viewport;
  viewport[0] = v.left, viewport[1] = v.top, viewport[2] = v.width, viewport[3] = v.height;
  viewport[4] = v.nearZ, viewport[5] = v.farZ;
}

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
  std::lock_guard<PipeLock> l(gLock);
  W().alphaComp0 = comp0, W().alphaRef0 = ref0, W().alphaOp = op;
  W().alphaComp1 = comp1, W().alphaRef1 = ref1;
  Log(CallId::GXSetAlphaCompare, comp0, ref0, op, comp1, ref1);
}

void GXSetZCompLoc(GXBool beforeTex) {
  std::lock_guard<PipeLock> l(gLock);
  W().zCompBeforeTex = beforeTex != 0;
  Log(CallId::GXSetZCompLoc, beforeTex);
}

void GXSetDstAlpha(GXBool enable, u8 alpha) {
  std::lock_guard<PipeLock> l(gLock);
  W().dstAlphaEnable = enable != 0;
  W().dstAlpha = alpha;
  Log(CallId::GXSetDstAlpha, enable, alpha);
}

void GXSetDither(GXBool enable) {
  std::lock_guard<PipeLock> l(gLock);
  W().dither = enable != 0;
  Log(CallId::GXSetDither, enable);
}

void GXSetPointSize(u8 size, GXTexOffset texOffsets) {
  std::lock_guard<PipeLock> l(gLock);
  W().pointSize = size, W().pointTexOffset = texOffsets;
  Log(CallId::GXSetPointSize, size, texOffsets);
}

void GXSetLineWidth(u8 width, GXTexOffset texOffsets) {
  std::lock_guard<PipeLock> l(gLock);
  W().lineWidth = width, W().lineTexOffset = texOffsets;
  Log(CallId::GXSetLineWidth, width, texOffsets);
}

void GXEnableTexOffsets(GXTexCoordID coord, GXBool line, GXBool point) {
  std::lock_guard<PipeLock> l(gLock);
  if (coord >= GX_MAX_TEXCOORD) {
    Misuse("GXEnableTexOffsets: no such texture coordinate");
    return;
  }
  W().texOffsetLine[coord] = line != 0;
  W().texOffsetPoint[coord] = point != 0;
  Log(CallId::GXEnableTexOffsets, coord, line, point);
}

void GXSetZScaleOffset(f32 scale, f32 offset) {
  std::lock_guard<PipeLock> l(gLock);
  W().zScale = scale, W().zOffset = offset;
  Log(CallId::GXSetZScaleOffset, scale, offset);
}

void GXSetCoPlanar(GXBool enable) {
  std::lock_guard<PipeLock> l(gLock);
  W().coPlanar = enable != 0;
  Log(CallId::GXSetCoPlanar, enable);
}

void GXSetClipMode(GXClipMode mode) {
  std::lock_guard<PipeLock> l(gLock);
  W().clipMode = mode;
  Log(CallId::GXSetClipMode, mode);
}

void GXSetZTexture(GXZTexOp op, GXTexFmt format, u32 bias) {
  std::lock_guard<PipeLock> l(gLock);
  W().zTexOp = op, W().zTexFormat = format, W().zTexBias = bias;
  Log(CallId::GXSetZTexture, op, format, bias);
}

// --- Texture coordinates and colour combiners -----------------------------------

void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize,
                       u32 postMtx) {
  std::lock_guard<PipeLock> l(gLock);
  if (coord >= GX_MAX_TEXCOORD) {
    Misuse("GXSetTexCoordGen2: no such texture coordinate");
    return;
  }
  W().texGen[coord] = {static_cast<u32>(func), static_cast<u32>(src), mtx, normalize != 0, postMtx};
  Log(CallId::GXSetTexCoordGen2, coord, func, src, mtx, normalize, postMtx);
}

namespace {
// The stage of a call, or null (with a misuse) when there is none; the lock is held.
TevStage* Stage(u32 stage, const char* what) {
  if (stage >= GX_MAX_TEVSTAGE) {
    Misuse(what);
    return nullptr;
  }
  return &W().tev[stage];
}
bool ValidReg(u32 reg) { return reg <= GX_TEVREG2; }
}  // namespace

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
  std::lock_guard<PipeLock> l(gLock);
  TevStage* t = Stage(stage, "GXSetTevColorIn: no such stage");
  if (!t) return;
  t->colorIn[0] = a, t->colorIn[1] = b, t->colorIn[2] = c, t->colorIn[3] = d;
  Log(CallId::GXSetTevColorIn, stage, a, b, c, d);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
  std::lock_guard<PipeLock> l(gLock);
  TevStage* t = Stage(stage, "GXSetTevAlphaIn: no such stage");
  if (!t) return;
  t->alphaIn[0] = a, t->alphaIn[1] = b, t->alphaIn[2] = c, t->alphaIn[3] = d;
  Log(CallId::GXSetTevAlphaIn, stage, a, b, c, d);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out) {
  std::lock_guard<PipeLock> l(gLock);
  TevStage* t = Stage(stage, "GXSetTevColorOp: no such stage");
  if (!t) return;
  if (!ValidReg(out)) {
    Misuse("GXSetTevColorOp: no such register");
    return;
  }
  t->colorOp = op, t->colorBias = bias, t->colorScale = scale, t->colorClamp = clamp != 0, t->colorOut = out;
  Log(CallId::GXSetTevColorOp, stage, op, bias, scale, clamp, out);
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out) {
  std::lock_guard<PipeLock> l(gLock);
  TevStage* t = Stage(stage, "GXSetTevAlphaOp: no such stage");
  if (!t) return;
  if (!ValidReg(out)) {
    Misuse("GXSetTevAlphaOp: no such register");
    return;
  }
  t->alphaOp = op, t->alphaBias = bias, t->alphaScale = scale, t->alphaClamp = clamp != 0, t->alphaOut = out;
  Log(CallId::GXSetTevAlphaOp, stage, op, bias, scale, clamp, out);
}

void GXSetTevColor(GXTevRegID reg, GXColor color) {
  std::lock_guard<PipeLock> l(gLock);
  if (!ValidReg(reg)) {
    Misuse("GXSetTevColor: no such register");
    return;
  }
  W().tevColor[reg] = color;
  Log(CallId::GXSetTevColor, reg, color.r, color.g, color.b, color.a);
}

void GXSetTevKColor(GXTevKColorID id, GXColor color) {
  std::lock_guard<PipeLock> l(gLock);
  if (id > GX_KCOLOR3) {
    Misuse("GXSetTevKColor: no such constant colour");
    return;
  }
  WValues().kColor[id] = color;
  Log(CallId::GXSetTevKColor, id, color.r, color.g, color.b, color.a);
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
  std::lock_guard<PipeLock> l(gLock);
  if (TevStage* t = Stage(stage, "GXSetTevKColorSel: no such stage")) {
    t->kColorSel = sel;
    Log(CallId::GXSetTevKColorSel, stage, sel);
  }
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
  std::lock_guard<PipeLock> l(gLock);
  if (TevStage* t = Stage(stage, "GXSetTevKAlphaSel: no such stage")) {
    t->kAlphaSel = sel;
    Log(CallId::GXSetTevKAlphaSel, stage, sel);
  }
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
  std::lock_guard<PipeLock> l(gLock);
  if (TevStage* t = Stage(stage, "GXSetTevSwapMode: no such stage")) {
    t->rasSwap = rasSel, t->texSwap = texSel;
    Log(CallId::GXSetTevSwapMode, stage, rasSel, texSel);
  }
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha) {
  std::lock_guard<PipeLock> l(gLock);
  if (table > GX_TEV_SWAP3) {
    Misuse("GXSetTevSwapModeTable: no such table");
    return;
  }
  u32* t = W().swapTable[table];
  t[0] = red, t[1] = green, t[2] = blue, t[3] = alpha;
  Log(CallId::GXSetTevSwapModeTable, table, red, green, blue, alpha);
}

void GXSetTevDirect(GXTevStageID stage) {
  std::lock_guard<PipeLock> l(gLock);
  if (TevStage* t = Stage(stage, "GXSetTevDirect: no such stage")) {
    t->direct = true;
    Log(CallId::GXSetTevDirect, stage);
  }
}

void GXSetNumIndStages(u8 count) {
  std::lock_guard<PipeLock> l(gLock);
  W().numIndStages = count;
  Log(CallId::GXSetNumIndStages, count);
}

void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT) {
  std::lock_guard<PipeLock> l(gLock);
  Log(CallId::GXSetIndTexCoordScale, stage, scaleS, scaleT);
}

// --- Lighting -------------------------------------------------------------------

namespace {
// The channels a channel id names: COLOR0A0 and COLOR1A1 name two.
int Channels(u32 chan, int out[2]) {
  switch (chan) {
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    case GX_ALPHA1:
      out[0] = static_cast<int>(chan);
      return 1;
    case GX_COLOR0A0:
      out[0] = GX_COLOR0, out[1] = GX_ALPHA0;
      return 2;
    case GX_COLOR1A1:
      out[0] = GX_COLOR1, out[1] = GX_ALPHA1;
      return 2;
    default:
      return 0;
  }
}
}  // namespace

void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffuse, GXAttnFn attn) {
  std::lock_guard<PipeLock> l(gLock);
  int ids[2];
  const int n = Channels(chan, ids);
  if (n == 0) {
    Misuse("GXSetChanCtrl: no such channel");
    return;
  }
  State& s = WValues();
  for (int i = 0; i < n; ++i) {
    Platform::GX::Channel& c = s.chan[ids[i]];
    c.enable = enable != 0, c.ambSrc = ambSrc, c.matSrc = matSrc, c.lightMask = lightMask;
    c.diffuse = diffuse, c.attn = attn;
  }
  Log(CallId::GXSetChanCtrl, chan, enable, ambSrc, matSrc, lightMask, diffuse, attn);
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
  std::lock_guard<PipeLock> l(gLock);
  int ids[2];
  const int n = Channels(chan, ids);
  if (n == 0) {
    Misuse("GXSetChanAmbColor: no such channel");
    return;
  }
  for (int i = 0; i < n; ++i) WValues().chan[ids[i]].amb = color;
  Log(CallId::GXSetChanAmbColor, chan, color.r, color.g, color.b, color.a);
}

void GXSetChanMatColor(GXChannelID chan, GXColor color) {
  std::lock_guard<PipeLock> l(gLock);
  int ids[2];
  const int n = Channels(chan, ids);
  if (n == 0) {
    Misuse("GXSetChanMatColor: no such channel");
    return;
  }
  for (int i = 0; i < n; ++i) WValues().chan[ids[i]].mat = color;
  Log(CallId::GXSetChanMatColor, chan, color.r, color.g, color.b, color.a);
}

void GXInitLightColor(GXLightObj* light, GXColor color) { light->color = color; }

void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z) {
  light->pos[0] = x, light->pos[1] = y, light->pos[2] = z;
}

void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz) {
  light->dir[0] = nx, light->dir[1] = ny, light->dir[2] = nz;
}

void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
  light->a[0] = a0, light->a[1] = a1, light->a[2] = a2;
  light->k[0] = k0, light->k[1] = k1, light->k[2] = k2;
}

void GXLoadLightObjImm(const GXLightObj* light, u32 lightId) {
  std::lock_guard<PipeLock> l(gLock);
  // A single bit names one of the eight lights.
  if (lightId == 0 || (lightId & (lightId - 1)) || lightId > 0x80) {
    Misuse("GXLoadLightObjImm: no such light");
    return;
  }
  const int index = __builtin_ctz(lightId);
  W().lights[index] = *light;
  Log(CallId::GXLoadLightObjImm, lightId, light->pos[0], light->pos[1], light->pos[2]);
}

// --- Fog ------------------------------------------------------------------------

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color) {
  std::lock_guard<PipeLock> l(gLock);
  // Fog is no rule a draw is checked against (set with every material).
  Platform::GX::Fog& f = WValues().fog;
  f.type = type, f.startZ = startZ, f.endZ = endZ, f.nearZ = nearZ, f.farZ = farZ, f.color = color;
  Log(CallId::GXSetFog, type, startZ, endZ, nearZ, farZ);
}

// Each factor, in units of 1/256, is the distance to a point of the view
// plane 32 i + 16 columns out from the centre over the distance to the
// centre: with a perspective projection that is sqrt(1 + t^2), t the
// horizontal slope of that column; an orthographic one gives 256 everywhere.
void GXInitFogAdjTable(GXFogAdjTable* table, u16 width, const f32 projection[4][4]) {
  const bool perspective = projection[3][3] == 0.0f;
  for (int i = 0; i < 10; ++i) {
    f32 factor = 1.0f;
    if (perspective && width > 0 && projection[0][0] != 0.0f) {
      const f32 ndc = (32.0f * static_cast<f32>(i) + 16.0f) / (static_cast<f32>(width) * 0.5f);
      const f32 t = ndc / projection[0][0];
      factor = std::sqrt(1.0f + t * t);
    }
    const f32 r = factor * 256.0f;
    table->r[i] = static_cast<u16>(r > 4095.0f ? 4095.0f : r);
  }
}

void GXSetFogRangeAdj(GXBool enable, u16 center, const GXFogAdjTable* table) {
  std::lock_guard<PipeLock> l(gLock);
  Platform::GX::Fog& f = W().fog;
  f.rangeAdjust = enable != 0;
  f.center = center;
  if (table) std::memcpy(f.adjust, table->r, sizeof f.adjust);
  Log(CallId::GXSetFogRangeAdj, enable, center);
}

// --- Arrays and texture copies ---------------------------------------------------

void GXSetArray(GXAttr attr, const void* base, u8 stride) {
  const u32 baseWord = Platform::AddressToWord(base);
  std::lock_guard<PipeLock> l(gLock);
  if (attr >= GX_MAX_ARRAY) {
    Misuse("GXSetArray: no such array");
    return;
  }
  State& st = WValues();
  st.arrayBase[attr] = baseWord;
  st.arrayStride[attr] = stride;
  st.arrayBounded &= ~(1u << attr);
  Log(CallId::GXSetArray, attr, Address(base), stride);
}

}  // extern "C"

namespace Platform::GX {

void SetArrayEntries(GXAttr attr, u32 entries) {
  std::lock_guard<PipeLock> l(gLock);
  if (attr >= GX_MAX_ARRAY) {
    Misuse("SetArrayEntries: no such array");
    return;
  }
  State& st = WValues();
  st.arrayBounded |= 1u << attr;
  st.arrayEntries[attr] = entries;
}

}  // namespace Platform::GX

extern "C" {

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
  std::lock_guard<PipeLock> l(gLock);
  W().texCopySrc = {left, top, width, height};
  Log(CallId::GXSetTexCopySrc, left, top, width, height);
}

void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, GXBool mipmap) {
  std::lock_guard<PipeLock> l(gLock);
  W().texCopyDstWidth = width, W().texCopyDstHeight = height, W().texCopyFormat = format;
  W().texCopyMipmap = mipmap != 0;
  Log(CallId::GXSetTexCopyDst, width, height, format, mipmap);
}

void GXCopyTex(void* dest, GXBool clear) {
  std::lock_guard<PipeLock> l(gLock);
  if (gInDraw) Misuse("GXCopyTex inside GXBegin/GXEnd");
  Log(CallId::GXCopyTex, Address(dest), clear);
  if (gRasterising) {
    if (!dest) OSReport("GX: GXCopyTex without a texture buffer; nothing is copied\n");
    Platform::GX::Raster::CopyTexture(R(), dest, clear != 0);
  }
}


// --- Palettes, indirect texturing, lights by index --------------------------------

void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlut) {
  GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
  obj->tlut = static_cast<u8>(tlut);
}

void GXInitTlutObj(GXTlutObj* obj, void* entries, GXTlutFmt format, u16 count) {
  std::memset(obj, 0, sizeof *obj);
  obj->data = Platform::AddressToWord(entries);
  obj->format = static_cast<u8>(format);
  obj->numEntries = count;
}

void GXLoadTlut(const GXTlutObj* obj, u32 tlut) {
  std::lock_guard<PipeLock> l(gLock);
  if (tlut >= GX_MAX_TLUT || obj->format > GX_TL_RGB5A3) {
    Misuse("GXLoadTlut: no such palette slot or format");
    return;
  }
  Platform::GX::PaletteSlot& p = W().tlut[tlut];
  p = {true, obj->data, obj->format, obj->numEntries, 0, false};
  if (SumsRead()) SumPalette(p);
  Log(CallId::GXLoadTlut, tlut, obj->data, obj->format, obj->numEntries, p.checksum);
}

void GXSetIndTexMtx(GXIndTexMtxID mtx, const f32 offset[2][3], s8 scaleExp) {
  std::lock_guard<PipeLock> l(gLock);
  if (mtx < GX_ITM_0 || mtx > GX_ITM_2) {
    Misuse("GXSetIndTexMtx: no such indirect matrix");
    return;
  }
  Platform::GX::IndirectMatrix& m = W().indMtx[mtx - GX_ITM_0];
  std::memcpy(m.m, offset, sizeof m.m);
  m.scaleExp = scaleExp;
  Log(CallId::GXSetIndTexMtx, mtx, offset[0][0], offset[0][1], offset[0][2], offset[1][0], offset[1][1],
      offset[1][2], scaleExp);
}

void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map) {
  std::lock_guard<PipeLock> l(gLock);
  if (stage > GX_INDTEXSTAGE3) {
    Misuse("GXSetIndTexOrder: no such indirect stage");
    return;
  }
  W().indOrder[stage] = {static_cast<u32>(coord), static_cast<u32>(map)};
  Log(CallId::GXSetIndTexOrder, stage, coord, map);
}

void GXSetTevIndBumpST(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexMtxID matSel) {
  std::lock_guard<PipeLock> l(gLock);
  if (stage + 2 >= GX_MAX_TEVSTAGE || indStage > GX_INDTEXSTAGE3) {
    Misuse("GXSetTevIndBumpST: no such stage");
    return;
  }
  for (u32 i = 0; i < 3; ++i) {
    TevStage& t = W().tev[stage + i];
    t.direct = false;
    t.indStage = indStage;
    t.indMtx = matSel;
    t.indBumpST = i + 1;
  }
  Log(CallId::GXSetTevIndBumpST, stage, indStage, matSel);
}

void GXLoadLightObjIndx(u32 index, u32 lightId) {
  std::lock_guard<PipeLock> l(gLock);
  if (lightId == 0 || (lightId & (lightId - 1)) || lightId > 0x80) {
    Misuse("GXLoadLightObjIndx: no such light");
    return;
  }
  const u32 base = R().arrayBase[GX_LIGHT_ARRAY];
  if (base == 0) {
    Misuse("GXLoadLightObjIndx: no light array");
    return;
  }
  const u32 stride = R().arrayStride[GX_LIGHT_ARRAY] ? R().arrayStride[GX_LIGHT_ARRAY] : sizeof(GXLightObj);
  std::memcpy(&W().lights[__builtin_ctz(lightId)], Platform::WordToAddress(base + index * stride),
              sizeof(GXLightObj));
  Log(CallId::GXLoadLightObjIndx, index, lightId);
}

// --- The write-gather pipe ----------------------------------------------------------

void GXRedirectWriteGatherPipe(void* dest) {
  std::lock_guard<PipeLock> l(gLock);
  if (gInDraw) Misuse("GXRedirectWriteGatherPipe inside GXBegin/GXEnd");
  if (gWGDest) Misuse("GXRedirectWriteGatherPipe while already redirected");
  gWGStart = gWGDest = static_cast<u8*>(dest);
  Log(CallId::GXRedirectWriteGatherPipe, Address(dest));
}

void GXRestoreWriteGatherPipe(void) {
  std::lock_guard<PipeLock> l(gLock);
  if (!gWGDest) Misuse("GXRestoreWriteGatherPipe without a redirection");
  Log(CallId::GXRestoreWriteGatherPipe, Address(gWGStart), static_cast<f64>(gWGDest - gWGStart));
  gWGStart = gWGDest = nullptr;
}

}  // extern "C"

namespace {
template <typename T>
void WGRaw(T v, const char* what) {
  std::lock_guard<PipeLock> l(gLock);
  if (!gWGDest) {
    Misuse(what);
    return;
  }
  WGPut(v);
}
}  // namespace

extern "C" {

}  // extern "C"

GXWGRun::GXWGRun() {
  gLock.lock();
  dest_ = gWGDest;
  if (!dest_) Misuse("GXWGRun: raw values reach only a redirected pipe");
}

GXWGRun::~GXWGRun() {
  if (dest_) gWGDest = dest_;
  gLock.unlock();
}

extern "C" {

void GXWGFifoU8(u8 v) { WGRaw(v, "GXWGFifoU8: raw values reach only a redirected pipe"); }
void GXWGFifoU16(u16 v) { WGRaw(v, "GXWGFifoU16: raw values reach only a redirected pipe"); }
void GXWGFifoU32(u32 v) { WGRaw(v, "GXWGFifoU32: raw values reach only a redirected pipe"); }
void GXWGFifoF32(f32 v) { WGRaw(v, "GXWGFifoF32: raw values reach only a redirected pipe"); }

// --- Display lists ----------------------------------------------------------------

namespace {

// Reads big-endian values from a display list or an array.
struct ByteReader {
  const u8* begin;
  const u8* p;
  const u8* end;
  bool Has(u32 n) const { return static_cast<u32>(end - p) >= n; }
  u32 U8() { return *p++; }
  // The bytes of a word in memory order, the first the lowest.
  static u64 InMemoryOrder(const u8* at) {
    u64 word;
    std::memcpy(&word, at, 8);
    return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
  }
  // Past the no-operation (zero) bytes at p, eight at a time: the first
  // byte that is not zero is found within its word. Fewer than eight bytes
  // before the end are read as the last word of the list (when it has one).
  void SkipZeros() {
    while (end - p >= 8) {
      const u64 word = InMemoryOrder(p);
      if (word != 0) {
        p += std::countr_zero(word) / 8;
        return;
      }
      p += 8;
    }
    if (p == end) return;
    if (end - begin < 8) {
      while (p < end && *p == 0) ++p;
      return;
    }
    const u64 tail = InMemoryOrder(end - 8) >> (8 * (8 - (end - p)));
    p = tail == 0 ? end : p + std::countr_zero(tail) / 8;
  }
  u32 U16() {
    const u32 v = (static_cast<u32>(p[0]) << 8) | p[1];
    p += 2;
    return v;
  }
};

// A component of a type scaled by `scale` (fixed point by the fraction
// bits); floats are read as they are.
f32 ReadComponent(const u8* p, u32 type, f32 scale) {
  switch (type) {
    case GX_U8:
      return static_cast<f32>(p[0]) * scale;
    case GX_S8:
      return static_cast<f32>(static_cast<s8>(p[0])) * scale;
    case GX_U16:
      return static_cast<f32>(Platform::LoadBE<u16>(p)) * scale;
    case GX_S16:
      return static_cast<f32>(Platform::LoadBE<s16>(p)) * scale;
    default:
      return Platform::LoadBE<f32>(p);
  }
}

f32 FracScale(u32 frac) { return 1.0f / static_cast<f32>(1u << (frac & 31)); }

// Normals ignore the format's fraction bits: the pipe scales bytes by 2^-6
// and 16-bit values by 2^-14, so a unit vector fills the range.
u32 NormalFrac(u32 type) {
  switch (type) {
    case GX_U8:
    case GX_S8:
      return 6;
    case GX_U16:
    case GX_S16:
      return 14;
    default:
      return 0;
  }
}

// A colour attribute as 0xRRGGBBAA.
u32 ReadColor(const u8* p, u32 type) {
  auto expand = [](u32 v, u32 bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
  switch (type) {
    case GX_RGB565: {
      const u32 v = (static_cast<u32>(p[0]) << 8) | p[1];
      return (expand(v >> 11, 5) << 24) | (expand((v >> 5) & 63, 6) << 16) | (expand(v & 31, 5) << 8) | 0xFF;
    }
    case GX_RGBA4: {
      const u32 v = (static_cast<u32>(p[0]) << 8) | p[1];
      u32 out = 0;
      for (int i = 0; i < 4; ++i) out = (out << 8) | ((v >> (12 - 4 * i)) & 15) * 17;
      return out;
    }
    case GX_RGB8:
      return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | 0xFF;
    case GX_RGBX8:
      return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | 0xFF;
    case GX_RGBA6: {
      const u32 v = (static_cast<u32>(p[0]) << 16) | (static_cast<u32>(p[1]) << 8) | p[2];
      u32 out = 0;
      for (int i = 0; i < 4; ++i) out = (out << 8) | expand((v >> (18 - 6 * i)) & 63, 6);
      return out;
    }
    default:  // GX_RGBA8
      return Platform::LoadBE<u32>(p);
  }
}

// How the vertices of a display-list draw are laid out: the attributes
// the vertex descriptor sends, in order, each direct or by index, and the
// first one the pipe cannot read (a format it does not know, an index with
// no array), which ends the draw when the list reaches it.
struct ListAttr {
  u32 attr, type, format, components;
  u32 bytes;       // sent directly: the value's bytes; by index: the index's, 1 or 2 (three of them for NBT3)
  u32 valueBytes;  // of the value
  u32 step;        // bytes of a component
  f32 scale;       // of a fixed-point component
  bool threeIndices;
  u32 base, stride;  // of the array an index reads
  u32 entries;       // the array's, kUnbounded when not known
};

constexpr u32 kUnbounded = ~0u;

// The array of attr as the state has it now, into a.
void TakeArray(ListAttr& a, const State& s) {
  a.base = s.arrayBase[a.attr];
  a.stride = s.arrayStride[a.attr];
  a.entries = (s.arrayBounded >> a.attr & 1u) ? s.arrayEntries[a.attr] : kUnbounded;
}

struct ListLayout {
  ListAttr attrs[GX_VA_MAX_ATTR];
  int count;           // readable attributes before the first unreadable one
  u32 vertexBytes;     // of a vertex when every attribute is readable
  const char* problem; // the first unreadable attribute's, or null
};

void MakeLayout(u32 fmt, ListLayout* out) {
  out->count = 0;
  out->vertexBytes = 0;
  out->problem = nullptr;
  const State& s = R();
  for (u32 attr = 0; attr < GX_VA_MAX_ATTR; ++attr) {
    const u32 type = s.vtxDesc[attr];
    if (type == GX_NONE) continue;
    const Platform::GX::AttrFormat& f = s.vtxAttr[fmt][attr];
    ListAttr& a = out->attrs[out->count];
    a.attr = attr, a.type = type, a.format = f.type;
    a.valueBytes = Platform::GX::AttrValueBytes(attr, f.count, f.type, &a.components);
    if (a.valueBytes == 0) {
      out->problem = "GXCallDisplayList: an attribute format the pipe cannot read";
      return;
    }
    // The normal, binormal and tangent sent with three indices read three
    // entries of the normal array; every other attribute is one block.
    a.threeIndices = Platform::GX::ThreeIndices(attr, f.count, type);
    if (type == GX_DIRECT) {
      a.bytes = a.valueBytes;
      a.base = a.stride = 0;
    } else {
      const bool matrixIndex = attr == GX_VA_PNMTXIDX || attr <= GX_VA_TEX7MTXIDX;
      if (matrixIndex || s.arrayBase[attr] == 0) {
        out->problem = "GXCallDisplayList: an indexed attribute without an array";
        return;
      }
      a.bytes = Platform::GX::IndexBytes(type) * (a.threeIndices ? 3 : 1);
      TakeArray(a, s);
    }
    a.step = Platform::GX::ComponentBytes(f.type);
    a.scale = FracScale(attr == GX_VA_NRM ? NormalFrac(f.type) : f.frac);
    ++out->count;
    out->vertexBytes += a.bytes;
  }
}

// The layout of format fmt as the state has it now. It is made again only
// when the descriptors or the format changed since the last one: when
// nothing else changed since the last call, only the bases and strides of
// the arrays are read again (they move with every mesh). The lock is held.
const ListLayout& LayoutNow(u32 fmt) {
  static ListLayout layout;
  static u64 version = 0;
  static u32 layoutFmt = ~0u;
  static u32 desc[GX_VA_MAX_ATTR];
  static Platform::GX::AttrFormat formats[GX_VA_MAX_ATTR];
  const State& s = R();
  if (version == gLayoutVersion && layoutFmt == fmt && !layout.problem) {
    // Only arrays moved: the indexed attributes read their new ones.
    bool readable = true;
    for (int i = 0; readable && i < layout.count; ++i) {
      ListAttr& a = layout.attrs[i];
      if (a.type == GX_DIRECT) continue;
      readable = s.arrayBase[a.attr] != 0;
      TakeArray(a, s);
    }
    if (readable) return layout;
  }
  version = gLayoutVersion;
  u32 descDiffers = 0;
  for (u32 attr = 0; attr < GX_VA_MAX_ATTR; ++attr) descDiffers |= desc[attr] ^ s.vtxDesc[attr];
  bool same = layoutFmt == fmt && !layout.problem && descDiffers == 0;
  // With the same descriptors (and no unreadable attribute), the layout
  // holds every attribute sent: only their formats were read.
  for (int i = 0; same && i < layout.count; ++i) {
    ListAttr& a = layout.attrs[i];
    const Platform::GX::AttrFormat &was = formats[a.attr], &now = s.vtxAttr[fmt][a.attr];
    same = was.count == now.count && was.type == now.type && was.frac == now.frac;
    if (!same || a.type == GX_DIRECT) continue;
    if (s.arrayBase[a.attr] == 0) same = false;
    else TakeArray(a, s);
  }
  if (!same) {
    MakeLayout(fmt, &layout);
    layoutFmt = fmt;
    std::memcpy(desc, s.vtxDesc, sizeof desc);
    std::memcpy(formats, s.vtxAttr[fmt], sizeof formats);
  }
  return layout;
}

// Where the vertices of a draw of `count` start after the list has been
// checked to hold them all, or null with the reason the draw breaks off.
const u8* TakeVertices(ByteReader& r, const ListLayout& layout, u32 count, const char** problem) {
  const char* ends = "GXCallDisplayList: the list ends inside a vertex";
  if (count == 0) return r.p;
  if (layout.problem) {
    // The first vertex reaches the unreadable attribute, unless the list
    // ends before it.
    u32 before = 0;
    for (int i = 0; i < layout.count; ++i) before += layout.attrs[i].bytes;
    *problem = r.Has(before) ? layout.problem : ends;
    return nullptr;
  }
  const u64 bytes = static_cast<u64>(count) * layout.vertexBytes;
  if (static_cast<u64>(r.end - r.p) < bytes) {
    *problem = ends;
    return nullptr;
  }
  const u8* start = r.p;
  r.p += bytes;
  return start;
}

// Whether every index of a draw's `count` vertices (from p) names an entry
// inside its array, where the array's entries are known.
bool IndicesInside(const u8* p, const ListLayout& layout, u32 count) {
  bool bounded = false;
  for (int i = 0; i < layout.count; ++i)
    bounded |= layout.attrs[i].type != GX_DIRECT && layout.attrs[i].entries != kUnbounded;
  if (!bounded) return true;
  for (u32 v = 0; v < count; ++v)
    for (int i = 0; i < layout.count; ++i) {
      const ListAttr& a = layout.attrs[i];
      if (a.type != GX_DIRECT && a.entries != kUnbounded) {
        const bool wide = a.type != GX_INDEX8;
        for (int k = 0; k < (a.threeIndices ? 3 : 1); ++k) {
          const u32 index = wide ? Platform::LoadBE<u16>(p + 2 * k) : p[k];
          if (index >= a.entries) return false;
        }
      }
      p += a.bytes;
    }
  return true;
}

// One vertex of a checked draw; returns where the next one starts.
const u8* ReadListVertex(const u8* p, const ListLayout& layout, Vertex& v) {
  v = Vertex{};
  v.color = 0xFFFFFFFF;
  for (int i = 0; i < layout.count; ++i) {
    const ListAttr& a = layout.attrs[i];
    const u8* data[3];
    if (a.type == GX_DIRECT) {
      data[0] = p;
    } else {
      const bool wide = a.type != GX_INDEX8;
      for (int k = 0; k < (a.threeIndices ? 3 : 1); ++k) {
        const u32 index = wide ? Platform::LoadBE<u16>(p + 2 * k) : p[k];
        data[k] = static_cast<const u8*>(Platform::WordToAddress(a.base + index * a.stride));
      }
    }
    p += a.bytes;
    if (a.attr == GX_VA_NRM) {
      for (u32 c = 0; c < a.components; ++c) {
        const u8* at = a.threeIndices ? data[c / 3] + (c % 3) * a.step : data[0] + c * a.step;
        v.nbt[c / 3][c % 3] = ReadComponent(at, a.format, a.scale);
      }
    } else if (a.attr == GX_VA_POS) {
      for (u32 c = 0; c < a.components; ++c) v.pos[c] = ReadComponent(data[0] + c * a.step, a.format, a.scale);
    } else if (a.attr == GX_VA_CLR0) {
      v.color = ReadColor(data[0], a.format);
    } else if (a.attr == GX_VA_TEX0) {
      for (u32 c = 0; c < a.components; ++c) v.tex[c] = ReadComponent(data[0] + c * a.step, a.format, a.scale);
    }
  }
  return p;
}

// Runs a display list: checks its commands and draws, and draws and logs them
// when the pipe draws or logs. The lock is held.
__attribute__((noinline)) void RunDisplayList(const void* list, u32 nbytes) {
  if (gInDraw) Misuse("GXCallDisplayList inside GXBegin/GXEnd");
  // Unlogged, a list's draws are only checked (and drawn when the pipe draws).
  const bool logging = gRecorders.load(std::memory_order_relaxed) != 0;
  const int first = logging ? static_cast<int>(gFrame.draws.size()) : 0;
  Call* call = logging ? RecordLocked(CallId::GXCallDisplayList, {Address(list), static_cast<f64>(nbytes)}, first) : nullptr;
  const size_t callIndex = call ? gFrame.calls.size() - 1 : 0;
  if (!list || (reinterpret_cast<std::uintptr_t>(list) & 31) || (nbytes & 31)) {
    Misuse("GXCallDisplayList: a list must be 32-byte aligned and a multiple of 32 bytes long");
    if (call) call->draw = -1;
    return;
  }
  ByteReader r{static_cast<const u8*>(list), static_cast<const u8*>(list), static_cast<const u8*>(list) + nbytes};
  for (;;) {
    r.SkipZeros();  // no operation
    if (!r.Has(1)) break;
    const u32 op = r.U8();
    if (!Platform::GX::IsListDraw(op) || !r.Has(2)) {
      Misuse(Platform::GX::IsListDraw(op) ? "GXCallDisplayList: the list ends inside a draw command"
                             : "GXCallDisplayList: a command the pipe does not run from a list");
      break;
    }
    const u32 primitive = op & 0xF8, fmt = op & 7;
    const u32 count = r.U16();
    const ListLayout& layout = LayoutNow(fmt);
    const char* problem = nullptr;
    const u8* p = TakeVertices(r, layout, count, &problem);
    if (!p) {
      Misuse(problem);
      break;
    }
    if (!gRasterising && !logging) {
      // Nothing reads the vertices: the draw is only checked.
      if (const char* rule = CheckedDraw(primitive, count, count)) Misuse(rule);
      continue;
    }
    if (!IndicesInside(p, layout, count)) {
      ++gMisuse;
      if (!gOverReadReported)
        OSReport("GX: GXCallDisplayList: a vertex names an entry past its array's; the draw is left out\n");
      gOverReadReported = true;
      continue;
    }
    gListVertices.resize(count);
    for (u32 i = 0; i < count; ++i) p = ReadListVertex(p, layout, gListVertices[i]);
    RunDraw(primitive, gListVertices, count);
    if (logging) LogDraw(primitive, fmt, gListVertices);
  }
  if (call) {
    Call& c = gFrame.calls[callIndex];
    if (static_cast<int>(gFrame.draws.size()) == first) c.draw = -1;
    c.args[c.argCount++] = static_cast<f64>(static_cast<int>(gFrame.draws.size()) - first);
  }
}

}  // namespace

void GXCallDisplayList(const void* list, u32 nbytes) {
  std::lock_guard<PipeLock> l(gLock);
  RunDisplayList(list, nbytes);
}

}  // extern "C"
