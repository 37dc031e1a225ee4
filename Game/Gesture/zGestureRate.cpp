/*
 * Describes the rate asset's layout in schema tables, then turns recognised movements into moves,
 * commands, prompts and stored times. Each Update first ticks the command slots, which are shared
 * by all players, then UpdateSlot handles failure and timing, asks CheckForNextGesture for a
 * movement, and either starts a move at once or queues it. RunMoveStates finishes the current move
 * in a later update and takes the next one from the queue. Setup must have allocated the piece
 * array before Update does more than run commands, and a slot is handled only once
 * ExerciseActionBegin has marked it, or while its move is unfinished.
 */
#include "Game/Gesture/zGestureRate.h"

#include "Engine/Memory/Memory.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <iterator>

namespace Vuva {

namespace {

using Schema::Equals;
using Schema::Items;

// The record tables build upwards: an entry's record has to be declared before the table that
// embeds it or lists it as array items. A field added to one of the structs is not described here
// until it gets its own line.
constinit const Schema::Field kSequentialGestureRateEntryFields[] = {
    SCHEMA_VALUE(SequentialGestureRateEntry, SubChainStart),
    SCHEMA_VALUE(SequentialGestureRateEntry, Gesture),
    SCHEMA_VALUE(SequentialGestureRateEntry, IdleAnimID),
    SCHEMA_VALUE(SequentialGestureRateEntry, AnimID),
    SCHEMA_VALUE(SequentialGestureRateEntry, ChainAnimSlowID),
    SCHEMA_VALUE(SequentialGestureRateEntry, ChainAnimFastID),
    SCHEMA_VALUE(SequentialGestureRateEntry, RecoverAnimID),
    SCHEMA_VALUE(SequentialGestureRateEntry, HUDIcon),
    SCHEMA_VALUE(SequentialGestureRateEntry, HUDInWorldParams),
    SCHEMA_VALUE(SequentialGestureRateEntry, ShowQuickOrientationHUD),
    SCHEMA_EMBED(SequentialGestureRateEntry, GestureRecognitionCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(SequentialGestureRateEntry, SuccessCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(SequentialGestureRateEntry, AnimSuccessCommands, kExerciseCmdListRecord),
};
constinit const Schema::Record kSequentialGestureRateEntryRecord =
    SCHEMA_RECORD(SequentialGestureRateEntry, "SequentialGestureRateEntry", kSequentialGestureRateEntryFields, 8);

constinit const Schema::Field kGestureRateChainFields[] = {
    SCHEMA_VALUE(GestureRateChain, PreviousGesture),
    SCHEMA_VALUE(GestureRateChain, ChainAnimSlowID),
    SCHEMA_VALUE(GestureRateChain, ChainAnimFastID),
};
constinit const Schema::Record kGestureRateChainRecord =
    SCHEMA_RECORD(GestureRateChain, "GestureRateChain", kGestureRateChainFields, 4);

constinit const Schema::Field kNonSequentialGestureRateEntryFields[] = {
    SCHEMA_VALUE(NonSequentialGestureRateEntry, Gesture),
    SCHEMA_VALUE(NonSequentialGestureRateEntry, AnimID),
    SCHEMA_VALUE(NonSequentialGestureRateEntry, RecoverAnimID),
    SCHEMA_ARRAY(NonSequentialGestureRateEntry, Chains, Items(kGestureRateChainRecord)),
    SCHEMA_EMBED(NonSequentialGestureRateEntry, SuccessCommands, kExerciseCmdListRecord),
    SCHEMA_EMBED(NonSequentialGestureRateEntry, AnimSuccessCommands, kExerciseCmdListRecord),
};
constinit const Schema::Record kNonSequentialGestureRateEntryRecord = SCHEMA_RECORD(
    NonSequentialGestureRateEntry, "NonSequentialGestureRateEntry", kNonSequentialGestureRateEntryFields, 8);

// The two mode records describe structs that share the union in zGestureRateAsset, so just one of
// them applies to a given asset.
constinit const Schema::Field kSequentialRateFields[] = {
    SCHEMA_VALUE(SequentialRate, StartOnAny),
    SCHEMA_ARRAY(SequentialRate, Gestures, Items(kSequentialGestureRateEntryRecord)),
};
constinit const Schema::Record kSequentialRateRecord =
    SCHEMA_RECORD(SequentialRate, "SequentialRate", kSequentialRateFields, 4);

constinit const Schema::Field kNonSequentialRateFields[] = {
    SCHEMA_VALUE(NonSequentialRate, IdleAnimID),
    SCHEMA_EMBED(NonSequentialRate, GestureRecognitionCommands, kExerciseCmdListRecord),
    SCHEMA_ARRAY(NonSequentialRate, Gestures, Items(kNonSequentialGestureRateEntryRecord)),
};
constinit const Schema::Record kNonSequentialRateRecord =
    SCHEMA_RECORD(NonSequentialRate, "NonSequentialRate", kNonSequentialRateFields, 4);

// RateType decides which union member is described: 0 selects u.sequential and 1 selects
// u.nonSequential through the When conditions. Reading the other member would take the same bytes
// for a different layout.
constinit const Schema::Field kGestureRateFields[] = {
    SCHEMA_EMBED(zGestureRateAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zGestureRateAsset, GestureIgnoreTime),
    SCHEMA_VALUE(zGestureRateAsset, ReturnGesture),
    SCHEMA_VALUE(zGestureRateAsset, ReturnToIdleInterruptable),
    SCHEMA_VALUE(zGestureRateAsset, RateType),
    SCHEMA_EMBED(zGestureRateAsset, u.sequential, kSequentialRateRecord)
        .When(Equals(SCHEMA_COUNT(zGestureRateAsset, RateType), eRateMode_Sequential)),
    SCHEMA_EMBED(zGestureRateAsset, u.nonSequential, kNonSequentialRateRecord)
        .When(Equals(SCHEMA_COUNT(zGestureRateAsset, RateType), eRateMode_NonSequential)),
    SCHEMA_VALUE(zGestureRateAsset, GoodEnoughGestureEnabled),
    SCHEMA_VALUE(zGestureRateAsset, GoodEnoughNumGesturesReq),
    SCHEMA_VALUE(zGestureRateAsset, FailureTime),
    SCHEMA_VALUE(zGestureRateAsset, FailureRestart),
    SCHEMA_EMBED(zGestureRateAsset, FailureCommands, kExerciseCmdListRecord),
};

}  // namespace

constinit const Schema::Record kGestureRateRecord = SCHEMA_RECORD(zGestureRateAsset, "GestureRate", kGestureRateFields, 8);
SCHEMA_REGISTER(kGestureRateRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zGestureRateAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGestureRate, zGestureRateAsset>(handle, asset);
}

// Ties the gesture rate's type ID to Create during static initialisation, so that a widget can be
// built from its asset by type.
static const Util::RTTID_Registrar gGestureRateRegistrar(Util::RTTID_GestureRate, nullptr, &zGestureRateAsset::Create);

}  // namespace Vuva

using Vuva::ExerciseCmd;
using Vuva::ExerciseCmdList;

namespace {

// To a movement's piece: its quick-orientation prompt is shown, or hidden.
constexpr u32 kEventQuickOrientationShown = 0xD004FE33;
constexpr u32 kEventQuickOrientationHidden = 0x445C4CF2;
// A pause longer than this forgets the rate.
constexpr float kRateMemorySecs = 5.0f;
// Moving this long (after the ignore time) counts as a good-enough movement.
constexpr float kGoodEnoughMovingSecs = 0.25f;

// The cast is valid because Init installs this callback on zGestureRate objects only; it must not
// be set as the eventFunc of another type.
void RateEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zGestureRate*>(to)->HandleEvent(from, event, params);
}

// (i + 1) mod n for the next movement of the cycle.
int Next(int i, int n) { return n > 0 ? (i + 1) % n : 0; }

}  // namespace

zGestureRate::zGestureRate(World::EntityHandleBase* handle, const Vuva::zGestureRateAsset* a) : xJQEntity(handle) {
  Init(a);
}

zGestureRate::~zGestureRate() { FreePieces(); }

// Keeps a pointer to the asset and does not copy it, so the asset must outlive the widget. No
// piece is looked up here; that waits for Setup.
void zGestureRate::Init(const Vuva::zGestureRateAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = RateEventCB;
}

// Clears the pointer and the length together, because Piece and Reset rely on both. Setup calls
// this first, so a repeated Setup replaces the old array.
void zGestureRate::FreePieces() {
  DeleteArray(Memory::GlobalHeap, gesturePieces, pieceCount);
  gesturePieces = nullptr;
  pieceCount = 0;
}

void zGestureRate::Setup() {
  FreePieces();
  // At least one element is allocated, even for an empty list. Update tests the movement count
  // separately and does no slot work when it is 0.
  pieceCount = std::max(GetAssetNumGestures(), 1);
  gesturePieces = NewArray<zGesturePiece*>(Memory::GlobalHeap, eMemMgrTag_Gesture, pieceCount);
  // Reset fills just the elements that have a movement, so the null fill gives the others a
  // defined value.
  std::fill(gesturePieces, gesturePieces + pieceCount, nullptr);
  Reset();
}

void zGestureRate::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_DebugReset) {
    Setup();
  } else if (event == eEvent_Reset) {
    Reset();
  }
}

