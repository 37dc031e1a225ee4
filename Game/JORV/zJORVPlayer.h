// The fitness players. zJORVPlayer specialises the common player for the
// exercise studio: a second controller input for two-controller exercises,
// a sweat level written into the model's shaders, movement reduced to
// gravity (plus the development fly mode), gesture recognition at the start
// of every update unless the player is AI-driven, and its events for
// animations, model parts and the behaviour client's blackboard.
// zExercisePlayer is the player of the studio scenes: it installs the
// fitness actions (Game/JORV/zJORVPlayerActions.h), runs its behaviour tree
// before recognition and keeps its model hidden.
//
//   zJORVRegisterServices();                 // the player resources create zExercisePlayer for kind 1
//   player->SetPlayerInputPort(0, 1);        // a two-controller exercise
//   player->BeginUpdate(dt);                 // its tree, then the recogniser
//   zEntEvent(from, player, kPlayAnimEvent, &params);   // the play-animation action plays it
//
// Main thread only.
#pragma once

#include "Game/Player/zNetCommonPlayer.h"

class zJORVPlayerPlayAnim;
namespace zPlayerCustomization {
class Preset;
}

class zJORVPlayer : public zNetCommonPlayer {
 public:
  // Event ids (xStrHash of their identifiers).
  static constexpr u32 kShowHideModelPartEvent = 0xF1AC08A9;      // "Show hide model part"
  static constexpr u32 kShowHideAllModelPartsEvent = 0x17A9EE75;  // "Show hide all model parts"
  static constexpr u32 kRememberPartsVisibilitiesEvent = 0x0846A5E7;
  static constexpr u32 kSwapAnimSetEvent = 0x5A391815;
  static constexpr u32 kPlayAnimEvent = 0xBB0D8DF6;
  static constexpr u32 kStopAnimEvent = 0x111B3DBB;
  static constexpr u32 kBlackboardWriteEvent = 0x22B9D578;
  // The ids of the fitness actions.
  static constexpr u32 kActionIdle = 10, kActionPlayAnim = 11, kActionOrientationMatch = 12, kActionRate = 13;
  static constexpr u32 kActionCount = 14;

  using zNetCommonPlayer::zNetCommonPlayer;

  // --- Overrides ---
  void Init(const Vuva::xEntAsset* asset) override;
  void DefaultBeginUpdate(float dt) override;
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void Reset() override;
  float GetCharacterProxyYOffset() const override;
  float GetCapsuleHeight() const override;
  xVec3 GetGoodPos(int) override { return GetSafePos(); }
  u64 GetBehaviorSetID() const override;
  void HandleMovement(xScene* scene, float dt, xEntFrame* frame) override;
  void AbsControl(float x, float y, float dt) override;

  // --- Its own virtual operations, in slot order ---
  // The play-animation action's animation finished; nothing here.
  virtual void PlayAnimFinished() {}
  virtual void SetSweatLevel(float level);
  // Out of the fly mode: the stick does not move the player; on the floor
  // its velocity is zero, in the air gravity pulls it down.
  virtual void NoMoveControl(float magnitude, const xVec3& dir, float dt);
  // The fly mode: the stick moves the player along dir, the fly buttons up
  // and down.
  virtual void CheatControl(float magnitude, const xVec3& dir, float dt);

  // From the player template (0 without one).
  float GetCapsuleRadius() const;

  // Binds the player's input to game port `port` and the second input to
  // `secondPort` (each when >= 0); a negative secondPort drops the second
  // input, a negative port keeps the primary one.
  void SetPlayerInputPort(int port, int secondPort);
  zPlayerInput* GetSecondPlayerInput() const { return secondInput; }
  // A stick position as a ground direction relative to the camera of the
  // player's viewport (y = 0; zero for a centred stick).
  void GetCameraRelativeInput(float x, float y, xVec3* out) const;
  // The state of the player's own table that has the id, else the one of
  // its model's table; null when neither has it.
  xAnimState* GetAnimationState(u32 id) const;
  // The play-animation action, null before the actions exist.
  zJORVPlayerPlayAnim* PlayAnimAction() const;

  u64 swapAnimSetID = 0;
  zPlayerInput* secondInput = nullptr;
  float sweatLevel = 0.0f;
};

class zExercisePlayer : public zJORVPlayer {
 public:
  using zJORVPlayer::zJORVPlayer;

  void Init(const Vuva::xEntAsset* asset) override;
  void DefaultBeginUpdate(float dt) override;
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void Reset() override;
  // The exercise player's model is never shown.
  void ShowPlayer() override {}
  void InitActions() override;
  u32 GetBehaviorSetRefHash() const override;
  ePlayerName GetPlayerName() override { return PLAYER_KWOB_EXERCISE; }

  // The customisation preset of all exercise players, whose trainer and
  // gender the programme manager reads. It is the customisation's exercise
  // preset (zPlayerCustomization::GetExercisePreset), which the scene
  // variables below the fitness layer read as well.
  static zPlayerCustomization::Preset& GetCustomPreset();

  bool natalIsMoving = false;
  bool natalIsMovingLimbs = false;
  float natalIdleTime = 0.0f;
};

// The player resources' creation function for kind 1.
zNetPlayer* zExercisePlayerCreate(int playerIndex, World::EntityHandleBase* handle);
