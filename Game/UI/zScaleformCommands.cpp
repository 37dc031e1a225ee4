// The movie commands of the game's own categories (fscommand, through
// zScaleform::SendEvent): menus, controllers and console-requirement checks,
// friends, game flow, saving, sound and system; the asynchronous answers of
// the friend list and the network check. The fitness layer registers its
// own categories ("KWOB", "STAT", "CHAL").
#include "Core/x/xEvent.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xstransvc.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCPadManager.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Engine/UI/Strings.h"
#include "Game/App/zCheat.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zScaleformCalls.h"
#include "Game/UI/zUIMgr.h"
#include "Game/World/zCheckpoint.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zScaleformCalls {

// --- Replies ------------------------------------------------------------------------------------

Reply::Reply(unsigned n) : count(n), values(n ? new GFxValue[n] : nullptr) {}
// A reply of size 0 holds a null array, which delete[] accepts. Copying is deleted in the class,
// so the array has a single owner.
Reply::~Reply() { delete[] values; }
// There is no bounds check here, unlike in Text, Uid and Format: the caller must keep i below
// Size().
GFxValue& Reply::operator[](unsigned i) { return values[i]; }

// The value refers to the given characters until Send turns them into a string of the movie, so
// the text has to last at least that long.
void Reply::Text(unsigned i, const char* text) {
  if (i < count) values[i] = GFxValue(text ? text : "");
}

// Slot numbers start again at 0 for each Reply, so two replies alive at once would write over each
// other's texts. Index nextSlot needs nextSlot + 1 slots, and the index moves on only when a slot
// was had, so a failed attempt can be repeated.
char* Reply::Slot() {
  zScaleformNS::TempStr::AllocIfNeeded(nextSlot + 1);
  char* s = zScaleformNS::TempStr::Get(nextSlot);
  if (s) ++nextSlot;
  return s;
}

// The longest result, "0x" with 16 digits and the terminator, takes 19 of the slot's 40 bytes. The
// # flag adds no prefix to zero, so uid 0 becomes "0". Without a slot the element stays undefined.
void Reply::Uid(unsigned i, u64 uid) {
  if (i >= count) return;
  char* s = Slot();
  if (!s) return;
  std::snprintf(s, zScaleformNS::kTempStrSize, "%#llx", static_cast<unsigned long long>(uid));
  values[i] = GFxValue(static_cast<const char*>(s));
}

// Text beyond 39 characters is cut to fit the slot. The index is tested before a slot is taken, so
// an element out of range uses none up.
void Reply::Format(unsigned i, const char* format, ...) {
  if (i >= count) return;
  char* s = Slot();
  if (!s) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s, zScaleformNS::kTempStrSize, format, ap);
  va_end(ap);
  values[i] = GFxValue(static_cast<const char*>(s));
}

void Reply::Send(zScaleform* owner, const char* arrayPath, const char* function) const {
  if (!owner) return;
  // The texts become the movie's own now: the slots serve the next reply,
  // which may come before this one reaches the movie.
  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();
  Scaleform::ViewNode* view = coord ? coord->GetMovieByAsset(owner) : nullptr;
  if (view && view->pMovieUpd)
    for (unsigned i = 0; i < count; ++i)
      if (values[i].IsString() && !values[i].IsManagedValue()) {
        // Managed strings are left alone because they already belong to a movie. The method is
        // const, but that covers the pointer and not the elements, so they can be replaced in
        // place.
        GFxValue text;
        view->pMovieUpd->CreateString(&text, values[i].GetString());
        values[i] = text;
      }
  // The array has to be set before the function is invoked, because the function is the movie's
  // signal to read it.
  if (arrayPath) Scaleform::SFWrap_SetASArray(owner, arrayPath, count, values);
  if (function) InvokeMovie(owner, function);
}

void InvokeMovie(zScaleform* owner, const char* function) {
  // The cast chooses the overload that takes texts; a bare nullptr would fit the one taking
  // GFxValue arguments as well.
  if (owner) Scaleform::SFWrap_InvokeASFunc(owner, function, 0, static_cast<const char**>(nullptr));
}

void InvokeMovie(zScaleform* owner, const char* function, double number) {
  if (!owner) return;
  const GFxValue arg(number);
  Scaleform::SFWrap_InvokeASFunc(owner, function, 1, &arg);
}

void InvokeMovie(zScaleform* owner, const char* function, const char* text) {
  if (!owner) return;
  const char* args[] = {text ? text : ""};
  Scaleform::SFWrap_InvokeASFunc(owner, function, 1, args);
}

// Bit 0x80 overrides the port bits: curPads 0x83 gives the UI manager's mask as it is now, not
// ports 0 and 1.
u32 PadMask(const zScaleform* self) {
  return (self->curPads & 0x80) ? zUIMgrGetActivePadMask() : self->curPads;
}

// The switch itself is set for any port that is not negative; the tests after it decide just about
// the feedback. They also limit the port to 0-3 before it is used as a shift count.
void RumbleFeedback(zScaleform* self, int port, bool on, bool needActivePad) {
  xRumble::Manager& rumble = xRumble::Manager::Get();
  if (port >= 0) rumble.EnableRumbling(static_cast<u32>(port), on);
  if (!on || port < 0 || port > 3 || !self->rumbleEmitter || !(PadMask(self) & (1u << port))) return;
  if (needActivePad && xTRCPadGetStatePort(port) != TRC_PadActive) return;
  // The emitter is stored as a plain xBase, so the cast confirms its type; an object of another
  // type gives no feedback.
  if (auto* emitter = dynamic_cast<xRumble::emitterBase*>(self->rumbleEmitter))
    rumble.Add(static_cast<u32>(port), emitter->GetInstance());
}

bool IsTrue(const char* arg) { return arg && std::strcmp(arg, "true") == 0; }

// The cast gives null both for a name that is not found and for an object that is no movie, so
// callers need one test.
zScaleform* FindMovie(const char* name) { return dynamic_cast<zScaleform*>(zSceneFindObject(name)); }

bool MessageBoxVisible() {
  return g_gameInterface.IsMessageBoxVisible();
}

// The pointer merely tells whether a dispatcher was found; the event is addressed by the uid in
// the movie's asset.
void SendToDispatcher(zScaleform* self, u32 event, Vuva::EventAny* param) {
  if (self->dispatcher) zEntEvent(static_cast<u64>(self->MovieAsset()->dispatcher), event, param);
}

TRC::TRCPadManager* PadManager() { return TRC::trcModule ? &TRC::trcModule->trcPadManager : nullptr; }

// The one-entry tables of the globals, by player: entry 0 only.
int* PlayerPortEntry(int* table, int player) { return player == 0 ? &table[0] : nullptr; }

}  // namespace zScaleformCalls

using namespace zScaleformCalls;

