// The NPC leaves of the behaviour trees: the family-3 actions and conditions
// that act on and test the NPC whose client runs the tree (the trainer and
// the studio's partners among them). Each row is registered with the
// builders by type id (the xStrHash of its schema type name) with its class
// and its creation: "N" zNPCBTAction::Create (which also calls Initialize),
// "F" zBTFactory::Create without Initialize; conditions by
// zNPCBTCondition::Create.
//
//   zBTAction* jump = npcActions.Build(xStrHash("Action_NPC_Jump"), record);
//   static_cast<zNPCBTJumpAction*>(jump)->jumpControl.apexHeight;   // 2.0
//
// Built here: the classes with their embedded steering controls, animation
// settings and paths at their construction defaults, the shared Initialize
// of the move-to and stand-still families, and the rows whose run the
// catalogue fixes (finish at once, do nothing, always fail, never finish,
// the constant conditions,
// "Condition_NPC_Probability", the one Evaluate of the two player-attack
// conditions). What the other rows do while they run is in the files named
// beside each family below. Main thread only.
#pragma once

#include "Game/AI/zBTCatalogueNodes.h"
#include "Game/AI/zBlackboard.h"
#include "Game/AI/zNPCSteeringControls.h"
#include "Game/AI/zPathFinder.h"

// The schema type name of an NPC catalogue row; null for another type id.
const char* zNPCBTCatalogueTypeName(u32 typeId);

// --- Embedded objects ----------------------------------------------------------------------

// The NPC's movement styles (the template's movement table), and a custom
// one named by an action.
enum eNPCMoveType : u32 {
  eNPCMoveType_Mosey = 0,
  eNPCMoveType_Walk = 1,
  eNPCMoveType_Jog = 2,
  eNPCMoveType_Run = 3,
  eNPCMoveType_Sprint = 4,
  eNPCMoveType_Stalk = 5,
  eNPCMoveType_Charge = 6,
  eNPCMoveType_Reposition = 7,
  eNPCMoveType_Custom = 8,
};

// The animation an action plays (Game/AI/zNPCBTManager.cpp).
struct zNPCBTActionAnim {
  // The name's state id (0 for no or an empty name).
  void Init(const char* name, float blend, float start);
  // The state id, named "UNKNOWN".
  void Init(unsigned stateId, float blend, float start);
  // The style's animation ("WALK", ...), customName for Custom, otherName
  // for any other; blend 0.2, start 0.
  void SetAnimation(eNPCMoveType type, const char* customName, const char* otherName);
  // Starts the animation unless it is disabled, has no id, or (without
  // force) is the NPC's current one and still playing.
  void StartOnNPC(zNPCEntity* npc, bool force);
  void StartInstanceAnimOnNPC(zNPCEntity* npc, bool force);

  const char* animationName = nullptr;
  u32 animStateID = 0;
  float blendTime = 0.2f;
  float animStartTime = 0.0f;
  float leanMaxAngle = 0.0f;
  bool enabled = true;

 private:
  bool Wanted(zNPCEntity* npc, bool force) const;
};

// Whether a moving NPC is stuck: its velocity averaged over the frames of a
// stretch of time against the velocity it wanted. Every 5 frames the
// averages are compared: moving at more than a quarter of the wanted speed
// and within 85 degrees of the wanted direction clears the timer, anything
// else adds the averaged duration to it.
struct zNPCBTStuckCheck {
  void Update(const xVec3& desiredVel, const xVec3& actualVel, float dt, zNPCBase* npc);

  float stuckVel2 = 0.01f;
  float stuckTime = 0.5f;
  float timer = 0.0f;
  s32 framesAveraged = 0;
  xVec3 totalDesiredVel{0, 0, 0};
  xVec3 totalActualVel{0, 0, 0};
  float durationOfAveragedFrames = 0.0f;
};

// How far a path follower may stray while it makes no headway: grows while
// the speed stays below stuckVel2 (squared), back to 1 once it moves.
struct zNPCBTStuckRangeMultiplier {
  void Update(const xVec3& velocity, float dt);

  float stuckVel2 = 0.1f;
  float multiplierRate = 2.0f;
  float maxMultiplier = 20.0f;
  float curMultiplier = 1.0f;
};

// --- How the rows answer -------------------------------------------------------------------

// An action whose release hook repeats its End.
template <class Base>
class zBTEndAtReleaseAction : public Base {
 public:
  void Release() override { this->End(); }
};

using zBTCompletingNPCAction = zBTConstantAction<zNPCBTAction, eTaskState_Complete>;
using zBTRunningNPCAction = zBTConstantAction<zNPCBTAction, eTaskState_Running>;
using zBTFailingNPCAction = zBTConstantAction<zNPCBTAction, eTaskState_Fail>;
using zBTFalseNPCCondition = zBTConstantCondition<zNPCBTCondition, false>;

// --- The families --------------------------------------------------------------------------

namespace Vuva {
struct NPC_Action_MovementData;
struct Action_NPC_MoveTo;
}  // namespace Vuva
class xMovePoint;
class zNetPlayer;

namespace BT_Utility {
// The steering limits of a movement style: the template's entry for
// moveType, or the arguments for eNPCMoveType_Custom (every float -1 and
// both flags false without a template). Speeds and accelerations only when
// positive, a turning radius as a sideways limit of speed^2 / radius, the
// steering's spring and drunken walk only where the value is not -1.
// Nothing without a control.
void SetMovementLimits(zNPCBase* npc, zNPCSteering* steering, zNPCSteeringControl* control, eNPCMoveType moveType,
                       float maxSpeed, float maxAcc, float turningRadius, float turnSpring, float maxDrunkenAngle,
                       float maxDrunkenAngleChange, float drunkenTaperDistance, bool startDrunk,
                       bool resetDrunkenness);
// The same from a record's movement data (its angles in degrees).
void SetMovementLimits(zNPCBase* npc, zNPCSteeringControl* control, eNPCMoveType moveType,
                       const Vuva::NPC_Action_MovementData& data);
// Whether the NPC can walk straight from a to b: both in one wall net for
// it, the segment crossing none of that net's walls (horizontally).
bool IsWalkable(const zNPCBase* npc, const xVec3* a, const xVec3* b);
// The move point of the network around mp nearest pos (horizontally) that
// the NPC can walk straight to from pos; null for networks of 200 points
// or more.
xMovePoint* NetworkGetClosestWalkable(const zNPCBase* npc, xMovePoint* mp, const xVec3& pos);
}  // namespace BT_Utility

