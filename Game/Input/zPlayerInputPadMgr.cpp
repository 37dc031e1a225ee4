/*
 * Pairs players with input objects over a fixed set of slots, each holding one human input and one
 * AI input, with an owner for each. StartUp creates the inputs once, and after that only owners
 * and ports move between slots. Each Update first handles controller assignment, then updates
 * every input, then lets slots follow their controllers to other ports, and last picks the debug
 * pad. A player switches between human and AI control within one slot, either as a loan that keeps
 * the human owner or as a drop that clears it. The free functions at the end forward the game's
 * frame and scene calls to the one global manager.
 */
#include "Game/Input/zPlayerInputPadMgr.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/OS/OS.h"

#include <utility>

using namespace zPlayerInputNS;

namespace zPlayerInputNS {
zPlayerInputPadMgr padManager;
}

namespace {

constexpr u32 kEventScriptReset = 0x8397793c;  // xStrHash("ScriptReset")
constexpr u32 kEventTextboxOff = 0xe86017a9;   // xStrHash("TextboxOff")
// Counted in calls of CheckForJoinDrop that return early, not in measured time.
constexpr u32 kJoinDropWaitFrames = 4;

bool ValidSlot(int slot) { return slot >= 0 && slot < zPlayerInputPadMgr::kSlots; }

}  // namespace

zPlayerInputPadMgr::zPlayerInputPadMgr() { ResetForTests(); }

// Also serves as the constructor body. It forgets the input pointers without deleting them, so
// StartUp has to run before a slot can hand out an input again.
void zPlayerInputPadMgr::ResetForTests() {
  joinDropWait = 0;
  dropDelay = 0.0f;
  for (int i = 0; i < kSlots; ++i) {
    // Both port numbers start as the slot's own index, so every game port belongs to exactly one
    // slot. Update only swaps game ports between slots, which keeps it that way.
    humanPads[i] = PadData{nullptr, nullptr, static_cast<u32>(i), static_cast<u32>(i), false};
    aiPads[i] = PadData{nullptr, nullptr, static_cast<u32>(i), static_cast<u32>(i), false};
    curDebugPad[i] = nullptr;
    acquiredPads[i] = nullptr;
  }
  updatePadStatus = true;
  resortPlayersToo = true;
  joinEnabled = true;
  joinButton = GAMEACTION_JOIN_DROP;
  joinDropMsgBox.responseType = TRC::TRCMsgBox::Response_None;
  joinDropBoxInUse = -1;
  joinTextBoxScript = joinTextBox = noAchTextBox = 0;
}

// Until this has run every pad pointer is null, which is why the loops below test the pointer
// before using it.
void zPlayerInputPadMgr::StartUp() {
  for (int i = 0; i < kSlots; ++i) {
    humanPads[i].pad = new (xMemStatic, eMemMgrTag_UnknownEnt, 0) zPlayerInputHuman;
    aiPads[i].pad = new (xMemStatic, eMemMgrTag_UnknownEnt, 0) zPlayerInputAI;
  }
}

// The downcast holds because StartUp puts nothing but zPlayerInputHuman objects into humanPads. A
// slot out of range gives null, as does a slot before StartUp.
zPlayerInputHuman* zPlayerInputPadMgr::Human(int slot) const {
  return ValidSlot(slot) ? static_cast<zPlayerInputHuman*>(humanPads[slot].pad) : nullptr;
}

zPlayerInputAI* zPlayerInputPadMgr::AI(int slot) const {
  return ValidSlot(slot) ? static_cast<zPlayerInputAI*>(aiPads[slot].pad) : nullptr;
}

// --- The frame --------------------------------------------------------------------

