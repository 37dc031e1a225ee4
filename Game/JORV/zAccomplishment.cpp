/*
 * Turns game state into awards. Each object takes its goal from its asset, enters a shared table
 * under its id, and looks up the scene object that feeds it in Reset; until Reset runs, group and
 * counter goals count 0. Callers push progress or an award event by id, which raises a shared
 * flag. The award pass then measures each listed object against its requirement, marks those that
 * meet it, sends their events and shows the message movie. Save and Load carry just the awarded
 * flag and the internal counter.
 */
#include "Game/JORV/zAccomplishment.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xserializer.h"
#include "Engine/IO/DB/Table.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace Vuva {

namespace {

using Schema::Text;

// Padding members of the structs are left out of these field tables, so the listed fields do not
// add up to the struct sizes.
constinit const Schema::Field kGoalFields[] = {
    SCHEMA_VALUE(uAccomplishmentGoal, type),
    SCHEMA_VALUE(uAccomplishmentGoal, Source),
    SCHEMA_VALUE(uAccomplishmentGoal, Extra),
};

constinit const Schema::Field kAccomplishmentFields[] = {
    SCHEMA_EMBED(zAccomplishmentAsset, base, kxBaseAssetRecord),
    SCHEMA_POINTER(zAccomplishmentAsset, Name, Text()),
    SCHEMA_POINTER(zAccomplishmentAsset, Description, Text()),
    SCHEMA_VALUE(zAccomplishmentAsset, PortalID),
    SCHEMA_EMBED(zAccomplishmentAsset, Goal, kAccomplishmentGoalRecord),
    SCHEMA_VALUE(zAccomplishmentAsset, ProgressRequired),
    SCHEMA_VALUE(zAccomplishmentAsset, ShowAsUnlock),
    SCHEMA_VALUE(zAccomplishmentAsset, BindWithAchievement),
    SCHEMA_EMBED(zAccomplishmentAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

// The header declares this record extern, which is what lets the field table above refer to it
// before its definition here.
constinit const Schema::Record kAccomplishmentGoalRecord =
    SCHEMA_RECORD(uAccomplishmentGoal, "uAccomplishmentGoal", kGoalFields, 8);
constinit const Schema::Record kAccomplishmentRecord =
    SCHEMA_RECORD(zAccomplishmentAsset, "Accomplishment", kAccomplishmentFields, 8);
SCHEMA_REGISTER(kAccomplishmentRecord, Schema::kTypeTable);

World::Entity* zAccomplishmentAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zAccomplishment, zAccomplishmentAsset>(handle, asset);
}

// Ties class id 187 to the factory during static initialization, so an asset of that id is built
// by Create.
static const Util::RTTID_Registrar gAccomplishmentRegistrar(zAccomplishment::kRTTID, nullptr,
                                                            &zAccomplishmentAsset::Create);

}  // namespace Vuva

// Indexed by PortalID - 1. The table does not own its objects; the constructor fills a slot and
// the destructor empties it.
zAccomplishment* zAccomplishment::sAccomplishList[kMaxAccomplishments] = {};
// One flag for all accomplishments: the functions that feed progress raise it and
// UpdateAccomplishments lowers it.
bool zAccomplishment::needUpdate = false;

namespace {

// The unchecked cast holds because the constructor installs this callback on zAccomplishment
// objects.
void AccomplishmentEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zAccomplishment*>(to)->HandleEvent(from, event, params);
}

// The registered accomplishment of an id that progress may still change.
zAccomplishment* Open(int id) {
  zAccomplishment* a = zAccomplishment::GetAccomplishment(id);
  return a && !a->WasAwarded(0) ? a : nullptr;
}

// A null group runs fn zero times and null items are skipped, so callers can pass an unresolved
// sourceGroup and get a count of 0.
template <class Fn>
void ForEachItem(xGroup* group, Fn&& fn) {
  if (!group) return;
  for (u32 i = 0; i < group->GetNumItems(); ++i)
    if (xBase* item = group->GetItem(i)) fn(item);
}

}  // namespace