// Moving to a destination; the base of the move-to family
// (Game/AI/zNPCBTMoveActions.cpp). The destination comes from
// UpdateDestination every frame (here the blackboard's
// NPC_VAR_CURRENT_DESTINATION), straight or along a path the path finder
// finds on the wall nets; success on arrival, failure when stuck.
class zNPCBTMoveToAction : public zNPCBTAction {
 public:
  static constexpr u32 kEventStuck = 0xBC49F7B0;   // "Stuck", to itself
  static constexpr u32 kEventJumpTo = 0xD07FD226;  // "NPC Jump To": three floats

  u32 GetTypeID() const override;
  // Ends with success on arrival.
  void Initialize() override { endWhenArrived = true; }
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;
  // This frame's destination into SetDestination.
  virtual void UpdateDestination();
  // The control the action steers with.
  virtual zNPCSteeringMoveToControl* SteeringControl() { return &moveToControl; }

  // The control's destination, or the path finder's goal (searched again
  // only when it moved by more than sqrt(0.1) and no throttle runs).
  void SetDestination(const xVec3& v);
  void UpdateFinalDestination(const xVec3& v);
  void UpdatePathFinding(float dt);
  bool IsArrived() const;

  const Vuva::Action_NPC_MoveTo* asset = nullptr;
  zNPCSteeringMoveToControl moveToControl;
  zNPCBTActionAnim actionAnim;
  zNPCBTStuckCheck stuckCheck;
  bool endWhenArrived = false;
  zPathFinder pathFinder;
  xVec3 currentDest{0, 0, 0};
  xVec3 finalDest{0, 0, 0};
  xVec3 oldVelocity{0, 0, 0};
  float updateDestTimer = 0.0f;
  float updatePathTimer = 0.0f;
  eNavLinkActionCode actionCode = eNavLinkActionCode_None;
  ePathEvalResult pathResult = ePathEvalResult_Ok;
  bool pathFinderSetupDone = false;
  float animationSpeed = 0.0f;
  zNPCSearchMapLinkCostCalculator costCalculator;

 protected:
  const Vuva::Action_NPC_MoveTo& Record() const;
  bool UsesPathFinding() const;
  // The movement limits, heading, tolerance, arrive flag and avoidance
  // switches from the record; the stuck timer cleared.
  void InitMovement();
  // With path finding: the finder set up for the NPC, timers cleared, the
  // control's destination the NPC's own position.
  void InitPathFinder();
  // A flying NPC steers and wanders in three dimensions.
  void FlyingFix();
  // The movement animation started and its speed kept; the control
  // attached.
  void StartMoving(const char* name);
  // The follow kinds' Begin: "MOVE", limits, path finder, this frame's
  // destination, the control attached before the animation starts.
  void BeginFollowing(bool flyingFix);
  zBlackboard* Board() const;
};

// Follows the record's point of interest, a player predicted ahead when
// asked to.
class zNPCBTFollowAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  // Reports the arrival when what it followed is a player.
  eTaskState Update(float dt) override;
  void UpdateDestination() override;

  const xBase* followed = nullptr;  // what the point of interest last named
};

// Follows the nearest player that is not AI.
class zNPCBTFollowPlayerAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  void UpdateDestination() override;
};

// Escorts the first player: chases its position and adds its velocity;
// never ends by arriving.
class zNPCBTEscortAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  void UpdateDestination() override;
  zNPCSteeringMoveToControl* SteeringControl() override { return &escortControl; }

  zNPCSteeringEscortControl escortControl;
};

// Runs from a player (or to the blackboard's flee point, or along its flee
// direction), to the first of fourteen candidate points around the way
// away that lies on the NPC's wall nets.
class zNPCBTFleeAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  void UpdateDestination() override;
  // Candidate i (0..n-1) on side sign: 5 ahead turned from baseYaw by
  // i * pi / (n - 1) * sign.
  static xVec3 ComputeCandidateDest(int i, float sign, int n, float baseYaw, const xVec3& position);

  zNetPlayer* player = nullptr;
};

// Flits between random points of its wall net (or around itself), a new
// one whenever it arrives or gets stuck; done when its animation stops.
class zNPCBTFlutterAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void UpdateDestination() override;
};

// Circles a player at 5.2 to 6 units, changing direction every 3 to 8 s;
// done when "ORBIT" stops.
class zNPCBTOrbitAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;

  zNPCBTActionAnim orbitAnim;
  zNetPlayer* player = nullptr;
  bool orbitLeft = false;
  float orbitTimer = 0.0f;
  float orbitExpireTime = 0.0f;
  float orbitRadius = 0.0f;
};

// Goes to the blackboard's destination through the NPC's move-point
// network when it cannot walk there straight, each waypoint shifted
// sideways by its lane (successive NPCs take successive lanes).
class zNPCBTPathThruMPsShiftedAction final : public zNPCBTMoveToAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;
  // The shift of the next NPC among lanes lanes, in percent (0 for one).
  static float NextLaneShift(u32 lanes);

  xVec3 pathThruDest{0, 0, 0};
  xMovePoint* startMP = nullptr;
  xMovePoint* endMP = nullptr;
  xMovePoint* currentMP = nullptr;
  xMovePoint* nextMP = nullptr;

 private:
  void InitializeMPs();
};