namespace {

using Pads = TRC::TRCPadManager;

// These words must equal the ones the receiving objects test for, so they cannot be renumbered
// here alone.
constexpr u32 kEventPlayMovie = 0xEC3F0680;
constexpr u32 kEventTeleportPlayer = 0x369498B4;
constexpr u32 kEventControlOn = 0xA7CE2290;
constexpr u32 kEventSelectUser = 0x0EAF5CFF;
constexpr u32 kEventPlayByName = 0xDC750B31;
constexpr u32 kEventStopByName = 0x6A05C10F;
constexpr u32 kEventPauseByName = 0x336C0FCB;
constexpr int kAttractVideo = 110;
constexpr int kVideoNameSize = 28;
constexpr int kNetMessageSize = 1024;

int Port0() { return globals.playerPort[0]; }
// Text that does not start with a number reads as 0, so a handler cannot tell it from "0". An
// empty argument reads as 0 as well, which is why some handlers test arg[0] first.
int Num(const char* arg) { return std::atoi(arg); }

// A port argument, or port 0 of the globals when it is empty.
int PortOrFirst(const char* arg) { return arg[0] ? Num(arg) : Port0(); }

// The sign is tested before the cast: port -1, which stands for no port, would otherwise become
// 4294967295.
zPlayerInput* PadAt(int port) { return port < 0 ? nullptr : zPlayerInputNS::GetPadAtGamePort(static_cast<u32>(port)); }

void PlayObject(const char* name) {
  if (zScaleform* m = FindMovie(name)) m->Play();
}

// --- "MENU" --------------------------------------------------------------------------------------

void RunScaleform(zScaleform* self, const char* arg) {
  // The movie object carries the suffix: the argument "Options" looks for "Options_ref".
  char name[128];
  std::snprintf(name, sizeof name, "%s_ref", arg);
  zScaleform* m = FindMovie(name);
  if (!m) return;
  // Both masks of the new movie come from the caller's pointer mask, not from its pad mask, so a
  // pad without a pointer in the calling movie does not drive the new one.
  m->curPads = m->curPointers = self->curPointers;
  // Plays nest by a count, so a second Play here would make the movie outlast its own single Stop.
  // The masks above are still renewed for a movie that runs already.
  if (m->playRefCount == 0) m->Play();
}

void SubSignOut(zScaleform*, const char*) { globals.autoSavePlayerPort[0] = 0; }
void ParsedOnly(zScaleform*, const char* arg) { (void)Num(arg); }
// Entries that use this handler are found and counted like others, so a movie may send these names
// without any result.
void NoEffect(zScaleform*, const char*) {}

void RunPauseMenu(zScaleform*, const char*) {
  // The fitness layer can hold the pause menu back with the same answer that holds back Quit.
  if (!zScaleformFitness().CanQuit()) return;
  const u64 uid = Hud::ScenePauseMenuUID();
  // Uid 0 means that the scene names no pause menu, so no search is made for it.
  if (auto* m = uid ? dynamic_cast<zScaleform*>(zSceneFindObject(uid)) : nullptr) m->Play();
}

void MenuStop(zScaleform* self, const char*) { self->Stop(true); }

void Restart(zScaleform* self, const char*) {
  // With false, the movie's Stop links do not fire, since it comes straight back. The sounds are
  // stopped between Stop and Play so that those started by the new run are not cut. If the old run
  // is still shutting down, Play returns false and the movie's update starts it later.
  self->Stop(false);
  zSoundModule& sound = GlobalGetSoundModule();
  for (const char* c : {"UI", "UImusic", "UIdialog", "UIcine"}) sound.SoundCategoryStopAllEvents(c);
  self->Play();
}

void AnimFinished(zScaleform*, const char* arg) {
  // The movie reports the end of its box animations here: the way out means closed and the way in
  // means opened. Other animation names are ignored.
  if (std::strcmp(arg, "MessageBoxOut") == 0) g_gameInterface.MessageBoxClosed();
  if (std::strcmp(arg, "MessageBoxIn") == 0) g_gameInterface.MessageBoxOpened();
}

void SetChooseSceneByTime(zScaleform*, const char* arg) { globals.chooseSceneByTime = static_cast<char>(Num(arg)); }

void PlayAttractVideo(zScaleform* self, const char*) {
  // While the system message box is up the request is dropped, not kept for later.
  if (MessageBoxVisible()) return;
  Vuva::EventAny p(4);
  p.SetS32(0, kAttractVideo);
  SendToDispatcher(self, kEventPlayMovie, &p);
}

void PlayMotionPlusVideo(zScaleform*, const char*) {
  // Video settings are latched by VIFlush and take effect at the next retrace, so the wait makes
  // sure that the screen is black before the other program starts. A successful OSExecl does not
  // return.
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
  OSExecl("/sys/mpls_movie/player.dol", "", "", "ASPECT_RATIO_AUTO", nullptr);
  // The launch came back: the screen is given back instead of staying black.
  VISetBlack(FALSE);
  VIFlush();
}

void PlayVideo(zScaleform* self, const char* arg) {
  char name[kVideoNameSize + 1];
  // The fixed text takes 25 characters, which leaves 3 of the 28 for the argument: "110" fits
  // exactly. A fourth character would cut the end of the name, so the subtitles object would not
  // be found.
  std::snprintf(name, sizeof name, "Movie%s_Subtitles_reference", arg);
  const xBase* subtitles = zSceneFindObject(name);
  // The same event as in PlayAttractVideo with a longer block: the video number at offset 0 and
  // the subtitles object's uid at offset 16, 0 when there is none.
  Vuva::EventAny p(24);
  p.SetS32(0, Num(arg));
  p.SetU64(16, subtitles ? subtitles->id : 0);
  SendToDispatcher(self, kEventPlayMovie, &p);
}

void ShowCreditsScreen(zScaleform*, const char*) { PlayObject("CreditsText_ref"); }
void ShowSellScreen(zScaleform*, const char*) { PlayObject("DEMO_SellScreen_reference"); }
// This just raises a flag; the command returns and the movie goes on until the flag is acted on.
void ExitDemo(zScaleform*, const char*) { System::gSysForceExit = true; }

// A system message box held by a dispatcher: built on first use, reused.
struct HeldMessageBox {
  TRC::TRCMsgBox box;
  char text[kNetMessageSize] = {};
  // The text is copied because the box keeps a pointer to it, while the argument belongs to the
  // caller. The manager receives the address of the box, so a holder must outlive the call; both
  // users make it static. Showing the same holder again replaces its text.
  void Show(const char* message, TRC::TRCMsgBox::ImageType image) {
    std::snprintf(text, sizeof text, "%s", message);
    box.message = text;
    box.yesText = "=MNUS_NAVHELP_ACCEPT";
    box.image = image;
    box.promptType = TRC::TRCMsgBox::Button_OK;
    box.msgType = TRC::TRCMsgBox::MsgType_LowPriority;
    box.responseType = static_cast<TRC::TRCMsgBox::ResponseType>(1);
    box.inputType = TRC::TRCMsgBox::InputTypeAllPads;
    TRC::MsgBoxManager::Instance.Add(&box);
  }
};

void ShowSimpleMessage(zScaleform*, const char* arg) {
  static HeldMessageBox held;
  held.Show(arg, TRC::TRCMsgBox::Image_None);
}

void SetStartScreen(zScaleform*, const char* arg) { zScaleformNS::sMenuStartScreen = Num(arg); }
void Unclear(zScaleform* self, const char*) { self->Unclear(); }

// --- "BLNC" --------------------------------------------------------------------------------------

void ResetZeroPoint(zScaleform*, const char*) {
  if (zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad()) board->ResetZeroPoint();
}
void CalculateAvgWeight(zScaleform*, const char*) {
  if (zPlayerInput* board = zPlayerInputNS::padManager.GetBalancePad()) board->CalculateBalanceBoardAvgWeight();
}

// --- "CTRL" --------------------------------------------------------------------------------------

template <void (*Fn)(Pads&, const char*)>
void WithPads(zScaleform*, const char* arg) {
  // Adapts a function that takes the pad manager to the CommandFn signature, with the function as
  // a template argument so that a plain pointer fits the table. Without the module the command
  // does nothing.
  if (Pads* pm = PadManager()) Fn(*pm, arg);
}

void GetPadLock(zScaleform*, const char*) {
  // Port 0 and mask 1 must agree: bit 0 of the mask stands for port 0.
  UIMgr::noPressStart = false;
  globals.playerPort[0] = 0;
  zUIMgrSetActivePadMask(1);
}

void DisableAll(Pads& pm, const char*) { pm.DisableAllPadActivity(); }
// Acts on the port of player 0, whatever the argument says; EnableTRC below takes the port number
// from the argument.
void EnforceTRC(Pads& pm, const char*) { pm.EnforcePadActivity(Port0()); }
void EnableButtonInput(zScaleform* self, const char*) { self->buttonInputEnabled = true; }
void DisableButtonInput(zScaleform* self, const char*) { self->buttonInputEnabled = false; }
void BackOut(Pads& pm, const char*) { pm.SetEscapable(1); }
void BackOutOver(Pads& pm, const char*) { pm.SetEscapable(0); }
// This command and the next work on the port held in the globals, so a change of playerPort[0]
// between a pair of commands would make them act on different pads.
void AllOpen(Pads& pm, const char*) { pm.SetupInitialAccessory(Port0()); }
void NotWaiting(Pads& pm, const char*) { pm.ClearInitialAccessoryPrep(Port0()); }
void MotionReady(Pads& pm, const char*) { pm.SetLockToHolding(1); }
void MotionSelected(Pads& pm, const char*) { pm.SetLockToHolding(0); }
void AllWaiting(Pads& pm, const char*) {
  pm.DisablePadTRC(Port0());
  pm.SetupInitialAccessoryPrep(Port0());
}
void EnableTRC(Pads& pm, const char* arg) { pm.EnforcePadActivity(Num(arg)); }

// Player i's first or second port, when i selects the tables' one entry and
// the port is not negative.
bool PlayerPort(const char* arg, bool second, int* port) {
  // The argument is a player index, not a port, and any index but 0 fails. On failure *port is not
  // written, so callers must test the result before using it.
  const int* p = PlayerPortEntry(second ? globals.playerPort2 : globals.playerPort, Num(arg));
  if (!p || *p < 0) return false;
  *port = *p;
  return true;
}

void EnablePlayerTRC(Pads& pm, const char* arg) {
  int port;
  if (PlayerPort(arg, false, &port)) pm.EnforcePadActivity(port);
}
void DisablePlayerTRC(Pads& pm, const char* arg) {
  // The two ports are looked up separately, so a player without a second port still has the first
  // one disabled.
  int port;
  if (PlayerPort(arg, false, &port)) pm.DisablePadActivity(port);
  if (PlayerPort(arg, true, &port)) pm.DisablePadActivity(port);
}
void EnableTRCPort2(Pads& pm, const char* arg) {
  int port;
  if (PlayerPort(arg, true, &port)) pm.EnforcePadActivity(port);
}
void DisableTRCPort2(Pads& pm, const char* arg) {
  int port;
  if (PlayerPort(arg, true, &port)) pm.DisablePadActivity(port);
}

// The accessories of a pad: one enabled, the other two disabled.
void OnlyAccessory(zPlayerInput* pad, Pads::AccessoryType keep) {
  // AccessoryType_None matches none of the three tests, so it disables them all; RevertConfirm
  // relies on that.
  if (!pad) return;
  if (keep == Pads::AccessoryType_Nunchuk) pad->EnableWiiNunchuk(); else pad->DisableWiiNunchuk();
  if (keep == Pads::AccessoryType_Classic) pad->EnableWiiClassicController(); else pad->DisableWiiClassicController();
  if (keep == Pads::AccessoryType_GameCube) pad->EnableGamecubeController(); else pad->DisableGamecubeController();
}

void ConfirmConfirm(Pads& pm, const char* arg) {
  // The state is read before the confirmation is recorded, so the choice below rests on what held
  // when the command came in. Outside this preparation the command records the confirmation and
  // does no more.
  const bool prep = pm.CheckInitialAccessoryPrep(Port0());
  pm.SetPadAccessoryConfirm(Num(arg));
  if (!prep) return;
  zPlayerInput* pad = PadAt(Port0());
  // The order is a priority: Nunchuk first, then GameCube, with Classic as the fallback when
  // neither is active. Just the Nunchuk branch also enables the accessory's activity in the pad
  // manager.
  if (pm.CheckAccessoryActivity(Port0(), Pads::AccessoryType_Nunchuk)) {
    OnlyAccessory(pad, Pads::AccessoryType_Nunchuk);
    pm.EnableAccessoryActivity(Port0(), Pads::AccessoryType_Nunchuk);
  } else if (pm.CheckAccessoryActivity(Port0(), Pads::AccessoryType_GameCube)) {
    OnlyAccessory(pad, Pads::AccessoryType_GameCube);
  } else {
    OnlyAccessory(pad, Pads::AccessoryType_Classic);
  }
}

// The argument is a port number; ClearConfirm below takes back the same setting with 0.
void WaitForConfirm(Pads& pm, const char* arg) { pm.SetPadAccessoryChangeConfirm(Num(arg), 1); }
void ClearConfirm(Pads& pm, const char* arg) { pm.SetPadAccessoryChangeConfirm(Num(arg), 0); }

void RevertConfirm(Pads& pm, const char*) {
  // The Nunchuk's activity is asked for before the accessories are disabled, while the answer
  // still describes the state being given up.
  if (pm.CheckAccessoryActivity(Port0(), Pads::AccessoryType_Nunchuk)) IO::PadNative::DPDOff();
  OnlyAccessory(PadAt(Port0()), Pads::AccessoryType_None);
}

void SetRumbleState(zScaleform* self, const char* arg) {
  // Any text but "true" switches rumble off. All four ports are switched, but feedback goes to
  // those in the movie's pad mask that have an active pad.
  const bool on = IsTrue(arg);
  for (int port = 0; port < 4; ++port) RumbleFeedback(self, port, on, true);
}

void PointerEvent(zScaleform* self, u32 event, const char* arg, bool toOverlay) {
  Vuva::EventAny p(4);
  p.SetS32(0, Num(arg));
  // The dispatcher is told even when the movie has no pointer overlay. The overlay gets its own
  // copy of the event with this movie as the sender.
  SendToDispatcher(self, event, &p);
  if (toOverlay && self->pointers) zEntEvent(self, self->pointers, event, &p);
}

void EnablePointers(zScaleform* self, const char* arg) {
  // The flag is set whatever the argument holds; the number is just passed on in the event.
  self->mPointerEnabled = 1;
  PointerEvent(self, zScaleformEvents::EnablePointers, arg, true);
}

void DisablePointers(zScaleform* self, const char* arg) {
  // The flag is cleared when one of the low four bits is set: "3" clears it, while "16" leaves it
  // as it is. The event is sent in both cases.
  if (Num(arg) & 0xF) self->mPointerEnabled = 0;
  PointerEvent(self, zScaleformEvents::DisablePointers, arg, true);
}

// Hiding goes to the dispatcher alone and leaves mPointerEnabled as it was.
void HidePointers(zScaleform* self, const char* arg) { PointerEvent(self, zScaleformEvents::HidePointers, arg, false); }

// The controller port of player i's input; false without one.
bool InputPort(const char* arg, u32* port) {
  // Without a player container, a player or an input the answer is false and *port stays unset.
  const zNetPlayer* p = globals.players ? (*globals.players)[Num(arg)] : nullptr;
  zPlayerInput* in = p ? const_cast<zNetPlayer*>(p)->GetPlayerInput() : nullptr;
  if (!in) return false;
  *port = in->GetPlayerInputPort();
  // Callers shift 1u by this port, and a shift by 32 or more is undefined. In that case *port has
  // been written, so the result is what callers must go by.
  return *port < 32;
}

void AddInput(zScaleform* self, const char* arg) {
  u32 port;
  if (!InputPort(arg, &port)) return;
  // Port 2 adds bit 4 to both masks. If curPads already holds 0x80, PadMask keeps answering with
  // the UI manager's mask and the added pad bit does not show there.
  self->curPads |= 1u << port;
  self->curPointers |= 1u << port;
}

void RemoveInput(zScaleform* self, const char* arg) {
  u32 port;
  if (!InputPort(arg, &port)) return;
  self->curPads &= ~(1u << port);
  self->curPointers &= ~(1u << port);
}

// This empties the 0x80 bit too, so the movie no longer follows the UI manager's active pads until
// ResetInput or a new mask brings the bit back.
void ClearInput(zScaleform* self, const char*) { self->curPads = self->curPointers = 0; }
void ResetInput(zScaleform* self, const char*) {
  // Goes back to the masks of the asset, which drops what AddInput, RemoveInput or RunScaleform
  // changed.
  self->curPads = self->MovieAsset()->padInput;
  self->curPointers = self->MovieAsset()->pointerInput;
}

void WMPCalibration(zScaleform*, const char* arg) {
  // An empty argument means the port of player 0; a port without a pad is ignored.
  if (zPlayerInput* pad = PadAt(PortOrFirst(arg))) pad->ForceWMPCalibration();
}
void EnableMotionPlus(zScaleform*, const char* arg) {
  if (zPlayerInput* pad = PadAt(PortOrFirst(arg))) pad->EnableWiiMotionPlus(true);
}
void DisableMotionPlus(zScaleform*, const char* arg) {
  if (zPlayerInput* pad = PadAt(PortOrFirst(arg))) pad->DisableWiiMotionPlus();
}

void EnableWiiNunchuck(Pads& pm, const char* arg) {
  const int port = PortOrFirst(arg);
  // This must come before EnableAccessoryActivity below: DPDOn is called on the change to the
  // Nunchuk alone, and just for player 0's port.
  if (port == Port0() && !pm.CheckAccessoryActivity(port, Pads::AccessoryType_Nunchuk)) IO::PadNative::DPDOn();
  if (zPlayerInput* pad = PadAt(port)) {
    pad->DisableWiiClassicController();
    pad->DisableGamecubeController();
  }
  // The activity is recorded in the pad manager even when no pad object was found for the port.
  pm.EnableAccessoryActivity(port, Pads::AccessoryType_Nunchuk);
}

void EnableOther(Pads& pm, const char* arg, Pads::AccessoryType keep) {
  const int port = PortOrFirst(arg);
  // The reverse of EnableWiiNunchuck: DPDOff is called if the Nunchuk was active on player 0's
  // port up to now. The pad manager's activity record is left unchanged here.
  if (port == Port0() && pm.CheckAccessoryActivity(port, Pads::AccessoryType_Nunchuk)) IO::PadNative::DPDOff();
  OnlyAccessory(PadAt(port), keep);
}
void EnableClassic(Pads& pm, const char* arg) { EnableOther(pm, arg, Pads::AccessoryType_Classic); }
void EnableGameCube(Pads& pm, const char* arg) { EnableOther(pm, arg, Pads::AccessoryType_GameCube); }
void DPDForceOff(zScaleform*, const char*) { IO::PadNative::DPDForceOff(); }
void DPDOn(zScaleform*, const char*) { IO::PadNative::DPDOn(); }

// --- "FRND" --------------------------------------------------------------------------------------

class UpdateFriendListCallback : public IO::UpdateFriendListContext {
 public:
  void Completed() override {
    const unsigned n = IO::friendListMod.GetNumFriends();
    // Each friend takes two elements, the name and then the id: friend 3 fills elements 6 and 7.
    Reply r(2 * n);
    for (unsigned j = 0; j < n; ++j) {
      r.Text(2 * j, IO::friendListMod.GetName(j));
      unsigned long long id = 0;
      // A friend whose id cannot be read keeps its row with the second element undefined, so the
      // rows after it do not shift.
      if (!IO::friendListMod.GetID(j, &id)) continue;
      if (char* s = r.Slot()) {
        // The text is written into a temporary slot, so kIdStringSize must not exceed the slot's
        // 40 bytes.
        IO::FriendListModule::FriendIdToString(id, s, IO::FriendListModule::kIdStringSize);
        r[2 * j + 1] = GFxValue(static_cast<const char*>(s));
      }
    }
    r.Send(owner, "_root.mainMenu.friendData", "_root.mainMenu.UpdateFriendData");
  }
  // The movie that asked last. A new request replaces it, so an answer still on its way goes to
  // the newer movie.
  zScaleform* owner = nullptr;
};
// One object for the whole run: the module is given its address and may answer long after the
// command has returned.
UpdateFriendListCallback gFriendList;

void UpdateFriendList(zScaleform* self, const char*) {
  gFriendList.owner = self;
  IO::friendListMod.UpdateFriendList(&gFriendList);
}
void GetFriendList(zScaleform* self, const char*) {
  // Answers at once from the list the module holds now, without asking for an update, by running
  // the completion directly.
  gFriendList.owner = self;
  gFriendList.Completed();
}

// --- "GAME" --------------------------------------------------------------------------------------

void RestorePrevPlayerUI() {
  // -1 means that nothing was put aside. Setting it back to -1 makes a second call harmless, so
  // both Unpause and Quit may call this.
  if (globals.prevPlayerUI < 0) return;
  globals.playerUI = globals.prevPlayerUI;
  globals.prevPlayerUI = -1;
}

void Unpause(zScaleform*, const char*) {
  RestorePrevPlayerUI();
  globals.nextPadIndex = -1;
  // The player is restored even when a message box is up; the box holds back just the return to
  // play and the release of the paused movies.
  if (MessageBoxVisible()) return;
  zGameStateSwitch(Vuva::eState_Game_Playing);
  zScaleform::PauseMoviesForMenu(false);
}

void ControlOn(zScaleform*, const char*) {
  if (!globals.sceneCur) return;
  // The event goes to each player object of the scene, not to player 0 alone.
  globals.sceneCur->ForEachObject([](xBase* o) {
    if (o->baseType == kBaseTypePlayer) zEntEvent(o, kEventControlOn);
  });
}

// The front-end menu scene's path.
const char* MenuScenePath() { return "/jorv/global_scenes/mnus"; }

void Quit(zScaleform*, const char*) {
  if (!zScaleformFitness().CanQuit()) return;
  if (zGameModeGet() == 1) zGameStateSwitch(Vuva::eState_Game_Playing);
  // The target is noted as pending, and the commands below still run with the current scene.
  if (globals.sceneCur) globals.sceneCur->pendingPortal.Set(MenuScenePath());
  if (Pads* pm = PadManager()) {
    // All pads are released first and then player 0's port is enforced again, so that one pad is
    // still watched on the way to the menu.
    pm->DisableAllPadActivity();
    pm->EnforcePadActivity(Port0());
  }
  // The player is put back before the save is requested, because the save commands choose their
  // slot through playerUI.
  RestorePrevPlayerUI();
  zSaveFacade().ForceNextSave();
  zSceneSaveGameIfPossible();
}

void ActivatePortalWidget(zScaleform* self, const char* arg) {
  xBase* to = zSceneFindObject(arg);
  // A name that is not in the scene is ignored; the sender of the event is this movie.
  if (!to) return;
  Vuva::EventAny p(2);
  zEntEvent(self, to, kEventTeleportPlayer, &p);
}

void Reload(zScaleform*, const char*) {
  if (globals.sceneCur) globals.sceneCur->pendingPortal.Reload();
}

void Portal(zScaleform*, const char* arg) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  const u32 target = zScenePathToID(arg);
  // Compares scene ids, not path texts. A portal to the scene already running does nothing; Reload
  // is the command for that.
  if (target == scene->sceneID) return;
  scene->pendingPortal.Set(arg);
  // In any other mode the command ends here with the portal pending, so PlayerQuit is told of a
  // move to the menu scene just when the command came in mode 1.
  if (zGameModeGet() != 1) return;
  zGameStateSwitch(Vuva::eState_Game_Playing);
  if (target == kMenuSceneID) zScaleformFitness().PlayerQuit();
}

