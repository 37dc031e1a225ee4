/*
 * Passes the points to the curve writer with the same bounds whatever they are.
 */
#include "tests/Support/CurveFixtures.h"

#include "tools/CurveWriter.h"

namespace TestSupport {

std::vector<u8> PolylineCurve(const std::vector<Math::Vector3>& points, bool closed) {
  return Tools::WritePolylineCurve(points, closed, {-1, -2, -3}, {10, 11, 12});
}

}  // namespace TestSupport
