/*
 * Rotations travel as three quantised Euler angles, and full frames add the position. Each form
 * has a writer, a size finder and a reader that must handle the same fields in the same order, or
 * the stream goes out of step.
 */
#include "Core/x/xReflect.h"

#include "Core/x/xMath3.h"
#include "Engine/IO/Network/Quantize.h"
#include "Engine/IO/Serialize/Reflect.h"

namespace IO::Reflect {

namespace {

namespace Q = IO::Network::Utility::Quantize;

constexpr float kHalfPi = 1.5707964f;
constexpr unsigned kPitchBits = 7;

// 128 codes span half a turn, so one step is pi / 127, about 1.4 degrees.
unsigned EncodePitch(float radians) { return Q::Encode<float, unsigned>(radians, -kHalfPi, kHalfPi, 0, 127); }
float DecodePitch(unsigned code) { return Q::Decode<float, unsigned>(code, 0, 127, -kHalfPi, kHalfPi); }

}  // namespace

bool xMat3x3_as_Euler3Bytes(Serialize::Writer* s, const xMat3x3* m) {
  xVec3 e;
  xMat3x3GetEuler(m, &e);
  unsigned pitch = EncodePitch(e.y);
  bool ok = s->WriteDataInBits(&pitch, kPitchBits) == kPitchBits;
  // The call stands before ok so that it runs even after a failure, and later fields are still
  // attempted.
  ok = FloatRadians_as_U8(s, &e.x) && ok;
  return FloatRadians_as_U8(s, &e.z) && ok;
}

// The size does not depend on the matrix, so placeholder values are passed through the same calls.
bool xMat3x3_as_Euler3Bytes(Serialize::SizeFinder* s, const xMat3x3*) {
  unsigned dummy = 0;
  float angle = 0.0f;
  s->WriteDataInBits(&dummy, kPitchBits);
  FloatRadians_as_U8(s, &angle);
  return FloatRadians_as_U8(s, &angle);
}

bool xMat3x3_as_Euler3Bytes(Serialize::Reader* s, xMat3x3* m) {
  unsigned pitch;
  float yaw, roll;
  bool ok = s->ReadDataInBits(&pitch, kPitchBits);
  ok = FloatRadians_as_U8(s, &yaw) && ok;
  ok = FloatRadians_as_U8(s, &roll) && ok;
  // The angles may be unset after a failed read, so they are not used.
  if (!ok) return false;
  xMat3x3Euler(m, yaw, DecodePitch(pitch), roll);
  return true;
}

bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::Writer* s, const xMat4x3* m) {
  bool ok = xMat3x3_as_Euler3Bytes(s, static_cast<const xMat3x3*>(m));
  return Vec_as_3Floats(s, &m->pos) && ok;
}

bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::SizeFinder* s, const xMat4x3* m) {
  xMat3x3_as_Euler3Bytes(s, static_cast<const xMat3x3*>(m));
  return Vec_as_3Floats(s, &m->pos);
}

// The position is read even if the rotation failed, so a false result can leave one part updated.
bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::Reader* s, xMat4x3* m) {
  bool ok = xMat3x3_as_Euler3Bytes(s, static_cast<xMat3x3*>(m));
  return Vec_as_3Floats(s, &m->pos) && ok;
}

}  // namespace IO::Reflect
