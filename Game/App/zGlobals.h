// The game globals: the run-wide state of the game layer and its start-up
// options from the game settings file "jorv.ini" in the content root.
//
// The file is read once, by main initialisation, in a fixed key order; keys
// that are absent keep their defaults, and without a file every field keeps
// its initial value (no menu on boot, no start scene, 60 Hz video timing).
//
//   zGlobalsReadINI(ini);                   // main initialisation, once
//   if (globals.showMenuOnBoot) ...
//   float fov = globals.settings.CameraFOV;  // radians
#pragma once

#include "Core/x/xVec3.h"
#include "Game/World/zTeamTypes.h"
#include "Platform/Types.h"

#include <cstddef>
#include <cstdio>

struct xIniFile;
struct xUpdateCullMgr;
struct xBase;
struct zPlayerContainer;
struct zGame;
struct zScene;
struct zCinematic;
struct zCameraFly;
struct zPickupTable;

struct zGlobalSettings {
  u16 AnalogMin = 0;
  u16 AnalogMax = 0;
  u32 TakeDamage = 0;
  float DamageInvincibility = 0.0f;  // seconds
  float Gravity = 0.0f;
  u8 AttractModeDuringGameplay = 0;  // seconds, 0 for none
  u8 DisableScaleformRenderingInMasterDuringCinematics = 0;
  u8 ShowTimecodeDuringCinematics = 0;
  float CameraFOV = 0.0f;  // radians
};

struct zCheckPoint {
  u64 initCamID = 0;
  bool* jsp_active = nullptr;
};

// The black-and-white switch of the scene.
struct BWSwitchParams {
  float SwitchTime = 0.0f;       // seconds
  float SwitchTimerTick = 0.0f;  // seconds remaining
  bool SwitchReversed = false;
};

struct xGlobals {
  xUpdateCullMgr* updateMgr = nullptr;
  int sceneFirst = 0;  // 1 until the first scene switch
  char sceneStart[128] = {};
  u32 sceneStartID = 0;
  bool forceSceneReload = false;

  int option_vibration[4] = {};
  int default_option_subtitles = 0;
  int option_subtitles = 0;
  int hide_subtitles = 0;
  u32 slowdown = 0;  // halvings of the step time
  float update_dt = 0.0f;
  u32 dumpCutscene = 0;
  u32 dumpCinematics = 0;
  char dumpCinematicsFilePrefix[31] = {};
  float dumpCinematicsFrameRate = 0.0f;
  s16 ForceCutscene = 0;

  bool NoMusic = false;
  bool NoSoundFX = false;
  bool NoCutscenes = false;
  bool NoPadCheck = false;
  bool IsPatch = false;
  bool skippableCutscenes = false;
  bool wiiPerformanceWarnings = false;
  bool firstStartPressed = false;
  bool fromLauncher = false;
  bool skipAssertWithController = false;
  bool showReleaseMemInfo = false;
  bool realVine = false;

  // The sound module publishes its listeners each frame: one position per
  // viewport, the first sound3DListenerCount of them in use.
  static constexpr int kSoundListenerPositions = 12;
  u32 sound3DListenerCount = 1;
  xVec3 sound3DListenerPosition[kSoundListenerPositions] = {};

  bool FlashWIP = false;
  bool inLoadingScreen = false;
  bool LoadingScene = false;
  bool InitializingLoadingScreen = false;
  u32 minVSyncCnt = 0;
  bool autoSaveFeature = false;
  bool skipAsserts = false;
  bool hideAsserts = false;
  bool beforeFirstFrame = false;
  bool hackSkipUnloadCustomizablePlayerModels = false;

  char watermark[127] = {};
  u8 watermarkAlpha = 0;
  float watermarkSize = 0.0f;

  bool showMenuOnBoot = false;
  bool enableHUD = false;
  bool enableLetterboxDuringCinematic = false;
  bool useIniTicker = false;
  bool forceSelectDevice = false;
  bool allowPadActiveOnStart = true;

  u32 autoSaveSlot[1] = {};
  int autoSavePlayerPort[1] = {};
  bool inSystemMessage = false;
  bool clearXSerializer = false;
  bool levelFinished = false;
  bool AutoSaving = false;
  bool acceptButtonFlipped = false;
  bool allowDeviceLostTRC = false;

  int playerPort[1] = {-1};
  float aimSensitivity[1] = {0.5f};
  u32 buttonConfig = 0;
  int playerPort2[1] = {-1};
  int nextPadIndex = -1;
  int playerKinectUser[1] = {-1};
  int playerKinectPrevUser[1] = {-1};
  int playerKinectEnrollment[1] = {-1};
  bool playerForceGuest[1] = {};
  int playerUI = 0;
  int prevPlayerUI = -1;

  bool enableWireFrameDebugger = false;
  bool enableWireFrameDebuggerConvexShapes = false;
  float wireFrameDebuggerDrawDistance = 0.0f;
  bool useWiiMotionPlus = false;

