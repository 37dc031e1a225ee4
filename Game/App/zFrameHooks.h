// Where the game frame, the scene update and the scene set-up reach the
// fitness layer above the game: each step of Game/App/zFrameStepList.h that
// the fitness layer owns calls the function it registered for it at
// start-up, with the frame's step time; a step nobody registered does
// nothing. The entity pass calls a
// per-type update for the object types the scene does not update itself, and
// the frame asks its questions of the areas' services (Game/App/zServices.h).
//
// A trace records, when switched on, every step that ran, in order: those the
// game runs itself and the hooked ones alike.
//
//   zFrameSetStepHook(eFrameStep_ProgramManagerUpdate, [](float dt) { GetEPM()->Update(dt); });
//   zFrameSetUpdateHook(Util::RTTID_Platform, [](xBase* o, zScene* s, float dt) { zPlatform_Update(...); });
//   zFrameTraceStart();
//   zGameLoopBody();
//   for (zFrameStep s : zFrameTrace()) ...
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

#include <vector>

struct xBase;
struct xVec3;
struct zScene;
struct zCam;
struct xUpdateCullMgr;
class xGroup;
class zNetPlayer;
class zPlayerInput;
namespace World {
class xJQModel;
}
namespace Math {
struct Vector;
}
namespace Graphics {
class SceneLocal;
}

enum zFrameStep : int {
#define ZFRAME_STEP(name, own, call) eFrameStep_##name,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
  eFrameStep_Count
};

using zFrameStepFn = void (*)(float dt);
// Registers fn for a step; null removes it.
void zFrameSetStepHook(zFrameStep step, zFrameStepFn fn);
// The function registered for a step; null when none is.
zFrameStepFn zFrameGetStepHook(zFrameStep step);
// Records the step in the trace and runs its hook, when there is one.
void zFrameRunStep(zFrameStep step, float dt);
// Records a step the game runs itself.
void zFrameMark(zFrameStep step);
const char* zFrameStepName(zFrameStep step);
// Whether the game runs the step itself.
bool zFrameStepIsOwn(zFrameStep step);

// The entity pass's update of an object type that another service owns.
using zFrameUpdateFn = void (*)(xBase* obj, zScene* scene, float dt);
void zFrameSetUpdateHook(u32 type, zFrameUpdateFn fn);
zFrameUpdateFn zFrameGetUpdateHook(u32 type);

// The trace: started empty, then every step appended until stopped.
void zFrameTraceStart();
void zFrameTraceStop();
const std::vector<zFrameStep>& zFrameTrace();

// Every hook removed and the trace stopped (tests).
void zFrameClearHooks();
