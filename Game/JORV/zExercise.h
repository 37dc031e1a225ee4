// Exercises: a scene object zExercise per exercise (its goal, timings and
// intensities, controller set-up, the player's persistent records and balance
// tracker), and per variant a part-two object zExercise2 in the exercise's
// own domain that performs it: cameras, the behaviour trees of the trainer,
// the two partners and player 0 (chosen by writing a tree uid and a flag into
// their blackboards), gesture widgets and the repetition counter.
//
//   // the asset rows' create routines make them; the scene's set-up:
//   part2->Setup();                          // resets its exercise, then itself
//   zExercise2::SetBehaviorTrees(playerTree, trainerTree);
//   float kg = exercise->GetWeight();
//   exercise->Save(s, 0);                    // with the scene's persistent objects
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Gesture/zExerciseCmd.h"
#include "Game/JORV/WiiBalanceTracker.h"

class xCounter;
class xSerial;

namespace Vuva {

enum eGoalType : u32 {
  eGoalType_Speed = 0,
  eGoalType_Endurance = 1,
  eGoalType_Warmup = 2,
  eGoalType_Cooldown = 3,
  eGoalType_FitnessTest = 4,
  eGoalType_Tutorial = 5,
};

enum eControllerPeripheralConfig : u32 {
  eControllerPeripheralConfig_NONE = 0,
  eControllerPeripheralConfig_RIGHT_LEG = 1,
  eControllerPeripheralConfig_LEFT_LEG = 2,
  eControllerPeripheralConfig_EITHER_LEG = 3,
  eControllerPeripheralConfig_RIGHT_HAND = 4,
  eControllerPeripheralConfig_RIGHT_HAND_ARROWS = 5,
  eControllerPeripheralConfig_RIGHT_HAND_BOTH = 6,
  eControllerPeripheralConfig_LEFT_HAND = 7,
  eControllerPeripheralConfig_BOTH_HANDS = 8,
  eControllerPeripheralConfig_BELT = 9,
};

struct IntensityData {
  BE<float> Time;
  BE<s32> TargetPoint;
  BE<s32> TargetReps;
};
static_assert(sizeof(IntensityData) == 12);

// One variant: its part-two object, domain and goals.
struct Part2Variant {
  BE<u64> Part2;
  Pointer32<const char> Part2Scene;
  BE<float> Time;
  BE<s32> TargetPoint;
  BE<s32> TargetReps;
};
static_assert(sizeof(Part2Variant) == 24);

struct ExerciseInput {
  BE<u32> Configuration;  // eControllerPeripheralConfig
  BE<u32> ConfigurationXbox360;
  u8 SupportWiiBalanceBoard;
  u8 UseDominantHand;
  u8 pad[2];
};
static_assert(sizeof(ExerciseInput) == 12);

struct KWOBUnlockableItemAsset {
  Pointer32<const char> UnlockableName;
  u8 InitiallyUnlocked;
  u8 pad[3];
};
static_assert(sizeof(KWOBUnlockableItemAsset) == 8);

struct zExerciseAsset {
  xBaseAsset base;
  Pointer32<const char> DisplayName;
  u8 pad20[4];
  BE<u64> IconTexture;
  BE<u64> IconTextureSmall;
  BE<u32> MuscleGroup;  // eMuscleTarget
  BE<u32> Goal;         // eGoalType
  u8 IsWarmupOrCooldown;
  u8 pad49[3];
  BE<u32> METsType;
  Schema::Array<IntensityData> Intensity;
  BE<u64> Part2;
  Pointer32<const char> Part2Scene;
  Schema::Array<Part2Variant> Part2Variants;
  ExerciseInput Input;
  KWOBUnlockableItemAsset UnlockableItem;
  BE<u64> CompletionCounter;
  BE<u64> SinglePlayerCompletionCounter;
  u8 PortalID;
  u8 IsUnlocked;
  u8 HasWeight;
  u8 pad123;
  BE<s32> HelpBoxReps;
  BE<u32> LeaderboardIDs[3];
  u8 pad140[4];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zExerciseAsset) == 152 && offsetof(zExerciseAsset, Intensity) == 56 &&
              offsetof(zExerciseAsset, Part2Variants) == 76 && offsetof(zExerciseAsset, Input) == 84 &&
              offsetof(zExerciseAsset, CompletionCounter) == 104 && offsetof(zExerciseAsset, EventLinksNew) == 144);

struct ShowHideModelPart {
  BE<u32> action;
  BE<s32> index;
};

struct Exercise2InputData {
  BE<u64> CameraID169;
  BE<u64> CameraID43;
  BE<u64> TrainerBehaviorTree;
  BE<u64> GirlLeftBehaviorTree;
  BE<u64> GirlRightBehaviorTree;
};
static_assert(sizeof(Exercise2InputData) == 40);

struct Exercise2StartData {
  BE<u64> CameraID169;
  BE<u64> CameraID43;
  BE<u64> PlayerBehaviorTree;
  BE<u64> TrainerBehaviorTree;
  BE<u64> GirlLeftBehaviorTree;
  BE<u64> GirlRightBehaviorTree;
  Schema::Array<ShowHideModelPart> TrainerShowHideModelPart;
  BE<u64> GesturePieceGroup;
  BE<u64> IntroScript;
  BE<u64> OutroScript;
};
static_assert(sizeof(Exercise2StartData) == 80);

struct Exercise2WrapUpData {
  BE<u64> TrainerBehaviorTree;
  BE<u64> GirlLeftBehaviorTree;
  BE<u64> GirlRightBehaviorTree;
};