// Standing still with an animation, the idle cycle with fidgets
// (Game/AI/zNPCBTAnimActions.cpp); the base of the stand-still family.
class zNPCBTIdleAction : public zNPCBTAction {
 public:
  enum IdleType : u32 { Normal = 0, FidgetCommon = 1, FidgetRare = 2 };

  u32 GetTypeID() const override;
  // The NPC keeps the heading it had.
  void Initialize() override { stopControl.headingCalcType = eHeadingCalcType_UsePreviousFrameHeading; }
  // The record's fidget flag.
  void Setup(const Vuva::ActionBase* asset) override;
  // "IDLE" (the NPC's idle variant when it has one) started, the stop
  // control attached.
  void Begin() override;
  // Success once the animation stopped; with fidgets, after two loops of
  // the idle or one of a fidget the next of IDLE, FIDGET_COMMON (every 3rd)
  // or FIDGET_RARE (every 9th) starts.
  eTaskState Update(float dt) override;
  void End() override;

  zNPCSteeringStopControl stopControl;
  zNPCBTActionAnim actionAnim;
  bool fidget = false;
  u32 animationPlays = 0;
  IdleType idleType = Normal;

 private:
  // Starts name N, or the NPC's numbered variant of it.
  void Start(const char* name);
  bool Has(const char* name) const;
  char variantName[32] = {};
};

// --- Combat (Game/AI/zNPCBTCombatActions.cpp) ---

// Plays a reaction animation while the stop control holds the NPC; success
// once the animation has stopped.
class zNPCBTReactionAction : public zNPCBTIdleAction {
 public:
  void Setup(const Vuva::ActionBase*) override {}
  eTaskState Update(float dt) override;

 protected:
  // The animation started (blend 0.2, from 0), the stop control attached.
  void StartReaction(const char* name);
};

// "HIT"; each finished hit counts in NPC_VAR_HIT_COUNT. Keeps the stop
// control's own heading rule.
class zNPCBTHitAction final : public zNPCBTReactionAction {
 public:
  u32 GetTypeID() const override;
  void Initialize() override {}
  void Begin() override { StartReaction("HIT"); }
  void End() override;
};

// "Stunned" to the NPC, its velocity killed, then "STUN".
class zNPCBTStunAction final : public zNPCBTReactionAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
};

class zNPCBTStrikeAction final : public zNPCBTReactionAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override { StartReaction("STRIKE"); }
};

// "DEFEATED" (unless the record skips it), then the NPC killed and removed
// and told "NPC Defeated".
class zNPCBTDefeatedAction final : public zNPCBTReactionAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;

  bool skipAnimation = false;
};

// A leaf whose work is one update.
#define ZBT_NPC_DECLARE_STEP(cls)                \
  class cls final : public zNPCBTAction {        \
   public:                                       \
    u32 GetTypeID() const override;              \
    eTaskState Update(float dt) override;        \
  };

// Hit points, hit profile, hit-spot scale, switched-off hits and damage:
// each sets its value on the NPC's combat and succeeds, or fails without one.
ZBT_NPC_DECLARE_STEP(zNPCBTSetHitProfileAction)
ZBT_NPC_DECLARE_STEP(zNPCBTSetHitSpotsDamageScaleAction)
ZBT_NPC_DECLARE_STEP(zNPCBTSetCurrentHitPointsAction)
ZBT_NPC_DECLARE_STEP(zNPCBTSetInvulnerableAction)
ZBT_NPC_DECLARE_STEP(zNPCBTSetUndamageableAction)
// The NPC's autoTargetable flag from the record; succeeds.
ZBT_NPC_DECLARE_STEP(zNPCBTSetAutoTargetableAction)
// KillAndRemove(false, false, false); KillAndRemove(true, true, false).
ZBT_NPC_DECLARE_STEP(zNPCBTKillAction)
ZBT_NPC_DECLARE_STEP(zNPCBTRemoveAction)
// The perception's main target becomes its attack-slot target; an NPC
// target succeeds; a player target needs the scene's regulator
// (zNPCRegulator::OfScene) to admit the NPC: fewer attackers than the
// rule's maximum, CanNPCAttack, and the player taking it as an attacker.
// Without a regulator or a target it fails.
ZBT_NPC_DECLARE_STEP(zNPCBTClaimAttackSlotAction)
// A player attack-slot target lets the NPC go.
ZBT_NPC_DECLARE_STEP(zNPCBTReleaseAttackSlotAction)
// A sound alert of the record's class from where the NPC stands: heard by
// its teammates as coming from its main target (nothing without one), or by
// its enemies as coming from the NPC. Always succeeds.
ZBT_NPC_DECLARE_STEP(zNPCBTEmitSoundAlertAction)
// The attack slot of the record's blackboard player (or the current one):
// requested for the record's time (success when granted), or released after
// its delay; failure without a player.
ZBT_NPC_DECLARE_STEP(zNPCBTRequestAttackAction)
ZBT_NPC_DECLARE_STEP(zNPCBTReleaseAttackAction)
// The record's explosion set off with the NPC as its source (or none) at
// the NPC's matrix, or at the record's point of interest; failure when the
// explosion record is not loaded or the point cannot be resolved.
ZBT_NPC_DECLARE_STEP(zNPCBTExplosionAction)
ZBT_NPC_DECLARE_STEP(zNPCBTExplosionAtPOIAction)
// The NPC's model draws the record's texture choice in the record's swap
// slot (zNPCEntity::SetDiffuseTexture). Always succeeds.
ZBT_NPC_DECLARE_STEP(zNPCBTSetDiffuseTextureAction)
#undef ZBT_NPC_DECLARE_STEP

// Damage to the players near the NPC, each player spared for a while after
// a hit (a timer per player slot).
class zNPCBTPlayerDamageAction : public zNPCBTAction {
 public:
  static constexpr u32 kMaxPlayers = 4;
  void Begin() override;

