/*
 * Builds a curve entity with its own spline object over the asset's arrays, then answers where on
 * the curve a position lies nearest and where a parameter lands after a step. The nearest point is
 * found in three stages: BracketPoint picks three parameters, QuadraticMinimzation narrows them by
 * parabola fits, and NewtonMethod polishes the result.
 */
#include "Engine/Entities/CurveEntity.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gCurve(Util::RTTID_Curve, nullptr, &Vuva::Curve::Create);

// Scanning the whole curve at this step takes 17 samples, from 0 to 1 with both ends included.
constexpr float kScanStep = 0.0625f;
constexpr float kEndSnap = 0.001f;

// Also brings a parabola vertex outside the curve back onto it: -0.3 gives 0 and 1.7 gives 1.
float SnapEnds(float s) {
  if (s < kEndSnap) return 0.0f;
  if (s > 1.0f - kEndSnap) return 1.0f;
  return s;
}

}  // namespace

CurveEntity::CurveEntity(EntityHandleBase* handle, const Vuva::Curve* asset) : Entity(handle), curveAsset(asset) {
  typeID = kRTTID;
}

CurveEntity::~CurveEntity() = default;

}  // namespace World

World::Entity* Vuva::Curve::Create(World::EntityHandleBase* handle, void* asset) {
  using World::CurveEntity;
  const auto* a = static_cast<const Vuva::Curve*>(asset);
  const u32 segments = a->SegmentLengths.count;
  // The upper limit is tested before the product, so 4 * segments cannot wrap and the count fits
  // the s32 passed to Init.
  if (segments == 0 || segments > 0x7FFFFFFFu / 4 || a->Coefficients.count < 4 * segments) {
    OSReport("Curve %016llx: %u segments need 4 coefficient vectors each, it has %u; no curve is made\n",
             static_cast<unsigned long long>(handle ? handle->blobUID : 0), segments,
             static_cast<unsigned>(a->Coefficients.count));
    return nullptr;
  }
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_Curve) CurveEntity(handle, a);
  e->spline = new (Memory::GlobalHeap, eMemMgrTag_Curve) Math::CubicSpline;
  e->spline->Init(reinterpret_cast<const Math::Vector3POD*>(a->Coefficients.data.Get()), a->SegmentLengths.data.Get(),
                  a->ParamValues.data.Get(), static_cast<s32>(segments));
  return e;
}

