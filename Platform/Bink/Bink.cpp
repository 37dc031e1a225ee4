/*
 * Plays raw-frame movies from the disc into a GX texture and logs calls so that tests can check
 * them. BinkOpen checks the name and header and builds a Movie around the public BINK record.
 * BinkDoFrame then reads the current frame into the movie's raw buffer and rearranges it into the
 * registered texture memory, which Draw_Bink_textures puts on screen as a quad. Decoding needs a
 * buffer first: BinkGetFrameBuffersInfo, Create_Bink_textures, then BinkRegisterFrameBuffers.
 * Pacing rests on each movie's due time, which BinkWait and BinkShouldSkip compare with the clock
 * and BinkNextFrame moves on.
 */
#include "Platform/Bink/Bink.h"

#include "Platform/Bink/BinkFormat.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace {

using Platform::Bink::CallId;

// An open movie: the public record first, so a handle leads back here.
struct Movie {
  BINK pub;
  // The disc code recognises an open file by the address of this record, so a Movie must stay
  // where it was allocated until it is closed.
  DVDFileInfo file;
  u32 frameBytes;       // raw bytes of one frame in the file
  u32 framesAt;         // file offset of frame 1
  u8* raw;              // one raw frame as read
  void* decodeTo;       // the registered frame buffer
  u32 decodeBytes;
  OSTime due;           // when the current frame's time comes
  OSTime frameTicks;    // one frame's duration
  BINKMEMFREE freeFn;   // how this movie's memory goes back
};
static_assert(offsetof(Movie, pub) == 0);

// Guards gCalls and gOpen. It is not recursive and Log takes it, so Log must not be called while
// it is held.
std::mutex gLock;
std::deque<Platform::Bink::Call> gCalls;
int gOpen = 0;
int gFailOpens = 0;
BINKMEMALLOC gAlloc = nullptr;
BINKMEMFREE gFree = nullptr;
const char* gError = "";
// The tracks the next open asks for.
u32 gWantTracks[Platform::Bink::kMaxMovieTracks];
u32 gWantTrackCount = 0;

// Appends one call and drops the oldest beyond kKeptCalls. The handle is kept as a bare pointer
// that outlives its movie, so readers of the log may compare it but not follow it.
void Log(CallId id, const BINK* bink, u32 frame = 0, s32 arg = 0) {
  std::lock_guard<std::mutex> l(gLock);
  gCalls.push_back(Platform::Bink::Call{id, bink, frame, arg});
  if (gCalls.size() > static_cast<size_t>(Platform::Bink::kKeptCalls)) gCalls.pop_front();
}

// The fallback asks for 32-byte alignment, which GX texture data needs; Free must pass the same
// alignment to delete.
void* Alloc(u32 bytes) {
  if (gAlloc) return gAlloc(bytes);
  return ::operator new(bytes, std::align_val_t{32}, std::nothrow);
}

// Takes the release function as an argument instead of reading gFree, because BinkSetMemory may
// have changed the allocator since the block was taken.
void Free(BINKMEMFREE freeFn, void* block) {
  if (!block) return;
  if (freeFn)
    freeFn(block);
  else
    ::operator delete(block, std::align_val_t{32});
}

Movie* Of(HBINK bink) { return reinterpret_cast<Movie*>(bink); }

// Keeps the pointer, not a copy, for BinkGetError, so the reason must be a string that lives as
// long as the program.
void Refuse(const char* why, const char* name) {
  gError = why;
  OSReport("Bink: cannot open \"%s\": %s\n", name ? name : "(null)", why);
}

// A name the disc may resolve: relative, without "..", not too long.
const char* UnsafeName(const char* name) {
  // Answers the reason for refusal, or null when the name is acceptable.
  if (!name || !name[0]) return "no file name";
  if (std::strlen(name) > BINK_MAX_NAME) return "the file name is too long";
  if (name[0] == '/' || name[0] == '\\') return "the file name is not relative to the disc";
  const char* p = name;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    // Only a whole component of two dots is refused: "a/../b" fails at its second component, while
    // "a/..b" passes.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return "the file name leaves its folder";
    p = *end ? end + 1 : end;
  }
  return nullptr;
}

