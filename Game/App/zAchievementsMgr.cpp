/*
 * Award requests wait in one queue until Timestep swaps it with the empty processing queue, clears
 * it and sends one event to the dispatcher recorded for the batch. Award checks the player and the
 * auto-save slot, then _Award checks the type and the cheat gate; AwardFailed enters at _Award.
 * ModulePrepUse resets the queues and the saved progress, so Award_Load has to come after it for
 * loaded values to survive.
 */
#include "Game/App/zAchievementsMgr.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Game/App/zCheat.h"
#include "Game/App/zGlobals.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <initializer_list>

zAchievementsMgr gAchievementsMgr;

u16 zAchievementsMgr::ACH11_ExercisePassCount[2];
u16 zAchievementsMgr::ACH17_GestureStreakCount[2];
u16 zAchievementsMgr::ACH20_PerfectRegimenFlag[2];
u16 zAchievementsMgr::ACH24_CompletePremadeFlag[2];
u16 zAchievementsMgr::ACH27_Program30Flag[2];
u16 zAchievementsMgr::ACH28_Program60Flag[2];
u16 zAchievementsMgr::ACH41_CompleteChallengeCount[2];
u16 zAchievementsMgr::ACH43_CompleteHotSeatCount[2];
u16 zAchievementsMgr::ACH45_WinSpeedBagCount[2];
u16 zAchievementsMgr::ACH46_WinTireFlipCount[2];
u16 zAchievementsMgr::ACH47_WinUTMCount[2];
float zAchievementsMgr::MOV606_Cardio_total_time;
s32 zAchievementsMgr::ACCOMP28_QuickPlayComplete_Flag;
s32 zAchievementsMgr::ACCOMP30_UTM_Complete_Flag;
s32 zAchievementsMgr::ACCOMP31_UTM_Fighter_Flag;
u8 zAchievementsMgr::ACH43_HotSeatP1CompleteFlag;

namespace {

// The eleven progress counters in save order.
u16* const kCounters[] = {
    zAchievementsMgr::ACH11_ExercisePassCount,
    zAchievementsMgr::ACH17_GestureStreakCount,
    zAchievementsMgr::ACH20_PerfectRegimenFlag,
    zAchievementsMgr::ACH24_CompletePremadeFlag,
    zAchievementsMgr::ACH27_Program30Flag,
    zAchievementsMgr::ACH28_Program60Flag,
    zAchievementsMgr::ACH41_CompleteChallengeCount,
    zAchievementsMgr::ACH43_CompleteHotSeatCount,
    zAchievementsMgr::ACH45_WinSpeedBagCount,
    zAchievementsMgr::ACH46_WinTireFlipCount,
    zAchievementsMgr::ACH47_WinUTMCount,
};
// Covers ACH11 to ACH41, the entries ModulePrepUse clears through the table; reordering kCounters
// would change this set as well as the save layout.
constexpr int kFirstSevenCounters = 7;

// Only player index 0 has an award row and an auto-save slot.
bool ServesPlayer(const char* what, int playerIndex) {
  if (playerIndex == 0) return true;
  OSReport("zAchievementsMgr::%s: player index %d refused: only player 0 has achievements\n", what, playerIndex);
  return false;
}

}  // namespace

void zAchievementsMgr_Startup() {
  zModuleMgr_RegisterModule(&gAchievementsMgr, static_cast<int>(xUtil_MakeTag('A', 'C', 'H', 'M')),
                            "Achievements Manager", MODULE_PRIORITY_NORMAL, MODULE_PRIORITY_NORMAL);
}

void zAchievementsMgr::ModulePrepUse() {
  _queue1.clear();
  _queue2.clear();
  // Timestep swaps these two pointers, so they may be crossed from earlier use; this restores the
  // starting pair.
  waitingQueue = &_queue1;
  processingQueue = &_queue2;
  currentAchievementsDispatcherID = 0;
  std::memset(awardStatus[0], 0, sizeof awardStatus[0]);
  ACH43_CompleteHotSeatCount[0] = ACH43_CompleteHotSeatCount[1] = 0;
  // Only entry 0 is cleared here, while the four counters after the seventh have both entries
  // cleared.
  for (int i = 0; i < kFirstSevenCounters; ++i) kCounters[i][0] = 0;
  for (u16* c : {ACH45_WinSpeedBagCount, ACH46_WinTireFlipCount, ACH47_WinUTMCount}) c[0] = c[1] = 0;
  MOV606_Cardio_total_time = 0.0f;
  ACCOMP28_QuickPlayComplete_Flag = 0;
  ACCOMP30_UTM_Complete_Flag = 0;
  ACCOMP31_UTM_Fighter_Flag = 0;
}