void zPlayerInputPadMgr::Update() {
  // Controller assignment: the menus ask for the player's controllers one
  // after the other; A on a controller chooses it.
  if (globals.nextPadIndex >= 0) {
    for (int i = 0; i < kSlots; ++i) {
      // A human pad answers even while the menu holds its avatar's control off.
      zPlayerInputHuman* in = Human(i);
      if (!in || !in->PressedForAssignment(GAMEACTION_A)) continue;
      const int port = static_cast<int>(humanPads[i].originalPort);
      // One press chooses in a frame: of presses in the same frame the
      // first port's (a later one took the choice over, so the menu's
      // player became the second remote).
      if (globals.nextPadIndex == 0) {
        globals.playerPort[0] = port;
        TRC::trcModule->trcPadManager.EnforcePadActivity(port);
        globals.playerUI = 0;
        break;
      }
      // The first player's controller is skipped, so one remote cannot be taken as both the first
      // and the second controller. The loop goes on to look for a press on another slot.
      if (globals.nextPadIndex == 1 && i != globals.playerPort[0]) {
        globals.playerPort2[0] = i;
        TRC::trcModule->trcPadManager.EnforcePadActivity(i);
        break;
      }
      // The game's globals hold one player's two controllers: later
      // indices record nothing.
    }
  }

  for (int i = 0; i < kSlots; ++i) {
    // The human input is told which port to bind and may end up reporting a different one, so the
    // port follow below must come after this loop. AI inputs simply get their slot index.
    if (humanPads[i].pad) humanPads[i].pad->Update(humanPads[i].gamePort);
    if (aiPads[i].pad) aiPads[i].pad->Update(static_cast<u32>(i));
  }

  // Port follow: a slot whose controller turned up on another port takes
  // that port, and the slot that had it takes the old one.
  if (updatePadStatus) {
    for (int i = 0; i < kSlots; ++i) {
      if (!humanPads[i].pad) continue;
      const u32 port = humanPads[i].pad->GetPlayerInputPort();
      if (port == kNoPort || port == humanPads[i].gamePort) continue;
      const int other = FindPadWithGamePort(port);
      // Swapping instead of assigning keeps each port with one slot. If slot 0 has game port 0 and
      // its input reports port 1, slot 0 takes 1 and slot 1 takes 0. A port that no slot holds
      // changes nothing.
      if (other >= 0) std::swap(humanPads[i].gamePort, humanPads[other].gamePort);
    }
  }

  ChooseDebugPad();
}

// The first human slot set to the debug type wins, and only entry 0 is ever filled. The choice is
// rebuilt from null each time, so it has to be repeated after anything that may change pad types,
// such as a reset.
void zPlayerInputPadMgr::ChooseDebugPad() {
  curDebugPad[0] = nullptr;
  for (const PadData& d : humanPads) {
    if (d.pad && d.pad->GetPadType() == PADTYPE_DEBUG) {
      curDebugPad[0] = d.pad;
      return;
    }
  }
}

// --- Scenes -----------------------------------------------------------------------

void zPlayerInputPadMgr::SceneSetup() {
  // CheckForDrop sends its events to these three objects, so they are looked up for each scene
  // before a drop can happen.
  joinTextBoxScript = xUIDMgrFindUID(xStrHash("JoinDrop_P2JoinScriptOtherPlatformRef"));
  joinTextBox = xUIDMgrFindUID(xStrHash("JoinDrop_P2_Join_TextBox_ref"));
  noAchTextBox = xUIDMgrFindUID(xStrHash("JoinDrop_P2NoAchievementTextBoxRef"));
  IO::PadNative::DPDForceOff();
  IO::PadNative::DPDOn();
}

void zPlayerInputPadMgr::SceneReset() {
  joinDropWait = 0;
  dropDelay = 0.0f;
  for (int i = 0; i < kSlots; ++i) {
    // Both owners set means the player was lent the AI input by ClaimAIPad. The loan ends with the
    // reset, while a slot owned only by an AI player keeps its owner.
    if (aiPads[i].owner && humanPads[i].owner) aiPads[i].owner = nullptr;
    if (humanPads[i].pad) {
      humanPads[i].pad->Reset();
      // Comes after Reset so that the game type is on whatever state Reset leaves behind.
      humanPads[i].pad->EnablePadType(PADTYPE_GAME);
    }
    if (aiPads[i].pad) aiPads[i].pad->Reset();
  }
  ChooseDebugPad();
}

// Unlike SceneReset, this clears every owner, so players must be given a slot again in the next
// scene. Game ports are left as they are.
void zPlayerInputPadMgr::SceneExit() {
  joinDropWait = 0;
  dropDelay = 0.0f;
  for (int i = 0; i < kSlots; ++i) {
    for (PadData* d : {&humanPads[i], &aiPads[i]}) {
      if (d->pad) d->pad->Reset();
      d->owner = nullptr;
    }
  }
  ChooseDebugPad();
  IO::PadNative::DPDForceOff();
}

// --- Players ----------------------------------------------------------------------

zPlayerInput* zPlayerInputPadMgr::SetNewPlayer(zNetPlayer* player, bool ai) {
  for (int i = 0; i < kSlots; ++i) {
    // A slot counts as free only when neither side is owned, so two players never share one slot
    // through this call.
    if (humanPads[i].owner || aiPads[i].owner) continue;
    if (ai) {
      aiPads[i].owner = player;
      // An AI player occupies no controller port.
      aiPads[i].gamePort = kNoPort;
      return aiPads[i].pad;
    }
    humanPads[i].owner = player;
    return humanPads[i].pad;
  }
  return nullptr;
}

// Takes a slot index and tests only the human side, so a slot whose AI input is owned can still be
// given a human owner.
zPlayerInput* zPlayerInputPadMgr::SetNewPlayerToPort(zNetPlayer* player, int slot) {
  if (!player || !ValidSlot(slot) || humanPads[slot].owner) return nullptr;
  humanPads[slot].owner = player;
  return humanPads[slot].pad;
}

