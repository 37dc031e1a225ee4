// Quick gestures: the elementary motion tests that movement recognition is
// built from (a swing in a direction, an angle held, a roll, a balance-board
// stance, a plain delay), each with its thresholds in its asset. A quick
// gesture keeps no evaluation state of its own: every use of it (an entry of
// a gesture piece, Game/Gesture/zGesturePiece.h) owns a zQuickGestureInstance whose
// per-player data the gesture advances, so one quick gesture can serve
// several pieces at once.
//
//   zQuickGestureInstance inst;
//   inst.Initialize(quickGesture, zPlayerInputNS::MISCACTION_SKIPASSERT);   // no button needed
//   float score;
//   if (inst.Update(dt, false, main, Vuva::ePad_Primary, main, Vuva::ePad_Secondary, score, 0)) ...
//   inst.ResetTimer(0);                                   // holds and delays start again
//
// Angles are in degrees, times in seconds. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/RTTID.h"
#include "Game/Input/zPlayerInput.h"

// Player slots of the gesture objects, widgets and recogniser: the game has
// one player.
constexpr int kGesturePlayerSlots = 1;
inline bool zGestureSlotOK(int player) { return player >= 0 && player < kGesturePlayerSlots; }

namespace Vuva {

enum eGestureType : u32 {
  eGestureType_SWING = 0,
  eGestureType_DOUBLESWING = 1,
  eGestureType_ORIENTATION = 2,
  eGestureType_DOUBLEORIENTATION = 3,
  eGestureType_ORIENTATIONRELATIVE = 4,
  eGestureType_ORIENTATIONROLL = 5,
  eGestureType_DOUBLEORIENTATIONROLL = 6,
  eGestureType_TIMER = 7,
  eGestureType_BALANCE = 8,
  eGestureType_PS3LINEAR = 9,
  END_eGestureType_ENUM = 10,
};
enum eSwingType : u32 {
  eSwingType_NORMAL = 0,
  eSwingType_PERPENDICULAR = 1,
  eSwingType_BIDIRECTIONAL = 2,
  eSwingType_OMNIDIRECTIONAL = 3,
};
enum eRollType : u32 { eRollType_GreaterThan = 0, eRollType_LessThan = 1 };
enum eOrientationNatalBone : u32 {
  eQuickOrientation_Thigh_Left = 0,
  eQuickOrientation_Thigh_Right = 1,
  eQuickOrientation_Upper_Arm_Left = 2,
  eQuickOrientation_Upper_Arm_Right = 3,
  eQuickOrientation_Forearm_Left = 4,
  eQuickOrientation_Forearm_Right = 5,
};

// The parameters of each kind (the asset's union).
struct QuickGestureSwing {
  BE<float> Direction[3];
  BE<u32> Type;  // eSwingType
  BE<float> Tolerance;
  u8 RotateNunchuk;
  u8 pad[3];
};
static_assert(sizeof(QuickGestureSwing) == 24 && offsetof(QuickGestureSwing, RotateNunchuk) == 20);

struct QuickGestureDoubleSwing {
  QuickGestureSwing Swing1;
  QuickGestureSwing Swing2;
};

struct QuickGestureOrientation {
  BE<float> GoalStart;
  BE<float> GoalEnd;
  BE<float> HoldTime;
  u8 WaitForSettle;
  u8 pad[3];
  BE<u32> NatalBone;  // the Natal fields are carried for other platforms
  BE<float> NatalGoalStart;
  BE<float> NatalGoalEnd;
};
static_assert(sizeof(QuickGestureOrientation) == 28 && offsetof(QuickGestureOrientation, NatalBone) == 16);

struct QuickGestureDoubleOrientation {
  BE<float> GoalStart1;
  BE<float> GoalEnd1;
  BE<float> GoalStart2;
  BE<float> GoalEnd2;
  BE<float> HoldTime;
};

struct QuickGestureOrientationRelative {
  BE<float> AngleOffset;
  BE<u32> ConditionalType;  // eRollType
  BE<float> HoldTime;
};

struct QuickGestureOrientationRoll {
  BE<float> RollAngleOffset;
  BE<u32> RollType;  // eRollType
  BE<float> HoldTime;
};

struct QuickGestureDoubleOrientationRoll {
  BE<float> RollAngleOffset1;
  BE<u32> RollType1;
  BE<float> RollAngleOffset2;
  BE<u32> RollType2;
  BE<float> HoldTime;
};

struct QuickGestureTimer {
  BE<float> Delay;
};

struct QuickGestureBalance {
  BE<float> FrontMin;
  BE<float> FrontMax;
  BE<float> RightMin;
  BE<float> RightMax;
  BE<u32> HoldSamples;
};

// Carried for other platforms; never matches here.
struct QuickGesturePS3Linear {
  BE<float> Direction[3];
  BE<float> MinSpeed;
  BE<float> MinDistance;
};

// The asset of a quick gesture: 68 bytes of fields, stored in 72.
struct zQuickGestureAsset {
  xBaseAsset base;
  BE<u32> type;  // eGestureType: the member of u that holds the parameters
  union {
    QuickGestureSwing swing;
    QuickGestureDoubleSwing doubleSwing;
    QuickGestureOrientation orientation;
    QuickGestureDoubleOrientation doubleOrientation;
    QuickGestureOrientationRelative orientationRelative;
    QuickGestureOrientationRoll orientationRoll;
    QuickGestureDoubleOrientationRoll doubleOrientationRoll;
    QuickGestureTimer timer;
    QuickGestureBalance balance;
    QuickGesturePS3Linear ps3Linear;
    u8 bytes[48];
  } u;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zQuickGestureAsset) == 72 && offsetof(zQuickGestureAsset, type) == 16 &&
              offsetof(zQuickGestureAsset, u) == 20);

