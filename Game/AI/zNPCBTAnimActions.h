// The NPC leaves that animate an NPC, turn it and change how it looks: the
// trainer's and partners' trees play exercise animations (in the variant of
// the player's trainer), idle and fidget, face the player, start and stop
// head tracking, show, hide, fade and tint. Each is a family-3 action built
// by its row of the NPC catalogue (Game/AI/zNPCBTCatalogue.h) from its
// record below; actions that hold the NPC still own a stop control and
// drive the NPC's steering while they run.
//
//   W(tree).Action(1, 0, xStrHash("Action_NPC_PlayAnimationType"), Bytes(record));
//   // Begin: "Anim Change" ends any earlier play-animation action of the
//   // client; the state starts; Update succeeds once it has stopped.
//
// Main thread only.
#pragma once

#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTGenericActions.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCPointOfInterest.h"

// The events the actions send and read.
constexpr u32 kNPCEventAnimChange = 0x9EC4202D;          // "Anim Change"
constexpr u32 kNPCEventAnimOverlayPlay = 0xE5C8198F;     // "Anim Overlay Play"
constexpr u32 kNPCEventAnimOverlayStop = 0xE63121C9;     // "Anim Overlay Stop"
constexpr u32 kNPCEventPlayCustomAnimation = 0x7CF724FB;  // "Play Custom Animation"

namespace Vuva {

// "Action_NPC_Idle" (4 bytes).
struct Action_NPC_Idle {
  u8 fidget;
  u8 pad[3];
};
static_assert(sizeof(Action_NPC_Idle) == 4);

// "Action_NPC_PlayAnimation" (32 bytes).
struct Action_NPC_PlayAnimation {
  BE<u64> Animation;  // the low 32 bits: a state of the NPC's instance table
  BE<u64> AnimSetUID;
  BE<u32> AnimationName;  // the state of that animation set's table
  BE<float> Blend;
  BE<float> MinPlaySpeed;
  BE<float> MaxPlaySpeed;
};
static_assert(sizeof(Action_NPC_PlayAnimation) == 32 && offsetof(Action_NPC_PlayAnimation, AnimationName) == 16);

// "Action_NPC_PlayAnimationType" (56 bytes).
struct Action_NPC_PlayAnimationType {
  BE<u32> Animation;  // state id
  BE<u32> NextAnimationHint;
  u8 ForceRestart;
  u8 pad9[3];
  BE<float> BlendTime;
  BE<float> MinPlaySpeed;
  BE<float> MaxPlaySpeed;
  BE<u32> EventData;  // key of a variable holding a "Play Custom Animation" event, or 0
  u8 UseStopControl;
  u8 pad29[3];
  BE<float> Acceleration;
  BE<u32> Heading;  // eHeadingCalcType
  BE<float> SpeedLimitXZ;
  BE<float> SpeedLimitY;
  BE<u32> ForcedAnimPhysicsDestination;  // key of a vector variable, or 0
  u8 ForcedAPDestHandleVelocity;
  u8 pad53[3];
};
static_assert(sizeof(Action_NPC_PlayAnimationType) == 56 && offsetof(Action_NPC_PlayAnimationType, EventData) == 24 &&
              offsetof(Action_NPC_PlayAnimationType, Heading) == 36 &&
              offsetof(Action_NPC_PlayAnimationType, ForcedAPDestHandleVelocity) == 52);

// "Action_NPC_PlayAnimationOverlayType" (16 bytes).
struct Action_NPC_PlayAnimationOverlayType {
  BE<u32> Animation;
  u8 ForceLooping;
  u8 WaitForAnimFinish;
  u8 pad6[2];
  BE<float> FadeInTime;
  BE<float> FadeOutTime;
};
static_assert(sizeof(Action_NPC_PlayAnimationOverlayType) == 16);

// "Action_NPC_StopAnimationOverlayType" (4 bytes).
struct Action_NPC_StopAnimationOverlayType {
  BE<u32> AnimTag;  // the overlay group
};

// "Action_NPC_Rotate_To_Face" (32 bytes).
struct Action_NPC_Rotate_To_Face {
  PointOfInterestUnion whatToFace;
  ValueOrBlackBoardNumberStruct offset;  // degrees
  u8 completeWhenFacing;
  u8 pad21[3];
  BE<float> turnSpeed;  // radians per second; 0 turns at once
  BE<float> accuracyAngleDegrees;
};
static_assert(sizeof(Action_NPC_Rotate_To_Face) == 32 && offsetof(Action_NPC_Rotate_To_Face, turnSpeed) == 24);

// "Action_NPC_ColorMultiplierSet" (16 bytes).
struct Action_NPC_ColorMultiplierSet {
  BE<float> Red;
  BE<float> Green;
  BE<float> Blue;
  BE<float> Alpha;
};

// "Action_NPC_FadeOut" and "Action_NPC_FadeIn" (20 bytes).
struct Action_NPC_Fade {
  BE<float> Duration;  // seconds, with UseLegacy
  u8 UseLegacy;
  u8 pad5[3];
  ValueOrBlackBoardNumberStruct FadeDuration;  // seconds
};
static_assert(sizeof(Action_NPC_Fade) == 20 && offsetof(Action_NPC_Fade, FadeDuration) == 8);

enum eHeadTrackingTarget : u32 { eHeadTrackingTarget_Player = 0, eHeadTrackingTarget_Variable = 1 };

// "Action_NPC_StartHeadTracking" (8 bytes).
struct Action_NPC_StartHeadTracking {
  BE<u32> Target;      // a player selector or a blackboard key
  BE<u32> TargetType;  // eHeadTrackingTarget
};

// "Action_NPC_PositionEntAtBone" (32 bytes).
struct Action_NPC_PositionEntAtBone {
  BE<u64> EntityUID;
  BE<u32> BoneIndex;
  BE<float> Offset[3];  // in the bone's space
  u8 StopWhenSet;
  u8 pad25[7];
};
static_assert(sizeof(Action_NPC_PositionEntAtBone) == 32 && offsetof(Action_NPC_PositionEntAtBone, StopWhenSet) == 24);

// "Action_NPC_TextureSwap" (8 bytes).
struct Action_NPC_TextureSwap {
  BE<u64> Texture;
};

// "Action_NPC_SetInWorldIcon" (16 bytes).
struct Action_NPC_SetInWorldIcon {
  BE<u64> ImmModel;
  BE<float> offsetY;
  u8 pad12[4];
};
static_assert(sizeof(Action_NPC_SetInWorldIcon) == 16);

}  // namespace Vuva