// Clears the player from both sides of every slot, since a player on loan to the AI owns two
// entries. A null player counts as success; a player found nowhere returns false.
bool zPlayerInputPadMgr::ClearPlayer(zNetPlayer* player, bool) {
  resortPlayersToo = false;
  if (!player) return true;
  bool found = false;
  for (int i = 0; i < kSlots; ++i) {
    for (PadData* d : {&humanPads[i], &aiPads[i]}) {
      if (d->owner != player) continue;
      d->owner = nullptr;
      found = true;
    }
  }
  return found;
}

int zPlayerInputPadMgr::SlotOfHumanOwner(const zNetPlayer* player) const {
  if (!player) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (humanPads[i].owner == player) return i;
  return -1;
}

// Lends the AI input of the player's own slot. The human owner stays set, which reserves the slot
// and lets RestoreHumanPad find the way back. The caller has to install the returned input, as the
// player is not changed here.
zPlayerInput* zPlayerInputPadMgr::ClaimAIPad(zNetPlayer* player) {
  zPlayerInput* current = player ? player->GetPlayerInput() : nullptr;
  if (!current || current->IsAI()) return nullptr;
  const int slot = SlotOfHumanOwner(player);
  if (slot < 0) return nullptr;
  aiPads[slot].owner = player;
  return aiPads[slot].pad;
}

zPlayerInput* zPlayerInputPadMgr::RestoreHumanPad(zNetPlayer* player) {
  zPlayerInput* current = player ? player->GetPlayerInput() : nullptr;
  if (!current || !current->IsAI()) return nullptr;
  for (int i = 0; i < kSlots; ++i) {
    // Only a slot where the player owns both sides is a loan. After a real drop the human side has
    // no owner, so this gives null.
    if (aiPads[i].owner != player || humanPads[i].owner != player) continue;
    aiPads[i].owner = nullptr;
    return humanPads[i].pad;
  }
  return nullptr;
}

// --- Pads -------------------------------------------------------------------------

bool zPlayerInputPadMgr::AcquirePad(IO::Pad* pad) {
  if (!pad) return false;
  // The whole table is searched for a duplicate before a free entry is taken, because a released
  // entry may lie ahead of the one already holding this pad.
  for (IO::Pad* p : acquiredPads)
    if (p == pad) return false;
  for (IO::Pad*& p : acquiredPads) {
    if (p) continue;
    pad->isActive = true;
    p = pad;
    return true;
  }
  OSReport("zPlayerInputPadMgr::AcquirePad: a fifth pad is refused: four are acquired already\n");
  return false;
}

bool zPlayerInputPadMgr::ReleasePad(IO::Pad* pad) {
  if (!pad) return true;
  for (IO::Pad*& p : acquiredPads) {
    if (p != pad) continue;
    p = nullptr;
    return true;
  }
  return false;
}

// --- Look-ups ---------------------------------------------------------------------

int zPlayerInputPadMgr::FindPadWithGamePort(u32 port) const {
  for (int i = 0; i < kSlots; ++i)
    if (humanPads[i].gamePort == port) return i;
  return -1;
}

zPlayerInput* zPlayerInputPadMgr::GetPadAtGamePort(u32 port) const {
  const int slot = FindPadWithGamePort(port);
  return slot < 0 ? nullptr : humanPads[slot].pad;
}

// Only human inputs have a port to report; an AI input gives kNoPort.
u32 zPlayerInputPadMgr::GetGamePort(const zPlayerInput* input) const {
  if (!input) return kNoPort;
  for (const PadData& d : humanPads)
    if (d.pad == input) return d.gamePort;
  return kNoPort;
}

zNetPlayer* zPlayerInputPadMgr::GetPadOwner(const zPlayerInput* input) const {
  return GetPlayerFromPlayerInput(input);
}

zNetPlayer* zPlayerInputPadMgr::GetPlayerFromPlayerInput(const zPlayerInput* input) const {
  // Without this test a null input would match the null pads of slot 0 before StartUp.
  if (!input) return nullptr;
  for (int i = 0; i < kSlots; ++i) {
    if (aiPads[i].pad == input) return aiPads[i].owner;
    if (humanPads[i].pad == input) return humanPads[i].owner;
  }
  return nullptr;
}

zPlayerInputPadMgr::PadData* zPlayerInputPadMgr::FindPadData(const zNetPlayer* player) {
  if (!player) return nullptr;
  for (int i = 0; i < kSlots; ++i) {
    // The human side is tested first, so during a loan the caller gets the human entry, not the AI
    // one in use.
    if (humanPads[i].owner == player) return &humanPads[i];
    if (aiPads[i].owner == player) return &aiPads[i];
  }
  return nullptr;
}