void PortalToIndex(zScaleform*, const char* arg) {
  const int index = Num(arg);
  if (zGameModeGet() == 1) zGameStateSwitch(Vuva::eState_Game_Playing);
  zScene* scene = globals.sceneCur;
  const char* path = zDispatcher_FindLevelStrByIndex(index);
  // An index without a path sets no portal, yet the mode switch above and the checkpoint changes
  // below still happen.
  if (scene && path) scene->pendingPortal.Set(path);
  // Choosing the level that is both the current one and the highest unlocked forgets its
  // checkpoint, so it starts from the beginning. With level 3 running and 5 unlocked, index 3
  // leaves the stored checkpoint alone.
  if (index == zSceneGetLevelIndex() && index == globals.maxLevelUnlocked) globals.curCheckPointUID = 0;
  globals.loadSavedCheckpoint = false;
  // When the target is the scene now running, its checkpoints are set up again at once, after the
  // two globals above have changed.
  if (scene && zDispatcher_GetNumLevels() > 0 && zDispatcher_FindLevelIDByIndex(index) == scene->sceneID) {
    zSceneMark(eSceneStep_CheckpointSceneInit);
    zCheckpoint::SceneInit(scene);
  }
}

void Start(zScaleform*, const char*) {
  const char* path = zDispatcher_FindLevelStrByIndex(globals.maxLevelUnlocked);
  // When the highest unlocked index has no level, the first level is used instead.
  if (!path) path = zDispatcher_FindLevelStrByIndex(0);
  if (globals.sceneCur && path) globals.sceneCur->pendingPortal.Set(path);
  // The opposite of PortalToIndex: here the game resumes from the saved checkpoint.
  globals.loadSavedCheckpoint = true;
}