// Empty has to be -1 and not 0, because 0 is a time that can really be stored: the first movement
// after a start stores it. With lastStoredTime at -1, the next store lands at position 0.
void zGestureRate::EmptyStoredTimes(PlayerState& s) {
  std::fill(std::begin(s.storedTimes), std::end(s.storedTimes), -1.0f);
  s.lastStoredTime = -1;
}

// Index 0 is a real movement, so zeroed memory would read as a queue full of first movements. This
// clears the indices only; callers set numQueued to 0 themselves.
void zGestureRate::EmptyQueue(PlayerState& s) {
  std::fill(std::begin(s.nonSequentialRateQueue), std::end(s.nonSequentialRateQueue), static_cast<s8>(-1));
}

void zGestureRate::ClearGoodEnough(PlayerState& s) {
  s.goodEnoughGestureDetected = s.goodEnoughIgnore = false;
  s.goodEnoughIgnoreTimer = s.goodEnoughIdleTimer = s.goodEnoughMovementTimer = 0.0f;
}

void zGestureRate::Reset() {
  for (PlayerState& s : state) {
    // Zeroes the whole slot, lastSubChainIndex included, so the next exercise begins at movement
    // 0. The two calls below then put back the -1 markers that zeroing destroys.
    s = PlayerState{};
    s.rateState = eRate_Idle;
    EmptyStoredTimes(s);
    EmptyQueue(s);
  }
  auto find = zGesturePiece::Find;
  // Looked up before the array test, so the return piece is found even when Setup has not run yet.
  returnGesturePiece = find(asset->ReturnGesture);
  if (!gesturePieces) return;
  // Takes the smaller of the asset's count and the allocated length, so the loop stays inside
  // both. It also means that the entry pointers below are not null.
  const int n = std::min(GetAssetNumGestures(), pieceCount);
  for (int i = 0; i < n; ++i) {
    gesturePieces[i] = find(Sequential() ? u64(SequentialEntry(i)->Gesture) : u64(NonSequentialEntry(i)->Gesture));
  }
}

