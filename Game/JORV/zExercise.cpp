/*
 * Describes the exercise assets to the schema system and implements the two scene objects built
 * from them. A zExercise holds the goals, icons, weight level and saved records; a zExercise2
 * drives the characters for one variant of it. Init only stores the asset and default state, while
 * Reset looks up the other scene objects and links the two parts in both directions, so counters
 * and variant pointers depend on Reset having run. Leave undoes the link from the zExercise2 side.
 * FindTrainer must come before SpawnTrainer and the behaviour tree setters, which skip characters
 * that are not set.
 */
#include "Game/JORV/zExercise.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBlackboard.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Vuva {

namespace {

using Schema::Items;
using Schema::Text;

constinit const Schema::Field kIntensityFields[] = {
    SCHEMA_VALUE(IntensityData, Time),
    SCHEMA_VALUE(IntensityData, TargetPoint),
    SCHEMA_VALUE(IntensityData, TargetReps),
};
constinit const Schema::Record kIntensityRecord = SCHEMA_RECORD(IntensityData, "IntensityData", kIntensityFields, 4);

constinit const Schema::Field kPart2VariantFields[] = {
    SCHEMA_VALUE(Part2Variant, Part2),
    SCHEMA_POINTER(Part2Variant, Part2Scene, Text()),
    SCHEMA_VALUE(Part2Variant, Time),
    SCHEMA_VALUE(Part2Variant, TargetPoint),
    SCHEMA_VALUE(Part2Variant, TargetReps),
};
constinit const Schema::Record kPart2VariantRecord = SCHEMA_RECORD(Part2Variant, "Part2Variant", kPart2VariantFields, 8);

constinit const Schema::Field kExerciseInputFields[] = {
    SCHEMA_VALUE(ExerciseInput, Configuration),
    SCHEMA_VALUE(ExerciseInput, ConfigurationXbox360),
    SCHEMA_VALUE(ExerciseInput, SupportWiiBalanceBoard),
    SCHEMA_VALUE(ExerciseInput, UseDominantHand),
};
constinit const Schema::Record kExerciseInputRecord = SCHEMA_RECORD(ExerciseInput, "ExerciseInput", kExerciseInputFields, 4);

constinit const Schema::Field kUnlockableFields[] = {
    SCHEMA_POINTER(KWOBUnlockableItemAsset, UnlockableName, Text()),
    SCHEMA_VALUE(KWOBUnlockableItemAsset, InitiallyUnlocked),
};

}  // namespace

constinit const Schema::Record kKWOBUnlockableItemRecord =
    SCHEMA_RECORD(KWOBUnlockableItemAsset, "KWOBUnlockableItemAsset", kUnlockableFields, 4);