void SetSubGameType(zScaleform*, const char* arg) { globals.subGameType = static_cast<u32>(Num(arg)); }

void Run(zScaleform*, const char* arg) {
  if (xBase* to = zSceneFindObject(arg)) zEntEvent(to, eEvent_Run);
}

void KeyboardSuccess(zScaleform*, const char* arg) {
  // The text must be in place before the success call, because that is what lets the waiting movie
  // read it. A longer text is cut to the buffer.
  std::snprintf(zScaleformNS::virtualKeyboardCallback.resultText, sizeof zScaleformNS::virtualKeyboardCallback.resultText,
                "%s", arg);
  IO::VirtualKeyboard_Success();
}
void KeyboardCancelled(zScaleform*, const char*) { IO::VirtualKeyboard_Cancelled(); }

// --- "SYSM", "SYST" ------------------------------------------------------------------------------

void Answer(TRC::TRCMsgBox::ResponseType r) { TRC::MsgBoxManager::Instance.Response(r); }
void SysYes(zScaleform*, const char*) { Answer(TRC::TRCMsgBox::Response_Yes); }
void SysNo(zScaleform*, const char*) { Answer(TRC::TRCMsgBox::Response_No); }
void SysOther(zScaleform*, const char*) { Answer(TRC::TRCMsgBox::Response_Other); }

