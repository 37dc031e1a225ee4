/*
 * Runs a gesture exercise as a chain of steps, each a single gesture or a sub-chain with steps of
 * its own. Update ages the timers and running command lists, then hands a pending miss to FailStep
 * or asks CheckSlot whether the current piece has matched; AcceptStep and FailStep settle the
 * step, pick the next one, start its commands and show its prompt. The combo holds
 * currentComboIndex per player while a sub-chain holds its own index, so both must move together.
 * Setup builds the piece tables, without which no gesture matches, and Deactivate frees them.
 */
#include "Game/Gesture/zGestureCombo.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "Platform/GFx/GFxValue.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace Vuva {

namespace {

using Schema::Items;

constinit const Schema::Field kSequentialGestureComboEntryFields[] = {
    SCHEMA_VALUE(SequentialGestureComboEntry, Gesture),
    SCHEMA_VALUE(SequentialGestureComboEntry, NatalGestureFallback),
    SCHEMA_VALUE(SequentialGestureComboEntry, SubChain),
    SCHEMA_VALUE(SequentialGestureComboEntry, GestureTime),
    SCHEMA_VALUE(SequentialGestureComboEntry, HUDInWorldParams),
    SCHEMA_VALUE(SequentialGestureComboEntry, HUDInWorldParamsP2),
    SCHEMA_EMBED(SequentialGestureComboEntry, GestureRecognitionCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(SequentialGestureComboEntry, SuccessCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(SequentialGestureComboEntry, SingleFailureCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(SequentialGestureComboEntry, TooFastCommands, kExerciseCmdListRecord),
};
constinit const Schema::Record kSequentialGestureComboEntryRecord =
    SCHEMA_RECORD(SequentialGestureComboEntry, "SequentialGestureComboEntry", kSequentialGestureComboEntryFields, 8);

constinit const Schema::Field kGestureComboTypeFields[] = {
    SCHEMA_VALUE(GestureComboType, type),
    SCHEMA_ARRAY(GestureComboType, Combo, Items(kSequentialGestureComboEntryRecord)),
};
constinit const Schema::Record kGestureComboTypeRecord =
    SCHEMA_RECORD(GestureComboType, "GestureComboType", kGestureComboTypeFields, 4);

constinit const Schema::Field kGestureComboFields[] = {
    SCHEMA_EMBED(zGestureComboAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zGestureComboAsset, ExerciseType),
    SCHEMA_VALUE(zGestureComboAsset, GestureIgnoreTime),
    SCHEMA_VALUE(zGestureComboAsset, ReturnGesture),
    SCHEMA_EMBED(zGestureComboAsset, ComboType, kGestureComboTypeRecord),
    SCHEMA_VALUE(zGestureComboAsset, ComboSizeOverride),
    SCHEMA_VALUE(zGestureComboAsset, GoodEnoughGestureEnabled),
    SCHEMA_VALUE(zGestureComboAsset, GoodEnoughNumGesturesReq),
    SCHEMA_EMBED(zGestureComboAsset, FailureCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(zGestureComboAsset, FullSuccessCommands, kExerciseCmdListRecord),
};

constinit const Schema::Field kGestureComboEntryFields[] = {
    SCHEMA_VALUE(GestureComboEntry, Gesture),
    SCHEMA_VALUE(GestureComboEntry, NatalGestureFallback),
    SCHEMA_VALUE(GestureComboEntry, GestureTime),
    SCHEMA_VALUE(GestureComboEntry, HUDInWorldParams),
    SCHEMA_EMBED(GestureComboEntry, AwaitingGestureCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(GestureComboEntry, SuccessCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(GestureComboEntry, SingleFailureCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(GestureComboEntry, TooFastCommands, kExerciseCmdListRecord),
};
constinit const Schema::Record kGestureComboEntryRecord =
    SCHEMA_RECORD(GestureComboEntry, "GestureComboEntry", kGestureComboEntryFields, 8);

constinit const Schema::Field kGestureSubChainFields[] = {
    SCHEMA_EMBED(zGestureSubChainAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zGestureSubChainAsset, SubchainGestureIgnoreTime),
    SCHEMA_ARRAY(zGestureSubChainAsset, Combo, Items(kGestureComboEntryRecord)),
};

constinit const Schema::Field kGesturePatternFields[] = {
    SCHEMA_EMBED(zGesturePatternAsset, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(zGesturePatternAsset, Pattern, Schema::Data(1)),
};

}  // namespace

constinit const Schema::Record kGestureComboRecord =
    SCHEMA_RECORD(zGestureComboAsset, "GestureCombo", kGestureComboFields, 8);
constinit const Schema::Record kGestureSubChainRecord =
    SCHEMA_RECORD(zGestureSubChainAsset, "GestureSubChain", kGestureSubChainFields, 8);
constinit const Schema::Record kGesturePatternRecord =
    SCHEMA_RECORD(zGesturePatternAsset, "GesturePattern", kGesturePatternFields, 8);
SCHEMA_REGISTER(kGestureComboRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kGestureSubChainRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kGesturePatternRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zGestureComboAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGestureCombo, zGestureComboAsset>(handle, asset);
}

World::Entity* zGestureSubChainAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGestureSubChain, zGestureSubChainAsset>(handle, asset);
}

World::Entity* zGesturePatternAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGesturePattern, zGesturePatternAsset>(handle, asset);
}

static const Util::RTTID_Registrar gGestureComboRegistrar(Util::RTTID_GestureCombo, nullptr,
                                                          &zGestureComboAsset::Create);
static const Util::RTTID_Registrar gGestureSubChainRegistrar(Util::RTTID_GestureSubChain, nullptr,
                                                             &zGestureSubChainAsset::Create);
static const Util::RTTID_Registrar gGesturePatternRegistrar(Util::RTTID_GesturePattern, nullptr,
                                                            &zGesturePatternAsset::Create);

}  // namespace Vuva

using Vuva::ExerciseCmd;
using Vuva::ExerciseCmdList;

namespace {

constexpr float kGoodEnoughSecs = 0.5f;       // moving, then still, this long
constexpr float kGoodEnoughTimeLeft = 0.15f;  // of the prompt's time, at most
constexpr u32 kStepPoints = 100;
constexpr u32 kBonusPoints = 10;
constexpr int kAccomplishmentStreak = 6;
constexpr int kAccomplishmentTarget = 7;

bool HudExists() { return Hud::Get() != nullptr; }
// Gates commands, prompts and HUD calls: in any other programme state Update pauses the combo and
// CmdUpdate drops running lists.
bool Exercising() { return zServices::FitnessFrame().ProgramManagerState() == kExerciseStateExercising; }
xBase* FindObject(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

// The cast holds because only zGestureCombo::Init installs this callback, on its own object.
void ComboEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zGestureCombo*>(to)->HandleEvent(from, event, params);
}

void SubChainEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zGestureSubChain*>(to)->HandleEvent(from, event, params);
}

void PatternEventCB(xBase*, xBase*, u32, Vuva::EventAny*) {}

// A piece table of n entries (at least one), all null.
zGesturePiece** NewPieces(int n) {
  // One entry is allocated even for n = 0, so a non-null table marks a set-up object; DeletePieces
  // must apply the same minimum to the count.
  zGesturePiece** p = NewArray<zGesturePiece*>(Memory::GlobalHeap, eMemMgrTag_Gesture, std::max(n, 1));
  std::fill(p, p + std::max(n, 1), nullptr);
  return p;
}

// Takes both by reference and clears them, so a second FreePieces finds nothing to delete.
void DeletePieces(zGesturePiece**& pieces, int& count) {
  DeleteArray(Memory::GlobalHeap, pieces, std::max(count, 1));
  pieces = nullptr;
  count = 0;
}

void ResetBoth(zGesturePiece* p, int player) {
  if (!p) return;
  p->ResetGesture(player);
  p->ResetQuickGestureTimers(player);
}

}  // namespace

// --- The sub-chain ------------------------------------------------------------------

zGestureSubChain::zGestureSubChain(World::EntityHandleBase* handle, const Vuva::zGestureSubChainAsset* a)
    : xJQEntity(handle) {
  Init(a);
}

zGestureSubChain::~zGestureSubChain() { FreePieces(); }

void zGestureSubChain::Init(const Vuva::zGestureSubChainAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = SubChainEventCB;
  // currentIndex is -1 while the sub-chain has not been started, 0 to Count() - 1 while a step is
  // awaited and Count() once all are done.
  std::fill(std::begin(currentIndex), std::end(currentIndex), -1);
}

void zGestureSubChain::AllocatePieces() {
  pieceCount = Count();
  gesturePieces = NewPieces(pieceCount);
}

void zGestureSubChain::FreePieces() {
  if (gesturePieces) DeletePieces(gesturePieces, pieceCount);
}

void zGestureSubChain::Setup() {
  FreePieces();
  AllocatePieces();
  Reset();
}

void zGestureSubChain::Deactivate() { FreePieces(); }

void zGestureSubChain::DebugReset() {
  // AllocatePieces overwrites both the pointer and the count, so the old pair is held here until
  // it is deleted with its own size; Reset then fills the new table.
  zGesturePiece** old = gesturePieces;
  int oldCount = pieceCount;
  AllocatePieces();
  if (old) DeletePieces(old, oldCount);
  Reset();
}

void zGestureSubChain::Reset() {
  std::fill(std::begin(currentIndex), std::end(currentIndex), -1);
  std::fill(std::begin(hasFailedAGesture), std::end(hasFailedAGesture), false);
  // Without a table only the progress is reset; the pieces are looked up again on the next Setup.
  if (!gesturePieces) return;
  for (int i = 0; i < std::min(Count(), pieceCount); ++i) gesturePieces[i] = zGesturePiece::Find(Entry(i)->Gesture);
}

void zGestureSubChain::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_DebugReset) {
    DebugReset();
  } else if (event == eEvent_Reset) {
    Reset();
  }
}

const Vuva::GestureComboEntry* zGestureSubChain::Entry(int index) const {
  return index >= 0 && index < Count() ? &asset->Combo.data.Get()[index] : nullptr;
}

const Vuva::GestureComboEntry* zGestureSubChain::CurrentEntry(int player) const {
  return IsSubChainActive(player) ? Entry(currentIndex[player]) : nullptr;
}

zGesturePiece* zGestureSubChain::Piece(int index) const {
  return gesturePieces && index >= 0 && index < std::min(Count(), pieceCount) ? gesturePieces[index] : nullptr;
}

zGesturePiece* zGestureSubChain::CurrentPiece(int player) const {
  return IsSubChainActive(player) ? Piece(currentIndex[player]) : nullptr;
}

// Clears the failure mark with the index, so a new run of the sub-chain is judged on its own.
void zGestureSubChain::RestartSubChain(int player) {
  if (!zGestureSlotOK(player)) return;
  currentIndex[player] = 0;
  hasFailedAGesture[player] = false;
}

// Returns true when the step left was the last. The index has then reached Count(), which makes
// CurrentEntry and CurrentPiece null until RestartSubChain.
bool zGestureSubChain::NextGesture(int player) {
  if (!zGestureSlotOK(player)) return false;
  ++currentIndex[player];
  return currentIndex[player] >= Count();
}

bool zGestureSubChain::IsSubChainComplete(int player) const {
  return zGestureSlotOK(player) && currentIndex[player] >= Count();
}

// Also true once the sub-chain is complete: with three steps, index 2 gives 3 >= 3 and index 3
// gives 4 >= 3.
bool zGestureSubChain::IsSubChainOnLastGesture(int player) const {
  return zGestureSlotOK(player) && currentIndex[player] + 1 >= Count();
}

bool zGestureSubChain::IsSubChainActive(int player) const {
  return zGestureSlotOK(player) && currentIndex[player] != -1 && currentIndex[player] < Count();
}

xBase* zGestureSubChain::GetNextInWorldHUDParams(int player) const {
  const Vuva::GestureComboEntry* e = CurrentEntry(player);
  return e ? FindObject(e->HUDInWorldParams) : nullptr;
}

bool zGestureSubChain::GetHasInWorldHUDParams() const {
  for (int i = 0; i < Count(); ++i) {
    if (FindObject(Entry(i)->HUDInWorldParams)) return true;
  }
  return false;
}

int zGestureSubChain::GetDisplayComboSize() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += Entry(i)->Gesture != 0;
  return n;
}

// Counts the steps with a gesture before the current one. With gestures A, 0, B and index 2 it
// gives 1; an unstarted or completed sub-chain gives 0.
int zGestureSubChain::GetCurrentDisplayIndex(int player) const {
  if (!zGestureSlotOK(player) || currentIndex[player] >= Count()) return 0;
  int n = 0;
  for (int i = 0; i < currentIndex[player]; ++i) n += Entry(i)->Gesture != 0;
  return n;
}

bool zGestureSubChain::HasNonFaithGestures() const {
  for (int i = 0; i < Count(); ++i) {
    if (zGesturePiece* p = Piece(i); p && !p->IsQuickGestureTimer()) return true;
  }
  return false;
}

// --- The pattern --------------------------------------------------------------------

zGesturePattern::zGesturePattern(World::EntityHandleBase* handle, const Vuva::zGesturePatternAsset* a)
    : xJQEntity(handle) {
  Init(a);
}

void zGesturePattern::Init(const Vuva::zGesturePatternAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = PatternEventCB;
}

// --- The combo: set-up ----------------------------------------------------------------

zGestureCombo::zGestureCombo(World::EntityHandleBase* handle, const Vuva::zGestureComboAsset* a) : xJQEntity(handle) {
  Init(a);
}

zGestureCombo::~zGestureCombo() { FreePieces(); }

void zGestureCombo::Init(const Vuva::zGestureComboAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = ComboEventCB;
}

void zGestureCombo::AllocatePieces() {
  pieceCount = Count();
  gesturePieces = NewPieces(pieceCount);
}

void zGestureCombo::FreePieces() {
  if (gesturePieces) DeletePieces(gesturePieces, pieceCount);
}

void zGestureCombo::Setup() {
  FreePieces();
  AllocatePieces();
  Reset();
}

void zGestureCombo::Deactivate() { FreePieces(); }

void zGestureCombo::DebugReset() {
  zGesturePiece** old = gesturePieces;
  int oldCount = pieceCount;
  AllocatePieces();
  if (old) DeletePieces(old, oldCount);
  Reset();
}

// A failure only marks the slot here; FailStep does the work in Update, and a paused combo or a
// second event for the same miss changes nothing.
void zGestureCombo::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_DebugReset) {
    DebugReset();
  } else if (event == eEvent_Reset) {
    Reset();
  } else if (event == kEventComboFailure) {
    // Slot 0 whatever player the record names.
    if (!state[0].comboPaused && !state[0].comboFailed) state[0].comboFailed = true;
  }
}

