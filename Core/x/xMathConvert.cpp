// The engine's math types built from the game core's. The engine declares
// these conversions with the core's types left incomplete; they are defined
// here so that the engine never includes the core's math.
#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Engine/Math/Math.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

namespace Math {

Vector2::Vector2(const xVec2& v) : x(v.x), y(v.y) {}

Vector3::Vector3(const xVec3& v) : x(v.x), y(v.y), z(v.z) {}

Matrix43::Matrix43(const xMat4x3& m) {
  SetRow(0, Vector(m.left.x, m.left.y, m.left.z));
  SetRow(1, Vector(m.up.x, m.up.y, m.up.z));
  SetRow(2, Vector(m.at.x, m.at.y, m.at.z));
  SetRow(3, Vector(m.pos.x, m.pos.y, m.pos.z));
}

template <>
void Lerp<xVec3>(xVec3& o, const xVec3& a, const xVec3& b, float t) {
  const float u = 1.0f - t;
  o.x = a.x * u + b.x * t;
  o.y = a.y * u + b.y * t;
  o.z = a.z * u + b.z * t;
}

}  // namespace Math
