/*
 * Hosts the game layer inside one engine module. Startup builds the scene, screen view, camera
 * space and shadow objects in dependency order and publishes them through engine-wide pointers;
 * FirstUpdate attaches them and adds the views to the scene, and Shutdown withdraws the pointers
 * before freeing the scene's memory. Update advances the application state machine by one step,
 * with gameState as the state shared between the event handlers. Loading states repeat until their
 * step function returns true, and some states fall through, so one update can cover several of
 * them.
 */
#include "Game/App/zMainJQModule.h"

#include "Core/x/xDecal.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xutil.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Memory/Memory.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

bool enableDTRMovies = false;

namespace EngineJQ {

Graphics::Scene TheScene;
Graphics::ScreenView MainScreenView;
Graphics::MaterialDepotSpace TheCameraSpace;
Graphics::ScreenRenderTargetWii TheScreenTarget;
// Holds 4:3 until RenderStartup replaces it with the ratio of the real display.
float MonitorAspectRatio = 4.0f / 3.0f;
Graphics::ProjectFXLight TheProjectFXLight;
Graphics::ProjectShadowView::Bucket TheShadowBuckets[kShadowBuckets];
Graphics::ProjectShadowView TheProjectShadowView;
Graphics::RenderSceneCollider TheRenderSceneCollider;

namespace {

// Backing memory of TheScene, owned here: Startup allocates it, and Shutdown frees it and sets it
// back to null.
void* sceneStorage = nullptr;

// Must stay above the registrator: objects in one source file are constructed in order of
// definition, so the module exists before its address is handed over.
zMainJQModule mainModule;
System::ModuleRegistrator mainModuleReg(&mainModule, "EngineJQModule");

constexpr int kSplitScreenMode = 1;
constexpr int kSplitScreenOrientation = 0;

// The scene the state machine initialises next, once per scene. Without one
// (the settings name no start scene) the game has nothing to start.
void ReportNextScene() {
  // Either an ID or a name is enough to go on; the program stops only when both are empty.
  if (gameSceneID == 0 && gameScene[0] == '\0')
    Platform::Stop("game: scene initialisation: no scene is named (the settings name no start scene, \"BOOT\")",
                   Platform::kExitCannotStart);
  OSReport("game: scene initialisation of \"%s\" ('%s')\n", gameScene, xUtil_idtag2string(gameSceneID, 0));
}

}  // namespace

zMainJQModule& GetMainModule() { return mainModule; }

// Startup is subscribed in two stages, which is why Startup(int) checks its phase; the other
// events come in stage 2 only.
zMainJQModule::zMainJQModule() {
  events.stage[0] = EventBit(EventType::Startup);
  events.stage[2] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::StepEnd) |
                    EventBit(EventType::FirstUpdate) | EventBit(EventType::Update) |
                    EventBit(EventType::RenderStartup) | EventBit(EventType::RenderShutdown);
}

// The modules are looked up by name on each call. The result points into this object's own array,
// which is mutable so that this const method can fill it, and the next call overwrites it.
const System::RelativePriority* zMainJQModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  relations[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("Display"), EventBit(EventType::Startup)};
  relations[1] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("TRCModule"), EventBit(EventType::Update)};
  relations[2] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("CinematicModule"), EventBit(EventType::Update)};
  relations[3] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("Memory::AllocModule"), EventBit(EventType::Startup)};
  count = 4;
  return relations;
}

// The call with phase 0 builds nothing; the work is done in the later one.
void zMainJQModule::Startup(int phase) {
  if (phase == 0) return;
  // The capacities given here must be the same as those given to Create below, since they decide
  // how much memory the scene is handed.
  const int size = Graphics::Scene::GetCreateSize(kSceneViews, kScene3DRenderables, kSceneUIRenderables, kSceneLights);
  sceneStorage = Memory::AllocGlobalHeap(static_cast<u32>(size), Memory::GlobalHeap, 16, eMemMgrTag_zMainJQMod, false);
  TheScene.Create(sceneStorage, size, kSceneViews, kScene3DRenderables, kSceneUIRenderables, kSceneLights);
  World::WorldPrivate::primaryScene = &TheScene;

  MainScreenView.Create();
  // The camera space needs its scene and target before it is added to the view, and the viewports
  // are set up before the view is marked ready and published.
  TheCameraSpace.scene = &TheScene;
  TheCameraSpace.target = &TheScreenTarget;
  TheCameraSpace.spaceFilter = 1;
  MainScreenView.hackRenderOrder = Graphics::eDefaultRenderOrder;
  MainScreenView.AddSpace(&TheCameraSpace);
  zViewportInit(MainScreenView);
  MainScreenView.ready = true;
  Graphics::HackSetScreenView(&MainScreenView);
  World::xJQModelSetWorldScene(&TheScene);

  // Projected light and shadows; the shadows keep the game's counters.
  Graphics::ShadowGameCounters counters;
  // Addresses are passed, not values, so the shadow code works on the live counters in globals.
  // Shutdown replaces them with an empty set.
  counters.shadowBucketUsed = &globals.g_shadowBucketUsed;
  counters.numShadowBuckets = &globals.g_numShadowBuckets;
  counters.largeShadowCasterCount = &globals.g_largeShadowCasterCount;
  counters.maxShadowEnt = &globals.g_maxShadowEnt;
  Graphics::SetShadowGameCounters(counters);
  TheProjectFXLight.Create(&TheScene);
  Graphics::ProjectShadowView::TileBuckets(TheShadowBuckets, kShadowTiles, kShadowTargetSize, 0, 0);
  TheProjectShadowView.Create(&TheScene, kShadowTargetSize, TheShadowBuckets, kShadowBuckets);
  TheRenderSceneCollider.Create(&TheScene, &TheProjectShadowView, &TheProjectFXLight);
  for (int i = 0; i < kColliderViewports; ++i) zViewportAdd3DSceneCollider(TheRenderSceneCollider, i);
}