void SetLanguage(zScaleform*, const char* arg) {
  if (!IsLocaleCode(arg)) {
    OSReport("Movie calls: \"%s\" is not a language code (as \"EN_US\"); the language stays\n", arg);
    return;
  }
  xSTSetLocalizationCode(arg);
}

void ForceGarbageCollect(zScaleform* self, const char*) { Scaleform::SFWrap_ForceGarbageCollect(self); }

// --- "SAVE" --------------------------------------------------------------------------------------

u32* AutoSaveSlot() { return globals.playerUI == 0 ? &globals.autoSaveSlot[0] : nullptr; }

// With any player but 0 in the UI, there is no slot entry and the number is dropped without a
// report.
void SetSlot(u32 slot) {
  if (u32* s = AutoSaveSlot()) *s = slot;
}

bool ValidSlot(int slot) { return slot >= TRC::SaveLoad::kFirstSlot && slot <= TRC::SaveLoad::kLastSlot; }

void SaveLoadEvent(zScaleform* self, u32 event, Vuva::EventAny* p) {
  // The first save/load object of the scene receives the request. Without a scene or such an
  // object, the handler below is called directly with a null target, so the request is still
  // handled.
  xBase* target = globals.sceneCur && globals.sceneCur->baseInfo[zSaveLoad::kRTTID].entz.head
                      ? globals.sceneCur->baseInfo[zSaveLoad::kRTTID].entz.head
                      : nullptr;
  if (target)
    zEntEvent(self, target, event, p);
  else
    zSaveLoadEventCB(self, nullptr, event, p);
}