void zAchievementsMgr::Award(eAchievementType type, xBase* dispatcher, int playerIndex) {
  if (!ServesPlayer("Award", playerIndex)) return;
  if (globals.autoSaveSlot[playerIndex] == 0) return;
  _Award(type, dispatcher, playerIndex);
}

void zAchievementsMgr::_Award(eAchievementType type, xBase* dispatcher, int) {
  if (type < eAchievementTypeBegin || type >= eAchievementTypeEnd) {
    OSReport("zAchievementsMgr::Award: achievement type %d refused: the types are 1 to %d\n", static_cast<int>(type),
             kTypeCount);
    return;
  }
  if (!zCheatAchievementsAllowed()) return;
  zAchievementsMgr& m = gAchievementsMgr;
  // A full queue drops the request before its dispatcher is recorded: with 50 waiting, the 51st is
  // lost. Duplicates are not merged, so each takes a slot.
  if (!m.waitingQueue->push(achievementRequest{type, 0})) return;
  // The id stays until the done event is sent, so later dispatchers in the same batch get no event
  // of their own.
  if (dispatcher && m.currentAchievementsDispatcherID == 0)
    m.currentAchievementsDispatcherID = dispatcher->id;
}

void zAchievementsMgr::AwardFailed(int playerIndex) {
  if (!ServesPlayer("AwardFailed", playerIndex)) return;
  // Type t has its status at t - 1, so type 50 reads index 49. With a null dispatcher a retry
  // records nobody to notify, and the status stays 2 because _Award does not change it.
  for (int t = eAchievementTypeBegin; t < eAchievementTypeEnd; ++t)
    if (gAchievementsMgr.awardStatus[playerIndex][t - 1] == 2)
      _Award(static_cast<eAchievementType>(t), nullptr, playerIndex);
}

void zAchievementsMgr::Timestep(float) {
  // Swapping pointers avoids copying requests: with three waiting, processingQueue takes over
  // those three and waitingQueue gets the empty ring.
  if (processingQueue->empty() && !waitingQueue->empty()) {
    RequestQueue* q = processingQueue;
    processingQueue = waitingQueue;
    waitingQueue = q;
  }
  if (processingQueue->empty()) return;
  processingQueue->clear();
  if (waitingQueue->empty() && currentAchievementsDispatcherID != 0) {
    zEntEvent(currentAchievementsDispatcherID, kProcessingDoneEvent, nullptr);
    currentAchievementsDispatcherID = 0;
  }
}

// One pass takes out everything waiting, since processingQueue is empty between calls; the time
// argument is unused.
void zAchievementsMgr::SceneFinish() { Timestep(0.0f); }

void zAchievementsMgr::Award_Save(xSerial* serial, int playerIndex) {
  if (!ServesPlayer("Award_Save", playerIndex)) return;
  // Writes 50 chars, 11 shorts, a float and three ints; Award_Load must read the same types in the
  // same order, or the values after a mismatch land in the wrong fields.
  for (u8 status : gAchievementsMgr.awardStatus[playerIndex]) serial->Write(static_cast<char>(status));
  for (u16* counter : kCounters) serial->Write(static_cast<unsigned short>(counter[playerIndex]));
  serial->Write(MOV606_Cardio_total_time);
  serial->Write(static_cast<int>(ACCOMP28_QuickPlayComplete_Flag));
  serial->Write(static_cast<int>(ACCOMP30_UTM_Complete_Flag));
  serial->Write(static_cast<int>(ACCOMP31_UTM_Fighter_Flag));
}

void zAchievementsMgr::Award_Load(xSerial* serial, int playerIndex) {
  if (!ServesPlayer("Award_Load", playerIndex)) return;
  for (u8& status : gAchievementsMgr.awardStatus[playerIndex]) {
    char c = 0;
    serial->Read(&c);
    status = static_cast<u8>(c);
  }
  for (u16* counter : kCounters) {
    unsigned short v = 0;
    serial->Read(&v);
    counter[playerIndex] = v;
  }
  serial->Read(&MOV606_Cardio_total_time);
  int v = 0;
  serial->Read(&v);
  ACCOMP28_QuickPlayComplete_Flag = v;
  serial->Read(&v);
  ACCOMP30_UTM_Complete_Flag = v;
  serial->Read(&v);
  ACCOMP31_UTM_Fighter_Flag = v;
}