// Pointers that other code reaches the scene and view through are cleared before the scene is
// destroyed, and its storage is freed last because the scene lives in it.
void zMainJQModule::Shutdown(int) {
  TheProjectShadowView.Destroy();
  Graphics::SetShadowGameCounters(Graphics::ShadowGameCounters{});
  World::xJQModelSetWorldScene(nullptr);
  Graphics::HackSetScreenView(nullptr);
  // The screen view lets go of the viewports and the camera space, which a
  // view made after may take.
  MainScreenView.Create();
  // Cleared only if it still names this scene, so that a primary scene set by someone else is
  // kept.
  if (World::WorldPrivate::primaryScene == &TheScene) World::WorldPrivate::primaryScene = nullptr;
  TheScene.Destroy();
  Memory::FreeGlobalHeap(sceneStorage, Memory::GlobalHeap);
  sceneStorage = nullptr;
}

void zMainJQModule::StepEnd(int) {
  World::g_modelUpdateDefault.DoUpdate();
  zNPCEntity_UpdateModels();
  xDecal::render_all();
}

void zMainJQModule::Update(int) { UpdateGameApp(); }

// Each view is attached before it is added to the scene, and the camera space and viewports before
// the screen view that uses them.
void zMainJQModule::FirstUpdate(int) {
  TheRenderSceneCollider.Attach();
  TheScene.AttachAll();
  TheCameraSpace.Attach();
  zViewportAttach();
  MainScreenView.Attach();
  TheScene.AmendAddView(&MainScreenView);
  TheProjectShadowView.Attach();
  TheScene.AmendAddView(&TheProjectShadowView);
}

// Does its work only while the state is still eMainInit; a render start-up in a later state leaves
// the target and ratio as they are.
void zMainJQModule::RenderStartup(int) {
  if (gameState != eMainInit) return;
  const int w = Graphics::Display::GetScreenWidth();
  const int h = Graphics::Display::GetScreenHeight();
  // The casts come before the division: 1280 by 720 gives about 1.78, where integer division would
  // give 1.
  MonitorAspectRatio = static_cast<float>(w) / static_cast<float>(h);
  TheScreenTarget.Create(w, h);
  TheScreenTarget.ApplyAttach();
}

void zMainJQModule::RenderShutdown(int) { TheScreenTarget.Detach(); }

// Runs the current state once. A step that returns false leaves gameState alone, so the same step
// is tried again on the next update.
void zMainJQModule::UpdateGameApp() {
  switch (gameState) {
    case eNoState:
      break;

    case eMainInit:
      zMainLoadingScreenStep();
      FB_XRES = Graphics::Display::GetScreenWidth();
      FB_YRES = Graphics::Display::GetScreenHeight();
      if (zMainInit()) gameState = eGameInit;
      break;

    case eGameInit:
      zMainLoadingScreenStep();
      if (zMainLoopBodyFirst()) {
        gameState = eSceneInit;
        // The loading screen is shown unsplit; split screens come back on once part 2 of the scene
        // initialisation is done.
        zMainDisableSplitScreens();
        zMainSetSplitScreenMode(kSplitScreenMode, kSplitScreenOrientation);
        ReportNextScene();
      }
      break;

    case eSceneInit:
      zMainLoadingScreenStep();
      if (!zMainLoopSceneInitPart1()) break;
      gameState = eSceneNetworkInit;
      // When part 1 finishes, part 2 is tried in the same update. If that succeeds too, the first
      // gameplay step also runs before this call returns.
      [[fallthrough]];

    case eSceneNetworkInit:
      // Checked on every update spent in this state, so the stop and cleanup calls can be repeated
      // while part 2 still returns false.
      if (!zServices::Fitness().NeedLoadingScreenDelay()) {
        zMainLoadingScreenStop();
        zMainLoadingScreenCleanup();
      }
      if (!zMainLoopSceneInitPart2()) break;
      zMainGameLoopStartup();
      zMainEnableSplitScreens();
      gameState = eSceneGameplay;
      [[fallthrough]];

    case eSceneGameplay:
      // 1 leaves for another scene, 2 goes back to the front end, and other results stay in
      // gameplay.
      switch (zMainGameLoopBody()) {
        case 1:
          gameState = eSceneExit;
          break;
        case 2:
          gameState = eGameShutdown;
          break;
        default:
          break;
      }
      break;

    case eSceneExit:
      zMainGameExit();
      zMainDisableSplitScreens();
      gameState = eSceneInit;
      ReportNextScene();
      break;

    // Split screens are not switched off here; eGameInit does that when it finishes, before the
    // next scene is initialised.
    case eGameShutdown:
      zMainGameExit();
      gameState = eGameInit;
      break;

    case eMainShutdown:
      zMainKill();
      break;
  }
  // Worked out after the switch, so it follows the state just entered, not the one this update
  // began in.
  enableDTRMovies = gameState == eSceneGameplay || gameState == eGameInit;
  // A studio sets itself up in its first frames of gameplay: the game
  // counts itself paused until the session's first exercises have loaded
  // (the trainer not yet activated, the cameras not yet updated), and the
  // trainer is spawned with its chosen model and given its tree, which fades
  // it in with its shadow, only as the first exercise begins, a frame after
  // the loading screen stops. Until then the scene is not drawn: the frame
  // shows what loading shows.
  zViewportHoldDrawing(zServices::Fitness().SceneSettingUp());
}

}  // namespace EngineJQ
