// Accomplishments: the player's awards. Each is a scene object
// (zAccomplishment) whose asset states a goal kind, a source (a group of
// exercises, sessions or accomplishments, or a counter) and the progress
// required. The fitness layer feeds progress by id (0 to 63, the asset's
// PortalID - 1); once per frame, and whenever the flow asks, the award pass
// compares each accomplishment's progress with what it requires and awards
// it: its award events go out and the accomplishment message movie shows it.
//
//   zAccomplishment::SetProgressCount(8, days, false, 0);
//   zAccomplishment::AwardAccomplishmentEvent(0);
//   zAccomplishment::UpdateAccomplishments(false);   // the frame's pass
//
// Nothing is awarded while player 0 has no auto-save slot; progress still
// grows. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

class xCounter;
class xGroup;
class xSerial;
namespace Vuva {
class EventAny;
}

enum eAccomplishmentGoal : u32 {
  eGoal_NONE = 0,
  eGoal_EXERCISE_COMPLETION_COUNT = 1,
  eGoal_ITEMS_UNLOCKED = 2,
  eGoal_COUNTER = 3,
  eGoal_ACCOMPLISHMENTS_AWARDED = 4,
  eGoal_EXERCISES_COMPLETED = 5,
  eGoal_EXERCISES_GOLD_MEDAL = 6,
  eGoal_EXERCISES_ANY_MEDAL = 7,
  eGoal_EXERCISE_TIP = 8,
  eGoal_EXERCISE_EACH_REP_COUNT = 9,
  eGoal_EXERCISE_TOTAL_REP_COUNT = 10,
  eGoal_AWARD_THROUGH_EVENT = 11,
  eGoal_PROGRAMMER_HOOKUP = 12,
};

enum eCounterType : s32 {
  eCounterType_INTEGER = 0,
  eCounterType_BITWISE = 1,
  eCounterType_MINUTE_SECOND = 60,
  eCounterType_HOUR_SECOND = 3600,
};

namespace Vuva {

// The goal: its kind, then a union of 16 bytes read by the kind: a uid
// (SourceGroup or SourceCounter) followed by an int (Pad, TipPortalID or
// CounterType).
struct uAccomplishmentGoal {
  BE<u32> type;  // eAccomplishmentGoal
  u8 pad4[4];
  BE<u64> Source;
  BE<s32> Extra;
  u8 pad20[4];
};
static_assert(sizeof(uAccomplishmentGoal) == 24 && offsetof(uAccomplishmentGoal, Source) == 8);

struct zAccomplishmentAsset {
  xBaseAsset base;
  Pointer32<const char> Name;
  Pointer32<const char> Description;
  BE<s32> PortalID;  // 1 to 64: the id + 1
  u8 pad28[4];
  uAccomplishmentGoal Goal;
  BE<s32> ProgressRequired;
  u8 ShowAsUnlock;
  u8 BindWithAchievement;
  u8 pad62[2];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zAccomplishmentAsset) == 72 && offsetof(zAccomplishmentAsset, Goal) == 32 &&
              offsetof(zAccomplishmentAsset, EventLinksNew) == 64);

extern const Schema::Record kAccomplishmentGoalRecord;
extern const Schema::Record kAccomplishmentRecord;

}  // namespace Vuva

class zAccomplishment : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 187;
  static constexpr int kMaxAccomplishments = 64;

  // Events by id.
  static constexpr u32 kEventAwardThis = 0xC35C66A0;    // "Award This Accomplishment"
  static constexpr u32 kEventAwarded = 0x7943F843;      // "Accomplishment Awarded"
  static constexpr u32 kEventAwardedMP = 0x0D5D6B12;    // "Accomplishment Awarded MP"
  static constexpr const char* kMessageMovie = "AccomplishmentMessage_reference";

  zAccomplishment(World::EntityHandleBase* handle, const Vuva::zAccomplishmentAsset* asset);
  // Leaves its slot, so no slot outlives the object.
  ~zAccomplishment() override;

  static void InitAccomplishmentList();
  void Reset();
  void ResetMP(short player);
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);

  bool WasAwarded(short player) const { return player == 0 && persistentData[0].awarded; }
  int GetProgressRequired() const { return asset->ProgressRequired; }
  const char* GetDescription() const;
  const char* GetName() const;
  int GetProgressCount(short player);
  bool CheckAccomplishment(short player);
  eAccomplishmentGoal Goal() const { return static_cast<eAccomplishmentGoal>(static_cast<u32>(asset->Goal.type)); }

  static void UpdateAccomplishments(bool force);
  static void AwardAccomplishmentEvent(int id);
  static void IncreaseProgressCount(int id, int val, short player);
  static void SetProgressCount(int id, int val, bool forced, short player);
  static int GetAccomplishmentCount();
  static zAccomplishment* GetAccomplishment(int id);
  static int BitCount(u32 v);
  // The accomplishment's source group holds the object of uid.
  static bool GroupContains(int id, u64 uid);

  void Save(xSerial* s, short player);
  void Load(xSerial* s, short player);

  const Vuva::zAccomplishmentAsset* asset = nullptr;
  bool pendingAward = false;
  xGroup* sourceGroup = nullptr;
  xCounter* sourceCounter = nullptr;
  struct {
    bool awarded = false;
    int internalProgressCounter = 0;
  } persistentData[1];

  static zAccomplishment* sAccomplishList[kMaxAccomplishments];
  static bool needUpdate;

 private:
  void RecordTip();
};
