// The external-interface calls of the game's own categories (through
// zScaleform::ExternalInterface): values read back from the game by the
// menu, options and HUD movies, and the requests they make (full-screen
// video, the software keyboard, save slots, controllers, sound). Numbers
// travel as doubles, uids as hexadecimal text. Indices and ports that would
// select an entry other than 0 of the globals' one-entry tables are ignored:
// setters do nothing and queries set no value. The fitness layer registers
// "KWOB", "STAT", "CHAL", "DATE" and its other categories itself.
#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xString.h"
#include "Core/x/xstransvc.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCPadManager.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Engine/UI/Strings.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/Effects/xRumble.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zProfanityFilter.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zScaleformCalls.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/World/zTeam.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/SC/SC.h"
#include "Platform/WBC/WBC.h"
#include "Platform/WPAD/WPAD.h"

#include <cstdio>
#include <cstring>
#include <iterator>

using namespace zScaleformCalls;

namespace {

using Pads = TRC::TRCPadManager;

// Event ids that CineStart and CameraTransition send with zEntEvent to an object found by uid.
constexpr u32 kEventPlay = 0x0ACC48B8;
constexpr u32 kEventCameraTransitionBegin = 0x7C2B3753;
constexpr int kExternalPorts = 4;

// A short name for globals, not a copy: a value written through S() is seen at once by code that
// reads globals directly.
zGlobals& S() { return globals; }

// --- "CINE" --------------------------------------------------------------------------------------

void MovieCommand(int command, int skip, const char* name, u64 dispatcherID) {
  // Without a primary scene the command is dropped, and the movie's call still returns normally.
  if (Graphics::Scene* scene = World::WorldPrivate::primaryScene)
    scene->AmendMovieCommand(nullptr, command, skip, name, 0, false, dispatcherID);
}

// The name decides the route. "V999" is loaded and played by the scene itself, with argument 1
// passed along as the dispatcher id. With another name, argument 1 is the uid of an object that is
// told to play. The comparison is exact, so "v999" takes the second route.
void CineStart(Call& c) {
  const char* name = c.String(0);
  if (std::strcmp(name, "V999") == 0) {
    MovieCommand(Graphics::eMovieLoadAndPlay, 0, name, c.Uid(1));
    return;
  }
  // On this route the name plays no further part; a uid that finds no object ends the call without
  // effect.
  if (xBase* to = zSceneFindObject(c.Uid(1))) zEntEvent(to, kEventPlay);
}
// One call covers both directions: true resumes the movie and false pauses it.
void CinePlay(Call& c) { MovieCommand(c.Bool(0) ? Graphics::eMoviePlay : Graphics::eMoviePause, 0, nullptr, 0); }
void CineForward(Call& c) { MovieCommand(Graphics::eMovieForward, static_cast<int>(c.UInt(0)), nullptr, 0); }
void CineRewind(Call& c) { MovieCommand(Graphics::eMovieRewind, static_cast<int>(c.UInt(0)), nullptr, 0); }
// Stop has no command of its own: it sends the load-and-play command of CineStart, but with a null
// name and a dispatcher id of 0.
void CineStop(Call&) { MovieCommand(Graphics::eMovieLoadAndPlay, 0, nullptr, 0); }

// --- "PROF" --------------------------------------------------------------------------------------

void NoValue(Call&) {}
void CheckNameNaughtiness(Call& c) { c.SetBool(zProfanityFilter::IsNaughty(c.String(0))); }
// The name sits in a stack buffer that is gone once this returns, and it goes out through
// SetMovieString. GetFriendID, which uses SetString, keeps its text in a static buffer instead.
// Keep these pairings when changing either call.
void GetNiceName(Call& c) {
  char name[IO::Network::Comm::NetSystemWii::kNiceNameSize];
  IO::Network::Comm::GetSystem()->GetNiceName(name, sizeof name);
  c.SetMovieString(name);
}
void GetNiceNameNumber(Call& c) { c.SetNumber(IO::Network::Comm::GetSystem()->GetNiceNameNumber()); }
void IsSignedIn(Call& c) {
  bool in = g_gameInterface.IsSignedIn();
  // The guest flags have a single entry, so they are read just when playerUI is 0. A player forced
  // to be a guest counts as signed out even when the game interface reports a sign-in.
  const bool* guest = S().playerUI == 0 ? &S().playerForceGuest[0] : nullptr;
  if (guest && *guest) in = false;
  c.SetBool(in);
}
void CheckWiiConnect24(Call& c) { c.SetBool(CheckWiiConnect(true)); }
void IsParentalControlsEnabled(Call& c) { c.SetBool(SCCheckPCMessageRestriction() != 0); }

// --- "LOAD" --------------------------------------------------------------------------------------

void SetScreenState(Call& c) { gVQLoadingScreen.screenStateUI = static_cast<eScreenStateUI>(static_cast<u8>(c.Int(0))); }

// --- "MENU" --------------------------------------------------------------------------------------

void IsFirstBoot(Call& c) { c.SetBool(zMenuIsFirstBoot() != 0); }

// A leading '=' marks a string key and is stripped before the lookup. "=OK" is looked up as "OK",
// and if there is no such string the movie gets "OK" back, so a missing translation shows as its
// key rather than as nothing.
void GetString(Call& c) {
  const char* key = c.String(0);
  if (key[0] == '=') ++key;
  unsigned len = 0;
  const char* text = VQStrings::FindString(key, &len);
  c.SetString(text ? text : key);
}

// The cast reads the stored value as a signed byte, so 0xFF reaches the movie as -1 and not as
// 255.
void IsChooseSceneByTime(Call& c) { c.SetNumber(static_cast<signed char>(globals.chooseSceneByTime)); }
void IsSubtitlesEnabled(Call& c) { c.SetBool(globals.option_subtitles != 0); }

// Starts true and is cleared by SetVisitedMainMenu. Nothing sets it back, so the main menu counts
// as new once per run of the program, whichever movie asks.
bool gFirstTimeInMainMenu = true;
void IsFirstTimeInMainMenu(Call& c) { c.SetBool(gFirstTimeInMainMenu); }
void SetVisitedMainMenu(Call&) { gFirstTimeInMainMenu = false; }

// Lets one movie call into another: argument 0 names the target and argument 1 is handed to
// InvokeMovie. The dynamic_cast gives null both for an unknown name and for an object that is not
// a movie, so either way the call is dropped.
void ScaleformPassthrough(Call& c) {
  if (auto* m = dynamic_cast<zScaleform*>(zSceneFindObject(c.String(0)))) InvokeMovie(m, c.String(1));
}

// Argument 0 is the index and argument 1 the value. The character is stored as an unsigned byte,
// so -1 becomes 255, while the costume in SetDesiredCostume is a signed byte and keeps -1.
void SetDesiredCharacter(Call& c) {
  if (c.Int(0) == 0) globals.DesiredPlayerCharacter[0] = static_cast<u8>(c.Int(1));
}
void GetDesiredCostume(Call& c) {
  if (c.Int(0) == 0) c.SetNumber(globals.DesiredCostume[0]);
}
void SetDesiredCostume(Call& c) {
  if (c.Int(0) == 0) globals.DesiredCostume[0] = static_cast<s8>(c.Int(1));
}
// A path longer than the field is cut to fit, with its terminator kept. The "%s" format stops
// percent signs in the movie's text from being read as format codes.
void SetDesiredLevel(Call& c) {
  std::snprintf(globals.DesiredLevelPath, sizeof globals.DesiredLevelPath, "%s", c.String(0));
}
void GetStartScreen(Call& c) { c.SetNumber(zScaleformNS::sMenuStartScreen); }
void SetStartingPlayerCount(Call& c) { globals.startingPlayerCount = static_cast<u8>(c.Int(0)); }

// Starts another movie by its short name and hands it arguments. A call with ("pause", 3, true)
// looks for "pause_ref", plays it and sets its _root.args to the two values 3 and true.
void RunScaleform(Call& c) {
  char name[128];
  std::snprintf(name, sizeof name, "%s_ref", c.String(0));
  zScaleform* m = FindMovie(name);
  // A movie whose playRefCount is not 0 is left as it is, and the new arguments are dropped along
  // with the call.
  if (!m || m->playRefCount != 0) return;
  m->Play();
  if (c.count <= 1) return;
  // Argument 0 was the name, so the array starts at argument 1 and is one shorter than the call's
  // own list. With a name alone the line above has already returned and _root.args is not touched.
  Scaleform::SFWrap_SetASArray(m, "_root.args", c.count - 1, c.args + 1);
}

// --- "BLNC" --------------------------------------------------------------------------------------

zPlayerInput* Board() { return zPlayerInputNS::padManager.GetBalancePad(); }
// The board queries share one convention: without a balance pad, yes/no answers are false and
// numbers are 0. A movie therefore needs this call to tell an absent board from one with nobody on
// it.
void IsBoardConnected(Call& c) { c.SetBool(Board() != nullptr); }
void IsAvgWeightSet(Call& c) { c.SetBool(Board() && Board()->IsBalanceBoardAvgWeightSet()); }
void GetZeroPointSet(Call& c) { c.SetBool(Board() && Board()->GetZeroPointSet()); }
void GetBoardWeight(Call& c) { c.SetNumber(Board() ? Board()->GetPadWeight() : 0.0f); }
void GetBoardAvgWeight(Call& c) { c.SetNumber(Board() ? Board()->GetBalanceBoardAvgWeight() : 0.0f); }
// The board's raw state as the console library reads it on port 3.
constexpr s32 kBoardChannel = 3;
// The status starts as zeros, so a read that fills in nothing leaves a defined state for the
// callers and not whatever was on the stack.
WPADBLStatus RawBoard() {
  WPADBLStatus status{};
  WPADRead(kBoardChannel, &status);
  return status;
}
// Answers the movies' "WBCRead". The four weights are computed because the library call needs
// somewhere to put them, and are then dropped: the movie learns just whether WBCRead returned
// something other than 0.
void ReadBoard(Call& c) {
  if (!Board()) return c.SetBool(false);
  WPADBLStatus status = RawBoard();
  f64 weights[4] = {};
  c.SetBool(WBCRead(&status, weights, 4) != 0);
}
void GetBoardBatteryLevel(Call& c) { c.SetNumber(Board() ? WBCGetBatteryLevel(RawBoard().battery) : 0); }
void IsBoardSensorWorking(Call& c) { c.SetBool(Board() && Board()->IsBalanceBoardSensorWorking()); }

// --- "CTRL" --------------------------------------------------------------------------------------

// The pad of a pad query: the port argument when it is a number, else
// port 0 of the globals.
zPlayerInput* QueryPad(const Call& c) {
  const int port = c.IsNumber(0) ? c.Int(0) : S().playerPort[0];
  // The sign is tested before the cast, because as an unsigned number -1 would become 4294967295.
  // A null result stands for no pad, and the callers turn it into false or 0.
  return port < 0 ? nullptr : zPlayerInputNS::GetPadAtGamePort(static_cast<u32>(port));
}

// The query is a template argument, so each use makes a separate plain function that fits in a
// method table, as PadBool<&zPlayerInput::NunchukConnected> does. Without a pad the answer is
// false and the query is not called.
template <bool (zPlayerInput::*Query)()>
void PadBool(Call& c) {
  zPlayerInput* pad = QueryPad(c);
  c.SetBool(pad && (pad->*Query)());
}

void GetWMPCalibration(Call& c) {
  zPlayerInput* pad = QueryPad(c);
  c.SetNumber(pad ? pad->GetWMPCalibration() : 0.0f);
}

// The movies can read this setting but not change it from here, since the "SetControlScheme" row
// leads to NoValue.
void GetControlScheme(Call& c) { c.SetNumber(S().buttonConfig); }

// The moviePlaying tests in this call and in StopMnusBG make repeated requests harmless: a running
// background is not started again and a stopped one is not stopped again.
void PlayMnusBG(Call&) {
  auto* m = dynamic_cast<zScaleform*>(zSceneFindObject("mnusbackground_ref"));
  if (m && !m->moviePlaying) m->Play();
}
void StopMnusBG(Call&) {
  auto* m = dynamic_cast<zScaleform*>(zSceneFindObject("mnusbackground_ref"));
  if (m && m->moviePlaying) m->Stop(true);
}

// The playerPort entry of the index argument (playerUI without one); false
// for an index that selects no entry.
bool RumblingEnabled(int port) { return port >= 0 && xRumble::Manager::Get().IsRumblingEnabled(static_cast<u32>(port)); }
// indexArg tells which argument holds the index: 0 for GetRumbleEnabled, but 1 for
// SetRumbleEnabled, whose argument 0 is the on/off value. True means that the entry exists; the
// port in it may still be -1, which is why RumblingEnabled tests the sign.
bool RumblePort(const Call& c, unsigned indexArg, int* port) {
  const int index = c.IsNumber(indexArg) ? c.Int(indexArg) : S().playerUI;
  const int* p = PlayerPortEntry(S().playerPort, index);
  // On false *port stays unwritten, and the callers declare theirs without a value, so they have
  // to test the result before reading it.
  if (!p) return false;
  *port = *p;
  return true;
}
void GetRumbleEnabled(Call& c) {
  int port;
  if (RumblePort(c, 0, &port)) c.SetBool(RumblingEnabled(port));
}
void SetRumbleEnabled(Call& c) {
  int port;
  if (RumblePort(c, 1, &port)) RumbleFeedback(c.self, port, c.Bool(0), false);
}
// Unlike GetRumbleEnabled this takes no index: it reports on entry 0 whatever playerUI is, and
// gives false when that entry holds no port.
void GetRumbleState(Call& c) {
  const int port = S().playerPort[0];
  c.SetBool(RumblingEnabled(port));
}

void GetPrimaryController(Call& c) { c.SetNumber(S().playerUI); }

void SetButtonRepeaterEnabled(Call& c) {
  if (c.view && c.Int(0) == 0) c.view->buttonRepeaterEnabled[0] = c.Bool(1);
}

// This call and those below it down to SetListeningForSubSignin share one field, nextPadIndex,
// which carries both a target and a mode. The value -1 means that no pad is awaited, -2 and -3 are
// set by the two Prep calls, and numbers from 0 up name a target. Setting one meaning wipes out
// the other.
void ClearPortsForStart(Call&) {
  S().playerPort2[0] = -1;
  S().nextPadIndex = -1;
}
// Argument 1 picks the table, 0 for playerPort and anything else for playerPort2, and argument 0
// picks the entry in it.
void ClearPortForStart(Call& c) {
  if (int* p = PlayerPortEntry(c.Int(1) == 0 ? S().playerPort : S().playerPort2, c.Int(0))) *p = -1;
}
// Packs a player and which of its two pads into one number: the player times 2, plus 1 for the
// second pad. So (0, 0) gives 0, (0, 1) gives 1 and (1, 0) gives 2. An argument 1 other than 1
// counts as the first pad.
void SetListeningForStart(Call& c) { S().nextPadIndex = c.Int(0) * 2 + (c.Int(1) == 1 ? 1 : 0); }
// Serves both "UnsetListeningForStart" and "UnsetListeningForSubSignin". It also returns playerUI
// to 0, which undoes the change that SetListeningForSubSignin makes.
void StopListening(Call&) {
  S().nextPadIndex = -1;
  S().playerUI = 0;
}
void PrepListeningForHotseat(Call&) { S().nextPadIndex = -2; }
void PrepListeningForSidebySide(Call&) { S().nextPadIndex = -3; }
// Argument 0 is stored as it comes, without the packing of SetListeningForStart. Moving playerUI
// matters beyond this call: the queries that fall back on playerUI, such as RumblePort, SlotArg
// and IsSignedIn, now speak for that player.
void SetListeningForSubSignin(Call& c) {
  S().nextPadIndex = c.Int(0);
  S().playerUI = c.Int(1);
}

// A port of a one-entry table by an index argument (0 unless exactly one
// number is given); no value for another index or a negative port.
void WandNumber(Call& c, int* table) {
  const int index = c.count == 1 && c.IsNumber(0) ? c.Int(0) : 0;
  const int* p = PlayerPortEntry(table, index);
  if (p && *p >= 0) c.SetNumber(*p);
}
void GetPrimaryWandNumber(Call& c) { WandNumber(c, S().playerPort); }
void GetSecondaryWandNumber(Call& c) { WandNumber(c, S().playerPort2); }
void GetNextPadIndex(Call& c) { c.SetNumber(S().nextPadIndex); }

void IsWaitingOnBackOut(Call& c) { c.SetBool(TRC::MsgBoxManager::Instance.IsBackoutMessageVisible()); }

// Without a pad manager nothing counts as held, so the answer is false. Locked treats a missing
// manager in the same way.
bool Holding(Pads::AccessoryType type) {
  Pads* pm = PadManager();
  return pm && pm->CheckHolding(type);
}
void WasGameCubeButtonUsed(Call& c) { c.SetBool(Holding(Pads::AccessoryType_GameCube)); }
void WasClassicButtonUsed(Call& c) { c.SetBool(Holding(Pads::AccessoryType_Classic)); }
bool Locked() {
  Pads* pm = PadManager();
  return pm && pm->CheckLockToHolding();
}
// While the pad manager is locked to the held accessory, the answer depends on the kind of
// accessory alone and the port argument is ignored. Otherwise this is an ordinary pad query.
void IsWiiClassicControllerEnabled(Call& c) {
  if (Locked()) return c.SetBool(Holding(Pads::AccessoryType_Classic));
  PadBool<&zPlayerInput::IsWiiClassicControllerEnabled>(c);
}
// Two rows lead here, "IsGamecubeControllerConnected" and "IsGamecubeControllerEnabled", so a
// change alters both answers. The classic controller has a separate query for each.
void IsGamecubeControllerEnabled(Call& c) {
  if (Locked()) return c.SetBool(Holding(Pads::AccessoryType_GameCube));
  PadBool<&zPlayerInput::IsGamecubeControllerEnabled>(c);
}

// --- "GAME" --------------------------------------------------------------------------------------

void GetCustomTextureExists(Call& c) {
  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();
  c.SetBool(c.IsString(0) && coord && coord->ExistsCustomTexture(c.String(0)));
}
void GetSubGameType(Call& c) { c.SetNumber(globals.subGameType); }
void GetNeedsNunchuck(Call& c) { c.SetBool(zScaleformFitness().NeedsNunchuck()); }
void GetNeedForTwoInputs(Call& c) { c.SetNumber(zScaleformFitness().NeedsTwoInputs()); }

// An unknown name, or an object that is not a counter, leaves the result unset, which differs from
// a count of 0.
void GetCounter(Call& c) {
  if (auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(c.String(0)))) c.SetNumber(counter->GetCount(0));
}
// The count is sent as an event and the target's type is not checked, so any object of that name
// receives it. The value is cut to 16 signed bits: 40000 arrives as -25536.
void SetCounter(Call& c) {
  xBase* to = zSceneFindObject(c.String(0));
  if (!to) return;
  Vuva::EventAny p(16);
  p.SetS16(0, static_cast<s16>(c.Int(1)));
  zEntEvent(to, eEvent_SetCount, &p);
}
void CameraTransition(Call& c) {
  if (xBase* to = zSceneFindObject(c.Uid(0))) {
    // The receiver gets a parameter block and not a null pointer, although no value is written
    // into it here.
    Vuva::EventAny p(16);
    zEntEvent(to, kEventCameraTransitionBegin, &p);
  }
}
// Compares scene ids and not the path text, and is false while no scene is loaded.
void IsInScene(Call& c) {
  c.SetBool(globals.sceneCur && zScenePathToID(c.String(0)) == globals.sceneCur->sceneID);
}

