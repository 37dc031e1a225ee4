// The pad manager: the inputs of all players. For each of the four
// controller slots it owns one human input and one AI input, binds players
// to them, keeps each slot's game port (so that two controllers can swap
// roles), records the controllers the player chooses while the menus assign
// them, finds the balance board among the slots, chooses the debug pad and
// runs the join and drop questions of a multiplayer game.
//
//   zPlayerInputNS::padManager.StartUp();           // main initialisation, once
//   zPlayerInputUpdate();                           // every frame, menus included
//   zPlayerInput* in = zPlayerInputNS::padManager.SetNewPlayerToPort(player, 0);
//   if (zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad()) board->GetPadWeight();
//
// What the manager asks of the players themselves (their index, viewport,
// input, join and drop permission, the switch to AI control) goes through
// the player services (Game/App/zServices.h).
#pragma once

#include "Engine/TRC/TRCMessageBox.h"
#include "Game/Input/zPlayerInput.h"

namespace IO {
class Pad;
}
class zPlayerInputHuman;

class zPlayerInputPadMgr {
 public:
  static constexpr int kSlots = 4;

  struct PadData {
    zPlayerInput* pad = nullptr;
    zNetPlayer* owner = nullptr;  // null: free
    u32 gamePort = 0;
    u32 originalPort = 0;  // the slot index
    bool isPlaying = false;
  };

  zPlayerInputPadMgr();

  // Creates the four human and four AI inputs (main initialisation).
  void StartUp();
  // Back to the state after construction, the inputs forgotten (tests; the
  // inputs live in the game core's memory, which tests free as a whole).
  void ResetForTests();

  // The per-frame service: controller assignment, the inputs' updates, port
  // follow and the debug pad.
  void Update();
  // Pad status updates on or off: while off (loading screens, movies) the
  // human inputs neither bind nor release pads, except that a pad the
  // controller layer has taken away is always let go, and game ports stay.
  void UpdatePadStatus(bool on) { updatePadStatus = on; }

  // Scene set-up, reset and exit.
  void SceneSetup();
  void SceneReset();
  void SceneExit();

  zPlayerInput* SetNewPlayer(zNetPlayer* player, bool ai);
  zPlayerInput* SetNewPlayerToPort(zNetPlayer* player, int slot);
  bool ClearPlayer(zNetPlayer* player, bool);
  zPlayerInput* ClaimAIPad(zNetPlayer* player);
  zPlayerInput* RestoreHumanPad(zNetPlayer* player);

  bool AcquirePad(IO::Pad* pad);
  bool ReleasePad(IO::Pad* pad);

  int FindPadWithGamePort(u32 port) const;
  zPlayerInput* GetPadAtGamePort(u32 port) const;
  u32 GetGamePort(const zPlayerInput* input) const;
  zNetPlayer* GetPadOwner(const zPlayerInput* input) const;
  zNetPlayer* GetPlayerFromPlayerInput(const zPlayerInput* input) const;
  PadData* FindPadData(const zNetPlayer* player);
  bool isPlayerPlaying(int slot) const;
  bool IsAI(int slot) const;
  zPlayerInput* GetDebugPad() const;
  // The first bound, enabled human input on a balance board; null when none.
  zPlayerInput* GetBalancePad() const;

  zPlayerInput* CheckForJoinDrop(zNetPlayer* player);
  zPlayerInput* CheckForDrop(zNetPlayer* player, bool forceDrop);
  void RefreshPadMask(zNetPlayer* player);

  zPlayerInputHuman* Human(int slot) const;
  zPlayerInputAI* AI(int slot) const;

  u32 joinDropWait;
  float dropDelay;
  PadData humanPads[kSlots];
  PadData aiPads[kSlots];
  zPlayerInput* curDebugPad[kSlots];
  IO::Pad* acquiredPads[kSlots];
  bool updatePadStatus;
  bool resortPlayersToo;
  bool joinEnabled;
  zPlayerInputNS::Action joinButton;
  TRC::TRCMsgBox joinDropMsgBox;
  int joinDropBoxInUse;  // the slot whose owner the box asks about; -1 none
  // The join/drop objects of the scene, by uid (0: not found).
  u64 joinTextBoxScript;
  u64 joinTextBox;
  u64 noAchTextBox;

 private:
  void ChooseDebugPad();
  int SlotOfHumanOwner(const zNetPlayer* player) const;
};

namespace zPlayerInputNS {
extern zPlayerInputPadMgr padManager;
}

// The game's calls, each on the one pad manager.
void zPlayerInputUpdate();
void zPlayerInputSceneSetup();
void zPlayerInputReset();
void zPlayerInputSceneExit();
