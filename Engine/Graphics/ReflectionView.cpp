/*
 * Draws the scene from a mirrored camera into a texture that a reflecting surface then samples.
 * Create wires one viewport and one space into the view, and RenderAttach makes the target and
 * hands it to the space. Each frame Start loads the camera and opens the target, the space
 * supplies the batches, and Finish closes the target. Binding the texture to the surface is a
 * separate call, outside that cycle.
 */
#include "Engine/Graphics/ReflectionView.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/OS/OS.h"

namespace Graphics {

void ReflectionSpace::Create(Scene* s, ReflectionView* view) {
  scene = s;
  parent = view;
  spaceFilter = 1;
}

void ReflectionSpace::GetBatches(Viewport& vp, Util::PoolArray<RenderEntry>& renderEntries,
                                 Util::PoolArray<Renderable*>& dynamics, Scene& s, u32 visibleMask,
                                 u32 flagClearMask) {
  if (!GetRendering()) return;
  // The last argument names the surface to leave out: it samples the very texture being drawn
  // here.
  MaterialDepotSpace::GatherRenderables(spaceFilter, vp, renderEntries, dynamics, s, visibleMask, flagClearMask,
                                        reflectionRenderable);
}

ReflectionView::ReflectionView() : View(T_ReflectionView) {}

void ReflectionView::Create(Scene* scene) {
  hackRenderOrder = eReflectiontRenderOrder;
  parentScene = scene;
  View::Create();
  viewport.Create(nullptr);
  viewport.SetVisibleMask(Viewport::VISIBILITY_MASK_REFLECTION);
  viewport.SetDepthRange(0.0f, 1.0f);
  viewport.SetPixelAspect(1.3333334f);
  viewport.SetRelativeCorner(0.0f, 0.0f, 1.0f, 1.0f);
  AddViewport(&viewport);
  // Starting values: 0.7853982 is a quarter of pi, so 45 degrees, and 1.7777778 is 16:9.
  // SetPerspProjection replaces them, but only if called after Create, which would overwrite an
  // earlier call.
  viewport.SetPerspProjectionZ(0.7853982f, 1.7777778f, 0.01f, 300.0f);
  space.Create(scene, this);
  AddSpace(&space);
}

void ReflectionView::RenderAttach() {
  viewport.ApplyAttach();
  space.ApplyAttach();
  renderTarget.Create(512, 512, 258, 1);
  renderTarget.texture.alphaScale = 1.0f;
  renderTarget.ApplyAttach();
  space.target = &renderTarget;
  ready = true;
}

void ReflectionView::RenderDetach() {
  ready = false;
  viewport.ApplyDetach();
  space.ApplyDetach();
}

bool ReflectionView::RenderReflectionTextureToRenderable() {
  Renderable* r = space.reflectionRenderable;
  const Effect* effect = r && r->geom ? r->geom->GetEffect() : nullptr;
  // A missing geometry, effect or parameter block returns false without a report, so the caller
  // can simply try again later.
  if (!effect || !r->paramData) return false;
  const u16 offset = effect->FindParam(EXPOSURE_RENDERABLE, "reflectionMap");
  if (offset == kNoParam) {
    OSReport("ReflectionView: the surface's effect has no \"reflectionMap\" sampler; nothing bound\n");
    return false;
  }
  Sampler s;
  s.Assign(&renderTarget.texture, SamplerContext{});
  r->paramData->Set<Sampler>(offset, s);
  return true;
}

void ReflectionView::Start(Scene*, RenderTarget* t, Space*) {
  // The matrix reaches the viewport only here, so a camera set after Start shows in the next
  // frame.
  viewport.SetCameraMatrix(reflectionMatrix);
  target = t;
  target->Start();
}

// Must pair with Start: the target is used unchecked and then cleared.
void ReflectionView::Finish() {
  target->Finish();
  Display::activeViewport = nullptr;
  target = nullptr;
}

}  // namespace Graphics
