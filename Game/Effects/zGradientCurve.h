// Designer-shaped curves. A gradient curve is a normalised shape over x in
// [0, 1]; a generic curve runs over a designer-chosen x range and can loop
// and run backwards (events change both). Each sorts its control points,
// interpolates them by the type of each segment's end point and samples the
// result into a 512-entry table when it is built, so a lookup is one table
// read. A mini curve is a table of at most 128 samples taken from a curve, a
// ramp or a list of nodes, for the particle effects.
//
//   const GradientCurve::zGradientCurve* c = GradientCurve::zGradientCurve::Find(uid);
//   float v = c ? c->Evaluate(0.25f) : 0.0f;         // table lookup, x in [0, 1]
//   GradientCurve::zGenericCurve* g = GradientCurve::zGenericCurve::Find(uid);
//   float t = time;  float w = g->Evaluate(t);       // t wrapped or clamped in place
//   GradientCurve::MiniCurve m;  m.Setup(*c, 0.0f, 10.0f, 16);  float s = m.Evaluate(0.5f);
//
// The render customisers' curve questions (texture blends, the orientation
// widget) are answered from here: zGradientCurveRegisterHooks at start-up.
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

#include <algorithm>

namespace Vuva {

class EventAny;

struct GradientCurve {
  struct GradientCurvePoint {
    BE<float> time;
    BE<float> value;
    BE<u32> type;
  };

  xBaseAsset base;
  BE<float> startVal;
  BE<float> endVal;
  u8 endInterpType;
  u8 pad[3];
  Schema::Array<GradientCurvePoint> points;
  LinkAsset EventLinksNew;
  u8 tail[4];  // the record's 8-byte alignment

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(GradientCurve::GradientCurvePoint) == 12);
static_assert(sizeof(GradientCurve) == 48 && offsetof(GradientCurve, endInterpType) == 24 &&
              offsetof(GradientCurve, points) == 28 && offsetof(GradientCurve, EventLinksNew) == 36);

struct GenericCurve {
  struct GradientCurvePoint {
    BE<float> time;
    BE<float> value;
    u8 type;
    u8 pad[3];
  };

  xBaseAsset base;
  BE<float> xRange[2];
  BE<float> yRange[2];
  BE<float> startVal;
  BE<float> endVal;
  u8 endInterpType;
  u8 reverse;
  u8 loop;
  u8 pad;
  Schema::Array<GradientCurvePoint> points;
  LinkAsset EventLinksNew;
  u8 tail[4];  // the record's 8-byte alignment

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(GenericCurve::GradientCurvePoint) == 12);
static_assert(sizeof(GenericCurve) == 64 && offsetof(GenericCurve, yRange) == 24 &&
              offsetof(GenericCurve, endInterpType) == 40 && offsetof(GenericCurve, loop) == 42 &&
              offsetof(GenericCurve, points) == 44 && offsetof(GenericCurve, EventLinksNew) == 52);

extern const Schema::Record kGradientCurvePointRecord;
extern const Schema::Record kGradientCurveRecord;
extern const Schema::Record kGenericCurvePointRecord;
extern const Schema::Record kGenericCurveRecord;

}  // namespace Vuva

namespace GradientCurve {

// A record's type word is kept whole: a type other than these four
// interpolates to 0.5.
enum eInterpolationType : u32 { LINEAR = 0, EXPONENTIAL = 1, CUBIC = 2, SMOOTH = 3 };

struct sCurvePoint {
  float time;
  float val;
  eInterpolationType type;
};

constexpr int kTableSize = 512;

// Exact interpolation over a point list (first and last are the end
// points): x clamped to [minX, maxX]; a SMOOTH result clamped to [lo, hi].
float EvaluatePoints(const sCurvePoint* points, u32 numPoints, float minX, float maxX, float lo, float hi, float x);

class zGradientCurve : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 297;

