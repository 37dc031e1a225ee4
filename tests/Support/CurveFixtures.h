// Curve assets for tests: a polyline written as a curve record, each segment
// a straight line, so that the curve parameter runs in proportion to the
// distance along it.
//
//   world.Add(uid, Util::RTTID_Curve, TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false));
#pragma once

#include "Engine/Math/Vector.h"
#include "Platform/Types.h"

#include <vector>

namespace TestSupport {

// Bounds (-1, -2, -3) to (10, 11, 12).
std::vector<u8> PolylineCurve(const std::vector<Math::Vector3>& points, bool closed);

}  // namespace TestSupport
