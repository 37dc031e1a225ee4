// Lays out the parts of an entity's one block: offsets are taken in order,
// each aligned, before the block exists; the block is then allocated at the
// total size and each part placed at its offset.
//
//   World::BlockLayout l;
//   const u32 entity = l.Take(sizeof(MyEntity), alignof(MyEntity));
//   const u32 table = l.Take(count * sizeof(u16), 2);
//   u8* block = ...allocate l.Size()...;
//   auto* e = new (block + entity) MyEntity(handle);
#pragma once

#include "Platform/Types.h"

namespace World {

class BlockLayout {
 public:
  // The offset of size bytes aligned to align (a power of two).
  u32 Take(u32 size, u32 align = 1) {
    Align(align);
    const u32 at = size_;
    size_ += size;
    return at;
  }
  void Align(u32 align) {
    if (align > 1) size_ = (size_ + align - 1) & ~(align - 1);
  }
  u32 Size() const { return size_; }

 private:
  u32 size_ = 0;
};

}  // namespace World
