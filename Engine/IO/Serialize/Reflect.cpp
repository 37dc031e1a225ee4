/*
 * Packs angles, flags and short integers into a few bits of the serialize stream and unpacks them
 * again. The three overloads of each function must move the stream by the same number of bits,
 * since the size finder's total sizes the writer's buffer and the reader follows the same order.
 */
#include "Engine/IO/Serialize/Reflect.h"

#include "Core/x/xMath.h"
#include "Engine/IO/Network/Quantize.h"

namespace IO::Reflect {

namespace {

namespace Q = IO::Network::Utility::Quantize;

constexpr float kTwoPi = 6.2831855f;
// Eight bits hold exactly the codes 0 to 255 that both quantiser calls use; a new width needs both
// ranges changed with it.
constexpr unsigned kAngleBits = 8;

unsigned EncodeAngle(float radians) { return Q::Encode<float, unsigned>(xAngleClampFast(radians), 0.0f, kTwoPi, 0, 255); }
float DecodeAngle(unsigned code) { return Q::Decode<float, unsigned>(code, 0, 255, 0.0f, kTwoPi); }

}  // namespace

bool FloatRadians_as_U8(Serialize::Writer* s, const float* radians) {
  unsigned code = EncodeAngle(*radians);
  return s->WriteDataInBits(&code, kAngleBits) == kAngleBits;
}

bool FloatRadians_as_U8(Serialize::SizeFinder* s, const float*) {
  // The size does not depend on the angle, so a placeholder is measured and the pointer is never
  // read.
  unsigned dummy = 0;
  s->WriteDataInBits(&dummy, kAngleBits);
  return true;
}

bool FloatRadians_as_U8(Serialize::Reader* s, float* radians) {
  unsigned code;
  // Leaves before the store, so a short read keeps the caller's old angle.
  if (!s->ReadDataInBits(&code, kAngleBits)) return false;
  *radians = DecodeAngle(code);
  return true;
}

bool Bool_as_Bit(Serialize::Writer* s, const bool* value) {
  unsigned char bit = *value ? 1 : 0;
  return s->WriteBits(Serialize::DataSize(1), &bit, Serialize::DataPosition(0)) == 1;
}

bool Bool_as_Bit(Serialize::SizeFinder* s, const bool*) {
  s->WriteBits(Serialize::DataSize(1), nullptr, Serialize::DataPosition(0));
  return true;
}

bool Bool_as_Bit(Serialize::Reader* s, bool* value) {
  // ReadBits changes only bit 0 here, so the other seven must start clear. A short read therefore
  // stores false, unlike the angle reader, which keeps the old value.
  unsigned char bit = 0;
  bool ok = s->ReadBits(Serialize::DataSize(1), &bit, Serialize::DataPosition(0), false) == 1;
  *value = bit != 0;
  return ok;
}

namespace {
// Out-of-range counts are clamped: -3 gives 0 and 40 gives 32. The writer compares against the
// clamped count, so asking for 40 bits succeeds once 32 are written.
unsigned BitCount(int n) { return n < 0 ? 0u : n > 32 ? 32u : static_cast<unsigned>(n); }
}  // namespace

bool U32_as_Bits(Serialize::Writer* s, const unsigned int* value, int n) {
  return s->WriteDataInBits(value, BitCount(n)) == BitCount(n);
}

bool U32_as_Bits(Serialize::SizeFinder* s, const unsigned int* value, int n) {
  s->WriteDataInBits(value, BitCount(n));
  return true;
}

bool U32_as_Bits(Serialize::Reader* s, unsigned int* value, int n) { return s->ReadDataInBits(value, BitCount(n)); }

}  // namespace IO::Reflect