// Where frame 1 starts: after the header and the track ids.
u64 FramesAt(const Platform::Bink::MovieFileHeader& h) {
  return sizeof(Platform::Bink::MovieFileHeader) + 4ull * h.trackCount;
}

// Answers null for a good header. The side and track limits come before the size sum: a frame is
// then at most 4 MiB, so the product with a 32-bit frame count cannot overflow 64 bits.
const char* CheckHeader(const Platform::Bink::MovieFileHeader& h, u32 fileLength) {
  using namespace Platform::Bink;
  if (std::memcmp(h.magic, kMovieMagic, 4) != 0) return "not a movie file";
  if (h.version != kMovieVersion) return "unknown movie version";
  if (h.width < 1 || h.width > kMaxMovieSide || h.height < 1 || h.height > kMaxMovieSide) return "bad frame size";
  if (h.frames < 1) return "no frames";
  if (h.frameRate < 1 || h.frameRateDiv < 1) return "bad frame rate";
  if (h.trackCount > kMaxMovieTracks) return "too many sound tracks";
  // For example, 100 frames of 640x480 with 2 tracks need 40 + 1228800 * 100 = 122880040 bytes.
  const u64 need = FramesAt(h) + MovieFrameBytes(h.width, h.height) * h.frames;
  // This bound lets later code narrow frame sizes and offsets to the signed 32-bit values that
  // disc reads take.
  if (need > 0x7FFFFFFFu) return "the movie is too large";
  if (need > fileLength) return "the file is shorter than its frames";
  return nullptr;
}

// Writes w x h RGBA pixels as 4x4 tiles of 64 bytes: the alpha-red pairs of
// the tile's 16 texels, then their green-blue pairs. Texels past the edge
// of the picture repeat its last column and row.
void TileRGBA8(const u8* rgba, u32 w, u32 h, u8* out) {
  // Output is 64 bytes per started tile, so a 6x6 picture fills 4 tiles, 256 bytes.
  for (u32 ty = 0; ty < h; ty += 4)
    for (u32 tx = 0; tx < w; tx += 4) {
      for (u32 i = 0; i < 16; ++i) {
        // The low two bits of i are the column in the tile, the next two the row. With w = 6, the
        // tile at tx = 4 wants columns 4 to 7 and gets 4, 5, 5, 5.
        const u32 x = tx + (i & 3) < w ? tx + (i & 3) : w - 1;
        const u32 y = ty + (i >> 2) < h ? ty + (i >> 2) : h - 1;
        const u8* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
        out[i * 2] = p[3];
        out[i * 2 + 1] = p[0];
        out[32 + i * 2] = p[1];
        out[32 + i * 2 + 1] = p[2];
      }
      out += 64;
    }
}

}  // namespace

extern "C" {

s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, u32 param) {
  Log(CallId::SetSoundSystem, nullptr, 0, static_cast<s32>(param));
  return open ? open(param) : 0;
}

s32 BinkOpenAX(u32) { return 1; }

void BinkSetSoundTrack(u32 count, const u32* trackIDs) {
  // The stored request is cut to the table's size, while the log gets the count as the caller gave
  // it.
  gWantTrackCount = count < Platform::Bink::kMaxMovieTracks ? count : Platform::Bink::kMaxMovieTracks;
  for (u32 i = 0; i < gWantTrackCount; ++i) gWantTracks[i] = trackIDs ? trackIDs[i] : 0;
  Log(CallId::SetSoundTrack, nullptr, count, gWantTrackCount ? static_cast<s32>(gWantTracks[0]) : -1);
}

void BinkSetVolume(HBINK bink, u32 trackID, s32 volume) { Log(CallId::SetVolume, bink, trackID, volume); }

// Set or clear both functions together, since blocks from one allocator must go back through its
// own release function.
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free) {
  gAlloc = alloc;
  gFree = free;
}

const char* BinkGetError(void) { return gError; }

