// The in-world gesture prompt: a shape drawn in front of the player (a line,
// a curve, a jumping-jack figure or an arrow), placed relative to the camera
// or at a fixed place in the scene, built from up to four models of a pool of
// twenty scene objects at once (outline, fill, glow and, for orientation
// holds, an orientation bar). It fades in, tells the gesture widgets when a
// movement may be made, flashes when one comes too early, and fades out green
// on success or red on failure; a timeout counts as a failure and feeds the
// exercise HUD's help-box counter. For an orientation hold it also drives a
// small Flash movie, the hold timer.
//
//   // made by the scene from its record (type 179 "KWOBGestureHUD"):
//   prompt->Setup();                               // the pool found, then Reset
//   prompt->ShowHUDElement(0, 2.0f, false, false, 0.0f, false, false);
//   prompt->Update(dt);                            // every frame
//   if (prompt->IsReadyForGesture()) ...
//   prompt->HideHUDElement(0, false, true, false); // fades out green
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

#include <cstddef>
#include <initializer_list>

class xEnt;
class zScaleform;
namespace Vuva {
class EventAny;
}
namespace World {
class xJQModel;
}

namespace Vuva {

enum eHUDModelType : u32 {
  eHUDModelType_Straight = 0,
  eHUDModelType_Curved = 1,
  eHUDModelType_CurvedVertical = 2,
  eHUDModelType_JumpingJacks = 3,
  eHUDModelType_ArrowType1 = 4,
  eHUDModelType_ArrowType20 = 23,
};

enum eHUDLocation : u32 { eHUDLoc_ThreeD = 0, eHUDLoc_Custom = 1 };
enum eHUDTimer : u32 { eHUDTimer_NoTimer = 0, eHUDTimer_HasTimer = 1 };

// Where a prompt stands: a fixed scene place ({Pos, Orientation yaw, pitch,
// roll} in v) or camera-relative offsets ({HUDLocX, HUDLocY, HUDLocZ} in v).
struct uHUDLocation {
  BE<u32> type;  // eHUDLocation
  BE<float> v[6];

  xVec3 Pos() const { return {v[0], v[1], v[2]}; }
  xVec3 Orientation() const { return {v[3], v[4], v[5]}; }
  float HUDLocX() const { return v[0]; }
  float HUDLocY() const { return v[1]; }
  float HUDLocZ() const { return v[2]; }
};
static_assert(sizeof(uHUDLocation) == 28);

struct LocationAndOrientationParams {
  uHUDLocation Location;
  BE<float> YawOffset;
  BE<float> PitchOffset;
  BE<float> RollOffset;
};
static_assert(sizeof(LocationAndOrientationParams) == 40 && offsetof(LocationAndOrientationParams, PitchOffset) == 32);

struct HUDTimerParams {
  BE<float> TimerLocXTutorial;
  BE<float> TimerLocYTutorial;
  BE<float> TimerLocXTutorialWide;
  BE<float> TimerLocYTutorialWide;
  BE<float> TimerScaleTutorial;
  BE<float> TimerLocXExercise;
  BE<float> TimerLocYExercise;
  BE<float> TimerLocXExerciseWide;
  BE<float> TimerLocYExerciseWide;
  BE<float> TimerScaleExercise;
  u8 IsVertical;
  u8 pad[3];
};
static_assert(sizeof(HUDTimerParams) == 44);

struct uHUDTimer {
  BE<u32> type;  // eHUDTimer
  HUDTimerParams TimerParams;
};
static_assert(sizeof(uHUDTimer) == 48);

// The prompt's record (264 bytes).
struct zKWOBGestureHUDAsset {
  xBaseAsset base;
  BE<u32> HUDModelType;  // eHUDModelType
  uHUDLocation HUDLocation;
  BE<float> FadeInTime;
  BE<float> FadeInDelay;
  BE<float> FadeOutTime;
  u8 IsCameraFacing;
  u8 pad0[3];
  BE<float> YawOffset;
  BE<float> PitchOffset;  // not read: the southpaw block's pitch is
  BE<float> RollOffset;
  LocationAndOrientationParams SouthpawParams;
  LocationAndOrientationParams MultiplayerParams;
  LocationAndOrientationParams MultiplayerSouthpawParams;
  BE<float> ScaleModifier[3];
  uHUDTimer HasHUDTimer;
  Pointer32<const char> TextPrompt;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zKWOBGestureHUDAsset) == 264 && offsetof(zKWOBGestureHUDAsset, HUDLocation) == 20 &&
              offsetof(zKWOBGestureHUDAsset, FadeInTime) == 48 && offsetof(zKWOBGestureHUDAsset, IsCameraFacing) == 60 &&
              offsetof(zKWOBGestureHUDAsset, SouthpawParams) == 76 &&
              offsetof(zKWOBGestureHUDAsset, MultiplayerParams) == 116 &&
              offsetof(zKWOBGestureHUDAsset, ScaleModifier) == 196 && offsetof(zKWOBGestureHUDAsset, HasHUDTimer) == 208 &&
              offsetof(zKWOBGestureHUDAsset, TextPrompt) == 256);