// Text copied up to limit characters into a 256-byte field.
void CopyText(char (&field)[IO::VirtualKeyboardShowContext::kTextSize], const char* text, u32 limit) {
  // The terminator needs one of the 256 bytes, so at most 255 characters fit whatever limit says:
  // 256 gives a room of 255, and 10 stays 10. snprintf counts the terminator in its size, hence
  // the room + 1 below.
  const u32 room = limit < sizeof field - 1 ? limit : static_cast<u32>(sizeof field - 1);
  std::snprintf(field, room + 1, "%s", text);
}

// A missing string shows its key, as in GetString, but here a leading '=' is not stripped.
const char* LocalisedOrKey(const char* key) {
  unsigned len = 0;
  const char* t = VQStrings::FindString(key, &len);
  return t ? t : key;
}

// There is a single callback object for all movies, so its fields are put back to defaults first;
// otherwise text from an earlier request would show again. Each argument is then used only if it
// has the right type, so a movie can pass null for one it does not need. The default text is taken
// literally, while title and description are string keys.
void ShowKeyboard(Call& c) {
  zScaleformNS::VirtualKeyboardCallback& k = zScaleformNS::virtualKeyboardCallback;
  k.controllerIndex = 0;
  k.defaultText[0] = k.titleText[0] = k.descriptionText[0] = '\0';
  k.showType = IO::VirtualKeyboardShowType_Default;
  k.maxResultTextSize = IO::VirtualKeyboardShowContext::kTextSize;
  k.dontShowRequiredController = false;
  k.resultText[0] = '\0';
  k.resultTextSize = 0;
  if (c.IsString(0)) CopyText(k.defaultText, c.String(0), k.maxResultTextSize);
  if (c.IsString(1)) CopyText(k.titleText, LocalisedOrKey(c.String(1)), IO::VirtualKeyboardShowContext::kTextSize);
  if (c.IsString(2))
    CopyText(k.descriptionText, LocalisedOrKey(c.String(2)), IO::VirtualKeyboardShowContext::kTextSize);
  // Leaves room for a terminator: 254 is accepted because 255 is below 256, while 255 and above
  // keep the default size.
  if (c.IsNumber(3) && c.Number(3) + 1 < 256) k.maxResultTextSize = c.UInt(3);
  if (c.IsString(4)) {
    // The position plus 1 becomes the enum value, so "Numeric" gives 1 and "Latin" gives 5. The
    // order here has to match VirtualKeyboardShowType. An unknown name leaves the default type in
    // place.
    static const char* const kTypes[] = {"Numeric", "Alphabet", "IP", "PlayerName", "Latin"};
    for (int t = 0; t < 5; ++t)
      if (std::strcmp(c.String(4), kTypes[t]) == 0) k.showType = static_cast<IO::VirtualKeyboardShowType>(t + 1);
  }
  if (c.IsBool(5)) k.dontShowRequiredController = c.Bool(5);
  k.owner = c.self;
  // The owner is filled in before Show runs, so the request is complete when Show receives it. A
  // zero result marks the calling movie as having a keyboard pending; a call without a movie sets
  // no mark.
  if (!IO::VirtualKeyboard_Show(&k) && c.self) c.self->keyboardPending = true;
}