void SaveData(zScaleform* self, const char* arg) {
  // An empty argument keeps the slot chosen earlier. Nothing is written to storage here: the two
  // globals below ask for the save and name the movie to be told of the result.
  if (arg[0]) SetSlot(static_cast<u32>(Num(arg)));
  globals.needAutoSave = true;
  globals.autoSaveRequestor = self;
}

void LoadData(zScaleform* self, const char* arg) {
  const int slot = Num(arg);
  globals.forceSelectDevice = false;
  // The slot has to be stored first, because the event carries the player and not the slot. It is
  // stored even when it is out of range, in which case no load is requested.
  SetSlot(static_cast<u32>(slot));
  if (ValidSlot(slot)) {
    Vuva::EventAny p(12);
    p.SetU64(0, 0);
    p.SetS32(8, globals.playerUI);
    SaveLoadEvent(self, zSaveLoadEvents::RequestLoad, &p);
  }
  // Cheats are removed whether or not a load was requested.
  zCheatRemoveAll();
}

void DeleteData(zScaleform* self, const char* arg) {
  const int slot = Num(arg);
  if (!ValidSlot(slot)) return;
  // The save/load object reads the slot as the low half of word 0, so the
  // whole word carries it (a 16-bit slot in the word's first half would
  // reach it as 0).
  Vuva::EventAny p(8);
  p.SetS32(0, slot);
  // Players count from 1 in this event and in EnterLoadScreen's, while LoadData sends playerUI
  // unchanged.
  p.SetS32(4, globals.playerUI + 1);
  SaveLoadEvent(self, zSaveLoadEvents::RequestDelete, &p);
}

void EnterLoadScreen(zScaleform* self, const char*) {
  zCheatRemoveAll();
  // Empties the slot choice as ClearAutoSaveSlot does, so a later LoadData or SetAutoSaveSlot has
  // to make a new one.
  SetSlot(0);
  Vuva::EventAny p(4);
  p.SetS32(0, globals.playerUI + 1);
  SaveLoadEvent(self, zSaveLoadEvents::RequestRefreshInfo, &p);
}

void SelectUser(zScaleform* self, const char*) {
  Vuva::EventAny p(4);
  p.SetS32(0, 2);
  SaveLoadEvent(self, kEventSelectUser, &p);
}

void ResetProgress(zScaleform*, const char*) {
  // Level and checkpoint are cleared together, since a checkpoint kept from the old progress would
  // not fit the first level. This changes the globals and requests no save.
  globals.maxLevelUnlocked = 0;
  globals.curCheckPointUID = 0;
}

void SaveReset(zScaleform*, const char* arg) {
  // Because text that is no number also reads as 0, it resets as well; a non-zero number does
  // nothing.
  if (arg[0] == '\0' || Num(arg) == 0) zSaveReset(0);
}

void SetAutoSaveSlot(zScaleform*, const char* arg) { SetSlot(static_cast<u32>(Num(arg))); }
void ClearAutoSaveSlot(zScaleform*, const char*) { SetSlot(0); }
void EnableSave(zScaleform*, const char*) { zSaveFacade().SetSaveEnabled(true); }
void DisableSave(zScaleform*, const char*) {
  // Just player 0 may switch saving off, while EnableSave has no such test, so any player can
  // switch it on again.
  if (globals.playerUI == 0) zSaveFacade().SetSaveEnabled(false);
}
void ForceNextSave(zScaleform*, const char*) { zSaveFacade().ForceNextSave(); }

// --- "SNDS" --------------------------------------------------------------------------------------

void SoundEvent(zScaleform* self, u32 event, const char* name) {
  if (!self->soundArray) return;
  // The size counts the terminator, so a name of 9 characters sends 10 bytes; it is limited to
  // what an event block can hold.
  const u32 size = static_cast<u32>(std::strlen(name) + 1);
  Vuva::EventAny p(name, size < Vuva::EventAny::kCapacity ? size : Vuva::EventAny::kCapacity);
  // As with the dispatcher, the pointer is just tested and the event goes to the uid in the
  // movie's asset.
  zEntEvent(static_cast<u64>(self->MovieAsset()->sounds), event, &p);
}

void PlaySoundFX(zScaleform* self, const char* arg) { SoundEvent(self, kEventPlayByName, arg); }
void StopSoundFX(zScaleform* self, const char* arg) { SoundEvent(self, kEventStopByName, arg); }
void PauseSoundFX(zScaleform* self, const char* arg) { SoundEvent(self, kEventPauseByName, arg); }
// No range is enforced here: the number goes on to the sound module as it was typed, and text that
// is no number gives 0.
float Volume(const char* arg) { return static_cast<float>(std::atof(arg)); }
void SetSoundFXVolume(zScaleform*, const char* arg) { GlobalGetSoundModule().SetMasterVolumeSFX(Volume(arg)); }
void SetMusicVolume(zScaleform*, const char* arg) { GlobalGetSoundModule().SetMasterVolumeMusic(Volume(arg)); }
void SetDialogVolume(zScaleform*, const char* arg) {
  // The cine volume follows the dialog volume. The "SetCinematicVolume" entry has no effect, so
  // this is the command that changes it.
  GlobalGetSoundModule().SetMasterVolumeDialog(Volume(arg));
  GlobalGetSoundModule().SetMasterVolumeCine(Volume(arg));
}

// --- The tables ----------------------------------------------------------------------------------

using CommandMethod = Method<CommandFn>;

