// Sessions: premade sessions are scene objects (zExerciseSession) listing
// exercises; whatever the player plays is copied into the programme
// manager's custom session (zMyCustomSession), up to 80 entries with their
// results, which also streams each exercise's part-two domain into a
// watermark bucket while the previous exercise is still on screen: slot 0
// holds the previous exercise's domain, slot 1 the current one, slot 2 the
// next.
//
//   zMyCustomSession& cs = GetEPM()->customSession;
//   cs.SessionSetupBegin(false);
//   cs.AddExerciseToSession(uid, intensity, variant, segment);
//   cs.PrepareForPortal();               // the first domain rides the portal's load
//   if (cs.UpdateExerciseLoad()) ...     // every frame: ready to play
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/JORV/zExercise.h"

class zExercise;
class xSerial;

enum eStudio : u32 { eStudio_GBC = 0, eStudio_GDL = 1, eStudio_GHH = 2, END_eStudio_ENUM = 3 };
enum eTimeOfDay : u32 { eTimeOfDay_Default = 0, eTimeOfDay_Day = 1, eTimeOfDay_Afternoon = 2, eTimeOfDay_Night = 3 };

namespace Vuva {

// One exercise of a premade session: its uid and its 1-based variant.
struct SessionExercise {
  BE<u64> Exercise;
  BE<u32> Variant;
  u8 pad[4];
};
static_assert(sizeof(SessionExercise) == 16);

struct zExerciseSessionAsset {
  xBaseAsset base;
  Pointer32<const char> DisplayName;
  Pointer32<const char> Description;
  BE<u64> IconTexture;
  Pointer32<const char> LeaderboardName;
  BE<s32> Difficulty;
  BE<u32> Studio;            // eStudio
  BE<u32> TimeOfDayOverride;  // eTimeOfDay
  Pointer32<const char> StudioOverride;
  Schema::Array<SessionExercise> Exercises;
  KWOBUnlockableItemAsset UnlockableItem;
  u8 IsSavedSession;
  u8 pad69[3];
  BE<u32> LeaderboardIDs[3];
  u8 pad84[4];
  BE<u64> MovieGroup;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zExerciseSessionAsset) == 104 && offsetof(zExerciseSessionAsset, Exercises) == 52 &&
              offsetof(zExerciseSessionAsset, MovieGroup) == 88);

extern const Schema::Record kExerciseSessionRecord;

}  // namespace Vuva

// A session the player saved (216 bytes).
struct zSavedExerciseData {
  static constexpr int kMaxExercises = 18;

  void Save(xSerial* s);
  // A count outside 0 to 18 leaves the session empty, with a report.
  void Load(xSerial* s);

  char mDisplayName[64];
  eStudio mStudio;
  int mNumExercises;
  u64 mExerciseIDs[kMaxExercises];
};
static_assert(sizeof(zSavedExerciseData) == 216);

struct zKWOBUnlockableItem {
  void Reset(const Vuva::KWOBUnlockableItemAsset* a);
  void Save(xSerial* s);
  void Load(xSerial* s);

  bool itemUnlocked = false;
  const Vuva::KWOBUnlockableItemAsset* asset = nullptr;
};

