// Where the objects of an object system appear. Each system owns one
// locator which, while active, holds an activity record: a position
// generator chosen from the system's emission volume (point, sphere, circle,
// line, box, curve or skeleton; inside it or on its surface) and the
// parameters it needs, in one record. The records of all systems of a scene
// live in one dense table of 128: a freed record is filled by the last one,
// whose owner is pointed at its new place.
//
//   FX::Objects::zFXObjectLocator::scene_enter();            // object systems' scene entry
//   if (locator.activate(asset))
//     locator.make_locations(&obj, sizeof obj, 1, model, offsetof(Obj, loc), &worldMat, &scale);
//   locator.deactivate();
//   FX::Objects::zFXObjectLocator::scene_exit();
//
// Generators scale raw 32-bit random integers (xrand_GenRandInt32). Main
// thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Platform/Types.h"

namespace Vuva {
struct FXObjectSystem;
}
namespace World {
class CurveEntity;
}

namespace FX::Objects {

// The parameters of one emission volume.
struct emit_volume_data {
  float radius;
  union {
    struct {
      float xRadius, yRadius, ang_delta, height;
    } circle;
    struct {
      float xRadius, yRadius, length;
      u32 cap_weight;
    } line;
    struct {
      xVec3 dim, halfDim;
    } box;
    struct {
      const World::CurveEntity* curve;
    } curve;
    struct {
      s32 vertexEmit;
    } skeleton;
  };
};

class zFXObjectLocator {
 public:
  static constexpr int kActivities = 128;

  using GetOffsetFn = xVec3 (*)(const emit_volume_data& volume, const World::xJQModelRefPtr& spawnedFromModel,
                                const xMat4x3* inWorldMat);

  struct activity_data {
    zFXObjectLocator* owner;
    const Vuva::FXObjectSystem* asset;
    GetOffsetFn get_offset;
    emit_volume_data volume;
  };

  // The table of 128 records from the watermark memory; forgotten at exit.
  static void scene_enter();
  static void scene_exit();
  static int activities_used();

  // True when active already; false (and inactive) when all 128 records are
  // in use or the volume's set-up fails (a model volume, an unknown type, a
  // missing curve entity).
  bool activate(const Vuva::FXObjectSystem& asset);
  void deactivate();
  // The record is dropped with the table; only the pointer goes.
  void forget() { activity = nullptr; }
  bool active() const { return activity != nullptr; }

  // count positions, one every stride bytes from mem, written loc_offset
  // bytes into each record: the generator's point, scaled by inScale and
  // then placed by inWorldMat when given.
  void make_locations(void* mem, int stride, int count, const World::xJQModelRefPtr& spawnedFromModel,
                      int loc_offset, const xMat4x3* inWorldMat, const xVec3* inScale) const;

  activity_data* activity = nullptr;
};

// Gives a record back: the last record in use moves into its place.
void free_activity(zFXObjectLocator::activity_data* a);

}  // namespace FX::Objects
