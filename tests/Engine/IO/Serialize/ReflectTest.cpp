/*
 * Checks the quantizer that maps floats onto integer codes and the functions that put single
 * fields on a bit stream. Each writing test runs a description through WriteBoth, which yields the
 * bytes, and hands them to a Reader through the same IO::Reflect functions. The stream holds bare
 * values without names or types, so fields have to be read in the order they were written.
 */
#include "Engine/IO/Serialize/Reflect.h"

#include "Core/x/xMath3.h"
#include "Engine/IO/Network/Quantize.h"
#include "tests/Support/SerializeSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace IO::Serialize;
namespace Q = IO::Network::Utility::Quantize;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

using TestSupport::WriteBoth;

TEST(Quantize, EncodeAndDecode) {
  EXPECT_EQ((Q::Encode<float, unsigned>(0.0f, 0.0f, kTwoPi, 0, 255)), 0u);
  // The top of the range would fall on step 256, one past the last code, so it is held to 255.
  EXPECT_EQ((Q::Encode<float, unsigned>(kTwoPi, 0.0f, kTwoPi, 0, 255)), 255u);
  EXPECT_EQ((Q::Encode<float, unsigned>(-5.0f, 0.0f, kTwoPi, 0, 255)), 0u);
  // The four codes 10 to 13 share the range 0 to 2, so a step is 0.5 wide; 1.0 is two steps up,
  // which gives 10 + 2 = 12.
  EXPECT_EQ((Q::Encode<float, unsigned>(1.0f, 0.0f, 2.0f, 10, 13)), 12u);
  // Decoding answers the middle of a step, not its lower end: half of 2 pi / 256.
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(0, 0, 255, 0.0f, kTwoPi)), kPi / 256);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(255, 0, 255, 0.0f, kTwoPi)), kTwoPi - kPi / 256);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(999, 0, 255, 0.0f, kTwoPi)), kTwoPi - kPi / 256);
  // Code 3 lies below the lowest code 10 and counts as 10, whose step 0 to 0.5 has its middle at
  // 0.25.
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(3, 10, 13, 0.0f, 2.0f)), 0.25f);
}

TEST(Reflect, AngleAsByte) {
  struct Case {
    float angle;
    unsigned code;
  };
  // -0.1 gains a turn: 6.183 / 6.283 * 256 = 251.9, cut to 251. 12.6 expects 255: less one turn it
  // is 6.317, still past the range and so held to the top code, where a full reduction would give
  // 0.034 and code 1.
  const Case cases[] = {{-0.1f, 251}, {0.0f, 0}, {kTwoPi, 0}, {12.6f, 255}, {kPi, 128}};
  for (const Case& c : cases) {
    u32 bits;
    auto bytes = WriteBoth([&](auto* s) { IO::Reflect::FloatRadians_as_U8(s, &c.angle); }, &bits);
    EXPECT_EQ(bits, 8u);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], c.code) << c.angle;
    Reader r(bytes.data(), 1);
    float back = -1;
    ASSERT_TRUE(IO::Reflect::FloatRadians_as_U8(&r, &back));
    EXPECT_FLOAT_EQ(back, (c.code + 0.5f) * kTwoPi / 256);
  }
  // Missing bits leave the float unchanged.
  Reader empty(nullptr, 0);
  float keep = 1.25f;
  EXPECT_FALSE(IO::Reflect::FloatRadians_as_U8(&empty, &keep));
  EXPECT_EQ(keep, 1.25f);
}

TEST(Reflect, BitsAndBools) {
  unsigned thirteen = 13;
  bool yes = true, no = false;
  u32 bits;
  auto bytes = WriteBoth(
      [&](auto* s) {
        IO::Reflect::U32_as_Bits(s, &thirteen, 3);
        IO::Reflect::Bool_as_Bit(s, &yes);
        IO::Reflect::Bool_as_Bit(s, &no);
        IO::Reflect::Bool_as_Bit(s, &yes);
      },
      &bits);
  EXPECT_EQ(bits, 6u);
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], 0x05 | 0x08 | 0x20);  // 13 keeps its low bits 1, 0, 1
  Reader r(bytes.data(), 1);
  unsigned v;
  bool a, b, c;
  ASSERT_TRUE(IO::Reflect::U32_as_Bits(&r, &v, 3));
  ASSERT_TRUE(IO::Reflect::Bool_as_Bit(&r, &a));
  ASSERT_TRUE(IO::Reflect::Bool_as_Bit(&r, &b));
  ASSERT_TRUE(IO::Reflect::Bool_as_Bit(&r, &c));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
}

TEST(Reflect, VectorsAndIds) {
  struct EngineStyleVector {
    float x, y, z;
  };
  EngineStyleVector v{1.0f, 2.0f, 3.0f};
  unsigned long long id = 0x1122334455667788ULL;
  unsigned int word = 0xCAFEF00D;
  bool bit = true;
  auto bytes = WriteBoth([&](auto* s) {
    IO::Reflect::Bool_as_Bit(s, &bit);
    IO::Reflect::Vec_as_3Floats(s, &v);
    IO::Reflect::GenericData(s, &id);
    IO::Reflect::GenericData(s, &word);
  });
  ASSERT_EQ(bytes.size(), 1u + 12u + 8u + 4u);
  // The single bit takes up byte 0 because the floats start on a byte boundary; they fill bytes 1
  // to 12, so the id begins at 13, low byte first.
  EXPECT_EQ(bytes[13], 0x88);
  EXPECT_EQ(bytes[20], 0x11);
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  xVec3 back{};
  unsigned long long id2 = 0;
  unsigned int word2 = 0;
  bool bit2 = false;
  ASSERT_TRUE(IO::Reflect::Bool_as_Bit(&r, &bit2));
  ASSERT_TRUE(IO::Reflect::Vec_as_3Floats(&r, &back));
  ASSERT_TRUE(IO::Reflect::GenericData(&r, &id2));
  ASSERT_TRUE(IO::Reflect::GenericData(&r, &word2));
  EXPECT_EQ(back.z, 3.0f);
  EXPECT_EQ(id2, id);
  EXPECT_EQ(word2, word);

  // A vector cut after two floats keeps its third component.
  Reader cut(bytes.data(), 1 + 8 + 2);
  xVec3 partial{9, 9, 9};
  ASSERT_TRUE(IO::Reflect::Bool_as_Bit(&cut, &bit2));
  // The 11 bytes hold the bit's byte, x, y and half of z. The call fails as a whole, yet the
  // components read before the end are already stored.
  EXPECT_FALSE(IO::Reflect::Vec_as_3Floats(&cut, &partial));
  EXPECT_EQ(partial.x, 1.0f);
  EXPECT_EQ(partial.y, 2.0f);
  EXPECT_EQ(partial.z, 9.0f);
}

}  // namespace
