/*
 * Connects the pieces of an exercise to the gesture recogniser and turns its matches into flags
 * that widgets poll. Setup allocates one quick-gesture instance per ForWii entry, activating a
 * group registers those instances, and Update then fetches the match for each player slot and
 * derives the edge. The list of active pieces and the activated group are shared by all pieces:
 * SceneInit creates the list, and it must exist before a piece can be activated. The recogniser
 * holds pointers into a piece's instance array, so unregistering comes before freeing throughout.
 */
#include "Game/Gesture/zGesturePiece.h"

#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace Vuva {

namespace {

using Schema::Data;
using Schema::Items;

constinit const Schema::Field kGestureEntryFields[] = {
    SCHEMA_VALUE(GestureEntry, quickGesture),
    SCHEMA_VALUE(GestureEntry, controllerSlot),
    SCHEMA_VALUE(GestureEntry, mirrored),
    SCHEMA_VALUE(GestureEntry, condition),
};

}  // namespace

constinit const Schema::Record kGestureEntryRecord = SCHEMA_RECORD(GestureEntry, "GestureEntry", kGestureEntryFields, 8);

namespace {

constinit const Schema::Field kGestureDebugOnlyPadFields[] = {
    SCHEMA_VALUE(GestureDebugOnlyPad, Enable),
    SCHEMA_VALUE(GestureDebugOnlyPad, CheckType),
    SCHEMA_ARRAY(GestureDebugOnlyPad, NotHeld, Data(4, {}, 4)),
    SCHEMA_ARRAY(GestureDebugOnlyPad, Held, Data(4, {}, 4)),
    SCHEMA_VALUE(GestureDebugOnlyPad, Pressed),
};
constinit const Schema::Record kGestureDebugOnlyPadRecord =
    SCHEMA_RECORD(GestureDebugOnlyPad, "GestureDebugOnlyPad", kGestureDebugOnlyPadFields, 4);

constinit const Schema::Field kGesturePieceFields[] = {
    SCHEMA_EMBED(zGesturePieceAsset, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(zGesturePieceAsset, ForNatal, Data(8, {}, 8)),
    SCHEMA_ARRAY(zGesturePieceAsset, ForPS3, Items(kGestureEntryRecord)),
    SCHEMA_ARRAY(zGesturePieceAsset, ForWii, Items(kGestureEntryRecord)),
    SCHEMA_EMBED(zGesturePieceAsset, DebugOnlyPad, kGestureDebugOnlyPadRecord),
    SCHEMA_ARRAY(zGesturePieceAsset, DebugPad, Data(4, {}, 4)),
};

constinit const Schema::Field kGesturePieceGroupEntryFields[] = {
    SCHEMA_VALUE(GesturePieceGroupEntry, object),
    SCHEMA_VALUE(GesturePieceGroupEntry, value),
};
constinit const Schema::Record kGesturePieceGroupEntryRecord =
    SCHEMA_RECORD(GesturePieceGroupEntry, "GesturePieceGroupEntry", kGesturePieceGroupEntryFields, 8);

constinit const Schema::Field kGesturePieceGroupFields[] = {
    SCHEMA_VALUE(GesturePieceGroup, WindowLowerBound),
    SCHEMA_VALUE(GesturePieceGroup, WindowUpperBound),
    SCHEMA_VALUE(GesturePieceGroup, WindowLowerBoundPS3),
    SCHEMA_VALUE(GesturePieceGroup, WindowUpperBoundPS3),
    SCHEMA_VALUE(GesturePieceGroup, SwingSpeedMinMain),
    SCHEMA_VALUE(GesturePieceGroup, SwingSpeedMinExtended),
    SCHEMA_VALUE(GesturePieceGroup, SwingSpeedMinMainPS3),
    SCHEMA_ARRAY(GesturePieceGroup, GesturePieces, Items(kGesturePieceGroupEntryRecord)),
};

}  // namespace

constinit const Schema::Record kGesturePieceRecord =
    SCHEMA_RECORD(zGesturePieceAsset, "GesturePiece", kGesturePieceFields, 8);
constinit const Schema::Record kGesturePieceGroupRecord =
    SCHEMA_RECORD(GesturePieceGroup, "GesturePieceGroup", kGesturePieceGroupFields, 4);
SCHEMA_REGISTER(kGesturePieceRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kGesturePieceGroupRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zGesturePieceAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zGesturePiece, zGesturePieceAsset>(handle, asset);
}

static const Util::RTTID_Registrar gGesturePieceRegistrar(Util::RTTID_GesturePiece, nullptr,
                                                          &zGesturePieceAsset::Create);

// A linear scan that an empty group ends at once with false. Every piece's Update runs it each
// frame while a group is active.
bool GesturePieceGroup::Lists(u64 uid) const {
  const GesturePieceGroupEntry* e = GesturePieces.data.Get();
  for (u32 i = 0; i < GesturePieces.count; ++i) {
    if (e[i].object == uid) return true;
  }
  return false;
}

}  // namespace Vuva

