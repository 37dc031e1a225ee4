// Decal emitters: scene objects that stamp marks on the level through the
// core decal system. Effects call emit with a placement matrix whenever they
// fire; the emitter limits the rate and fills the decal system's emit
// context from its record.
//
//   zDecal* d = ...;                      // built by its row's create routine
//   d->Setup();                           // scene set-up: the drawn prototype
//   d->emit(mat, nullptr, false);         // null when the rate holds it back or the decal is refused
//
// Main thread only.
#pragma once

#include "Core/x/xDecal.h"
#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct Decal {
  struct CurveNode {
    BE<float> time;
    BE<float> values[6];
  };
  xBaseAsset base;
  BE<float> emitRate;
  BE<float> life;
  BE<float> range;
  u8 pad0[4];
  BE<u64> entity;
  BE<float> width, height;
  struct {
    BE<float> widthVar, heightVar;
    u8 randRotation, varianceLocked;
    u8 pad[2];
  } Variance;
  BE<u32> animRows, animCols;
  BE<float> fps;
  BE<float> animTime;
  u8 randomStart;
  u8 pad1[3];
  Schema::Array<CurveNode> curveNodes;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Decal::CurveNode) == 28 && offsetof(Decal, entity) == 32 && offsetof(Decal, width) == 40 &&
              offsetof(Decal, Variance) == 48 && offsetof(Decal, animRows) == 60 && offsetof(Decal, fps) == 68 &&
              offsetof(Decal, randomStart) == 76 && offsetof(Decal, curveNodes) == 80 && sizeof(Decal) == 88);

extern const Schema::Record kDecalRecord;

}  // namespace Vuva

class zDecal : public World::xJQEntity {
 public:
  zDecal(World::EntityHandleBase* handle, const Vuva::Decal* asset);
  ~zDecal() override;
  zDecal(const zDecal&) = delete;
  zDecal& operator=(const zDecal&) = delete;

  void init(const Vuva::Decal* asset);
  // The emit context's prototype: the entity the record names (kept when it
  // is not loaded).
  void Setup();
  // The record read again by the object's id (kept when none is found), then
  // init and Setup.
  void DebugReset();
  // Unless forced, with a positive rate: nothing (null) until the rate lets
  // the next decal out. Then the decal system's emit onto the level.
  xDecal::decal_instance* emit(const xMat4x3& mat, const xMat4x3* extraMat, bool force);

  xResponseCurve curve;
  xDecal::emit_context emitInfo{};
  float nextEmit = 0.0f;
  const Vuva::Decal* asset;
  float* curveData = nullptr;
};
