// Dispatchers: the scene objects that scene data sends events to when it
// wants something of the game as a whole (the game state, pauses, fog, z
// planes, split screen, camera options, players, pads, the exercise session,
// achievements). Each event is turned at once into a call on the subsystem
// concerned. Also the level progression list read from the game settings
// file, and a small command interface.
//
//   zEntEvent(dispatcher, zDispatcherEvents::SetFogColor, &rgb);
//   zDispatcherParseINI(ini);                     // "LevelProgression" values
//   int i = zDispatcher_FindLevelIndex('LV01');
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

struct xIniFile;
struct zScene;

namespace Vuva {

struct zDispatcherAsset {
  xBaseAsset base;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zDispatcherAsset) == 24 && offsetof(zDispatcherAsset, EventLinksNew) == 16);

extern const Schema::Record kDispatcherRecord;

}  // namespace Vuva

// The events a dispatcher answers (the xStrHash of their identifiers; some
// are known by their effect alone).
namespace zDispatcherEvents {
constexpr u32 Reset = 0xA8B93047;
constexpr u32 DebugReset = 0x389E01C0;
constexpr u32 ForceSceneReset = 0xC29F873A;
constexpr u32 GameStateSwitch = 0xB32A134C;
constexpr u32 SetPauseType = 0x6FE94B46;
constexpr u32 PauseGame = 0xDF0E4824;
constexpr u32 PauseGameIfAllowed = 0x6FE3EEDC;
constexpr u32 SetSubGameType = 0xA01BB72A;
constexpr u32 GameFinished = 0x7A7CD994;
constexpr u32 EnableAutoSave = 0x07349FCC;
constexpr u32 DisableAutoSave = 0x499499F8;
constexpr u32 AutoSave = 0x4D77E164;
constexpr u32 AllowAllPadActiveOnPressStart = 0x3DC6330B;
constexpr u32 AllowDeviceLostSelection = 0x456E71D5;
constexpr u32 SystemMessageOn = 0x63C79730;
constexpr u32 SystemMessageOff = 0x8C5F6BF0;
constexpr u32 ReleasePlayerPad = 0xF77B14E8;
constexpr u32 ResetPadStatus = 0x14316532;
constexpr u32 ScreenAdjustOn = 0x8D53030D;
constexpr u32 ScreenAdjustOff = 0x517A8BD5;
constexpr u32 EndOfLevel = 0x3BD62686;
constexpr u32 TeleportPlayer = 0x369498B4;
constexpr u32 LoadSavedGame = 0xD750209D;
constexpr u32 StoreCheckPoint = 0xF8F4DD6D;
constexpr u32 SetNextScene = 0xE5DEC283;
constexpr u32 PlayMovie = 0xEC3F0680;
constexpr u32 SetPlayerCharacter = 0xE70CFD2A;
constexpr u32 SaveInfoToTextDepot = 0xE974007D;
constexpr u32 SetZPlaneParams = 0xDE4B2002;
constexpr u32 SetFogStartEnd = 0x099EBE05;
constexpr u32 SetFogColor = 0x76D31F9F;
constexpr u32 SwitchToBW = 0x58E531C8;
constexpr u32 ResetBW = 0x8064251F;
constexpr u32 SetDoF = 0x526A0811;
constexpr u32 SetLightKitScene = 0xD737947A;
constexpr u32 SetSplitScreenMode = 0x9BDDABFB;
constexpr u32 ScaleformFadeIn = 0xE5AE0607;
constexpr u32 ScaleformFadeOut = 0x880EABB4;
constexpr u32 HideTeamStatsScreen = 0xEA5A3CCC;
constexpr u32 IconTrackerHide = 0x50F93A8C;
constexpr u32 IconTrackerShow = 0x7370F6F3;
constexpr u32 EndOfLevelMute = 0x254DE070;
constexpr u32 UISendCheatIndex = 0x6DE27E1F;
constexpr u32 CameraBobbingOn = 0x8736F7B3;
constexpr u32 CameraBobbingOff = 0x3120BCC7;
constexpr u32 CameraControlOff = 0x3C2B3553;
constexpr u32 CameraControlOn = 0x6613DF37;
constexpr u32 CameraCollisionOn = 0x3BEE6B48;
constexpr u32 CameraCollisionOff = 0xAB00E206;
constexpr u32 CameraYTrackingOn = 0x91F6AA82;
constexpr u32 CameraYTrackingReset = 0x6A709EC4;
constexpr u32 SetCameraStartOrientation = 0x7B0657E1;
constexpr u32 ResetPlayerCameraFloorMount = 0x1ED5DD3A;
constexpr u32 PlayerConstrainerSetTether = 0xC657C159;
constexpr u32 PlayerConstrainerSetNearFar = 0xF68B0428;
constexpr u32 PlayerControlOn = 0xB014333B;
constexpr u32 PlayerControlOff = 0x1A56335F;
constexpr u32 PlayerCollisionOn = 0xEBEE6B6C;
constexpr u32 PlayerCollisionOff = 0xBB00F472;
constexpr u32 PlayerVisible = 0x4050AAB5;
constexpr u32 PlayerInvisible = 0xB6B8FA90;
constexpr u32 DamagePlayer = 0x07C60BE0;
constexpr u32 PlayerFatigue = 0x2A939BA6;
constexpr u32 GesturePieceGroupActivate = 0x14F07361;
constexpr u32 GesturePieceGroupDeactivate = 0xD538CEE2;
constexpr u32 ExerciseStart = 0x7DC2AB54;
constexpr u32 ExerciseEnd = 0xBE945BAD;
constexpr u32 SessionStart = 0x2D643F63;
constexpr u32 GestureRatePause = 0xFBFE50A2;
constexpr u32 GestureRateUnpause = 0x5E167299;
constexpr u32 ShowHideModelPart = 0xF1AC08A9;
constexpr u32 AwardAchievement = 0xF49A9936;
constexpr u32 SubtitlesOn = 0x494C672A;
constexpr u32 SubtitlesOff = 0x8218C6AC;
constexpr u32 UnlockMessage = 0x0A47D32D;
constexpr u32 DTRControls = 0x4D0CE00C;
constexpr u32 CameraTopDownOn = 0x8DC3CF61;
constexpr u32 CameraTopDownOff = 0x8B331AD1;
constexpr u32 CameraTopDownSetOrientation = 0x514EC3D0;
}  // namespace zDispatcherEvents

