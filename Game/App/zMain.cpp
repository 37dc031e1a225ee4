/*
 * Takes the game from process entry to its first scene in steps that the engine's loop polls.
 * GameMain fills the configuration, sets the content root and registers services before it runs
 * the engine. zMainInit, zMainLoopBodyFirst and zMainLoopSceneInitPart1 then work as small state
 * machines: false means "call again next step", and their place is kept in initState, menuStatus
 * and sceneInitState. Packs are loaded by a start call followed by a poll, and memory levels
 * pushed before a screen are popped once its pack is unloaded. The chosen scene passes through
 * newGameSceneID and newGameScene into gameSceneID and gameScene, which the scene steps read.
 */
#include "Engine/AssetManager/DomainMgr.h"
#include "Game/App/zMain.h"

#include "Core/Wii/iSystem.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xTRC.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xserializer.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/IO/File/File.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/Network/NetworkModule.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/System/Game.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/System/SystemSettings.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/UI/Font.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zAIServices.h"
#include "Game/App/zCheat.h"
#include "Game/App/zGame.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zModuleMgr.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMainMovie.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/World/zObjectAnimTables.h"
#include "Game/App/zServices.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Effects/zTextHost.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zVar.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zObjectAnimTables.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/SC/SC.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The product's title by console language code.
const char* const kTitles[10] = {
    "Fitness Studio",      // Japanese
    "Fitness Studio",      // English
    "Fitness-Studio",      // German
    "Studio de Fitness",   // French
    "Estudio de Fitness",  // Spanish
    "Studio Fitness",      // Italian
    "Fitnessstudio",       // Dutch
    "Fitness Studio",      // Simplified Chinese
    "Fitness Studio",      // Traditional Chinese
    "Fitness Studio",      // Korean
};

// Set by GameMain before the engine runs, because ReadSettingsFile builds the settings path from
// it during the first zMainInit step.
char gameRoot[256];

// The localisation of each console language: its locale code and language
// code (a primary language in the low 10 bits, a sub-language above).
struct Localization {
  const char* code;
  u16 language;
};
// Indexed by the console's language number, in the same order as kTitles, so the two tables must
// change together. The two Chinese entries share a primary language: 0x0404 & 0x3FF = 0x04.
const Localization kLocalizations[10] = {
    {"JA_JP", 0x11}, {"EN_US", 0x09}, {"DE_DE", 0x07}, {"FR_FR", 0x0C},   {"ES_ES", 0x0A},
    {"IT_IT", 0x10}, {"NL_NL", 0x13}, {"ZH_CN", 0x04}, {"ZH_TW", 0x0404}, {"KO_KR", 0x12},
};
// Used when the language screen cannot be set up and the settings name no default language.
const char* const kDefaultLocalizationCode = "EN_US";
// Languages that show subtitles from the start.
const u16 kSubtitledLanguages[] = {0x12, 0x61, 0x11, 0x10, 0x13};

// Room for a five-character code and its terminator. An empty string means that no code has been
// set yet, and zMainGetLocalizationLanguage then asks the console instead.
char localizationCode[8];

constexpr u32 kWRST = xUtil_MakeTag('W', 'R', 'S', 'T');
constexpr u32 kFONT = xUtil_MakeTag('F', 'O', 'N', 'T');
constexpr u32 kBULK = xUtil_MakeTag('B', 'U', 'L', 'K');
constexpr u32 kMNLS = xUtil_MakeTag('M', 'N', 'L', 'S');

// Options of the global packs' loads and unloads.
constexpr int kPackLoadOptions = 1;
constexpr int kPackUnloadOptions = 5;
// zMainInit asks whether a full-screen movie still plays with this argument.
constexpr bool kFullscreenQuery = false;

// Start-up state.
eGameInitState initState = eInit;
zScaleform* strapMovie = nullptr;
int strapLevel = -1;  // popped once the wrist-strap screen is done
int mnlsLevel = -1;   // popped once the language screen is done

// The HOME-menu icon.
zScaleform* hbmIconMovie = nullptr;

// Whether a full-screen movie is still to play (the start-up's end waits
// for it).
bool FullscreenMoviePending() {
  zMainMark("HasFullscreen");
  return Graphics::Movie::HasFullscreen(kFullscreenQuery);
}

// The front-end hand-over (zMainLoopBodyFirst).
enum MenuStatus { kMenuLoad = 0, kMenuLoading = 1, kMenuSettingUp = 2, kMenuRunning = 3, kMenuChosen = 5 };
// Goes back to kMenuLoad once a scene is chosen, so the next visit to the front end loads the menu
// afresh.
int menuStatus = kMenuLoad;
u32 menuModeID = 0;
// Makes the menu mode be chosen once; later visits to the front end reuse menuModeID until
// zMainReset clears both.
bool menuModeTaken = false;
char nextScenePath[128];
// Limits the save into the backup buffer to the first front-end visit that has a current scene.
bool gBackupBufferInitialized = false;
// 0 while zGameInit still has to finish, 1 while zGameSetupPart1 is being polled.
int sceneInitState = 0;

