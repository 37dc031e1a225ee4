// The game's view of up to four controllers for the console requirements:
// which port each slot holds, whether it is active, missing or just put back,
// and which port each player plays on. The UI movies hear "Pad N Unplugged"
// when a slot's pad goes missing and "Pad N Activated" when a port becomes
// active.
//
//   xTRCPadInsert(port);                 // a pad bound on a port
//   xTRCPadRemove(port);                 // let go: missing during play, moved to slot 0
//   for (int i = 0; i < 4; ++i) xTRCUpdate(i);   // each frame: re-insertion advances
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

enum _tagTRCState : int {
  TRC_Unknown = 0,
  TRC_PadMissing = 1,
  TRC_PadInserted = 2,
  TRC_PadActive = 3,
  TRC_PadPreInserted = 4,
  TRC_PadInvalidNoAnalog = 5,
  TRC_PadInvalidType = 6,
  TRC_DiskNotIdentified = 7,
  TRC_DiskIdentified = 8,
  TRC_DiskTrayOpen = 9,
  TRC_DiskTrayClosed = 10,
  TRC_DiskNoDisk = 11,
  TRC_DiskInvalid = 12,
  TRC_DiskRetry = 13,
  TRC_DiskFatal = 14,
};

enum _tagTRCPadState : int {
  TRC_PadStateUnknown = 0,
  TRC_PadStatePresent = 1,
  TRC_PadStateMissingDuringGameplay = 2,
  TRC_PadStateMissingDuringCutscene = 3,
  TRC_PadStateMissingDuringMainMenu = 4,
  TRC_PadStateMissingDuringMovie = 5,
  TRC_PadStateMissingDuringLoadSave = 6,
};

struct _tagTRCPadInfo {
  int id = -1;  // the port the slot holds, -1 for none
  _tagTRCState state = TRC_Unknown;
  _tagTRCPadState padstate = TRC_PadStateUnknown;
};

constexpr int kTRCPadSlots = 4;
extern _tagTRCPadInfo gTrcPad[kTRCPadSlots];
extern int gTrcPortPlayerMap[kTRCPadSlots];  // entry i: the port of player i, -1 for none

// The layer's reset after the game has set its pads' states (a pad made
// active, the attract mode's return to the title): the controller message
// goes; the slots' states, their order and the port-player map stay as the
// caller left them.
void xTRCReset();
// The table as at power-on: every slot free, the map empty, the controller
// message gone.
void xTRCPadsClear();

void xTRCPadInsert(int port);
void xTRCPadRemove(int port);
void xTRCPadSetState(int slot, _tagTRCState state);
void xTRCPadSetPadStatePort(int port, _tagTRCPadState padstate);
void xTRCSwapPorts(int port, int other);
void xTRCPadSetStatePadPort(int port, _tagTRCState state);

int xTRCPadGetPadPort(int slot);
_tagTRCState xTRCPadGetStateIdx(int slot);
_tagTRCPadState xTRCPadGetPadStateIdx(int slot);
// The pad state of the slot holding the port; 0 when none does.
_tagTRCPadState xTRCPadGetPadStatePort(int port);
// The state of the slot holding the port; 0 when none does.
_tagTRCState xTRCPadGetStatePort(int port);
bool xTRCPadIsPort(int port, _tagTRCState state);
// From slot i onward: on success i is the slot; else i is -1 and false.
bool xTRCPadFindFirst(int& i, _tagTRCState state);
bool xTRCPadFindFirstPadState(int& i, _tagTRCPadState padstate);
int xTRCPadCount(_tagTRCState state);
int xTRCPadCount(_tagTRCPadState padstate);
bool xTRCPadIsControlsDisabled();
int xTRCPadCountWereActiveTotal();
void xTRCPadReOrder();
void xTRCUpdate(int slot);
void xTRCResetPadStateToInserted(int player);
void xTRCResetAllPadStateToInserted();

// The controller message: "reconnect the controller of port N" on the
// system's message screen. A non-zero show queues it for the port (ports
// 0 to 3; others are ignored), 0 takes it away; one such message at a time.
// xTRCReset takes it away as well.
void xTRCPadDisplayMessage(int port, int show);
void xTRCClearPadMsg();
// The messages set up at start-up: the game starts without a controller
// message; the next xTRCPadDisplayMessage fills and queues it.
void xTRCInitMessages();

int xTRCPadGetPortPlayerMapOfPort(int port);
int xTRCPadGetPortWithPortPlayerMap(int i);
void xTRCPadSetPortPlayerMap(int port, int i);
