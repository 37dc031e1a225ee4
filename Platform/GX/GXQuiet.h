// The calls a frame makes for every object drawn (its vertex array, its
// position matrix, the vertex-cache flush, its display list), declared in
// Platform/GX/GX.h and defined here, inline in their callers: while the pipe
// is quiet, what is left to do is done here, without the pipe's lock or a
// call; otherwise the call takes its full path (GX.cpp), which takes the
// lock and makes every check.
//
// The pipe is quiet while the program has one thread (nothing can race the
// caller, so the lock has nothing to keep out), no Recorder lives (nothing
// is logged), the software pipe is off (nothing is drawn), no GXBegin/GXEnd
// is open and no logged draw shares the live state (a change needs no
// copy). Each helper below answers false when its call needs the full path.
//
//   GXLoadPosMtxImm(m, GX_PNMTX0);   // while quiet: the matrix copied in, nothing else
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/Host/SingleThread.h"
#include "Platform/MTX/MTX.h"
#include "Platform/Types.h"

#include <cstdint>
#include <cstring>

namespace Platform::GX::Quiet {

// The quiet path's data, kept in one cache line. Only the pipe changes it:
// under its lock, or on the quiet path (with one thread).
struct alignas(64) Pipe {
  // The live state's position matrices, array bases and strides while the
  // pipe is quiet; all null while it is not.
  f32 (*posMtx)[3][4];
  u32* arrayBase;
  u32* arrayStride;
  // The arrays without a base, one bit each.
  u32 arrayHoles;
  // The bytes of a list of kListBytes that met every check under the
  // layout and rules now, with every array its layout reads by index
  // holding a base; kNoList in the first word while there is none (no list
  // whose first byte is 0xFF can pass: that byte is no command).
  u64 list[4];
};
static_assert(sizeof(Pipe) == 64);

static_assert(GX_MAX_ARRAY <= 32);

constexpr u32 kListBytes = sizeof(Pipe::list);
constexpr u64 kNoList = ~0ull;

extern Pipe gPipe;

// The calls' full paths, which take the lock and make every check again
// (GX.cpp). Kept out of line, so that the quiet paths need no frame.
__attribute__((noinline)) void LoadPosMtxFull(const Mtx m, u32 id);
__attribute__((noinline)) void SetArrayFull(GXAttr attr, const void* base, u8 stride);
__attribute__((noinline)) void InvalidateVtxCacheFull();
__attribute__((noinline)) void CallDisplayListFull(const void* list, u32 nbytes);

inline bool IsQuiet() { return Platform::IsSingleThreaded() && gPipe.posMtx != nullptr; }

// Loads position matrix `id` (GX_PNMTX0, 3, ... 27).
inline bool LoadPosMtx(const Mtx m, u32 id) {
  if (!IsQuiet() || id % 3 != 0 || id > GX_PNMTX9) return false;
  std::memcpy(gPipe.posMtx[id / 3], m, sizeof gPipe.posMtx[0]);
  return true;
}

// Points array `attr` at a base that is not null (and that a 32-bit word
// holds: any other is for the full path to report).
inline bool SetArray(u32 attr, const void* base, u8 stride) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base);
  if (!IsQuiet() || attr >= GX_MAX_ARRAY || address - 1 >= Platform::kLowAddressLimit - 1) return false;
  gPipe.arrayBase[attr] = static_cast<u32>(address);
  gPipe.arrayStride[attr] = stride;
  gPipe.arrayHoles &= ~(1u << attr);
  return true;
}

// Whether the list holds the bytes of the last list that passed: it meets
// every check the same way, and there is nothing else to do.
inline bool ListPassed(const void* list, u32 nbytes) {
  if (!IsQuiet() || nbytes != kListBytes || !list || (reinterpret_cast<std::uintptr_t>(list) & 31)) return false;
  const auto word = [list](int i) {
    u64 w;
    std::memcpy(&w, static_cast<const u8*>(list) + 8 * i, sizeof w);
    return w ^ gPipe.list[i];
  };
  return (word(0) | word(1) | word(2) | word(3)) == 0;
}

}  // namespace Platform::GX::Quiet

extern "C" {

inline void GXLoadPosMtxImm(const Mtx m, u32 id) {
  if (!Platform::GX::Quiet::LoadPosMtx(m, id)) [[unlikely]]
    Platform::GX::Quiet::LoadPosMtxFull(m, id);
}
inline void GXSetArray(GXAttr attr, const void* base, u8 stride) {
  if (!Platform::GX::Quiet::SetArray(attr, base, stride)) [[unlikely]]
    Platform::GX::Quiet::SetArrayFull(attr, base, stride);
}
inline void GXInvalidateVtxCache(void) {
  if (!Platform::GX::Quiet::IsQuiet()) [[unlikely]]
    Platform::GX::Quiet::InvalidateVtxCacheFull();
}
inline void GXCallDisplayList(const void* list, u32 nbytes) {
  if (!Platform::GX::Quiet::ListPassed(list, nbytes)) [[unlikely]]
    Platform::GX::Quiet::CallDisplayListFull(list, nbytes);
}

}  // extern "C"
