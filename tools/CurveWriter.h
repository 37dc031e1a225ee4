// Curve records written from the points of a polyline: each segment a
// straight line, so that the curve's parameter runs in proportion to the
// distance along it. The packs' curve form and the tests' curves use it.
//
//   Math::Vector3 low, high;
//   Tools::PolylineBounds(points, low, high);
//   std::vector<u8> record = Tools::WritePolylineCurve(points, false, low, high);
#pragma once

#include "Engine/Math/Vector.h"
#include "Platform/Types.h"

#include <vector>

namespace Tools {

// The box holding every point (zero for no points).
void PolylineBounds(const std::vector<Math::Vector3>& points, Math::Vector3& low, Math::Vector3& high);

// The curve record of the polyline through points (at least two), with the
// bounds given.
std::vector<u8> WritePolylineCurve(const std::vector<Math::Vector3>& points, bool closed, const Math::Vector3& low,
                                   const Math::Vector3& high);

}  // namespace Tools
