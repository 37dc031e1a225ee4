/*
 * Turns a session record into a playable list of exercises and keeps the packs that list needs
 * streaming in and out. A zExerciseSession resolves its studio, checks its entries and copies them
 * one by one into the programme manager's zMyCustomSession, giving each a timer segment on the
 * way. zMyCustomSession then owns the entries, their results and a three-slot pipeline, loadInfo,
 * in which packs enter at slot 2 and move down to slot 0 as currExercise advances. Setup has to
 * begin with SessionSetupBegin, because the loader compares currExercise with the watermark set
 * there. The saving code reads and writes its fields in one fixed order.
 */
#include "Core/x/xstransvc.h"
#include "Game/JORV/zExerciseSession.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCalendar.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <strings.h>

namespace Vuva {

namespace {

using Schema::Items;
using Schema::Text;

constinit const Schema::Field kSessionExerciseFields[] = {
    SCHEMA_VALUE(SessionExercise, Exercise),
    SCHEMA_VALUE(SessionExercise, Variant),
};
// Declared ahead of kSessionFields because the Exercises array there names it as the record of its
// items.
constinit const Schema::Record kSessionExerciseRecord =
    SCHEMA_RECORD(SessionExercise, "SessionExercise", kSessionExerciseFields, 8);

constinit const Schema::Field kSessionFields[] = {
    SCHEMA_EMBED(zExerciseSessionAsset, base, kxBaseAssetRecord),
    SCHEMA_POINTER(zExerciseSessionAsset, DisplayName, Text()),
    SCHEMA_POINTER(zExerciseSessionAsset, Description, Text()),
    SCHEMA_VALUE(zExerciseSessionAsset, IconTexture),
    SCHEMA_POINTER(zExerciseSessionAsset, LeaderboardName, Text()),
    SCHEMA_VALUE(zExerciseSessionAsset, Difficulty),
    SCHEMA_VALUE(zExerciseSessionAsset, Studio),
    SCHEMA_VALUE(zExerciseSessionAsset, TimeOfDayOverride),
    SCHEMA_POINTER(zExerciseSessionAsset, StudioOverride, Text()),
    SCHEMA_ARRAY(zExerciseSessionAsset, Exercises, Items(kSessionExerciseRecord)),
    SCHEMA_EMBED(zExerciseSessionAsset, UnlockableItem, kKWOBUnlockableItemRecord),
    SCHEMA_VALUE(zExerciseSessionAsset, IsSavedSession),
    SCHEMA_VALUE(zExerciseSessionAsset, MovieGroup),
    SCHEMA_EMBED(zExerciseSessionAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kExerciseSessionRecord =
    SCHEMA_RECORD(zExerciseSessionAsset, "ExerciseSession", kSessionFields, 8);
SCHEMA_REGISTER(kExerciseSessionRecord, Schema::kTypeTable);

World::Entity* zExerciseSessionAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zExerciseSession, zExerciseSessionAsset>(handle, asset);
}

// Ties the type id kRTTID to Create during static initialisation, so the object can be built from
// its asset by type id alone.
static const Util::RTTID_Registrar gSessionRegistrar(zExerciseSession::kRTTID, nullptr, &zExerciseSessionAsset::Create);

}  // namespace Vuva

namespace {

// Lets callers test the first character or pass the result to string functions without a null
// check of their own.
const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// --- Saved sessions and unlockable items -----------------------------------------------------------

void zSavedExerciseData::Save(xSerial* s) {
  // All 18 id slots are written whatever mNumExercises is, so the saved form has one fixed size.
  // Load depends on this order and on these lengths.
  s->Write(mNumExercises);
  s->Write(mDisplayName, 32);
  s->Write(static_cast<int>(mStudio));
  s->Write(reinterpret_cast<const unsigned long long*>(mExerciseIDs), kMaxExercises);
}

void zSavedExerciseData::Load(xSerial* s) {
  int count = 0, studio = 0;
  s->Read(&count);
  s->Read(mDisplayName, 32);
  s->Read(&studio);
  // The ids go into a local array first, so a record with a bad count never reaches mExerciseIDs.
  // They are read before the count is checked, which leaves the stream at the right place for
  // whatever follows.
  unsigned long long ids[kMaxExercises] = {};
  s->Read(ids, kMaxExercises);
  mDisplayName[sizeof mDisplayName - 1] = '\0';
  mStudio = static_cast<eStudio>(studio);
  if (count < 0 || count > kMaxExercises) {
    OSReport("zSavedExerciseData: %d exercises are more than a saved session holds (%d); the session is left empty\n",
             count, kMaxExercises);
    // Only the exercises are dropped; the name and studio already read stay in place.
    mNumExercises = 0;
    std::fill(std::begin(mExerciseIDs), std::end(mExerciseIDs), 0);
    return;
  }
  mNumExercises = count;
  std::copy(std::begin(ids), std::end(ids), mExerciseIDs);
}

void zKWOBUnlockableItem::Reset(const Vuva::KWOBUnlockableItemAsset* a) {
  asset = a;
  // A null asset counts as locked.
  itemUnlocked = a && a->InitiallyUnlocked != 0;
}

void zKWOBUnlockableItem::Save(xSerial* s) { s->Write_b1(itemUnlocked ? 1 : 0); }

void zKWOBUnlockableItem::Load(xSerial* s) {
  int bit = 0;
  s->Read_b1(&bit);
  itemUnlocked = bit != 0;
}

// --- zExerciseSession --------------------------------------------------------------------------------

zExerciseSession::zExerciseSession(World::EntityHandleBase* handle, const Vuva::zExerciseSessionAsset* a)
    : xJQEntity(handle) {
  Init(a);
}

// Init allocates the saved data on GlobalHeap and this object owns it, so it is released to the
// same heap.
zExerciseSession::~zExerciseSession() { Memory::Delete(Memory::GlobalHeap, persistentData[0].savedExercises); }

void zExerciseSession::Init(const Vuva::zExerciseSessionAsset* a) {
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  asset = a;
  auto& p = persistentData[0];
  p.exerciseSessionUnlockableItem.Reset(&a->UnlockableItem);
  p.completionCount = 0;
  p.bestSessionScore = 0;
  // The saved data exists only for records marked IsSavedSession, and its presence is what the
  // other methods test to tell a saved session from an ordinary one. A second Init keeps the block
  // already allocated instead of replacing it.
  if (a->IsSavedSession && !p.savedExercises) {
    p.savedExercises = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zSavedExerciseData();
    // All zeroes means an empty name, no exercises and studio 0, which is eStudio_GBC.
    std::memset(p.savedExercises, 0, sizeof *p.savedExercises);
  }
  // Zero is spelled out because printf's # flag adds no 0x prefix to a zero value. The longest
  // result is 2 + 16 characters and the terminator, 19 bytes, which fits the 20 of mIconID.
  if (a->IconTexture == 0)
    std::snprintf(mIconID, sizeof mIconID, "0x0000000000000000");
  else
    std::snprintf(mIconID, sizeof mIconID, "%#llx", static_cast<unsigned long long>(a->IconTexture));
}

// The studio is settled in order: the saved session's own, then the record's StudioOverride, then
// its Studio. The override is a portal name, so "/JORV/Levels/GDLA" gives eStudio_GDL; a name not
// in the table gives END_eStudio_ENUM, for which SetStudio reports and leaves the portal name
// empty.
eStudio zExerciseSession::GetStudio() const {
  if (persistentData[0].savedExercises) return persistentData[0].savedExercises->mStudio;
  const char* over = OrEmpty(asset->StudioOverride.Get());
  if (!over[0]) return static_cast<eStudio>(static_cast<u32>(asset->Studio));
  return zMyCustomSession::GetStudioByName(over);
}

// Any session after the first of the day is set up as a subsession, which appends to the entries
// already there instead of clearing them.
void zExerciseSession::PremadeSessionPrepare(int sessionInDay) { GetEPM()->customSession.SessionSetupBegin(sessionInDay != 0); }

// Walks the exercises in order and numbers their timer segments with one cursor: opening warm-ups
// take 1 to 4, main exercises 5 to 13 and later warm-ups or cool-downs 14 to 17. Two warm-ups,
// three main exercises and two cool-downs get 1, 2, 5, 6, 7, 14, 15. PremadeSessionPrepare has to
// come first, since entries are appended to whatever the custom session holds.
void zExerciseSession::PremadeSessionAddExercises(u32 userIntensity, bool fromProgram) {
  zMyCustomSession& cs = GetEPM()->customSession;
  cs.sourceSession = this;
  cs.SetStudio(GetStudio(), static_cast<eTimeOfDay>(static_cast<u32>(asset->TimeOfDayOverride)));
  const zSavedExerciseData* saved = persistentData[0].savedExercises;
  // A saved session takes its exercises from the save and its variants from
  // the record's entries: the record is checked for it as for any other.
  char why[200];
  if (!EntriesHeld(why, sizeof why)) {
    const World::EntityManager* entities = World::GetEntityManager();
    Domains::EndForRefusedRecord(id, entities ? entities->FindHandle(id) : nullptr, "ExerciseSession", why);
    return;
  }
  const int count = saved ? saved->mNumExercises : static_cast<int>(asset->Exercises.count);
  if (userIntensity == 0) userIntensity = 1;
  u32 cursor = 1;
  bool openingWarmups = true;
  for (int i = 0; i < count; ++i) {
    // A saved session can hold more exercises than the record has entries, so the entry may be
    // null here. For an ordinary session count is the record's own count and each index has its
    // entry.
    const bool hasEntry = static_cast<u32>(i) < asset->Exercises.count;
    const Vuva::SessionExercise* entry = hasEntry ? &asset->Exercises.data.Get()[i] : nullptr;
    u64 uid = saved ? saved->mExerciseIDs[i] : static_cast<u64>(entry->Exercise);
    u32 segment = 0;
    auto* e = dynamic_cast<zExercise*>(zSceneFindObject(uid));
    if (e) {
      // The replacement changes only the uid that is added; e still points to the listed exercise,
      // and the segment below is chosen from that one.
      if (!saved && fromProgram && e->alternativeInProgram != 0) uid = e->alternativeInProgram;
      if (e->IsTutorialGoal()) {
        // Tutorial goals get segment 0 and leave the cursor and openingWarmups alone, so they
        // don't shift the numbering of their neighbours.
        segment = 0;
      } else if (e->IsWarmupOrCooldownExercise() && openingWarmups) {
        // Warm-ups beyond the fourth share segment 4. Putting the cursor back to 5 keeps the first
        // main exercise on segment 5.
        if (cursor > 4) {
          segment = 4;
          cursor = 5;
        } else {
          segment = cursor++;
        }
      } else if (e->IsWarmupOrCooldownExercise()) {
        // The first cool-down jumps to 14 however few main exercises came before it. From the
        // fifth on they share segment 17, the cursor moving between 17 and 18.
        if (cursor < 14) {
          segment = 14;
          cursor = 15;
        } else if (cursor > 17) {
          segment = cursor = 17;
        } else {
          segment = cursor++;
        }
      } else {
        // From the first main exercise on, warm-up or cool-down exercises count as closing ones
        // and are numbered from 14.
        openingWarmups = false;
        // The first main exercise jumps to 5 even after fewer than four warm-ups. There are nine
        // segments, 5 to 13; a tenth main exercise finds the cursor at 14 and shares 13.
        if (cursor < 5) {
          segment = 5;
          cursor = 6;
        } else if (cursor > 13) {
          segment = 13;
          cursor = 14;
        } else {
          segment = cursor++;
        }
      }
    }
    // Variants are 1-based in the record and 0-based in the custom session, so 3 becomes 2.
    // EntriesHeld has already refused a 0, which would wrap in this subtraction. A saved exercise
    // without an entry plays variant 0.
    const u32 variant = entry ? static_cast<u32>(entry->Variant) - 1 : 0;
    cs.AddExerciseToSession(uid, userIntensity, variant, segment);
  }
}

// Stops at the first bad entry and leaves why untouched when it returns true. A record with no
// entries passes.
bool zExerciseSession::EntriesHeld(char* why, int whyLen) const {
  for (u32 i = 0; i < asset->Exercises.count; ++i) {
    const Vuva::SessionExercise& entry = asset->Exercises.data.Get()[i];
    const u64 uid = entry.Exercise;
    // The cast also yields null when the uid belongs to an object that is not an exercise, so both
    // cases end in the same refusal.
    const auto* e = dynamic_cast<const zExercise*>(uid ? zSceneFindObject(uid) : nullptr);
    if (!e) {
      std::snprintf(why, static_cast<std::size_t>(whyLen),
                    "its Exercises[%u].Exercise, %016llx, names no exercise the disc holds", i,
                    static_cast<unsigned long long>(uid));
      return false;
    }
    const u32 variant = entry.Variant;
    const int variants = e->VariantCount();
    if (variant >= 1 && variant <= static_cast<u32>(variants)) continue;
    std::snprintf(why, static_cast<std::size_t>(whyLen),
                  "its Exercises[%u].Variant, %u, names no variant of the exercise %016llx (its variants are 1 to %d)",
                  i, variant, static_cast<unsigned long long>(uid), variants);
    return false;
  }
  return true;
}

void zExerciseSession::PremadeSessionPrepareForPortal() { GetEPM()->customSession.PrepareForPortal(); }

// Saved data is written only when Init allocated it, and no flag in the stream says so. Load
// relies on the same record having been through Init, so that both sides agree on whether the
// block is there.
void zExerciseSession::Save(xSerial* s, int) {
  auto& p = persistentData[0];
  p.exerciseSessionUnlockableItem.Save(s);
  s->Write(static_cast<int>(p.completionCount));
  s->Write(static_cast<int>(p.bestSessionScore));
  if (p.savedExercises) p.savedExercises->Save(s);
}

void zExerciseSession::Load(xSerial* s, int) {
  auto& p = persistentData[0];
  p.exerciseSessionUnlockableItem.Load(s);
  int v = 0;
  s->Read(&v);
  p.completionCount = static_cast<u32>(v);
  s->Read(&v);
  p.bestSessionScore = static_cast<u32>(v);
  if (p.savedExercises) p.savedExercises->Load(s);
}

// Walks the stream in the order Load uses, but only as far as the studio; the ids after it stay
// unread, and without saved data nothing is read at all. The exercise count is not judged here
// because zSavedExerciseData::Load deals with a bad one by emptying the session.
bool zExerciseSession::LoadIntact(xSerial* s, char* why, int whyLen) const {
  if (!persistentData[0].savedExercises) return true;
  int v = 0;
  s->Read_b1(&v);
  s->Read(&v);
  s->Read(&v);
  int count = 0, studio = 0;
  char name[32];
  s->Read(&count);
  s->Read(name, 32);
  s->Read(&studio);
  if (studio >= 0 && studio <= static_cast<int>(END_eStudio_ENUM)) return true;
  std::snprintf(why, static_cast<std::size_t>(whyLen),
                "its saved session %016llx is of the studio %d, where the studios are 0 to %d (%d: none)",
                static_cast<unsigned long long>(id), studio, static_cast<int>(END_eStudio_ENUM) - 1,
                static_cast<int>(END_eStudio_ENUM));
  return false;
}

// --- zMyCustomSession ---------------------------------------------------------------------------------

const char* const zMyCustomSession::portalNames[3][3] = {
    {"/JORV/Levels/GBCD", "/JORV/Levels/GDLD", "/JORV/Levels/GHHD"},
    {"/JORV/Levels/GBCA", "/JORV/Levels/GDLA", "/JORV/Levels/GHHA"},
    {"/JORV/Levels/GBCN", "/JORV/Levels/GDLN", "/JORV/Levels/GHHN"},
};

zMyCustomSession::zMyCustomSession() { Reset(); }

// Setting the count to 0 is enough to drop the entries, as AddExerciseToSession rewrites each slot
// it hands out. The slots of loadInfo are not touched; Cleanup empties those.
void zMyCustomSession::Reset() {
  totalExerciseIDs = 0;
  sourceSession = nullptr;
  NumOfExerciseFromMenu = 0;
  currExercise = 0;
  subsessionLowWatermark = 0;
  isPendingPortal = false;
  leaderboardID = 0;
}

// The watermark is the index of the first entry about to be added, and loading counts as finished
// once currExercise reaches it. With 6 entries present a subsession sets it to 6; a new session
// has watermark 0 and currExercise -1, so one step makes it ready.
void zMyCustomSession::SessionSetupBegin(bool subsession) {
  if (subsession) {
    subsessionLowWatermark = totalExerciseIDs;
  } else {
    Reset();
    currExercise = -1;
  }
  // While this is set LoadNextExercise does nothing and UpdateExerciseLoad reports ready, so no
  // streaming starts before the portal.
  isPendingPortal = true;
}

int zMyCustomSession::AddExerciseToSession(u64 id, u32 intensity, u32 variant, u32 timerSegmentID) {
  if (totalExerciseIDs >= kMaxExercises) {
    OSReport("zMyCustomSession: exercise %#llx refused: a session holds %u exercises\n",
             static_cast<unsigned long long>(id), kMaxExercises);
    return -1;
  }
  const u32 i = totalExerciseIDs++;
  // Intensity ends up in 1 to 3: 0 becomes 1, and 3 or more becomes 3.
  if (intensity == 0) intensity = 1;
  if (intensity > 2) intensity = 3;
  xBase* e = zSceneFindObject(id);
  // A uid the scene can't resolve is still stored as given, so ExerciseAt may return null for a
  // valid index.
  exerciseIDs[i] = {e ? e->id : id, variant, timerSegmentID, intensity};
  medalResults[i] = 0;
  gradeResults[i] = 4;
  repResults[i] = 0;
  timeResults[i] = 0.0f;
  scoreResults[i] = 0;
  caloriesResults[i] = 0.0f;
  return static_cast<int>(i);
}

zExercise* zMyCustomSession::ExerciseAt(int i) const {
  // The sign is tested before the cast, because currExercise is -1 before the first exercise.
  if (i < 0 || static_cast<u32>(i) >= totalExerciseIDs) return nullptr;
  return dynamic_cast<zExercise*>(zSceneFindObject(exerciseIDs[i].id));
}

const char* zMyCustomSession::EntryPart2Scene(int i) const {
  const zExercise* e = ExerciseAt(i);
  return e ? OrEmpty(e->GetExercisePart2Scene(static_cast<int>(exerciseIDs[i].variant))) : "";
}

// Works only before the first exercise has started. It passes over missing exercises and warm-up
// goals and queues the pack of the first other entry; with warm-ups at 0 and 1 that is entry 2.
void zMyCustomSession::PrepareForPortal() {
  if (totalExerciseIDs == 0 || currExercise >= 0) return;
  for (u32 i = 0; i < totalExerciseIDs; ++i) {
    zExercise* e = ExerciseAt(static_cast<int>(i));
    if (!e || e->IsWarmupGoal()) continue;
    // When the very first entry is already such an exercise, nothing is queued here.
    if (i == 0) return;
    const char* domain = OrEmpty(e->GetExercisePart2Scene(static_cast<int>(exerciseIDs[i].variant)));
    if (domain[0]) zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, domain);
    return;
  }
}

void zMyCustomSession::RetryExercise(int i) {
  if (i < 0 || static_cast<u32>(i) >= totalExerciseIDs) return;
  medalResults[i] = 0;
  gradeResults[i] = 4;
  repResults[i] = 0;
  timeResults[i] = 0.0f;
  scoreResults[i] = 0;
}

u32 zMyCustomSession::GetSessionScore() const {
  u32 sum = 0;
  for (u32 i = 0; i < totalExerciseIDs; ++i) sum += scoreResults[i];
  return sum;
}

void zMyCustomSession::SetStudio(const char* portal) {
  std::strncpy(portalName, OrEmpty(portal), kPortalNameSize - 1);
  // strncpy leaves no terminator when the source fills the whole length, so the last byte is set
  // by hand.
  portalName[kPortalNameSize - 1] = '\0';
}

void zMyCustomSession::SetStudio(eStudio studio, eTimeOfDay timeOfDay) {
  const int row = getStudioTimeIndex(timeOfDay);
  // The cast makes one comparison cover both out-of-range values and END_eStudio_ENUM, which is 3.
  // Within range, the afternoon (row 1) and eStudio_GDL (column 1) give "/JORV/Levels/GDLA".
  if (row < 0 || row > 2 || static_cast<u32>(studio) > 2) {
    OSReport("zMyCustomSession: no studio portal for studio %u at time index %d; the portal name is left empty\n",
             static_cast<u32>(studio), row);
    portalName[0] = '\0';
    return;
  }
  SetStudio(portalNames[row][studio]);
}

int zMyCustomSession::getStudioTimeIndex(eTimeOfDay timeOfDay) {
  switch (timeOfDay) {
    case eTimeOfDay_Day:
      return 0;
    case eTimeOfDay_Afternoon:
      return 1;
    case eTimeOfDay_Night:
      return 2;
    default:
      break;
  }
  // With no explicit time of day the global setting decides: 2 to 4 fix rows 0 to 2, 1 uses the
  // console clock, and other values draw a row at random.
  const int choose = globals.chooseSceneByTime;
  if (choose >= 2 && choose <= 4) return choose - 2;
  if (choose != 1) return xrand_RandomRange(0, 2);
  OSCalendarTime t{};
  OSTicksToCalendarTime(OSGetTime(), &t);
  // By the clock, hours 7 to 15 are day and 16 to 18 afternoon; the rest, such as 6 or 19, are
  // night.
  if (t.hour >= 7 && t.hour <= 15) return 0;
  if (t.hour >= 16 && t.hour <= 18) return 1;
  return 2;
}

eStudio zMyCustomSession::GetStudioByName(const char* name) {
  // The column is the studio and the row the time of day, so the three names in a column give the
  // same studio. Case is ignored.
  for (const auto& row : portalNames)
    for (int c = 0; c < 3; ++c)
      if (strcasecmp(row[c], OrEmpty(name)) == 0) return static_cast<eStudio>(c);
  return END_eStudio_ENUM;
}

eStudio zMyCustomSession::GetStudio(char* out, int len) const {
  if (out && len > 0) {
    std::strncpy(out, portalName, static_cast<std::size_t>(len - 1));
    out[len - 1] = '\0';
  }
  return GetStudioByName(portalName);
}

// --- The streaming loader ------------------------------------------------------------------------------

void zMyCustomSession::LoadNextExercise() {
  ExerciseLoadInfo& next = loadInfo[2];
  // Slot 2 already holds a pack that is ready, and it stays there until ExerciseFinish moves it
  // on.
  if (isPendingPortal || next.state == LOADED || next.state == LOADEDPERM) return;
  next.domainNameHash = 0;
  ExerciseProgramManager* epm = GetEPM();
  const bool wrapUp = epm->exerciseState == eES_WrapUp;
  for (int i = currExercise + 1; i < static_cast<int>(totalExerciseIDs); ++i) {
    const char* domain = EntryPart2Scene(i);
    const u32 current =
        epm->currentExercise ? xStrHash(OrEmpty(epm->currentExercise->GetExercisePart2Scene(epm->GetCurrentVariantID())))
                             : 0;
    if (!domain[0]) {
      // An exercise without a part-two pack needs no loading. Marking the slot LOADEDPERM lets the
      // session advance over it and makes UnloadExercise release nothing.
      next = {0, xStrHash(""), 0, LOADEDPERM};
      return;
    }
    const u32 hash = xStrHash(domain);
    // Entries that share the current exercise's pack are passed over, so slot 2 may hold the pack
    // of a later entry. During wrap-up the current pack is itself let go, so even the same one has
    // to be loaded again.
    if (hash == current && !wrapUp) continue;
    next.bucketId = xMemPushBucket();
    next.domainNameHash = hash;
    // A load set id other than 0 means the pack is already in memory. LOADEDPERM then keeps
    // UnloadExercise from taking it out.
    if (zProgram().PackLoadSetID(hash) != 0) {
      next.state = LOADEDPERM;
    } else {
      next.state = LOADING;
      zSceneLoadPackFile(hash, 1, false, domain);
    }
    return;
  }
}

const char* zMyCustomSession::Part2DomainNamed(u32 hash) const {
  for (int i = 0; i < static_cast<int>(totalExerciseIDs); ++i) {
    const char* domain = EntryPart2Scene(i);
    if (domain[0] && xStrHash(domain) == hash) return domain;
  }
  return "";
}

namespace {
// How many scene objects a loaded pack holds: for the run's report of a
// part-two pack joining or leaving the scene.
int PackObjectsInScene(u32 hash) {
  int n = 0;
  for (int i = 0; World::EntityHandleBase* h = xSTFindHandleByScene(hash, i); ++i)
    if (zSceneFindObject(h->blobUID)) ++n;
  return n;
}
}  // namespace

void zMyCustomSession::UnloadExercise(int slot) {
  ExerciseLoadInfo& s = loadInfo[slot];
  // Only a pack this loader brought in itself is taken out; a LOADEDPERM slot simply becomes free.
  if (s.state != LOADED) {
    s.state = IDLE;
    return;
  }
  // Reported before the clean-up, because the count looks at objects still in the scene and the
  // name is found through the hash cleared below.
  OSReport("game: part-two pack \"%s\" let go: %d objects leave the scene\n", Part2DomainNamed(s.domainNameHash),
           PackObjectsInScene(s.domainNameHash));
  zSceneCleanExtraFromScene(s.domainNameHash);
  xSTUnLoadSceneMany(s.domainNameHash, 7);
  xMemPopBucket(s.bucketId);
  // The slot is not free yet: loadSetID is kept so that UpdateExerciseLoad can poll the unload and
  // set the slot to IDLE when it is done.
  s.state = UNLOADING;
  s.domainNameHash = 0;
}

void zMyCustomSession::PrepareNextExercise() {
  UnloadExercise(0);
  // If the old pack is still unloading, stop here; UpdateExerciseLoad starts the next load once
  // the slot is free. A slot that had nothing to release is IDLE at once and loading goes straight
  // on.
  if (loadInfo[0].state != IDLE) return;
  if (GetEPM()->exerciseState == eES_WrapUp) {
    UnloadExercise(1);
    if (loadInfo[1].state != IDLE) return;
  }
  LoadNextExercise();
}

// Runs one unload or start step per call, then polls the load in slot 2. Until currExercise
// reaches the watermark it also advances the session itself; after that a loaded pack waits in
// slot 2 for ExerciseFinish to be called.
bool zMyCustomSession::UpdateExerciseLoad() {
  if (totalExerciseIDs == 0 || isPendingPortal) return true;
  zProgramHooks& h = zProgram();
  const bool wrapUp = GetEPM()->exerciseState == eES_WrapUp;
  if (loadInfo[0].state == UNLOADING && h.LoadSetStatus(loadInfo[0].loadSetID) == 1) {
    loadInfo[0].state = IDLE;
    if (!wrapUp) {
      LoadNextExercise();
    } else {
      UnloadExercise(1);
      // Slot 1 may have had nothing to unload, in which case the next load starts now. Otherwise
      // the branch for slot 1 below starts it on a later call.
      if (loadInfo[1].state == IDLE) LoadNextExercise();
    }
  } else if (loadInfo[1].state == UNLOADING && h.LoadSetStatus(loadInfo[1].loadSetID) == 1) {
    loadInfo[1].state = IDLE;
    LoadNextExercise();
  } else if (currExercise < static_cast<int>(subsessionLowWatermark) && loadInfo[2].state == IDLE) {
    LoadNextExercise();
    // A LOADEDPERM slot never passes through LOADING, so the step forward has to happen here.
    if (loadInfo[2].state == LOADEDPERM) ExerciseFinish();
  }
  ExerciseLoadInfo& next = loadInfo[2];
  if (next.state == LOADING && zSceneLoadPackFileStep(next.domainNameHash, 1)) {
    // Taken once the load is complete; UnloadExercise leaves it in the slot for polling the unload
    // later.
    next.loadSetID = h.PackLoadSetID(next.domainNameHash);
    zSceneInitExtraFromScene(next.domainNameHash);
    OSReport("game: part-two pack \"%s\" added to the scene: %d objects\n", Part2DomainNamed(next.domainNameHash),
             PackObjectsInScene(next.domainNameHash));
    next.state = LOADED;
    if (currExercise < static_cast<int>(subsessionLowWatermark)) ExerciseFinish();
  }
  // The cast keeps the comparison signed; unsigned, a currExercise of -1 would count as past the
  // watermark.
  return currExercise >= static_cast<int>(subsessionLowWatermark);
}

void zMyCustomSession::ExerciseFinish() {
  // Without a ready pack in slot 2 neither the slots nor currExercise move, so the two stay in
  // step.
  if (loadInfo[2].state != LOADED && loadInfo[2].state != LOADEDPERM) return;
  // Slot 0 is overwritten, so its pack should have been released through PrepareNextExercise
  // before this point.
  loadInfo[0] = loadInfo[1];
  loadInfo[1] = loadInfo[2];
  loadInfo[2].state = IDLE;
  ++currExercise;
}

bool zMyCustomSession::IsExerciseLoading() const {
  // When streaming runs during wrap-up, slot 1 can be unloading too. Otherwise a pack still LOADED
  // in slot 0 also counts as busy, since the next load waits for it to be let go.
  if (GetEPM()->ShouldStreamLoadDuringWrapUp())
    return loadInfo[0].state == UNLOADING || loadInfo[1].state == UNLOADING || loadInfo[2].state == LOADING;
  return loadInfo[0].state == UNLOADING || loadInfo[0].state == LOADED || loadInfo[2].state == LOADING;
}

bool zMyCustomSession::InitalLoadFinished() const {
  return isPendingPortal || currExercise >= static_cast<int>(subsessionLowWatermark);
}

bool zMyCustomSession::CanSkip() const {
  const ExerciseProgramManager* epm = GetEPM();
  if (currExercise < 0 || static_cast<u32>(currExercise) >= totalExerciseIDs) return false;
  if (isPendingPortal || epm->exerciseWasSkipped || epm->exerciseState < eES_Exercising || IsExerciseLoading())
    return false;
  return ExerciseAt(currExercise) != nullptr;
}

void zMyCustomSession::Cleanup() {
  for (int s = 0; s < 3; ++s) {
    UnloadExercise(s);
    // Overrides the UNLOADING state UnloadExercise may have set, so a later UpdateExerciseLoad
    // does not go on polling these slots.
    loadInfo[s].state = IDLE;
  }
}