// Returns the combo to its first step for a new run. The state is cleared before the HUD update,
// which therefore sends zeros, and the pieces are looked up again by their uids.
void zGestureCombo::Reset() {
  for (PlayerState& s : state) {
    s = PlayerState{};
    s.natalMaskIsTracking = true;
  }
  UpdateHUDGestureAndRepsStreaks(0);
  RestartFirstSubChain(0);
  returnGesturePiece = zGesturePiece::Find(asset->ReturnGesture);
  if (gesturePieces) {
    for (int i = 0; i < std::min(Count(), pieceCount); ++i) gesturePieces[i] = zGesturePiece::Find(Entry(i)->Gesture);
  }
  beginOccurredBeforeEnd = false;
  HUDScaleformPlayer = nullptr;
  CmdReset();
}

void zGestureCombo::RestartFirstSubChain(int player) {
  if (zGestureSubChain* sc = GetSubChain(0)) sc->RestartSubChain(player);
}

// --- The asset ------------------------------------------------------------------------

const Vuva::SequentialGestureComboEntry* zGestureCombo::Entry(int index) const {
  return index >= 0 && index < Count() ? &asset->ComboType.Combo.data.Get()[index] : nullptr;
}

// An entry's SubChain may be 0, name an object that is not found or name one of another type; each
// gives null, and the entry then counts as a plain gesture.
zGestureSubChain* zGestureCombo::GetSubChain(int index) const {
  const auto* e = Entry(index);
  xBase* o = e ? FindObject(e->SubChain) : nullptr;
  return o && Util::IsType<zGestureSubChain>(o->typeID) ? static_cast<zGestureSubChain*>(o) : nullptr;
}