// Allocated by SceneInit with kMaxActivePieces slots and null outside a scene. Slots below
// activePieceCount hold live pieces without gaps, the rest are null; loops over the list rely on
// this and do not test for null.
zGesturePiece** zGesturePiece::activePieces = nullptr;
int zGesturePiece::activePieceCount = 0;
// Borrowed, not owned: the group record has to stay in memory until DeactivateGesturePieces clears
// this pointer.
const Vuva::GesturePieceGroup* zGesturePiece::activatedGestureGroup = nullptr;

namespace {

void PieceEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zGesturePiece*>(to)->HandleEvent(from, event, params);
}

// Evaluated only while a piece is being activated, so a change of controllers or balance board
// shows up at the next activation. Unknown values count like eGestureCondition_Always.
bool ConditionHolds(s32 condition) {
  const zGestureRecognizer* r = zGestureRecognizer::GetInstance();
  switch (condition) {
    case Vuva::eGestureCondition_BalanceBoard:
      return r->HasBalanceBoard();
    case Vuva::eGestureCondition_NoBalanceBoard:
      return !r->HasBalanceBoard();
    case Vuva::eGestureCondition_OneController:
      return !r->IsTwoControllersConfiguration();
    case Vuva::eGestureCondition_TwoControllers:
      return r->IsTwoControllersConfiguration();
    default:
      return true;
  }
}

}  // namespace

// Allocates no instances; Setup has to run before activation can register anything.
zGesturePiece::zGesturePiece(World::EntityHandleBase* handle, const Vuva::zGesturePieceAsset* a) : xJQEntity(handle) {
  Init(a);
}

zGesturePiece::~zGesturePiece() {
  // Must come before FreeInstances, since the recogniser was given pointers to the array elements.
  DeactivatePiece();
  if (activePieces) {
    // Closes the gap and keeps the activation order. Removing B from A, B, C first leaves A, C, C;
    // the loop then clears the stale tail and the count becomes 2.
    zGesturePiece** end = std::remove(activePieces, activePieces + activePieceCount, this);
    for (zGesturePiece** p = end; p < activePieces + activePieceCount; ++p) *p = nullptr;
    activePieceCount = static_cast<int>(end - activePieces);
  }
  FreeInstances();
}

void zGesturePiece::Init(const Vuva::zGesturePieceAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = PieceEventCB;
}

// Resetting the pointer and the count together makes loops over modelCount find nothing
// afterwards. Registered instances have to be taken out of the recogniser first.
void zGesturePiece::FreeInstances() {
  DeleteArray(Memory::GlobalHeap, quickGestures, modelCount);
  quickGestures = nullptr;
  modelCount = 0;
}

void zGesturePiece::Setup() {
  // A second set-up (DebugReset) gives back the instances of the first; the
  // recogniser must not keep pointing at them.
  if (quickGestures) {
    DeactivatePiece();
    FreeInstances();
  }
  modelCount = static_cast<int>(asset->ForWii.count);
  // Element i belongs to entry i of ForWii. Without entries the pointer stays null and modelCount
  // is 0.
  if (modelCount > 0) quickGestures = NewArray<zQuickGestureInstance>(Memory::GlobalHeap, eMemMgrTag_AI, modelCount);
  Reset();
}

// Leaves gestureChanged as it is; GesturePressed also needs gestureCorrect, so an old edge cannot
// show through. The piece also keeps its place in the active list, as DeactivatePiece only touches
// the recogniser.
void zGesturePiece::Reset() {
  for (int j = 0; j < kGesturePlayerSlots; ++j) {
    gestureCorrect[j] = mirroredGestureCorrect[j] = false;
    isCandidate[j] = wasPolled[j] = false;
  }
  DeactivatePiece();
}

void zGesturePiece::DebugReset() {
  Setup();
  Reset();
}

void zGesturePiece::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_Reset) {
    Reset();
  } else if (event == eEvent_DebugReset) {
    DebugReset();
  }
}

