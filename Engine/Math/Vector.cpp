/*
 * Normalises with a fallback: a length of at most tol never reaches the division.
 */
#include "Engine/Math/Vector.h"

namespace Math {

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