namespace {

// Intensity and Part2Variants are arrays whose elements have records of their own, so those
// records have to be declared above this table.
constinit const Schema::Field kExerciseFields[] = {
    SCHEMA_EMBED(zExerciseAsset, base, kxBaseAssetRecord),
    SCHEMA_POINTER(zExerciseAsset, DisplayName, Text()),
    SCHEMA_VALUE(zExerciseAsset, IconTexture),
    SCHEMA_VALUE(zExerciseAsset, IconTextureSmall),
    SCHEMA_VALUE(zExerciseAsset, MuscleGroup),
    SCHEMA_VALUE(zExerciseAsset, Goal),
    SCHEMA_VALUE(zExerciseAsset, IsWarmupOrCooldown),
    SCHEMA_VALUE(zExerciseAsset, METsType),
    SCHEMA_ARRAY(zExerciseAsset, Intensity, Items(kIntensityRecord)),
    SCHEMA_VALUE(zExerciseAsset, Part2),
    SCHEMA_POINTER(zExerciseAsset, Part2Scene, Text()),
    SCHEMA_ARRAY(zExerciseAsset, Part2Variants, Items(kPart2VariantRecord)),
    SCHEMA_EMBED(zExerciseAsset, Input, kExerciseInputRecord),
    SCHEMA_EMBED(zExerciseAsset, UnlockableItem, kKWOBUnlockableItemRecord),
    SCHEMA_VALUE(zExerciseAsset, CompletionCounter),
    SCHEMA_VALUE(zExerciseAsset, SinglePlayerCompletionCounter),
    SCHEMA_VALUE(zExerciseAsset, PortalID),
    SCHEMA_VALUE(zExerciseAsset, IsUnlocked),
    SCHEMA_VALUE(zExerciseAsset, HasWeight),
    SCHEMA_VALUE(zExerciseAsset, HelpBoxReps),
    SCHEMA_EMBED(zExerciseAsset, EventLinksNew, kLinkAssetRecord),
};

constinit const Schema::Field kShowHideFields[] = {
    SCHEMA_VALUE(ShowHideModelPart, action),
    SCHEMA_VALUE(ShowHideModelPart, index),
};
constinit const Schema::Record kShowHideRecord = SCHEMA_RECORD(ShowHideModelPart, "ShowHideModelPart", kShowHideFields, 4);

constinit const Schema::Field kE2InputFields[] = {
    SCHEMA_VALUE(Exercise2InputData, CameraID169),
    SCHEMA_VALUE(Exercise2InputData, CameraID43),
    SCHEMA_VALUE(Exercise2InputData, TrainerBehaviorTree),
    SCHEMA_VALUE(Exercise2InputData, GirlLeftBehaviorTree),
    SCHEMA_VALUE(Exercise2InputData, GirlRightBehaviorTree),
};
constinit const Schema::Record kE2InputRecord = SCHEMA_RECORD(Exercise2InputData, "Exercise2Input", kE2InputFields, 8);

constinit const Schema::Field kE2StartFields[] = {
    SCHEMA_VALUE(Exercise2StartData, CameraID169),
    SCHEMA_VALUE(Exercise2StartData, CameraID43),
    SCHEMA_VALUE(Exercise2StartData, PlayerBehaviorTree),
    SCHEMA_VALUE(Exercise2StartData, TrainerBehaviorTree),
    SCHEMA_VALUE(Exercise2StartData, GirlLeftBehaviorTree),
    SCHEMA_VALUE(Exercise2StartData, GirlRightBehaviorTree),
    SCHEMA_ARRAY(Exercise2StartData, TrainerShowHideModelPart, Items(kShowHideRecord)),
    SCHEMA_VALUE(Exercise2StartData, GesturePieceGroup),
    SCHEMA_VALUE(Exercise2StartData, IntroScript),
    SCHEMA_VALUE(Exercise2StartData, OutroScript),
};
constinit const Schema::Record kE2StartRecord = SCHEMA_RECORD(Exercise2StartData, "Exercise2Start", kE2StartFields, 8);

constinit const Schema::Field kE2WrapUpFields[] = {
    SCHEMA_VALUE(Exercise2WrapUpData, TrainerBehaviorTree),
    SCHEMA_VALUE(Exercise2WrapUpData, GirlLeftBehaviorTree),
    SCHEMA_VALUE(Exercise2WrapUpData, GirlRightBehaviorTree),
};
constinit const Schema::Record kE2WrapUpRecord = SCHEMA_RECORD(Exercise2WrapUpData, "Exercise2WrapUp", kE2WrapUpFields, 8);

// The Input, ExerciseStart and WrapUp blocks each carry tree uids for the trainer and the two
// girls; only ExerciseStart also has one for the player.
constinit const Schema::Field kExercise2Fields[] = {
    SCHEMA_EMBED(zExercise2Asset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zExercise2Asset, Part1),
    SCHEMA_VALUE(zExercise2Asset, RepCounter),
    SCHEMA_VALUE(zExercise2Asset, TrainerOverlayAnimSetID),
    SCHEMA_VALUE(zExercise2Asset, TrainerOverlaySubAnimSetID),
    SCHEMA_VALUE(zExercise2Asset, UseLeftDumbbell),
    SCHEMA_VALUE(zExercise2Asset, UseRightDumbbell),
    SCHEMA_EMBED(zExercise2Asset, ExerciseStartCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(zExercise2Asset, Input, kE2InputRecord),
    SCHEMA_EMBED(zExercise2Asset, ExerciseStart, kE2StartRecord),
    SCHEMA_EMBED(zExercise2Asset, WrapUp, kE2WrapUpRecord),
    SCHEMA_EMBED(zExercise2Asset, ExerciseEndCommands, kExerciseCmdListRecord),
};

}  // namespace

constinit const Schema::Record kExerciseRecord = SCHEMA_RECORD(zExerciseAsset, "Exercise", kExerciseFields, 8);
constinit const Schema::Record kExercise2Record = SCHEMA_RECORD(zExercise2Asset, "Exercise2", kExercise2Fields, 8);
SCHEMA_REGISTER(kExerciseRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kExercise2Record, Schema::kTypeTable);

World::Entity* zExerciseAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zExercise, zExerciseAsset>(handle, asset);
}
World::Entity* zExercise2Asset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zExercise2, zExercise2Asset>(handle, asset);
}

