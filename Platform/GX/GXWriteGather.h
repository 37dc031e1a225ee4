#pragma once
// A run of values (a vertex, a display list's head) written to the
// redirected write-gather pipe under one take of the pipe's lock:
//
//   { GXWGRun v; v.F32(x), v.F32(y), v.F32(z); v.U32(colour); }
//
// The values land as GXWGFifo* would write them, one after another,
// big-endian. Nothing else may call the pipe while a run is open (it holds
// the lock): a run is kept to the values written together. A run opened
// while the pipe is not redirected writes nothing and is reported once.
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

class GXWGRun {
 public:
  GXWGRun();
  ~GXWGRun();
  GXWGRun(const GXWGRun&) = delete;
  GXWGRun& operator=(const GXWGRun&) = delete;

  void U8(u8 v) { Put(v); }
  void U16(u16 v) { Put(v); }
  void U32(u32 v) { Put(v); }
  void F32(f32 v) { Put(v); }

 private:
  template <typename T>
  void Put(T v) {
    if (!dest_) return;
    Platform::StoreBE<T>(dest_, v);
    dest_ += sizeof(T);
  }

  u8* dest_;
};