void GetKeyboardType(Call& c) { c.SetNumber(zScaleformNS::virtualKeyboardCallback.showType); }
void HasSavedCheckpoint(Call& c) { c.SetBool(globals.curCheckPointUID != 0); }

// --- "LDRB", "GLOB", "SCEN" ------------------------------------------------------------------------

void GetMaxLevelUnlocked(Call& c) { c.SetNumber(globals.maxLevelUnlocked); }
void GetLevelIndex(Call& c) { c.SetNumber(zSceneGetLevelIndex()); }
void GetSceneID(Call& c) {
  if (globals.sceneCur) c.SetNumber(globals.sceneCur->sceneID);
}
// The movie itself creates the array and its strings, so this needs a view, a running movie and a
// place for the result; if one is missing the call returns without a value.
void GetLevels(Call& c) {
  if (!c.view || !c.view->pMovieUpd || !c.result) return;
  c.view->pMovieUpd->CreateArray(c.result);
  const int n = zDispatcher_GetNumLevels();
  for (int i = 0; i < n; ++i) {
    GFxValue s;
    const char* path = zDispatcher_FindLevelStrByIndex(i);
    // A level without a path still adds an empty string, so that positions in the array stay equal
    // to level indices.
    c.view->pMovieUpd->CreateString(&s, path ? path : "");
    c.result->PushBack(s);
  }
}
void Reset(Call&) { zSceneReset(false); }

