// Views of caller-owned byte buffers, for a cipher to read from and write
// into. No cipher works on them in this system.
//
//   u8 out[64];
//   IO::Network::Utility::Cipher::RWPointerBuffer view(out, 0, sizeof out);
//   if (view.Resize(16)) std::memcpy(view.Data(), src, 16);
#pragma once

#include "Platform/Types.h"

namespace IO::Network::Utility::Cipher {

class ROPointerBuffer {
 public:
  ROPointerBuffer(const u8* d, u32 s) : data(d), size(s) {}
  virtual ~ROPointerBuffer() = default;
  virtual const u8* Data() const { return data; }
  virtual u32 Size() const { return size; }

 private:
  const u8* data;
  u32 size;
};

class RWPointerBuffer {
 public:
  RWPointerBuffer(u8* d, u32 s, u32 c) : data(d), size(s <= c ? s : c), capacity(c) {}
  virtual ~RWPointerBuffer() = default;
  virtual const u8* Data() const { return data; }
  virtual u32 Size() const { return size; }
  virtual u8* Data() { return data; }
  // The used length becomes n; false (unchanged) when n exceeds the capacity.
  virtual bool Resize(u32 n) {
    if (n > capacity) return false;
    size = n;
    return true;
  }
  u32 Capacity() const { return capacity; }

 private:
  u8* data;
  u32 size;
  u32 capacity;
};

}  // namespace IO::Network::Utility::Cipher
