// Entity motion: an entity moving by itself each frame without physics, along
// a curve (spline motion), from move point to move point (move-point motion)
// or as a mechanism that slides, rotates or scales back and forth on a timed
// trapezoid speed profile. The motion writes into the entity's frame and
// matrix; the entity's update turns the frame into the final matrix.
//
//   xEntMotionInit(&motion, ent, &asset->motion);   // clamps the asset's durations
//   xEntMotionSetup(&motion, scene);                // curve or rotation axis found
//   xEntMotionReset(&motion, scene);                // start of the path or cycle
//   xEntMotionMove(&motion, scene, dt, ent->frame, ent->GetMat());   // each frame
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

class xEnt;
class xMovePoint;
struct xEntFrame;
struct xScene;
struct xSpline3;
namespace World {
class CurveEntity;
class xJQEntity;
}  // namespace World

enum : u8 {
  kEntMotionSpline = 0,
  kEntMotionMovePoint = 1,
  kEntMotionMech = 2,
  kEntMotionConveyor = 3,
  kEntMotionFM = 4,
  kEntMotionTeeter = 5,
};

// Motion flags.
enum : u16 {
  kEntMotionFaceTravel = 0x0001,
  kEntMotionStopAtEnd = 0x0008,  // at the destination point, or at the end of a looping curve
  kEntMotionStopped = 0x0020,
  kEntMotionLoopCurve = 0x0080,
};

// Mechanism kinds and flags.
enum : u8 {
  kMechSlide = 0,
  kMechRotate = 1,
  kMechSlideRotate = 2,
  kMechSlideThenRotate = 3,
  kMechRotateThenSlide = 4,
  kMechScale = 5,
  kMechScaleSlide = 6,
  kMechReturns = 0x1,
  kMechStopsAtEnd = 0x2,
};

// The mechanism's states.
enum : int {
  kMechSlideForth = 0,
  kMechRotateForth = 1,
  kMechWaitReturn = 2,
  kMechSlideBack = 3,
  kMechRotateBack = 4,
  kMechWaitCycle = 5,
  kMechStoppedFar = 6,
  kMechStoppedStart = 7,
  kMechScaleForth = 8,
  kMechScaleBack = 9,
};

// The motion record embedded in the world objects that move: a union chosen
// by its first byte.
struct xEntMotionAsset {
  struct SplineData {
    BE<u64> StartingCurve;
    BE<float> Speed;
    BE<float> lean_modifier;
    u8 pad[40];
  };
  struct MPData {
    BE<u64> StartingMovePoint;
    BE<u64> DestinationMovePoint;
    BE<u32> flags;
    BE<float> Speed;
    u8 pad[32];
  };
  struct MechData {
    u8 MechType;
    u8 flags;
    u8 SlideAxis;
    u8 RotationAxis;
    u8 ScaleAxis;
    u8 pad[3];
    BE<float> SlideDistance, SlideDuration, SlideAccelTime, SlideDecelTime;
    BE<float> RotationDistance, RotationDuration, RotationAccelTime, RotationDecelTime;  // degrees, seconds
    BE<float> ReturnDelay;
    BE<float> EndCycleDelay;
    BE<float> ScaleAmount;
    BE<float> ScaleDuration;
  };
  struct ConvBeltData {
    BE<float> BeltSpeed;
    u8 MotionAxis;
    u8 pad[51];
  };

  u8 type;
  u8 use_banking;
  BE<u16> MotionFlags;
  u8 pad[4];
  union {
    SplineData spline;
    MPData mp;
    MechData mech;
    ConvBeltData conv;
  };
};
static_assert(sizeof(xEntMotionAsset) == 64 && offsetof(xEntMotionAsset, spline.Speed) == 16 &&
              offsetof(xEntMotionAsset, mp.Speed) == 28 && offsetof(xEntMotionAsset, mech.SlideDistance) == 16 &&
              offsetof(xEntMotionAsset, mech.RotationDistance) == 32 &&
              offsetof(xEntMotionAsset, mech.ReturnDelay) == 48 && offsetof(xEntMotionAsset, mech.ScaleDuration) == 60);

namespace Vuva {
// The record's declaration, embedded by the records of the world objects
// that move.
extern const Schema::Record kxEntMotionAssetRecord;
}  // namespace Vuva

struct xEntMotion;

