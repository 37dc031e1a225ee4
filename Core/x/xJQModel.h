// The model bridge: the game core's models fused with the engine's model
// instance articles. Once a step the updater pushes the matrix of every model
// that has something visible into its render model, only when it moved.
// The bridge is also the models' render side (xModelRenderSide), through
// which animation reaches the render model.
//
//   World::xJQModelSetWorldScene(&scene);              // at start-up
//   World::xJQModel* m = World::xJQModel::Create(asset, World::eDontCastShadow, nullptr);
//   m->Show();                                         // into the world scene
//   m->Mat.pos = ...;                                  // the game moves it
//   World::g_modelUpdateDefault.DoUpdate();            // at the step's end
//   m->DeferDestroy();
#pragma once

#include "Core/x/xModel.h"

namespace Graphics {
class Scene;
}

namespace World {
class ModelPrototypeEntity;

class xJQModelUpdater {
 public:
  virtual ~xJQModelUpdater() = default;
  // UpdateRender of every model on the list.
  virtual void DoUpdate();
  void Link(xJQModel* m);
  void Unlink(xJQModel* m);
  int Count() const { return count; }

  xJQModel* head = nullptr;
  xJQModel* tail = nullptr;
  int count = 0;
};

// Models updated every step, and models never updated.
extern xJQModelUpdater g_modelUpdateDefault;
extern xJQModelUpdater& g_modelUpdateNone;

// The world's primary scene, where models are shown; set by the game.
void xJQModelSetWorldScene(Graphics::Scene* scene);
Graphics::Scene* xJQModelWorldScene();

// The bridge as the models' render side (registered at start-up).
xModelRenderSide& xJQModelRenderSide();

}  // namespace World

namespace xJQRenderHelper {
// The model prototype entity the asset names, or null when it names none
// or none is loaded.
World::ModelPrototypeEntity* GetModelPrototypeEntity(const World::ModelInstanceAsset* asset);
}  // namespace xJQRenderHelper