// These two objects exist for what their constructors do at start-up: they tie each type id to the
// function that builds its scene object.
static const Util::RTTID_Registrar gExerciseRegistrar(zExercise::kRTTID, nullptr, &zExerciseAsset::Create);
static const Util::RTTID_Registrar gExercise2Registrar(zExercise2::kRTTID, nullptr, &zExercise2Asset::Create);

}  // namespace Vuva

namespace {

// The first two events are received by zExercise::HandleEvent; the last two are sent to the
// trainer by SpawnTrainer.
constexpr u32 kEventPlayAlone = 0xB54589D9;
constexpr u32 kEventUnlock = 0xD8DEAA7F;
constexpr u32 kEventSpawn = 0xBBBB8ECF;
constexpr u32 kEventAnimOverlayPlay = 0xE5C8198F;

void ExerciseEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast is unchecked. It holds because zExercise::Init installs this callback on the
  // zExercise itself.
  static_cast<zExercise*>(to)->HandleEvent(from, event, params);
}

// Writes the uid as lower-case hex without padding, so 0x1A becomes "0x1a". The longest result is
// "0x", 16 digits and the terminator, 19 characters in a buffer of 20. Zero has its own branch
// because printf's # flag adds no 0x prefix to a zero value.
void FormatUID(char (&out)[20], u64 uid) {
  if (uid == 0)
    std::snprintf(out, sizeof out, "0x0000000000000000");
  else
    std::snprintf(out, sizeof out, "%#llx", static_cast<unsigned long long>(uid));
}

// A uid of 0, or an object that is not an xCounter, gives null, so users of the result must treat
// the counter as optional.
xCounter* FindCounter(u64 uid) { return uid ? dynamic_cast<xCounter*>(zSceneFindObject(uid)) : nullptr; }

// The tree uid and its flag into a character's blackboard.
void WriteBehavior(zBlackboard* bb, u64 tree) {
  if (!bb) return;
  bb->Write<Vuva::uid>(TRAINERAI_VAR_GOTO_BEHAVIOR, tree);
  // The flag is raised for a tree uid of 0 as well, which is how ResetBehaviorTrees passes on a
  // cleared tree.
  bb->Write<int>(TRAINERAI_VAR_GOTO_BEHAVIOR_FLAG, 1);
}

}  // namespace

// --- zExercise --------------------------------------------------------------------------------------

zExercise::zExercise(World::EntityHandleBase* handle, const Vuva::zExerciseAsset* a) : xJQEntity(handle) { Init(a); }

// No scene object is looked up here; the variant pointers start out null and Reset fills them. The
// asset pointer must be set before FormatIcons, which reads the icon uids through it.
void zExercise::Init(const Vuva::zExerciseAsset* a) {
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  eventFunc = ExerciseEventCB;
  asset = a;
  persistentData[0] = {};
  // The asset supplies the starting unlock state, set after the record is cleared. The unlock
  // event or a loaded save can change it later.
  persistentData[0].isUnlocked = a->IsUnlocked != 0;
  FormatIcons();
  currentWeightLevel = 0;
  alternativeInProgram = 0;
  hasPlayedRepSuccessEffect = false;
  CleanAllExercise2Pointers();
}