// --- The asset ----------------------------------------------------------------------

bool zGestureRate::Sequential() const { return asset->RateType == Vuva::eRateMode_Sequential; }
bool zGestureRate::NonSequential() const { return asset->RateType == Vuva::eRateMode_NonSequential; }

// A RateType that is neither mode gives 0, and Update then leaves the slots alone.
int zGestureRate::GetAssetNumGestures() const {
  if (Sequential()) return static_cast<int>(asset->u.sequential.Gestures.count);
  if (NonSequential()) return static_cast<int>(asset->u.nonSequential.Gestures.count);
  return 0;
}

// Checks mode and range together, so for one index at most one of SequentialEntry and
// NonSequentialEntry is non-null. The getters and command runners below rely on this: they try
// both and need no mode test of their own.
const Vuva::SequentialGestureRateEntry* zGestureRate::SequentialEntry(int index) const {
  if (!Sequential() || index < 0 || index >= GetAssetNumGestures()) return nullptr;
  return &asset->u.sequential.Gestures.data.Get()[index];
}

const Vuva::NonSequentialGestureRateEntry* zGestureRate::NonSequentialEntry(int index) const {
  if (!NonSequential() || index < 0 || index >= GetAssetNumGestures()) return nullptr;
  return &asset->u.nonSequential.Gestures.data.Get()[index];
}

zGesturePiece* zGestureRate::Piece(int index) const {
  return gesturePieces && index >= 0 && index < std::min(GetAssetNumGestures(), pieceCount) ? gesturePieces[index]
                                                                                              : nullptr;
}

bool zGestureRate::CanStartOnAnyGesture() const { return Sequential() && asset->u.sequential.StartOnAny; }

// Movement 0 counts as a start whatever its entry says, so there is a place to restart from even
// when no entry sets SubChainStart.
bool zGestureRate::GetIsSubChainStart(int index) const {
  if (index == 0) return true;
  const auto* e = SequentialEntry(index);
  return e && e->SubChainStart;
}

// Null in non-sequential mode too, since those entries carry no prompt. Callers take null as
// nothing to show, hide or wait for.
xBase* zGestureRate::GetInWorldHUDParams(int index) const {
  const auto* e = SequentialEntry(index);
  return e && e->HUDInWorldParams != 0 ? zSceneFindObject(e->HUDInWorldParams) : nullptr;
}

u32 zGestureRate::GetIdleAnimID(int index) const {
  if (NonSequential()) return asset->u.nonSequential.IdleAnimID;
  const auto* e = SequentialEntry(index);
  return e ? u32(e->IdleAnimID) : 0;
}

u32 zGestureRate::GetStartAnimID(int index) const {
  if (const auto* e = SequentialEntry(index)) return e->AnimID;
  if (const auto* e = NonSequentialEntry(index)) return e->AnimID;
  return 0;
}

// A sequential entry has a single pair of chain animations, so `to` is ignored there. A
// non-sequential entry is searched for the chain whose PreviousGesture is `to` plus 1: index 0
// matches the value 1. An empty queue gives a `to` of -1, for which there is no chain and the
// result is 0.
u32 zGestureRate::ChainAnimID(int from, int to, bool fast) const {
  if (const auto* e = SequentialEntry(from)) return fast ? e->ChainAnimFastID : e->ChainAnimSlowID;
  const auto* e = NonSequentialEntry(from);
  if (!e || to < 0) return 0;
  const Vuva::GestureRateChain* chains = e->Chains.data.Get();
  for (u32 k = 0; k < e->Chains.count; ++k) {
    if (chains[k].PreviousGesture == static_cast<u32>(to) + 1) return fast ? chains[k].ChainAnimFastID : chains[k].ChainAnimSlowID;
  }
  return 0;
}

