/*
 * Builds the game's global scene, screen view and camera space, ties them together and hands the
 * view to the renderer. Startup allocates the scene's memory and links the objects, RenderStartup
 * sizes the screen target, and FirstUpdate attaches the scene, space, viewports and view. The
 * objects are globals that point at one another, so the wiring needs only their addresses and not
 * a finished screen target.
 */
#include "Game/zMainJQModule.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Memory/Memory.h"
#include "Game/zViewport.h"

namespace EngineJQ {

Graphics::Scene TheScene;
Graphics::ScreenView MainScreenView;
Graphics::MaterialDepotSpace TheCameraSpace;
Graphics::ScreenRenderTargetWii TheScreenTarget;
float MonitorAspectRatio = 4.0f / 3.0f;

namespace {

void* sceneStorage = nullptr;

zMainJQModule mainModule;
System::ModuleRegistrator mainModuleReg(&mainModule, "EngineJQModule");

}  // namespace

zMainJQModule::zMainJQModule() {
  events.stage[0] = EventBit(EventType::Startup);
  events.stage[2] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::StepEnd) |
                    EventBit(EventType::FirstUpdate) | EventBit(EventType::Update) |
                    EventBit(EventType::RenderStartup) | EventBit(EventType::RenderShutdown);
}

const System::RelativePriority* zMainJQModule::GetPriority(int& count) const {
  // Static because the caller receives a pointer to it; refilled on each call, so the modules are
  // looked up at that time.
  static System::RelativePriority rel[4];
  rel[0] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Display"), EventBit(EventType::Startup)};
  rel[1] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("TRCModule"), EventBit(EventType::Update)};
  rel[2] = {System::PRIORITY_BEFORE, System::ModuleRegistrator::Find("CinematicModule"), EventBit(EventType::Update)};
  rel[3] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Memory::AllocModule"),
            EventBit(EventType::Startup)};
  count = 4;
  return rel;
}

void zMainJQModule::Startup(int phase) {
  // Startup is registered for stages 0 and 2; nothing is built on phase 0.
  if (phase == 0) return;
  const int size = Graphics::Scene::GetCreateSize(kSceneViews, kScene3DRenderables, kSceneUIRenderables, kSceneLights);
  sceneStorage = Memory::AllocGlobalHeap(static_cast<u32>(size), Memory::GlobalHeap, 16, eMemMgrTag_zMainJQMod, false);
  // Takes the same capacities as GetCreateSize, since the block was sized for exactly these.
  TheScene.Create(sceneStorage, size, kSceneViews, kScene3DRenderables, kSceneUIRenderables, kSceneLights);

  MainScreenView.Create();
  TheCameraSpace.scene = &TheScene;
  TheCameraSpace.target = &TheScreenTarget;
  TheCameraSpace.spaceFilter = 1;
  MainScreenView.hackRenderOrder = Graphics::eDefaultRenderOrder;
  MainScreenView.AddSpace(&TheCameraSpace);
  zViewportInit(MainScreenView);
  MainScreenView.ready = true;
  Graphics::HackSetScreenView(&MainScreenView);
}

void zMainJQModule::Shutdown(int) {
  // The renderer lets go of the view before the scene under it is destroyed, and the scene's
  // memory goes last.
  Graphics::HackSetScreenView(nullptr);
  TheScene.Destroy();
  Memory::FreeGlobalHeap(sceneStorage, Memory::GlobalHeap);
  sceneStorage = nullptr;
}

void zMainJQModule::FirstUpdate(int) {
  TheScene.AttachAll();
  TheCameraSpace.Attach();
  zViewportAttach();
  MainScreenView.Attach();
  TheScene.AmendAddView(&MainScreenView);
}

void zMainJQModule::RenderStartup(int) {
  const int w = Graphics::Display::GetScreenWidth();
  const int h = Graphics::Display::GetScreenHeight();
  // The casts keep the fraction: 640 by 480 gives 1.333, where integer division would give 1.
  MonitorAspectRatio = static_cast<float>(w) / static_cast<float>(h);
  TheScreenTarget.Create(w, h);
  TheScreenTarget.ApplyAttach();
}

void zMainJQModule::RenderShutdown(int) { TheScreenTarget.Detach(); }

}  // namespace EngineJQ
