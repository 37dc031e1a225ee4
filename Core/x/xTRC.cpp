/*
 * Tracks up to four controllers in gTrcPad and moves each through its states as pads leave and
 * return. A removed pad is marked missing; xTRCPadInsert makes it pre-inserted, and xTRCUpdate
 * takes it on to inserted and then active. Slots are positions, not identities: removal and
 * xTRCPadReOrder move whole entries, so the steps address a pad by its port. gTrcPortPlayerMap is
 * kept apart from the slots and does not move with them.
 */
#include "Core/x/xTRC.h"

#include <utility>

#include "Core/x/xGameHost.h"
#include "Core/x/xScreenFade.h"
#include "Engine/TRC/TRCMessageBox.h"

_tagTRCPadInfo gTrcPad[kTRCPadSlots];
int gTrcPortPlayerMap[kTRCPadSlots] = {-1, -1, -1, -1};

namespace {

// This table is indexed by slot in xTRCPadRemove, the next one by port in xTRCPadSetStatePadPort.
constexpr u32 kPadUnplugged[kTRCPadSlots] = {0x15597A19, 0xE9301B7C, 0xBD06BCDF, 0x90DD5E42};  // "Pad N Unplugged"
constexpr u32 kPadActivated[kTRCPadSlots] = {0xEFA1A23B, 0xC378439E, 0x974EE501, 0x6B258664};  // "Pad N Activated"

bool ValidSlot(int slot) { return slot >= 0 && slot < kTRCPadSlots; }

// The slot holding the port, -1 for none.
int SlotOfPort(int port) {
  for (int i = 0; i < kTRCPadSlots; ++i)
    if (gTrcPad[i].id == port) return i;
  return -1;
}

void FreeSlot(_tagTRCPadInfo& s) { s = _tagTRCPadInfo{}; }

const char* const kReconnectController[kTRCPadSlots] = {
    "=UI_TXT_RECONNECT_CONTROLLER_1", "=UI_TXT_RECONNECT_CONTROLLER_2", "=UI_TXT_RECONNECT_CONTROLLER_3",
    "=UI_TXT_RECONNECT_CONTROLLER_4"};

// One static object, so that adding and removing the message always name the same address.
TRC::TRCMsgBox& PadMessage() {
  static TRC::TRCMsgBox box;
  return box;
}

void MapRemove(int port) {
  for (int& p : gTrcPortPlayerMap)
    if (p == port) p = -1;
}

// A port already in the map keeps its entry; otherwise it takes the first empty one, and a full
// map stays unchanged. {2, -1, -1, -1} with port 0 becomes {2, 0, -1, -1}.
void MapAdd(int port) {
  for (int p : gTrcPortPlayerMap)
    if (p == port) return;
  for (int& p : gTrcPortPlayerMap)
    if (p == -1) {
      p = port;
      return;
    }
}

// One bubble pass set: slot j+1 moves before slot j while it has the wanted
// value and slot j has not; repeats until a pass swaps nothing. Answers
// whether anything moved.
template <class Wanted>
bool BubbleFront(Wanted wanted) {
  bool any = false;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int j = 0; j + 1 < kTRCPadSlots; ++j) {
      if (wanted(gTrcPad[j + 1]) && !wanted(gTrcPad[j])) {
        std::swap(gTrcPad[j], gTrcPad[j + 1]);
        swapped = any = true;
      }
    }
  }
  return any;
}

}  // namespace

void xTRCReset() { xTRCClearPadMsg(); }

void xTRCPadsClear() {
  for (_tagTRCPadInfo& s : gTrcPad) FreeSlot(s);
  for (int& p : gTrcPortPlayerMap) p = -1;
  xTRCClearPadMsg();
}

void xTRCPadDisplayMessage(int port, int show) {
  if (!show) {
    xTRCClearPadMsg();
    return;
  }
  if (!ValidSlot(port)) return;
  TRC::TRCMsgBox& box = PadMessage();
  box.message = kReconnectController[port];
  box.image = TRC::TRCMsgBox::Image_Caution;
  box.msgType = TRC::TRCMsgBox::MsgType_Controller;
  box.inputType = TRC::TRCMsgBox::InputTypeAllPads;
  TRC::MsgBoxManager::Instance.Add(&box);  // a box already queued keeps its place
}

void xTRCClearPadMsg() { TRC::MsgBoxManager::Instance.Remove(&PadMessage()); }

void xTRCInitMessages() { xTRCClearPadMsg(); }

