// The game's host module, "EngineJQModule": it owns the game's render
// objects (the primary render scene, the main screen view, the camera space
// and the screen render target) and builds them at start-up.
//
//   EngineJQ::TheScene                          // the world's primary scene
//   Graphics::HackGetScreenView() == &EngineJQ::MainScreenView
#pragma once

#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/System/Module.h"

namespace EngineJQ {

class zMainJQModule : public System::Module {
 public:
  zMainJQModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void FirstUpdate(int phase) override;
  void RenderStartup(int phase) override;
  void RenderShutdown(int phase) override;
};

// The scene's capacities.
constexpr int kSceneViews = 8;
constexpr int kScene3DRenderables = 0x1A00;
constexpr int kSceneUIRenderables = 0x100;
constexpr int kSceneLights = 0x20;

extern Graphics::Scene TheScene;
extern Graphics::ScreenView MainScreenView;
extern Graphics::MaterialDepotSpace TheCameraSpace;
extern Graphics::ScreenRenderTargetWii TheScreenTarget;
extern float MonitorAspectRatio;

}  // namespace EngineJQ
