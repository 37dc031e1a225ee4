// The game layer's entry and its one-time main initialisation.
//
// GameMain builds the engine game object and runs it; from then on the
// engine's step loop drives the game through its one engine module
// ("EngineJQModule", Game/App/zMainJQModule.h), which calls zMainInit once per
// step until it reports completion:
//
//   if (zMainInit()) gameState = eGameInit;   // false: call again next step
//
// zMainInit resets the game globals, reads "jorv.ini" from the content root,
// starts the game core's services and the game modules, shows the
// wrist-strap screen (when the settings ask for the menu on boot), lets the
// player choose a language when needed, loads the global font and bulk packs
// and names the first scene.
#pragma once

#include <vector>

#include "Platform/Types.h"

struct st_SERIAL_PERCID_SIZE;

int GameMain(int argc, char** argv);
// The areas' steps, services and hooks, as GameMain registers them after
// the game's own services (zGameRegisterServices).
void zMainRegisterAreas();

namespace GameIdentity {
constexpr unsigned kBuildNumber = 594;
constexpr unsigned kBuildServicePack = 0;
// The game's display name for a console language (10 and above: English).
const char* TitleForLanguage(unsigned language);
// The content root the game uses (the configured one, copied at entry).
const char* GetGameRoot();
void SetGameRoot(const char* root);
}  // namespace GameIdentity

// The start-up state. 6 to 9, 13 and 14 are never entered.
enum eGameInitState {
  eInit = 0,
  eLoadingMnls = 1,
  eLanguageSelect = 2,
  eLanguageUnload = 3,
  eLanguageDone = 4,
  eLoadingFont = 5,
  eWaitForLoadScreen = 6,
  eLoadingPtch = 7,
  eLoadingGram = 8,
  eShowingLegalScreen = 9,
  eLoadingStrap = 10,
  eShowingStrapScreen = 11,
  eDoneStrap = 12,
  eShowingNoHDDSpaceScreen = 13,
  eDoneHDDCheck = 14,
  eLoadingBulk = 15,
  eLoadingBoot = 16,
  eLoadingPlat = 17,
  eLoadingMish = 18,
  eLoadingMnui = 19,
  eFinishingMovies = 20,
};

// The global scene packs, by four-character id.
struct zGlobalPack {
  u32 id;
  const char* path;  // empty: found by its id alone
};
extern const zGlobalPack kGlobalPacks[11];
// The path of a global pack, or null for an id not in the table.
const char* zMainGlobalPackPath(u32 id);

// The save-data clients and their sizes in bytes (the table ends with a 0 tag).
extern const st_SERIAL_PERCID_SIZE g_xser_sizeinfo[7];

// Video timing (the settings file's "VideoSystem") and the frame-buffer size.
extern int gVidMode;  // 0 NTSC, 1 PAL
extern float VBLANKS_PER_SEC;
extern int FB_DEPTH;
extern int FB_XRES;
extern int FB_YRES;

// The next scene, and the scene the front-end menu chose.
extern u32 gameSceneID;
extern char gameScene[128];
extern u32 newGameSceneID;
extern char newGameScene[128];
// The watermark level that the game loop's memory rests on.
extern int loopMemBaseIdx;

// One step of main initialisation: true once it is complete.
bool zMainInit();
// Main shutdown of the game layer; returns 0.
int zMainKill();
eGameInitState zMainGetInitState();

// Stores the id and copies the path (cut to 127 characters).
void zMainSetNextScene(u32 sceneID, const char* path);
const char* zMainGetNextSceneName();
void zMainSetPAL();
void zMainSetNTSC();

// Language codes: a primary language in the low 10 bits, a sub-language
// above them.
constexpr u16 kLanguageJapanese = 0x11;
constexpr u16 kLanguageEnglish = 0x09;
// True when a equals b or their low 10 bits are equal.
bool IsSubSetOfLanguage(u16 a, u16 b);
// The localisation code ("EN_US") handed to the scene asset service, and its
// language code; until a code is set, the console language's.
void zMainSetLocalizationCode(const char* code);
const char* zMainGetLocalizationCode();
u16 zMainGetLocalizationLanguage();
// The code of a console language (SCGetLanguage; 10 and above: English).
const char* zMainLocalizationCodeForConsoleLanguage(unsigned language);

// The HOME-menu module's callbacks for a HOME press the game does not allow.
void DisplayHBMDisallowedIcon();
void ClearHBMDisallowedIcon();

// The front end and the first scene steps of the application state machine
// (true: done).
bool zMainLoopBodyFirst();
bool zMainLoopSceneInitPart1();
bool zMainLoopSceneInitPart2();

// Every start-up and hand-over state back to the start, the start-up's
// movies deleted (tests).
void zMainReset();

// The start-up's trace: while started, the entries the start-up and the
// main module call directly (the split screens, the game's scene steps, the
// strap screen's and the HOME-menu icon's movies, the font prototype, the
// full-screen movie question, the language screen, the loading screen, the
// console-requirements messages, the game clock) are recorded by name, in
// call order, so that tests see them in place among what the remaining
// services hear.
void zMainMark(const char* entry);
void zMainTraceStart();
void zMainTraceStop();
const std::vector<const char*>& zMainTrace();
// The split screens, each call marked in the trace.
void zMainDisableSplitScreens();
void zMainEnableSplitScreens();
void zMainSetSplitScreenMode(int count, int orientation);
// The game's scene steps the main module calls, each marked in the trace
// (the scene's save into the save buffer, gameplay's start, the game frame:
// 0 stay, 1 next scene, 2 front end, and the scene's exit).
void zMainSceneSave();
void zMainGameLoopStartup();
int zMainGameLoopBody();
void zMainGameExit();
// The loading screen's step, stop and clean-up the main module and the
// game's entry call, each marked in the trace.
void zMainLoadingScreenStep();
void zMainLoadingScreenStop();
void zMainLoadingScreenCleanup();
