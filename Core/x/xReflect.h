// Compact forms of the game core's matrices in the bit stream, beside the
// engine's forms (Engine/IO/Serialize/Reflect.h) and used the same way:
//
//   IO::Reflect::xMat4x3_as_Euler3BytesPlus3Floats(s, &m->frame);
#pragma once

#include "Engine/IO/Serialize/Serialize.h"

struct xMat3x3;
struct xMat4x3;

namespace IO::Reflect {

// The rotation's Euler angles: pitch in 7 bits over [-pi/2, pi/2], then yaw
// and roll as FloatRadians_as_U8: 23 bits, no alignment.
bool xMat3x3_as_Euler3Bytes(Serialize::Writer* s, const xMat3x3* m);
bool xMat3x3_as_Euler3Bytes(Serialize::SizeFinder* s, const xMat3x3* m);
// The matrix is rebuilt only when all three codes were read.
bool xMat3x3_as_Euler3Bytes(Serialize::Reader* s, xMat3x3* m);

// The rotation as above, then the position as three floats.
bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::Writer* s, const xMat4x3* m);
bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::SizeFinder* s, const xMat4x3* m);
bool xMat4x3_as_Euler3BytesPlus3Floats(Serialize::Reader* s, xMat4x3* m);

}  // namespace IO::Reflect
