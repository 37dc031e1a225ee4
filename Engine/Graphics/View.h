// Views: the spaces drawn together and the viewports that look at them,
// bracketed by the view's render target. The frame starts a view before the
// first batch of one of its spaces and finishes it when another view or
// space follows. Views are drawn in their render order.
//
//   Graphics::ScreenView view;
//   view.Create();
//   view.AddSpace(&space);
//   view.AddViewport(&viewport);
//   view.ready = true;
//   scene.AmendAddView(&view);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/NodeList.h"

namespace Graphics {

class RenderTarget;
class Scene;
class Space;

enum eRenderOrder : s32 {
  eProjectedShadowViewRenderOrder = 0,
  eScreenViewRenderOrder = 2,
  eDTRViewRenderOrder = 10,
  eCloudViewRenderOrder = 20,
  eReflectiontRenderOrder = 30,
  eDefaultRenderOrder = 1000,
};

class View : public Node {
 public:
  explicit View(NodeTypeEnum t) : Node(t) {}

  virtual void Start(Scene* scene, RenderTarget* target, Space* space) = 0;
  virtual void SetViewport(Viewport* viewport);
  virtual void Finish() = 0;

  void Create();
  void AddViewport(Viewport* viewport);
  void AddSpace(Space* space);

  // The view's viewport of list position index (0: the first), or null.
  Viewport* GetViewport(int index);
  // How many viewports of that role the view has, and the n-th (from 0).
  int GetViewportCount(Viewport::ViewportIndex role);
  Viewport* GetViewport(Viewport::ViewportIndex role, int n);

  eRenderOrder hackRenderOrder = eDefaultRenderOrder;
  Util::VoidList spaces;
  Util::VoidList viewports;
  bool ready = false;
  bool postProcDirty = false;
  RenderTarget* target = nullptr;
};

class ScreenView : public View {
 public:
  ScreenView() : View(T_ScreenView) {}
  void Start(Scene* scene, RenderTarget* target, Space* space) override;
  void Finish() override;
};

// The game's one screen view, registered at start-up; null before.
View* HackGetScreenView();
void HackSetScreenView(View* view);

}  // namespace Graphics
