// The services the game's start-up, application state machine and game
// modules call in parts of the game built elsewhere: the game core's scene
// asset service and console glue, scenes and the game frame, players,
// menus, Flash movies and full-screen video, effects, and the fitness layer.
//
// Each group is an interface whose own bodies are what the game does while
// no owner has registered one: no asset exists, no pack loads, no movie
// plays, no scene initialises, no menu or language screen is shown. An owner
// registers its implementation at start-up; tests register recorders.
//
//   class MyScenes : public zSceneServices { bool GameInit(u32, const char*) override; ... };
//   MyScenes myScenes;
//   zServices::Register(&myScenes);        // null puts the default back
//   zServices::Scenes().GameInit(id, path);
#pragma once

#include "Platform/Types.h"

struct xIniFile;
struct xBase;
namespace World {
class Entity;
class EntityHandleBase;
}  // namespace World
class GFxValue;
struct zPlayerContainer;
class zNetPlayer;
class zPlayerInput;
namespace Math {
struct Vector3;
}
namespace TRC {
class GameInterface;
}

// The game core: scene asset service, uid manager, console-requirements pad
// layer, game clock and events.
class zCoreServices {
 public:
  virtual ~zCoreServices() = default;
  virtual void AssetStartup() {}                                       // xSTStartup
  virtual void AssetShutdown() {}                                      // xSTShutdown
  virtual void SetLocalizationCode(const char* /*code*/) {}            // xSTSetLocalizationCode ("EN_US")
  virtual void UnloadPack(u32 /*packID*/, int /*options*/) {}          // xSTUnLoadSceneMany
  virtual const void* FindAsset(u32 /*nameHash*/) { return nullptr; }  // xUIDMgrFindAsset
  virtual u64 FindUID(u32 /*nameHash*/) { return 0; }                  // xUIDMgrFindUID
  virtual bool IsDomainUnloading() { return false; }                   // Domains::IsDomainUnloading
  // The scene asset service's packs (Core/x/xstransvc.h). Without one no
  // pack starts loading, nothing is loading, and no asset is loaded.
  virtual int PreLoadScene(u32 /*packID*/, int /*options*/, const char* /*path*/, u16 /*language*/) {
    return 0;
  }                                                                         // xSTPreLoadScene
  virtual int QueueSceneAssets(u32 /*packID*/, int /*options*/) { return 0; }  // xSTQueueSceneAssets
  virtual float LoadStep(u32 /*packID*/) { return 1.00001f; }               // xSTLoadStep
  virtual void Disconnect(u32 /*packID*/, int /*options*/) {}               // xSTDisconnect
  virtual int SwitchScene(u32 /*sceneID*/) { return 0; }                    // xSTSwitchScene
  virtual void RebuildTOC(u32 /*packID*/) {}                                // xSTRebuildTOC
  virtual u32 DomainGroupRefMask(u32 /*packID*/) { return 0; }              // xSTGetDomainGroupRefMask
  virtual u16 LocalizationLanguage() { return 0; }                          // xSTGetLocalizationEnum
  virtual int AssetCountByType(u32 /*type*/) { return 0; }                  // xSTAssetCountByType
  // The idx-th loaded asset of a type across the packs, and the idx-th asset
  // of one pack (xSTFindHandleByType, xSTFindAssetByScene); null past the end.
  virtual World::EntityHandleBase* FindHandleByType(u32 /*type*/, int /*idx*/) { return nullptr; }
  virtual World::EntityHandleBase* FindHandleInPack(u32 /*packID*/, int /*idx*/) { return nullptr; }
  // The game's console-requirements interface (xGameInterface), null for none.
  virtual TRC::GameInterface* GameInterface() { return nullptr; }
  virtual void InitTRCMessages() {}  // xTRCInitMessages
  // The console-requirements state of a pad port (3 active), and setting it.
  virtual int TRCPadState(int /*port*/) { return 0; }
  virtual void SetTRCPadState(int /*port*/, int /*state*/) {}
  // Its bookkeeping of controllers: a pad bound on a port (xTRCPadInsert), a
  // pad let go (xTRCPadRemove), a port's records moved to another port
  // (xTRCSwapPorts) and the port a player's controller is on
  // (xTRCPadSetPortPlayerMap).
  virtual void TRCPadInsert(int /*port*/) {}
  virtual void TRCPadRemove(int /*port*/) {}
  virtual void TRCSwapPorts(int /*port*/, int /*other*/) {}
  virtual void TRCPadSetPortPlayerMap(int /*port*/, int /*player*/) {}
  virtual void SetGameTime(float /*seconds*/) {}  // iTimeSetGame
  // A scripted object's uid; 0 when there are no objects.
  virtual u64 ObjectID(const xBase* /*object*/) { return 0; }
  // zEntEvent(uid, event, null): nothing when no object has the uid.
  virtual void SendEvent(u64 /*uid*/, u32 /*event*/) {}
};