// --- "SYST" --------------------------------------------------------------------------------------

void True(Call& c) { c.SetBool(true); }
// True and False are the fixed answers of the system rows; False also answers "IsNotSaveOwner" in
// the save category.
void False(Call& c) { c.SetBool(false); }
void IsWideScreen(Call& c) { c.SetBool(Scaleform::SFWrap_IsWidescreen()); }
void IsDemo(Call& c) { c.SetBool(globals.demoType != 0); }
void GetDemoType(Call& c) { c.SetNumber(globals.demoType); }
void GetLanguage(Call& c) { c.SetString(xSTGetLocalizationCode()); }
// Unlike QueryPad this has no fallback port: without a number, or with a negative one, the answer
// is false.
void IsNunchukConnected(Call& c) {
  zPlayerInput* pad = c.IsNumber(0) && c.Int(0) >= 0 ? zPlayerInputNS::GetPadAtGamePort(c.UInt(0)) : nullptr;
  c.SetBool(pad && pad->NunchukConnected());
}

// --- "FRND" --------------------------------------------------------------------------------------

void IsUpdateFriendListDone(Call& c) { c.SetBool(IO::friendListMod.IsUpdateFriendListDone()); }
void GetFriendName(Call& c) { c.SetString(IO::friendListMod.GetName(c.UInt(0))); }
void GetFriendID(Call& c) {
  // A 64-bit id can't travel as a number, because a double holds whole numbers exactly only up to
  // 2 to the power of 53, so it goes out as text. The buffer is static and outlives the call, and
  // the next call overwrites it.
  static char text[32];
  unsigned long long id = 0;
  if (!IO::friendListMod.GetID(c.UInt(0), &id)) return;
  IO::FriendListModule::FriendIdToString(id, text, sizeof text);
  c.SetString(text);
}
void GetNumFriends(Call& c) { c.SetNumber(IO::friendListMod.GetNumFriends()); }

