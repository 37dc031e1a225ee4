/*
 * Checks that a matrix written as three quantized Euler angles and a float position reads back
 * within the precision of its codes. One matrix goes through the writer, the bytes are read into a
 * second matrix, and then the bit layout is taken apart by hand. The last part feeds the reader
 * too few bytes.
 */
#include "Core/x/xReflect.h"

#include "Core/x/xMath3.h"
#include "Engine/IO/Network/Quantize.h"
#include "tests/Support/SerializeSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using IO::Serialize::Reader;
using TestSupport::WriteBoth;
namespace Q = IO::Network::Utility::Quantize;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

TEST(xReflect, MatrixAsEulerBytesAndPosition) {
  xMat4x3 m{};
  // The roll goes in as about -0.78, yet its code below must be that of 5.5, the same angle within
  // 0 to 2 pi.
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
    // Angles on either side of 0 are close, so the shorter way round the circle counts.
    return std::fmin(d, kTwoPi - d);
  };
  EXPECT_LE(angleDiff(e.x, 2.0f), kPi / 256 + 1e-4f);
  EXPECT_LE(std::fabs(e.y - -0.6f), kPi / 2 / 128 + 1e-4f);  // half of a 7-bit bucket
  EXPECT_LE(angleDiff(e.z, 5.5f), kPi / 256 + 1e-4f);

  // The codes themselves: pitch, then yaw, then roll.
  unsigned pitch = bytes[0] & 0x7F;
  // Fields are packed from the low bit up: pitch fills bits 0 to 6, so yaw starts at bit 7 of the
  // first byte.
  unsigned yaw = ((bytes[0] >> 7) | (bytes[1] << 1)) & 0xFF;
  unsigned roll = ((bytes[1] >> 7) | (bytes[2] << 1)) & 0xFF;
  EXPECT_EQ(pitch, (Q::Encode<float, unsigned>(-0.6f, -1.5707964f, 1.5707964f, 0, 127)));
  EXPECT_EQ(yaw, (Q::Encode<float, unsigned>(2.0f, 0.0f, kTwoPi, 0, 255)));
  EXPECT_EQ(roll, (Q::Encode<float, unsigned>(5.5f, 0.0f, kTwoPi, 0, 255)));

  // Codes cut short leave the rotation as it was.
  xMat3x3 keep;
  xMat3x3Euler(&keep, 0.1f, 0.2f, 0.3f);
  xMat3x3 before = keep;
  // Two bytes hold 16 of the 23 bits, so pitch and yaw are complete but roll is not.
  Reader shortReader(bytes.data(), 2);
  EXPECT_FALSE(IO::Reflect::xMat3x3_as_Euler3Bytes(&shortReader, &keep));
  EXPECT_EQ(keep.left.x, before.left.x);
  EXPECT_EQ(keep.at.y, before.at.y);
}

}  // namespace