extern const Schema::Record kzKWOBGestureHUDAssetRecord;

}  // namespace Vuva

enum zGestureHUDState : int {
  eState_Invisible = 0,
  eState_Visible = 1,
  eState_FadeIn = 2,
  eState_Outline = 3,
  eState_FadeOut = 4,
};

enum zGestureHUDTracking : int {
  eTracking_Lost_Idle = 0,
  eTracking_Lost_Transition = 1,
  eTracking_Found_Idle = 2,
  eTracking_Found_Transition = 3,
};

class zGestureHUD : public World::xJQEntity {
 public:
  static constexpr int kPoolSize = 20;
  static constexpr int kFadeOutSlots = 7;
  // The user handle of the fill's render customisers that scroll its UVs.
  static constexpr int kUVScrollHandle = 30;
  enum zGestureModelType : int {
    eModel_Outline = 0,
    eModel_Fill = 1,
    eModel_Glow = 2,
    eModel_FailGlow = 3,
    eModel_TooFastGlow = 4,
    eModel_OrientationBar = 5,
  };

  explicit zGestureHUD(World::EntityHandleBase* handle);
  void Init(const Vuva::zKWOBGestureHUDAsset* asset);

  // The pool found by name, then Reset.
  void Setup();
  void Reset();
  void DebugReset();
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void ShowHUDElement(int playerIndex, float MMAFadeOutTime, bool skipFade, bool failIfAlreadyShowing,
                      float UTMAnimDuration, bool faithBased, bool skipFadeInDelay);
  void HideHUDElement(int player, bool immediately, bool turnGreen, bool turnRed);
  bool IsReadyForGesture() const;
  // Showing, or fading in with no delay left.
  bool IsFadingInOrReady() const;
  void GesturePerformedNotReady(int playerIndex);
  bool SetOrientationHold(int playerIdx, float holdTimeRemaining, float holdPercent);
  void UpdateFailCounter(bool isFail);
  bool UsesHoldTimer() const;
  void Update(float dt);

  // The pool's names (tests place objects under them).
  static const char* PoolObjectName(int i);
  // The name the uid map gives the model of a kind for a model type.
  static void ModelName(u32 modelType, int kind, char* out, size_t size);