HBINK BinkOpen(const char* name, u32 flags) {
  using Platform::Bink::MovieFileHeader;
  if (const char* why = UnsafeName(name)) {
    Refuse(why, name);
    Log(CallId::Open, nullptr);
    return nullptr;
  }
  // Comes after the name check, so a refused name does not use up one of the injected failures.
  if (gFailOpens > 0) {
    --gFailOpens;
    Refuse("read error", name);
    Log(CallId::Open, nullptr);
    return nullptr;
  }
  Movie* m = static_cast<Movie*>(Alloc(sizeof(Movie)));
  if (!m) {
    Refuse("out of memory", name);
    Log(CallId::Open, nullptr);
    return nullptr;
  }
  // DVDOpen looks at the record to see whether it is already open, so it must not hold leftover
  // bytes. Zero also means not paused and no frame buffer registered.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->freeFn = gFree;
  if (!DVDOpen(name, &m->file)) {
    Free(m->freeFn, m);
    Refuse("no such file", name);
    Log(CallId::Open, nullptr);
    return nullptr;
  }
  MovieFileHeader h;
  const char* why = nullptr;
  // The length is tested separately because the drive fills a read past the file's end with zeros,
  // so a truncated header could still report a full read.
  if (DVDGetLength(&m->file) < sizeof h || DVDRead(&m->file, &h, sizeof h, 0) != static_cast<s32>(sizeof h))
    why = "cannot read the header";
  else
    why = CheckHeader(h, DVDGetLength(&m->file));
  u8 ids[4 * Platform::Bink::kMaxMovieTracks];
  if (!why && h.trackCount > 0) {
    const s32 idBytes = static_cast<s32>(4 * h.trackCount);
    if (DVDRead(&m->file, ids, idBytes, sizeof h) != idBytes) why = "cannot read the sound tracks";
  }
  if (!why) {
    m->framesAt = static_cast<u32>(FramesAt(h));
    m->frameBytes = static_cast<u32>(Platform::Bink::MovieFrameBytes(h.width, h.height));
    // Must stay the last step that can fail: the failure path below does not free the raw buffer.
    m->raw = static_cast<u8*>(Alloc(m->frameBytes));
    if (!m->raw) why = "out of memory";
  }
  if (why) {
    DVDClose(&m->file);
    Free(m->freeFn, m);
    Refuse(why, name);
    Log(CallId::Open, nullptr);
    return nullptr;
  }
  BINK& b = m->pub;
  b.Width = h.width;
  b.Height = h.height;
  b.Frames = h.frames;
  b.FrameNum = 1;
  b.FrameRate = h.frameRate;
  b.FrameRateDiv = h.frameRateDiv;
  b.OpenFlags = flags;
  b.NumTracks = h.trackCount;
  for (u32 i = 0; i < b.NumTracks; ++i) b.trackIDs[i] = Platform::LoadBE<u32>(ids + 4 * i);
  gWantTrackCount = 0;  // a track request serves one open
  // Multiplying in 64 bits before dividing keeps fractional rates: 30000 / 1001 gives clock * 1001
  // / 30000 ticks, rounded down.
  m->frameTicks = static_cast<OSTime>(static_cast<u64>(OS_TIMER_CLOCK) * b.FrameRateDiv / b.FrameRate);
  // Frame 1 is due at once, so the first BinkWait of an unpaused movie answers 0.
  m->due = OSGetTime();
  {
    std::lock_guard<std::mutex> l(gLock);
    ++gOpen;
  }
  Log(CallId::Open, &b, b.Frames);
  return &b;
}

void BinkClose(HBINK bink) {
  if (!bink) return;
  Log(CallId::Close, bink);
  Movie* m = Of(bink);
  // The file must be closed while its record still exists, and the raw buffer freed before the
  // Movie that holds its pointer.
  DVDClose(&m->file);
  Free(m->freeFn, m->raw);
  Free(m->freeFn, m);
  std::lock_guard<std::mutex> l(gLock);
  --gOpen;
}

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers) {
  // This clears Buffer as well, so free a set's memory before describing it again or the pointer
  // is lost.
  std::memset(buffers, 0, sizeof *buffers);
  buffers->Width = bink->Width;
  buffers->Height = bink->Height;
  buffers->Format = GX_TF_RGBA8;
  buffers->BufferBytes = GXGetTexBufferSize(static_cast<u16>(bink->Width), static_cast<u16>(bink->Height),
                                            GX_TF_RGBA8, GX_FALSE, 0);
}