struct zExercise2Asset {
  xBaseAsset base;
  BE<u64> Part1;
  BE<u64> RepCounter;
  BE<u64> TrainerOverlayAnimSetID;
  BE<u64> TrainerOverlaySubAnimSetID;
  u8 UseLeftDumbbell;
  u8 UseRightDumbbell;
  u8 pad50[2];
  ExerciseCmdList ExerciseStartCommands;
  u8 pad60[4];
  Exercise2InputData Input;
  Exercise2StartData ExerciseStart;
  Exercise2WrapUpData WrapUp;
  ExerciseCmdList ExerciseEndCommands;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zExercise2Asset) == 216 && offsetof(zExercise2Asset, Input) == 64 &&
              offsetof(zExercise2Asset, ExerciseStart) == 104 && offsetof(zExercise2Asset, WrapUp) == 184);

extern const Schema::Record kExerciseRecord;
extern const Schema::Record kExercise2Record;
extern const Schema::Record kKWOBUnlockableItemRecord;

}  // namespace Vuva

class zExercise2;
class zGestureCombo;

class zExercise : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 180;
  static constexpr int kVariants = 5;
  static constexpr int kMaxWeightLevel = 11;

  struct PersistentData {
    struct {
      u32 MostReps[3];
      u32 TotalReps;
    } tracking;
    bool isUnlocked;
    WiiBalanceTracker wiiBalanceTracker;
  };

  zExercise(World::EntityHandleBase* handle, const Vuva::zExerciseAsset* asset);

  void Init(const Vuva::zExerciseAsset* asset);
  // The part-two objects of the variants and the counters looked up.
  void Reset();
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Deactivate() override;

  float GetTimeLimit(int v) const;
  int GetTargetPoints(int v) const;
  int GetTargetReps(int v) const;
  const Vuva::IntensityData& getIntensityData(int i) const { return asset->Intensity.data.Get()[i]; }
  const char* GetExercisePart2Scene(int v) const;
  u64 GetExercisePart2UID(int v) const;
  // How many variants can be played (a session names them 1 to this): its
  // part-two variants, as many as it has slots for, or its one part two.
  int VariantCount() const;

  bool IsTutorialGoal() const { return asset->Goal == Vuva::eGoalType_Tutorial; }
  bool IsEnduranceGoal() const { return asset->Goal == Vuva::eGoalType_Endurance; }
  bool IsWarmupGoal() const;
  bool IsWarmupOrCooldownExercise() const { return asset->IsWarmupOrCooldown != 0; }
  bool IsStrengthExercise() const;
  bool HasWeight() const { return asset->HasWeight != 0; }
  // Level kept within 0 to 11; the HUD is told the weight.
  void SetWeight(int level);
  float GetWeight() const;
  int GetCompletionCount() const;
  u32 GetMostRepsInThisExercise(int intensity, short player) const;
  u32 GetTotalRepsInThisExercise(short player) const;
  WiiBalanceTracker* GetWiiBalanceTracker(short player);
  // The combo widget of variant v's gesture group: the first whose player 0
  // is in its exercise action, else the first at all; null without.
  zGestureCombo* GetComboWidget(int v) const;
  // Once per exercise start: the HUD's repetition-success effect when reps
  // reaches the current variant's target.
  void PlayRepSuccessIfNeeded(int reps);
  void SetAlternative(u64 uid) { alternativeInProgram = uid; }
  void CleanAllExercise2Pointers();
  int FindIndexForPart2Widget(const zExercise2* part2) const;

  void Save(xSerial* s, int player);
  void Load(xSerial* s, int player);

  const Vuva::zExerciseAsset* asset = nullptr;
  const Vuva::zExercise2Asset* asset2[kVariants] = {};
  zExercise2* exercise2[kVariants] = {};
  xCounter* completionCounter = nullptr;
  xCounter* spCompletionCounter = nullptr;
  bool hasPlayedRepSuccessEffect = false;
  char mIconID[20] = {};
  char mSmIconID[20] = {};
  PersistentData persistentData[1] = {};
  bool unlockNotification = false;
  int currentWeightLevel = 0;
  u64 alternativeInProgram = 0;

 private:
  void FormatIcons();
};

class zExercise2 : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 181;

  zExercise2(World::EntityHandleBase* handle, const Vuva::zExercise2Asset* asset);
  void Init(const Vuva::zExercise2Asset* asset);
  // Resets the exercise named by Part1, then itself.
  void Setup();
  void Reset();
  // Leaves its exercise's variant slot (its domain is going).
  void Leave();
  // Finds the three studio characters (this object becomes ourExercise).
  void FindTrainer();
  void SpawnTrainer();

  // A non-zero uid goes into the character's "NewBehaviorID" with
  // "HasNewBehavior" 1.
  static void SetBehaviorTrees(u64 player, u64 trainer);
  static void SetGirlBehaviorTrees(u64 left, u64 right);
  // Uid 0 with the flag: back to the default tree.
  static void ResetBehaviorTrees(bool resetPlayer, bool resetTrainer);
  static xBase* GetOurTrainer() { return ourTrainer; }
  static xBase* GetGirlLeft() { return girlLeft; }
  static xBase* GetGirlRight() { return girlRight; }
  // The module's characters forgotten (scene exit).
  static void ClearCharacters();

  const Vuva::zExercise2Asset* asset = nullptr;
  zExercise* exercise1 = nullptr;
  xCounter* repCounter = nullptr;

  static inline xBase* ourTrainer = nullptr;
  static inline zExercise2* ourExercise = nullptr;
  static inline xBase* girlLeft = nullptr;
  static inline xBase* girlRight = nullptr;
};