u32 zGestureRate::GetSlowChainAnimID(int from, int to) const { return ChainAnimID(from, to, false); }
u32 zGestureRate::GetFastChainAnimID(int from, int to) const { return ChainAnimID(from, to, true); }

u32 zGestureRate::GetIdleRecoveryAnimID(int index) const {
  if (const auto* e = SequentialEntry(index)) return e->RecoverAnimID;
  if (const auto* e = NonSequentialEntry(index)) return e->RecoverAnimID;
  return 0;
}

// --- Queries ------------------------------------------------------------------------

int zGestureRate::GetNumQueued(int player) const { return zGestureSlotOK(player) ? state[player].numQueued : 0; }

// With a requirement of 3, this turns true at the third recognised movement. The count goes back
// to 0 when the rate falls idle or when a good-enough movement is used up, so the player has to
// earn it again.
bool zGestureRate::CanUseGoodEnoughGesture(int player) const {
  return zGestureSlotOK(player) && asset->GoodEnoughGestureEnabled &&
         state[player].numGoodGestures >= asset->GoodEnoughNumGesturesReq;
}

bool zGestureRate::GoodEnoughGestureWasDetected(int player) const {
  return zGestureSlotOK(player) && asset->GoodEnoughGestureEnabled && Sequential() &&
         state[player].goodEnoughGestureDetected;
}

float zGestureRate::GetAverageSecsPerGesture(int player) const {
  if (!zGestureSlotOK(player)) return -1.0f;
  float sum = 0.0f;
  int n = 0;
  for (float t : state[player].storedTimes) {
    // Skips the -1 markers and also the 0 stored by the first movement after a start, which has no
    // interval before it. Stored times of 0, 0.5 and 0.7 therefore average 0.6 seconds, or about
    // 1.67 movements per second.
    if (t > 0.0f) {
      sum += t;
      ++n;
    }
  }
  return n > 0 ? sum / static_cast<float>(n) : -1.0f;
}

// With nothing stored the average is -1, and 1 / -1 is again -1, so callers can test for the same
// marker here.
float zGestureRate::GetAverageGesturesPerSec(int player) const { return 1.0f / GetAverageSecsPerGesture(player); }

int zGestureRate::GetNextSequentialGesture(int player) const {
  if (!zGestureSlotOK(player)) return 0;
  const PlayerState& s = state[player];
  const int n = GetAssetNumGestures();
  if (n <= 0) return 0;
  // While a move is performed, currentGestureIndex is that move, so the awaited one lies a step
  // further. Once the move completes, RunMoveStates has already advanced the index. In a cycle of
  // 4, performing movement 2 with one queued gives 2 + 1 + 1 = 4, which wraps to 0.
  const int k = s.currentGestureIndex + s.numQueued + (s.rateState == eRate_PerformingMove ? 1 : 0);
  // The extra addition keeps the result in 0 to n - 1 even if the sum were negative, since % in
  // C++ keeps the sign of the dividend.
  return ((k % n) + n) % n;
}

// --- The queue ----------------------------------------------------------------------

void zGestureRate::PushIndexQueue(int player, int index) {
  if (!zGestureSlotOK(player)) return;
  PlayerState& s = state[player];
  // In a fixed cycle the order is known, so a count is enough. Only the non-sequential mode has to
  // remember which movements were made.
  if (!NonSequential()) {
    ++s.numQueued;
    return;
  }
  if (s.numQueued >= kMaxQueuedNonSequential) return;  // a fourth movement is lost
  // Indices are kept as s8, so a movement's index must not exceed 127.
  s.nonSequentialRateQueue[s.numQueued++] = static_cast<s8>(index);
}

int zGestureRate::PopIndexQueue(int player, int current) {
  if (!zGestureSlotOK(player)) return -1;
  PlayerState& s = state[player];
  // The next movement of the cycle is returned even when nothing is queued, and the count stops at
  // 0. RunMoveStates depends on this when a good-enough movement moves the cycle on with an empty
  // queue.
  if (!NonSequential()) {
    if (s.numQueued > 0) --s.numQueued;
    return Next(current, GetAssetNumGestures());
  }
  const int front = s.nonSequentialRateQueue[0];
  if (front == -1) return -1;
  // Shifts the queue down by one and marks the freed end as empty. From 2, 0, 1, -1, -1 this
  // returns 2 and leaves 0, 1, -1, -1, -1, with numQueued going from 3 to 2.
  std::copy(s.nonSequentialRateQueue + 1, s.nonSequentialRateQueue + kQueueSize, s.nonSequentialRateQueue);
  s.nonSequentialRateQueue[kQueueSize - 1] = -1;
  --s.numQueued;
  return front;
}

// Tells what PopIndexQueue would return, without taking it. -1 means an empty queue in
// non-sequential mode; a sequential list answers with the next movement whether or not one is
// queued.
int zGestureRate::GetIndexQueueFront(int player, int current) const {
  if (!zGestureSlotOK(player)) return -1;
  if (!NonSequential()) return Next(current, GetAssetNumGestures());
  return state[player].nonSequentialRateQueue[0];
}

// --- Commands ----------------------------------------------------------------------

