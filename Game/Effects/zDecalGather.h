// The decals' view of the level: every triangle of the visible BSP entities'
// decal-receiving static geometry that may lie in a world box, and of their
// models' whole-model collision, handed to a sink in world space. The
// effects frame installs it as the decals' gatherer (xDecal::set_gatherer).
//
//   xDecal::set_gatherer(zDecalGatherLevel);
//
// Main thread only.
#pragma once

#include "Core/x/xDecal.h"

// A renderable takes decals when it is in a scene without alpha, draws static
// geometry whose material receives decals (flag 0x80) and has a collision
// tree with triangles.
void zDecalGatherLevel(const xVec3& lower, const xVec3& upper, xDecal::TriangleSink sink, void* data);
