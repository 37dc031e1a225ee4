// Animation players: one object's run of its animation table. A player has
// one or more singles (layers), each playing one state at a time; every
// frame it advances their time, takes queued and default transitions at
// their exact point inside the frame, cross-fades the old state into the new
// one through the single's blend partner, fades states out at their end,
// calls the state callbacks and runs the states' effects. The model bridge
// calls it each frame (Core/x/xModel.h: xModelUpdate, then xModelEval):
//
//   xMemPool pool;
//   xAnimPoolInit(&pool, 50, 1, 0x1, 0);                // 50 players, single 0 with a partner
//   xAnimPlay* play = xAnimPoolAlloc(&pool, owner, table, model);   // plays the table's first state
//   xAnimPlayStartTransition(play, tran);
//   xAnimPlayUpdate(play, dt, true);
//   xAnimPoolFree(play);
//
// A single's state, queued transition (Sync) and running transition (Tran)
// are set only through the player, which returns temporary copies to their
// pools when nothing refers to them any more. Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"

struct xAnimPlay;
struct xAnimState;
struct xAnimTable;
struct xAnimTransition;
struct xBase;
namespace Math {
struct Matrix43;
}
namespace World {
class xJQModel;
}

using xAnimPlayBeforeAnimMatrices = void (*)(xAnimPlay*, xQuat*, xVec3*, xVec3*, int);  // quats, scales, trans
using xAnimPlayAfterAnimMatrices = void (*)(xAnimPlay*, Math::Matrix43*, xQuat*, xVec3*, xVec3*, int);
using xAnimPlayMorphWeights = void (*)(xAnimPlay*, float*, int);

// Single flags.
enum : u32 {
  kAnimSingleLayerMask = 0x3,    // layering of a further single:
  kAnimSingleAdditive = 0x2,     //   added on; otherwise blended over the layers below
  kAnimSingleNoEval = 0x8000,    // left out of evaluation
};

// Seconds since a blend or fade started; a new one starts here.
constexpr float kAnimBlendStart = 1e-7f;

struct xAnimSingle {
  u32 SingleFlags;
  xAnimState* State;
  float Time;  // seconds in the state's file
  float CurrentSpeed;
  float BilinearLerp[3];
  void* SoundEffect;  // cursors of the effects runner
  void* VFXEffect;
  float LastTime;  // at the start of the update; -1: the state's effects are not started yet
  xAnimPlay* Play;
  xAnimTransition* Sync;  // queued: waits for its source time or for a blend to end
  xAnimTransition* Tran;  // its blend is running
  xAnimSingle* Blend;     // the partner playing the outgoing state during a blend
  float BlendFactor;      // seconds since the blend or fade started; 0 none
  xVec3 PhysDisp;
  float YawDisp;
  u32 LoopCount;
};

struct xAnimPlay {
  xAnimPlay* Next;  // the pool's free list
  u16 NumSingle;
  u16 BoneCount;
  u16 MorphCount;
  xAnimSingle* Single;
  xBase* Object;  // passed to every callback and effect
  xAnimTable* Table;
  xMemPool* Pool;
  World::xJQModel* ModelInst;
  xAnimPlayBeforeAnimMatrices BeforeAnimMatrices;
  xAnimPlayAfterAnimMatrices AfterAnimMatrices;
  xAnimPlayMorphWeights AnimMorphWeights;
  float retargetingTranslationScale;
};

// A pool of count players of singles singles, each with a blend partner for
// every single whose bit is set in the low 16 bits of blendFlags; it grows
// by count / 2 from the watermark stack.
void xAnimPoolInit(xMemPool* pool, u32 count, u32 singles, u32 blendFlags, u32 unused);
// A player from the pool, set up; null when the pool cannot grow.
xAnimPlay* xAnimPoolAlloc(xMemPool* pool, xBase* object, xAnimTable* table, World::xJQModel* modelInst);
// Stops every single's effects, gives back the temporary records the player
// holds and returns it to its pool.
void xAnimPoolFree(xAnimPlay* play);

// Binds the player to its object, table and model (the model's player, its
// update and transition flags) and plays the table's first state.
void xAnimPlaySetup(xAnimPlay* play, xBase* object, xAnimTable* table, World::xJQModel* modelInst);
// Plays state on the single from startTime (a random time for a state that
// starts at random when startTime is 0); null leaves the single idle. Its
// effects start at the next update.
void xAnimPlaySetState(xAnimSingle* single, xAnimState* state, float startTime);
// Starts the transition on the single its destination names, or queues it
// (a source time, or waiting for a running blend).
void xAnimPlayStartTransition(xAnimPlay* play, xAnimTransition* tran);
// Advances every single by dt; checkTransitions lets states leave through
// their default transitions.
void xAnimPlayUpdate(xAnimPlay* play, float dt, bool checkTransitions);

// The single's queued and running transitions, released when temporary and
// no longer referred to.
void xAnimSingleSetSync(xAnimSingle* single, xAnimTransition* tran);
void xAnimSingleSetTran(xAnimSingle* single, xAnimTransition* tran);