// --- Animation ---------------------------------------------------------------------------

// What the play-animation actions share: the "Anim Change" takeover (the
// event from the client's owner to itself, then the observer registered
// and forceExit cleared, so an earlier play-animation action of the client
// fails at its next update and this one never stops itself) and the play
// speed.
class zNPCBTTakeoverAction : public zNPCBTAction {
 public:
  // Sets forceExit on "Anim Change"; answers false.
  bool OnEvent(xBase* from, unsigned int event, Vuva::EventAny* params);
  void Cleanup() override;

  bool forceExit = false;
  zBTClient::EventObserver eventObserver;

 protected:
  void TakeOver();
  // The current speed times max when min equals max, else times a uniform
  // draw from [min, max].
  void ScaleSpeed(float speedMin, float speedMax) const;
  // Steering attach, apply and detach of a control when the NPC steers.
  void Attach(zNPCSteeringControl& control) const;
  void Apply(float dt) const;
  void Detach(zNPCSteeringControl& control) const;
};

// Plays an animation of an animation set through the NPC's generic
// instance states ("GENERIC1" and "GENERIC2" in turn, so that the new
// animation blends from the previous one).
class zNPCBTPlayAnimationAction final : public zNPCBTTakeoverAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  // Failure when it never started or another play-animation action took
  // over; success once the generic state stopped.
  eTaskState Update(float dt) override;
  void End() override;

  u64 animID = 0;
  zNPCBTActionAnim actionAnim;
  bool valid = false;
  u64 animTableID = 0;
  u32 animName = 0;
  float blendTime = 0.0f;
  float speedMin = 0.0f;
  float speedMax = 0.0f;
  zNPCSteeringStopControl stopControl;
};