void zExercise::FormatIcons() {
  FormatUID(mIconID, asset->IconTexture);
  // With no small icon the large icon's string is copied, so mIconID has to be formatted first.
  if (asset->IconTextureSmall != 0)
    FormatUID(mSmIconID, asset->IconTextureSmall);
  else
    std::copy(std::begin(mIconID), std::end(mIconID), mSmIconID);
}

// Rebuilds the links to the part 2 objects and counters from scratch. Each slot is emptied before
// its lookup, so a variant whose object is not found ends up null instead of keeping an old
// pointer.
void zExercise::Reset() {
  const u32 variants = asset->Part2Variants.count;
  for (int v = 0; v < kVariants; ++v) {
    asset2[v] = nullptr;
    exercise2[v] = nullptr;
    // Slot 0 is tried even with no variants, because GetExercisePart2UID then returns the asset's
    // own Part2. Slots past the count are skipped because that method would turn them back into
    // variant 0: with 2 variants, v = 2 would link variant 0's object a second time.
    if (v != 0 && static_cast<u32>(v) >= variants) continue;
    auto* part2 = dynamic_cast<zExercise2*>(zSceneFindObject(GetExercisePart2UID(v)));
    if (!part2) continue;
    exercise2[v] = part2;
    asset2[v] = part2->asset;
    // The back pointer lets the part 2 object find its slot here again when it leaves.
    part2->exercise1 = this;
  }
  completionCounter = FindCounter(asset->CompletionCounter);
  spCompletionCounter = FindCounter(asset->SinglePlayerCompletionCounter);
}

void zExercise::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eEvent_DebugReset:
    case eEvent_Reset:
      Reset();
      break;
    // Builds a custom session holding just this exercise, by its own id, and starts it. The
    // session is filled and prepared before SessionStart, and the HUD is set up before the state
    // changes to setup.
    case kEventPlayAlone: {
      ExerciseProgramManager* epm = GetEPM();
      epm->customSession.SessionSetupBegin(false);
      epm->customSession.AddExerciseToSession(id, 1, 0, 0);
      epm->customSession.PrepareForPortal();
      epm->SessionStart(false);
      epm->SetupHUD();
      epm->SetState(eES_Setup);
      break;
    }
    case kEventUnlock:
      persistentData[0].isUnlocked = true;
      break;
    default:
      break;
  }
}

void zExercise::Deactivate() {
  if (asset->IconTexture != 0) FormatUID(mIconID, asset->IconTexture);
  if (asset->IconTextureSmall != 0) FormatUID(mSmIconID, asset->IconTextureSmall);
  xJQEntity::Deactivate();
}

namespace {

// Picks the entry that supplies a goal value: the part 2 variant first, then the intensity with
// the same index. With 2 variants and 3 intensities, v = 1 reads variant 1, v = 2 reads intensity
// 2 and v = 3 finds neither. The field is passed as a generic lambda because the two entry types
// differ but share the member names.
template <class F>
auto Goals(const Vuva::zExerciseAsset* a, int v, F field) {
  if (v >= 0 && static_cast<u32>(v) < a->Part2Variants.count) return field(a->Part2Variants.data.Get()[v]);
  if (v >= 0 && static_cast<u32>(v) < a->Intensity.count) return field(a->Intensity.data.Get()[v]);
  // A negative index or one past both arrays gives 60, whichever field was asked for, converted to
  // that field's return type.
  return decltype(field(a->Intensity.data.Get()[0]))(60);
}

}  // namespace

float zExercise::GetTimeLimit(int v) const {
  return Goals(asset, v, [](const auto& e) { return static_cast<float>(e.Time); });
}
int zExercise::GetTargetPoints(int v) const {
  return Goals(asset, v, [](const auto& e) { return static_cast<int>(e.TargetPoint); });
}
int zExercise::GetTargetReps(int v) const {
  return Goals(asset, v, [](const auto& e) { return static_cast<int>(e.TargetReps); });
}

