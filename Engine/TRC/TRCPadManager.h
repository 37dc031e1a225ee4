// Controller requirement checks: while a pad the game uses is disconnected, or
// lacks the extension the game needs on it, a reconnect prompt waits in the
// message-box queue; it goes as soon as the controller is back.
//
//   TRC::TRCPadManager& pm = TRC::trcModule->trcPadManager;
//   pm.EnforcePadActivity(0);                                             // pad 0 is checked
//   pm.EnableAccessoryActivity(0, TRC::TRCPadManager::AccessoryType_Nunchuk);
//   ... "=UI_TXT_RECONNECT_NUNCHUK_1" shows while the Nunchuk is out
//
// Pads are the ports 0 to 3; other numbers are ignored (and answer false).
#pragma once

#include "Engine/TRC/TRCMessageBox.h"
#include "Platform/Types.h"

namespace TRC {

class TRCPadManager {
 public:
  enum AccessoryType {
    AccessoryType_None = 0,
    AccessoryType_Nunchuk = 1,
    AccessoryType_Classic = 2,
    AccessoryType_GameCube = 4,
  };
  // All three: the initial accessory is still to be chosen.
  static constexpr s32 kInitialAccessoryMarker = 7;
  static constexpr int kPadCount = 4;

  TRCPadManager();

  void EnforcePadActivity(int pad);
  void DisablePadTRC(int pad);
  void DisablePadActivity(int pad);
  void DisableAllPadActivity();

  void EnableAccessoryActivity(int pad, AccessoryType type);
  void DisableAccessoryActivity(int pad, AccessoryType type);
  void SetPadAccessoryChangeConfirm(int pad, int value);
  bool CheckPadAccessoryChangeConfirm(int pad) const;
  void SetPadAccessoryConfirm(int pad);
  bool CheckAccessoryActivity(int pad, AccessoryType type) const;
  bool CheckPreviousAccessoryActivity(int pad, AccessoryType type) const;
  bool CheckAccessoryConnected(int pad) const;
  bool CheckHolding(AccessoryType type) const { return holdingType == type; }
  bool CheckPadConnected(int pad) const;

  void SetLockToHolding(char value) { lockToHolding = value; }
  bool CheckLockToHolding() const { return lockToHolding == 1; }
  void SetEscapable(char value) { escapable = value; }
  bool CheckEscapable() const { return escapable == 1; }
  // Suspends every check (no prompt is queued or removed) while not 0.
  void SetTRCNoCheck(char value) { noCheck = value; }

  // The initial-accessory marker lives in pad 0's entries whatever pad is named.
  void SetupInitialAccessoryPrep(int pad);
  void SetupInitialAccessory(int pad);
  bool CheckInitialAccessoryPrep(int pad) const;
  bool CheckInitialAccessory(int pad) const;
  void ClearInitialAccessoryPrep(int pad);
  void SetupInitialHoldingType(AccessoryType type) { holdingType = type; }

  // Once per step, before the game frame.
  void Update();

  u8 padEnabled;        // pads in use
  u8 padTrcEnforced;    // pads whose connection is checked
  u8 padRemoved;        // pads whose disconnect prompt is queued
  char escapable;       // Nunchuk prompts get a back button
  char lockToHolding;
  char noCheck;
  AccessoryType holdingType;  // what a pad held before a change
  s32 lastAccessoryEnabled[kPadCount];  // the confirmed requirement
  s32 accessoryEnabled[kPadCount];      // the current requirement
  s32 accessoryConfirming[kPadCount];   // a confirmation is pending
  u8 accessoryRemoved;  // pads whose accessory prompt is queued
  TRCMsgBox padDisconnectMsgBox[kPadCount];
  TRCMsgBox accessoryDisconnectMsgBox[kPadCount];
  bool dimmingEnabled;
  s32 dimmingRefCount;

 private:
  void RemovePrompts(int pad);
};

}  // namespace TRC