// The movie borrows the buffer and never frees it; it must stay allocated for as long as frames
// are decoded. An unusable buffer also drops the one registered before.
void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers) {
  Movie* m = Of(bink);
  BINKFRAMEBUFFERS need;
  BinkGetFrameBuffersInfo(bink, &need);
  if (!buffers || !buffers->Buffer || buffers->BufferBytes < need.BufferBytes) {
    OSReport("Bink: frame buffer missing or too small for %ux%u; frames are not decoded\n", bink->Width,
             bink->Height);
    m->decodeTo = nullptr;
  } else {
    m->decodeTo = buffers->Buffer;
  }
  m->decodeBytes = need.BufferBytes;
  Log(CallId::RegisterFrameBuffers, bink);
}

s32 BinkDoFrame(HBINK bink) {
  Movie* m = Of(bink);
  Log(CallId::DoFrame, bink, bink->FrameNum);
  if (!m->decodeTo) return -1;
  // Frames count from 1: with 640x480 pixels and 2 tracks, frame 3 starts at 40 + 2 * 1228800 =
  // 2457640.
  const s64 offset = m->framesAt + static_cast<s64>(bink->FrameNum - 1) * m->frameBytes;
  // Reading into the raw buffer first means a failed read leaves the previous picture in the
  // texture untouched.
  if (DVDRead(&m->file, m->raw, static_cast<s32>(m->frameBytes), static_cast<s32>(offset)) !=
      static_cast<s32>(m->frameBytes)) {
    OSReport("Bink: frame %u could not be read\n", bink->FrameNum);
    return -1;
  }
  TileRGBA8(m->raw, bink->Width, bink->Height, static_cast<u8*>(m->decodeTo));
  return 0;
}

void BinkNextFrame(HBINK bink) {
  Movie* m = Of(bink);
  if (!bink->Paused) {
    bink->FrameNum = bink->FrameNum >= bink->Frames ? 1 : bink->FrameNum + 1;
    // Adding to the old due time, not to the present, keeps small delays from building up into
    // drift.
    m->due += m->frameTicks;
  }
  Log(CallId::NextFrame, bink, bink->FrameNum);
}

s32 BinkWait(HBINK bink) {
  if (bink->Paused) return 1;
  return OSGetTime() >= Of(bink)->due ? 0 : 1;
}

s32 BinkShouldSkip(HBINK bink) {
  if (bink->Paused) return 0;
  Movie* m = Of(bink);
  const OSTime now = OSGetTime();
  // With due 1000 and 100 ticks a frame, time 1099 answers 0; time 1100 answers 1 and moves due to
  // 1100, so the next skip comes at 1200 at the earliest.
  if (now < m->due + m->frameTicks) return 0;
  m->due = now;
  return 1;
}

s32 BinkPause(HBINK bink, s32 pause) {
  Log(CallId::Pause, bink, bink->FrameNum, pause);
  const u32 now = pause ? 1u : 0u;
  // Restarting the time on a real resume keeps the paused span from counting as lateness. Resuming
  // a movie that is already running leaves its timing alone.
  if (bink->Paused && !now) Of(bink)->due = OSGetTime();
  bink->Paused = now;
  return static_cast<s32>(now);
}

void BinkGoto(HBINK bink, u32 frame, s32 flags) {
  bink->FrameNum = frame < 1 ? 1 : (frame > bink->Frames ? bink->Frames : frame);
  Of(bink)->due = OSGetTime();
  Log(CallId::Goto, bink, bink->FrameNum, flags);
}

u32 BinkGetKeyFrame(HBINK bink, u32 frame, s32 flags) {
  Log(CallId::GetKeyFrame, bink, frame, flags);
  // The direction is only logged: the clamped frame is its own key frame either way.
  return frame < 1 ? 1 : (frame > bink->Frames ? bink->Frames : frame);
}