// Without variants the asset's own scene is used. Otherwise an index out of range falls back to
// variant 0, unlike the goal getters, which move on to the intensities.
const char* zExercise::GetExercisePart2Scene(int v) const {
  const u32 n = asset->Part2Variants.count;
  if (n == 0) return asset->Part2Scene.Get();
  if (v < 0 || static_cast<u32>(v) >= n) v = 0;
  return asset->Part2Variants.data.Get()[v].Part2Scene.Get();
}

// Follows the same selection rule as GetExercisePart2Scene, so that the uid and the scene come
// from the same entry. The two must be changed together.
u64 zExercise::GetExercisePart2UID(int v) const {
  const u32 n = asset->Part2Variants.count;
  if (n == 0) return asset->Part2;
  if (v < 0 || static_cast<u32>(v) >= n) v = 0;
  return asset->Part2Variants.data.Get()[v].Part2;
}

// An exercise without variants still counts as one, its own Part2. Larger counts are capped at
// kVariants, the size of the slot arrays.
int zExercise::VariantCount() const {
  const u32 n = asset->Part2Variants.count;
  if (n == 0) return 1;
  return n < static_cast<u32>(kVariants) ? static_cast<int>(n) : kVariants;
}

bool zExercise::IsWarmupGoal() const {
  return asset->Goal == Vuva::eGoalType_Warmup || asset->Goal == Vuva::eGoalType_Cooldown;
}

// Strength is what remains once warm-up, cooldown and tutorial exercises are ruled out; there is
// no test for a goal value of its own.
bool zExercise::IsStrengthExercise() const {
  return !IsWarmupGoal() && !IsWarmupOrCooldownExercise() && !IsTutorialGoal();
}

// The level is clamped to 0 to kMaxWeightLevel. The HUD receives the weight and not the level, and
// so gets -1 for an exercise without weights.
void zExercise::SetWeight(int level) {
  currentWeightLevel = std::clamp(level, 0, kMaxWeightLevel);
  zProgram().HudCall("SetResistanceWeight", GetWeight());
}

// Returns -1 when the exercise uses no weight, which keeps that case apart from a chosen weight of
// 0. Level 1 is a half step of 2.5; from there the steps are 5, so level 2 gives 5 and level 3
// gives 10.
float zExercise::GetWeight() const {
  if (!HasWeight()) return -1.0f;
  if (currentWeightLevel <= 0) return 0.0f;
  if (currentWeightLevel == 1) return 2.5f;
  return 5.0f * static_cast<float>(currentWeightLevel - 1);
}

// The single-player counter is read only when the general one was not found; the two are never
// added together. Both pointers are set by Reset.
int zExercise::GetCompletionCount() const {
  if (completionCounter) return completionCounter->GetCount(0);
  if (spCompletionCounter) return spCompletionCounter->GetCount(0);
  return 0;
}

// Records are kept for player 0 only, with intensities 0 to 2. Other arguments give 0, the same
// answer as having no reps yet.
u32 zExercise::GetMostRepsInThisExercise(int intensity, short player) const {
  if (player != 0 || intensity < 0 || intensity > 2) return 0;
  return persistentData[0].tracking.MostReps[intensity];
}

u32 zExercise::GetTotalRepsInThisExercise(short player) const {
  return player == 0 ? persistentData[0].tracking.TotalReps : 0;
}

// The pointer leads into the persistent data, so changes made through it are part of what Save
// writes. Players other than 0 get null.
WiiBalanceTracker* zExercise::GetWiiBalanceTracker(short player) {
  return player == 0 ? &persistentData[0].wiiBalanceTracker : nullptr;
}