// The front-end menu is the scene the game starts in when the settings ask
// for it; a disc without its pack could never leave the front end.
void RequireMenuPack() {
  // Runs in kMenuLoad, before the load is asked for, since zMainLoopBodyFirst would otherwise poll
  // for a pack that cannot arrive.
  const char* path = zMainGlobalPackPath(xUtil_MakeTag('M', 'N', 'U', 'S'));
  if (xSTFileExists(path)) return;
  char why[256];
  std::snprintf(why, sizeof why,
                "game: the front-end menu cannot start: the disc holds no pack %s (the settings ask for the menu, "
                "\"ShowMenuOnBoot\")",
                path);
  Platform::Stop(why, Platform::kExitCannotStart);
}

// The packs the game does without: the wrist-strap screen (when the menu is
// asked for on boot) and the font. A disc that lacks them says so once, in
// one line, when the first of them would load; they are then not asked for.
bool Optional(u32 id) { return id == kFONT || (id == kWRST && globals.showMenuOnBoot); }
// A required pack is not reported as lacking even when its file is absent, so its load still goes
// ahead. A pack with an empty path, such as kMNLS, has no file to test and is not lacking either.
bool Lacks(u32 id) {
  const char* path = zMainGlobalPackPath(id);
  return Optional(id) && path && *path && !xSTFileExists(path);
}
bool gLackedPacksSaid = false;  // since the last start
void SayLackedPacksOnce() {
  if (gLackedPacksSaid) return;
  gLackedPacksSaid = true;
  std::string list;
  // Both ids are tested whichever one triggered the message. If the font is the first optional
  // pack asked for, the wrist-strap pack is still named when the menu is asked for and its file is
  // absent.
  for (u32 id : {kWRST, kFONT})
    if (Lacks(id))
      list += std::string(list.empty() ? "" : ", ") + "'" + xUtil_idtag2string(id, 0) + "' (" + zMainGlobalPackPath(id) + ")";
  if (!list.empty()) OSReport("game: the disc holds no pack %s: the game does without\n", list.c_str());
}

// Starts a pack's load; GlobalPackLoaded has to be polled afterwards with the same id. For a
// lacking optional pack nothing is started.
void LoadGlobalPack(u32 id) {
  if (Optional(id)) SayLackedPacksOnce();
  if (Lacks(id)) return;
  zSceneLoadPackFile(id, kPackLoadOptions, false, zMainGlobalPackPath(id));
}
// A lacking pack counts as loaded, so the state machine moves on instead of waiting for a load
// that was not started.
bool GlobalPackLoaded(u32 id) { return Lacks(id) || zSceneLoadPackFileStep(id, kPackLoadOptions); }

// Values the game could only misread stop the start, named with their key
// and file: a video system that is none, a switch that is no number.
void RefuseBadValues(const xIniFile* ini, const char* path) {
  char why[512];
  const char* video = xIniGetString(ini, "VideoSystem", "");
  // A missing or empty value passes. The comparison is case-sensitive, so "pal" stops the start
  // while "PAL" is accepted.
  if (*video && std::strcmp(video, "NTSC") != 0 && std::strcmp(video, "PAL") != 0) {
    std::snprintf(why, sizeof why, "game: settings file \"%s\": \"VideoSystem = %s\" is not a video system: NTSC or PAL",
                  path, video);
    Platform::Stop(why, Platform::kExitCannotStart);
  }
  const char* menu = xIniGetString(ini, "ShowMenuOnBoot", "1");
  char* end = nullptr;
  std::strtol(menu, &end, 10);
  // strtol leaves end at the start when it finds no digits and at the first character it could not
  // use otherwise. "1x" leaves end at "x" and is refused; "2" is consumed whole and passes, as the
  // range is not tested here.
  if (end == menu || *end) {
    std::snprintf(why, sizeof why, "game: settings file \"%s\": \"ShowMenuOnBoot = %s\" is not a number: 0 or 1", path,
                  menu);
    Platform::Stop(why, Platform::kExitCannotStart);
  }
  if (const char* mapping = zPlayerResourcesUnknownMapping(ini)) {
    std::snprintf(why, sizeof why,
                  "game: settings file \"%s\": \"ScenePlayerMapping = %s\" names a player the game has no pack for: "
                  "PLYD or PLYX",
                  path, mapping);
    Platform::Stop(why, Platform::kExitCannotStart);
  }
}

