// Memory below 2 GB between two pages that may not be touched, so that any
// read or write past either end of a blob placed against them stops the test
// program at once.
//
//   TestSupport::GuardedBlock block(bytes.size());
//   u8* blob = block.AgainstEnd(bytes);     // the blob's last byte is the last one readable
//   u8* same = block.AgainstStart(bytes);   // its first byte is the first one readable
#pragma once

#include "Platform/Types.h"

#include <vector>

namespace TestSupport {

class GuardedBlock {
 public:
  explicit GuardedBlock(u32 capacity);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  // Copies bytes in so that they end (or start) at a guard page.
  u8* AgainstEnd(const std::vector<u8>& bytes);
  u8* AgainstStart(const std::vector<u8>& bytes);

 private:
  u8* map_ = nullptr;
  std::size_t mapSize_ = 0;
  u8* first_ = nullptr;  // first usable byte
  u8* end_ = nullptr;    // the trailing guard page
};

}  // namespace TestSupport
