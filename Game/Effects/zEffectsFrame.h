// The effects' share of the game frame: the ribbons (xFXUpdate), the pooled
// effect spawners, the game's own particle and object effects
// (FX::Objects::Update), reflections, rain, the decals' ageing and shrapnel,
// then the batched particles' drawing for every active 3-D view.
//
//   zEffectsFrameUpdate(dt, false);   // playing
//   zEffectsFrameUpdate(0, true);     // paused: no reflections, decals or shrapnel
//
// Main thread only.
#pragma once

void zEffectsFrameUpdate(float dt, bool paused);