// Scenes, the game frame and the level logic around them.
class zSceneServices {
 public:
  virtual ~zSceneServices() = default;
  // zSceneLoadPackFile(id, options, false, path): starts loading a pack (an
  // empty path finds it by id). Without a scene asset service nothing loads:
  // the default reports the pack and answers false.
  virtual bool LoadPackFile(u32 packID, int options, const char* path);
  // zSceneLoadPackFileStep: true once the pack's load has finished.
  virtual bool LoadPackFileStep(u32 /*packID*/, int /*options*/) { return true; }
  virtual void StartLoadingScreen(u32 /*previousSceneID*/, u32 /*nextSceneID*/) {}  // zSceneStartLoadingScreen
  virtual void SceneSave(int /*playerIndex*/) {}                                    // zSceneSave(sceneCur, playerIndex)
  virtual void SetBWSwitchParams(float /*time*/, bool /*reversed*/, const Math::Vector3& /*tint*/) {
  }  // zSceneSetBWSwitchParams
  // The scene entry and exit steps and the game frame (true: done).
  virtual bool GameInit(u32 /*sceneID*/, const char* /*path*/) { return false; }
  virtual bool GameSetupPart1() { return false; }
  virtual bool GameSetupPart2() { return false; }
  virtual void GameLoopStartup() {}
  virtual int GameLoopBody() { return 0; }  // 0 stay, 1 next scene, 2 front end
  virtual void GameExit() {}
  virtual void GameStateSwitch(int /*state*/) {}  // zGameStateSwitch (eState_Game_FirstTime 6)
  // Viewports.
  virtual void DisableSplitScreens() {}
  virtual void EnableSplitScreens() {}
  virtual void SetSplitScreenMode(int /*mode*/, int /*orientation*/) {}
  virtual void TextVariablesInit() {}  // var_init
  // Settings-file readers of the scene layer.
  virtual void ParseNetworkUI(const xIniFile* /*ini*/) {}          // "MatchMakingLevels"
  virtual void ParseSubDomainMapping(const xIniFile* /*ini*/) {}   // "SubDomainMapping"
  virtual void ParseLevelProgression(const xIniFile* /*ini*/) {}   // "LevelProgression"
  virtual void ParseSceneDependencies(const xIniFile* /*ini*/) {}  // [Scene Dependencies] "SceneDependency"
};