void zGesturePiece::Update(float) {
  if (!activatedGestureGroup || !activatedGestureGroup->Lists(id)) return;
  // Saved before the loop clears the flags; the edges at the end compare against these values.
  const bool wasCorrect = gestureCorrect[0], wasMirroredCorrect = mirroredGestureCorrect[0];
  // The player count may exceed the flag arrays, so it is capped at kGesturePlayerSlots.
  const int players = std::min(zPlayerCount(), kGesturePlayerSlots);
  for (int j = 0; j < players; ++j) {
    gestureCorrect[j] = mirroredGestureCorrect[j] = false;
    // A forced result lasts one update and skips the recogniser. The continue also leaves
    // wasPolled standing, so that poll is handed on in the following update.
    if (gestureForcedCorrect[j]) {
      gestureCorrect[j] = mirroredGestureCorrect[j] = true;
      gestureForcedCorrect[j] = false;
      continue;
    }
    // Hands the poll over and clears it, so a widget must poll again each frame to keep the piece
    // a candidate: a poll after update 1 counts in update 2, and without another one isCandidate
    // is false in update 3.
    isCandidate[j] = wasPolled[j];
    wasPolled[j] = false;
    gestureCorrect[j] = zGestureRecognizer::GetInstance()->Match(id, j);
  }
  // True for a change either way; GesturePressed combines it with gestureCorrect to keep only the
  // change to correct.
  gestureChanged[0] = gestureCorrect[0] != wasCorrect;
  mirroredGestureChanged[0] = mirroredGestureCorrect[0] != wasMirroredCorrect;
}

void zGesturePiece::ActivatePiece(int, int, int) {
  // Refused before anything is registered, so a rejected piece leaves no quick gestures behind in
  // the recogniser.
  if (!activePieces || activePieceCount >= kMaxActivePieces) {
    OSReport("zGesturePiece: piece %#llx not activated: %s\n", static_cast<unsigned long long>(id),
             activePieces ? "16 pieces are active already" : "no scene has started");
    return;
  }
  zGestureRecognizer* recognizer = zGestureRecognizer::GetInstance();
  const Vuva::GestureEntry* entries = asset->ForWii.data.Get();
  // Instances exist only after Setup. Before that modelCount is 0, so nothing is registered,
  // though the piece still joins the active list.
  const int n = std::min(static_cast<int>(asset->ForWii.count), modelCount);
  for (int i = 0; i < n; ++i) {
    const Vuva::GestureEntry& e = entries[i];
    xBase* found = zSceneFindObject(e.quickGesture);
    // The type test is what permits the static_cast below. A skipped entry leaves its instance as
    // it was, so the first usable instance need not be number 0.
    if (!found || !Util::IsType<zQuickGesture>(found->typeID) || !ConditionHolds(e.condition)) continue;
    quickGestures[i].Initialize(static_cast<zQuickGesture*>(found), zPlayerInputNS::MISCACTION_SKIPASSERT);
    // Passes the address of an array element, which therefore must not move or be freed until
    // RemoveQuickGestures has run.
    recognizer->AddQuickGesture(id, &quickGestures[i], e.controllerSlot, e.mirrored != 0);
  }
  activePieces[activePieceCount++] = this;
}

// Removes by uid and leaves activePieces alone; the destructor and DeactivateGesturePieces
// maintain that list themselves.
void zGesturePiece::DeactivatePiece() { zGestureRecognizer::GetInstance()->RemoveQuickGestures(id); }

// Has a side effect: asking is what keeps the piece a candidate. GesturePressed gives the same
// answer without polling. The slot test comes first because player indexes the arrays.
bool zGesturePiece::GestureCorrect(int player) {
  if (!zGestureSlotOK(player)) return false;
  wasPolled[player] = true;
  return GesturePressed(player);
}

bool zGesturePiece::GesturePressed(int player) const {
  return zGestureSlotOK(player) && gestureChanged[player] && gestureCorrect[player];
}

// With the flag cleared, the next Update sees a change from false. A gesture still matching in
// slot 0 therefore counts as newly pressed again.
void zGesturePiece::ResetGesture(int player) {
  if (!zGestureSlotOK(player)) return;
  gestureCorrect[player] = mirroredGestureCorrect[player] = false;
}

// Skips entries that activation passed over. If entry 0 needs a balance board and there is none, a
// freshly set-up piece answers from entry 1.
const zQuickGestureInstance* zGesturePiece::FirstInitialized() const {
  for (int i = 0; i < modelCount; ++i) {
    if (quickGestures[i].IsInitialized()) return &quickGestures[i];
  }
  return nullptr;
}

bool zGesturePiece::QuickGestureOrientationWithinGoal(int player) const {
  const zQuickGestureInstance* q = FirstInitialized();
  return q && q->GetOrientationInGoal(player);
}

bool zGesturePiece::QuickGestureOrientationComplete(int player) const {
  const zQuickGestureInstance* q = FirstInitialized();
  return q && q->GetOrientationComplete(player);
}

bool zGesturePiece::IsQuickGestureTimer() const {
  const zQuickGestureInstance* q = FirstInitialized();
  return q && q->quickGesture && q->quickGesture->GetQuickGestureType() == Vuva::eGestureType_TIMER;
}

