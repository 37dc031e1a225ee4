/*
 * Compares what the game requires of each of four ports with the pads' actual state, and queues or
 * removes reconnect prompts to match. The Enforce, Enable and Disable methods only record
 * requirements and withdraw prompts; new prompts come from Update alone. The padRemoved and
 * accessoryRemoved bits remember which prompts the queue has accepted, so Update adds each one
 * once. A second group of methods tracks a change of accessory: the current requirement, the last
 * confirmed one, and one holdingType shared by all pads.
 */
#include "Engine/TRC/TRCPadManager.h"

#include "Engine/IO/Pad/Pad.h"

namespace TRC {

namespace {

// Indexed by port, while the texts count from 1: port 0 uses the text ending in _1.
const char* const kReconnectRemote[] = {"=UI_TXT_RECONNECT_CONTROLLER_1", "=UI_TXT_RECONNECT_CONTROLLER_2",
                                        "=UI_TXT_RECONNECT_CONTROLLER_3", "=UI_TXT_RECONNECT_CONTROLLER_4"};
const char* const kReconnectNunchuk[] = {"=UI_TXT_RECONNECT_NUNCHUK_1", "=UI_TXT_RECONNECT_NUNCHUK_2",
                                         "=UI_TXT_RECONNECT_NUNCHUK_3", "=UI_TXT_RECONNECT_NUNCHUK_4"};
const char* const kReconnectClassic[] = {"=UI_TXT_RECONNECT_CLASSIC_1", "=UI_TXT_RECONNECT_CLASSIC_2",
                                         "=UI_TXT_RECONNECT_CLASSIC_3", "=UI_TXT_RECONNECT_CLASSIC_4"};

// Guards both the array indexing and the shift in Bit, so it has to come before either.
bool Valid(int pad) { return pad >= 0 && pad < TRCPadManager::kPadCount; }
u8 Bit(int pad) { return static_cast<u8>(1u << pad); }

IO::Pad* PadAt(int port) { return IO::GetPadFromPort(static_cast<unsigned>(port)); }

}  // namespace

TRCPadManager::TRCPadManager()
    : padEnabled(0),
      padTrcEnforced(0),
      padRemoved(0),
      escapable(0),
      lockToHolding(0),
      noCheck(0),
      holdingType(AccessoryType_None),
      lastAccessoryEnabled{},
      accessoryEnabled{},
      accessoryConfirming{},
      accessoryRemoved(0),
      dimmingEnabled(true),
      dimmingRefCount(0) {
  for (int i = 0; i < kPadCount; ++i) {
    padDisconnectMsgBox[i].message = "";
    // The disconnect prompt has the more urgent type (2 against 5), so one pad's missing remote is
    // shown ahead of another pad's missing extension.
    padDisconnectMsgBox[i].msgType = TRCMsgBox::MsgType_Controller;
    accessoryDisconnectMsgBox[i].message = "";
    accessoryDisconnectMsgBox[i].msgType = TRCMsgBox::MsgType_Nunchuk;
  }
}

// The prompts leave the queue, and their bits with them.
void TRCPadManager::RemovePrompts(int pad) {
  // Remove ignores a box that is not queued, so the bits need no test first.
  MsgBoxManager::Instance.Remove(&padDisconnectMsgBox[pad]);
  MsgBoxManager::Instance.Remove(&accessoryDisconnectMsgBox[pad]);
  padRemoved &= static_cast<u8>(~Bit(pad));
  accessoryRemoved &= static_cast<u8>(~Bit(pad));
}

void TRCPadManager::EnforcePadActivity(int pad) {
  if (!Valid(pad)) return;
  padEnabled |= Bit(pad);
  padTrcEnforced |= Bit(pad);
}

// Stops the checking only: the pad stays in padEnabled, which DisablePadActivity clears too.
void TRCPadManager::DisablePadTRC(int pad) {
  if (!Valid(pad)) return;
  RemovePrompts(pad);
  padTrcEnforced &= static_cast<u8>(~Bit(pad));
}

void TRCPadManager::DisablePadActivity(int pad) {
  if (!Valid(pad)) return;
  RemovePrompts(pad);
  padEnabled &= static_cast<u8>(~Bit(pad));
  padTrcEnforced &= static_cast<u8>(~Bit(pad));
}

void TRCPadManager::DisableAllPadActivity() {
  for (int pad = 0; pad < kPadCount; ++pad) RemovePrompts(pad);
  // The accessory requirements are kept and apply again once a pad is enforced.
  padEnabled = padTrcEnforced = padRemoved = accessoryRemoved = 0;
}

void TRCPadManager::EnableAccessoryActivity(int pad, AccessoryType type) {
  if (!Valid(pad)) return;
  // During a pending confirmation the first change saves the old requirement. Going from 1 to 2
  // and back to 1 leaves holdingType at 1, since it is no longer None at the second call.
  if (accessoryEnabled[pad] != 0 && accessoryConfirming[pad] != 0 && holdingType == AccessoryType_None)
    holdingType = static_cast<AccessoryType>(accessoryEnabled[pad]);
  accessoryEnabled[pad] = type;
}

void TRCPadManager::DisableAccessoryActivity(int pad, AccessoryType type) {
  if (!Valid(pad)) return;
  // The prompt goes whichever type is named; if another requirement remains unmet, the next Update
  // queues it again.
  MsgBoxManager::Instance.Remove(&accessoryDisconnectMsgBox[pad]);
  accessoryRemoved &= static_cast<u8>(~Bit(pad));
  // Clears just the named bits: 7 without the Nunchuk's 1 leaves 6.
  if (accessoryEnabled[pad] & type) accessoryEnabled[pad] &= ~static_cast<s32>(type);
}

void TRCPadManager::SetPadAccessoryChangeConfirm(int pad, int value) {
  if (!Valid(pad)) return;
  accessoryConfirming[pad] = value;
  holdingType = AccessoryType_None;
}

bool TRCPadManager::CheckPadAccessoryChangeConfirm(int pad) const { return Valid(pad) && accessoryConfirming[pad] != 0; }

void TRCPadManager::SetPadAccessoryConfirm(int pad) {
  if (!Valid(pad)) return;
  // While the initial choice is open, the held type becomes both the current and the confirmed
  // requirement. For pad 0 this also overwrites the marker and so ends the initial choice;
  // confirming another pad leaves it in place.
  if (lastAccessoryEnabled[0] == kInitialAccessoryMarker) {
    accessoryEnabled[pad] = lastAccessoryEnabled[pad] = holdingType;
  } else {
    lastAccessoryEnabled[pad] = accessoryEnabled[pad];
  }
  holdingType = AccessoryType_None;
}

bool TRCPadManager::CheckAccessoryActivity(int pad, AccessoryType type) const {
  // The marker 7 contains every type's bit, so it answers true for each of them, while
  // AccessoryType_None never matches.
  return Valid(pad) && (accessoryEnabled[pad] & type) != 0;
}

bool TRCPadManager::CheckPreviousAccessoryActivity(int pad, AccessoryType type) const {
  return Valid(pad) && (lastAccessoryEnabled[pad] & type) != 0;
}

// Answers from the prompt bit, not from the pad itself, so a pad that is not being checked counts
// as having its accessory.
bool TRCPadManager::CheckAccessoryConnected(int pad) const { return Valid(pad) && !(accessoryRemoved & Bit(pad)); }

bool TRCPadManager::CheckPadConnected(int pad) const {
  if (!Valid(pad)) return false;
  IO::Pad* p = PadAt(pad);
  return p && p->istate.Connected();
}

void TRCPadManager::SetupInitialAccessoryPrep(int) { lastAccessoryEnabled[0] = kInitialAccessoryMarker; }
void TRCPadManager::SetupInitialAccessory(int) { accessoryEnabled[0] = kInitialAccessoryMarker; }
bool TRCPadManager::CheckInitialAccessoryPrep(int) const { return lastAccessoryEnabled[0] == kInitialAccessoryMarker; }
bool TRCPadManager::CheckInitialAccessory(int) const { return accessoryEnabled[0] == kInitialAccessoryMarker; }
void TRCPadManager::ClearInitialAccessoryPrep(int) { lastAccessoryEnabled[0] = 0; }

void TRCPadManager::Update() {
  if (!padTrcEnforced || noCheck) return;
  MsgBoxManager& queue = MsgBoxManager::Instance;
  for (int port = 0; port < kPadCount; ++port) {
    const u8 bit = Bit(port);
    if (!(padTrcEnforced & bit)) continue;
    IO::Pad* pad = PadAt(port);
    const bool connected = pad && pad->istate.Connected();
    TRCMsgBox& remoteBox = padDisconnectMsgBox[port];
    TRCMsgBox& accessoryBox = accessoryDisconnectMsgBox[port];

    // The remote.
    if (padRemoved & bit) {
      if (connected) {
        padRemoved &= static_cast<u8>(~bit);
        queue.Remove(&remoteBox);
      }
    } else if (!connected) {
      // Without a remote the extension prompt makes no sense, so the disconnect prompt takes its
      // place. If the remote returns without its extension, the check below queues the extension
      // prompt in that same pass.
      if (accessoryRemoved & bit) {
        accessoryRemoved &= static_cast<u8>(~bit);
        queue.Remove(&accessoryBox);
      }
      remoteBox.message = kReconnectRemote[port];
      remoteBox.image = TRCMsgBox::Image_Caution;
      // A full queue leaves the bit clear, so the prompt is offered again at the next update.
      if (queue.Add(&remoteBox)) padRemoved |= bit;
    }

    // The extension the game needs on it.
    const s32 need = accessoryEnabled[port];
    // The marker 7 includes this bit, so pad 0 gets no accessory prompt while accessoryEnabled
    // holds it.
    if (need & AccessoryType_GameCube) continue;
    // The Nunchuk wins when both extension bits are set.
    const bool nunchuk = need & AccessoryType_Nunchuk;
    if (!nunchuk && !(need & AccessoryType_Classic)) continue;
    const IO::PadSubLayout wanted = nunchuk ? IO::PSL_WII_NUNCHUK : IO::PSL_WII_CLASSIC;
    if (accessoryRemoved & bit) {
      if (pad && pad->istate.padSubLayout == wanted) {
        accessoryRemoved &= static_cast<u8>(~bit);
        queue.Remove(&accessoryBox);
      }
    } else if (connected && pad->istate.padSubLayout != wanted) {
      accessoryBox.message = nunchuk ? kReconnectNunchuk[port] : kReconnectClassic[port];
      accessoryBox.image = TRCMsgBox::Image_Caution;
      // Button_No also makes IsBackoutMessageVisible answer true while the box is queued.
      if (nunchuk) accessoryBox.promptType = escapable ? TRCMsgBox::Button_No : TRCMsgBox::Button_None;
      // An answer from the player takes the box out of the queue but leaves this bit set, so the
      // prompt is not repeated until something clears the bit, such as the extension coming back.
      if (queue.Add(&accessoryBox)) accessoryRemoved |= bit;
    }
  }
}

}  // namespace TRC