class zExerciseSession : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 184;

  zExerciseSession(World::EntityHandleBase* handle, const Vuva::zExerciseSessionAsset* asset);
  ~zExerciseSession() override;
  void Init(const Vuva::zExerciseSessionAsset* asset);

  eStudio GetStudio() const;
  const char* GetDisplayName() const { return asset->DisplayName.Get(); }
  zSavedExerciseData* GetSavedExercise(int) { return persistentData[0].savedExercises; }
  u32 GetCompletionCount(int) const { return persistentData[0].completionCount; }

  void PremadeSessionPrepare(int sessionInDay);
  // A session is built from its record's entries (a saved session takes
  // their variants, its exercises from the save), each of which must name an
  // exercise the disc holds and a variant of it: a record that names what
  // the disc lacks is refused, and the run ends at once (nothing is added).
  void PremadeSessionAddExercises(u32 userIntensity, bool fromProgram);
  // Whether every exercise entry of the record names an exercise the disc
  // holds and one of its variants; when not, why names the first entry and
  // field that does not.
  bool EntriesHeld(char* why, int whyLen) const;
  void PremadeSessionPrepareForPortal();

  void Save(xSerial* s, int player);
  void Load(xSerial* s, int player);
  // Reads what Load would, applying nothing: false, with what cannot be in
  // why, when the saved session names a studio that GetStudioByName cannot
  // give (0 to 2, or 3 for none).
  bool LoadIntact(xSerial* s, char* why, int whyLen) const;

  const Vuva::zExerciseSessionAsset* asset = nullptr;
  char mIconID[20] = {};
  struct {
    zKWOBUnlockableItem exerciseSessionUnlockableItem;
    u32 completionCount = 0;
    u32 bestSessionScore = 0;
    zSavedExerciseData* savedExercises = nullptr;
  } persistentData[1];
};

enum eLoadState : u32 { IDLE = 0, LOADING = 1, LOADED = 2, LOADEDPERM = 3, UNLOADING = 4 };

struct ExerciseLoadInfo {
  int bucketId;
  u32 domainNameHash;
  u32 loadSetID;
  eLoadState state;
};

struct zExerciseWithIntensity {
  u64 id;
  u32 variant;
  u32 hudTimerSegmentID;
  u32 intensity;
};

class zMyCustomSession {
 public:
  static constexpr u32 kMaxExercises = 80;
  static constexpr int kPortalNameSize = 256;
  static const char* const portalNames[3][3];

  zMyCustomSession();

  void Reset();
  void SessionSetupBegin(bool subsession);
  // The entry's index; an 81st entry is refused with a report (-1).
  int AddExerciseToSession(u64 id, u32 intensity, u32 variant, u32 timerSegmentID);
  void PrepareForPortal();
  void RetryExercise(int i);
  u32 GetSessionScore() const;
  void SetStudio(const char* portal);
  void SetStudio(eStudio studio, eTimeOfDay timeOfDay);
  static int getStudioTimeIndex(eTimeOfDay timeOfDay);
  static eStudio GetStudioByName(const char* name);
  eStudio GetStudio(char* out, int len) const;

  // The streaming loader.
  void LoadNextExercise();
  void UnloadExercise(int slot);
  void PrepareNextExercise();
  // Every frame: true when the session's exercises are loaded far enough.
  bool UpdateExerciseLoad();
  void ExerciseFinish();
  bool IsExerciseLoading() const;
  bool InitalLoadFinished() const;
  bool CanSkip() const;
  void Cleanup();

  // The exercise object of an entry, null when the index is outside the
  // entries or the scene has none.
  zExercise* ExerciseAt(int i) const;
  // The part-two domain of an entry's variant ("" without one).
  const char* EntryPart2Scene(int i) const;
  // The part-two domain of the entries whose name hashes to hash ("" when
  // none does).
  const char* Part2DomainNamed(u32 hash) const;

  u32 totalExerciseIDs = 0;
  zExerciseWithIntensity exerciseIDs[kMaxExercises] = {};
  int medalResults[kMaxExercises] = {};
  int gradeResults[kMaxExercises] = {};
  int repResults[kMaxExercises] = {};
  float timeResults[kMaxExercises] = {};
  u32 scoreResults[kMaxExercises] = {};
  float caloriesResults[kMaxExercises] = {};
  char portalName[kPortalNameSize] = {};
  zExerciseSession* sourceSession = nullptr;
  u32 NumOfExerciseFromMenu = 0;
  bool isPendingPortal = false;
  int currExercise = 0;
  u32 subsessionLowWatermark = 0;
  u32 leaderboardID = 0;
  ExerciseLoadInfo loadInfo[3] = {};
};
