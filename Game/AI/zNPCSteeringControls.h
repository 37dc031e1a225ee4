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

// The follow-player control's object avoidance.
struct zFollowObjectAvoidanceData {
  float avoidanceMinAcc = 0.0f;
  float avoidanceMaxAcc = 0.0f;
  float avoidanceTime = 0.0f;
  float avoidanceMinDist = 0.0f;
  float avoidanceSphereRad = 0.0f;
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

  // The acceleration that brings the NPC's velocity to desiredVel in dt
  // (its y difference dropped with ignoreY), cut by limiter along its
  // direction: straight at it (movementStyle 0) or by turning (1: sideways
  // at full rate when the target is behind, forward by the speed
  // difference). False, out untouched, when the velocity is already there;
  // other styles leave out untouched.
  bool GetVelCorrectionAcc(const xVec3& desiredVel, const zNPCSteeringVecLimiter& limiter, zNPCSteeringVec* out,
                           float dt, bool ignoreY) const;
  // Away from the walls a circle of the NPC's horizontal radius meets when
  // swept along its horizontal velocity for data.avoidanceTime: the mean of
  // the walls' normals, each by how near it is. False for no wall.
  bool GetWallAvoidanceAcc(const zWallAvoidanceData& data, zNPCSteeringVec* out) const;
  // A jittered point ahead of the NPC, turned by its heading.
  bool GetWanderAcc(zWanderData& data, zNPCSteeringVec* out, float dt) const;
  // Away from every player nearer than data.avoidanceMaxDist.
  bool GetPlayerAvoidanceAcc(const zPlayerAvoidanceData& data, zNPCSteeringVec* out) const;

 protected:
  // Budget a with a spherical limiter of a.
  void SetSphericalMaxAcc(float a);
  // The steered entity's position and velocity (zero without one).
  xVec3 NPCPosition() const;
  xVec3 NPCVelocity() const;
  // Wall avoidance into accum; the steering's drunken angle cleared when a
  // wall answers. True once the budget is spent.
  bool AccumulateWallAvoidance(const zWallAvoidanceData& data, zNPCSteeringAccumulator& accum, float budget);
};

// Brakes the NPC with its budget as friction; asks for no acceleration.
class zNPCSteeringStopControl : public zNPCSteeringControl {
 public:
  zNPCSteeringStopControl() { maxAcc = 10.0f; }
  bool CalculateVelConstraints(const xVec3& oldVel, const xVec3& integratedVel, float dt,
                               xVec3* constrainedVel) override;
};

// Wanders, keeping off the walls.
class zNPCSteeringWanderControl : public zNPCSteeringControl {
 public:
  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override;

  zWanderData wanderData;
  zWallAvoidanceData wallAvoidanceData;
  zNPCSteeringAccumulator accAccum;
};

// Runs straight away from fleeDestination (horizontally), keeping off the
// walls, and wanders with what budget is left.
class zNPCSteeringFleeControl : public zNPCSteeringControl {
 public:
  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override;
  bool GetFleeAcc(zNPCSteeringVec* out, float dt) const;

  zWanderData wanderData;
  zWallAvoidanceData wallAvoidanceData;
  zNPCSteeringDest fleeDestination;
  zNPCSteeringAccumulator accAccum;
};

// Seeks or arrives at its destination, wanders with what budget is left;
// avoids walls and players apart from the budget.
class zNPCSteeringMoveToControl : public zNPCSteeringControl {
 public:
  zNPCSteeringMoveToControl();

  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override;
  void CalculateAvoidanceAcc(xVec3* acc, float dt) override;
  // Towards the destination at speedLimitXZ, turned by the drunken walk.
  virtual bool GetSeekAcc(zNPCSteeringVec* vec, float dt);
  // Towards the destination through the PID controller; braking within
  // arriveTolerance2.
  virtual bool GetArriveAcc(zNPCSteeringVec* vec, float dt);
  // The destination's point, or null.
  const xVec3* GetReachableDest() const { return destination.Get(); }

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

  void CalculateAcc(xVec3* acc, float dt) override;
  // Towards the destination (at most 12 units of velocity) plus the first
  // player's velocity.
  bool GetEscortAcc(zNPCSteeringVec* out, float dt) const;

  zWanderData wanderData;
  zWallAvoidanceData wallAvoidanceData;
  zNPCSteeringAccumulator accAccum;
};

// Follows a player: seeks or arrives like the move-to control, keeping off
// the walls first.
class zNPCSteeringFollowPlayerControl : public zNPCSteeringMoveToControl {
 public:
  void CalculateAcc(xVec3* acc, float dt) override;

  class zNetPlayer* player = nullptr;
  zFollowObjectAvoidanceData followObjectAvoidanceData;
};

// Launches once its wind-up has passed: the velocity change to a jump that
// reaches the destination, in one step.
class zNPCSteeringJumpControl : public zNPCSteeringControl {
 public:
  zNPCSteeringJumpControl();

  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override;
  // In the launch step the wanted velocity is the launch velocity itself:
  // the launch is far above the control's budget, which would otherwise
  // cut it to a hop.
  bool CalculateVelConstraints(const xVec3& oldVel, const xVec3& integratedVel, float dt,
                               xVec3* constrainedVel) override;
  void SetDestination(const xVec3* p) {
    if (p) destination.Set(*p);
  }
  // The launch velocity from from to to: through an apex apexHeight above
  // the higher end (useHeight), else at launchVelXZ horizontally; y at
  // most maxLaunchVelY. A launch by speed to a point straight above or
  // below answers false (no horizontal distance to cover).
  bool GetJumpVel(const xVec3& from, const xVec3& to, float gravity, xVec3* vel) const;

  float apexHeight = 0.0f;
  float launchVelXZ = 0.0f;
  float maxLaunchVelY = 0.0f;
  zNPCSteeringDest destination;
  zNPCSteeringAccumulator accAccum;
  bool useHeight = false;
  float windupTime = 0.0f;
  bool jumped = false;
  float timeSinceStart = 0.0f;
  // The launch velocity, to be applied by this step's constraint.
  bool launching = false;
  xVec3 launchVel{0, 0, 0};
};

// Follows its path: back towards a point ahead on it whenever the NPC is
// about to leave it, wandering inside a path with a width; brakes once the
// path has ended.
class zNPCSteeringFollowPathControl : public zNPCSteeringControl {
 public:
  zNPCSteeringFollowPathControl();

  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override;
  bool CalculateVelConstraints(const xVec3& oldVel, const xVec3& integratedVel, float dt,
                               xVec3* constrainedVel) override;

  zWanderData wanderData;
  zNPCSteeringAccumulator accAccum;
  zSteeringPath* path = nullptr;
};

// Floats by floatAcc, without gravity and in all three directions.
class zNPCSteeringFloatControl : public zNPCSteeringControl {
 public:
  void Enter(zNPCSteeringControl* previous) override;
  void CalculateAcc(xVec3* acc, float dt) override { *acc = floatAcc * dt; }

  xVec3 floatAcc{0, 0, 0};
};