bool zGestureCombo::IsSubChain(int index) const { return GetSubChain(index) != nullptr; }

// For a sub-chain entry the piece depends on the player's position in it, so the result changes
// with each NextGesture and is null when the sub-chain is not active.
zGesturePiece* zGestureCombo::GetGesturePiece(int player, int index) const {
  if (zGestureSubChain* sc = GetSubChain(index)) return sc->CurrentPiece(player);
  return gesturePieces && index >= 0 && index < std::min(Count(), pieceCount) ? gesturePieces[index] : nullptr;
}

float zGestureCombo::GetGestureIgnoreTime(int index) const {
  zGestureSubChain* sc = GetSubChain(index);
  // A negative time means the sub-chain sets none and takes the combo's; 0 is a real value and
  // ignores nothing.
  if (sc && sc->asset->SubchainGestureIgnoreTime >= 0.0f) return sc->asset->SubchainGestureIgnoreTime;
  return asset->GestureIgnoreTime;
}

xBase* zGestureCombo::GetInWorldHUDParams(int player, int index) const {
  if (zGestureSubChain* sc = GetSubChain(index)) {
    // The step's own prompt object wins; the entry's serves steps that name none or one that is
    // not found.
    if (xBase* w = sc->GetNextInWorldHUDParams(player)) return w;
  }
  const auto* e = Entry(index);
  return e ? FindObject(e->HUDInWorldParams) : nullptr;
}

float zGestureCombo::GetComboGestureTime(int player, int index, bool adjustForFadeIn) const {
  float t = 0.0f;
  if (zGestureSubChain* sc = GetSubChain(index)) {
    if (const auto* se = sc->CurrentEntry(player)) t = se->GestureTime;
  } else if (const auto* e = Entry(index)) {
    t = e->GestureTime;
  }
  float fadeIn = 0.0f;
  if (adjustForFadeIn) {
    // A gesture time of 3 with a fade-in of 0.5 gives 3.5, so the fade-in does not eat into the
    // time for the gesture; without a prompt object nothing is added.
    if (xBase* w = GetInWorldHUDParams(player, index); w && zServices::Fitness().PromptFadeIn(w, fadeIn)) t += fadeIn;
  }
  return t;
}

bool zGestureCombo::CanUseGoodEnoughGesture(int player) const {
  return zGestureSlotOK(player) && asset->GoodEnoughGestureEnabled &&
         state[player].numGoodGestures >= asset->GoodEnoughNumGesturesReq;
}

bool zGestureCombo::GetGestureIsFaithBased(int player, int index, bool) const {
  zGesturePiece* p = GetGesturePiece(player, index);
  return p && p->IsQuickGestureTimer();
}

bool zGestureCombo::GetAllGesturesAreFaithBased() const {
  for (int i = 0; i < Count(); ++i) {
    if (!GetGestureIsFaithBased(0, i)) return false;
  }
  return true;
}

u32 zGestureCombo::GetDisplayComboSize() const {
  return asset->ComboSizeOverride != 0 ? u32(asset->ComboSizeOverride) : static_cast<u32>(Count());
}

void zGestureCombo::SetScore(int player, u32 value) {
  if (zGestureSlotOK(player)) state[player].currentScore = value;
}

u32 zGestureCombo::GetScore(int player) const { return zGestureSlotOK(player) ? state[player].currentScore : 0; }

