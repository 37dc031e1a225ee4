// The game's host module, "EngineJQModule": the whole game layer runs inside
// this one engine module. It owns the game's render objects (the primary
// render scene, the main screen view, the camera space, the screen render
// target, the projected effect light, the projected-shadow view and the
// scene's shadow collider), built at start-up, and its Update (pass 2, after the
// console-requirements module and before the cinematic module) drives the
// application state machine: main initialisation, the front-end menu, scene
// initialisation, gameplay and the way back.
//
//   eMainInit -> eGameInit -> eSceneInit -> eSceneNetworkInit -> eSceneGameplay
//   eSceneGameplay -> eSceneExit -> eSceneInit         (a portal to another scene)
//   eSceneGameplay -> eGameShutdown -> eGameInit       (back to the front end)
//
//   EngineJQ::TheScene                          // the world's primary scene
//   Graphics::HackGetScreenView() == &EngineJQ::MainScreenView
#pragma once

#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/System/Module.h"

namespace EngineJQ {

enum eModGameState {
  eNoState = 0,
  eMainInit = 1,
  eGameInit = 2,
  eSceneInit = 3,
  eSceneNetworkInit = 4,
  eSceneGameplay = 5,
  eSceneExit = 6,
  eGameShutdown = 7,
  eMainShutdown = 8,
};

class zMainJQModule : public System::Module {
 public:
  zMainJQModule();
  // After "Display" and "Memory::AllocModule" for Startup; after "TRCModule"
  // and before "CinematicModule" for Update.
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  // The model updaters, then every decal.
  void StepEnd(int phase) override;
  void FirstUpdate(int phase) override;
  void Update(int phase) override;
  // Only during main initialisation: the screen target at the display's size.
  void RenderStartup(int phase) override;
  void RenderShutdown(int phase) override;

  // One step of the application state machine.
  void UpdateGameApp();

  eModGameState gameState = eMainInit;

 private:
  mutable System::RelativePriority relations[4];
};

// The game layer's module (its state is read by the network messages).
zMainJQModule& GetMainModule();

// The scene's capacities.
constexpr int kSceneViews = 8;
constexpr int kScene3DRenderables = 0x1A00;
constexpr int kSceneUIRenderables = 0x100;
constexpr int kSceneLights = 0x20;
// The projected shadows: a 512 x 512 target of 2 x 2 tiles, three buckets
// (colour channels) a tile; the collider takes the first four 3-D viewports.
constexpr int kShadowTargetSize = 512;
constexpr int kShadowTiles = 2;
constexpr int kShadowBuckets = 12;
constexpr int kColliderViewports = 4;

extern Graphics::Scene TheScene;
extern Graphics::ScreenView MainScreenView;
extern Graphics::MaterialDepotSpace TheCameraSpace;
extern Graphics::ScreenRenderTargetWii TheScreenTarget;
extern float MonitorAspectRatio;
extern Graphics::ProjectFXLight TheProjectFXLight;
extern Graphics::ProjectShadowView::Bucket TheShadowBuckets[kShadowBuckets];
extern Graphics::ProjectShadowView TheProjectShadowView;
extern Graphics::RenderSceneCollider TheRenderSceneCollider;

}  // namespace EngineJQ

// True while the state is eGameInit or eSceneGameplay: the movie host draws
// render-to-texture movies only then.
extern bool enableDTRMovies;