  float damageTimers[kMaxPlayers] = {};
};

// Damages each player within range (and in sight when the record asks),
// pushed away from the NPC; a player hit is spared for 0.2 s.
class zNPCBTDamagePlayerInRangeAction final : public zNPCBTPlayerDamageAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// Damages the players a growing ring reaches between the record's heights;
// a player hit is spared for 1 s. Success once the wave's time is up.
class zNPCBTDamagePlayerShockwaveAction final : public zNPCBTPlayerDamageAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;

  float time = 0.0f;
};

// Brakes the NPC by the record's acceleration until the tree leaves it, or
// stops it at once and succeeds (StopInstantly)
// (Game/AI/zNPCBTLocomotionActions.cpp).
class zNPCBTStopAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Initialize() override { stopControl.headingCalcType = eHeadingCalcType_UsePreviousFrameHeading; }
  // acceleration and headingCalcType from the record.
  void Setup(const Vuva::ActionBase* asset) override;
  // The stop control with acceleration as its budget and the heading rule
  // attached.
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  zNPCSteeringStopControl stopControl;
  eHeadingCalcType headingCalcType = eHeadingCalcType_UsePreviousFrameHeading;
  float acceleration = 0.0f;
};

// Turning or playing an animation while a stop control holds the NPC.
class zNPCBTStopAnimAction : public zNPCBTAction {
 public:
  zNPCSteeringStopControl stopControl;
  zNPCBTActionAnim actionAnim;
};

// Brakes to a stop while it plays its animation, turning to face what the
// event in its variable names ("NPC Face Target": an entity) or keeping its
// heading ("NPC Face Nothing"); fails for any other event, a target that
// is no entity or an animation the NPC lacks; succeeds when the animation
// stops.
class zNPCBTFaceFromEventAction final : public zNPCBTStopAnimAction {
 public:
  static constexpr u32 kEventFaceNothing = 0x057AE2C7;
  static constexpr u32 kEventFaceTarget = 0x7FBBF77F;

  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  u32 animID = 0;
  u32 eventVarID = 0;
  bool valid = false;
  zNPCSteeringDest target;
  float acceleration = 0.0f;
};

// Jumps to a point: wind-up (JUMP_START when the NPC has it), in the air
// (JUMP) until the NPC touches the floor, landing (JUMP_END when it has it);
// succeeds once landed (Game/AI/zNPCBTLocomotionActions.cpp).
class zNPCBTJumpAction final : public zNPCBTAction {
 public:
  enum : u32 { kWindup = 0, kInTheAir = 1, kLanding = 2 };

  u32 GetTypeID() const override;
  // The NPC faces where it flies.
  void Initialize() override { jumpControl.headingCalcType = eHeadingCalcType_UseVel; }
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  zNPCSteeringJumpControl jumpControl;
  zNPCBTActionAnim actionAnim;
  u32 jumpState = kWindup;
  bool useJumpStartAnim = false;
  bool useJumpEndAnim = false;
  const char* jumpAnimName = "JUMP";
  const char* jumpStartAnimName = "JUMP_START";
  const char* jumpEndAnimName = "JUMP_END";
};

// Walks a move-point path inside a corridor of the record's width, from
// the move point its event named (else NPC_VAR_TARGET_MP, else the NPC's
// own) along random children; success when the path ends, failure when it
// never starts or the NPC stands nearly still for 9.5 s. The last point
// reached is left in NPC_VAR_TARGET_MP.
class zNPCBTPathFollowMPAction final : public zNPCBTAction {
 public:
  static constexpr u32 kEventFollowPath = 0x9A75D58B;  // bytes 0-3 a move type, 8-15 a move point's uid

  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  zNPCSteeringFollowPathControl followControl;
  zNPCBTActionAnim actionAnim;
  zNPCBTStuckRangeMultiplier stuckRangeMultiplier;
  zSteeringPathMovePoints path;
  float arriveTol2 = 0.0f;
};

// Moves the NPC in one frame to the direction marker an "NPC Teleport"
// event named (taking the marker's yaw), or with key 0 to the blackboard's
// destination (keeping its rotation); fails without moving it when the
// event or the marker's place is missing.
class zNPCBTTeleportAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  eTaskState Update(float dt) override;

  xMat4x3 destMat{};
  u32 destVar = 0;
};

// Sets the NPC's flying flag to the record's value and succeeds.
class zNPCBTSetFlyingAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// Sets the NPC's hovering flag to the record's value and succeeds.
class zNPCBTSetHoveringAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// The one Evaluate of the two player-attack conditions: the player variable
// is read and nothing is tested, so both answer false.
class zNPCBTPlayerAttackCondition : public zBTFalseNPCCondition {};

namespace Vuva {

// "Condition_NPC_Probability" (8 bytes).
struct Condition_NPC_Probability {
  FloatValueUnion Probability;  // 0 to 1
};
static_assert(sizeof(Condition_NPC_Probability) == 8);
extern const Schema::Record kCondition_NPC_ProbabilityRecord;

}  // namespace Vuva

// True when a fresh xurand draw is below the probability (a literal or a
// float variable of the NPC's blackboard); false when it cannot be read.
class zNPCBTProbabilityCondition final : public zNPCBTCondition {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override;
};

// --- The rows ------------------------------------------------------------------------------

