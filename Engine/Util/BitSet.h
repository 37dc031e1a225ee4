// A fixed set of N bits (N a multiple of 32): bit i lives in word i / 32 at
// bit position i mod 32, bit 0 the least significant. Bits outside the set
// are neither set nor read.
//
//   Util::BitSet<128> used;
//   used._Tidy(0xFFFFFFFF);
//   used.Set(5, false);
#pragma once

#include "Platform/Types.h"

namespace Util {

template <int N>
class BitSet {
  static_assert(N > 0 && N % 32 == 0, "BitSet holds whole 32-bit words");

 public:
  static constexpr int kWords = N / 32;

  constexpr BitSet() = default;
  // Every word set to fill.
  constexpr explicit BitSet(u32 fill) {
    for (u32& w : data) w = fill;
  }

  bool Set(int bit, bool value) {
    if (bit < 0 || bit >= N) return false;
    u32 mask = 1u << (bit & 31);
    if (value) data[bit >> 5] |= mask;
    else data[bit >> 5] &= ~mask;
    return true;
  }
  bool Get(int bit) const { return bit >= 0 && bit < N && (data[bit >> 5] >> (bit & 31)) & 1u; }
  // Every word set to fill (0 or all ones).
  void _Tidy(u32 fill) {
    for (u32& w : data) w = fill;
  }

  u32 data[kWords] = {};
};

}  // namespace Util