void xTRCPadInsert(int port) {
  for (int i = 0; i < kTRCPadSlots; ++i) {
    // A pad coming back on its own port resumes its old entry, which keeps the missing pad state
    // that xTRCUpdate looks for.
    if (gTrcPad[i].id == port && gTrcPad[i].state == TRC_PadMissing) {
      xTRCPadSetStatePadPort(port, TRC_PadPreInserted);
      return;
    }
  }
  for (_tagTRCPadInfo& s : gTrcPad) {
    if (s.state == TRC_Unknown) {
      s.state = TRC_PadActive;
      s.padstate = TRC_PadStatePresent;
      s.id = port;
      return;
    }
  }
  // With no slot free, slot 0 takes the port and keeps its states.
  gTrcPad[0].id = port;
}

void xTRCPadRemove(int port) {
  const int i = SlotOfPort(port);
  if (i < 0) return;
  _tagTRCPadInfo& s = gTrcPad[i];
  // A pad that was neither in use nor already missing during play simply leaves its slot.
  if (s.state != TRC_PadActive && s.state != TRC_PadInserted && s.padstate != TRC_PadStateMissingDuringGameplay) {
    FreeSlot(s);
    return;
  }
  // The state is written directly, so the port stays in the player map and the returning pad finds
  // its player again.
  s.state = TRC_PadMissing;
  s.padstate = TRC_PadStateMissingDuringGameplay;
  xGameGetHost().EventToAllMovies(kPadUnplugged[i]);
  // The event above uses the slot held before this swap. From here on s names the other pad's
  // entry.
  std::swap(gTrcPad[0], gTrcPad[i]);
}

// A bare write: unlike xTRCPadSetStatePadPort it sends no event and leaves the player map alone.
void xTRCPadSetState(int slot, _tagTRCState state) {
  if (ValidSlot(slot)) gTrcPad[slot].state = state;
}

void xTRCPadSetPadStatePort(int port, _tagTRCPadState padstate) {
  for (_tagTRCPadInfo& s : gTrcPad)
    if (s.id == port) s.padstate = padstate;
}

// Works one way: present pads on port move to other, and slots already holding other keep it.
void xTRCSwapPorts(int port, int other) {
  for (_tagTRCPadInfo& s : gTrcPad)
    if (s.id == port && s.padstate == TRC_PadStatePresent) s.id = other;
}

void xTRCPadSetStatePadPort(int port, _tagTRCState state) {
  for (_tagTRCPadInfo& s : gTrcPad) {
    if (s.id != port) continue;
    const _tagTRCState was = s.state;
    s.state = state;
    if (state == TRC_PadActive && port >= 0 && port < kTRCPadSlots) xGameGetHost().EventToAllMovies(kPadActivated[port]);
    // Only the step between inserted and active touches the map; MapAdd ignores a port that never
    // left it.
    if (was == TRC_PadInserted && state == TRC_PadActive) MapAdd(port);
    if (was == TRC_PadActive && state == TRC_PadInserted) MapRemove(port);
  }
}

int xTRCPadGetPadPort(int slot) { return ValidSlot(slot) ? gTrcPad[slot].id : -1; }
_tagTRCState xTRCPadGetStateIdx(int slot) { return ValidSlot(slot) ? gTrcPad[slot].state : TRC_Unknown; }
_tagTRCPadState xTRCPadGetPadStateIdx(int slot) {
  return ValidSlot(slot) ? gTrcPad[slot].padstate : TRC_PadStateUnknown;
}

_tagTRCPadState xTRCPadGetPadStatePort(int port) {
  const int i = SlotOfPort(port);
  return i < 0 ? TRC_PadStateUnknown : gTrcPad[i].padstate;
}

_tagTRCState xTRCPadGetStatePort(int port) {
  const int i = SlotOfPort(port);
  return i < 0 ? TRC_Unknown : gTrcPad[i].state;
}

bool xTRCPadIsPort(int port, _tagTRCState state) {
  const int i = SlotOfPort(port);
  // A port without a slot counts as TRC_Unknown.
  return i < 0 ? state == TRC_Unknown : gTrcPad[i].state == state;
}

// To go on after a hit, pass i + 1; after slot 3 that is 4, which ends the search with -1.
bool xTRCPadFindFirst(int& i, _tagTRCState state) {
  for (int j = i < 0 ? 0 : i; j < kTRCPadSlots; ++j)
    if (gTrcPad[j].state == state) {
      i = j;
      return true;
    }
  i = -1;
  return false;
}

bool xTRCPadFindFirstPadState(int& i, _tagTRCPadState padstate) {
  for (int j = i < 0 ? 0 : i; j < kTRCPadSlots; ++j)
    if (gTrcPad[j].padstate == padstate) {
      i = j;
      return true;
    }
  i = -1;
  return false;
}