  const Vuva::zKWOBGestureHUDAsset* asset = nullptr;
  xEnt* objects[kPoolSize] = {};
  s8 outlineObjectUsed = -1;
  s8 fillObjectUsed = -1;
  s8 glowObjectUsed = -1;
  s8 orientationBarObjectUsed = -1;
  s8 fadeOutObjectUsed[kFadeOutSlots] = {-1, -1, -1, -1, -1, -1, -1};
  zGestureHUDState curState = eState_Invisible;
  float fadeInTimer = 0.0f;
  float totalFadeInTime = 0.0f;
  float UVScrollTimer = 0.0f;
  float totalUVScrollTime = 0.0f;
  float visibleTimer = 0.0f;
  float fadeOutSpeed = 1.0f;
  int prevHoldTimeRemaining = -1;
  float prevHoldPerc = 0.0f;
  float percTimeLeft = 0.0f;
  bool isFaithBased = false;
  float fadeInDelayTimer = 0.0f;
  float gestureTimeoutTimer = 0.0f;
  float gestureFullTime = 0.0f;
  bool tooFastGesturePerformed = false;
  float tooFastTimer = 0.0f;
  zGestureHUDTracking playerTrackingState = eTracking_Lost_Idle;
  float playerTrackingTimer = 0.0f;
  bool isShowingHoldHUD = false;
  bool wasHoldHUDGreen = false;
  zScaleform* HoldHUDScaleformPlayer = nullptr;
  xMat4x3 matFor3DSpace{};
  bool failedByTimeout = false;
  int failCounter = 0;
  // The UV scroll last given to the fill's scrolling customisers.
  xVec2 fillUVScroll{0.0f, 0.0f};

 private:
  xEnt* Object(int index) const { return index >= 0 && index < kPoolSize ? objects[index] : nullptr; }
  World::xJQModel* Model(int index) const;
  int FindUnusedObject() const;
  int FindUnusedFadeOutIndex() const;
  // An unused object for a role, else object 0 made invisible first.
  s8 TakeObject();
  void SwapRenderModel(int index, int kind);
  void SetObjectOrientationAndPosition(int playerIndex, int index, float yOffset);
  void SetAlpha(int index, float alpha);
  void SetColor(int index, float r, float g, float b);
  void SetColorGreen(int index) { SetColor(index, 0.25f, 1.0f, 0.25f); }
  void SetColorBlue(int index) { SetColor(index, 0.25f, 0.25f, 1.0f); }
  void SetColorOrange(int index) { SetColor(index, 1.0f, 0.7f, 0.0f); }
  void SetModelColorBeforeFade(int index, bool success);
  void SetScale(int index, float factor);
  void SetFillUVScroll(float u, float v);
  // Alpha 0, model hidden, entity hidden (with hideEntity).
  void Vanish(int index, bool hideEntity);
  void SettleTracking();
  void PlaySound(const char* name);
  // Hold-timer movie calls.
  zScaleform* HoldMovie();
  void HoldCall(const char* function, std::initializer_list<double> numbers = {});
  void ShowHoldTimer();
  void HideHoldTimer();
  void UpdateHoldTimer(float holdPercentage, int secondsLeft, int prevSecondsLeft, bool green, bool wasGreen);
  // The hold timer's place: the exercise's or the tutorial's, wide-screen
  // or plain; 0, 0 without a hold timer.
  xVec2 HoldPosition() const;
};

// The prompt an object is, or null.
zGestureHUD* zGestureHUDFrom(xBase* object);

struct zGesturePromptShow;

// What the fitness services answer the gesture widgets about a prompt
// object; an object that is no prompt answers as if there were none (ready,
// nothing shown or hidden, no timeout, all its time left, no fade-in).
namespace zGesturePrompt {
bool IsReady(xBase* object);
void Show(xBase* object, int player, const zGesturePromptShow& how);
void Hide(xBase* object, int player, bool turnGreen, bool turnRed);
void HideNow(xBase* object, int player);
void NotReady(xBase* object, int player);
void SetOrientationHold(xBase* object, int player, float holdTimeRemaining, float holdPercent);
bool IsFadingInOrReady(xBase* object);
bool FailedByTimeout(xBase* object);
void ClearFailedByTimeout(xBase* object);
float TimeLeft(xBase* object);
// FadeInTime plus FadeInDelay; false without a prompt.
bool FadeIn(xBase* object, float& seconds);
}  // namespace zGesturePrompt