  char hostIP[32] = {};
  char hostDomain[64] = {};
  u16 hostPort = 0;
  bool enableServerSearch = false;
  char networkSessionGroup[32] = {};
  bool enableNetworkSessions = false;
  char latency = 0;
};

enum zGlobalDemoType : u32 {};

struct zGlobals : xGlobals {
  zGlobalSettings settings;
  zCheckPoint checkPoint;
  u64 curCheckPointUID = 0;
  u32 playerTag[1] = {};

  zPlayerContainer* players = nullptr;
  zGame* gameCur = nullptr;
  zScene* sceneCur = nullptr;
  zPickupTable* pickupTable = nullptr;
  zCinematic* runningCinematic = nullptr;
  zCameraFly* runningCameraFly = nullptr;
  xBase* autoSaveRequestor = nullptr;

  u64 gameTimer = 0;  // engine ticks
  u64 lastGameTick = 0;
  char startDebugMode[32] = {};
  u32 noMovies = 0;
  u32 boundUpdateTime = 0;
  int maxLevelUnlocked = 0;

  bool bAllowMasterCheats = false;
  bool enableFriendlyFly = false;
  bool stopCurrentConversation = false;
  bool fmvJustFinished = false;
  bool fmvPlaying = false;
  bool playerLoaded = false;
  bool needAutoSave = false;
  bool loadSavedCheckpoint = false;
  bool timingGame = false;
  bool timeGameAfterPortal = false;
  bool resettingSave = false;
  bool unpauseFromSystem = false;
  bool cameraControlOff = false;

  u32 zShow4TO3Marker = 0;
  zGlobalDemoType demoType = {};
  u32 subGameType = 0;
  BWSwitchParams bwSwitchParams;
  bool BeginInTopDownCam = false;
  u32 g_shadowBucketUsed = 0;
  u32 g_numShadowBuckets = 0;
  u32 g_largeShadowCasterCount = 0;
  u32 g_maxShadowEnt = 0;
  bool AllowIdleExtra = false;
  bool isCameraTopDown = false;

  // Teams by player index (written by the player's set-team), the
  // statistics of teams 1 to 8 (team t at t - 1) and the statistics screen
  // (Game/World/zTeam.h).
  Teams_MIRB TeamsArray[8] = {};
  zTeamStats TeamStats[8] = {};
  zTeamStatsScreen TeamStatsScreen = {};

  char DesiredLevelPath[64] = {};
  u8 DesiredPlayerCharacter[1] = {};
  s8 DesiredCostume[1] = {};
  bool DesiredSplitScreenOrientation = false;
  bool screenOrientationChangedInPause = false;
  u8 startingPlayerCount = 0;
  char chooseSceneByTime = 0;

  bool cameraBobbingOn = false;
  bool cameraBobbingTurningOn = false;
  bool cameraBobbingTurningOff = false;
  float cameraBobbingRange = 0.0f;
  float cameraBobbingPeriod = 0.0f;
  float cameraBobbingTime = 0.0f;
  float cameraBobbingPivotScale = 0.0f;
  float cameraBobingDeltaRotation = 0.0f;
  float cameraBobingDeltaPosition = 0.0f;
};

extern zGlobals globals;

// The next portal switches scenes even to the scene already running (a
// workout's next chunk in the same studio); the switch clears it.
extern bool g_qebhopForcePortal;
// The players' resources are to be loaded again: the next portal switches
// scenes even to the scene already running; the switch clears it.
extern bool g_qebhopReloadQEB;

// Other globals the settings file sets.
extern int gSoak;
extern char** soaklevels;  // lower-case level paths, null-terminated; null for none
extern int enableSuperSoaker;
extern int enableSoakStatisticsMode;
extern int numberOfSoakPlayers;
extern int enableAudioAnnihilator;
extern int enableMenuMasher;
extern int globalsNoMovies;
extern int ZIV_DEMO_PARAM;
extern u32 SCENE_ID_MNU_INGAME;
extern u32 SCENE_ID_MNU_START;
extern float ShortbreadCookieJar;
extern int sShowMenuOnBoot;


// Applies every key of the settings file in reading order, calling the
// readers of the language screen, the player resources, the network UI,
// the sub-domain mapping, the dispatcher and the scene dependencies at their
// points.
void zGlobalsReadINI(const xIniFile* ini);

// Level and pack paths from the settings file name domains of the disc's
// directory, which the game's own paths write from the content root
// ("/jorv/levels/gbcd"); a path that climbs out ("..") or uses the other
// delimiter is refused with a report naming the key.
bool zIsRefusedLevelPath(const char* key, const char* text);

// Copies text into a fixed field of the game's state, cut to the field and
// always terminated (null copies as empty).
template <size_t N>
void zCopyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// Every global above back to its initial value (the soak list freed), so
// that tests start afresh.
void zGlobalsReset();