// Walks the steps as play would and adds 100 for each whose piece is not a quick gesture timer.
// Three plain gestures over two passes give 600; bonus and weight points are left out. The walk
// moves player 0 through the sub-chains and leaves them at their first step, so a call in
// mid-exercise loses the player's place.
u32 zGestureCombo::CalculateMaxScorePossible() {
  zFitnessServices& fitness = zServices::Fitness();
  const int passes = fitness.IsEnduranceGoal() ? fitness.TargetReps(-1) : 1;
  const int n = Count();
  u32 total = 0;
  int wraps = 0;
  for (int b = 0; n > 0 && wraps < passes;) {
    const int next = (b + 1) % n;
    bool wrapped;
    if (zGestureSubChain* sc = GetSubChain(b)) {
      sc->RestartSubChain(0);
      for (int j = 0; j < sc->Count(); ++j) {
        if (zGesturePiece* p = GetGesturePiece(0, b); p && !p->IsQuickGestureTimer()) total += kStepPoints;
        sc->NextGesture(0);
      }
      sc->RestartSubChain(0);
      wrapped = next == 0;
    } else {
      if (zGesturePiece* p = GetGesturePiece(0, b); p && !p->IsQuickGestureTimer()) total += kStepPoints;
      wrapped = next <= b;
    }
    if (wrapped) ++wraps;
    b = next;
  }
  maxScorePossible = total;
  return total;
}

// With a size override the index runs over the whole combo: a plain entry followed by a sub-chain
// at its third displayed step gives 1 + 2 = 3, capped at the override less 1. Without one it is
// the position inside the sub-chain, or the entry's own index.
int zGestureCombo::DisplayIndex(int player, int k) const {
  const u32 over = asset->ComboSizeOverride;
  if (over != 0) {
    int total = 0;
    for (int j = 0; j <= k; ++j) {
      zGestureSubChain* sc = GetSubChain(j);
      if (!sc) {
        total += 1;
      } else {
        total += j < k ? sc->GetDisplayComboSize() : sc->GetCurrentDisplayIndex(player);
      }
    }
    return std::min(total, static_cast<int>(over) - 1);
  }
  zGestureSubChain* sc = GetSubChain(k);
  return sc ? sc->GetCurrentDisplayIndex(player) : k;
}

// --- Prompts and the HUD --------------------------------------------------------------

void zGestureCombo::HudCall(const char* method, int value, int player) {
  if (zHudBase* hud = Hud::Get()) {
    const GFxValue arg(static_cast<double>(value));
    hud->Call(method, 1, &arg, player);
  }
}

// A step without a prompt object shows nothing here, and CheckSlot then accepts its gesture
// without waiting for one.
void zGestureCombo::ComboHUDShowUI(int gestureIndex, int playerIdx, bool skipFadeInDelay) {
  const float t = GetComboGestureTime(playerIdx, gestureIndex, true);
  if (!HudExists()) return;
  xBase* w = GetInWorldHUDParams(playerIdx, gestureIndex);
  if (!w) return;
  zGesturePromptShow how;
  how.fadeOutTime = t;
  how.failIfAlreadyShowing = true;
  how.faithBased = GetGestureIsFaithBased(playerIdx, gestureIndex);
  how.skipFadeInDelay = skipFadeInDelay;
  zServices::Fitness().PromptShow(w, playerIdx, how);
}

void zGestureCombo::ComboHUDGestureSuccess(int playerIdx, int gestureIndex) {
  if (!HudExists()) return;
  if (xBase* w = GetInWorldHUDParams(playerIdx, gestureIndex)) zServices::Fitness().PromptHide(w, playerIdx, true, false);
}

// Walks player 0 through each sub-chain to reach the prompts of its steps and leaves it at the
// first step, with the failure mark cleared, so a caller that goes on playing must set the
// position afterwards. A player other than 0 or -1 hides nothing.
void zGestureCombo::ComboHUDHideAllUI(bool hideInWorldHUD, int playerToHide, int) {
  if (!HudExists() || !hideInWorldHUD || (playerToHide != -1 && playerToHide != 0)) return;
  zFitnessServices& fitness = zServices::Fitness();
  for (int k = 0; k < Count(); ++k) {
    if (zGestureSubChain* sc = GetSubChain(k)) {
      sc->RestartSubChain(0);
      for (int j = 0; j < sc->Count(); ++j) {
        if (xBase* w = sc->GetNextInWorldHUDParams(0)) fitness.PromptHide(w, 0, false, false);
        sc->NextGesture(0);
      }
      sc->RestartSubChain(0);
    } else if (xBase* w = FindObject(Entry(k)->HUDInWorldParams)) {
      fitness.PromptHide(w, 0, false, false);
    }
  }
}

void zGestureCombo::UpdateHUDGestureAndRepsStreaks(int player) {
  if (!zGestureSlotOK(player)) return;
  PlayerState& s = state[player];
  if (!zServices::Fitness().IsInExercise()) s.gestureStreak = s.uncappedGestureStreak = s.repStreak = 0;
  if (!HudExists()) return;
  HudCall("SetGestureStreakCounter", s.gestureStreak * 10, player);
  HudCall("SetRepBonusCounter", s.repStreak * 10, player);
}

// --- Command lists of the steps ---------------------------------------------------------

void zGestureCombo::RunStartGestureRecognitionCommands(int player, int index, bool forceChainLevel) {
  const auto* e = Entry(index);
  if (!e) return;
  zGestureSubChain* sc = GetSubChain(index);
  // An entry with a sub-chain has two levels of lists: its own, run when the sub-chain is entered,
  // and the current step's. A plain entry has one, so the flag makes no difference there.
  if (!sc || forceChainLevel) {
    CmdStart(&e->GestureRecognitionCommands, player, false);
  } else if (const auto* se = sc->CurrentEntry(player)) {
    CmdStart(&se->AwaitingGestureCommands, player, false);
  }
}

void zGestureCombo::RunGestureSuccessCommands(int player, int index, bool forceChainLevel) {
  const auto* e = Entry(index);
  if (!e) return;
  // Taken now and stored with the list, because the combo may have moved to another step by the
  // time delayed commands ask for it.
  const bool faith = GetGestureIsFaithBased(player, index);
  zGestureSubChain* sc = GetSubChain(index);
  if (!sc || forceChainLevel) {
    CmdStart(&e->SuccessCommands, player, faith);
  } else if (const auto* se = sc->CurrentEntry(player)) {
    CmdStart(&se->SuccessCommands, player, faith);
  }
}