// Players, their controller ports and combat.
class zPlayerServices {
 public:
  virtual ~zPlayerServices() = default;
  virtual void ParseScenePlayerMapping(const xIniFile* /*ini*/) {}  // "ScenePlayerMapping"
  virtual zPlayerContainer* Container() { return nullptr; }         // the player container
  // The game port of a player that exists and has an input.
  virtual bool PlayerGamePort(int /*player*/, int& /*port*/) { return false; }
  virtual void CombatInit() {}
  // What the pad manager asks of a player (zNetPlayer): its index, its
  // viewport index (-1 for none), whether it lets players join and drop
  // (player control on), the input it reads, and, when it is dropped, taking
  // the AI input and handing control to the AI.
  virtual int PlayerIndex(const zNetPlayer* /*player*/) { return 0; }
  virtual int ViewportIndex(const zNetPlayer* /*player*/) { return -1; }
  virtual bool CanJoinDrop(const zNetPlayer* /*player*/) { return false; }
  virtual zPlayerInput* PlayerInput(const zNetPlayer* /*player*/) { return nullptr; }
  virtual void DropToAI(zNetPlayer* /*player*/, zPlayerInput* /*aiInput*/) {}
  // The scene's players (the player container): how many there are and
  // player i (null when none), whether one is driven by the AI
  // (zNetPlayer::IsAI), and its player-kind query (1: the fitness layer's
  // exercise player, which the gesture widgets serve).
  virtual int PlayerCount() { return 0; }
  virtual zNetPlayer* Player(int /*index*/) { return nullptr; }
  virtual bool IsAI(const zNetPlayer* /*player*/) { return false; }
  virtual int PlayerKind(const zNetPlayer* /*player*/) { return 0; }
  // The player resources' part of a scene: the watermark level they own (-1
  // for none), loading the scene's player package and the step that answers
  // true once it is in, unloading it, and the scene the next load is for.
  virtual int PlayerMemDepth() { return -1; }
  virtual void LoadSceneContent(u32 /*sceneID*/) {}
  virtual bool SceneContentLoadStep(u32 /*sceneID*/) { return true; }
  virtual void UnloadSceneContent() {}
  virtual void SetNextScene(u32 /*sceneID*/) {}
  // Making the player container hold count players.
  virtual void ResizeContainer(int /*count*/) {}
  // Player templates (placed player assets): the 1-based player index a
  // template is filed under (0 for none), the uid of the character asset of
  // a player tag and index, and binding player i to its template: the
  // template's model instance becomes the character asset, the player is
  // initialised from the template and reset.
  virtual int TemplatePlayerIndex(const void* /*templateAsset*/) { return 0; }
  virtual u64 CharacterAssetID(u32 /*playerTag*/, int /*index*/) { return 0; }
  virtual void BindPlayerTemplate(int /*index*/, void* /*templateAsset*/, const void* /*characterAsset*/) {}
  // Each player's top-down camera operation receives the camera parameters.
  virtual void SetTopDownCamParams(u64 /*uid*/) {}
};

// Menus, the UI manager, the loading screen and the language screen.
class zMenuServices {
 public:
  virtual ~zMenuServices() = default;
  virtual void LoadingScreenStep() {}
  virtual void LoadingScreenStop() {}
  virtual void LoadingScreenCleanup() {}
  // The loading screen (zVQLoadingScreen): shown with an asset (null for
  // none) for a scene change; whether it shows; the transition to the next
  // screen; the screens asked for next (asset uids, 0 for none).
  virtual void LoadingScreenStart(const void* /*asset*/, u32 /*previousSceneID*/, u32 /*nextSceneID*/) {}
  virtual bool LoadingScreenIsActive() { return false; }
  virtual void LoadingScreenSetUseTransition(bool /*use*/) {}
  virtual u64 NextLoadingScreenID() { return 0; }
  virtual void SetNextLoadingScreenID(u64 /*uid*/) {}
  virtual u64 NextSecondaryLoadingScreenID() { return 0; }
  virtual void SetNextSecondaryLoadingScreenID(u64 /*uid*/) {}
  virtual bool FrontEndMenuRunning() { return false; }  // zFrontEndMenuRunning
  // zMainSetLanguage: false when the player must choose a language.
  virtual bool SetLanguage() { return true; }
  virtual bool LanguageSelectionSetup() { return false; }
  virtual bool LanguageSelectionStep() { return true; }
  virtual void LanguageSelectionEnd() {}
  virtual void LanguageSelectionCleanup() {}
  virtual void ParseLanguageINI(const xIniFile* /*ini*/) {}  // "DefaultRegion", "LanguageSetting"
  // The front-end menu: loading (true when loaded), mode, set-up, one menu
  // frame (the chosen scene id and path, 0 while the menu runs) and exit.
  virtual bool MenuInitLoad(u32 /*mode*/, const char* /*path*/) { return false; }
  virtual void MenuInitSetMode() {}
  virtual bool MenuSetup() { return false; }
  virtual u32 MenuLoop(char* /*path*/) { return 0; }
  virtual void MenuExit() {}
  virtual void SetPauseType(int /*type*/) {}      // zUISetPauseType
  virtual void SetActivePadMask(u32 /*mask*/) {}  // zUIMgrSetActivePadMask
  virtual bool HudExists() { return false; }      // Hud::Get() is not null
};