// Names are written without their category. The first equal name wins, so a repeated name would
// hide the later entry. The command table stores a pointer to each of these arrays, so they must
// last as long as it does.
const CommandMethod kMenu[] = {
    {"RunScaleform", &RunScaleform},
    {"SubSignOut", &SubSignOut},
    {"ShowProfile", &ParsedOnly},
    {"RunPauseMenu", &RunPauseMenu},
    {"ButtonRollOver", &NoEffect},
    {"ButtonRollOut", &NoEffect},
    {"Stop", &MenuStop},
    {"Restart", &Restart},
    {"AnimFinished", &AnimFinished},
    {"SetChooseSceneByTime", &SetChooseSceneByTime},
    {"SetSubtitlesEnabled", &SetSubtitlesEnabled},
    {"SetSubtitlesVisible", &SetSubtitlesVisible},
    {"PlayAttractVideo", &PlayAttractVideo},
    {"PlayMotionPlusVideo", &PlayMotionPlusVideo},
    {"PlayVideo", &PlayVideo},
    {"ShowCreditsScreen", &ShowCreditsScreen},
    {"EnableCheatEntry", &NoEffect},
    {"ShowSellScreen", &ShowSellScreen},
    {"ExitDemo", &ExitDemo},
    {"ShowSimpleMessage", &ShowSimpleMessage},
    {"SetStartScreen", &SetStartScreen},
    {"Unclear", &Unclear},
    {"ShowRedemption", &NoEffect},
};

// These serve the "CHTS" commands alone, where the argument is read and dropped;
// external-interface calls of that category go to the cheat code instead.
const CommandMethod kCheats[] = {{"EnableCheat", &ParsedOnly}, {"DisableCheat", &ParsedOnly}, {"UnlockCheat", &ParsedOnly}};
const CommandMethod kBalance[] = {{"ResetZeroPoint", &ResetZeroPoint}, {"CalculateAvgWeight", &CalculateAvgWeight}};

// Entries wrapped in WithPads do nothing while the pad module is missing; the plain ones run
// regardless. "ClearPadLock" and "ClearTRC" share one handler, so a change to it alters both
// commands.
const CommandMethod kControl[] = {
    {"GetPadLock", &GetPadLock},
    {"ClearPadLock", &WithPads<&DisableAll>},
    {"ClearTRC", &WithPads<&DisableAll>},
    {"EnforceTRC", &WithPads<&EnforceTRC>},
    {"EnableButtonInput", &EnableButtonInput},
    {"DisableButtonInput", &DisableButtonInput},
    {"RetryNetIfNeeded", &NoEffect},
    {"WiiTRCBackOut", &WithPads<&BackOut>},
    {"WiiTRCBackOutOver", &WithPads<&BackOutOver>},
    {"WiiAllOpen", &WithPads<&AllOpen>},
    {"WiiNotWaiting", &WithPads<&NotWaiting>},
    {"MotionReady", &WithPads<&MotionReady>},
    {"MotionSelected", &WithPads<&MotionSelected>},
    {"WiiAllWaiting", &WithPads<&AllWaiting>},
    {"EnableTRC", &WithPads<&EnableTRC>},
    {"EnablePlayerTRC", &WithPads<&EnablePlayerTRC>},
    {"DisablePlayerTRC", &WithPads<&DisablePlayerTRC>},
    {"EnableTRCPort2", &WithPads<&EnableTRCPort2>},
    {"DisableTRCPort2", &WithPads<&DisableTRCPort2>},
    {"ConfirmConfirm", &WithPads<&ConfirmConfirm>},
    {"WaitForConfirm", &WithPads<&WaitForConfirm>},
    {"ClearConfirm", &WithPads<&ClearConfirm>},
    {"RevertConfirm", &WithPads<&RevertConfirm>},
    {"SetRumbleState", &SetRumbleState},
    {"EnablePointers", &EnablePointers},
    {"DisablePointers", &DisablePointers},
    {"HidePointers", &HidePointers},
    {"AddInput", &AddInput},
    {"RemoveInput", &RemoveInput},
    {"ClearInput", &ClearInput},
    {"ResetInput", &ResetInput},
    {"StartWiiMotionPlusCalibration", &WMPCalibration},
    {"EnableMotionPlus", &EnableMotionPlus},
    {"DisableMotionPlus", &DisableMotionPlus},
    {"EnableWiiNunchuck", &WithPads<&EnableWiiNunchuck>},
    {"EnableWiiClassicController", &WithPads<&EnableClassic>},
    {"EnableGamecubeController", &WithPads<&EnableGameCube>},
    {"DPDForceOff", &DPDForceOff},
    {"DPDOn", &DPDOn},
};

const CommandMethod kMask[] = {{"FaceCapture", &NoEffect}, {"SideCapture", &NoEffect}, {"Process", &NoEffect}};
const CommandMethod kFriends[] = {{"UpdateFriendList", &UpdateFriendList}, {"GetFriendList", &GetFriendList}};

const CommandMethod kGame[] = {
    {"Unpause", &Unpause},
    {"ControlOn", &ControlOn},
    {"Quit", &Quit},
    {"ActivatePortalWidget", &ActivatePortalWidget},
    {"Reload", &Reload},
    {"Portal", &Portal},
    {"PortalToIndex", &PortalToIndex},
    {"Start", &Start},
    {"SetSubGameType", &SetSubGameType},
    {"Run", &Run},
    {"VirtualKeyboardSuccess", &KeyboardSuccess},
    {"VirtualKeyboardCancelled", &KeyboardCancelled},
};

// In this table and the next two, each name is accepted and has no effect.
const CommandMethod kNetwork[] = {{"SyncDatabase", &NoEffect}};
const CommandMethod kPlayer[] = {{"IncreaseMaxHealth", &NoEffect}, {"ControlOff", &NoEffect}};
const CommandMethod kProfile[] = {{"ShowSigninChangedMsgBoxIfNeeded", &NoEffect}};

const CommandMethod kSave[] = {
    {"SaveData", &SaveData},
    {"LoadData", &LoadData},
    {"DeleteData", &DeleteData},
    {"EnterLoadScreen", &EnterLoadScreen},
    {"SelectUser", &SelectUser},
    {"ResetProgress", &ResetProgress},
    {"SaveReset", &SaveReset},
    {"SetAutoSaveSlot", &SetAutoSaveSlot},
    {"ClearAutoSaveSlot", &ClearAutoSaveSlot},
    {"EnableSave", &EnableSave},
    {"DisableSave", &DisableSave},
    {"ForceNextSave", &ForceNextSave},
    {"PrepForP2", &NoEffect},
    {"ChangeStorageDevice", &NoEffect},
};

const CommandMethod kSound[] = {
    {"PlaySoundFX", &PlaySoundFX},
    {"StopSoundFX", &StopSoundFX},
    {"PauseSoundFX", &PauseSoundFX},
    {"SetSoundFXVolume", &SetSoundFXVolume},
    {"SetMusicVolume", &SetMusicVolume},
    {"SetDialogVolume", &SetDialogVolume},
    {"SetCinematicVolume", &NoEffect},
    {"PlaySoundFXRemote", &NoEffect},
};

const CommandMethod kSystemMessage[] = {{"Yes", &SysYes}, {"No", &SysNo}, {"Other", &SysOther}};
const CommandMethod kSystem[] = {{"SetLanguage", &SetLanguage}, {"ForceGarbageCollect", &ForceGarbageCollect}};

}  // namespace