// Reads "jorv.ini" from the content root and applies its keys; without a
// readable file every setting keeps its initial value.
void ReadSettingsFile() {
  char path[256];
  // snprintf returns the length the full path would have had, so 256 or more means it was cut. A
  // cut path could name a different file, so it is not opened.
  if (std::snprintf(path, sizeof path, "%s%c%s", gameRoot, System::config->io.mediaIO.pathDelim, "jorv.ini") >=
      static_cast<int>(sizeof path)) {
    OSReport("game: the settings file's path under \"%s\" is too long: every setting keeps its initial value\n",
             gameRoot);
    return;
  }
  IO::File file;
  IO::FileError err;
  if (!file.Open(path, IO::FileDevice::MODE_READ | IO::FileDevice::MODE_TEXT, err, true)) {
    OSReport("game: no settings file \"%s\": every setting keeps its initial value\n", path);
    return;
  }
  // The whole file in one read, into one block of the read size (an empty
  // file still gets a block, and parses to no keys). The global heap takes
  // it from either arena; memory that cannot hold it stops the program with
  // the out-of-memory report, so no file is dropped for lack of room.
  const long long length = file.stream->Size(err);
  const long long align = file.stream->ReadAlign(err);
  long long size = file.stream->ReadSize(err);
  if (size < align) size = align;
  // Size, alignment and read size are checked together before anything is allocated. The upper
  // limit keeps the later cast of size to int for Read from overflowing.
  if (length < 0 || align <= 0 || size > 0x7FFFFFFF) {
    OSReport("game: settings file \"%s\" cannot be read (%lld bytes): every setting keeps its initial value\n", path,
             length);
    file.Close(err);
    return;
  }
  // Both the failed and the successful read below reach the one free at the end, which must name
  // the same heap as this call.
  char* text = static_cast<char*>(Memory::AllocGlobalHeap(static_cast<u32>(size), Memory::GlobalHeapSecondary,
                                                          static_cast<int>(align), eMemMgrTag_IO, false));
  // The read asks for size bytes, which can be more than the file's length. For that reason the
  // test below rejects a count under length but accepts a larger one. An empty file skips the read
  // and counts as 0 bytes.
  const int read = length > 0 ? file.stream->Read(text, static_cast<int>(size), err) : 0;
  file.Close(err);
  if (read < 0 || read < length) {
    OSReport("game: settings file \"%s\" cannot be read: every setting keeps its initial value\n", path);
  } else {
    // Parses length bytes, not size, so that whatever lies in the block past the end of the file
    // is not taken for settings.
    xIniFile* ini = xIniParse(text, static_cast<int>(length));
    // Lines that are not "key = value" are passed over; a file of none at
    // all (empty or garbled) is said so.
    if (ini && ini->NumValues == 0)
      OSReport("game: settings file \"%s\" holds no \"key = value\" line: every key takes its default\n", path);
    // Comes before zGlobalsReadINI, so a refused value stops the program before the globals take
    // it over.
    if (ini) RefuseBadValues(ini, path);
    // The two checks that follow look at which keys the game has asked for and how, so they have
    // to come after this read. Moved ahead of it, they would report used keys as unknown and miss
    // values read as numbers.
    zGlobalsReadINI(ini);
    // Every key the game reads as a number is checked alike: a value that
    // is none would be read as 0 without a word.
    if (const xIniValue* bad = xIniMisread(ini)) {
      char why[768];
      std::snprintf(why, sizeof why, "game: settings file \"%s\": \"%s = %s\" is not a number", path, bad->tok,
                    bad->val);
      Platform::Stop(why, Platform::kExitCannotStart);
    }
    // A key the game never asked for (misspelt, say) would be passed over
    // without a word: each is said once, with its line.
    int idx = 0;
    // idx holds the scan's place between calls, so each call continues after the key last
    // reported; a negative result ends the loop. Without a parsed file the loop does not start.
    for (int i = ini ? xIniNextUnasked(ini, idx) : -1; i >= 0; i = xIniNextUnasked(ini, idx))
      OSReport("game: settings file \"%s\" line %d: the game reads no key \"%s\"; the line is ignored\n", path,
               ini->Lines[i], ini->Values[i].tok);
    xIniDestroy(ini);
  }
  Memory::FreeGlobalHeap(text, Memory::GlobalHeapSecondary);
}

