/*
 * Reduces the registered gestures to at most one matched piece per player slot. A pass runs every
 * registration against the inputs its controller slot selects and keeps the highest score whose
 * piece is a candidate. The result stays in matchedGesture until Reset, so recognition, the
 * pieces' reads through Match and then Reset must follow in that order. Registrations hold plain
 * instance pointers, which must stay valid until they are removed.
 */
#include "Game/Gesture/zGestureRecognizer.h"

#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/App/zServices.h"
#include "Game/Player/zNetPlayer.h"
#include "Platform/OS/OS.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <iterator>

namespace {

zGestureRecognizer gRecognizer;

// The lowest score a match can have is above this (-1.0e38).
constexpr float kNoScore = -1.0e38f;

// An option counter of the scene by its name: name hash, uid, object.
xCounter* FindOption(const char* name) {
  // Uid 0 counts as not found. The type test guards the static_cast, so a missing or differently
  // typed object gives null.
  const u64 uid = xUIDMgrFindUID(xStrHash(name));
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  return o && Util::IsType<xCounter>(o->typeID) ? static_cast<xCounter*>(o) : nullptr;
}

}  // namespace

zGestureRecognizer* zGestureRecognizer::GetInstance() { return &gRecognizer; }

void zGestureRecognizer::SceneInit() {
  // The loops stop at the count, so zeroing it drops every registration; pieces must register
  // after this call.
  quickGestureCount = 0;
  std::fill(std::begin(matchedGesture), std::end(matchedGesture), 0);
  twoControllersOption = FindOption("Wii_UseTwoControllersCounterRef");
  useWMPOption = FindOption("Wii_UseWMPCounterRef");
  leftHandOption = FindOption("Handedness_counter_reference");
}

void zGestureRecognizer::Reset() { std::fill(std::begin(matchedGesture), std::end(matchedGesture), 0); }

void zGestureRecognizer::ResetForTests() { *this = zGestureRecognizer(); }

void zGestureRecognizer::AddQuickGesture(u64 pieceID, zQuickGestureInstance* instance, int controllerSlot,
                                         bool mirrored) {
  for (int i = 0; i < quickGestureCount; ++i) {
    const QuickGestureEntry& e = quickGestures[i];
    if (e.pieceID == pieceID && e.quickGesture == instance && e.controllerSlot == controllerSlot &&
        e.mirrored == mirrored) {
      return;
    }
  }
  // The duplicate search runs first, so adding an existing entry to a full table returns without a
  // report.
  if (quickGestureCount >= kMaxQuickGestures) {
    OSReport("zGestureRecognizer: a quick gesture of piece %#llx is refused: %d are registered already\n",
             static_cast<unsigned long long>(pieceID), kMaxQuickGestures);
    return;
  }
  quickGestures[quickGestureCount++] = {pieceID, instance, controllerSlot, mirrored};
}

void zGestureRecognizer::RemoveQuickGestures(u64 pieceID) {
  QuickGestureEntry* end = std::remove_if(quickGestures, quickGestures + quickGestureCount,
                                          [pieceID](const QuickGestureEntry& e) { return e.pieceID == pieceID; });
  quickGestureCount = static_cast<int>(end - quickGestures);
}

zGestureRecognizer::SlotInputs zGestureRecognizer::InputsForSlot(int controllerSlot, zPlayerInput* main,
                                                                 zPlayerInput* second) const {
  using Vuva::ePad_Primary;
  using Vuva::ePad_Secondary;
  switch (controllerSlot) {
    case 0:
      return IsTwoControllersConfiguration() ? SlotInputs{main, ePad_Primary, second, ePad_Primary}
                                             : SlotInputs{main, ePad_Primary, main, ePad_Secondary};
    // With one remote both inputs are main and only the pads swap; with two, the remotes
    // themselves swap.
    case 1:
      return IsTwoControllersConfiguration() ? SlotInputs{second, ePad_Primary, main, ePad_Primary}
                                             : SlotInputs{main, ePad_Secondary, main, ePad_Primary};
    case 2:
      // The null second input makes the kinds that need two pads fail.
      return {main, ePad_Secondary, nullptr, ePad_Primary};
    case 3:
      return {second, ePad_Secondary, nullptr, ePad_Primary};
    default:
      return {nullptr, ePad_Primary, nullptr, ePad_Primary};
  }
}

void zGestureRecognizer::RecognizeContinuous(float dt, int player) {
  if (!zGestureSlotOK(player)) return;
  zNetPlayer* p = zPlayerAt(player);
  zPlayerInput* main = p ? p->playerInput : nullptr;
  zPlayerInput* second = p ? zServices::Fitness().SecondPlayerInput(p) : nullptr;

  float best = kNoScore;
  for (int i = 0; i < quickGestureCount; ++i) {
    QuickGestureEntry& e = quickGestures[i];
    const SlotInputs in = InputsForSlot(e.controllerSlot, main, second);
    float score = 0.0f;
    // The update comes before the score and candidate tests because holds, swings and timers must
    // advance even for pieces that cannot win this frame.
    if (!e.quickGesture->Update(dt, e.mirrored, in.input1, in.pad1, in.input2, in.pad2, score, player)) continue;
    if (!(score > best)) continue;
    // A piece that no longer resolves, or that nothing asked for, is no candidate.
    xBase* o = zSceneFindObject(e.pieceID);
    if (!o || !Util::IsType<zGesturePiece>(o->typeID) || !static_cast<zGesturePiece*>(o)->isCandidate[player]) continue;
    best = score;
    matchedGesture[player] = e.pieceID;
  }
  if (matchedGesture[player] == 0) return;
  // Losers restart as well, so time they gathered during the winning movement cannot complete them
  // right after it.
  for (int i = 0; i < quickGestureCount; ++i) quickGestures[i].quickGesture->ResetTimer(player);
}

void zGestureRecognizer::RecognizePlayer(float dt, zNetPlayer* player) {
  if (!player || player->IsAI()) return;
  RecognizeContinuous(dt, player->playerIndex);
}

bool zGestureRecognizer::Match(u64 pieceID, int player) const {
  // Zero stands for no match in the table, so asking for piece 0 must fail.
  return zGestureSlotOK(player) && pieceID != 0 && matchedGesture[player] == pieceID;
}

u64 zGestureRecognizer::MatchedGesture(int player) const { return zGestureSlotOK(player) ? matchedGesture[player] : 0; }

bool zGestureRecognizer::IsTwoControllersConfiguration() const {
  // The counter is read on each call, so a changed option applies from the next recognition pass.
  return twoControllersOption && twoControllersOption->GetCount(0) == 1;
}

bool zGestureRecognizer::HasBalanceBoard() const { return zPlayerInputNS::padManager.GetBalancePad() != nullptr; }