void zGestureRate::RunStartGestureRecognitionCommands(int index) {
  // The non-sequential mode has one list for the whole widget, so the index plays no part there.
  if (NonSequential()) {
    CmdStart(&asset->u.nonSequential.GestureRecognitionCommands);
  } else if (const auto* e = SequentialEntry(index)) {
    CmdStart(&e->GestureRecognitionCommands);
  }
}

void zGestureRate::RunGestureSuccessCommands(int index) {
  if (const auto* e = SequentialEntry(index)) CmdStart(&e->SuccessCommands);
  if (const auto* e = NonSequentialEntry(index)) CmdStart(&e->SuccessCommands);
}

void zGestureRate::RunAnimationSuccessCommands(int index) {
  if (const auto* e = SequentialEntry(index)) CmdStart(&e->AnimSuccessCommands);
  if (const auto* e = NonSequentialEntry(index)) CmdStart(&e->AnimSuccessCommands);
}

void zGestureRate::CmdStart(const ExerciseCmdList* list) {
  // Searches from slot 3 down to 0 for a free one. If none is free, slot 0 is overwritten and the
  // rest of its list is dropped.
  int k = kCmdSlots - 1;
  while (k >= 0 && cmdSlots[k].cmdsList) --k;
  if (k < 0) k = 0;
  // The wait before the first command is loaded here. An empty list gets 0 and gives its slot back
  // when CmdUpdate next reaches it.
  const float first = list && list->Count() > 0 ? float(list->Command(0).delay) : 0.0f;
  cmdSlots[k] = {0, first, list};
}

void zGestureRate::CmdUpdate(float dt) {
  for (CmdSlot& c : cmdSlots) {
    const ExerciseCmdList* list = c.cmdsList;
    if (!list) continue;
    // A list frees its slot on the visit after its last command, once cmdIdx has reached the
    // count.
    if (c.cmdIdx >= list->Count()) {
      c.cmdsList = nullptr;
      return;
    }
    c.cmdRemainingTime -= dt;
    if (c.cmdRemainingTime > 0.0f) continue;
    zExerciseCmdRunDue(c, [&](const ExerciseCmd& cmd) { RunCommand(cmd); });
  }
}

void zGestureRate::RunCommand(const ExerciseCmd& cmd) {
  if (zExerciseCmdRunMedia(cmd)) return;
  switch (cmd.type) {
    case Vuva::kExerciseCmd_Blackboard:  // without the combo's condition
      zExerciseCmdWriteBlackboard(cmd);
      break;
    case Vuva::kExerciseCmd_Pause:
      // The parameter at offset 8 selects the action: 0 pauses, 1 unpauses, other values do
      // nothing. The byte at offset 12 asks for a restart. Both act on player slot 0. A restart
      // calls CmdStart while CmdUpdate is still walking the slots, so the new list may get its
      // first tick in the same pass.
      if (cmd.ParamU32(8) == 0) {
        PauseRateWidget(0);
      } else if (cmd.ParamU32(8) == 1) {
        UnpauseRateWidget(0, cmd.ParamU8(12) != 0);
      }
      break;
    default:  // the other types are not the rate's
      break;
  }
}

// --- Prompts -----------------------------------------------------------------------

void zGestureRate::HidePrompt(int index) {
  if (xBase* prompt = GetInWorldHUDParams(index)) zServices::Fitness().PromptHide(prompt, 0, false, false);
}

void zGestureRate::RateHUDShowUI(int index, int player) {
  if (!Hud::Get() || !Sequential()) return;
  const auto* e = SequentialEntry(index);
  if (!e) return;
  // The orientation prompt goes to the movement's piece as an event, while the in-world prompt
  // goes through the fitness service. An entry may use either, both or neither.
  if (e->ShowQuickOrientationHUD) zEntEvent(this, Piece(index), kEventQuickOrientationShown);
  if (xBase* prompt = GetInWorldHUDParams(index)) zServices::Fitness().PromptShow(prompt, player, zGesturePromptShow{});
}

void zGestureRate::RateHUDGestureSuccess(int index) {
  if (!Hud::Get() || !Sequential()) return;
  const auto* e = SequentialEntry(index);
  if (!e) return;
  if (e->ShowQuickOrientationHUD) zEntEvent(this, Piece(index), kEventQuickOrientationHidden);
  HidePrompt(index);
}

void zGestureRate::RateHUDShowStartingUI() {
  if (!Hud::Get()) return;
  // When any movement may start the cycle, they are all prompted at once; otherwise just the one
  // awaited by player slot 0 is. The false below leaves in-world prompts of other movements as
  // they are.
  if (CanStartOnAnyGesture()) {
    for (int i = 0; i < GetAssetNumGestures(); ++i) RateHUDShowUI(i, 0);
    allHUDIconsShowing = true;
  } else {
    RateHUDHideAllUI(false);
    RateHUDShowUI(state[0].currentGestureIndex, 0);
  }
}