// eInit: resets, settings, core services and modules.
void MainInitStart() {
  // Cleared here so that a restarted start-up reports its lacking packs again.
  gLackedPacksSaid = false;
  globals.sceneFirst = 1;
  globals.fmvPlaying = false;
  globals.gameTimer = 0;
  globals.lastGameTick = 0;
  globals.curCheckPointUID = 0;
  globals.maxLevelUnlocked = 0;
  globals.needAutoSave = false;
  globals.loadSavedCheckpoint = false;
  globals.timingGame = false;
  globals.timeGameAfterPortal = false;
  globals.resettingSave = false;
  globals.unpauseFromSystem = false;
  globals.cameraControlOff = false;
  globals.subGameType = 0;
  globals.autoSaveSlot[0] = 0;
  globals.autoSavePlayerPort[0] = -1;
  globals.autoSaveRequestor = nullptr;
  globals.AllowIdleExtra = true;
  // The player container is fetched before the settings are read and before any module starts.
  globals.players = zPlayerContainerGet();
  globals.startingPlayerCount = 1;
  globals.chooseSceneByTime = 0;
  globals.cameraBobbingOn = false;
  globals.cameraBobbingRange = 0.0f;
  globals.cameraBobbingPeriod = 0.0f;
  globals.cameraBobbingTime = 0.0f;
  globals.cameraBobingDeltaRotation = 0.0f;
  globals.cameraBobingDeltaPosition = 0.0f;
  globals.cameraBobbingPivotScale = 1.0f;

  zCheatRemoveAll();
  TRC::trcModule->RegisterGameInterface(&g_gameInterface);
  xrand_RandomInit();
  // Split screens are off while the system initialises and are switched back on straight after;
  // the two calls must stay paired around iSystemInit.
  zMainDisableSplitScreens();
  iSystemInit(4);
  zMainEnableSplitScreens();
  zTextHostRegister();
  var_init();

  // Follows the resets above, so a value taken from the file is not overwritten by them. It must
  // also finish before zMainInit tests globals.showMenuOnBoot.
  ReadSettingsFile();

  xUtilStartup();
  // The 6 is the number of entries in g_xser_sizeinfo without its closing zero entry. A client
  // added to the table needs this count raised too.
  xSerialStartup(6, g_xser_sizeinfo);
  TRC::SetSavePayloadCheck(zScenePayloadIntact);
  xSTStartup();
  zPlayerInputNS::padManager.StartUp();
  zPlayerInputUpdate();
  for (int port = 0; port < 4; ++port) {
    // A port without a pad is marked active, and every one of the four ports is mapped to the
    // player of the same number. This follows padManager's start and a first input update, so the
    // port states are read after the pads have been polled.
    if (xTRCPadGetStatePort(port) == TRC_PadMissing) xTRCPadSetStatePadPort(port, TRC_PadActive);
    xTRCPadSetPortPlayerMap(port, port);
  }

  zModule::Mgr_Startup();
  xMemPushBase();
  // Built between the two pushed levels. Popping strapLevel later drops the wrist-strap screen's
  // memory and leaves these databases in place.
  zServices::Fitness().BuildPlayerDatabases();
  zServices::Fitness().SetupProgramManager();
  strapLevel = xMemPushBase();
  zMainMark("SetLanguage");
  // The result is ignored here; eDoneStrap calls this again and uses the answer to decide whether
  // the language screen is needed.
  zMainSetLanguage();
  // Gives the scene asset service a code before the first pack is loaded. It needs xSTStartup to
  // have run.
  zMainSetLocalizationCode(zMainLocalizationCodeForConsoleLanguage(SCGetLanguage()));
}

}  // namespace

// --- Identity ------------------------------------------------------------------------

namespace GameIdentity {
// Any number from 10 up gives entry 1, English. As the parameter is unsigned, a negative value
// passed in turns into a large one and also ends there.
const char* TitleForLanguage(unsigned language) { return kTitles[language >= 10 ? 1 : language]; }
const char* GetGameRoot() { return gameRoot; }
void SetGameRoot(const char* root) { zCopyText(gameRoot, root); }
}  // namespace GameIdentity

int GameMain(int argc, char** argv) {
  Util::RTTID_TableInit();
  System::Game game;
  game.buildNumber = GameIdentity::kBuildNumber;
  game.buildSP = GameIdentity::kBuildServicePack;
  // Comes before the language is read for the title, so that the console's settings have arrived
  // by then.
  System::WaitForSystemSettings();
  game.gameName = GameIdentity::TitleForLanguage(SCGetLanguage());
  game.LoadDefaultStartupConfig();
  // Follows the default configuration so that the command line can override it, and precedes
  // SetGameRoot so that an overridden content root is the one copied.
  game.ReadCommandLine(argc, argv);
  GameIdentity::SetGameRoot(System::config->io.mediaIO.contentRoot);
  zGameRegisterServices();
  zMainRegisterAreas();
  // The services and areas must be registered by now, because the engine's steps start calling
  // into the game from here.
  game.Run();
  return 0;
}

void zMainRegisterAreas() {
  zGameRegisterSteps();
  zPlayerRegisterServices();
  zAIRegisterServices();
  zAnimRegisterServices();
  zFXRegisterNPCSpawner();
  zSoundRegisterServices();
  zUIRegisterServices();
  zCameraRegisterHooks();
  zCameraRegisterServices();
  zObjectAnimTablesRegister();
}

// --- Tables and globals ------------------------------------------------------------------

const zGlobalPack kGlobalPacks[11] = {
    {kWRST, "/jorv/global_scenes/wrst"},
    {kFONT, "/jorv/global_scenes/font"},
    {kBULK, "/jorv/global_scenes/bulk"},
    {xUtil_MakeTag('M', 'N', 'U', 'S'), "/jorv/global_scenes/mnus"},
    {xUtil_MakeTag('G', 'R', 'A', 'M'), "/jorv/global_scenes/gram"},
    {xUtil_MakeTag('B', 'O', 'O', 'T'), "/jorv/global_scenes/boot"},
    {kMNLS, ""},
    {xUtil_MakeTag('M', 'N', 'U', 'I'), ""},
    {xUtil_MakeTag('P', 'T', 'C', 'H'), ""},
    {xUtil_MakeTag('P', 'L', 'A', 'T'), ""},
    {xUtil_MakeTag('M', 'I', 'S', 'H'), ""},
};

// Null means an unknown id, while an empty string means a known pack without a path. Lacks tests
// for both before it looks for a file.
const char* zMainGlobalPackPath(u32 id) {
  for (const zGlobalPack& p : kGlobalPacks)
    if (p.id == id) return p.path;
  return nullptr;
}