extern const Schema::Record kQuickGestureRecord;

}  // namespace Vuva

// The per-player evaluation state of one use of a quick gesture; the member
// of the gesture's kind is the one in use.
union zQuickGestureInstanceData {
  struct SwingData {
    u32 previousStability;
  } swing;
  struct DoubleSwingData {
    u32 previousStability1;
    u32 previousStability2;
  } doubleSwing;
  struct OrientationData {
    bool prevWasComplete;
    bool isWithinGoal;
    float holdTimer;
    float angleOffVertical;
    float lastAngleOffVertical;
  } orientation;
  struct DoubleOrientationData {
    bool prevWasComplete;
    bool isWithinGoal1;
    bool isWithinGoal2;
    float holdTimer;
    float angleOffVertical1;
    float angleOffVertical2;
    float lastAngleOffVertical1;
    float lastAngleOffVertical2;
  } doubleOrientation;
  struct OrientationRelativeData {
    bool prevWasComplete;
    bool isWithinGoal;
    float recentInterestPoint;
    float orientation;
    float lastOrientation;
    float targetHUDPercent;  // neither set nor read by the evaluation
    float holdTimer;
  } orientationRelative;
  struct OrientationRollData {
    bool prevWasComplete;
    bool isWithinGoal;
    float recentInterestPoint;
    float rollOrientation;
    float lastRollOrientation;
    float holdTimer;
  } orientationRoll;
  struct DoubleOrientationRollData {
    bool prevWasComplete;
    bool isWithinGoal1;
    bool isWithinGoal2;
    float recentInterestPoint1;
    float recentInterestPoint2;
    float rollOrientation1;
    float rollOrientation2;
    float lastRollOrientation1;
    float lastRollOrientation2;
    float holdTimer;
  } doubleOrientationRoll;
  struct TimerData {
    float timer;
  } timer;
  struct BalanceData {
    u32 holdCounter;
  } balance;
  struct PS3LinearData {
    xVec3 startPos;
    bool initialized;
    float multiplier;
  } ps3Linear;
};

class zQuickGesture : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_QuickGesture;

  zQuickGesture(World::EntityHandleBase* handle, const Vuva::zQuickGestureAsset* asset);

  Vuva::eGestureType GetQuickGestureType() const { return static_cast<Vuva::eGestureType>(u32(asset->type)); }

  void InitializeQuickGestureInstanceData(zQuickGestureInstanceData& data) const;
  // Advances the data by dt against the inputs (input2 and pad2 serve the
  // double kinds); true on a match, whose score is then written. Without
  // input1 (or input2 for the double kinds) nothing is evaluated, except for
  // balance gestures, which read the pad manager's balance board.
  bool UpdateQuickGestureInstanceData(float dt, zQuickGestureInstanceData& data, bool mirrored,
                                      zPlayerInput* input1, Vuva::ePad pad1, zPlayerInput* input2,
                                      Vuva::ePad pad2, float& score, int player) const;
  // Hold and delay timers back to 0.
  void ResetTimer(zQuickGestureInstanceData& data) const;
  // The relative and roll kinds take the current pose as their reference.
  void ResetPointsOfInterest(zQuickGestureInstanceData& data) const;
  bool GetOrientationInGoal(const zQuickGestureInstanceData& data) const;
  bool GetOrientationComplete(const zQuickGestureInstanceData& data) const;
  float GetOrientationHoldTime() const;

  const Vuva::zQuickGestureAsset* asset;
};

// One use of a quick gesture: an entry of a gesture piece.
class zQuickGestureInstance {
 public:
  // Stores both and marks the instance initialised (also for a null
  // gesture); the data of slot 0 starts afresh when there is a gesture.
  void Initialize(zQuickGesture* gesture, zPlayerInputNS::Action gate);
  // False without a gesture or a player slot out of range. A match must then
  // pass the button gate: MISCACTION_SKIPASSERT asks nothing, MISCACTION_ALL
  // that input1 holds no button, any other action that input1 holds it.
  bool Update(float dt, bool mirrored, zPlayerInput* input1, Vuva::ePad pad1, zPlayerInput* input2, Vuva::ePad pad2,
              float& score, int player);
  void ResetTimer(int player);
  bool GetOrientationInGoal(int player) const;
  bool GetOrientationComplete(int player) const;
  bool IsInitialized() const { return isInitialized; }

  zQuickGesture* quickGesture = nullptr;
  zQuickGestureInstanceData instanceData[kGesturePlayerSlots] = {};
  zPlayerInputNS::Action button = zPlayerInputNS::MISCACTION_SKIPASSERT;
  bool isInitialized = false;
};