bool zPlayerInputPadMgr::isPlayerPlaying(int slot) const { return ValidSlot(slot) && humanPads[slot].isPlaying; }

// An empty slot also counts as AI, while a slot on loan still counts as human because its human
// owner is kept.
bool zPlayerInputPadMgr::IsAI(int slot) const { return ValidSlot(slot) && !humanPads[slot].owner; }

zPlayerInput* zPlayerInputPadMgr::GetDebugPad() const {
  for (zPlayerInput* p : curDebugPad)
    if (p) return p;
  return nullptr;
}

zPlayerInput* zPlayerInputPadMgr::GetBalancePad() const {
  for (int i = 0; i < kSlots; ++i) {
    zPlayerInputHuman* in = Human(i);
    if (in && in->GetPad() && !in->IsPadDisabled() && in->GetPadSubLayout() == IO::PSL_WII_BALANCE) return in;
  }
  return nullptr;
}

// --- Join and drop ----------------------------------------------------------------

zPlayerInput* zPlayerInputPadMgr::CheckForJoinDrop(zNetPlayer* player) {
  // One counter serves all players, so a call for any of them uses up a step. After a drop sets it
  // to 4, the next four calls return null and the fifth checks again.
  if (joinDropWait > 0) {
    --joinDropWait;
    return nullptr;
  }
  if (SlotOfHumanOwner(player) < 0) return nullptr;
  return CheckForDrop(player, false);
}

zPlayerInput* zPlayerInputPadMgr::CheckForDrop(zNetPlayer* player, bool forceDrop) {
  const int slot = SlotOfHumanOwner(player);
  if (slot < 0) return nullptr;
  // A forced drop skips the player's own permission, the minimum of two human owners and the test
  // that the message box belongs to this slot. It still needs the Yes answer below.
  if (!forceDrop) {
    if (!player->CanJoinDrop()) return nullptr;
    int owners = 0;
    for (const PadData& d : humanPads)
      if (d.owner) ++owners;
    if (owners < 2) return nullptr;
    if (joinDropBoxInUse != slot) return nullptr;
  }
  if (joinDropMsgBox.responseType == TRC::TRCMsgBox::Response_No) {
    joinDropBoxInUse = -1;
    return nullptr;
  }
  // No answer yet: the box stays assigned to the slot, and a later call looks again.
  if (joinDropMsgBox.responseType != TRC::TRCMsgBox::Response_Yes) return nullptr;

  joinDropBoxInUse = -1;
  TRC::trcModule->trcPadManager.DisablePadActivity(static_cast<int>(humanPads[slot].gamePort));
  aiPads[slot].owner = player;
  humanPads[slot].owner = nullptr;
  // The new input is installed before SwitchedToAI, so the player already holds the AI input when
  // told of the change.
  player->SetPlayerInput(aiPads[slot].pad);
  player->SwitchedToAI(true);
  humanPads[slot].isPlaying = false;
  // Must be cleared before RefreshPadMask, which builds the mask from the global ports and would
  // otherwise keep the dropped controller in it.
  if (player->playerIndex == 0) globals.playerPort[0] = -1;
  zEntEvent(joinTextBoxScript, kEventScriptReset, nullptr);
  zEntEvent(joinTextBox, kEventTextboxOff, nullptr);
  zEntEvent(noAchTextBox, kEventTextboxOff, nullptr);
  joinDropWait = kJoinDropWaitFrames;
  RefreshPadMask(player);
  return aiPads[slot].pad;
}

void zPlayerInputPadMgr::RefreshPadMask(zNetPlayer* player) {
  u32 mask = 0;
  for (int port : {globals.playerPort[0], globals.playerPort2[0]}) {
    if (port == -1) continue;
    // Ports 0 and 2 give the mask 1 | 4 = 5, and port 70 wraps to bit 6. The range test drops
    // results such as 40, and negative remainders, which would be invalid shifts of a 32-bit
    // value.
    const int bit = port % 64;
    if (bit >= 0 && bit < 32) mask |= 1u << bit;
  }
  zUIMgrSetActivePadMask(mask);
  // A null player is treated as player 0, so the port map is still refreshed.
  const int index = player ? player->playerIndex : 0;
  if (index == 0) xTRCPadSetPortPlayerMap(globals.playerPort[0], index);
}

// --- The game's calls -------------------------------------------------------------

void zPlayerInputUpdate() { padManager.Update(); }
void zPlayerInputSceneSetup() { padManager.SceneSetup(); }
void zPlayerInputReset() { padManager.SceneReset(); }
void zPlayerInputSceneExit() { padManager.SceneExit(); }