// Goes through the variant's gesture piece group and returns the first combo that is in its
// exercise action. If none is, the first combo found serves as the fallback. Null means a bad
// index, an unlinked variant, no group asset or no combo in the group.
zGestureCombo* zExercise::GetComboWidget(int v) const {
  if (v < 0 || v >= kVariants || !asset2[v]) return nullptr;
  const u64 groupID = asset2[v]->ExerciseStart.GesturePieceGroup;
  const World::EntityManager* mgr = World::GetEntityManager();
  const auto* group = groupID && mgr ? static_cast<const Vuva::GesturePieceGroup*>(mgr->FindAsset(groupID)) : nullptr;
  if (!group) return nullptr;
  zGestureCombo* first = nullptr;
  const Vuva::GesturePieceGroupEntry* items = group->GesturePieces.data.Get();
  for (u32 i = 0; i < group->GesturePieces.count; ++i) {
    auto* combo = dynamic_cast<zGestureCombo*>(zSceneFindObject(static_cast<u64>(items[i].object)));
    // Entries whose object is not in the scene or is not a combo are passed over.
    if (!combo) continue;
    if (combo->State(0).isInExerciseAction) return combo;
    if (!first) first = combo;
  }
  return first;
}

// Plays the effect once the reps reach the current variant's target, then latches. The flag keeps
// later reps from playing it again, as the test is "at least" the target and would go on passing.
void zExercise::PlayRepSuccessIfNeeded(int reps) {
  if (hasPlayedRepSuccessEffect || reps < GetTargetReps(GetEPM()->GetCurrentVariantID())) return;
  zProgram().HudRepSuccessEffect();
  hasPlayedRepSuccessEffect = true;
}

void zExercise::CleanAllExercise2Pointers() {
  for (int v = 0; v < kVariants; ++v) {
    exercise2[v] = nullptr;
    asset2[v] = nullptr;
  }
}

// Returns -1 when no slot holds the object, for instance after a Reset that did not find it.
int zExercise::FindIndexForPart2Widget(const zExercise2* part2) const {
  for (int v = 0; v < kVariants; ++v)
    if (exercise2[v] == part2) return v;
  return -1;
}

// The order and type of these writes are the save format: base data, the most-reps entries, total
// reps, unlock flag, weight level, alternative and balance data. Load reads them back in the same
// sequence, so a change here needs the matching change there.
void zExercise::Save(xSerial* s, int) {
  PersistentData& p = persistentData[0];
  xBaseSave(this, s);
  for (u32 reps : p.tracking.MostReps) s->Write(static_cast<int>(reps));
  s->Write(static_cast<int>(p.tracking.TotalReps));
  s->Write(p.isUnlocked ? 1 : 0);
  s->Write(currentWeightLevel);
  s->Write(static_cast<unsigned long long>(alternativeInProgram));
  p.wiiBalanceTracker.SaveBestBalanceData(s);
}

void zExercise::Load(xSerial* s, int) {
  PersistentData& p = persistentData[0];
  xBaseLoad(this, s);
  int v = 0;
  for (u32& reps : p.tracking.MostReps) {
    s->Read(&v);
    // Reps are stored as int and cast back to u32, mirroring the cast in Save.
    reps = static_cast<u32>(v);
  }
  s->Read(&v);
  p.tracking.TotalReps = static_cast<u32>(v);
  s->Read(&v);
  p.isUnlocked = v == 1;
  s->Read(&v);
  // The level is read even if the exercise has no weight, to keep the stream in step, but is then
  // replaced by 0.
  currentWeightLevel = HasWeight() ? v : 0;
  // Read through a local of the same type that Save wrote.
  unsigned long long alt = 0;
  s->Read(&alt);
  alternativeInProgram = alt;
  p.wiiBalanceTracker.LoadBestBalanceData(s);
}

// --- zExercise2 -------------------------------------------------------------------------------------

zExercise2::zExercise2(World::EntityHandleBase* handle, const Vuva::zExercise2Asset* a) : xJQEntity(handle) { Init(a); }

void zExercise2::Init(const Vuva::zExercise2Asset* a) {
  xBaseInit(this, &a->base);
  asset = a;
}

