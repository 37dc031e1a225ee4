// Runs one description of a bit-stream value on a size finder and then on a
// writer over a zeroed buffer of the size found, and checks the two agree.
//
//   u32 bits;
//   auto bytes = TestSupport::WriteBoth([&](auto* s) { IO::Reflect::Bool_as_Bit(s, &b); }, &bits);
#pragma once

#include "Engine/IO/Serialize/Serialize.h"

#include <gtest/gtest.h>

#include <vector>

namespace TestSupport {

template <typename F>
std::vector<unsigned char> WriteBoth(F describe, u32* bitsFound = nullptr) {
  IO::Serialize::SizeFinder sf;
  describe(&sf);
  if (bitsFound) *bitsFound = sf.GetMaxWrittenPos().currentPosition;
  std::vector<unsigned char> bytes(sf.GetWrittenBytes(), 0);
  IO::Serialize::Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  describe(&w);
  EXPECT_EQ(w.GetWrittenBytes(), bytes.size());
  EXPECT_EQ(w.GetMaxWrittenPos(), sf.GetMaxWrittenPos());
  return bytes;
}

}  // namespace TestSupport