void zGestureRate::RateHUDHideAllUI(bool hideInWorldHUD) {
  if (!Hud::Get() || !Sequential()) return;
  for (int i = 0; i < GetAssetNumGestures(); ++i) {
    if (SequentialEntry(i)->ShowQuickOrientationHUD) zEntEvent(this, Piece(i), kEventQuickOrientationHidden);
    if (hideInWorldHUD) HidePrompt(i);
  }
}

// Unlike RateHUDHideAllUI, this needs no Hud and sends no orientation events, so ExerciseActionEnd
// can call it in either mode.
void zGestureRate::RateHUDHideAllInWorldHUD() {
  for (int i = 0; i < GetAssetNumGestures(); ++i) HidePrompt(i);
}

// --- The exercise ------------------------------------------------------------------

void zGestureRate::ExerciseActionBegin(int player) {
  if (!zGestureSlotOK(player)) return;
  PlayerState& s = state[player];
  s.isInExerciseAction = true;
  s.lastGestureIndex = 0;
  // Resumes at the last sub-chain start reached, not at movement 0. Only Reset and an unpause with
  // restart take that index back to 0.
  s.currentGestureIndex = s.lastSubChainIndex;
  s.gestureTimer = 0.0f;
  s.numQueued = 0;
  s.numGoodGestures = 0;
  ClearGoodEnough(s);
  s.rateComplete = s.rateFailed = s.hasStarted = s.ratePaused = s.waitingForReturn = false;
  allHUDIconsShowing = false;
  s.HUDVisibleFlags = 0;
  EmptyQueue(s);
  RunStartGestureRecognitionCommands(0);
  EmptyStoredTimes(s);
  s.rateState = eRate_Idle;
  // The first prompts are put off until Update, which shows them once the piece array exists and
  // the list is not empty.
  showFirstHUD = true;
}

void zGestureRate::ExerciseActionEnd(int player) {
  if (!zGestureSlotOK(player)) return;
  // Clears the flag but not the move state: Update keeps handling the slot until the move in
  // progress has returned to idle.
  state[player].isInExerciseAction = false;
  RateHUDHideAllInWorldHUD();
}

void zGestureRate::PauseRateWidget(int player) {
  if (!zGestureSlotOK(player)) return;
  PlayerState& s = state[player];
  s.ratePaused = true;
  // Movements waiting in the queue are discarded, but a move already being performed still
  // completes, because UpdateSlot goes on calling RunMoveStates while paused.
  s.numQueued = 0;
  EmptyQueue(s);
  RateHUDHideAllUI(true);
}

void zGestureRate::UnpauseRateWidget(int player, bool restart) {
  if (!zGestureSlotOK(player)) return;
  PlayerState& s = state[player];
  s.ratePaused = false;
  // With hasStarted false, the timer stands still and GestureIgnoreTime is not applied, so the
  // first movement after the pause is accepted at once and the pause itself cannot cause a
  // failure.
  s.hasStarted = false;
  s.gestureTimer = 0.0f;
  EmptyStoredTimes(s);
  if (restart) {
    s.lastGestureIndex = s.currentGestureIndex = 0;
    s.rateComplete = false;
    ClearGoodEnough(s);
    s.lastSubChainIndex = 0;
    RateHUDShowStartingUI();
    RunStartGestureRecognitionCommands(0);
  }
  s.rateFailed = false;
}

// --- The frame ---------------------------------------------------------------------

int zGestureRate::CheckForNextGesture(int player, float dt) {
  if (!zGestureSlotOK(player)) return -1;
  PlayerState& s = state[player];
  if (s.ratePaused) return -1;
  const int n = GetAssetNumGestures();
  // Any piece may match; if several do in one frame, the lowest index wins. Good-enough detection
  // is not reached in this mode.
  if (NonSequential()) {
    for (int k = 0; k < n; ++k) {
      if (zGesturePiece* p = Piece(k); p && p->GestureCorrect(player)) return k;
    }
    return -1;
  }
  int found = -1;
  // Free choice applies only while idle. Once a move is under way, just the next movement of the
  // cycle is polled.
  if (s.rateState != eRate_Idle || !asset->u.sequential.StartOnAny) {
    const int k = GetNextSequentialGesture(player);
    if (zGesturePiece* p = Piece(k); p && p->GestureCorrect(player)) found = k;
  } else {
    // Every movement is polled, so that each stays a candidate.
    for (int k = 0; k < n; ++k) {
      zGesturePiece* p = Piece(k);
      if (p && p->GestureCorrect(player) && found < 0) {
        // Choosing a movement moves the cycle to it, so the movements that follow are counted from
        // there. If 2 is made first in a cycle of 4, the next awaited one is 3.
        s.lastGestureIndex = s.currentGestureIndex;
        s.currentGestureIndex = k;
        found = k;
      }
    }
  }
  if (found >= 0) {
    // A real movement cancels a pending good-enough one and starts the ignore period again, so
    // that the tail of this movement is not taken for the next.
    s.goodEnoughGestureDetected = false;
    s.goodEnoughIgnore = true;
    s.goodEnoughIgnoreTimer = 0.0f;
    ++s.numGoodGestures;
    return found;
  }
  if (!s.goodEnoughGestureDetected && CanUseGoodEnoughGesture(player)) {
    // Two stages: first GestureIgnoreTime has to pass, then the controllers have to be moving.
    // Detection only sets the flag and the function still returns -1; RunMoveStates is what acts
    // on the flag.
    if (s.goodEnoughIgnore) {
      s.goodEnoughIgnoreTimer += dt;
      if (s.goodEnoughIgnoreTimer >= asset->GestureIgnoreTime) {
        s.goodEnoughIgnore = false;
        s.goodEnoughIgnoreTimer = 0.0f;
      }
    } else {
      zNetPlayer* p = zPlayerAt(player);
      zPlayerInput* in = p ? p->playerInput : nullptr;
      // Motion of either pad is enough; both moving in the same frame still adds dt once.
      if (in && (in->GetTiltIsMoving(Vuva::ePad_Primary) || in->GetTiltIsMoving(Vuva::ePad_Secondary))) {
        s.goodEnoughMovementTimer += dt;
        if (s.goodEnoughMovementTimer >= kGoodEnoughMovingSecs) s.goodEnoughGestureDetected = true;
      }
    }
  }
  return -1;
}