// The object keeps pointers into the asset (asset and linkArray), so the asset data must outlive
// it.
zAccomplishment::zAccomplishment(World::EntityHandleBase* handle, const Vuva::zAccomplishmentAsset* a)
    : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = AccomplishmentEventCB;
  linkArray = &a->EventLinksNew;
  const int portal = a->PortalID;
  // The first object with a given PortalID keeps the slot. A duplicate still exists in the scene
  // but cannot be reached by id or by the award pass. PortalID 5 fills slot 4 and is reached as id
  // 4.
  if (portal >= 1 && portal <= kMaxAccomplishments && !sAccomplishList[portal - 1])
    sAccomplishList[portal - 1] = this;
}

zAccomplishment::~zAccomplishment() {
  // Compares pointers instead of using PortalID, because a duplicate that never got the slot must
  // not clear the one held by another object.
  for (zAccomplishment*& slot : sAccomplishList)
    if (slot == this) slot = nullptr;
}

// Empties the table without deleting objects. Objects built before this call drop out of it, since
// registration happens just once, in the constructor.
void zAccomplishment::InitAccomplishmentList() { std::fill(std::begin(sAccomplishList), std::end(sAccomplishList), nullptr); }

const char* zAccomplishment::GetDescription() const {
  // A missing text becomes an empty string, so the message movie and the log receive a valid
  // pointer.
  const char* d = asset->Description.Get();
  return d ? d : "";
}

const char* zAccomplishment::GetName() const {
  const char* n = asset->Name.Get();
  return n ? n : "";
}

// Clears the award and the counter and looks the source up again. It wipes what Load restored, so
// a load has to come after it.
void zAccomplishment::Reset() {
  pendingAward = false;
  persistentData[0] = {};
  sourceGroup = nullptr;
  sourceCounter = nullptr;
  const u64 source = asset->Goal.Source;
  switch (Goal()) {
    case eGoal_EXERCISE_COMPLETION_COUNT:
    case eGoal_ITEMS_UNLOCKED:
    case eGoal_ACCOMPLISHMENTS_AWARDED:
    case eGoal_EXERCISES_COMPLETED:
    case eGoal_EXERCISES_GOLD_MEDAL:
    case eGoal_EXERCISES_ANY_MEDAL:
    case eGoal_EXERCISE_EACH_REP_COUNT:
    case eGoal_EXERCISE_TOTAL_REP_COUNT:
    case eGoal_PROGRAMMER_HOOKUP:
      // A source of 0, an object that is not found or one of another class all leave the pointer
      // null, which later counts as no progress.
      sourceGroup = source ? dynamic_cast<xGroup*>(zSceneFindObject(source)) : nullptr;
      break;
    case eGoal_COUNTER:
    case eGoal_EXERCISE_TIP:
      sourceCounter = source ? dynamic_cast<xCounter*>(zSceneFindObject(source)) : nullptr;
      break;
    default:
      break;
  }
}

void zAccomplishment::ResetMP(short player) {
  // Clears the saved state alone; a pending award and the resolved sources stay.
  if (player == 0) persistentData[0] = {};
}

void zAccomplishment::HandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  if (event == eEvent_DebugReset || event == eEvent_Reset) {
    Reset();
  } else if (event == eEvent_ResetMP) {
    // The event numbers players from 1, so 1 means player 0 here. Without parameters the event is
    // ignored.
    if (params && params->S16(0) == 1) ResetMP(0);
  } else if (event == kEventAwardThis) {
    if (Goal() == eGoal_AWARD_THROUGH_EVENT && !WasAwarded(0)) {
      // The flag is set before the check because the check consumes it. If no auto-save slot is
      // set, the check returns early and the flag stays raised for a later one.
      pendingAward = true;
      CheckAccomplishment(0);
    }
  }
}