// --- "PLYR" --------------------------------------------------------------------------------------

zNetPlayer* PlayerAt(int i) { return globals.players ? (*globals.players)[i] : nullptr; }
int PlayerCount() { return globals.players ? globals.players->numPlayers : 0; }

void SwitchTeam(Call&) {
  if (zNetPlayer* p = PlayerAt(S().playerUI)) p->SwitchTeam();
}
void UpdateStats(Call& c) { zTeamStatsScreenUpdate(c.self); }
void SetJoinEnabled(Call& c) { zPlayerInputNS::padManager.joinEnabled = c.Bool(0); }
// Takes its index from a single number argument, or else from playerUI. The range test protects
// the humanPads access at the end.
void Drop(Call& c) {
  const int index = c.count == 1 && c.IsNumber(0) ? c.Int(0) : S().playerUI;
  if (index < 0 || index >= zPlayerInputPadMgr::kSlots) return;
  zNetPlayer* p = PlayerAt(index);
  // Only a human player goes through the drop check, but the pad's isPlaying flag is cleared in
  // either case, even when the index has no player.
  if (p && !p->IsAI()) zPlayerInputNS::padManager.CheckForDrop(p, true);
  zPlayerInputNS::padManager.humanPads[index].isPlaying = false;
}
// An index past the players, or an entry without one, is reported as AI, so a movie never takes an
// empty place for a human.
void IsAI(Call& c) {
  const int i = c.Int(0);
  if (i < 0 || i >= PlayerCount()) return c.SetBool(true);
  zNetPlayer* p = PlayerAt(i);
  c.SetBool(!p || p->IsAI());
}

// --- "SAVE" --------------------------------------------------------------------------------------

bool ExternalValidSlot(int slot) { return slot >= TRC::SaveLoad::kFirstSlot && slot <= TRC::SaveLoad::kLastSlot; }

// The slot argument, or the auto-save slot of playerUI (-1 when playerUI
// selects no entry).
int SlotArg(const Call& c) {
  // A number is passed on as given, even out of range. Header answers it with null, GetPlayerName
  // with a fixed text, and HeaderNumber with slot 1.
  if (c.IsNumber(0)) return c.Int(0);
  return S().playerUI == 0 ? static_cast<int>(S().autoSaveSlot[0]) : -1;
}

// Null means either a slot out of range or no header for it. The callers test for it, and most of
// them then leave the movie's result unset.
const TRC::SaveDataHeader* Header(int slot) {
  if (!ExternalValidSlot(slot)) return nullptr;
  return zSaveFacade().GetSaveDesc(slot, S().playerUI);
}

void IsSaveSystemBusy(Call& c) {
  // An auto-save that this same movie has requested counts as busy even before it begins, so a
  // movie that polls sees no gap between its request and the save. Requests by other movies count
  // only once the save system itself is busy.
  c.SetBool((globals.needAutoSave && globals.autoSaveRequestor == c.self) || zSaveFacade().IsSaveSystemBusy());
}
void LastRequestSucceeded(Call& c) { c.SetBool(zSaveFacade().lastRequestSucceeded); }
void GetAutoSaveSlot(Call& c) {
  if (c.Int(0) == 0) c.SetNumber(S().autoSaveSlot[0]);
}
// The slot number doubles as the switch: 0 means that auto-save is off.
void GetAutoSaveEnabled(Call& c) {
  if (c.Int(0) == 0) c.SetBool(S().autoSaveSlot[0] != 0);
}

int LastLevel() { return zDispatcher_GetNumLevels() - 1; }
// Keeps a stored index from pointing past the level list. With 10 levels, 12 becomes 9 and 4 stays
// 4. With no levels the last index is -1, and an index of 0 or more becomes 0.
int CappedSceneIdx(const TRC::SaveDataHeader* h) {
  const int last = LastLevel();
  return h->sceneIdx > last ? (last < 0 ? 0 : last) : h->sceneIdx;
}