// Flash movies, the engine's fonts and full-screen video.
class zMovieServices {
 public:
  virtual ~zMovieServices() = default;
  // A movie object made, initialised and set up from its asset; null
  // without a Flash host.
  virtual void* CreateMovie(const void* /*asset*/) { return nullptr; }
  virtual void PlayMovie(void* /*movie*/) {}
  virtual void StopMovie(void* /*movie*/) {}
  virtual bool IsMoviePlaying(void* /*movie*/) { return false; }
  virtual void AdvanceMovie(void* /*movie*/, float /*dt*/) {}
  virtual bool IsMovieStopped(void* /*movie*/) { return true; }
  virtual void ExitMovie(void* /*movie*/) {}
  virtual void DeleteMovie(void* /*movie*/) {}
  virtual void LoadTextures() {}  // Scaleform::SFWrap_LoadTextures
  // A movie call's answer.
  virtual void SetNumber(GFxValue* /*value*/, double /*number*/) {}
  virtual void SetBool(GFxValue* /*value*/, bool /*b*/) {}
  virtual void SetFontPrototype(u64 /*uid*/) {}               // the engine font module's prototype id
  virtual bool HasFullscreen(bool /*arg*/) { return false; }  // Graphics::Movie::HasFullscreen
};

// Animation, effects and sound services the start-up and the host module use.
class zEffectServices {
 public:
  virtual ~zEffectServices() = default;
  virtual void SubtitlesInit() {}
  virtual void CameraTweaksInit() {}
  // World::xJQModelUpdater::DoUpdate of the default and the NPC updaters
  // (without NPCs, the default one's).
  virtual void UpdateModels();
  virtual void RenderDecals() {}  // xDecal::render_all
  // Temporary animation transitions and states reserved for a scene
  // (xAnimTempTransitionInit, xAnimTempStateInit).
  virtual void AnimTempInit(int transitions, int states);
  // The light-kit scene entity applied to the primary graphics scene.
  virtual void ApplyLightKit(World::Entity* /*lightKit*/) {}
  // The scene's sound preload: one step (true when it has done its work),
  // and whether every sound is in.
  virtual bool SoundPreloadStep() { return true; }
  virtual bool SoundPreloadDone() { return true; }
};

// How a gesture prompt is shown (zGestureHUD::ShowHUDElement's arguments).
struct zGesturePromptShow {
  float fadeOutTime = -1.0f;  // MMAFadeOutTime
  bool skipFade = false;
  bool failIfAlreadyShowing = false;
  float animDuration = 0.0f;  // UTMAnimDuration
  bool faithBased = false;
  bool skipFadeInDelay = false;
};

// The fitness programme layer.
class zFitnessServices {
 public:
  virtual ~zFitnessServices() = default;
  virtual void BuildPlayerDatabases() {}  // PlayerDatabases::BuildDatabase_ForAllPlayers
  virtual void SetupProgramManager() {}   // GetEPM()->Setup()
  // ExerciseProgramManager::NeedLoadingScreenDelay.
  virtual bool NeedLoadingScreenDelay() { return false; }
  // The programme manager's session type (0 unknown, 4 and 5 challenges).
  virtual int SessionType() { return 0; }
  // The fitness player's second input (zJORVPlayer::GetSecondPlayerInput);
  // null when it has none.
  virtual zPlayerInput* SecondPlayerInput(const zNetPlayer* /*player*/) { return nullptr; }
  // The in-world gesture prompt (zGestureHUD), a scene object: whether it is
  // ready for the movement it asks for (IsReadyForGesture), showing it
  // (ShowHUDElement), hiding it (HideHUDElement, turning green or red) and
  // its feedback for a movement made too early (GesturePerformedNotReady).
  virtual bool PromptIsReady(xBase* /*prompt*/) { return true; }
  virtual void PromptShow(xBase* /*prompt*/, int /*player*/, const zGesturePromptShow& /*how*/) {}
  virtual void PromptHide(xBase* /*prompt*/, int /*player*/, bool /*turnGreen*/, bool /*turnRed*/) {}
  virtual void PromptNotReady(xBase* /*prompt*/, int /*player*/) {}
};

// The game state the first scene starts in when the menu is skipped, and the
// one gameplay runs in.
constexpr int kGameStateFirstTime = 6;
constexpr int kGameStatePlaying = 7;

namespace zServices {

zCoreServices& Core();
zSceneServices& Scenes();
zPlayerServices& Players();
zMenuServices& Menus();
zMovieServices& Movies();
zEffectServices& Effects();
zFitnessServices& Fitness();

void Register(zCoreServices* services);
void Register(zSceneServices* services);
void Register(zPlayerServices* services);
void Register(zMenuServices* services);
void Register(zMovieServices* services);
void Register(zEffectServices* services);
void Register(zFitnessServices* services);

}  // namespace zServices