// Recomputes progress from the live sources on each call; just goals 11 and 12 rely on state
// stored in this object. For goal 8 the call also writes to the tips table, so it is not a pure
// query.
int zAccomplishment::GetProgressCount(short player) {
  int progress = 0;
  switch (Goal()) {
    case eGoal_EXERCISE_COMPLETION_COUNT:
      ForEachItem(sourceGroup, [&](xBase* item) {
        // An exercise's count takes no player, while a session's count is asked for the given
        // player.
        if (auto* e = dynamic_cast<zExercise*>(item))
          progress += e->GetCompletionCount();
        else if (auto* s = dynamic_cast<zExerciseSession*>(item))
          progress += static_cast<int>(s->GetCompletionCount(player));
      });
      break;
    case eGoal_ITEMS_UNLOCKED:
      ForEachItem(sourceGroup, [&](xBase* item) {
        if (dynamic_cast<zExercise*>(item) || dynamic_cast<zExerciseSession*>(item)) ++progress;
      });
      break;
    case eGoal_COUNTER:
      progress = sourceCounter ? sourceCounter->GetCount(player) : 0;
      break;
    case eGoal_ACCOMPLISHMENTS_AWARDED:
      ForEachItem(sourceGroup, [&](xBase* item) {
        if (auto* a = dynamic_cast<zAccomplishment*>(item); a && a->WasAwarded(player)) ++progress;
      });
      break;
    case eGoal_EXERCISES_COMPLETED:
    case eGoal_EXERCISES_ANY_MEDAL: {
      // Goal 5 counts exercises and sessions, goal 7 exercises alone. An item adds at most 1
      // however often it was completed.
      const bool sessions = Goal() == eGoal_EXERCISES_COMPLETED;
      ForEachItem(sourceGroup, [&](xBase* item) {
        if (auto* e = dynamic_cast<zExercise*>(item))
          progress += e->GetCompletionCount() > 0 ? 1 : 0;
        else if (auto* s = dynamic_cast<zExerciseSession*>(item); s && sessions)
          progress += s->GetCompletionCount(player) != 0 ? 1 : 0;
      });
      break;
    }
    case eGoal_EXERCISE_TIP:
      progress = sourceCounter ? sourceCounter->GetCount(player) : 0;
      RecordTip();
      break;
    case eGoal_EXERCISE_EACH_REP_COUNT: {
      const int items = sourceGroup ? static_cast<int>(sourceGroup->GetNumItems()) : 0;
      if (items == 0) break;
      // The requirement is split evenly and each exercise is capped at its share, so one exercise
      // cannot stand in for the others. With 100 required and 4 items the share is 25: 60
      // repetitions of one exercise count as 25.
      const s64 share = GetProgressRequired() / items;
      ForEachItem(sourceGroup, [&](xBase* item) {
        if (auto* e = dynamic_cast<zExercise*>(item))
          progress += static_cast<int>(std::min<s64>(share, e->GetTotalRepsInThisExercise(0)));
      });
      break;
    }
    case eGoal_EXERCISE_TOTAL_REP_COUNT:
      ForEachItem(sourceGroup, [&](xBase* item) {
        if (auto* e = dynamic_cast<zExercise*>(item)) progress += static_cast<int>(e->GetTotalRepsInThisExercise(0));
      });
      break;
    case eGoal_AWARD_THROUGH_EVENT:
      // This goal has no count of its own: it is either nothing or the full requirement.
      progress = WasAwarded(player) ? GetProgressRequired() : 0;
      break;
    case eGoal_PROGRAMMER_HOOKUP: {
      const int value = player == 0 ? persistentData[0].internalProgressCounter : 0;
      switch (static_cast<s32>(asset->Goal.Extra)) {
        case eCounterType_INTEGER:
          progress = value;
          break;
        case eCounterType_BITWISE:
          // Each set bit is one step done: a counter of 11 (bits 0, 1 and 3) gives a progress of
          // 3.
          progress = BitCount(static_cast<u32>(value));
          break;
        case eCounterType_MINUTE_SECOND:
          // The counter is kept in the smaller unit and the requirement in the larger; the
          // division drops the remainder, so 150 gives 2.
          progress = value / 60;
          break;
        case eCounterType_HOUR_SECOND:
          progress = value / 3600;
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return progress;
}

// The tip of a goal-8 accomplishment joins the player's tips table once.
void zAccomplishment::RecordTip() {
  const s32 tip = asset->Goal.Extra;
  // Zero or a negative value means that the goal names no tip.
  if (tip <= 0) return;
  DB::Database* db = PlayerDatabases::Main();
  if (!db) return;
  DB::Table* t = db->FindTable("UserExerciseTipsTable");
  if (!t) t = JORVDatabase::BuildTipsTable(db);
  if (!t) return;
  using Key = MainColumn<DB::DT_Int32>;
  // Progress is counted again and again, so this scan is what keeps a tip from being added a
  // second time.
  for (unsigned i = 0; i < t->GetEntriesNum(); ++i)
    if (const s32* v = t->GetField<Key>("exercise_tip_id_pfk", i); v && *v == tip) return;
  t->Unlock();
  // The field is set only after a successful push; otherwise it would overwrite the entry that was
  // last before.
  if (!t->PushEntry() || !t->SetFieldOfLast<Key>("exercise_tip_id_pfk", tip))
    OSReport("zAccomplishment: tip %d could not join \"%s\"\n", static_cast<int>(tip), t->GetName());
  // Reached after a failed insert too, so the table does not stay unlocked.
  if (!t->Lock()) OSReport("zAccomplishment: \"%s\" did not lock after tip %d\n", t->GetName(), static_cast<int>(tip));
}

// Returns true just for the call that makes the award, which the award pass uses to decide whether
// to look again.
bool zAccomplishment::CheckAccomplishment(short player) {
  if (player != 0 || globals.autoSaveSlot[0] == 0 || WasAwarded(player)) return false;
  int progress = GetProgressCount(player);
  // An event goal that is not yet awarded counts 0, so the pending flag supplies the full
  // requirement, once.
  if (Goal() == eGoal_AWARD_THROUGH_EVENT && pendingAward) {
    progress = GetProgressRequired();
    pendingAward = false;
  }
  // A requirement of 0 or less is met with no progress at all.
  if (progress < GetProgressRequired()) return false;
  // Set before the events go out, so a handler that checks this accomplishment again gets false
  // instead of a second award.
  persistentData[0].awarded = true;
  OSReport("Accomplishment \"%s\" awarded (%d of %d)\n", GetName(), progress, GetProgressRequired());
  Vuva::EventAny who(4);
  // Player 0 is sent as 1, the numbering that the ResetMP event also uses.
  who.SetS32(0, player + 1);
  zEntEvent(this, this, kEventAwarded, &who);
  zEntEvent(this, this, kEventAwardedMP, &who);
  // The award stands even when the message movie is not in the scene; it is then just not shown.
  if (World::Entity* movie = zSceneFindEntity(kMessageMovie)) {
    zProgramHooks& h = zProgram();
    if (!h.MovieIsPlaying(movie)) h.MoviePlay(movie);
    if (asset->ShowAsUnlock) {
      const char* args[] = {GetDescription()};
      h.MovieCall(movie, "ShowUnlock", 1, args);
    } else {
      const char* args[] = {GetName(), GetDescription()};
      h.MovieCall(movie, "ShowAccomplishment", 2, args);
    }
  }
  return true;
}

void zAccomplishment::UpdateAccomplishments(bool force) {
  if (!needUpdate && !force) return;
  if (globals.autoSaveSlot[0] != 0) {
    // Starts again from the first slot after each award, because an award can raise the count of
    // an accomplishment that watches others (goal 4), even one in an earlier slot. It ends because
    // an awarded object returns false, so at most 64 awards can happen.
    for (bool awarded = true; awarded;) {
      awarded = false;
      for (zAccomplishment* a : sAccomplishList)
        if (a && a->CheckAccomplishment(0)) {
          awarded = true;
          break;
        }
    }
  }
  needUpdate = false;
}

void zAccomplishment::AwardAccomplishmentEvent(int id) {
  zAccomplishment* a = GetAccomplishment(id);
  if (!a) return;
  zEntEvent(a, kEventAwardThis);
  // Lets the next pass pick up accomplishments that count this one.
  needUpdate = true;
}

void zAccomplishment::IncreaseProgressCount(int id, int val, short player) {
  zAccomplishment* a = Open(id);
  if (!a) return;
  // Bit masks are refused because adding would corrupt them: mask 3 (two steps) plus 1 is 4, which
  // counts as one step.
  if (a->Goal() == eGoal_PROGRAMMER_HOOKUP && static_cast<s32>(a->asset->Goal.Extra) != eCounterType_BITWISE) {
    a->persistentData[0].internalProgressCounter += val;
    needUpdate = true;
  } else if (a->Goal() == eGoal_COUNTER && a->sourceCounter) {
    a->sourceCounter->SetCount(a->sourceCounter->GetCount(player), player);
    needUpdate = true;
  }
}

// Progress only grows unless forced is set: with a counter at 7, a value of 5 is ignored without
// it. An accomplishment that was already awarded is left alone.
void zAccomplishment::SetProgressCount(int id, int val, bool forced, short player) {
  zAccomplishment* a = Open(id);
  if (!a) return;
  int& counter = a->persistentData[0].internalProgressCounter;
  if (a->Goal() == eGoal_PROGRAMMER_HOOKUP) {
    if (static_cast<s32>(a->asset->Goal.Extra) == eCounterType_BITWISE) {
      // Here val is a bit number, not an amount, and forced plays no part. Value 3 on a counter of
      // 1 gives 9. The range check matters because shifting a 32-bit value by 32 or more is
      // undefined.
      if (val >= 0 && val <= 31) counter = static_cast<int>(static_cast<u32>(counter) | (1u << val));
    } else if (forced || counter < val) {
      counter = val;
    }
  } else if (a->Goal() == eGoal_COUNTER && a->sourceCounter) {
    if (forced || a->sourceCounter->GetCount(player) < val) a->sourceCounter->SetCount(val, player);
  }
  needUpdate = true;
}

int zAccomplishment::GetAccomplishmentCount() {
  return static_cast<int>(std::count_if(std::begin(sAccomplishList), std::end(sAccomplishList),
                                        [](const zAccomplishment* a) { return a != nullptr; }));
}

zAccomplishment* zAccomplishment::GetAccomplishment(int id) {
  return id >= 0 && id < kMaxAccomplishments ? sAccomplishList[id] : nullptr;
}

int zAccomplishment::BitCount(u32 v) { return std::popcount(v); }

bool zAccomplishment::GroupContains(int id, u64 uid) {
  zAccomplishment* a = GetAccomplishment(id);
  bool found = false;
  // Needs the group that Reset resolves; before that, or for a goal without a group, the answer is
  // false.
  if (a) ForEachItem(a->sourceGroup, [&](xBase* item) { found = found || item->id == uid; });
  return found;
}

// Load must read the same items in the same order and width: one bit, then the counter. A pending
// award is not saved.
void zAccomplishment::Save(xSerial* s, short) {
  s->Write_b1(persistentData[0].awarded ? 1 : 0);
  s->Write(persistentData[0].internalProgressCounter);
}

void zAccomplishment::Load(xSerial* s, short) {
  int bit = 0;
  s->Read_b1(&bit);
  // Restores the flag directly, so no award event or message is repeated for an old award.
  persistentData[0].awarded = bit != 0;
  s->Read(&persistentData[0].internalProgressCounter);
}
