/*
 * Advances the effects once per frame and then hands the batched particles to their pre-render
 * step. ActiveViews collects the cameras after the simulation steps have run, so the particles get
 * the views as they stand at that point. The pause flag holds back only reflections, decals and
 * shrapnel; the other steps still run and depend on the caller passing a dt of 0.
 */
#include "Game/Effects/zEffectsFrame.h"

#include "Core/x/xDecal.h"
#include "Core/x/xFXRibbon.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xParticleBatch.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Game/Effects/zDecalGather.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zFXParticleSystem.h"
#include "Game/Effects/zRain.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zReflection.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zCollectibleInstancer.h"

namespace {

// The decals take their triangles from the level from the start.
[[maybe_unused]] const bool gDecalGathererSet = (xDecal::set_gatherer(zDecalGatherLevel), true);

// The active 3-D views, each with its camera and its visibility bit.
int ActiveViews(xParticleBatchView (&views)[zViewportNS::kViewportCount]) {
  int n = 0;
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
    if (!zViewportGetIsActive(i)) continue;
    const zViewport* vp = zViewportGet3DViewport(i);
    if (!vp) continue;
    const Math::Matrix43& cam = vp->viewport3D.GetCameraMatrix();
    const Math::Vector pos = cam.GetPos(), right = cam.GetRow(0), up = cam.GetRow(1), at = cam.GetRow(2);
    // The array is packed by n, but the visibility bit comes from the viewport index i: with
    // viewports 0 and 2 active, views[1] carries the first 3-D bit shifted left by 2.
    views[n++] = {Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1 << i, {pos.x, pos.y, pos.z}, {at.x, at.y, at.z},
                  {right.x, right.y, right.z}, {up.x, up.y, up.z}};
  }
  return n;
}

}  // namespace

void zEffectsFrameUpdate(float dt, bool paused) {
  xFXUpdate(dt);
  zFXScriptSpawnPtMgr::UpdateAll(dt);
  zCollectibleInstancer::UpdateAll(dt);
  FX::Particles::Update(dt);
  FX::Objects::Update(dt);
  if (!paused) Reflection::OnSceneUpdate(dt);
  Rain::OnSceneUpdate(dt);
  if (!paused) {
    xDecal::update(dt);
    zShrapnel_Update(dt);
  }
  xParticleBatchView views[zViewportNS::kViewportCount];
  const int n = ActiveViews(views);
  xParticleBatchPreRender(dt, views, n, World::xJQModelWorldScene());
}