// X(schema type name, class, base, creation F or N, declared by the table
// (F final, B a base of another row) or above (H))
#define ZBT_NPC_ACTIONS(X) \
  X("Action_NPC_ApplyExternalForce", zNPCBTApplyExternalForceAction, zNPCBTAction, N, H) \
  X("Action_NPC_ApplyExternalImpulse", zNPCBTApplyExternalImpulseAction, zNPCBTAction, N, H) \
  X("Action_NPC_ApplyKnockback", zNPCBTApplyKnockbackAction, zNPCBTAction, N, H) \
  X("Action_NPC_BadgeCollected", zNPCBTBadgeCollectedAction, zBTFailingNPCAction, N, F) \
  X("Action_NPC_BossMeterHide", zNPCBTActionBossMeterHide, zBTCompletingNPCAction, F, F) \
  X("Action_NPC_BossMeterSet", zNPCBTActionBossMeterSet, zBTCompletingNPCAction, F, F) \
  X("Action_NPC_BossMeterSetSecondary", zNPCBTActionBossMeterSetSecondary, zBTCompletingNPCAction, F, F) \
  X("Action_NPC_BossMeterShow", zNPCBTActionBossMeterShow, zBTCompletingNPCAction, F, F) \
  X("Action_NPC_ClaimAttackSlot", zNPCBTClaimAttackSlotAction, zNPCBTAction, N, H) \
  X("Action_NPC_ClearDamageInfo", zNPCBTClearDamageInfoAction, zNPCBTAction, N, H) \
  X("Action_NPC_ClearElementalDamage", zNPCBTClearElementalDamageAction, zNPCBTAction, N, H) \
  X("Action_NPC_ColorMultiplierReset", zNPCBTColorMultiplierResetAction, zNPCBTAction, N, H) \
  X("Action_NPC_ColorMultiplierSet", zNPCBTColorMultiplierSetAction, zNPCBTAction, N, H) \
  X("Action_NPC_DamagePlayerInRange", zNPCBTDamagePlayerInRangeAction, zNPCBTAction, N, H) \
  X("Action_NPC_DamagePlayerOnContact", zNPCBTDamagePlayerOnContactAction, zBTRunningNPCAction, N, F) \
  X("Action_NPC_DamagePlayerShockwave", zNPCBTDamagePlayerShockwaveAction, zNPCBTAction, N, H) \
  X("Action_NPC_DamageSelf", zNPCBTDamageSelfAction, zNPCBTAction, N, H) \
  X("Action_NPC_Debug_Text", zNPCBTDebugTextAction, zBTCompletingNPCAction, N, F) \
  X("Action_NPC_Defeated", zNPCBTDefeatedAction, zNPCBTAction, N, H) \
  X("Action_NPC_EmitSoundAlert", zNPCBTEmitSoundAlertAction, zNPCBTAction, N, H) \
  X("Action_NPC_Escort", zNPCBTEscortAction, zNPCBTAction, N, H) \
  X("Action_NPC_Explosion", zNPCBTExplosionAction, zNPCBTAction, N, H) \
  X("Action_NPC_ExplosionAtPOI", zNPCBTExplosionAtPOIAction, zNPCBTAction, N, H) \
  X("Action_NPC_Extra_Collision", zNPCBTExtraCollisionAction, zNPCBTAction, N, H) \
  X("Action_NPC_FaceFromEvent", zNPCBTFaceFromEventAction, zNPCBTStopAnimAction, N, H) \
  X("Action_NPC_FadeIn", zNPCBTFadeInAction, zNPCBTAction, N, H) \
  X("Action_NPC_FadeOut", zNPCBTFadeOutAction, zNPCBTAction, N, H) \
  X("Action_NPC_Flee", zNPCBTFleeAction, zNPCBTMoveToAction, N, H) \
  X("Action_NPC_Flutter", zNPCBTFlutterAction, zNPCBTMoveToAction, N, H) \
  X("Action_NPC_Flying_Write_CurrentPosition", zNPCFlyingBTWriteCurrentPosition, zNPCBTWriteCurrentPosition, N, H) \
  X("Action_NPC_Flying_Write_InsideWallnet", zNPCFlyingBTWriteInsideWallnetAction, zNPCBTWriteInsideWallnetAction, N, H) \
  X("Action_NPC_Flying_Write_PlayerPosition", zNPCFlyingBTWritePlayerPositionAction, zNPCBTWritePlayerPositionAction, N, H) \
  X("Action_NPC_Flying_Write_WanderPosition", zNPCFlyingBTWriteWanderPositionAction, zNPCBTWriteWanderPositionAction, N, H) \
  X("Action_NPC_Follow", zNPCBTFollowAction, zNPCBTMoveToAction, N, H) \
  X("Action_NPC_FollowPlayer", zNPCBTFollowPlayerAction, zNPCBTMoveToAction, N, H) \
  X("Action_NPC_GenerateCollectibles", zNPCBTGenerateCollectiblesAction, zNPCBTAction, N, H) \
  X("Action_NPC_Hide", zNPCBTHideAction, zNPCBTAction, N, H) \
  X("Action_NPC_Hit", zNPCBTHitAction, zNPCBTAction, N, H) \
  X("Action_NPC_Idle", zNPCBTIdleAction, zNPCBTAction, N, H) \
  X("Action_NPC_IncrementDamageSum", zNPCBTIncrementDamageSumAction, zNPCBTAction, N, H) \
  X("Action_NPC_InstantSpawnNPC", zNPCBT_InstantSpawnNPC_Action, zNPCBTAction, N, H) \
  X("Action_NPC_Jump", zNPCBTJumpAction, zNPCBTAction, N, H) \
  X("Action_NPC_Kill", zNPCBTKillAction, zNPCBTAction, N, H) \
  X("Action_NPC_KnockbackPlayers", zNPCBTKnockbackPlayersAction, zBTCompletingNPCAction, N, F) \
  X("Action_NPC_LockMainTarget", zNPCBTLockMainTarget, zNPCBTAction, N, H) \
  X("Action_NPC_MoveTo", zNPCBTMoveToAction, zNPCBTAction, N, H) \
  X("Action_NPC_Orbit", zNPCBTOrbitAction, zNPCBTAction, N, H) \
  X("Action_NPC_PathFollowMP", zNPCBTPathFollowMPAction, zNPCBTAction, N, H) \
  X("Action_NPC_PathThruMPsShifted", zNPCBTPathThruMPsShiftedAction, zNPCBTMoveToAction, N, H) \
  X("Action_NPC_PauseHeadTracking", zNPCBTPauseHeadTrackingAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayAnimation", zNPCBTPlayAnimationAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayAnimationOverlayType", zNPCBTPlayAnimationOverlayTypeAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayAnimationType", zNPCBTPlayAnimationTypeAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayFX", zNPCBTPlayFXAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayFXAtPOI", zNPCBTPlayFXAtPOIAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayNPCFX", zNPCBTPlayNPCFXAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlayOneLiner", zNPCBTPlayOneLinerAction, zNPCBTAction, N, H) \
  X("Action_NPC_PlaySoundFX", zNPCBTPlaySoundFXAction, zNPCBTAction, N, H) \
  X("Action_NPC_PositionEntAtBone", zNPCBTPositionEntAtBoneAction, zNPCBTAction, N, H) \
  X("Action_NPC_RagdollBegin", zNPCBTRagdollBegin, zNPCBTAction, N, H) \
  X("Action_NPC_RagdollEnd", zNPCBTRagdollEnd, zNPCBTAction, N, H) \
  X("Action_NPC_ReleaseAttack", zNPCBTReleaseAttackAction, zNPCBTAction, N, H) \
  X("Action_NPC_ReleaseAttackSlot", zNPCBTReleaseAttackSlotAction, zNPCBTAction, N, H) \
  X("Action_NPC_Remove", zNPCBTRemoveAction, zNPCBTAction, N, H) \
  X("Action_NPC_RequestAttack", zNPCBTRequestAttackAction, zNPCBTAction, N, H) \
  X("Action_NPC_ResetThreat", zNPCBTResetThreat, zNPCBTAction, N, H) \
  X("Action_NPC_Reset_CurrentPlayer", zNPCBTResetCurrentPlayerAction, zNPCBTAction, N, H) \
  X("Action_NPC_RespondToKnockback", zNPCBTRespondToKnockbackAction, zNPCBTAction, N, H) \
  X("Action_NPC_ResumeHeadTracking", zNPCBTResumeHeadTrackingAction, zNPCBTAction, N, H) \
  X("Action_NPC_Rotate_To_Face", zNPCBTRotateToFaceAction, zNPCBTAction, N, H) \
  X("Action_NPC_RunAvateering", zNPCBTRunAvateering, zNPCBTAction, N, H) \
  X("Action_NPC_SetAutoTargetable", zNPCBTSetAutoTargetableAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetCollectible", zNPCBTSetCollectibleAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetCollides", zNPCBTSetCollidesAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetCollisionLayer", zNPCBTSetCollisionLayerAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetDamageTexture", zNPCBTSetDamageTextureAction, zBTCompletingNPCAction, N, F) \
  X("Action_NPC_SetDiffuseTexture", zNPCBTSetDiffuseTextureAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetFlying", zNPCBTSetFlyingAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetHitProfile", zNPCBTSetHitProfileAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetHovering", zNPCBTSetHoveringAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetInWorldIcon", zNPCBTSetInWorldIconAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetInvulnerable", zNPCBTSetInvulnerableAction, zNPCBTAction, N, H) \
  X("Action_NPC_SetMainTarget", zNPCBTSetMainTarget, zNPCBTAction, N, H) \
  X("Action_NPC_SetUndamageable", zNPCBTSetUndamageableAction, zNPCBTAction, N, H) \
  X("Action_NPC_Set_CombatCurHitPoints", zNPCBTSetCurrentHitPointsAction, zNPCBTAction, N, H) \
  X("Action_NPC_Set_HitSpotsDamageScale", zNPCBTSetHitSpotsDamageScaleAction, zNPCBTAction, N, H) \
  X("Action_NPC_Set_NeedCombatCleanup", zNPCBTSetNeedCombatCleanupAction, zNPCBTAction, N, H) \
  X("Action_NPC_Set_NeedCombatTargetingCleanup", zNPCBTSetNeedCombatTargetingCleanupAction, zNPCBTAction, N, H) \
  X("Action_NPC_Show", zNPCBTShowAction, zNPCBTAction, N, H) \
  X("Action_NPC_SnapToFloor", zNPCBTSnapToFloorAction, zBTCompletingNPCAction, N, F) \
  X("Action_NPC_StartHeadTracking", zNPCBTStartHeadTrackingAction, zNPCBTAction, N, H) \
  X("Action_NPC_Stop", zNPCBTStopAction, zNPCBTAction, N, H) \
  X("Action_NPC_StopAnimationOverlayType", zNPCBTStopAnimationOverlayTypeAction, zNPCBTAction, N, H) \
  X("Action_NPC_StopHeadTracking", zNPCBTStopHeadTrackingAction, zNPCBTAction, N, H) \
  X("Action_NPC_StopSoundFX", zNPCBTStopSoundFXAction, zNPCBTAction, N, H) \
  X("Action_NPC_Strike", zNPCBTStrikeAction, zNPCBTAction, N, H) \
  X("Action_NPC_Stun", zNPCBTStunAction, zNPCBTAction, N, H) \
  X("Action_NPC_Teleport", zNPCBTTeleportAction, zNPCBTAction, N, H) \
  X("Action_NPC_TextureSwap", zNPCBTTextureSwapAction, zNPCBTAction, N, H) \
  X("Action_NPC_UnlockMainTarget", zNPCBTUnlockMainTarget, zNPCBTAction, N, H) \
  X("Action_NPC_UpdateCover", zNPCBTUpdateCoverAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_BlackboardUidPosition", zNPCBTWriteBlackboardUidPosition, zNPCBTAction, N, H) \
  X("Action_NPC_Write_Blackboard_CurrMovePointDelay", zNPCBTWriteBlackboardCurrMovePointDelay, zNPCBTAction, N, H) \
  X("Action_NPC_Write_BonePosition", zNPCBTWriteBonePositionAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_ChildMovePoint", zNPCBTWriteChildMovePointAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_ClosestPlayer", zNPCBTWriteClosestPlayerAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_CoverPosition", zNPCBTWriteCoverPosition, zNPCBTAction, N, H) \
  X("Action_NPC_Write_CurHitPoints", zNPCBTWriteCurHitPointsAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_CurrentPosition", zNPCBTWriteCurrentPosition, zNPCBTAction, N, H) \
  X("Action_NPC_Write_DamageFromWhom", zNPCBTWriteDamageFromWhomAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_DistanceBetween", zNPCBTWriteDistanceBetween, zNPCBTAction, N, H) \
  X("Action_NPC_Write_InsideWallnet", zNPCBTWriteInsideWallnetAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_LockedPlayer", zNPCBTWriteLockedPlayerAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_MaxHitPoints", zNPCBTWriteMaxHitPointsAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_NetworkMovePoint", zNPCBTWriteNetworkMovePointAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_NumberOfMovepoints", zNPCBTWriteNumberOfMovepointsAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_NumberOfPathMovepoints", zNPCBTWriteNumberOfPathMovepointsAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_PathMovePoint", zNPCBTWritePathMovePointAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_PatrolMovePoint", zNPCBTWritePatrolMovePointAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_PatrolMovePointShifted", zNPCBTWritePatrolMovePointShiftedAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_PlayerPosition", zNPCBTWritePlayerPositionAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_Position", zNPCBTWritePositionAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_Random", zNPCBTWriteRandomAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_SpawnedCount", zNPCBTWriteSpawnedCountAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_SpawnerInfo", zNPCBTWriteSpawnerInfoAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_TargetPlayer", zNPCBTWriteTargetPlayerAction, zNPCBTAction, N, H) \
  X("Action_NPC_Write_WanderPosition", zNPCBTWriteWanderPositionAction, zNPCBTAction, N, H) \
  X("Action_WriteDamage", zNPCBTActionWriteDamage, zNPCBTAction, N, H) \