void GetHeaders(Call& c) {
  if (!c.view || !c.view->pMovieUpd || !c.result) return;
  GFxMovieView* mv = c.view->pMovieUpd;
  mv->CreateArray(c.result);
  // The size is set before any element, so slot n stays at position n - 1 even when a slot before
  // it has no header and is skipped.
  c.result->SetArraySize(3);
  for (int slot = 1; slot <= 3; ++slot) {
    const TRC::SaveDataHeader* h = Header(slot);
    if (!h) continue;
    GFxValue o, sceneID;
    mv->CreateObject(&o);
    o.SetMember("isEmpty", GFxValue(static_cast<double>(h->empty)));
    const u32 id = zDispatcher_FindLevelIDByIndex(CappedSceneIdx(h));
    // The level id is four characters packed into a number, the first in the highest byte:
    // 0x41424344 becomes "ABCD". The fifth byte ends the string.
    const char text[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                          static_cast<char>(id), 0};
    mv->CreateString(&sceneID, text);
    o.SetMember("sceneID", sceneID);
    c.result->SetElement(static_cast<unsigned>(slot - 1), o);
  }
}

void GetSlotStr(Call& c) {
  const TRC::SaveDataHeader* h = Header(c.Int(0));
  if (!h) return;
  const char* desc = nullptr;
  zSceneReadHeader(h, &desc, nullptr);
  c.SetString(desc);
}
void IsSlotEmpty(Call& c) {
  if (const TRC::SaveDataHeader* h = Header(c.Int(0))) c.SetBool(h->empty != 0);
}
void GetSceneIdx(Call& c) {
  if (const TRC::SaveDataHeader* h = Header(SlotArg(c))) c.SetNumber(CappedSceneIdx(h));
}
// A slot out of range gives the fixed text, while a valid slot without a header gives no value at
// all.
void GetPlayerName(Call& c) {
  const int slot = SlotArg(c);
  if (!ExternalValidSlot(slot)) return c.SetString("DON'T USE!");
  if (const TRC::SaveDataHeader* h = Header(slot)) c.SetString(h->playerName);
}
void IsDuplicateName(Call& c) {
  bool dup = false;
  for (int slot = 1; slot <= 3; ++slot) {
    const TRC::SaveDataHeader* h = Header(slot);
    // Empty slots are passed over, so a name left in one does not count. The comparison stops at
    // the size of the stored field, which covers a name that fills it without a terminator; a
    // longer name with the same beginning therefore counts as a duplicate.
    if (h && !h->empty && std::strncmp(h->playerName, c.String(0), sizeof h->playerName) == 0) dup = true;
  }
  c.SetBool(dup);
}
void IsDuplicateSession(Call& c) {
  // The answer is text and not a yes/no value: empty when no session matches, otherwise the uid of
  // the match. Setting the empty text first covers the case in which DuplicateSession finds
  // nothing.
  c.SetMovieString("");
  char uid[zScaleformNS::kTempStrSize];
  if (zScaleformFitness().DuplicateSession(c.String(0), c.IsString(1) ? c.String(1) : nullptr, uid, sizeof uid))
    c.SetMovieString(uid);
}
void IsGenderMale(Call& c) {
  if (const TRC::SaveDataHeader* h = Header(SlotArg(c))) c.SetBool(h->isMale != 0);
}
// The rows that read slot 1 for a slot outside 1-3.
template <BE<s32> TRC::SaveDataHeader::*Field>
void HeaderNumber(Call& c) {
  int slot = SlotArg(c);
  if (!ExternalValidSlot(slot)) slot = 1;
  if (const TRC::SaveDataHeader* h = Header(slot)) c.SetNumber(static_cast<s32>(h->*Field));
}

// --- "SNDS" --------------------------------------------------------------------------------------

void SetMusic(Call& c) {
  // Records the name for GetMusic to return; no music is started here. A name longer than the
  // buffer is cut.
  std::snprintf(zScaleformNS::gMusicPlaying, sizeof zScaleformNS::gMusicPlaying, "%s", c.String(0));
}
void GetMusic(Call& c) { c.SetString(zScaleformNS::gMusicPlaying); }
// The member pointer lets the four volume rows share this code, each naming the field it reads.
template <float zSoundModule::*Field>
void Volume(Call& c) {
  c.SetNumber(GlobalGetSoundModule().*Field);
}

// --- The tables ----------------------------------------------------------------------------------

using CallMethod = Method<CallFn>;

// The tables pair the name a movie calls with the function that answers it. The text is the
// contract with the movies and need not match the function, as "WBCRead" and ReadBoard show.
const CallMethod kCine[] = {{"Start", &CineStart}, {"Play", &CinePlay}, {"Forward", &CineForward}, {"Rewind", &CineRewind},
                   {"Stop", &CineStop}};

// A row that leads to NoValue accepts the call, does nothing and leaves the result unset.
const CallMethod kProfileCalls[] = {
    {"GetProfileName", &NoValue},       {"CheckNameNaughtiness", &CheckNameNaughtiness},
    {"GetNiceName", &GetNiceName},      {"GetNiceNameNumber", &GetNiceNameNumber},
    {"IsSignedIn", &IsSignedIn},        {"CheckWiiConnect24", &CheckWiiConnect24},
    {"IsParentalControlsEnabled", &IsParentalControlsEnabled},
};

const CallMethod kLoad[] = {{"SetScreenState", &SetScreenState}};

const CallMethod kMenuCalls[] = {
    {"IsFirstBoot", &IsFirstBoot},
    {"GetP2Check", &NoValue},
    {"ClearP2Check", &NoValue},
    {"GetString", &GetString},
    {"IsChooseSceneByTime", &IsChooseSceneByTime},
    {"IsSubtitlesEnabled", &IsSubtitlesEnabled},
    {"IsFirstTimeInMainMenu", &IsFirstTimeInMainMenu},
    {"SetVisitedMainMenu", &SetVisitedMainMenu},
    {"ScaleformPassthrough", &ScaleformPassthrough},
    {"SetDesiredCharacter", &SetDesiredCharacter},
    {"GetDesiredCostume", &GetDesiredCostume},
    {"SetDesiredCostume", &SetDesiredCostume},
    {"SetDesiredLevel", &SetDesiredLevel},
    {"GetStartScreen", &GetStartScreen},
    {"SetStartingPlayerCount", &SetStartingPlayerCount},
    {"RunScaleform", &RunScaleform},
};

