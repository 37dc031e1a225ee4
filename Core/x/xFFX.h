// Entity effect functions: callbacks with data of their own that run every
// time their entity updates, after its movement. An entity keeps them in a
// list, newest first; they run oldest first.
//
//   xFFXApply(ent, scene, dt);     // from the entity update
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

class xEnt;
struct xScene;

struct xFFX {
  u32 flags;  // bit 0: enabled
  void (*doEffect)(xEnt*, xScene*, float, void*);
  void* fdata;
  xFFX* next;
};

constexpr u32 kFFXEnabled = 0x1;

// Runs the entity's enabled effect functions, oldest first, each with
// (entity, scene, dt, its data).
void xFFXApply(xEnt* ent, xScene* scene, float dt);