void zGestureCombo::RunSingleFailureCommands(int player, int index, bool forceChainLevel) {
  const auto* e = Entry(index);
  if (!e) return;
  zGestureSubChain* sc = GetSubChain(index);
  if (!sc || forceChainLevel) {
    CmdStart(&e->SingleFailureCommands, player, false);
  } else if (const auto* se = sc->CurrentEntry(player)) {
    CmdStart(&se->SingleFailureCommands, player, false);
  }
}

void zGestureCombo::RunTooFastCommands(int player, int index) {
  const auto* e = Entry(index);
  if (!e) return;
  if (zGestureSubChain* sc = GetSubChain(index)) {
    if (const auto* se = sc->CurrentEntry(player)) CmdStart(&se->TooFastCommands, player, false);
  } else {
    CmdStart(&e->TooFastCommands, player, false);
  }
}

void zGestureCombo::RunFailureCommands(int player) { CmdStart(&asset->FailureCommands, player, false); }

xBase* zGestureCombo::GetTrainer() const { return zServices::Fitness().Trainer(); }

void zGestureCombo::PlayTrainerOverlayAnim(int player, u32 stateID) {
  if ((isMultiplayer && player == 1) || stateID == 0) return;
  xBase* trainer = GetTrainer();
  if (!trainer) return;
  Vuva::EventAny p(16);
  p.SetU32(0, stateID);
  zEntEvent(this, trainer, zEntEvents::AnimOverlayPlay, &p);
}

// --- The executor ---------------------------------------------------------------------

void zGestureCombo::CmdReset() { std::fill(std::begin(cmdSlots), std::end(cmdSlots), CmdSlot{}); }

void zGestureCombo::CmdStart(const ExerciseCmdList* list, int player, bool faithBased) {
  // An empty list is turned away here, so Command(0) below exists and a busy slot starts with at
  // least one command.
  if (!list || list->Count() == 0) return;
  int k = 0;
  while (k < kCmdSlots && cmdSlots[k].cmdsList) ++k;
  if (k == kCmdSlots) k = 0;  // all busy: slot 0's list is abandoned
  cmdSlots[k] = {0, static_cast<u32>(player), list->Command(0).delay, faithBased, list};
}

void zGestureCombo::CmdUpdate(float dt, int player) {
  // The slots run in order, so a list that a command starts in a later free slot is already aged
  // by this frame's dt.
  for (CmdSlot& c : cmdSlots) {
    const ExerciseCmdList* list = c.cmdsList;
    if (!list || c.cmdPlayerIdx != static_cast<u32>(player)) continue;
    if (!Exercising()) {
      c.cmdsList = nullptr;  // one list dropped per frame
      return;
    }
    if (c.cmdIdx >= list->Count()) {
      c.cmdsList = nullptr;
      continue;
    }
    c.cmdRemainingTime -= dt;
    // At most one command of a list runs per frame. The next delay starts whole: a command that is
    // 0.006 s overdue does not shorten the wait for its successor, so even delays of 0 take a
    // frame each.
    if (c.cmdRemainingTime > 0.0f) continue;
    zExerciseCmdRunDue(c, [&](const ExerciseCmd& cmd) { RunCommand(cmd, player, c.cmdWasFaithBased); });
  }
}

void zGestureCombo::RunCommand(const ExerciseCmd& cmd, int player, bool faithBased) {
  if (zExerciseCmdRunMedia(cmd)) return;
  zFitnessServices& fitness = zServices::Fitness();
  switch (cmd.type) {
    case Vuva::kExerciseCmd_Blackboard: {
      const u32 condition = cmd.ParamU32(8);
      // 0 writes after normal steps, 2 after quick gesture ones and 1 after both; any other
      // condition writes nothing.
      if (condition == 1 || (condition == 0 && !faithBased) || (condition == 2 && faithBased)) {
        zExerciseCmdWriteBlackboard(cmd);
      }
      break;
    }
    case Vuva::kExerciseCmd_Pause:
      if (cmd.ParamU32(8) == 0) {
        PauseComboWidget(player);
      } else if (cmd.ParamU32(8) == 1) {
        UnpauseComboWidget(0, cmd.ParamU8(12) != 0);
      }
      break;
    case Vuva::kExerciseCmd_Done:
      fitness.ExerciseDone(cmd.ParamU8(8) ? -1 : player, cmd.ParamU8(9) != 0, false);
      break;
    case Vuva::kExerciseCmd_TrainerOverlay:
      PlayTrainerOverlayAnim(player, cmd.ParamU32(8));
      break;
    case Vuva::kExerciseCmd_Repetition:
      fitness.IncrementRepCounter(player);
      break;
    case Vuva::kExerciseCmd_Prompt: {
      xBase* w = FindObject(cmd.ParamU64(16));
      if (!w) break;
      if (cmd.ParamU32(8) == 0) {
        fitness.PromptShow(w, player, zGesturePromptShow{});
      } else {
        const u32 colour = cmd.ParamU32(12);
        // Colour 0 gives the flags of an accepted step, as in ComboHUDGestureSuccess; 1 sets only
        // the last flag and other values set neither.
        fitness.PromptHide(w, player, colour == 0, colour == 1);
      }
      break;
    }
    case Vuva::kExerciseCmd_Animation: {
      xBase* target = FindObject(cmd.ParamU64(8));
      if (!target) break;
      Vuva::EventAny p(16);  // the rest of the record stays 0
      p.SetU32(0, cmd.ParamU32(16));
      p.SetF32(4, 1.0f);
      // The word holds a float's bits, so it is reinterpreted, not converted: 0x3F800000 becomes
      // 1.0.
      p.SetF32(8, std::bit_cast<float>(cmd.ParamU32(28)));
      zEntEvent(this, target, zEntEvents::AnimPlay, &p);
      break;
    }
    default:  // the other types are skipped
      break;
  }
}

// --- The exercise ---------------------------------------------------------------------

void zGestureCombo::ClearGoodEnough(PlayerState& s) {
  s.numGoodGestures = 0;
  s.goodEnoughMotionDetected = s.goodEnoughGestureDetected = s.goodEnoughIgnore = false;
  s.goodEnoughIgnoreTimer = s.goodEnoughIdleTimer = s.goodEnoughMovementTimer = 0.0f;
}

void zGestureCombo::ClearScoreAndStreaks(PlayerState& s) {
  s.currentScore = 0;
  s.gestureStreak = s.uncappedGestureStreak = s.highestGestureStreak = 0;
  s.repStreak = s.uncappedRepStreak = s.highestRepStreak = 0;
}

void zGestureCombo::GrowRepStreak(PlayerState& s) {
  ++s.repStreak;
  ++s.uncappedRepStreak;
  s.highestRepStreak = std::max(s.highestRepStreak, s.uncappedRepStreak);
}

void zGestureCombo::ResetPiece(int player, int index) { ResetBoth(GetGesturePiece(player, index), player); }