// Speed control along one leg between move points.
struct MovePointData {
  // From the source point's speed record, or speed for all three speeds
  // without one; curdist 0.
  void Setup(float speed);
  // dist 0 without both points; the deceleration not started.
  void Reset();
  // One step along the leg; false on arriving (the next leg chosen) or
  // without a destination.
  bool Move(xEntMotion* motion, float dt);
  // The straight-line position at curdist on the leg (from the destination
  // back when reverse).
  void GetLinearPos(xVec3& out, float curdist, bool reverse) const;

  xMovePoint* dest;
  xMovePoint* src;
  xVec3 srcPos;
  float speed, dest_speed, dist, curdist, distStartDecelerate, acceleration, decelerationNearDestination, t;
  float speedStart, speedEnd, threshold;
  bool startedDecelerate, isUpToSpeed;
  const xEntMotionAsset* asset;
  World::xJQEntity* owner;
};

struct xEntMechData {
  xVec3 destination_diff, current_diff, direction;
  float original_rotation, destination_rotation, sliding_speed, rotation_speed;
  int state;
  float sliding_forth_decel_time, rotation_forth_decel_time, sliding_back_decel_time, rotating_back_decel_time;
  float scale_speed, current_scale;
  float* entity_rotation_angle;  // the component of our_rotation the rotation axis drives
  int num_iterations;
};

struct xEntMPData {
  MovePointData speed_data;
  xSpline3* spl;  // the smooth segment being followed, or null
  xQuat aquat, bquat;
  bool reverseDirection;
};

struct xEntSplineData {
  MovePointData speed_data;
  World::CurveEntity* spline;
  float u;
  bool arrived, arrivedSent;
  float position_blend_v, orient_blend_v;
  xQuat current_orient;
};

struct xEntConveyorData {
  bool reverse;
};

struct xEntMotion {
  const xEntMotionAsset* asset;
  u8 type;
  u16 ent_motion_flags;
  float t;    // seconds run
  float tmr;  // seconds in the current phase
  float d;
  xEntMechData mech;
  xEntMPData mp;
  xEntSplineData spl;
  xEntConveyorData conv;
  xEnt* owner;
  xEnt* target;
  xVec3 our_rotation;  // the mechanism's rotation angles, radians
};

inline bool xEntMotionType_IsNone(u8 type) { return type >= kEntMotionConveyor && type <= kEntMotionTeeter; }

void xEntMotionInit(xEntMotion* motion, xEnt* ent, xEntMotionAsset* asset);
void xEntMotionSetup(xEntMotion* motion, xScene* scene);
void xEntMotionReset(xEntMotion* motion, xScene* scene);
void xEntMotionReallyReset(xEntMotion* motion, xScene* scene);
// True when the entity moved.
bool xEntMotionMove(xEntMotion* motion, xScene* scene, float dt, xEntFrame* frame, xMat4x3* mat);
void xEntMotionStop(xEntMotion* motion);
void xEntMotionRun(xEntMotion* motion);
bool xEntMotionIsStopped(const xEntMotion* motion);
// The mechanism turned round towards its far end, or back to its start.
void xEntMechForward(xEntMotion* motion);
void xEntMechReverse(xEntMotion* motion);
// The mechanism's vectors turned with the entity by dmat.
void xEntMotionTranslate(xEntMotion* motion, const xVec3* dpos, xMat4x3* dmat);
// Another curve, at parameter u.
void xEntSplineSwitch(xEntMotion* motion, xScene* scene, u64 curve, float u);

void xEntMPSetup(xEntMotion* motion, float speed, float time, xEnt* ent);
// The next leg from src; no child (or src itself) stops the motion.
void xEntMPGetNext(xEntMotion* motion, xMovePoint* src, xScene* scene);
float xEntMPGetSpeed(const xEntMotion* motion);
void xEntMPSetSpeed(xEntMotion* motion, float speed, float time);
void xEntMPChangeSpeed(xEntMotion* motion, float delta, float time);
void xEntMPReverseDirection(xEntMotion* motion);
void xEntMPMove(xEntMotion* motion, xScene* scene, float dt, xEntFrame* frame);
// The position on the smooth segment at the leg's distance; true when the
// turn towards the travel direction is complete.
bool xGetSplinePos(float dt, xVec3* pos, const xVec3* scale, xMat4x3* mat, xEntMotion* motion, const xSpline3* spline,
                   u16 motionFlags, u8 use_banking);
// acceleration, speed and dest_speed cleared.
void xEntSpeedDataReset(MovePointData* data);

// The current scene's gravity, which banking leans against; the scene area
// registers it (Game/Scene/zSceneUpdate.cpp). 0 until then.
void xEntMotionSetGravitySource(float (*gravity)());
