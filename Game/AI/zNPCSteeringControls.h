// The steering controls that NPC behaviour-tree actions own as members, the
// behaviour records embedded in them and the steering paths of the
// path-following control, with the values their constructors set. A control
// is the acceleration source the NPC's steering integrates while the control
// is attached; actions set its parameters and attach it.
//
//   zNPCSteeringMoveToControl c;        // wander off, wall avoidance on, useWallNet
//   c.SetMaxAcc(20.0f);                  // budget 20, limiter (20, 20, 20), not a sphere
//
// Only construction and the parameter setters live here; what the controls
// compute each frame belongs to the NPC steering layer. Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Game/AI/zWallNet.h"

class zNPCBase;
class zNPCEntity;
class zNPCSteering;
class xMovePoint;
struct xSpline3;

// How a control picks the NPC's heading.
enum eHeadingCalcType : u32 {
  eHeadingCalcType_UsePreviousFrameHeading = 0,
  eHeadingCalcType_UseAcc = 1,
  eHeadingCalcType_UseVel = 2,
  eHeadingCalcType_UseVelNeg = 3,
  eHeadingCalcType_UseVelAcc = 4,
  eHeadingCalcType_UsePercTarget = 5,
  eHeadingCalcType_UsePercTargetClosest = 6,
  eHeadingCalcType_UseCustomDir = 7,
};

// A steering destination: a point of its own, or a point it follows (an
// entity's position). No pointer means no destination.
struct zNPCSteeringDest {
  void Set(const xVec3& v) {
    dest = v;
    pDest = &dest;
  }
  bool IsSet() const { return pDest != nullptr; }

  xVec3 dest{0, 0, 0};
  const xVec3* pDest = nullptr;
};

// A per-direction acceleration limit: a sphere (the x component in every
// direction) or an ellipsoid in the NPC's frame.
struct zNPCSteeringVecLimiter {
  xVec3 limitV{1, 1, 1};
  bool isSphere = true;
};

// The sum of the terms a control adds up within its budget.
struct zNPCSteeringAccumulator {
  xVec3 acc{0, 0, 0};
  float curAccumulatedMag = 0.0f;
};

struct zWanderData {
  xVec3 prevWanderDir{0, 0, 1};
  float wanderAcc = 5.0f;
  float wanderFOV = 0.5f;
  float wanderJitterPerSec = 10.0f;
  bool ignoreY = true;
  bool enabled = true;
};

struct zWallAvoidanceData {
  float avoidanceMaxAcc = 54.0f;
  float avoidanceTime = 1.0f;
  float avoidanceMinDist = 0.0f;
  bool enabled = true;
};

struct zPlayerAvoidanceData {
  float avoidanceAcc = 0.0f;
  float avoidanceMaxAcc = 0.0f;
  float avoidanceMaxDist = 0.0f;
  bool ignoreY = false;
  bool enabled = false;
};

// The move-to control's object avoidance.
struct zObjectAvoidanceData {
  float avoidanceMaxAcc = 0.0f;
  float avoidanceTime = 0.0f;
  float avoidanceMinDist = 0.0f;
  bool enabled = false;
};

// A proportional-integral-derivative controller over 3-D errors, with a
// short history of errors and their times.
struct zPIDController3 {
  static constexpr int kHistory = 8;
  // Clears the state and sets the three gains.
  void Reset(float p, float i, float d);

  float kP = 0.0f;
  float kI = 0.0f;
  float kD = 0.0f;
  xVec3 errorHistory[kHistory]{};
  float timeHistory[kHistory]{};
  s32 historyPos = -1;
};

// The base of every control.
class zNPCSteeringControl {
 public:
  virtual ~zNPCSteeringControl() = default;

  // Budget a, limiter (a, a, a), not a sphere.
  void SetMaxAcc(float a);
  // Budget the largest component, limiter v, not a sphere.
  void SetMaxAcc(const xVec3& v);
  void SetSpeedLimitXZ(float v) { speedLimitXZ = v; }
  void SetSpeedLimitY(float v) { speedLimitY = v; }
  void SetIgnoreYComponent(bool v) { ignoreYComponent = v; }
  void SetCustomHeading(const zNPCSteeringDest& d) { customHeading = d; }
  float GetSpeedLimitXZ() const { return speedLimitXZ; }