// Starts player 0 at the first step with score, streaks and timers at 0. Lists still running from
// before are dropped first, because CmdReset clears every slot and would take the new ones too.
void zGestureCombo::ExerciseActionBegin(int) {
  PlayerState& s = state[0];
  // Tells an ExerciseActionEnd that arrives in the same frame, after this call, to leave the new
  // action running; Update clears the mark.
  beginOccurredBeforeEnd = true;
  CmdReset();
  s.isInExerciseAction = true;
  s.comboPaused = false;
  s.numGesturesPerformed = s.currentComboIndex = s.lastComboIndex = 0;
  s.failureTimer = s.ignoreGestureTimer = s.gestureTimer = 0.0f;
  ClearGoodEnough(s);
  HUDVisibleFlags = 0;
  s.comboFailed = s.waitingForReturn = false;
  ClearScoreAndStreaks(s);
  s.missedGestureThisRep = false;
  UpdateHUDGestureAndRepsStreaks(0);
  if (!Exercising()) return;
  // The sub-chain must stand at its first step before the step-level call below, which reads its
  // current entry. Such an entry then starts two lists, the chain's and the step's.
  if (zGestureSubChain* sc = GetSubChain(0)) {
    sc->RestartSubChain(0);
    RunStartGestureRecognitionCommands(0, 0, true);
  }
  RunStartGestureRecognitionCommands(0, 0, false);
  if (HudExists()) {
    hasInWorldHUD = false;
    for (int k = 0; k < Count() && !hasInWorldHUD; ++k) {
      zGestureSubChain* sc = GetSubChain(k);
      hasInWorldHUD = sc ? sc->GetHasInWorldHUDParams() : FindObject(Entry(k)->HUDInWorldParams) != nullptr;
    }
    ComboHUDShowUI(0, 0, true);
  }
  // Lets CheckSlot see the first prompt's fade-in and readiness as changes, which reset the piece.
  s.prevHUDWasReady = s.prevHUDWasFadingIn = false;
}

void zGestureCombo::ExerciseActionEnd(int) {
  const int players = std::min(zPlayerCount(), kGesturePlayerSlots);
  for (int i = 0; i < players; ++i) {
    if (!beginOccurredBeforeEnd) state[i].isInExerciseAction = false;
    ComboHUDHideAllUI(true, i, -1);
  }
}

void zGestureCombo::PauseComboWidget(int player) {
  if (!zGestureSlotOK(player)) return;
  state[player].comboPaused = true;
  if (!HudExists()) return;
  if (xBase* w = GetInWorldHUDParams(player, state[player].currentComboIndex)) {
    zServices::Fitness().PromptHide(w, player, false, false);
  }
}

void zGestureCombo::UnpauseComboWidget(int player, bool restart) {
  if (!zGestureSlotOK(player) || player >= zPlayerCount() || (player != 0 && !isMultiplayer)) return;
  PlayerState& s = state[player];
  if (!s.comboPaused || !Exercising()) return;
  s.comboPaused = false;
  // While hasStarted is false, CheckSlot runs at once instead of after the ignore time.
  s.hasStarted = false;
  s.ignoreGestureTimer = 0.0f;
  s.missedGestureThisRep = s.missedGestureThisCombo = false;
  if (restart) {
    s.currentComboIndex = s.lastComboIndex = 0;
    ClearGoodEnough(s);
    ClearScoreAndStreaks(s);
    UpdateHUDGestureAndRepsStreaks(player);
    if (zGestureSubChain* sc = GetSubChain(0)) {
      sc->RestartSubChain(player);
      RunStartGestureRecognitionCommands(player, 0, true);
    }
    if (HudExists() && asset->ComboSizeOverride != 0) {
      HudCall("SetComboLength", static_cast<int>(GetDisplayComboSize()), player);
    }
  }
  const int k = s.currentComboIndex;
  // A movement made during the pause must not count for the step shown again.
  ResetPiece(player, k);
  RunStartGestureRecognitionCommands(player, k, false);
  if (HudExists()) ComboHUDShowUI(k, player, true);
  s.comboFailed = false;
}

void zGestureCombo::SetCurrentComboIndex(int player, int targetIndex) {
  if (!zGestureSlotOK(player) || player >= zPlayerCount()) return;
  if (targetIndex < 0 || targetIndex >= Count()) return;
  // Must come first: it moves player 0's sub-chains to their first steps, and later it could hide
  // the prompt shown below.
  ComboHUDHideAllUI(true, player, -1);
  state[player].currentComboIndex = targetIndex;
  if (zGestureSubChain* sc = GetSubChain(targetIndex)) {
    sc->RestartSubChain(player);
    RunStartGestureRecognitionCommands(player, targetIndex, true);
  }
  ResetPiece(player, targetIndex);
  RunStartGestureRecognitionCommands(player, targetIndex, false);
  if (HudExists()) ComboHUDShowUI(targetIndex, player, true);
  state[player].comboFailed = false;
}

// --- The frame ------------------------------------------------------------------------

void zGestureCombo::Update(float dt) {
  if (globals.sceneCur && globals.sceneCur->pendingPortal.IsPending()) return;
  beginOccurredBeforeEnd = false;
  const int slots = isMultiplayer ? kGesturePlayerSlots : 1;
  const int players = std::min(zPlayerCount(), slots);
  for (int i = 0; i < players; ++i) {
    PlayerState& s = state[i];
    s.comboComplete = false;
    CmdUpdate(dt, i);
    if (!Exercising() && !s.comboPaused) PauseComboWidget(i);
    if (!zGesturePiece::IsInActiveGroup(id)) return;
    zNetPlayer* p = zPlayerAt(i);
    if (!p || p->GetPlayerName() != PLAYER_KWOB_EXERCISE || !state[0].isInExerciseAction) continue;
    if (Count() == 0) continue;  // no entries: nothing to await
    // Runs before the timers and the check below, so a miss is settled before a gesture can be
    // taken for the old step.
    if (s.comboFailed) FailStep(i);
    // After an accepted step the player has to make the return gesture first; with no such piece
    // the wait ends in the next frame.
    if (s.waitingForReturn && (!returnGesturePiece || returnGesturePiece->GestureCorrect(i))) {
      s.waitingForReturn = false;
    }
    s.ignoreGestureTimer += dt;
    s.gestureTimer += dt;
    s.failureTimer += dt;
    // A prompt that ran out becomes a failure event to the combo itself. FailStep takes it up in a
    // later frame, and the prompt's mark is cleared at once so that one timeout counts once.
    if (xBase* w = GetInWorldHUDParams(i, s.currentComboIndex);
        hasInWorldHUD && w && zServices::Fitness().PromptFailedByTimeout(w)) {
      Vuva::EventAny failure(4);
      failure.SetU32(0, static_cast<u32>(i));
      zEntEvent(this, this, kEventComboFailure, &failure);
      zServices::Fitness().PromptClearFailedByTimeout(w);
    }
    const int k = s.currentComboIndex;
    // Until hasStarted is set the ignore time does not apply. With an ignore time of 0.5, a step
    // accepted now holds back the next check for 0.5 s.
    if ((s.ignoreGestureTimer >= GetGestureIgnoreTime(k) || !s.hasStarted) && !s.waitingForReturn && !s.comboFailed) {
      CheckSlot(i, dt);
    } else if (zGesturePiece* piece = GetGesturePiece(i, k)) {
      piece->ResetGesture(i);  // a movement now never counts later
    }
  }
}

