// Records of the weather effects written by the tools and fixed as their
// typed cases, kept on a 16-byte boundary for the test's length.
//
//   WeatherTest::FixedBlob blob(bytes, "zFogAsset");
//   ASSERT_TRUE(blob.fixed);
//   World::Entity* e = Vuva::zFogAsset::Create(nullptr, blob.data);
#pragma once

#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace WeatherTest {

class FixedBlob {
 public:
  FixedBlob(const std::vector<u8>& bytes, const char* typeName) : store(bytes.size() + 16) {
    data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t{15});
    std::memcpy(data, bytes.data(), bytes.size());
    fixed = Vuva::FixWmlType(Platform::AddressToWord(data), static_cast<int>(xStrHash(typeName)), data,
                             static_cast<u32>(bytes.size()));
  }
  std::vector<u8> store;
  u8* data = nullptr;
  bool fixed = false;
};

}  // namespace WeatherTest