int xTRCPadCount(_tagTRCState state) {
  int n = 0;
  for (const _tagTRCPadInfo& s : gTrcPad) n += s.state == state;
  return n;
}

int xTRCPadCount(_tagTRCPadState padstate) {
  int n = 0;
  for (const _tagTRCPadInfo& s : gTrcPad) n += s.padstate == padstate;
  return n;
}

bool xTRCPadIsControlsDisabled() { return false; }

int xTRCPadCountWereActiveTotal() {
  const int a = xTRCPadCount(TRC_PadActive);
  const int m = xTRCPadCount(TRC_PadMissing);
  const int g = xTRCPadCount(TRC_PadStateMissingDuringGameplay);
  if (a == 0 && m == 0 && g == 0) return 0;
  // A removed pad counts in both m and g, so the two are compared separately, not added: one
  // active and one removed pad give a = 1, m = 1, g = 1 and the answer 2.
  if (a == 2 || (a == 1 && (m == 1 || g == 1)) || m == 2 || g == 2) return 2;
  return 1;
}

// Later passes end up further forward. Unknown, active, missing during gameplay becomes missing,
// active, unknown. The last pass runs only when the one before it moved nothing.
void xTRCPadReOrder() {
  BubbleFront([](const _tagTRCPadInfo& s) { return s.state == TRC_PadActive; });
  BubbleFront([](const _tagTRCPadInfo& s) { return s.state == TRC_PadPreInserted; });
  if (!BubbleFront([](const _tagTRCPadInfo& s) { return s.padstate == TRC_PadStateMissingDuringGameplay; }))
    BubbleFront([](const _tagTRCPadInfo& s) { return s.state == TRC_PadMissing; });
}

// At most one step per call: pre-inserted to inserted, or inserted to active.
void xTRCUpdate(int slot) {
  if (!ValidSlot(slot)) return;
  _tagTRCPadInfo& s = gTrcPad[slot];
  if (s.padstate != TRC_PadStateMissingDuringGameplay) return;
  if (s.state == TRC_PadPreInserted) {
    xTRCPadSetStatePadPort(s.id, TRC_PadInserted);
    xTRCPadReOrder();
  } else if (s.state == TRC_PadInserted) {
    const int port = s.id;
    xTRCPadSetStatePadPort(port, TRC_PadActive);
    xTRCPadSetPadStatePort(port, TRC_PadStatePresent);
    xTRCPadReOrder();
    xGameHost& host = xGameGetHost();
    // Input returns to the UI only when no other pad is missing and no cinematic, fade or movie is
    // running.
    if (xTRCPadCount(TRC_PadMissing) == 0 && !host.CinematicRunning() && !xScreenFade_FadeInProgress() &&
        !host.FullScreenMoviePlaying()) {
      host.SetAllowUIInput(true);
      host.SetUIDisabledWhenPadMissing(false);
    }
  }
}

void xTRCResetPadStateToInserted(int player) {
  if (player < 0 || player >= kTRCPadSlots) return;
  const int port = gTrcPortPlayerMap[player];
  xGameHost& host = xGameGetHost();
  // A player still on the mapped port keeps the pad as it is.
  if (port == -1 || port == host.PlayerPort(player)) return;
  const int i = SlotOfPort(port);
  if (i < 0) return;
  _tagTRCPadInfo& s = gTrcPad[i];
  if (s.state == TRC_PadActive && s.padstate == TRC_PadStatePresent) {
    s.state = TRC_PadInserted;
    MapRemove(port);
  } else if (host.PlayerPort(0) == -1 || s.state == TRC_PadMissing) {
    FreeSlot(s);
    MapRemove(port);
  }
}

void xTRCResetAllPadStateToInserted() {
  for (int p = 0; p < kTRCPadSlots; ++p) xTRCResetPadStateToInserted(p);
  const int port = xGameGetHost().PlayerPort(0);
  if (port == -1) return;
  const int i = SlotOfPort(port);
  if (i >= 0)
    gTrcPad[i].state = gTrcPad[i].padstate == TRC_PadStateMissingDuringGameplay ? TRC_PadMissing : TRC_PadActive;
  xTRCPadReOrder();
}

int xTRCPadGetPortPlayerMapOfPort(int port) {
  for (int i = 0; i < kTRCPadSlots; ++i)
    if (gTrcPortPlayerMap[i] == port) return i;
  return -1;
}

int xTRCPadGetPortWithPortPlayerMap(int i) { return ValidSlot(i) ? gTrcPortPlayerMap[i] : -1; }

void xTRCPadSetPortPlayerMap(int port, int i) {
  if (ValidSlot(i)) gTrcPortPlayerMap[i] = port;
}