// Returns the current entry's index when its gesture is matched, else -1. Without a match it also
// looks for motion followed by rest, which CheckSlot may accept as good enough near the end of the
// prompt's time.
int zGestureCombo::CheckForNextGesture(int player, float dt) {
  if (!zGestureSlotOK(player)) return -1;
  PlayerState& s = state[player];
  const int k = s.currentComboIndex;
  if (s.comboPaused) {
    ResetPiece(player, k);
    return -1;
  }
  if (zGesturePiece* p = GetGesturePiece(player, k); p && p->GestureCorrect(player)) {
    // A real match cancels a pending good-enough one and shuts the motion check for
    // GestureIgnoreTime, so the tail of the same movement is not read as another.
    s.goodEnoughGestureDetected = false;
    s.goodEnoughIgnore = true;
    s.goodEnoughIgnoreTimer = 0.0f;
    ++s.numGoodGestures;
    return k;
  }
  if (s.goodEnoughGestureDetected || !CanUseGoodEnoughGesture(player)) return -1;
  if (s.goodEnoughIgnore) {
    s.goodEnoughIgnoreTimer += dt;
    if (s.goodEnoughIgnoreTimer >= asset->GestureIgnoreTime) {
      s.goodEnoughIgnore = false;
      s.goodEnoughIgnoreTimer = 0.0f;
    }
    return -1;
  }
  zNetPlayer* np = zPlayerAt(player);
  zPlayerInput* in = np ? np->playerInput : nullptr;
  const bool moving = in && (in->GetTiltIsMoving(Vuva::ePad_Primary) || in->GetTiltIsMoving(Vuva::ePad_Secondary));
  if (!s.goodEnoughMotionDetected) {
    if (moving) {
      // Adds up moving frames: at 0.1 s a frame about five of them reach the 0.5 s. Only then does
      // stillness begin to count.
      s.goodEnoughMovementTimer += dt;
      if (s.goodEnoughMovementTimer >= kGoodEnoughSecs) {
        s.goodEnoughMotionDetected = true;
        s.goodEnoughMovementTimer = 0.0f;
      }
    }
  } else if (!moving) {
    s.goodEnoughIdleTimer += dt;
    if (s.goodEnoughIdleTimer >= kGoodEnoughSecs) {
      s.goodEnoughMotionDetected = false;
      s.goodEnoughGestureDetected = true;
    }
  }
  return -1;
}

// Decides what a match means for the prompt: the step is accepted when its prompt is ready or it
// has none, and answered with the too-fast commands when the prompt is not ready yet.
void zGestureCombo::CheckSlot(int i, float dt) {
  PlayerState& s = state[i];
  zFitnessServices& fitness = zServices::Fitness();
  const int k = s.currentComboIndex;
  int v = CheckForNextGesture(i, dt);
  xBase* w = GetInWorldHUDParams(i, k);
  bool ready = false;
  if (w) {
    ready = fitness.PromptIsReady(w);
    const bool fading = fitness.PromptIsFadingInOrReady(w);
    zGesturePiece* piece = GetGesturePiece(i, k);
    // Movements from before the prompt was ready are wiped on that one frame; resetting while it
    // stays ready would erase the gesture being made.
    if (!s.prevHUDWasReady && ready) {
      ResetBoth(piece, i);
      v = -1;  // nothing is accepted in the frame the prompt becomes ready
    }
    if (!s.prevHUDWasFadingIn && fading && piece) piece->ResetQuickGestureTimers(i);
    s.prevHUDWasReady = ready;
    s.prevHUDWasFadingIn = fading;
  }
  // The good-enough motion stands in for a match only in the last 0.15 of the prompt's time, so
  // the player has the rest of it to make the real gesture. Using it clears the count of good
  // gestures, which must be earned again.
  if (v == -1 && s.goodEnoughGestureDetected && w && ready && fitness.PromptTimeLeft(w) <= kGoodEnoughTimeLeft) {
    s.numGoodGestures = 0;
    s.goodEnoughMotionDetected = s.goodEnoughGestureDetected = false;
    v = k;
  }
  if (v == -1) return;
  xBase* wv = GetInWorldHUDParams(i, v);
  if (!wv || fitness.PromptIsReady(wv)) {
    AcceptStep(i, v);
    return;
  }
  // A quick gesture timer that matches before the prompt is ready is passed over without a
  // too-fast response.
  if (zGesturePiece* pv = GetGesturePiece(i, v); pv && !pv->IsQuickGestureTimer()) {
    if (HudExists()) fitness.PromptNotReady(wv, i);
    RunTooFastCommands(i, v);
  }
}

// Moves on after a miss and returns the entry to await. Inside a sub-chain only its own index
// moves; after its last step, or from a plain entry, the next entry is entered, wrapping from the
// last to the first. With plain entries 0 to 2, a miss at 1 gives 2 and at 2 gives 0.
int zGestureCombo::GetNextFailureCheckpoint(int player, int k) {
  const int n = Count();
  if (!zGestureSlotOK(player) || n == 0) return 0;
  if (zGestureSubChain* sc = GetSubChain(k)) {
    if (!sc->IsSubChainOnLastGesture(player)) {
      sc->NextGesture(player);  // the miss moves on inside the sub-chain
      return k;
    }
    // A sub-chain that ends on a miss runs its chain-level failure list, and its rep ends here, so
    // the miss is not carried into the next.
    RunSingleFailureCommands(player, k, true);
    state[player].missedGestureThisRep = false;
    sc->NextGesture(player);
  }
  const int next = (k + 1) % n;
  if (zGestureSubChain* sc = GetSubChain(next)) {
    sc->RestartSubChain(player);
    RunStartGestureRecognitionCommands(player, next, true);
  }
  if (next <= k) state[player].missedGestureThisRep = false;
  return next;
}