// The six clients together take 49,340 bytes: 64 + 124 + 43008 + 4096 + 1024 + 1024.
const st_SERIAL_PERCID_SIZE g_xser_sizeinfo[7] = {
    {xUtil_MakeTag('V', 'E', 'R', 'S'), 64},
    {xUtil_MakeTag('N', 'S', 'I', 'D'), 124},
    {xUtil_MakeTag('P', 'L', 'Y', 'E'), 43008},
    {xUtil_MakeTag('G', 'L', 'B', 'L'), 4096},
    {xUtil_MakeTag('P', 'R', 'I', 'M'), 1024},
    {xUtil_MakeTag('A', 'C', 'H', 'I'), 1024},
    {0, 0},
};

// Besides the timing, 1 makes eLanguageDone turn subtitles on for every language.
int gVidMode = 0;
// zMainReset repeats this starting value and those of the frame-buffer variables, so a change here
// has to be made there too.
float VBLANKS_PER_SEC = 60.0f;
int FB_DEPTH = 24;
int FB_XRES = 0;
int FB_YRES = 0;

u32 gameSceneID = 0;
char gameScene[128];
u32 newGameSceneID = 0;
char newGameScene[128];
int loopMemBaseIdx = -1;

// --- Main initialisation ------------------------------------------------------------------

eGameInitState zMainGetInitState() { return initState; }

