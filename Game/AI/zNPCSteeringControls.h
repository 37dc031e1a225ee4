// The steering controls that NPC behaviour-tree actions own as members, the
// behaviour records embedded in them and the steering paths of the
// path-following control, with the values their constructors set. A control
// is the acceleration source the NPC's steering integrates while the control
// is attached; actions set its parameters and attach it.
//
//   zNPCSteeringMoveToControl c;        // wander off, wall avoidance on, useWallNet
//   c.SetMaxAcc(20.0f);                  // budget 20, limiter (20, 20, 20), not a sphere
//
// Here: construction, the setters, the arithmetic every control shares
// (accumulation within a budget, the direction limit, the friction brake),
// the base operations and the stop control. The steering component
// (Game/AI/zNPCSteering.h) calls the operations once per ApplySteering.
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Game/AI/zSteeringPath.h"
#include "Game/AI/zWallNet.h"
#include "Game/World/zPIDController.h"

class zNPCBase;
class zNPCEntity;
class zNPCSteering;
class xEnt;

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
  eHeadingCalcType_UseCustomPos = 8,
  eHeadingCalcType_UseCustomCalculation = 9,
};

// A steering destination: a point of its own (Set), or a point it follows
// (SetEnt: an entity's position). No pointer means no destination. A copy
// of a destination set with Set points at its own dest; one set with SetEnt
// keeps following the entity.
struct zNPCSteeringDest {
  zNPCSteeringDest() = default;
  zNPCSteeringDest(const zNPCSteeringDest& o) : dest(o.dest), pDest(o.pDest == &o.dest ? &dest : o.pDest) {}
  zNPCSteeringDest& operator=(const zNPCSteeringDest& o) {
    dest = o.dest;
    pDest = o.pDest == &o.dest ? &dest : o.pDest;
    return *this;
  }
  void Set(const xVec3& v) {
    dest = v;
    pDest = &dest;
  }
  void SetEnt(const xEnt* ent);
  void Clear() { pDest = nullptr; }
  bool IsSet() const { return pDest != nullptr; }
  // The point, or null for no destination.
  const xVec3* Get() const { return pDest; }

  xVec3 dest{0, 0, 0};
  const xVec3* pDest = nullptr;
};

// A steering term: a direction and a magnitude.
struct zNPCSteeringVec {
  // dir = v normalised (left as it is when tiny), mag = v's length.
  void Set(const xVec3& v);
  void Set(const xVec3& v, float m) {
    dir = v;
    mag = m;
  }

  xVec3 dir{0, 0, 0};
  float mag = 0.0f;
};

// A per-direction acceleration limit: a sphere (the x component in every
// direction) or an ellipsoid in the NPC's frame.
struct zNPCSteeringVecLimiter {
  void Set(float x, float y, float z) {
    limitV = xVec3{x, y, z};
    isSphere = false;
  }
  // The limit along dir (world) for an NPC whose frame is orientation: the
  // distance to the ellipsoid's surface along dir.
  float Get(const xVec3& dir, const xMat3x3& orientation) const;

  xVec3 limitV{1, 1, 1};
  bool isSphere = true;
};

// The sum of the terms a control adds up within its budget; the magnitude
// is the sum of the magnitudes added, not the length of the sum.
struct zNPCSteeringAccumulator {
  void Reset() {
    curAccumulatedVec = xVec3{0, 0, 0};
    curAccumulatedMag = 0.0f;
  }
  // Adds the term within the budget (the last term is cut); true once the
  // budget is spent.
  bool Accumulate(float budget, const zNPCSteeringVec& vec);

  xVec3 curAccumulatedVec{0, 0, 0};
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

// The base of every control.
class zNPCSteeringControl {
 public:
  virtual ~zNPCSteeringControl() = default;

  // Attached in place of previous (null for none).
  virtual void Enter(zNPCSteeringControl* /*previous*/) {}
  virtual void Exit() {}
  // The acceleration wanted this step; acc comes in zero.
  virtual void CalculateAcc(xVec3* /*acc*/, float /*dt*/) {}
  // The avoidance acceleration (never cut by the budget); acc comes in zero.
  virtual void CalculateAvoidanceAcc(xVec3* /*acc*/, float /*dt*/) {}
  // True when constrainedVel replaces the wanted velocity.
  virtual bool CalculateVelConstraints(const xVec3& /*oldVel*/, const xVec3& /*integratedVel*/, float /*dt*/,
                                       xVec3* /*constrainedVel*/) {
    return false;
  }

  // The brake: integratedVel's horizontal part slowed by frictionAcc over
  // dt, stopped when it would stop within the step; false (nothing
  // written) when it has no horizontal part.
  static bool ApplyFrictionVel(float frictionAcc, const xVec3& integratedVel, float dt, xVec3* constrained);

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

// Brakes the NPC with its budget as friction; asks for no acceleration.
class zNPCSteeringStopControl : public zNPCSteeringControl {
 public:
  zNPCSteeringStopControl() { maxAcc = 10.0f; }
  bool CalculateVelConstraints(const xVec3& oldVel, const xVec3& integratedVel, float dt,
                               xVec3* constrainedVel) override;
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

class zNPCSteeringFollowPathControl : public zNPCSteeringControl {
 public:
  zNPCSteeringFollowPathControl();

  zWanderData wanderData;
  zNPCSteeringAccumulator accAccum;
  zSteeringPath* path = nullptr;
};
