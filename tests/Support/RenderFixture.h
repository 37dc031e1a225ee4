// A test fixture over a started display: the render states sent, a
// material depot in use and a render rig over one viewport, made by
// StartRender and undone in reverse by StopRender (StartModelRender and
// StopModelRender for the game's models).
//
//   class MyTest : public TestSupport::RenderFixture {
//     void SetUp() override { StartRender(Graphics::Viewport::VIEWPORT_3D); }
//     void TearDown() override { StopRender(); }
//   };
#pragma once

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

class RenderFixture : public ::testing::Test {
 protected:
  void StartRender(Graphics::Viewport::ViewportIndex role = Graphics::Viewport::VIEWPORT_UI) {
    StartDisplay();
    Graphics::RenderState::Startup();
    Graphics::MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<RenderRig>(role);
  }
  void StopRender() {
    rig.reset();
    Graphics::MaterialDepot::SetInstance(nullptr);
    StopDisplay();
  }
  // The same over a 3D viewport whose scene shows the game's models, drawn
  // through the models' own render side.
  void StartModelRender() {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
  }
  void StopModelRender() {
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    StopRender();
  }

  Graphics::MaterialDepot depot;
  std::unique_ptr<RenderRig> rig;
};

}  // namespace TestSupport
