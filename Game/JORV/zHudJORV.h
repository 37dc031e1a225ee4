// The exercise HUD: the scene object behind the workout's Flash heads-up
// display (the session's exercise list and progress timer, the repetition
// counter and goal, the score, a timer, meters, text prompts, medals and the
// balance-board marker). It derives from the HUD base (Game/UI/zHudBase.h),
// owns one movie, and turns three kinds of input into calls of the movie's
// ActionScript functions: events from the workout flow and the scene's links,
// direct calls from the programme manager and the behaviour-tree actions,
// and a per-frame refresh of the counters and the score, each sent once per
// change. It also raises the balance board's low-battery message box.
//
//   // made by the scene from its record (type 262 "KWOB HUD Settings"):
//   Hud::Setup();                                    // one movie slot, the movie started
//   zHudJORV::Get()->AddExercise(60.0f, false, 0.0f);
//   zEntEvent(Hud::Get(), 0x72B8074C);               // Show("RepsCounter")
//   Hud::Update(dt);                                 // counters and score, once per change
//
// Main thread only.
#pragma once

#include "Engine/Schema/BaseAsset.h"
#include "Game/UI/zHudBase.h"

class xCounter;
class xTimer;
namespace TRC {
class TRCMsgBox;
}

namespace Vuva {

// The exercise HUD's record (40 bytes).
struct HudKWOB {
  xBaseAsset base;
  BE<u64> scaleformHud;    // the HUD movie entity; 0 none
  BE<u64> multiplayerHud;  // not used
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(HudKWOB) == 40 && offsetof(HudKWOB, scaleformHud) == 16 &&
              offsetof(HudKWOB, multiplayerHud) == 24 && offsetof(HudKWOB, EventLinksNew) == 32);

extern const Schema::Record kHudKWOBRecord;

}  // namespace Vuva

// The events the exercise HUD consumes (each shows, hides or sets a part of
// the movie; the table in zHudJORV.cpp says which).
namespace zHudJORVEvents {
constexpr u32 SetRepsCounter = 0x07CC1D6D;    // set-count: player 1's counter or count
constexpr u32 SetRepsCounterP2 = 0x0602A378;  // set-count: player 2's
constexpr u32 SetRepsGoal = 0x102224D0;       // set-count: the goal's counter or count
constexpr u32 ShowConditions = 0xDE72EAB6;
constexpr u32 LinkTimer = 0xDBAD831D;  // 0: the timer's uid
constexpr u32 ShowHelpBox = 0xE0551688;
constexpr u32 HideHelpBox = 0x752617A7;
constexpr u32 PlayRepSuccess = 0xD620FB05;
constexpr u32 ShowWiiBalanceBoard = 0x844827C3;
constexpr u32 HideWiiBalanceBoard = 0x8B163742;
constexpr u32 ShowMedal = 0x3E2D1AE8;
constexpr u32 JumpToExercise = 0x4C74B349;
constexpr u32 ShowTextPrompt = 0xA87A1817;
constexpr u32 HideTextPrompt = 0xC67A18DC;
constexpr u32 ExerciseRetry = 0x3157568C;
}  // namespace zHudJORVEvents

class zHudJORV : public zHudBase {
 public:
  zHudJORV(World::EntityHandleBase* handle, const Vuva::HudKWOB* asset);
  // Frees the movie slots when they are still there.
  ~zHudJORV() override;

  // The current HUD when it is the exercise HUD, else null.
  static zHudJORV* Get();

  bool DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void doPreUpdate(float dt) override;
  // Unless in the menu scene: one movie slot holding the record's movie,
  // started when the game's HUD setting is on.
  void doPreSetup() override;
  // The HUD's shutdown does the scene-exit clean-up.
  void doShutdown() override { doPostShutdown(); }
  // Every playing movie stopped; the slots freed.
  virtual void doPostShutdown();

  // The programme manager's and the tree actions' calls (every movie).
  void AddExercise(float time, bool isSpeedBased, float calsPerRep);
  void UpdateTimer(float& inTotalTime, float& inCurrentTime, float timeLimit, unsigned segment);
  void PlayRepSuccessEffect();
  void PlayCountdownTimer();
  void HideExerciseTimerText();
  void DisableWiiBalanceBoard() { mEnableWiiBalanceBoard = false; }
  // The linked timer's value, in hundredths, sent when it changed.
  void UpdateTimer();

  // The low-battery message box (one for the game).
  static TRC::TRCMsgBox& LowBatteryBox();

  const Vuva::HudKWOB* mAsset = nullptr;
  xCounter* mRepsCurr = nullptr;
  xCounter* mRepsCurr_P2 = nullptr;
  xCounter* mRepsGoal = nullptr;
  float mLastRepsCurr = 0.0f;
  float mLastRepsCurr_P2 = 0.0f;
  float mLastRepsGoal = 0.0f;
  // Gates the balance-board marker; nothing in the game sets it.
  bool mEnableWiiBalanceBoard = false;
  u32 mSecondsLastTimer = 0;
  xTimer* mTimer = nullptr;
  float mLastScore = 0.0f;
  float mLastScore2 = 0.0f;
  // Seconds until the HUD moves on to its next screen, as the workout
  // movie sets them ("SetTimeToNextScreen").
  int timeToNextScreen = 0;

 private:
  void RefreshCounters();
  void UpdateBalanceBoard();
  void FreeSlots();
};
