// Entity effect functions: callbacks with data of their own that run every
// time their entity updates, after its movement. An entity keeps them in a
// list, newest first; they run oldest first. Records and shake states come
// from two small pools the scene set-up rebuilds, so an entity's list must
// not outlive its scene.
//
//   xFFXPoolInit(12); xFFXShakePoolInit(3);   // scene set-up
//   xFFX* f = xFFXAlloc(); xFFXShakeState* s = xFFXShakeAlloc();
//   ...fill s; f->doEffect = xFFXShakeUpdateEnt; f->fdata = s;
//   xFFXAddEffect(ent, f);
//   xFFXApply(ent, scene, dt);                // from the entity update
//
// Main thread only.
#pragma once

#include "Core/x/xVec3.h"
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

// A damped shake along disp: the entity is displaced by
// disp * e^(alpha t) sin(freq t), applied as the change since the last frame;
// after dur it stops at the next zero crossing and frees itself.
struct xFFXShakeState {
  xVec3 disp;
  float dur;
  float freq;
  float tmr;
  float alpha;
  float lval;
  xFFXShakeState* next;
};

// n records from the watermark heap, chained so the free list starts at the
// last. The pool of the scene before is forgotten (its memory goes with its
// level).
void xFFXPoolInit(u32 n);
void xFFXShakePoolInit(u32 n);
// A free record or state, null when the pool is empty; and their return.
xFFX* xFFXAlloc();
void xFFXFree(xFFX* f);
xFFXShakeState* xFFXShakeAlloc();
void xFFXShakeFree(xFFXShakeState* s);

// Enables f and puts it at the front of the entity's list.
void xFFXAddEffect(xEnt* ent, xFFX* f);
// Unlinks the entity's first record whose data is fdata and returns it to
// the pool; false when none carries it.
bool xFFXRemoveEffectByFData(xEnt* ent, void* fdata);
// The shake's effect function (data: its xFFXShakeState).
void xFFXShakeUpdateEnt(xEnt* ent, xScene* scene, float dt, void* fdata);

// Runs the entity's enabled effect functions, oldest first, each with
// (entity, scene, dt, its data).
void xFFXApply(xEnt* ent, xScene* scene, float dt);