// Resets the owning exercise first, which sets this object's exercise1 and its slot there, and
// then finds this object's own rep counter. If Part1 is not a zExercise in the scene, only the
// counter is looked up.
void zExercise2::Setup() {
  if (auto* e = dynamic_cast<zExercise*>(zSceneFindObject(asset->Part1))) e->Reset();
  Reset();
}

void zExercise2::Reset() { repCounter = FindCounter(asset->RepCounter); }

// Clears only the slot that points to this object, so the exercise's other variants stay linked.
void zExercise2::Leave() {
  if (exercise1) {
    const int v = exercise1->FindIndexForPart2Widget(this);
    if (v >= 0) {
      exercise1->exercise2[v] = nullptr;
      exercise1->asset2[v] = nullptr;
    }
  }
  exercise1 = nullptr;
  // Cleared only while it still names this object, so another exercise that has since taken over
  // is left alone.
  if (ourExercise == this) ourExercise = nullptr;
}

// Collects the characters the other methods act on. The trainer comes from the program hooks,
// while the girls are found by name in the scene, so a change to those names in the data must be
// matched here.
void zExercise2::FindTrainer() {
  ourExercise = this;
  ourTrainer = zProgram().Trainer();
  girlLeft = zSceneFindObject("Trainer_Female_Left_NPC_Ref");
  girlRight = zSceneFindObject("Trainer_Female_Right_NPC_Ref");
}

// Prepares the trainer in order: swap the render model, enable the entity if it is disabled, send
// the spawn event, then start the looping blink overlay. Without a trainer nothing is sent.
void zExercise2::SpawnTrainer() {
  if (!ourTrainer) return;
  // The swap needs both an xJQEntity and a model from the hooks; without either, the trainer keeps
  // its present model and is spawned all the same.
  if (auto* jq = dynamic_cast<World::xJQEntity*>(ourTrainer))
    if (const World::ModelInstanceAsset* model = zProgram().TrainerModel()) jq->jqModel.SwapRenderModel(*model);
  if (!xBaseIsEnabled(ourTrainer)) zEntEvent(ourTrainer, eEvent_Enable);
  zEntEvent(ourTrainer, kEventSpawn);
  // The 16-byte parameter block holds the hash of the track name at offset 0 and the loop flag at
  // offset 4.
  Vuva::EventAny p(16);
  p.SetU32(0, xStrHash("BLINK_TRACK01"));
  p.SetU8(4, 1);  // looping
  zEntEvent(ourTrainer, kEventAnimOverlayPlay, &p);
}

// A uid of 0 means "leave this character as it is", so these setters cannot clear a tree;
// ResetBehaviorTrees does that.
void zExercise2::SetBehaviorTrees(u64 player, u64 trainer) {
  if (player) WriteBehavior(zProgram().PlayerBlackboard(), player);
  if (trainer && ourTrainer) WriteBehavior(zProgram().Blackboard(ourTrainer), trainer);
}

// Each side is handled on its own: a uid of 0 or a girl missing from the scene skips that side
// without affecting the other.
void zExercise2::SetGirlBehaviorTrees(u64 left, u64 right) {
  if (left && girlLeft) WriteBehavior(zProgram().Blackboard(girlLeft), left);
  if (right && girlRight) WriteBehavior(zProgram().Blackboard(girlRight), right);
}

// Writes uid 0 with the flag raised, for the player and the trainer only; the girls' blackboards
// are not touched.
void zExercise2::ResetBehaviorTrees(bool resetPlayer, bool resetTrainer) {
  if (resetPlayer) WriteBehavior(zProgram().PlayerBlackboard(), 0);
  if (resetTrainer && ourTrainer) WriteBehavior(zProgram().Blackboard(ourTrainer), 0);
}

// Drops the pointers without sending the characters any event. Until FindTrainer runs again,
// SpawnTrainer and the trainer and girl writes do nothing.
void zExercise2::ClearCharacters() {
  ourTrainer = nullptr;
  ourExercise = nullptr;
  girlLeft = nullptr;
  girlRight = nullptr;
}