void ToggleInvertYAxis(Call&) {
  const int v = S().playerUI;
  zViewportSetInvertCameraControlVertical(v, !zViewportGetInvertCameraControlVertical(v));
}
void GetInvertYAxis(Call& c) { c.SetNumber(zViewportGetInvertCameraControlVertical(S().playerUI) ? 1 : 0); }
void SetSplitScreenOrientation(Call& c) {
  // Just the low byte counts, so 256 means horizontal, as 0 does.
  const bool vertical = (c.Int(0) & 0xFF) != 0;
  // The wish is stored whatever the screen looks like. The live screen changes only if viewports 0
  // and 1 are both active and the orientation differs, and only then is the change flagged for the
  // pause code.
  globals.DesiredSplitScreenOrientation = vertical;
  const auto wanted = vertical ? eSplitScreenOrientation_VERTICAL : eSplitScreenOrientation_HORIZONTAL;
  if (zViewportGetIsActive(0) && zViewportGetIsActive(1) && zViewportNS::splitscreenOrientation != wanted) {
    zViewportSetSplitScreenMode(2, wanted);
    globals.screenOrientationChangedInPause = true;
  }
}
// Reports the stored wish, which can differ from the layout on screen while the two viewports are
// not both active.
void GetSplitScreenOrientation(Call& c) { c.SetNumber(globals.DesiredSplitScreenOrientation ? 1 : 0); }
const CallMethod kOptions[] = {{"ToggleInvertYAxis", &ToggleInvertYAxis},
                      {"GetInvertYAxis", &GetInvertYAxis},
                      {"SetSplitScreenOrientation", &SetSplitScreenOrientation},
                      {"GetSplitScreenOrientation", &GetSplitScreenOrientation}};

void ReturnSlot(Call& c) {
  // The range is tested before the cast to a byte, or 256 would wrap round to slot 0. An index out
  // of range becomes 255 and is still handed to the tracker.
  zIconTracker::IconSlot slot{static_cast<u8>(c.Int(0) >= 0 && c.Int(0) < zIconTracker::kNumSlots ? c.Int(0) : 255)};
  zIconTracker::Get()->ReturnSlot(slot, c.Int(1));
}
void StoreMovieClip(Call& c) { zIconTracker::Get()->StoreMovieClip(c.Int(0), c.Int(1), c.String(2)); }
const CallMethod kIcon[] = {{"ReturnSlot", &ReturnSlot}, {"StoreMovieClip", &StoreMovieClip}};

const CallMethod kBalanceCalls[] = {
    {"IsBoardConnected", &IsBoardConnected},   {"IsAvgWeightSet", &IsAvgWeightSet},
    {"GetZeroPointSet", &GetZeroPointSet},     {"WBCRead", &ReadBoard},
    {"GetBoardWeight", &GetBoardWeight},
    {"GetBoardAvgWeight", &GetBoardAvgWeight}, {"GetBoardBatteryLevel", &GetBoardBatteryLevel},
    {"IsBoardSensorWorking", &IsBoardSensorWorking},
};

// Rows beginning with "Was" read a pad's previous state, except the two "ButtonUsed" rows, which
// ask the pad manager what is being held.
const CallMethod kControlCalls[] = {
    {"SetControlScheme", &NoValue},
    {"GetControlScheme", &GetControlScheme},
    {"PlayMnusBG", &PlayMnusBG},
    {"StopMnusBG", &StopMnusBG},
    {"GetRumbleEnabled", &GetRumbleEnabled},
    {"SetRumbleEnabled", &SetRumbleEnabled},
    {"GetRumbleState", &GetRumbleState},
    {"GetPrimaryController", &GetPrimaryController},
    {"ShowSelfGamercard", &NoValue},
    {"SetButtonRepeaterEnabled", &SetButtonRepeaterEnabled},
    {"ClearPortsForStart", &ClearPortsForStart},
    {"ClearPortForStart", &ClearPortForStart},
    {"SetListeningForStart", &SetListeningForStart},
    {"UnsetListeningForStart", &StopListening},
    {"PrepListeningForHotseat", &PrepListeningForHotseat},
    {"PrepListeningForSidebySide", &PrepListeningForSidebySide},
    {"SetListeningForSubSignin", &SetListeningForSubSignin},
    {"UnsetListeningForSubSignin", &StopListening},
    {"GetPrimaryWandNumber", &GetPrimaryWandNumber},
    {"GetNextPadIndex", &GetNextPadIndex},
    {"GetSecondaryWandNumber", &GetSecondaryWandNumber},
    {"GetWiiMotionPlusCalibration", &GetWMPCalibration},
    {"IsWaitingOnBackOut", &IsWaitingOnBackOut},
    {"WasWiiNunchuckEnabled", &PadBool<&zPlayerInput::NunchukPrevious>},
    {"WasWiiClassicControllerEnabled", &PadBool<&zPlayerInput::IsWiiClassicControllerPrevious>},
    {"WasGamecubeControllerEnabled", &PadBool<&zPlayerInput::IsGamecubeControllerPrevious>},
    {"WasGameCubeButtonUsed", &WasGameCubeButtonUsed},
    {"WasClassicButtonUsed", &WasClassicButtonUsed},
    {"IsWiiNunchuckConnected", &PadBool<&zPlayerInput::NunchukConnected>},
    {"IsWiiClassicControllerConnected", &PadBool<&zPlayerInput::IsWiiClassicControllerConnected>},
    {"IsWiiClassicControllerEnabled", &IsWiiClassicControllerEnabled},
    {"IsWiiMotionPlusConnected", &PadBool<&zPlayerInput::IsWiiMotionPlusConnected>},
    {"IsGamecubeControllerConnected", &IsGamecubeControllerEnabled},
    {"IsGamecubeControllerEnabled", &IsGamecubeControllerEnabled},
};

