/*
 * Keeps a view's lists of spaces and viewports, linked through their own nodes, and finds
 * viewports by position or role. A screen view's Start stores the render target that SetViewport
 * and Finish then use, so both need a Start before them. Finish clears it again, together with the
 * active viewport.
 */
#include "Engine/Graphics/View.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Space.h"

namespace Graphics {

namespace {
View* screenView = nullptr;
}

View* HackGetScreenView() { return screenView; }
void HackSetScreenView(View* view) { screenView = view; }

// Only unlinks the old entries; nothing is deleted.
void View::Create() {
  while (!spaces.Empty()) Util::NodeListBase::Unlink(spaces.BeginNode());
  while (!viewports.Empty()) Util::NodeListBase::Unlink(viewports.BeginNode());
  postProcDirty = false;
}

void View::AddViewport(Viewport* viewport) {
  viewport->parent = this;
  viewports.PushBack(&viewport->listNode);
  if (viewport->GetPostProcess()) postProcDirty = true;
}

void View::AddSpace(Space* space) { spaces.PushBack(&space->listNode); }

void View::SetViewport(Viewport* viewport) {
  target->SetViewport(viewport);
  Display::activeViewport = viewport;
}

Viewport* View::GetViewport(int index) {
  int i = 0;
  for (auto it = viewports.Begin(); it != viewports.End(); ++it, ++i)
    if (i == index) return Viewport::GetViewport(*it);
  return nullptr;
}

int View::GetViewportCount(Viewport::ViewportIndex role) {
  int n = 0;
  for (auto it = viewports.Begin(); it != viewports.End(); ++it)
    if (Viewport::GetViewport(*it)->GetViewportIndex() == role) ++n;
  return n;
}

Viewport* View::GetViewport(Viewport::ViewportIndex role, int n) {
  for (auto it = viewports.Begin(); it != viewports.End(); ++it) {
    Viewport* vp = Viewport::GetViewport(*it);
    // The role is tested first, so n counts down on matches alone: with roles 3D, UI, 3D, asking
    // for 3D and n = 1 returns the third.
    if (vp->GetViewportIndex() == role && n-- == 0) return vp;
  }
  return nullptr;
}

void ScreenView::Start(Scene*, RenderTarget* t, Space*) {
  target = t;
  target->Start();
}

void ScreenView::Finish() {
  target->Finish();
  Display::activeViewport = nullptr;
  target = nullptr;
}

}  // namespace Graphics
