#include "Engine/Math/Vector.h"

#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"

namespace Math {

Vector2::Vector2(const xVec2& v) : x(v.x), y(v.y) {}

Vector3::Vector3(const xVec3& v) : x(v.x), y(v.y), z(v.z) {}

float Vector::SafeNormalize(const Vector3& safe, float tol) {
  const float len = Length3(*this);
  if (len <= tol) {
    static_cast<Vector3&>(*this) = safe;
  } else {
    Mul(*this, *this, 1.0f / len);
  }
  return len;
}

}  // namespace Math