void zGestureRate::Update(float dt) {
  CmdUpdate(dt);
  if (!gesturePieces || GetAssetNumGestures() == 0) return;
  if (showFirstHUD) {
    showFirstHUD = false;
    RateHUDShowStartingUI();
  }
  const int players = std::min(zPlayerCount(), kGesturePlayerSlots);
  for (int i = 0; i < players; ++i) {
    // A widget whose group was deactivated finishes the move it is making.
    if (!zGesturePiece::IsInActiveGroup(id) && state[i].rateState == eRate_Idle) return;
    zNetPlayer* p = zPlayerAt(i);
    if (!p || p->GetPlayerName() != PLAYER_KWOB_EXERCISE) continue;
    // A slot outside an exercise is skipped only when idle, so that a move begun before
    // ExerciseActionEnd can finish.
    if (!state[i].isInExerciseAction && state[i].rateState == eRate_Idle) continue;
    UpdateSlot(i, dt);
  }
}

void zGestureRate::UpdateSlot(int i, float dt) {
  PlayerState& s = state[i];
  const int n = GetAssetNumGestures();
  s.rateComplete = false;

  // A failure is recorded further down and dealt with here in a later update, once the rate is
  // idle, so a move in progress is not cut short. With a cycle of 6 and sub-chain starts at 0 and
  // 3, failing while 4 is awaited goes back to 3.
  if (s.rateFailed && s.rateState == eRate_Idle) {
    if (asset->FailureRestart) {
      s.lastGestureIndex = s.currentGestureIndex = s.lastSubChainIndex;
      RateHUDShowStartingUI();
    }
    s.rateFailed = false;
    s.hasStarted = false;
    s.gestureTimer = 0.0f;
    CmdStart(&asset->FailureCommands);
  }

  if (s.hasStarted && !s.ratePaused) {
    s.gestureTimer += dt;
    // A full queue blocks new movements, so the time spent waiting for room must not count towards
    // a failure. Only the sequential mode gets this far, as the other stops at 3 queued.
    if (s.numQueued >= kQueueSize) s.gestureTimer = 0.0f;
    if (asset->FailureTime > 0.0f && s.gestureTimer > asset->FailureTime) {
      s.rateFailed = true;
      s.gestureTimer = 0.0f;
      s.hasStarted = false;
      s.numQueued = 0;
      EmptyQueue(s);
      EmptyStoredTimes(s);
    }
  }
  if (s.lastStoredTime >= 0 && s.gestureTimer > kRateMemorySecs) EmptyStoredTimes(s);

  // The return movement has to be made before the next one is looked for. If no return piece was
  // found, the wait ends at once and cannot block the exercise.
  if (s.waitingForReturn && (!returnGesturePiece || returnGesturePiece->GestureCorrect(i))) {
    s.waitingForReturn = false;
  }

  bool moveStarted = false;
  // Movements are looked for only with room in the queue, no restart pending, the ignore time over
  // and the return made. Before the first movement the timer does not run, so !hasStarted lets
  // that one through.
  if (s.numQueued < kQueueSize && !(s.rateFailed && asset->FailureRestart) &&
      (s.gestureTimer >= asset->GestureIgnoreTime || !s.hasStarted) && !s.waitingForReturn) {
    int t = CheckForNextGesture(i, dt);
    if (t >= 0) {
      xBase* prompt = GetInWorldHUDParams(t);
      // A movement whose prompt is not ready is turned down: it starts no move, enters no queue
      // and stores no time.
      if (prompt && !zServices::Fitness().PromptIsReady(prompt)) {
        zServices::Fitness().PromptNotReady(prompt, i);
        t = -1;
      }
    }
    if (t >= 0) {
      const bool interruptible = asset->ReturnToIdleInterruptable == Vuva::eInterruptType_StartAnim ||
                                 asset->ReturnToIdleInterruptable == Vuva::eInterruptType_ChainAnim;
      // A move starts directly only when nothing is queued, so a new movement cannot overtake an
      // older one. During the return to idle it also needs an interruptible asset; otherwise it is
      // queued.
      if (s.numQueued == 0 &&
          (s.rateState == eRate_Idle || (s.rateState == eRate_ReturningToIdle && interruptible))) {
        s.rateState = eRate_PerformingMove;
        // In sequential mode the index is already right, because it names the awaited movement or
        // was set by CheckForNextGesture.
        if (NonSequential()) s.lastGestureIndex = s.currentGestureIndex = t;
        RunGestureSuccessCommands(t);
        const int u = Next(t, n);
        RunStartGestureRecognitionCommands(u);
        RateHUDGestureSuccess(t);
        RateHUDShowUI(u, i);
        moveStarted = true;
      } else {
        PushIndexQueue(i, t);
        // The return-to-idle branch of RunMoveStates does not run recognition commands when it
        // takes up a queued movement, so they are run here. Movements queued during a move get
        // theirs when that move completes.
        if (s.rateState == eRate_ReturningToIdle) RunStartGestureRecognitionCommands(Next(t, n));
      }
      s.hasStarted = true;
      // Goes round the 5 positions: -1 leads to 0, and 4 leads back to 0, where the oldest time is
      // overwritten.
      s.lastStoredTime = static_cast<s8>((s.lastStoredTime + 1) % kStoredTimes);
      s.storedTimes[s.lastStoredTime] = s.gestureTimer;
      s.gestureTimer = 0.0f;
      if (returnGesturePiece) s.waitingForReturn = true;
    }
  }
  // Skipped in the update that starts a move; otherwise the move would complete in the same frame.
  if (!moveStarted) RunMoveStates(i, s);
}

