#include "tests/Support/CurveFixtures.h"

#include "Engine/Schema/EngineRecords.h"
#include "tools/SchemaWriter.h"

#include <cmath>

namespace TestSupport {

std::vector<u8> PolylineCurve(const std::vector<Math::Vector3>& points, bool closed) {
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
  Tools::SchemaWriter w(Vuva::kCurveRecord);
  auto root = w.Root();
  root.Set("ClosedCurve", closed ? 1 : 0);
  for (u32 i = 0; i < 3; ++i) root.Set("LowBounds", -1.0 - i, i).Set("HighBounds", 10.0 + i, i);
  root.PointData("Coefficients", Tools::BigEndianFloats(coef));
  root.PointData("SegmentLengths", Tools::BigEndianFloats(lengths));
  root.PointData("ParamValues", Tools::BigEndianFloats(std::vector<float>(lengths.size(), 0.0f)));
  return w.Finish();
}

}  // namespace TestSupport