// Takes a miss as the end of the step, not of the exercise: streaks drop to 0, the score stays and
// play goes on with the step GetNextFailureCheckpoint picks.
void zGestureCombo::FailStep(int i) {
  PlayerState& s = state[i];
  const int k = s.currentComboIndex;
  s.hasStarted = s.comboFailed = false;
  s.ignoreGestureTimer = 0.0f;
  s.numGesturesPerformed = s.numGoodGestures = 0;
  // Must precede GetNextFailureCheckpoint, which advances the sub-chain: afterwards CurrentEntry
  // would be the next step's. The display index sent below needs the old position too.
  RunSingleFailureCommands(i, k, false);
  s.missedGestureThisRep = true;
  s.repStreak = s.uncappedRepStreak = s.gestureStreak = s.uncappedGestureStreak = 0;
  UpdateHUDGestureAndRepsStreaks(i);
  if (Exercising() && HudExists()) HudCall("ComboFailed", DisplayIndex(i, k), i);
  zGestureSubChain* sc = GetSubChain(k);
  // Set before the checkpoint is taken, since that may restart this same sub-chain in a combo of
  // one entry and has to clear the mark for the new run.
  if (sc) sc->hasFailedAGesture[i] = true;
  const int n = GetNextFailureCheckpoint(i, k);
  s.currentComboIndex = n;
  ++s.numGesturesAttempted;
  // In a combo of three plain entries, a miss at entry 1 leaves the pass open and marks it as
  // missed; a miss at entry 2 wraps to 0, so the pass counts as attempted and the mark is cleared.
  if (k < n || (sc && !sc->IsSubChainComplete(i))) {
    s.missedGestureThisCombo = true;
  } else {
    ++s.numCombosAttempted;
    s.missedGestureThisCombo = false;
  }
  if (zGesturePiece* piece = GetGesturePiece(i, n)) piece->ResetQuickGestureTimers(i);
  s.hasStarted = true;
  s.lastComboIndex = k;
  if (!s.comboPaused) {
    if (HudExists()) ComboHUDShowUI(n, i, false);
    RunStartGestureRecognitionCommands(i, n, false);
  }
  RunFailureCommands(i);
}

// Counts a matched step and moves on. b is the entry awaited next, v the one accepted; a
// sub-chain's own index stays on the accepted step until NextGesture near the end, because the
// commands, piece, prompt and display index of that step are all read through it.
void zGestureCombo::AcceptStep(int i, int v) {
  PlayerState& s = state[i];
  zFitnessServices& fitness = zServices::Fitness();
  const int n = Count();
  zGestureSubChain* sc = GetSubChain(v);
  int b;
  // Three cases: the last step of a sub-chain leaves for the next entry, an earlier one keeps b at
  // v, and a plain entry moves on by one. A rep is a whole sub-chain, or a pass that wraps on a
  // plain entry.
  if (sc && sc->IsSubChainOnLastGesture(i)) {
    b = (v + 1) % n;
    if (sc->hasFailedAGesture[i]) {
      RunSingleFailureCommands(i, v, true);
    } else {
      RunGestureSuccessCommands(i, v, true);
    }
    // A rep with a miss only uses up the mark; the streak can grow again from the next one.
    // Sub-chains made of quick gesture timers alone never add to it.
    if (s.missedGestureThisRep) {
      s.missedGestureThisRep = false;
    } else if (sc->HasNonFaithGestures()) {
      GrowRepStreak(s);
    }
  } else if (sc) {
    b = v;
  } else {
    b = (v + 1) % n;
    if (b <= v) {  // the pass wrapped
      if (s.missedGestureThisRep) {
        s.missedGestureThisRep = false;
      } else {
        GrowRepStreak(s);
      }
    }
  }
  // The piece at b can be the one just matched, and its match must not be taken again.
  ResetPiece(i, b);
  ++s.numGesturesPerformed;
  s.lastComboIndex = v;
  s.currentComboIndex = b;
  RunGestureSuccessCommands(i, v, false);
  ComboHUDGestureSuccess(i, v);
  s.hasStarted = true;
  s.goodEnoughMovementTimer = 0.0f;
  s.goodEnoughMotionDetected = s.goodEnoughGestureDetected = false;
  if (!GetGestureIsFaithBased(i, v)) {
    ++s.numGesturesAttempted;
    ++s.numGesturesComplete;
  }
  // An entry without a piece earns neither points nor streak. In an exercise, a step in bonus with
  // a weight of 12.7 adds 100 + 10 + 12 = 122.
  if (GetGesturePiece(i, v)) {
    if (fitness.IsInExercise()) {
      s.currentScore += kStepPoints;
      if (fitness.IsInBonus(i)) s.currentScore += kBonusPoints;
      const float weight = fitness.CurrentExerciseWeight();
      if (weight > 0.0f) s.currentScore += static_cast<u32>(weight);
      if (s.currentScore >= fitness.CurrentTargetPoints()) fitness.AwardAccomplishmentEvent(kAccomplishmentTarget);
    }
    ++s.gestureStreak;
    ++s.uncappedGestureStreak;
    s.highestGestureStreak = std::max(s.highestGestureStreak, s.uncappedGestureStreak);
    fitness.SetAccomplishmentProgress(kAccomplishmentStreak, s.highestGestureStreak, false, i);
  }
  s.ignoreGestureTimer = 0.0f;
  if (Exercising() && HudExists()) HudCall("ComboSucceeded", DisplayIndex(i, v), i);
  if (sc) sc->NextGesture(i);
  // b equals v in the middle of a sub-chain too, hence the extra test for its completion.
  if (b <= v && (!sc || sc->IsSubChainComplete(i))) {  // a pass is finished
    ++s.numCombosAttempted;
    if (!s.missedGestureThisCombo) {
      ++s.numCombosComplete;
      CmdStart(&asset->FullSuccessCommands, i, false);
    }
    s.missedGestureThisCombo = false;
  }
  // A sub-chain is restarted when it is entered, not while its steps go on with b equal to v. A
  // combo of one sub-chain re-enters itself: without the second condition its index would stay
  // past the end and no step would be awaited.
  if (zGestureSubChain* next = GetSubChain(b); next && (b != v || (n == 1 && sc && sc->IsSubChainComplete(i)))) {
    next->RestartSubChain(i);
    RunStartGestureRecognitionCommands(i, b, true);
    if (asset->ComboSizeOverride == 0 && HudExists()) HudCall("SetComboLength", next->GetDisplayComboSize(), i);
  }
  if (!s.comboPaused) {
    RunStartGestureRecognitionCommands(i, b, false);
    ComboHUDShowUI(b, i, false);
    if (returnGesturePiece) s.waitingForReturn = true;
  }
  UpdateHUDGestureAndRepsStreaks(i);
}