  zNPCSteering* steering = nullptr;
  zNPCBase* npcBase = nullptr;
  zNPCEntity* npcEntity = nullptr;
  zWallNetPositionXZ* wallNetPosition = nullptr;
  eHeadingCalcType headingCalcType = eHeadingCalcType_UseAcc;
  zNPCSteeringDest customHeading;
  float speedLimitXZ = 8.0f;
  float speedLimitY = 19.0f;
  bool gravityEnabled = true;
  bool forceApplyGravity = false;
  bool turnSpringEnabled = true;
  bool ignoreYComponent = true;
  u8 movementStyle = 0;
  float maxAcc = 0.0f;
  zNPCSteeringVecLimiter accLimiter;

 protected:
  // Budget a with a spherical limiter of a.
  void SetSphericalMaxAcc(float a);
};

class zNPCSteeringStopControl : public zNPCSteeringControl {
 public:
  zNPCSteeringStopControl() { maxAcc = 10.0f; }
};

class zNPCSteeringMoveToControl : public zNPCSteeringControl {
 public:
  zNPCSteeringMoveToControl();

  zWanderData wanderData;
  zWallAvoidanceData wallAvoidanceData;
  zPlayerAvoidanceData playerAvoidanceData;
  zObjectAvoidanceData objectAvoidanceData;
  zNPCSteeringDest destination;
  zPIDController3 pidController;
  float arriveTolerance2 = 0.0f;
  s32 arriveToDest = 0;
  bool useWallNet = false;
  zNPCSteeringAccumulator accAccum;
  zWallNetDestinationXZ wallNetDestination;
};

// Escorting uses the move-to part's records and accumulates into its own.
class zNPCSteeringEscortControl : public zNPCSteeringMoveToControl {
 public:
  zNPCSteeringEscortControl();

  zWanderData wanderData;
  zWallAvoidanceData wallAvoidanceData;
  zNPCSteeringAccumulator accAccum;
};

class zNPCSteeringJumpControl : public zNPCSteeringControl {
 public:
  zNPCSteeringJumpControl();

  float apexHeight = 0.0f;
  float launchVelXZ = 0.0f;
  float maxLaunchVelY = 0.0f;
  zNPCSteeringDest destination;
  zNPCSteeringAccumulator accAccum;
  bool useHeight = false;
  float windupTime = 0.0f;
  bool jumped = false;
  float timeSinceStart = 0.0f;
};

class zSteeringPath;

class zNPCSteeringFollowPathControl : public zNPCSteeringControl {
 public:
  zNPCSteeringFollowPathControl();

  zWanderData wanderData;
  zNPCSteeringAccumulator accAccum;
  zSteeringPath* path = nullptr;
};

// --- Steering paths ------------------------------------------------------------------------

// The corridor a path-following control keeps an NPC inside.
class zSteeringPath {
 public:
  virtual ~zSteeringPath() = default;
  virtual bool IsPathEnd() const { return false; }

  float halfWidth = 0.5f;
  float halfWidthSqr = 0.25f;
};

class zSteeringPathLine : public zSteeringPath {
 public:
  xRay3 line{};
};

class zSteeringPathSpline : public zSteeringPath {
 public:
  xSpline3* spline = nullptr;
};

// A walk along a move-point graph, one leg (a segment or a spline) at a time.
class zSteeringPathMovePoints : public zSteeringPath {
 public:
  // No move point to walk to: the path has ended.
  bool IsPathEnd() const override { return currMP == nullptr; }

  xMovePoint* currMP = nullptr;
  xMovePoint* prevMP = nullptr;
  zSteeringPathLine linePath;
  zSteeringPathSpline splinePath;
  zSteeringPath* currPath = nullptr;
  float arriveTol2 = 0.001f;
};
