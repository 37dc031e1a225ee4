/*
 * Checks the big-endian field types byte by byte, and the 32-bit pointers that are loaded as
 * offsets and fixed up to real addresses.
 */
#include "Platform/BigEndian.h"

#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Record {
  BE<u32> count;
  BE<u16> flags;
  BE<s16> delta;
  BE<float> scale;
  Pointer32<Record> next;
  BE<u64> uid;
};
// Sizes add up to 4 + 2 + 2 + 4 + 4 + 8 = 24, so there is no padding and uid starts at byte 16.
static_assert(sizeof(Record) == 24);

TEST(BigEndian, FieldsAreStoredInConsoleOrder) {
  Record r;
  r.count = 0x11223344u;
  r.flags = 0xA1B2;
  r.delta = -2;
  r.scale = 1.0f;
  r.uid = 0x0102030405060708ull;
  const unsigned char expect[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(&r, expect, sizeof expect), 0);
  const unsigned char* u = reinterpret_cast<const unsigned char*>(&r) + 16;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(u[i], i + 1);
  EXPECT_EQ(r.count, 0x11223344u);
  EXPECT_EQ(r.delta, -2);
  EXPECT_FLOAT_EQ(r.scale, 1.0f);
  r.count += 2;
  EXPECT_EQ(r.count.Get(), 0x11223346u);
}

TEST(BigEndian, Pointer32FixUpAndNone) {
  // Static storage, because a stack address may not fit the 32-bit word, as the last test shows.
  static Record blob[2];
  blob[0].next.SetRaw(sizeof(Record));  // an offset inside the blob
  blob[1].next.SetRaw(0xFFFFFFFFu);     // "no pointer"
  blob[0].next.Fix(blob, true);
  blob[1].next.Fix(blob, true);
  EXPECT_EQ(blob[0].next.Get(), &blob[1]);
  EXPECT_TRUE(blob[1].next.IsNone());
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&blob[0].next);
  // The raw bytes are compared too: the fixed address must itself be stored high byte first.
  u32 addr = Platform::AddressToWord(&blob[1]);
  EXPECT_EQ(raw[0], addr >> 24);
  EXPECT_EQ(raw[3], addr & 0xFF);
}

TEST(BigEndian, HighAddressIsRefused) {
  int onTheHostStack = 0;
  Pointer32<int> p;
  EXPECT_SYSTEM_STOP(p.Set(&onTheHostStack), "does not fit a 32-bit word");
}

}  // namespace