#define ZBT_NPC_CONDITIONS(X) \
  X("Condition_NPC_Active", zNPCBTActiveCondition, zNPCBTCondition, H) \
  X("Condition_NPC_AffectedByElemental", zNPCBTAffectedByElementalCondition, zNPCBTCondition, H) \
  X("Condition_NPC_Alive", zNPCBTAliveCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CheckCoverSettings", zBTConditionNPCCheckCoverSettings, zNPCBTCondition, H) \
  X("Condition_NPC_CheckPerceptionTarget", zNPCBTCheckPerceptionTargetCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CheckPerceptionTargetInWallnet", zNPCBTCheckPerceptionTargetInWallnetCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CheckPlayerInventory", zNPCBTCheckPlayerInventoryCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CheckPlayerType", zNPCBTCheckPlayerTypeCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CollidedWithWall", zNPCBTCollidedWithWallCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CoverActionHasLosToTarget", zBTConditionNPCCoverActionHasLosToTarget, zNPCBTCondition, H) \
  X("Condition_NPC_CurrPlayerIsHuman", zNPCBTCurrPlayerIsHumanCondition, zNPCBTCondition, H) \
  X("Condition_NPC_CurrPlayerIsPlayer", zNPCBTCurrPlayerIsPlayerCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DOT", zNPCBTDOTCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamageHP", zNPCBTDamageHPCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamageModifierFlags", zNPCBTDamageModifierFlags, zNPCBTCondition, H) \
  X("Condition_NPC_Damaged", zNPCBTDamagedCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamagedByTeam", zNPCBTDamagedByTeamCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamagedByType", zNPCBTDamagedByTypeCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamagedFromDirection", zNPCBTDamagedFromDirectionCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DamagedInArea", zNPCBTDamagedInAreaCondition, zNPCBTCondition, H) \
  X("Condition_NPC_Defeated", zNPCBTDefeatedCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DirectPathBetween", zBTConditionNPCDirectPathBetween, zNPCBTCondition, H) \
  X("Condition_NPC_DirectionToPOI", zNPCBTDirectionToPOICondition, zNPCBTCondition, H) \
  X("Condition_NPC_DirectionToVelocity", zNPCBTDirectionToVelocityCondition, zNPCBTCondition, H) \
  X("Condition_NPC_DistanceBetween", zBTConditionNPCDistanceBetween, zNPCBTCondition, H) \
  X("Condition_NPC_DistanceFromFloatingObject", zNPCBTDistanceFromFloatingObjectCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_Distance_To", zBTConditionNPCDistanceTo, zNPCBTCondition, H) \
  X("Condition_NPC_DoesAnimExist", zBTConditionNPCDoesAnimExist, zNPCBTCondition, H) \
  X("Condition_NPC_HeightDifference", zBTConditionNPCHeightDifference, zNPCBTCondition, H) \
  X("Condition_NPC_Hit", zNPCBTHitCondition, zNPCBTCondition, H) \
  X("Condition_NPC_HitPointCount", zNPCBTHitPointCountCondition, zNPCBTCondition, H) \
  X("Condition_NPC_InHearingAidRange", zNPCBTInHearingAidRangeCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_IsAttackSlotClaimed", zBTConditionNPCIsAttackSlotClaimed, zNPCBTCondition, H) \
  X("Condition_NPC_IsCoverCompromised", zBTConditionNPCIsCoverCompromised, zNPCBTCondition, H) \
  X("Condition_NPC_IsCoverFlankedAround", zBTConditionNPCIsCoverFlankedAround, zNPCBTCondition, H) \
  X("Condition_NPC_IsCoverSemiCompromised", zBTConditionNPCIsCoverSemiCompromised, zNPCBTCondition, H) \
  X("Condition_NPC_IsCoverSettingsSet", zBTConditionNPCIsCoverSettingsSet, zNPCBTCondition, H) \
  X("Condition_NPC_IsFloatingObjectActive", zNPCBTIsFloatingObjectActiveCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_IsFloatingObjectValid", zNPCBTIsFloatingObjectValidCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_IsInWallnet", zNPCBTIsInWallnetCondition, zNPCBTCondition, H) \
  X("Condition_NPC_IsOnGround", zNPCBTIsOnGroundCondition, zNPCBTCondition, H) \
  X("Condition_NPC_IsPlayerDefeated", zNPCBTIsPlayerDefeatedCondition, zNPCBTCondition, H) \
  X("Condition_NPC_IsPlayerValid", zNPCBTIsPlayerValidCondition, zNPCBTCondition, H) \
  X("Condition_NPC_IsToLockedPlayerSide", zNPCBTIsToLockedPlayerSideCondition, zNPCBTCondition, H) \
  X("Condition_NPC_LastLiveEnemy", zNPCBTLastLiveEnemyCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_LineOfSightBetween", zBTConditionNPCLineOfSightBetween, zNPCBTCondition, H) \
  X("Condition_NPC_LockedPlayerIsHuman", zNPCBTLockedPlayerIsHumanCondition, zNPCBTCondition, H) \
  X("Condition_NPC_LostHitPointCount", zNPCBTLostHitPointCountCondition, zNPCBTCondition, H) \
  X("Condition_NPC_Moving", zNPCBTMovingCondition, zNPCBTCondition, H) \
  X("Condition_NPC_NeedCombatCleanup", zNPCBTNeedCombatCleanupCondition, zNPCBTCondition, H) \
  X("Condition_NPC_NeedCombatTargetingCleanup", zNPCBTNeedCombatTargetingCleanupCondition, zNPCBTCondition, H) \
  X("Condition_NPC_OffScreen", zNPCBTOffScreenCondition, zNPCBTCondition, H) \
  X("Condition_NPC_PlayerIsBeingAttacked", zNPCBTPlayerIsBeingAttackedCondition, zNPCBTPlayerAttackCondition, F) \
  X("Condition_NPC_PlayerIsHuman", zNPCBTPlayerIsHumanCondition, zNPCBTCondition, H) \
  X("Condition_NPC_PlayerIsPlayer", zNPCBTPlayerIsPlayerCondition, zNPCBTCondition, H) \
  X("Condition_NPC_PlayerIsTargetable", zNPCBTPlayerIsTargetableCondition, zNPCBTPlayerAttackCondition, F) \
  X("Condition_NPC_Probability", zNPCBTProbabilityCondition, zNPCBTCondition, H) \
  X("Condition_NPC_SpecialAbilityOn", zNPCBTSpecialAbilityOnCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_SphereCollided", zNPCBTSphereCollidedCondition, zBTFalseNPCCondition, F) \
  X("Condition_NPC_Undamageable", zNPCBTUndamageableCondition, zNPCBTCondition, H) \
  X("Condition_NPC_Visible", zNPCBTVisibleCondition, zNPCBTCondition, H) \
  X("Condition_NPC_WillAnimLeaveWallnet", zNPCBTWillAnimLeaveWallnetCondition, zNPCBTCondition, H) \
  X("Condition_NPC_WithinMaxTargetDistance", zBTConditionNPCWithinMaxTargetDistance, zNPCBTCondition, H) \