// The movie object the unlock message shows in, and its function.
constexpr const char* kDispatcherUnlockMovie = "AccomplishmentMessage_reference";
constexpr const char* kDispatcherUnlockFunction = "ShowUnlock";

class zDispatcherData : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 103;

  zDispatcherData(World::EntityHandleBase* handle, const Vuva::zDispatcherAsset* asset);

  const Vuva::zDispatcherAsset* rawass = nullptr;
  int placeholder = 0;
  xBase* last_checkpoint_hit = nullptr;
};

void ZDSP_instInit(zDispatcherData* d, const Vuva::zDispatcherAsset* asset);
void ZDSP_instReset(zDispatcherData* d, zScene* scene);
void ZDSP_elcb_event(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

enum en_DISPATCH_COMMAND {
  ZDSP_CMD_INITDFLT = -1,
  ZDSP_CMD_CTRL_CFGGET = 0,
  ZDSP_CMD_CTRL_CFGSET = 1,
  ZDSP_CMD_CTRL_SUBTGET = 2,
  ZDSP_CMD_CTRL_SUBTSET = 3,
  ZDSP_CMD_GSTATE_GET = 4,
  ZDSP_CMD_GSTATE_SET = 5,
  ZDSP_CMD_GMODE_GET = 6,
  ZDSP_CMD_GMODE_SET = 7,
  ZDSP_CHECKPNT_SET = 8,
  ZDSP_CMD_CTRL_VIBE_P2_GET = 9,
  ZDSP_CMD_CTRL_VIBE_P2_SET = 10,
  ZDSP_CMD_NOMORE = 11,
};

struct st_ZDISPATCH_CONTEXT {
  en_DISPATCH_COMMAND cmd;
  void* indata;
  void* inxtra;
  void* result;
};

// The configuration reads write 0 (the get always, the set when result is
// given); the state and mode reads write the game state and mode as ints;
// other commands do nothing.
void ZDSP_injectCmd(zDispatcherData* d, en_DISPATCH_COMMAND cmd, void* indata, void* inxtra, void* result);
void ZDSP_injectCmd(zDispatcherData* d, en_DISPATCH_COMMAND cmd, int value);

// The level progression.
namespace zDispatcherNS {
struct LevelRecord {
  char path[64];
  u32 sceneID;
};
constexpr int kMaxLevels = 30;
extern LevelRecord levels[kMaxLevels];
extern short maxLevel;
extern short currentWorld, currentTask, currentPointer;
extern u8 worlds[1240];
}  // namespace zDispatcherNS

// Reads every "LevelProgression" value, in file order, into the list (at
// most 30; a path is cut to 63 characters). A value's scene id is packed from
// its last four characters, letters upper-cased; a value shorter than four
// characters packs the characters it has, zero-padded.
void zDispatcherParseINI(const xIniFile* ini);
int zDispatcher_GetNumLevels();
int zDispatcher_FindLevelIndex(unsigned int sceneId);  // -1 when none
unsigned int zDispatcher_FindLevelIDByIndex(int index);  // 0 when the list is empty
// The record (its path first); null when the list is empty or the index is
// outside it.
const char* zDispatcher_FindLevelStrByIndex(int index);
