/*
 * Builds a unit quad in the frame's immediate geometry, then lets the caller give it a texture and
 * put it in a scene. Build has to come first, as it stores the geometry entity and context that
 * SetTexture and AddToScene read. Those two therefore work with the entity of the latest
 * successful Build, and do nothing before there is one.
 */
#include "Shared/ImmediateRender/ImmediateRenderUIImage.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Renderable.h"

namespace {
constexpr float kCornerX[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
constexpr float kCornerY[4] = {-0.5f, 0.5f, -0.5f, 0.5f};
// The corners as one quad facing the UI camera: upper-left, lower-left,
// lower-right, upper-right.
constexpr int kQuadOrder[4] = {1, 0, 2, 3};
// v runs against y: the lower corners have v 1 and the upper ones v 0.
constexpr ImmediateRenderUIImage::Corner kPlain[4] = {
    {0xFFFFFFFFu, 0.0f, 1.0f}, {0xFFFFFFFFu, 0.0f, 0.0f}, {0xFFFFFFFFu, 1.0f, 1.0f}, {0xFFFFFFFFu, 1.0f, 0.0f}};
}  // namespace

Graphics::Renderable* ImmediateRenderUIImage::Build(const World::ImmediateInstanceArticle* article,
                                                    const Corner* corners, const Math::Matrix43* transform,
                                                    u32 viewportMask) {
  Graphics::RenderableTransform* xform = nullptr;
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(prototype, 0, 4, 1, 0, false, nullptr, &xform,
                                                     Graphics::PRIM_QUADLIST);
  if (!ctx.Valid()) return nullptr;
  const Corner* c = corners ? corners : kPlain;
  for (int k = 0; k < 4; ++k) {
    // k counts in drawing order and i in the caller's corner order: k = 0 takes corner 1, at
    // (-0.5, 0.5).
    const int i = kQuadOrder[k];
    ctx.verts[k].Assign(kCornerX[i], kCornerY[i], 0.0f, c[i].color, c[i].u, c[i].v);
  }
  Graphics::Renderable* r = ctx.Commit();
  if (!r) return nullptr;
  if (article) article->ApplyToRenderable(r, 0);
  r->SetViewportVisibleMask(viewportMask);
  if (xform && transform) {
    xform->worldMat = *transform;
    xform->RefreshScale();
  }
  // Reached only on success, so a failed Build leaves the earlier entity and context in place.
  geomEnt = ctx.geomEnt;
  context = ctx.igeomCtxt;
  ctx.state = 2;  // the quad is handed on; AddToScene attaches it
  return r;
}

void ImmediateRenderUIImage::SetTexture(Graphics::Renderable* r, Graphics::Texture* texture) {
  Graphics::Effect* effect = geomEnt ? geomEnt->GetEffect() : nullptr;
  const u16 diffuse = effect ? effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap") : Graphics::kNoParam;
  if (!r || diffuse == Graphics::kNoParam || !r->paramData) return;
  // The sampler is read, changed and written back, so its settings other than the texture are
  // kept.
  Graphics::Sampler sampler = r->paramData->Get<Graphics::Sampler>(diffuse);
  sampler.SetTexture(texture);
  r->SetEffectParam(diffuse, sampler);
}

void ImmediateRenderUIImage::AddToScene(Graphics::Scene* scene, Graphics::Renderable* r) {
  if (geomEnt && scene && r) geomEnt->AddToScene(scene, r, context);
}