// Plays a state of the NPC's animation table, optionally braking and
// steering the heading; the state's variant follows the player's trainer.
class zNPCBTPlayAnimationTypeAction final : public zNPCBTTakeoverAction {
 public:
  u32 GetTypeID() const override;
  void Initialize() override { stopControl.headingCalcType = eHeadingCalcType_UsePreviousFrameHeading; }
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  u32 animID = 0;
  u32 eventVarID = 0;
  zNPCBTActionAnim actionAnim;
  bool valid = false;
  bool useStopControl = false;
  zNPCSteeringStopControl stopControl;
  eHeadingCalcType headingCalcType = eHeadingCalcType_UsePreviousFrameHeading;
  zNPCSteeringDest steeringDest;
  float acceleration = 0.0f;
  bool forceRestart = false;
  float blendTime = 0.0f;
  float speedMin = 0.0f;
  float speedMax = 0.0f;
  float speedLimitXZ = 0.0f;
  float speedLimitY = 0.0f;

 private:
  // The animation id and heading target of a "Play Custom Animation" held
  // in the event variable.
  void ApplyEventOverride();
};

// The tag of a state's variant list that the player's trainer prefers: by
// the current scene ("ATYR", "ATXN", "ATQL", "ATWK") or the exercise
// preset's trainer (29, 12, 1, 2); 0 for none.
u32 zNPCTrainerVariantTag();
// The file of the variant list's entry tagged `preferred`, else "YR", else
// the first; the state's own file without a list.
void zNPCPickStateVariant(xAnimState* state, u32 preferred);

class zNPCBTPlayAnimationOverlayTypeAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  // "Anim Overlay Play" to the NPC.
  void Begin() override;
  // Success, or with WaitForAnimFinish running while the overlay plays.
  eTaskState Update(float dt) override;

  const Vuva::Action_NPC_PlayAnimationOverlayType* asset = nullptr;
};

class zNPCBTStopAnimationOverlayTypeAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  // "Anim Overlay Stop" with the record's group to the NPC.
  void Begin() override;
  eTaskState Update(float) override { return eTaskState_Complete; }

  const Vuva::Action_NPC_StopAnimationOverlayType* asset = nullptr;
};

// --- Facing and head tracking ------------------------------------------------------------

// Turns the NPC about the vertical axis towards a point of interest, at
// most turnSpeed radians per second (at once with 0).
class zNPCBTRotateToFaceAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// The generic NPC's head tracking started, stopped, paused or resumed.
class zNPCBTStartHeadTrackingAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
class zNPCBTStopHeadTrackingAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
class zNPCBTPauseHeadTrackingAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
class zNPCBTResumeHeadTrackingAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// --- Presentation ------------------------------------------------------------------------

class zNPCBTShowAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
class zNPCBTHideAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// The fade of the NPC model's colour-multiplier alpha over a duration
// (the record's legacy Duration, or FadeDuration as a value or variable;
// 0.1 s when neither can be read).
class zNPCBTFadeAction : public zNPCBTAction {
 public:
  void Begin() override { elapsedTime = 0.0f; }
  float Duration() const;

  float elapsedTime = 0.0f;
};
// Alpha (D - t) / D down to 0, shadow off; success once it is 0.
class zNPCBTFadeOutAction final : public zNPCBTFadeAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
// Alpha t / D up to 1; at 1 the shadow is back and it succeeds.
class zNPCBTFadeInAction final : public zNPCBTFadeAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

class zNPCBTColorMultiplierSetAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
// Back to the colour multiplier of the NPC's model instance record.
class zNPCBTColorMultiplierResetAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
// The texture of the record's uid into the model's texture-blend
// parameters; failure for uid 0.
class zNPCBTTextureSwapAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
// Puts the object of the record's uid at a bone of the NPC (offset in the
// bone's space) every frame, or once with StopWhenSet; failure when the uid
// names no object.
class zNPCBTPositionEntAtBoneAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
// Looks the icon's model up; nothing else.
class zNPCBTSetInWorldIconAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};
