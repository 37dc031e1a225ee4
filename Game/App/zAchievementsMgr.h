// The achievements manager: a game module that takes award requests for the
// 50 achievement types, passes them through two queues once per frame and
// tells the requesting dispatcher when every request has been handled (in
// this game handling a request only takes it out of its queue). It also
// keeps player 0's award status and progress counters for the save data's
// 'ACHI' block.
//
//   zAchievementsMgr::Award(eAchievementType_07, dispatcher, 0);
//   ... the next frames: the dispatcher receives "AchievementsProcessingDone"
//   zAchievementsMgr::Award_Save(&serial, 0);
#pragma once

#include "Game/App/zModuleMgr.h"

struct xBase;
class xSerial;

enum eAchievementType {
  eAchievementTypeBegin = 1,
  eAchievementType_02 = 2,
  eAchievementType_03 = 3,
  eAchievementType_04 = 4,
  eAchievementType_05 = 5,
  eAchievementType_06 = 6,
  eAchievementType_07 = 7,
  eAchievementType_08 = 8,
  eAchievementType_09 = 9,
  eAchievementType_10 = 10,
  eAchievementType_11 = 11,
  eAchievementType_12 = 12,
  eAchievementType_13 = 13,
  eAchievementType_14 = 14,
  eAchievementType_15 = 15,
  eAchievementType_16 = 16,
  eAchievementType_17 = 17,
  eAchievementType_18 = 18,
  eAchievementType_19 = 19,
  eAchievementType_20 = 20,
  eAchievementType_21 = 21,
  eAchievementType_22 = 22,
  eAchievementType_23 = 23,
  eAchievementType_24 = 24,
  eAchievementType_25 = 25,
  eAchievementType_26 = 26,
  eAchievementType_27 = 27,
  eAchievementType_28 = 28,
  eAchievementType_29 = 29,
  eAchievementType_30 = 30,
  eAchievementType_31 = 31,
  eAchievementType_32 = 32,
  eAchievementType_33 = 33,
  eAchievementType_34 = 34,
  eAchievementType_35 = 35,
  eAchievementType_36 = 36,
  eAchievementType_37 = 37,
  eAchievementType_38 = 38,
  eAchievementType_39 = 39,
  eAchievementType_40 = 40,
  eAchievementType_41 = 41,
  eAchievementType_42 = 42,
  eAchievementType_43 = 43,
  eAchievementType_44 = 44,
  eAchievementType_45 = 45,
  eAchievementType_46 = 46,
  eAchievementType_47 = 47,
  eAchievementType_48 = 48,
  eAchievementType_49 = 49,
  eAchievementType_50 = 50,
  eAchievementTypeEnd = 51
};

// A ring of N + 1 slots: at most N entries.
template <typename T, u32 N>
struct fixed_queue {
  static constexpr u32 kSlots = N + 1;
  T slots[kSlots] = {};
  u32 head = 0;
  u32 tail = 0;

  u32 size() const { return (tail - head + kSlots) % kSlots; }
  bool empty() const { return head == tail; }
  bool full() const { return size() == N; }
  void clear() { head = tail = 0; }
  // False (nothing stored) when full.
  bool push(const T& v) {
    if (full()) return false;
    slots[tail] = v;
    tail = (tail + 1) % kSlots;
    return true;
  }
};

class zAchievementsMgr : public zModule {
 public:
  static constexpr int kTypeCount = 50;
  static constexpr u32 kProcessingDoneEvent = 0xB43C9A6D;  // "AchievementsProcessingDone"

  struct achievementRequest {
    eAchievementType achievementType;
    int userIndex;  // always 0
  };
  using RequestQueue = fixed_queue<achievementRequest, kTypeCount>;

  // Queues a request when player 0's auto-save slot is set and achievements
  // are allowed; the first dispatcher of a batch is told when it is done.
  static void Award(eAchievementType type, xBase* dispatcher, int playerIndex);
  // Requests again every award whose status is 2 (after a failed save).
  static void AwardFailed(int playerIndex);
  static void Award_Save(xSerial* serial, int playerIndex);
  static void Award_Load(xSerial* serial, int playerIndex);

  void ModulePrepUse() override;
  void Timestep(float dt) override;
  void SceneFinish() override;

  RequestQueue _queue1;
  RequestQueue _queue2;
  RequestQueue* waitingQueue = &_queue1;
  RequestQueue* processingQueue = &_queue2;
  u64 currentAchievementsDispatcherID = 0;
  u8 awardStatus[1][kTypeCount] = {};  // status of type t at [player][t - 1]; 2: to be requested again

  // Progress values, entry 0 for player index 0 and entry 1 for player index 1.
  static u16 ACH11_ExercisePassCount[2];
  static u16 ACH17_GestureStreakCount[2];
  static u16 ACH20_PerfectRegimenFlag[2];
  static u16 ACH24_CompletePremadeFlag[2];
  static u16 ACH27_Program30Flag[2];
  static u16 ACH28_Program60Flag[2];
  static u16 ACH41_CompleteChallengeCount[2];
  static u16 ACH43_CompleteHotSeatCount[2];
  static u16 ACH45_WinSpeedBagCount[2];
  static u16 ACH46_WinTireFlipCount[2];
  static u16 ACH47_WinUTMCount[2];
  static float MOV606_Cardio_total_time;
  static s32 ACCOMP28_QuickPlayComplete_Flag;
  static s32 ACCOMP30_UTM_Complete_Flag;
  static s32 ACCOMP31_UTM_Fighter_Flag;
  static u8 ACH43_HotSeatP1CompleteFlag;

 private:
  static void _Award(eAchievementType type, xBase* dispatcher, int playerIndex);
};

extern zAchievementsMgr gAchievementsMgr;

// Registers gAchievementsMgr with the game-module manager ('ACHM').
void zAchievementsMgr_Startup();
