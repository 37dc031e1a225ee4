// Where the scene reaches the game's other services: the scene's
// initialisation, exit and reset, and the game's scene entry and exit, call
// those services' scene steps at fixed points (the list with each step's
// meaning is Game/Scene/zSceneStepList.h), and call per-object operations of
// object types the scene does not own.
//
// A service registers its function for a step, or for a phase and an object
// type, at start-up; a step or type nobody registered does nothing. The steps
// of areas the scene reaches directly are called in their places and marked.
//
// A trace records, when switched on, every step that ran, in order: those the
// scene calls directly and the hooked ones alike.
//
//   zSceneSetStepHook(eSceneStep_ShrapnelSceneInit, [](zScene*) { MyShrapnelSceneInit(); });
//   zSceneSetTypeHook(eSceneTypePhase_Reset, Util::RTTID_Platform,
//                     [](xBase* obj, World::EntityHandleBase*) { static_cast<zPlatform*>(obj)->Reset(); });
//   zSceneTraceStart();
//   zSceneExit(0);
//   for (zSceneStep s : zSceneTrace()) ...
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

#include <vector>

struct xBase;
struct zScene;
namespace World {
class EntityHandleBase;
}

enum zSceneStep : int {
#define ZSCENE_STEP(name, call) eSceneStep_##name,
#include "Game/Scene/zSceneStepList.h"
#undef ZSCENE_STEP
  eSceneStep_Count
};

using zSceneStepFn = void (*)(zScene* scene);

// Registers fn for a step; null removes it.
void zSceneSetStepHook(zSceneStep step, zSceneStepFn fn);
// Records the step in the trace and runs its hook with the current scene
// (which may be null), when there is one.
void zSceneRunStep(zSceneStep step);
// Records a step the scene calls directly.
void zSceneMark(zSceneStep step);
const char* zSceneStepName(zSceneStep step);

// The trace: started empty, then every step appended until stopped.
void zSceneTraceStart();
void zSceneTraceStop();
const std::vector<zSceneStep>& zSceneTrace();

// Per-object operations by the object's type.
enum zSceneTypePhase : int {
  eSceneTypePhase_SceneExit,   // scene exit (advertisements, sound objects, camera transitions)
  eSceneTypePhase_Reset,       // scene reset (platforms, sound effects, spawners, collectibles, hazards)
  eSceneTypePhase_ExtraSetup,  // a loaded pack's objects join the running scene
  eSceneTypePhase_ExtraClean,  // a pack's objects leave the running scene
  eSceneTypePhase_SceneSetup,  // scene set-up (Game/Scene/zSceneUpdate.h), type by type in its order
  eSceneTypePhase_Count
};

// obj is the object (null when an asset has none); handle is its asset's.
using zSceneTypeFn = void (*)(xBase* obj, World::EntityHandleBase* handle);

// Registers fn for a phase and a run-time type; null removes it. Types
// outside the type table are refused with a report.
void zSceneSetTypeHook(zSceneTypePhase phase, u32 type, zSceneTypeFn fn);
zSceneTypeFn zSceneGetTypeHook(zSceneTypePhase phase, u32 type);
// Runs the hook for the phase and type, when there is one.
void zSceneRunTypeHook(zSceneTypePhase phase, u32 type, xBase* obj, World::EntityHandleBase* handle);

// Removes every hook and stops the trace (tests).
void zSceneClearHooks();