const CallMethod kGameCalls[] = {
    {"GetCustomTextureExists", &GetCustomTextureExists},
    {"GetSubGameType", &GetSubGameType},
    {"GetNeedsNunchuck", &GetNeedsNunchuck},
    {"GetNeedForTwoInputs", &GetNeedForTwoInputs},
    {"GetCounter", &GetCounter},
    {"SetCounter", &SetCounter},
    {"CameraTransition", &CameraTransition},
    {"IsInScene", &IsInScene},
    {"ShowKeyboard", &ShowKeyboard},
    {"GetKeyboardType", &GetKeyboardType},
    {"HasSavedCheckpoint", &HasSavedCheckpoint},
};

const CallMethod kLeaderboard[] = {{"ExitLeaderboard", &NoValue}, {"GetLeaderboard", &NoValue}};
const CallMethod kGlobals[] = {{"GetMaxLevelUnlocked", &GetMaxLevelUnlocked}};
const CallMethod kScene[] = {{"GetLevelIndex", &GetLevelIndex}, {"GetSceneID", &GetSceneID}, {"GetLevels", &GetLevels},
                    {"Reset", &Reset}};

const CallMethod kSystemCalls[] = {
    {"IsWii", &True},          {"IsPC", &False},
    {"IsX360", &False},        {"IsNatal", &False},
    {"IsPS3", &False},         {"IsDebug", &False},
    {"CanPostToFacebook", &False}, {"IsSpeechActive", &False},
    {"PostToFacebook", &NoValue},  {"IsWideScreen", &IsWideScreen},
    {"IsDemo", &IsDemo},       {"GetDemoType", &GetDemoType},
    {"GetLanguage", &GetLanguage}, {"IsNunchukConnected", &IsNunchukConnected},
};

const CallMethod kFriendsCalls[] = {{"IsUpdateFriendListDone", &IsUpdateFriendListDone}, {"GetFriendName", &GetFriendName},
                      {"GetFriendID", &GetFriendID}, {"GetNumFriends", &GetNumFriends}};

void SetNetworkEnabled(Call& c) { zNetwork::SetIsNetworkedGame(c.Bool(0)); }
const CallMethod kNetworkCalls[] = {{"SetNetworkEnabled", &SetNetworkEnabled}};

const CallMethod kPlayerCalls[] = {{"SwitchTeam", &SwitchTeam}, {"UpdateStats", &UpdateStats}, {"SetJoinEnabled", &SetJoinEnabled},
                     {"Drop", &Drop}, {"IsAI", &IsAI}};

const CallMethod kSaveCalls[] = {
    {"IsSaveSystemBusy", &IsSaveSystemBusy},
    {"LastRequestSucceeded", &LastRequestSucceeded},
    {"GetAutoSaveSlot", &GetAutoSaveSlot},
    {"GetAutoSaveEnabled", &GetAutoSaveEnabled},
    {"GetHeaders", &GetHeaders},
    {"GetSlotStr", &GetSlotStr},
    {"IsSlotEmpty", &IsSlotEmpty},
    {"GetSceneIdx", &GetSceneIdx},
    {"IsNotSaveOwner", &False},
    {"GetPlayerName", &GetPlayerName},
    {"IsDuplicateName", &IsDuplicateName},
    {"IsDuplicateSession", &IsDuplicateSession},
    {"IsGenderMale", &IsGenderMale},
    {"GetTotalHours", &HeaderNumber<&TRC::SaveDataHeader::totalHours>},
    {"GetLastLoggedInDay", &HeaderNumber<&TRC::SaveDataHeader::lastLoggedInDay>},
    {"GetLastLoggedInMonth", &HeaderNumber<&TRC::SaveDataHeader::lastLoggedInMonth>},
    {"GetLastLoggedInYear", &HeaderNumber<&TRC::SaveDataHeader::lastLoggedInYear>},
};

const CallMethod kSoundCalls[] = {
    {"SetMusic", &SetMusic},
    {"GetMusic", &GetMusic},
    {"GetSoundFXVolume", &Volume<&zSoundModule::masterVolumeSFX>},
    {"GetMusicVolume", &Volume<&zSoundModule::masterVolumeMusic>},
    {"GetCinematicVolume", &Volume<&zSoundModule::masterVolumeCine>},
    {"GetDialogVolume", &Volume<&zSoundModule::masterVolumeDialog>},
};

}  // namespace

// Adds each table under its four-letter category. std::size takes the row count from the array, so
// a new row needs no change here, but a new category needs both a table and an Add. The tables
// have static storage and stay valid after this returns.
void zScaleformCalls::RegisterCallCategories() {
  Table<CallFn>& t = Calls();
  t.Add(Pack("CINE"), kCine, std::size(kCine));
  t.Add(Pack("PROF"), kProfileCalls, std::size(kProfileCalls));
  t.Add(Pack("LOAD"), kLoad, std::size(kLoad));
  t.Add(Pack("MENU"), kMenuCalls, std::size(kMenuCalls));
  t.Add(Pack("OPTN"), kOptions, std::size(kOptions));
  t.Add(Pack("ICON"), kIcon, std::size(kIcon));
  t.Add(Pack("BLNC"), kBalanceCalls, std::size(kBalanceCalls));
  t.Add(Pack("CTRL"), kControlCalls, std::size(kControlCalls));
  t.Add(Pack("GAME"), kGameCalls, std::size(kGameCalls));
  t.Add(Pack("LDRB"), kLeaderboard, std::size(kLeaderboard));
  t.Add(Pack("GLOB"), kGlobals, std::size(kGlobals));
  t.Add(Pack("SCEN"), kScene, std::size(kScene));
  t.Add(Pack("SYST"), kSystemCalls, std::size(kSystemCalls));
  t.Add(Pack("FRND"), kFriendsCalls, std::size(kFriendsCalls));
  t.Add(Pack("PLYR"), kPlayerCalls, std::size(kPlayerCalls));
  t.Add(Pack("NETW"), kNetworkCalls, std::size(kNetworkCalls));
  t.Add(Pack("SAVE"), kSaveCalls, std::size(kSaveCalls));
  t.Add(Pack("SNDS"), kSoundCalls, std::size(kSoundCalls));
}
