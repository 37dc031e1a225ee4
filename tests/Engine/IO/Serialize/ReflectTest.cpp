#include "Engine/IO/Serialize/Reflect.h"

#include "Core/x/xMath3.h"
#include "Engine/IO/Network/Quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace IO::Serialize;
namespace Q = IO::Network::Utility::Quantize;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// Writes one value with a size finder and a writer; checks they agree.
template <typename F>
std::vector<unsigned char> WriteBoth(F describe, u32* bitsFound = nullptr) {
  SizeFinder sf;
  describe(&sf);
  if (bitsFound) *bitsFound = sf.GetMaxWrittenPos().currentPosition;
  std::vector<unsigned char> bytes(sf.GetWrittenBytes(), 0);
  Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  describe(&w);
  EXPECT_EQ(w.GetWrittenBytes(), bytes.size());
  EXPECT_EQ(w.GetMaxWrittenPos(), sf.GetMaxWrittenPos());
  return bytes;
}

TEST(Quantize, EncodeAndDecode) {
  EXPECT_EQ((Q::Encode<float, unsigned>(0.0f, 0.0f, kTwoPi, 0, 255)), 0u);
  EXPECT_EQ((Q::Encode<float, unsigned>(kTwoPi, 0.0f, kTwoPi, 0, 255)), 255u);
  EXPECT_EQ((Q::Encode<float, unsigned>(-5.0f, 0.0f, kTwoPi, 0, 255)), 0u);
  EXPECT_EQ((Q::Encode<float, unsigned>(1.0f, 0.0f, 2.0f, 10, 13)), 12u);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(0, 0, 255, 0.0f, kTwoPi)), kPi / 256);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(255, 0, 255, 0.0f, kTwoPi)), kTwoPi - kPi / 256);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(999, 0, 255, 0.0f, kTwoPi)), kTwoPi - kPi / 256);
  EXPECT_FLOAT_EQ((Q::Decode<float, unsigned>(3, 10, 13, 0.0f, 2.0f)), 0.25f);
}

TEST(Reflect, AngleAsByte) {
  struct Case {
    float angle;
    unsigned code;
  };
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

TEST(Reflect, MatrixAsEulerBytesAndPosition) {
  xMat4x3 m{};
  xMat3x3Euler(&m, 2.0f, -0.6f, 5.5f - kTwoPi);
  m.pos = {1.5f, -2.0f, 1000.0f};
  u32 bits;
  auto bytes = WriteBoth([&](auto* s) { IO::Reflect::xMat4x3_as_Euler3BytesPlus3Floats(s, &m); }, &bits);
  // 23 bits, the next byte boundary, 96 bits.
  EXPECT_EQ(bits, 24u + 96u);
  ASSERT_EQ(bytes.size(), 15u);

  xMat4x3 back{};
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  ASSERT_TRUE(IO::Reflect::xMat4x3_as_Euler3BytesPlus3Floats(&r, &back));
  EXPECT_EQ(back.pos.x, 1.5f);
  EXPECT_EQ(back.pos.y, -2.0f);
  EXPECT_EQ(back.pos.z, 1000.0f);
  xVec3 e;
  xMat3x3GetEuler(&back, &e);
  auto angleDiff = [](float a, float b) {
    float d = std::fmod(std::fabs(a - b), kTwoPi);
    return std::fmin(d, kTwoPi - d);
  };
  EXPECT_LE(angleDiff(e.x, 2.0f), kPi / 256 + 1e-4f);
  EXPECT_LE(std::fabs(e.y - -0.6f), kPi / 2 / 128 + 1e-4f);  // half of a 7-bit bucket
  EXPECT_LE(angleDiff(e.z, 5.5f), kPi / 256 + 1e-4f);

  // The codes themselves: pitch, then yaw, then roll.
  unsigned pitch = bytes[0] & 0x7F;
  unsigned yaw = ((bytes[0] >> 7) | (bytes[1] << 1)) & 0xFF;
  unsigned roll = ((bytes[1] >> 7) | (bytes[2] << 1)) & 0xFF;
  EXPECT_EQ(pitch, (Q::Encode<float, unsigned>(-0.6f, -1.5707964f, 1.5707964f, 0, 127)));
  EXPECT_EQ(yaw, (Q::Encode<float, unsigned>(2.0f, 0.0f, kTwoPi, 0, 255)));
  EXPECT_EQ(roll, (Q::Encode<float, unsigned>(5.5f, 0.0f, kTwoPi, 0, 255)));

  // Codes cut short leave the rotation as it was.
  xMat3x3 keep;
  xMat3x3Euler(&keep, 0.1f, 0.2f, 0.3f);
  xMat3x3 before = keep;
  Reader shortReader(bytes.data(), 2);
  EXPECT_FALSE(IO::Reflect::xMat3x3_as_Euler3Bytes(&shortReader, &keep));
  EXPECT_EQ(keep.left.x, before.left.x);
  EXPECT_EQ(keep.at.y, before.at.y);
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
  EXPECT_FALSE(IO::Reflect::Vec_as_3Floats(&cut, &partial));
  EXPECT_EQ(partial.x, 1.0f);
  EXPECT_EQ(partial.y, 2.0f);
  EXPECT_EQ(partial.z, 9.0f);
}

}  // namespace
