/*
 * Holds one viewport's effect settings and size beside statics shared by every post-process; it
 * draws nothing itself.
 */
#include "Engine/Graphics/PostProcess.h"

namespace Graphics {

World::GlobalFXEntity* PostProcess::s_globFXEnt = nullptr;
s32 PostProcess::s_maxWidth = 0;
s32 PostProcess::s_maxHeight = 0;

PostProcess::PostProcess() : Node(T_PostProcess) {
  hdrSettings.SetDefaults();
  dofSettings.SetDefaults();
  bwSettings.SetDefaults();
}

void PostProcess::StaticRenderInit(int maxWidth, int maxHeight) {
  s_maxWidth = maxWidth;
  s_maxHeight = maxHeight;
}

void PostProcess::EntityRenderInit(World::GlobalFXEntity* entity) {
  // A null entity is ignored, so the one set before stays in place.
  if (entity) s_globFXEnt = entity;
}

void PostProcess::CreateTextures(int w, int h, PostProcess*) {
  if (w == viewportWidth && h == viewportHeight) return;
  // A resize from a live size passes through 0 x 0 first; the w != 0 test ends the recursion.
  if ((viewportWidth || viewportHeight) && w != 0) CreateTextures(0, 0);
  viewportWidth = w;
  viewportHeight = h;
  enabled = true;
}

bool PostProcess::IsReady() const { return Attached() && viewport && enabled && s_globFXEnt; }

void PostProcess::AmendDoF(const DoFEffectSettings* s) {
  DoFEffectSettings v;
  if (s)
    v = *s;
  else
    v.SetDefaults();
  SetDoF(v);
}

void PostProcess::AmendBW(const BlackAndWhiteBlendSettings* s) {
  BlackAndWhiteBlendSettings v;
  if (s)
    v = *s;
  else
    v.SetDefaults();
  SetBW(v);
}

}  // namespace Graphics