void zGestureRate::RunMoveStates(int i, PlayerState& s) {
  const int n = GetAssetNumGestures();
  switch (s.rateState) {
    case eRate_PerformingMove: {
      const int u = s.currentGestureIndex;
      // Read before anything is popped, since v decides the prompts, the commands and the new
      // index below. It is -1 when a non-sequential queue is empty.
      const int v = GetIndexQueueFront(i, u);
      RunAnimationSuccessCommands(u);
      // With something to go on to, the state stays at performing, so each update completes one
      // queued move. In a cycle of 4 at movement 1 with one queued, this update moves to 2 and
      // empties the queue; the next completes 2 and, without a recovery animation, goes idle
      // awaiting 3.
      if (s.numQueued > 0 || GoodEnoughGestureWasDetected(i)) {
        // A queued movement is used before the good-enough flag, which then stays set for a later
        // pass.
        if (s.goodEnoughGestureDetected && s.numQueued == 0) {
          s.numGoodGestures = 0;
          s.goodEnoughGestureDetected = false;
        }
        // The animation IDs act as switches here: the prompts move on only if both chain
        // animations exist or the next movement has a start animation.
        if ((GetSlowChainAnimID(u, v) != 0 && GetFastChainAnimID(u, v) != 0) || GetStartAnimID(v) != 0) {
          RateHUDGestureSuccess(v);
          RateHUDShowUI(Next(v, n), i);
        }
        PopIndexQueue(i, u);
        RunGestureSuccessCommands(v);
        RunStartGestureRecognitionCommands(Next(v, n));
      } else if (GetIdleRecoveryAnimID(u) != 0) {
        s.rateState = eRate_ReturningToIdle;
      } else {
        s.rateState = eRate_Idle;
        if (CanStartOnAnyGesture()) RateHUDShowStartingUI();
        s.numGoodGestures = 0;
      }
      // In sequential mode the index advances even when the rate goes idle, so the next movement
      // is awaited. An empty non-sequential queue leaves the index where it was.
      if (v >= 0) {
        s.lastGestureIndex = NonSequential() ? v : s.currentGestureIndex;
        s.currentGestureIndex = v;
        if (GetIsSubChainStart(v)) s.lastSubChainIndex = static_cast<s8>(v);
      }
      break;
    }
    case eRate_ReturningToIdle: {
      if (s.numQueued == 0) {
        s.rateState = eRate_Idle;
        if (CanStartOnAnyGesture()) RateHUDShowStartingUI();
        s.numGoodGestures = 0;
        break;
      }
      // In sequential mode currentGestureIndex moved on to the queued movement when the last move
      // completed, so it is used as it stands and below only the count drops. The non-sequential
      // mode has to take the index from the queue.
      const int e = NonSequential() ? GetIndexQueueFront(i, s.currentGestureIndex) : s.currentGestureIndex;
      if (GetStartAnimID(e) == 0) break;  // the queued movement waits
      s.rateState = eRate_PerformingMove;
      if (NonSequential()) {
        s.lastGestureIndex = s.currentGestureIndex;
        s.currentGestureIndex = PopIndexQueue(i, s.currentGestureIndex);
      } else {
        --s.numQueued;
      }
      // Uses e, read before the pop, so the commands and prompts belong to the movement that has
      // just been taken up.
      RunGestureSuccessCommands(e);
      RateHUDGestureSuccess(e);
      RateHUDShowUI(Next(e, n), i);
      break;
    }
    case eRate_Idle:
      break;
  }
}