// A case falls through when the next state can begin at once and returns false when something must
// be waited for, so one call can pass several states. With the menu off, the first call runs eInit
// and returns; the second enters eDoneStrap and, if a language is already known, leaves at
// eLanguageDone; the third starts the font pack.
bool zMainInit() {
  // Declared ahead of the switch because C++ does not let a later case label jump past an
  // initialised variable.
  const void* asset = nullptr;
  switch (initState) {
    case eInit:
      MainInitStart();
      // Without the menu the wrist-strap screen is skipped. strapMovie stays null, but strapLevel
      // was pushed all the same and eDoneStrap still pops it.
      if (!globals.showMenuOnBoot) {
        initState = eDoneStrap;
        return false;
      }
      LoadGlobalPack(kWRST);
      initState = eLoadingStrap;
      [[fallthrough]];

    case eLoadingStrap:
      if (!GlobalPackLoaded(kWRST)) return false;
      asset = xUIDMgrFindAsset(xStrHash("WristStrap_reference"), nullptr);
      if (asset) zMainMark("CreateMovie");
      strapMovie = zUIMainMovieCreate(asset);
      // Without a movie there is nothing to show or to wait for, so the pack's unload is asked for
      // and eDoneStrap takes over on the next call.
      if (!strapMovie) {
        xSTUnLoadSceneMany(kWRST, kPackUnloadOptions);
        initState = eDoneStrap;
        return false;
      }
      Scaleform::SFWrap_LoadTextures();
      zMainMark("PlayMovie");
      strapMovie->Play();
      zMainMark("SetPauseType");
      // The main-menu pause type applies while the strap screen plays. The next state sets the
      // normal type again once the movie has stopped, so both calls must be kept.
      zUISetPauseType(Vuva::PAUSE_MAINMENU);
      initState = eShowingStrapScreen;
      [[fallthrough]];

    case eShowingStrapScreen:
      // The pads are polled on each pass because this state holds the start-up until the movie
      // stops.
      zPlayerInputUpdate();
      zMainMark("AdvanceMovie");
      strapMovie->DoUpdate(0.0f);
      if (!strapMovie->IsStopped()) return false;
      zMainMark("ExitMovie");
      strapMovie->DoExit();
      zMainMark("SetPauseType");
      zUISetPauseType(Vuva::PAUSE_NORMAL);
      xSTUnLoadSceneMany(kWRST, kPackUnloadOptions);
      initState = eDoneStrap;
      [[fallthrough]];

    case eDoneStrap:
      // Unloading goes on over several steps. The movie's deletion and the memory pop below wait
      // for it, so that no domain still being unloaded loses its memory.
      if (Domains::IsDomainUnloading()) return false;
      if (strapMovie) {
        zMainMark("DeleteMovie");
        // The movie was created after strapLevel was pushed, so it is deleted before that level is
        // popped.
        zUIMainMovieDelete(strapMovie);
        strapMovie = nullptr;
      }
      xMemPopBase(strapLevel);
      IO::GetNetworkModule()->Initialize();
      IO::friendListMod.Initialize();
      zMainMark("SetLanguage");
      // False means that the player has to choose. mnlsLevel is pushed on this path alone, and
      // eLanguageUnload, which pops it, is reached from this path alone.
      if (!zMainSetLanguage()) {
        mnlsLevel = xMemPushBase();
        LoadGlobalPack(kMNLS);
        initState = eLoadingMnls;
      } else {
        initState = eLanguageDone;
      }
      return false;

    case eLoadingMnls:
      if (!GlobalPackLoaded(kMNLS)) return false;
      zMainMark("LanguageSelectionSetup");
      // If the screen cannot be set up, a default code is chosen and eLanguageSelect is skipped,
      // but eLanguageUnload still runs so that the pack and its memory level are released.
      if (zMainLanguageSelectionSetup()) {
        initState = eLanguageSelect;
        return false;
      }
      {
        // No language screen: the settings' default, else the game's.
        const char* fallback = zMainLanguageScreenNS::gDefaultLanguage;
        // An empty gDefaultLanguage gives "EN_US". The braces around this block keep fallback out
        // of the later cases, which could not jump past its initialisation.
        zMainSetLocalizationCode(fallback[0] ? fallback : kDefaultLocalizationCode);
      }
      xSTUnLoadSceneMany(kMNLS, kPackUnloadOptions);
      initState = eLanguageUnload;
      return false;

    case eLanguageSelect:
      zMainMark("LanguageSelectionStep");
      if (!zMainLanguageSelectionStep()) return false;
      zMainMark("LanguageSelectionEnd");
      zMainLanguageSelectionEnd();
      xSTUnLoadSceneMany(kMNLS, kPackUnloadOptions);
      initState = eLanguageUnload;
      [[fallthrough]];

    case eLanguageUnload:
      // The same order as after the strap screen: wait for the unload, clean up the screen, then
      // pop the level its data lived on.
      if (Domains::IsDomainUnloading()) return false;
      zMainMark("LanguageSelectionCleanup");
      zMainLanguageSelectionCleanup();
      xMemPopBase(mnlsLevel);
      initState = eLanguageDone;
      [[fallthrough]];

    case eLanguageDone:
      // Turns subtitles on but not off, so a setting already made stays. Italian, 0x10, matches an
      // entry and gets them; English, 0x09, matches none and keeps the value it had.
      for (u16 subtitled : kSubtitledLanguages)
        if (IsSubSetOfLanguage(zMainGetLocalizationLanguage(), subtitled)) globals.option_subtitles = 1;
      // PAL also changes the default, so that returning to default options keeps subtitles on.
      if (gVidMode == 1) globals.option_subtitles = globals.default_option_subtitles = 1;
      LoadGlobalPack(kFONT);
      initState = eLoadingFont;
      [[fallthrough]];

    case eLoadingFont:
      if (!GlobalPackLoaded(kFONT)) return false;
      zMainMark("LoadingScreenStart");
      zSceneStartLoadingScreen(0, 0);
      HomeMenu::homeMenuModule.SetDisabledIconCB(DisplayHBMDisallowedIcon, ClearHBMDisallowedIcon);
      zMainMark("SetFontPrototype");
      // Looked up after the font pack's load has finished, since an asset has to be in memory to
      // be found by its hash.
      UI::FontModule::prototypeID = xUIDMgrFindUID(xStrHash("ProgrammaticUIImmediateModel_reference"));
      xSubTitlesInit();
      zCameraTweakGlobal_Init();
      zCombatSystemReset();
      // The level is not kept, because zMainInit does not pop it: the bulk pack stays loaded after
      // the start-up.
      xMemPushBase();
      LoadGlobalPack(kBULK);
      initState = eLoadingBulk;
      [[fallthrough]];

    case eLoadingBulk:
      if (!GlobalPackLoaded(kBULK)) return false;
      Scaleform::SFWrap_LoadTextures();
      // eLoadingMish and eLoadingMnui pass in the same call.
      xMemPushBase();
      // With the menu off this is the scene the game starts in; otherwise the menu's choice
      // replaces it in zMainLoopBodyFirst.
      zMainSetNextScene(globals.sceneStartID, globals.sceneStart);
      xMemPushBase();
      zMainMark("InitTRCMessages");
      xTRCInitMessages();
      // zMainLoopBodyFirst reads the new-scene pair, so it is filled here for a start that does
      // not pass through the menu.
      newGameSceneID = gameSceneID;
      zCopyText(newGameScene, gameScene);
      // Pushed after all start-up data, so that what the game loop allocates lies above it and can
      // be dropped without touching the global packs.
      loopMemBaseIdx = xMemPushBase();
      initState = eFinishingMovies;
      // With no movie left to play, the start-up completes in this same call. Otherwise
      // eFinishingMovies repeats the question on later steps.
      return !FullscreenMoviePending();

    case eFinishingMovies:
      return !FullscreenMoviePending();

    default:
      return false;
  }
}

int zMainKill() {
  // Memory goes first, then the modules, then the services in the reverse of the order
  // MainInitStart started them, so the modules shut down while the services still run.
  xMemPopBase(-1);
  zModule::Mgr_Shutdown();
  xSTShutdown();
  xSerialShutdown();
  xUtilShutdown();
  return 0;
}

// --- Next scene, video timing, languages ----------------------------------------------------

void zMainSetNextScene(u32 sceneID, const char* path) {
  gameSceneID = sceneID;
  zCopyText(gameScene, path);
}

const char* zMainGetNextSceneName() { return gameScene; }

void zMainSetPAL() { gVidMode = 1; }
void zMainSetNTSC() { gVidMode = 0; }

// The comparison ignores the sub-language on both sides: 0x0404 and 0x04 both reduce to 0x04 and
// match. Despite the name, swapping a and b gives the same result.
bool IsSubSetOfLanguage(u16 a, u16 b) { return a == b || (a & 0x3FF) == (b & 0x3FF); }

