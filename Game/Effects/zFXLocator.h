// Where new particles appear. A particle system's locator, while active,
// holds an activity: a position generator chosen from the system's emission
// volume (point, sphere, circle, line, model, box, curve or skeleton; inside
// it or on its surface only) and the parameters it needs. Emission asks the
// locator for the positions of a run of new particles and places them with
// the emitter's transform and volume scale. Activities (320) and parameter
// records (288) live in two scene-wide tables numbered by number pools; a
// system that finds none left stays inactive and emits nothing.
//
// The volume helpers: box corners, emission from a model's skeleton (a bone,
// or a point on a bone) and the shared model slots (31 at once).
//
//   FX::Particles::Locator::zFXParticleLocator::scene_enter();     // particle scene entry
//   if (locator.activate(asset.volume, systemUid))
//     locator.make_locations(particles, sizeof(Particle), n, model, 0, &worldMat, &scale);
//   locator.deactivate();
//   FX::Particles::Locator::zFXParticleLocator::scene_exit();
//
// Generators draw raw 32-bit random numbers of the game's generator
// (xrand_GenRandInt32) and scale them by constant factors. Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/BigEndian.h"

namespace Vuva {

// A particle system's emission volume as its record holds it (the record
// places it at byte 392): the volume type, the type's settings from byte 8,
// and whether particles appear on the surface (edge) only.
struct FXParticleVolume {
  enum VolumeType : u32 { Point = 0, Sphere = 1, Circle = 2, Line = 3, Model = 4, Box = 5, CurveUID = 6, Skeleton = 7 };
  struct SphereData {
    BE<float> radius;
  };
  struct CircleData {
    BE<float> xRadius, yRadius, arc_length, height;
  };
  struct LineData {
    u8 cylindrical;
    u8 pad[3];
    BE<float> xRadius, yRadius, length;
  };
  struct ModelData {
    u8 VertexEmit;
    u8 pad[7];
    World::ModelInstanceAsset ModelInstances;
  };
  struct BoxData {
    BE<float> dimensions[3];
  };
  struct CurveData {
    BE<u64> curve;
  };
  struct SkeletonData {
    u8 VertexEmit;
  };

  BE<u32> type;
  u8 pad0[4];
  union {
    SphereData sphere;
    CircleData circle;
    LineData line;
    ModelData model;
    BoxData box;
    CurveData curve;
    SkeletonData skeleton;
  };
  u8 EdgeVolume;
  u8 pad1[3];
};
static_assert(offsetof(FXParticleVolume, sphere) == 8 && offsetof(FXParticleVolume, EdgeVolume) == 96 &&
              offsetof(FXParticleVolume::ModelData, ModelInstances) == 8);

}  // namespace Vuva

namespace FX {

// A position generator: the point for a volume value, in the volume's space
// (a skeleton's points are taken into the space of inWorldMat).
using GetOffsetFn = xVec3 (*)(s32 volumeIdx, const World::xJQModelRefPtr& spawnedFromModel, const xMat4x3* inWorldMat);

struct activity_data {
  GetOffsetFn get_offset = nullptr;
  s32 volumeIdx = 0;
};

namespace Locator {

namespace Box {
// Corner i (0 ... 7) of the box with half-extents (x, y, z); any other i
// leaves out unchanged.
void GetVertex(xVec3& out, float x, float y, float z, int i);
// A point of face f (0 to 5: -y, +x, +y, -z, -x, +z) of the box with those
// half-extents; a and b in [-1, 1] place it along the face's two other axes.
xVec3 FacePoint(const xVec3& halfDim, u32 f, float a, float b);
}  // namespace Box

namespace Skeleton {
// The skeleton generator with vertexEmit as the volume value; true.
bool setup_volume(activity_data& activity, bool vertexEmit, bool edgeVolume);
// A random bone among the first min(bone count, skeleton transforms); unless
// vertexEmit, a random fraction of the way to its parent. Into the space of
// inWorldMat when given. Without a model nothing; without a skeleton 0.
void get_offset_vert(xVec3& offset, bool vertexEmit, const World::xJQModelRefPtr& spawnedFromModel,
                     const xMat4x3* inWorldMat);
}  // namespace Skeleton

namespace Model {
constexpr int kSlots = 31;
// The slot records and their number pool (scene entry and exit).
void scene_enter();
void scene_exit();
// Takes a slot (0 when all 31 are taken: then nothing else), keeps the
// scale, picks the generator and stores up to 64 vertices of the model's
// static geometries, taken evenly from all of them (model space); answers
// whether the model gave any (without, its caller releases the slot again).
bool setup_volume(activity_data& activity, const World::ModelInstanceAsset* inModelInstance, const xVec3& inScale,
                  bool inVertexEmit, bool inEdgeVolume, u64 uid);
void release_volume(activity_data& activity);
int slots_used();
// The model generators: a random stored vertex of the slot (the point
// unchanged without one), or the point moved towards one by r * r.
void get_offset_vert(xVec3& offset, s32 slot);
void get_offset_vert_vol(xVec3& offset, s32 slot);
void get_offset_surface_vol(xVec3& offset, s32 slot);
}  // namespace Model

}  // namespace Locator

namespace Particles::Locator {

constexpr int kActivities = 320;
constexpr int kParameterRecords = 288;

class zFXParticleLocator {
 public:
  // The two tables from the watermark memory and their pools, and the
  // model slots (the particle scene entry); forgotten at its exit.
  static void scene_enter();
  static void scene_exit();
  static int activities_used();
  static int records_used();

  // True when active already; else takes an activity and runs the volume's
  // set-up; false (and inactive) when none is left or the set-up fails.
  bool activate(const Vuva::FXParticleVolume& volume, u64 systemUid);
  // The volume's parameter record and the activity back; inactive.
  void deactivate(const Vuva::FXParticleVolume& volume);
  bool active() const { return activityIdx != 0; }
  const activity_data* activity() const;

  // count positions, one every stride bytes from mem, written loc_offset
  // bytes into each record: the generator's point, scaled by inScale and
  // then placed by inWorldMat when given.
  void make_locations(void* mem, int stride, int count, const World::xJQModelRefPtr& spawnedFromModel, int loc_offset,
                      const xMat4x3* inWorldMat, const xVec3* inScale) const;

  u32 activityIdx = 0;
};

// A positive volume value back to the parameter records; 0 after.
void release_volume(activity_data& activity);

}  // namespace Particles::Locator

}  // namespace FX