void zGesturePiece::ResetQuickGestureTimers(int player) {
  // The cast drops a const added only by FirstInitialized; the instances themselves belong to this
  // piece and are not const.
  if (const zQuickGestureInstance* q = FirstInitialized()) const_cast<zQuickGestureInstance*>(q)->ResetTimer(player);
}

// --- Class operations --------------------------------------------------------------

void zGesturePiece::SceneInit() {
  // Frees a list left over from an earlier SceneInit that no SceneExit followed.
  DeleteArray(Memory::GlobalHeap, activePieces, kMaxActivePieces);
  activePieces = NewArray<zGesturePiece*>(Memory::GlobalHeap, eMemMgrTag_Gesture, kMaxActivePieces);
  std::fill(activePieces, activePieces + kMaxActivePieces, nullptr);
  activePieceCount = 0;
  activatedGestureGroup = nullptr;
}

// Deactivates first, so that the recogniser lets go of the active pieces' instances before they
// are freed. Pieces destroyed later find a null list and no instances, and an activation attempted
// after this is refused with a report.
void zGesturePiece::SceneExit() {
  DeactivateGesturePieces();
  if (const World::EntityManager* mgr = World::GetEntityManager()) {
    const unsigned n = mgr->CountEntityByType(Util::RTTID_GesturePiece);
    for (unsigned i = 0; i < n; ++i) {
      if (auto* piece = dynamic_cast<zGesturePiece*>(mgr->FindEntityByType(Util::RTTID_GesturePiece, i))) {
        piece->FreeInstances();
      }
    }
  }
  DeleteArray(Memory::GlobalHeap, activePieces, kMaxActivePieces);
  activePieces = nullptr;
  activePieceCount = 0;
}

void zGesturePiece::ActivateGesturePiecesFromGroup(const Vuva::GesturePieceGroup* group, u64) {
  // Runs before the null test, so passing a null group simply ends the current one.
  DeactivateGesturePieces();
  if (!group) return;
  const Vuva::GesturePieceGroupEntry* entries = group->GesturePieces.data.Get();
  for (u32 i = 0; i < group->GesturePieces.count; ++i) {
    xBase* o = zSceneFindObject(entries[i].object);
    // Uids that resolve to no object in the scene are passed over without a report.
    if (!o) continue;
    // Pieces are activated, rate and combo widgets only reset. A zGestureOrientation fits none of
    // these branches and is not reset here, but its Update runs because the group lists it.
    if (Util::IsType<zGesturePiece>(o->typeID)) {
      static_cast<zGesturePiece*>(o)->ActivatePiece(group->WindowLowerBound, group->WindowUpperBound,
                                                    entries[i].value);
    } else if (Util::IsType<zGestureRate>(o->typeID)) {
      static_cast<zGestureRate*>(o)->Reset();
    } else if (Util::IsType<zGestureCombo>(o->typeID)) {
      static_cast<zGestureCombo*>(o)->Reset();
    }
  }
  // Set only now because DeactivateGesturePieces cleared it above. From here on the Update of
  // listed pieces and IsInActiveGroup respond to this group; the swing speeds likewise have to
  // follow the values that call sent.
  activatedGestureGroup = group;
  IO::PadNative::SetSwingMinSpeeds(group->SwingSpeedMinMain, group->SwingSpeedMinExtended);
}

void zGesturePiece::DeactivateGesturePieces() {
  // The count is 0 whenever the list is null, so this may also be called before SceneInit.
  for (int i = 0; i < activePieceCount; ++i) {
    activePieces[i]->DeactivatePiece();
    activePieces[i] = nullptr;
  }
  activePieceCount = 0;
  activatedGestureGroup = nullptr;
  IO::PadNative::SetSwingMinSpeeds(-1.0f, -1.0f);
}

bool zGesturePiece::AnyGestureCorrect(int player) {
  for (int i = 0; i < activePieceCount; ++i) {
    // Stops at the first hit, so later pieces are not polled by this call and do not become
    // candidates through it.
    if (activePieces[i]->GestureCorrect(player)) return true;
  }
  return false;
}

zGesturePiece* zGesturePiece::Find(u64 uid) {
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  // Checks the type before the cast, as a uid may name any kind of scene object.
  return o && Util::IsType<zGesturePiece>(o->typeID) ? static_cast<zGesturePiece*>(o) : nullptr;
}

// False for every uid while no group is active, which also halts zGestureOrientation::Update.
bool zGesturePiece::IsInActiveGroup(u64 uid) { return activatedGestureGroup && activatedGestureGroup->Lists(uid); }

// Records read where they lie by the exercises that name them: their rows make no entity.
static const Util::RTTID_Registrar gGesturePieceGroupInPlace(Util::RTTID_GesturePieceGroup, nullptr,
                                                             &World::CreateNone);