const char* zMainLocalizationCodeForConsoleLanguage(unsigned language) {
  return kLocalizations[language >= 10 ? 1 : language].code;
}

void zMainSetLocalizationCode(const char* code) {
  zCopyText(localizationCode, code);
  // Passes the stored copy, not the caller's pointer, so the text stays in place after the
  // caller's string is gone.
  xSTSetLocalizationCode(localizationCode);
}

const char* zMainGetLocalizationCode() { return localizationCode; }

u16 zMainGetLocalizationLanguage() {
  // Works on a code before one is set by taking the console's. The search ignores case, so "fr_fr"
  // gives 0x0C, and a code outside the table gives English.
  const char* code = localizationCode[0] ? localizationCode : zMainLocalizationCodeForConsoleLanguage(SCGetLanguage());
  for (const Localization& l : kLocalizations)
    if (xStricmp(l.code, code) == 0) return l.language;
  return kLanguageEnglish;
}

// --- The HOME-menu icon ------------------------------------------------------------------------

void DisplayHBMDisallowedIcon() {
  // The movie is created on the first refused HOME press and kept for later ones. If the asset or
  // the movie is not available, nothing is shown and the next press tries again.
  if (!hbmIconMovie) {
    const void* asset = xUIDMgrFindAsset(xStrHash("HBM_Disallowed_reference"), nullptr);
    if (!asset) return;
    zMainMark("CreateMovie");
    hbmIconMovie = zUIMainMovieCreate(asset);
    if (!hbmIconMovie) return;
  }
  // A repeated press while the icon is showing leaves it running instead of starting it over.
  if (hbmIconMovie->IsPlaying()) return;
  Scaleform::SFWrap_LoadTextures();
  zMainMark("PlayMovie");
  hbmIconMovie->Play();
}

void ClearHBMDisallowedIcon() {
  if (!hbmIconMovie || !hbmIconMovie->IsPlaying()) return;
  zMainMark("StopMovie");
  // Stops the movie without deleting it, so the next refused press can play it again.
  hbmIconMovie->Stop(false);
}

// --- The front end and the first scene steps ------------------------------------------------------

bool zMainLoopBodyFirst() {
  // The menu is skipped for this one visit. Setting the flag to 1 sends later visits through the
  // menu.
  if (sShowMenuOnBoot == 0) {
    sShowMenuOnBoot = 1;
    globals.firstStartPressed = true;
    if (const zNetPlayer* p = zPlayerAt(0); p && p->playerInput)
      globals.playerPort[0] = static_cast<int>(p->playerInput->GetPlayerInputPort());
    // Must come before the shift below, which is undefined for a negative count. Port 2 gives the
    // mask 1 << 2 = 4, and an unset port falls back to port 0 and the mask 1.
    if (globals.playerPort[0] == -1) globals.playerPort[0] = 0;
    zMainMark("SetActivePadMask");
    zUIMgrSetActivePadMask(1u << globals.playerPort[0]);
    zMainMark("GameStateSwitch");
    zGameStateSwitch(Vuva::eState_Game_FirstTime);
  } else {
    if (!menuModeTaken) {
      menuModeID = SCENE_ID_MNU_START;
      menuModeTaken = true;
    }
    switch (menuStatus) {
      case kMenuLoad:
        RequireMenuPack();
        zMainMark("MenuInitLoad");
        zMenuInitLoad(menuModeID, zMainGlobalPackPath(xUtil_MakeTag('M', 'N', 'U', 'S')));
        menuStatus = kMenuLoading;
        // The save buffer is wiped only before a game has been started; on a return from play its
        // contents are kept.
        if (!globals.firstStartPressed) xSerialWipeMainBuffer(0);
        return false;
      case kMenuLoading:
        zMainMark("MenuInitLoad");
        // Repeats the call of kMenuLoad with the same arguments, now to learn whether the load has
        // finished.
        if (!zMenuInitLoad(menuModeID, zMainGlobalPackPath(xUtil_MakeTag('M', 'N', 'U', 'S')))) return false;
        zMainMark("MenuInitSetMode");
        zMenuInitSetMode();
        menuStatus = kMenuSettingUp;
        [[fallthrough]];
      case kMenuSettingUp:
        zMainMark("MenuSetup");
        if (!zMenuSetup()) return false;
        // The current scene is written into the save buffer first, and the backup is set after
        // that. With no current scene both are skipped, and the next visit to the front end tries
        // again.
        if (!gBackupBufferInitialized && globals.sceneCur) {
          zMainSceneSave();
          xSerialSetBackUpBuffer();
          gBackupBufferInitialized = true;
        }
        menuStatus = kMenuRunning;
        [[fallthrough]];
      case kMenuRunning: {
        zMainMark("MenuLoop");
        const char* next = nullptr;
        newGameSceneID = zMenuLoop(0, next);
        zCopyText(nextScenePath, next);
        // Zero means that the player has not chosen yet, so the menu stays in kMenuRunning and is
        // run again on the next call.
        if (newGameSceneID == 0) return false;
        globals.firstStartPressed = true;
        zCopyText(newGameScene, nextScenePath);
        zMainMark("MenuExit");
        // Called once the chosen path has been copied into newGameScene, so the choice no longer
        // depends on the menu's own data.
        zMenuExit();
        menuStatus = kMenuChosen;
        break;
      }
      default:
        break;
    }
    // Only a finished choice gets past this point; resetting the status then prepares the next
    // visit.
    if (menuStatus != kMenuChosen) return false;
    menuStatus = kMenuLoad;
  }
  // The menu path arrives with a nonzero id. A start without the menu uses the pair zMainInit
  // stored, or the settings' start scene when that id is 0.
  if (newGameSceneID != 0) {
    zMainSetNextScene(newGameSceneID, newGameScene);
  } else {
    zMainSetNextScene(globals.sceneStartID, globals.sceneStart);
  }
  zMainMark("SetGameTime");
  iTimeSetGame(0.0f);
  return true;
}