// --- Shared with the fitness layer's commands ------------------------------------------------------

void zScaleformCalls::SetSubtitlesEnabled(zScaleform*, const char* arg) { globals.option_subtitles = IsTrue(arg) ? 1 : 0; }
// The global is stored the other way round: "true" sets hide_subtitles to 0, and any other text,
// an empty one included, hides them.
void zScaleformCalls::SetSubtitlesVisible(zScaleform*, const char* arg) { globals.hide_subtitles = IsTrue(arg) ? 0 : 1; }

bool zScaleformCalls::IsLocaleCode(const char* code) {
  // Checks the form and not whether the language exists: "xx_YY" passes, while "EN-US" and "EN"
  // fail. The length is tested first, so the five characters can be read.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return code && std::strlen(code) == 5 && letter(code[0]) && letter(code[1]) && code[2] == '_' && letter(code[3]) &&
         letter(code[4]);
}

// --- The network check -----------------------------------------------------------------------------

namespace {

// Several codes share one text: -42, -11 and -1 all give the same key. Null means that the player
// sees the number without an explanation.
const char* OpenErrorKey(int code) {
  switch (code) {
    case -38: return "MNUI_SAVELOAD_WII_NAND08";
    case -21: case -20: case -19: case -18: case -17: case -16: case -46: case -43: case -41: case -14:
      return "UI_TXT_WIICONNECT_ERROR_1";
    case -49: return "UI_TXT_WIICONNECT_ERROR_2";
    case -42: case -11: case -1: return "UI_TXT_WIICONNECT_ERROR_3";
    case -29: case -26: case -22: return "UI_TXT_WIICONNECT_ERROR_4";
    default: return nullptr;
  }
}

// Kept apart from the codes of opening because the two steps know different ones: -39 has a text
// here and none above.
const char* CheckErrorKey(int code) {
  switch (code) {
    case -1: return "UI_TXT_WIICONNECT_ERROR_3";
    case -39: return "UI_TXT_WIICONNECT_ERROR_5";
    case -31: return "UI_TXT_WIICONNECT_ERROR_6";
    case -32: return "UI_TXT_WIICONNECT_ERROR_7";
    case -6: return "UI_TXT_WIICONNECT_ERROR_8";
    case -7: return "UI_TXT_WIICONNECT_ERROR_12";
    default: return nullptr;
  }
}

const char* Localised(const char* key) {
  unsigned len = 0;
  // A key without a translation is returned itself, so the player sees the key and not an empty
  // message; a null key stays null.
  const char* t = key ? VQStrings::FindString(key, &len) : nullptr;
  return t ? t : key;
}

}  // namespace

bool zScaleformCalls::CheckWiiConnect(bool bWC24) {
  static char message[kNetMessageSize];
  static HeldMessageBox box;
  // Stays 0 unless opening or checking fails, and the test further down takes 0 without a
  // restriction as success.
  int number = 0;
  const char* key = nullptr;
  char restricted[kNetMessageSize] = {};
  // A restriction set on the console is tested first and ends the matter: the network library is
  // then not opened at all.
  const bool restriction = SCCheckPCMessageRestriction() != 0;
  if (restriction) {
    std::snprintf(restricted, sizeof restricted, "109107 - %s", Localised("UI_TXT_WIFI_CONNECTION_ERROR_3"));
  } else {
    IO::Network::Comm::NetSystemWii* net = IO::Network::Comm::GetSystem();
    const int opened = net->OpenNWC24();
    if (opened != 0) {
      // The shown number is the library's own error code with its sign turned, while the text is
      // chosen by the value that the call returned.
      number = -NWC24GetErrorCode();
      key = OpenErrorKey(opened);
    } else {
      const NWC24Err checked = NWC24Check(1);
      if (checked != NWC24_OK) {
        // The error code is read before CloseNWC24, while it still belongs to the failed check.
        number = -NWC24GetErrorCode();
        key = CheckErrorKey(checked);
      }
      // Reached just when the open succeeded, whether or not the check passed, so each successful
      // open is matched by one close.
      net->CloseNWC24();
    }
  }
  if (number == 0 && !restriction) return true;
  if (restriction) {
    std::snprintf(message, sizeof message, "%s", restricted);
  } else {
    const char* text = key ? Localised(key) : nullptr;
    // The flag decides the padding: 1234 becomes "001234" when bWC24 is true and "  1234" when it
    // is false. Without a text the number stands alone.
    if (text)
      std::snprintf(message, sizeof message, bWC24 ? "%06d - %s" : "%6d - %s", number, text);
    else
      std::snprintf(message, sizeof message, bWC24 ? "%06d" : "%6d", number);
  }
  bool shown = false;
  // Each of the two movies that is playing shows the message, so both may; one that is found but
  // not playing is passed over.
  for (const char* name : {"Leaderboard_ref", "mpChallengeFinished_ref"}) {
    zScaleform* m = FindMovie(name);
    if (!m || !m->IsPlaying()) continue;
    InvokeMovie(m, "_root.mainMenu.DialogShow", message);
    shown = true;
  }
  // With neither movie playing, the system box is the fallback. The caller gets false in both
  // cases and need not show anything itself.
  if (!shown) box.Show(message, TRC::TRCMsgBox::Image_Caution);
  return false;
}

// --- Registration ----------------------------------------------------------------------------------

void zScaleformCalls::RegisterCommandCategories() {
  // The 17 categories fit well within the table's 40. Add sorts them, so the order of these lines
  // does not matter. The entries with a null list and count 0 make a category known, so Has
  // answers true for it, while none of its methods is found.
  Table<CommandFn>& t = Commands();
  t.Add(Pack("BLNC"), kBalance, std::size(kBalance));
  t.Add(Pack("CAMR"), nullptr, 0);
  t.Add(Pack("CHTS"), kCheats, std::size(kCheats));
  t.Add(Pack("CTRL"), kControl, std::size(kControl));
  t.Add(Pack("DMSK"), kMask, std::size(kMask));
  t.Add(Pack("FRND"), kFriends, std::size(kFriends));
  t.Add(Pack("GAME"), kGame, std::size(kGame));
  t.Add(Pack("LOAD"), nullptr, 0);
  t.Add(Pack("MENU"), kMenu, std::size(kMenu));
  t.Add(Pack("MPLY"), nullptr, 0);
  t.Add(Pack("NETW"), kNetwork, std::size(kNetwork));
  t.Add(Pack("PLYR"), kPlayer, std::size(kPlayer));
  t.Add(Pack("PROF"), kProfile, std::size(kProfile));
  t.Add(Pack("SAVE"), kSave, std::size(kSave));
  t.Add(Pack("SNDS"), kSound, std::size(kSound));
  t.Add(Pack("SYSM"), kSystemMessage, std::size(kSystemMessage));
  t.Add(Pack("SYST"), kSystem, std::size(kSystem));
}