#define ZBT_NPC_DECLARE_F(cls, base) \
  class cls final : public base {    \
   public:                           \
    u32 GetTypeID() const override;  \
  };
#define ZBT_NPC_DECLARE_B(cls, base) \
  class cls : public base {          \
   public:                           \
    u32 GetTypeID() const override;  \
  };
#define ZBT_NPC_DECLARE_H(cls, base)
#define ZBT_NPC_DECLARE_NONE(cls, base)
// Bases first, then the rows built on them.
#define ZBT_NPC_PASS_BASES_B ZBT_NPC_DECLARE_B
#define ZBT_NPC_PASS_BASES_F ZBT_NPC_DECLARE_NONE
#define ZBT_NPC_PASS_BASES_H ZBT_NPC_DECLARE_NONE
#define ZBT_NPC_PASS_ROWS_B ZBT_NPC_DECLARE_NONE
#define ZBT_NPC_PASS_ROWS_F ZBT_NPC_DECLARE_F
#define ZBT_NPC_PASS_ROWS_H ZBT_NPC_DECLARE_NONE
#define ZBT_NPC_ACTION_BASES(name, cls, base, creation, decl) ZBT_NPC_PASS_BASES_##decl(cls, base)
#define ZBT_NPC_ACTION_ROWS(name, cls, base, creation, decl) ZBT_NPC_PASS_ROWS_##decl(cls, base)
#define ZBT_NPC_CONDITION_ROWS(name, cls, base, decl) ZBT_NPC_PASS_ROWS_##decl(cls, base)
// The blackboard writers, the bases of rows among them.
#include "Game/AI/zNPCBTWriterActions.h"
ZBT_NPC_ACTIONS(ZBT_NPC_ACTION_BASES)
ZBT_NPC_ACTIONS(ZBT_NPC_ACTION_ROWS)
ZBT_NPC_CONDITIONS(ZBT_NPC_CONDITION_ROWS)
#undef ZBT_NPC_CONDITION_ROWS
#undef ZBT_NPC_ACTION_ROWS
#undef ZBT_NPC_ACTION_BASES

// The animation, facing and presentation rows.
#include "Game/AI/zNPCBTAnimActions.h"
// The perception rows.
#include "Game/AI/zNPCBTPerceptionNodes.h"
// The rows on the NPC's own state.
#include "Game/AI/zNPCBTStateConditions.h"
// The rows on movement, damage, players, geometry and cover.
#include "Game/AI/zNPCBTConditions.h"
// The effect, sound, damage and physics rows.
#include "Game/AI/zNPCBTFXActions.h"