bool zMainLoopSceneInitPart1() {
  if (sceneInitState == 0) {
    zMainMark("GameInit");
    // Returns false even when zGameInit has finished, so the first setup part begins on the
    // following call at the earliest.
    if (zGameInit(gameSceneID, gameScene)) sceneInitState = 1;
    return false;
  }
  zMainMark("GameSetupPart1");
  if (!zGameSetupPart1()) return false;
  // Reset on completion so that the next scene begins with zGameInit again.
  sceneInitState = 0;
  return true;
}

bool zMainLoopSceneInitPart2() {
  zMainMark("GameSetupPart2");
  return zGameSetupPart2();
}

// --- Tests ---------------------------------------------------------------------------------------

namespace {
bool gMarkTracing = false;
// Holds the pointers as given, without copying the text, so a mark must be a string that outlives
// the trace, such as a literal.
std::vector<const char*> gMarkTrace;
}  // namespace

void zMainMark(const char* entry) {
  if (gMarkTracing) gMarkTrace.push_back(entry);
}
void zMainTraceStart() {
  // The old trace is cleared at the start and not at the stop, so that it can still be read after
  // recording ends.
  gMarkTrace.clear();
  gMarkTracing = true;
}
void zMainTraceStop() { gMarkTracing = false; }
const std::vector<const char*>& zMainTrace() { return gMarkTrace; }

void zMainDisableSplitScreens() {
  zMainMark("DisableSplitScreens");
  zViewportDisableSplitScreens();
}
void zMainEnableSplitScreens() {
  zMainMark("EnableSplitScreens");
  zViewportEnableSplitScreens();
}
void zMainSetSplitScreenMode(int count, int orientation) {
  zMainMark("SetSplitScreenMode");
  zViewportSetSplitScreenMode(count, static_cast<eSplitScreenOrientation>(orientation));
}

void zMainSceneSave() {
  // Marked before the save runs, so that anything the save itself records comes after this entry.
  zMainMark("SceneSave");
  zSceneMark(eSceneStep_SceneSave);
  zSceneSave(globals.sceneCur, 0);
}
void zMainGameLoopStartup() {
  zMainMark("GameLoopStartup");
  zGameLoopStartup();
}
int zMainGameLoopBody() {
  zMainMark("GameLoopBody");
  return zGameLoopBody();
}
void zMainGameExit() {
  zMainMark("GameExit");
  zGameExit();
}
void zMainLoadingScreenStep() {
  zMainMark("LoadingScreenStep");
  gVQLoadingScreen.Step();
}
void zMainLoadingScreenStop() {
  zMainMark("LoadingScreenStop");
  gVQLoadingScreen.Stop();
}
void zMainLoadingScreenCleanup() {
  zMainMark("LoadingScreenCleanup");
  gVQLoadingScreen.Cleanup();
}

// Puts initState back to eInit, so the next zMainInit call runs the whole start-up again. The
// content root, sShowMenuOnBoot and the recorded trace are left as they are, and a caller that
// needs them fresh must set them itself.
void zMainReset() {
  initState = eInit;
  zUIMainMovieDelete(strapMovie);
  strapMovie = nullptr;
  // Forgets the memory levels without popping them; releasing that memory is left to the caller,
  // for example through zMainKill.
  strapLevel = mnlsLevel = -1;
  zUIMainMovieDelete(hbmIconMovie);
  hbmIconMovie = nullptr;
  menuStatus = kMenuLoad;
  menuModeID = 0;
  menuModeTaken = false;
  nextScenePath[0] = '\0';
  gBackupBufferInitialized = false;
  sceneInitState = 0;
  // Empties the local copy without telling the scene asset service, which gets a new code when
  // MainInitStart runs again.
  localizationCode[0] = '\0';
  gVidMode = 0;
  VBLANKS_PER_SEC = 60.0f;
  FB_DEPTH = 24;
  FB_XRES = FB_YRES = 0;
  SECS_PER_VBLANK = 0.0f;
  gameSceneID = newGameSceneID = 0;
  gameScene[0] = newGameScene[0] = '\0';
  loopMemBaseIdx = -1;
}