  // Built at the start of a block of CreateSize(asset) bytes: the points and
  // the table follow the object in it.
  zGradientCurve(World::EntityHandleBase* handle, const Vuva::GradientCurve* asset);
  static u32 CreateSize(const Vuva::GradientCurve* asset);
  // The object, its points and its table in one block of the entity pool.
  static zGradientCurve* Build(World::EntityHandleBase* handle, const Vuva::GradientCurve* asset);
  // The block goes with the object.
  void Deactivate() override;

  // The scene's gradient curve with that uid; null for 0 or none.
  static const zGradientCurve* Find(u64 uid);

  float EvaluateFull(float x) const;
  // The table entry of x; the index is clamped to the table.
  float Evaluate(float x) const;
  float Evaluate(float x, float a, float b) const { return a + (b - a) * Evaluate(x); }

  u32 numPoints = 0;
  sCurvePoint* points = nullptr;
  float* lookupTable = nullptr;
  float minX = 0.0f;
  float maxX = 1.0f;
};

class zGenericCurve : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 298;

  zGenericCurve(World::EntityHandleBase* handle, Vuva::GenericCurve* asset);
  static u32 CreateSize(const Vuva::GenericCurve* asset);
  static zGenericCurve* Build(World::EntityHandleBase* handle, Vuva::GenericCurve* asset);
  void Deactivate() override;

  // The scene's generic curve with that uid; null for 0 or none.
  static zGenericCurve* Find(u64 uid);

  float EvaluateFull(float x) const;
  // Wraps t into the x range (loop) or clamps it, in place; mirrors it once
  // after a change of direction; then the table entry, counted from the end
  // when reversed. An empty x range answers entry 0.
  float Evaluate(float& t) const;
  // "Set Reverse Curve", "Set Loop Curve" and DebugReset.
  void HandleEvent(u32 id, const Vuva::EventAny* params);
  // Reads the asset again by id; only a record with as many points as this
  // block was built for is taken.
  void DebugReset();
  // Points, x range and table from the asset.
  void BuildTable(Vuva::GenericCurve* from);

  u32 numPoints = 0;
  sCurvePoint* points = nullptr;
  float* lookupTable = nullptr;
  Vuva::GenericCurve* asset = nullptr;
  float minX = 0.0f;
  float maxX = 1.0f;
  mutable bool justReversed = false;
};

class MiniCurve {
 public:
  static constexpr int kMaxSamples = 128;

  struct CurveNodeData {
    void Set(float p, float v, const zGradientCurve* c) {
      pos = p;
      val = v;
      curve = c;
    }
    float pos;
    float val;
    const zGradientCurve* curve;
  };

  MiniCurve() = default;
  ~MiniCurve() { Free(); }
  MiniCurve(const MiniCurve&) = delete;
  MiniCurve& operator=(const MiniCurve&) = delete;

  // count samples (clamped to 1 ... 128) at x = i / count: from a curve
  // scaled into [min, max], a ramp from min towards max, or a node list
  // (ascending pos, first at 0, last at 1; a node's curve shapes the segment
  // that ends at it).
  void Setup(const zGradientCurve& curve, float min, float max, int count);
  void Setup(float min, float max, int count);
  void Setup(const CurveNodeData* nodes, int nodeCount, int count);

  // The sample of x in [0, 1]; the index is clamped to the table.
  float Evaluate(float x) const;
  // Sample i, clamped to the table as Evaluate's index is: a particle's age
  // that a collision set past 1 or below 0 reads the end samples.
  float GetValue(int i) const {
    return mLookupTable[std::clamp(i, 0, static_cast<int>(mNumPointsMinus1))];
  }
  int Count() const { return mLookupTable ? static_cast<int>(mNumPointsMinus1) + 1 : 0; }

  float mNumPointsMinus1 = 0.0f;
  float* mLookupTable = nullptr;

 private:
  int Allocate(int count);
  void Free();
};

}  // namespace GradientCurve

// The engine's render customisers find and evaluate curves through hooks:
// gradient curves by uid, then generic ones. Called at start-up.
void zGradientCurveRegisterHooks();
