// Curves: a closed or open cubic spline placed in the world, built from its
// asset when the handle is first activated. Moving objects and cameras ask it
// for the curve point nearest a position and step its parameter (0 at the
// start, 1 at the end) by a distance along it.
//
//   auto* curve = static_cast<World::CurveEntity*>(handle->GetEntity());
//   float u, dist;
//   Math::Vector3 p = curve->ProjectPoint(pos, &u, &dist, -1.0f, -1.0f, -1.0f);   // whole curve, scanned
//   float next;
//   bool inside = curve->AdvanceU(u, dt, speed, true, next, -1.0f, -1.0f);         // wraps on a loop
//
// The spline points into the asset record; the record must stay loaded
// while the entity lives. Main thread only.
#pragma once

#include "Engine/Math/CubicSpline.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace Vuva {
struct Curve;
}

namespace World {

class CurveEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Curve;

  // One sample of the minimisation: a curve parameter, its squared distance
  // from the target and the curve point there.
  struct QuadMinCache {
    float s;
    float disSqr;
    Math::Vector3 point;
  };
  // The bracket ProjectPoint hands to the minimisation: the range it keeps
  // to, the three parameters and how many samples the scan took (0 when the
  // guess lay inside the range).
  struct ProjectBracket {
    float lo, hi;
    float prevGuess, bestGuess, nextGuess;
    int samples;
  };

  // Made by Vuva::Curve::Create with its spline over the record's arrays. A
  // record without segments, or with fewer than four coefficient vectors a
  // segment, is reported and gets no entity.
  CurveEntity(EntityHandleBase* handle, const Vuva::Curve* asset);
  ~CurveEntity() override;
  void Deactivate() override { Destroy(); }
  // Frees the spline, then the entity.
  void Destroy();

  void GetOBB(Math::Vector3& lower, Math::Vector3& upper) const;
  bool IsClosed() const;
  // The curve point nearest point within [lower, upper] (-1 for both: the
  // whole curve); a guess outside the range has the range scanned. u and
  // distance are written when given.
  Math::Vector3 ProjectPoint(const Math::Vector3& point, float* u, float* distance, float guess, float lower,
                             float upper) const;
  // The first steps of ProjectPoint: range, scan and bracket.
  ProjectBracket BracketPoint(const Math::Vector3& point, float guess, float lower, float upper) const;
  // Moves start_u by speed * dt along the curve into new_u; true when the
  // result stayed inside the range without being clamped or wrapped. A
  // closed curve wraps only when both limits are negative (no range).
  bool AdvanceU(float start_u, float dt, float speed, bool forward, float& new_u, float lowerLimit,
                float upperLimit) const;
  // Parabola steps through three samples towards the least distance; cache
  // has room for 4 samples.
  float QuadraticMinimzation(float s1, float s2, float s3, const Math::Vector3 target, int itrs,
                             QuadMinCache* cache) const;
  // Newton steps from t; a step leaving [0, 1] gives t back.
  float NewtonMethod(float t, const Math::Vector3& p, int itrs) const;
  static bool QMComparatorByDisSqr(const QuadMinCache& a, const QuadMinCache& b) { return a.disSqr < b.disSqr; }

  Math::Vector3 GetPoint(float u) const { return spline->GetPoint(u); }
  Math::Vector3 GetVelocity(float u) const { return spline->GetVelocity(u); }
  Math::Vector3 GetAcceleration(float u) const { return spline->GetAcceleration(u); }

  const Vuva::Curve* curveAsset;
  Math::CubicSpline* spline = nullptr;
};

}  // namespace World
