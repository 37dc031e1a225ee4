/*
 * Builds a curve record with one cubic segment per pair of neighbouring points, its square and
 * cubic terms zero. Bounds are passed in rather than computed, so a caller normally runs
 * PolylineBounds first.
 */
#include "tools/CurveWriter.h"

#include "Engine/Schema/EngineRecords.h"
#include "tools/SchemaWriter.h"

#include <algorithm>
#include <cmath>

namespace Tools {

void PolylineBounds(const std::vector<Math::Vector3>& points, Math::Vector3& low, Math::Vector3& high) {
  // Starting from a real point keeps the origin out of the box.
  low = high = points.empty() ? Math::Vector3{0, 0, 0} : points.front();
  for (const Math::Vector3& p : points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
}

std::vector<u8> WritePolylineCurve(const std::vector<Math::Vector3>& points, bool closed, const Math::Vector3& low,
                                   const Math::Vector3& high) {
  // Twelve coefficients per segment, but one running length: points (0,0,0), (3,4,0), (3,4,2) give
  // lengths 5 and 7.
  std::vector<float> coef, lengths;
  float total = 0.0f;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Math::Vector3 a = points[i], b = points[i + 1];
    // Twice the polynomial's coefficients: a + (b - a) u.
    const float c[4][3] = {{2 * a.x, 2 * a.y, 2 * a.z}, {2 * (b.x - a.x), 2 * (b.y - a.y), 2 * (b.z - a.z)}, {}, {}};
    for (const auto& v : c) coef.insert(coef.end(), v, v + 3);
    total += std::sqrt(a.DistanceToSqr(b));
    lengths.push_back(total);
  }
  SchemaWriter w(Vuva::kCurveRecord);
  auto root = w.Root();
  // closed only sets this flag; no segment is added from the last point back to the first.
  root.Set("ClosedCurve", closed ? 1 : 0);
  const float lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
  for (u32 i = 0; i < 3; ++i) root.Set("LowBounds", lo[i], i).Set("HighBounds", hi[i], i);
  root.PointData("Coefficients", BigEndianFloats(coef));
  root.PointData("SegmentLengths", BigEndianFloats(lengths));
  root.PointData("ParamValues", BigEndianFloats(std::vector<float>(lengths.size(), 0.0f)));
  return w.Finish();
}

}  // namespace Tools