namespace World {

void CurveEntity::Destroy() {
  Memory::Delete(Memory::GlobalHeap, spline);
  spline = nullptr;
  CurveEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void CurveEntity::GetOBB(Math::Vector3& lower, Math::Vector3& upper) const {
  lower.Assign(curveAsset->LowBounds[0], curveAsset->LowBounds[1], curveAsset->LowBounds[2]);
  upper.Assign(curveAsset->HighBounds[0], curveAsset->HighBounds[1], curveAsset->HighBounds[2]);
}

bool CurveEntity::IsClosed() const { return curveAsset->ClosedCurve != 0; }

CurveEntity::ProjectBracket CurveEntity::BracketPoint(const Math::Vector3& point, float guess, float lower,
                                                      float upper) const {
  ProjectBracket b{};
  // A limit that is out of range or out of order falls back to the curve's end: lower 0.8 with
  // upper 0.3 gives 0.8 to 1.
  b.lo = (lower > 0.0f && lower <= 1.0f) ? lower : 0.0f;
  b.hi = (upper >= b.lo && upper < 1.0f) ? upper : 1.0f;
  b.prevGuess = b.bestGuess = b.nextGuess = -1.0f;
  b.samples = 0;
  float best = 1e38f;
  if (guess <= b.lo || guess >= b.hi) {
    float prevT = 0.0f;
    for (float t = b.lo;; t += kScanStep) {
      if (t > b.hi) t = b.hi;
      const float d = point.DistanceToSqr(spline->GetPoint(t));
      ++b.samples;
      // A new best takes the sample before it as left neighbour and forgets the right one; the
      // first worse sample after it becomes the right neighbour. A best at 0.3125 is thus
      // bracketed by 0.25 and 0.375.
      if (d < best) {
        if (t < 0.001f) prevT = t;
        b.prevGuess = prevT;
        b.bestGuess = t;
        best = d;
        b.nextGuess = -1.0f;
      } else if (b.nextGuess < 0.001f) {
        b.nextGuess = t;
      }
      prevT = t;
      if (t >= b.hi) break;
    }
  }
  // Fills what the scan left open. Without a scan, a guess of 0.5 on the whole curve gives 0.25,
  // 0.5 and 0.75.
  if (b.bestGuess < 0.0f) b.bestGuess = guess;
  if (b.prevGuess < 0.0f) b.prevGuess = std::max(guess - 0.25f, b.lo);
  if (b.nextGuess < 0.0f) b.nextGuess = std::min((guess >= 0.0f ? guess : b.bestGuess) + 0.25f, b.hi);
  // A best that coincides with a neighbour gives the parabola only two distinct samples, so it
  // moves to the middle. A scan ending with its best at 1 has 0.9375 and 1 as neighbours, and the
  // best becomes 0.96875.
  if (std::fabs(b.bestGuess - b.prevGuess) <= 0.001f || std::fabs(b.bestGuess - b.nextGuess) <= 0.001f) {
    if (std::fabs(b.nextGuess - b.prevGuess) < 0.003f) {
      b.prevGuess = 0.0f;
      b.nextGuess = 1.0f;
    }
    b.bestGuess = (b.prevGuess + b.nextGuess) * 0.5f;
  }
  return b;
}

Math::Vector3 CurveEntity::ProjectPoint(const Math::Vector3& point, float* u, float* distance, float guess, float lower,
                                        float upper) const {
  const ProjectBracket b = BracketPoint(point, guess, lower, upper);
  QuadMinCache cache[4];
  const float s = QuadraticMinimzation(b.prevGuess, b.bestGuess, b.nextGuess, point, 4, cache);
  const float t = NewtonMethod(s, point, 4);
  const Math::Vector3 result = spline->GetPoint(t);
  if (u) *u = t;
  if (distance) *distance = std::sqrt(point.DistanceToSqr(result));
  return result;
}

float CurveEntity::QuadraticMinimzation(float s1, float s2, float s3, const Math::Vector3 target, int itrs,
                                        QuadMinCache* cache) const {
  auto sample = [&](QuadMinCache& c, float s) {
    c.s = s;
    c.point = spline->GetPoint(s);
    c.disSqr = target.DistanceToSqr(c.point);
  };
  sample(cache[0], s1);
  sample(cache[1], s2);
  sample(cache[2], s3);
  for (int i = 0; i < itrs; ++i) {
    const float a = cache[0].s, b = cache[1].s, c = cache[2].s;
    const float ya = cache[0].disSqr, yb = cache[1].disSqr, yc = cache[2].disSqr;
    // The vertex of the parabola through the three samples is 0.5 * num / den. For parameters 0,
    // 0.5 and 1 with squared distances 0.0625, 0.0625 and 0.5625, num is -0.125 and den is -0.25,
    // which puts the vertex at 0.25.
    const float num = ya * (b * b - c * c) + yb * (c * c - a * a) + yc * (a * a - b * b);
    const float den = ya * (b - c) + yb * (c - a) + yc * (a - b);
    // Three samples on one line have no vertex: the middle one stays.
    const float s4 = den == 0.0f ? b : SnapEnds(0.5f * num / den);
    sample(cache[3], s4);
    // The farthest of the four samples lands in the last slot, which the next round overwrites, so
    // the best three carry on. Once two of those nearly coincide, another fit would gain nothing
    // and the loop ends.
    std::stable_sort(cache, cache + 4, &QMComparatorByDisSqr);
    if (Math::feq(cache[0].s, cache[1].s, 0.001f) || Math::feq(cache[0].s, cache[2].s, 0.001f) ||
        Math::feq(cache[1].s, cache[2].s, 0.001f))
      break;
  }
  return SnapEnds(itrs > 0 ? cache[0].s : s2);
}

float CurveEntity::NewtonMethod(float t, const Math::Vector3& p, int itrs) const {
  const float start = t;
  for (int i = 0; i < itrs; ++i) {
    const float c = spline->GetSquareDistanceNewtonCorrection(t, p);
    if (std::fabs(c) < 0.001f) break;
    t -= c;
    // The negated test also catches a NaN, which fails both comparisons.
    if (!(t >= 0.0f && t <= 1.0f)) {
      t = start;
      break;
    }
  }
  return std::min(t, 1.0f);
}

bool CurveEntity::AdvanceU(float start_u, float dt, float speed, bool forward, float& new_u, float lowerLimit,
                           float upperLimit) const {
  const float start = (lowerLimit >= 0.0f && lowerLimit <= 1.0f) ? lowerLimit : 0.0f;
  const float end = (upperLimit >= start && upperLimit <= 1.0f) ? upperLimit : 1.0f;
  const float u = std::clamp(start_u, start, end);
  const float step = spline->GetStepU(u, dt, speed);
  new_u = forward ? u + step : u - step;
  const bool noRange = lowerLimit < 0.0f && upperLimit < 0.0f;
  const float width = end - start;
  // A range of no width or a step without a finite size cannot wrap.
  const bool canWrap = IsClosed() && noRange && width > 0.0f && std::isfinite(new_u);
  if (new_u > end) {
    if (canWrap && forward) {
      // On a closed curve, 0.9 plus a step of 0.3 gives 1.2, which wraps to 0.2.
      for (int n = 0; new_u > end; ++n) {
        // Subtracting one lap from a very large float may not change it, so the remainder is also
        // what guarantees that the loop ends.
        new_u -= width;
        // Steps of many laps: the remainder at once.
        if (n == 64) new_u = start + std::fmod(new_u - start, width);
      }
    } else {
      new_u = end;
    }
    return false;
  }
  if (new_u < start) {
    if (canWrap && !forward) {
      for (int n = 0; new_u < start; ++n) {
        new_u = end - (start - new_u);
        if (n == 64) new_u = end + std::fmod(new_u - end, width);
      }
    } else {
      new_u = start;
    }
    return false;
  }
  // Only a NaN gets this far, since an infinity was clamped by the comparisons above; the clamped
  // start is handed back.
  if (!std::isfinite(new_u)) {
    new_u = u;
    return false;
  }
  return true;
}

}  // namespace World