BOOL Create_Bink_textures(BINKTEXTURESET* set) {
  BINKFRAMEBUFFERS& b = set->bink_buffers;
  // Remembered before the allocation, so Free_Bink_textures works on the set even after a failed
  // create or a later BinkSetMemory.
  set->freeFn = gFree;
  b.Buffer = Alloc(b.BufferBytes);
  if (!b.Buffer) return FALSE;
  std::memset(b.Buffer, 0, b.BufferBytes);
  GXInitTexObj(&set->tex, b.Buffer, static_cast<u16>(b.Width), static_cast<u16>(b.Height),
               static_cast<GXTexFmt>(b.Format), GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&set->tex, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  return TRUE;
}

void Free_Bink_textures(BINKTEXTURESET* set) {
  Free(set->freeFn, set->bink_buffers.Buffer);
  // Makes a second call on the same set do nothing.
  set->bink_buffers.Buffer = nullptr;
}

// The recording pipe has finished every draw by the time a call returns, so
// nothing still reads the textures; the wait is recorded so that its order
// against the decode can be seen.
void Wait_for_Bink_textures(BINKTEXTURESET*) { Log(CallId::WaitForTextures, nullptr); }

// The pipe state set here is not restored, so callers must set their own projection, vertex
// formats and blending before drawing anything else.
void Draw_Bink_textures(BINKTEXTURESET* set, u32 width, u32 height, f32 x, f32 y, f32 scaleX, f32 scaleY,
                        f32 alpha) {
  Log(CallId::DrawTextures, nullptr);
  const f32 w = static_cast<f32>(width) * scaleX, h = static_cast<f32>(height) * scaleY;
  // Rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128.
  const u8 a = static_cast<u8>(alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : alpha * 255.0f + 0.5f));
  f32 vp[6];
  GXGetViewportv(vp);
  Mtx44 ortho;
  // Top is 0 and bottom is the viewport height, so y grows downwards as in screen pixels.
  C_MTXOrtho(ortho, 0.0f, vp[3], 0.0f, vp[2], 0.0f, -100.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // White vertices leave the movie's colours as they are, and the vertex alpha scales the
  // texture's own alpha.
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
  // At full opacity blending is off, so the picture covers what is behind it even where its own
  // alpha is below 255.
  if (a < 255)
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  else
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  GXLoadTexObj(&set->tex, GX_TEXMAP0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  // Each of the four vertices must send position, colour and texture coordinate in this order,
  // matching the descriptors above.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(x, y, 0.0f);
  GXColor4u8(255, 255, 255, a);
  GXTexCoord2f32(0.0f, 0.0f);
  GXPosition3f32(x + w, y, 0.0f);
  GXColor4u8(255, 255, 255, a);
  GXTexCoord2f32(1.0f, 0.0f);
  GXPosition3f32(x + w, y + h, 0.0f);
  GXColor4u8(255, 255, 255, a);
  GXTexCoord2f32(1.0f, 1.0f);
  GXPosition3f32(x, y + h, 0.0f);
  GXColor4u8(255, 255, 255, a);
  GXTexCoord2f32(0.0f, 1.0f);
  GXEnd();
}

}  // extern "C"

namespace Platform::Bink {

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> l(gLock);
  return std::vector<Call>(gCalls.begin(), gCalls.end());
}

void ClearCalls() {
  std::lock_guard<std::mutex> l(gLock);
  gCalls.clear();
}

int OpenMovies() {
  std::lock_guard<std::mutex> l(gLock);
  return gOpen;
}

// Replaces the remaining count instead of adding to it; 0 cancels pending failures.
void FailNextOpens(int n) { gFailOpens = n; }

void Reset() {
  gWantTrackCount = 0;
  // ClearCalls takes gLock itself, so Reset must not hold it here.
  ClearCalls();
  gFailOpens = 0;
  gAlloc = nullptr;
  gFree = nullptr;
  gError = "";
}

}  // namespace Platform::Bink
