/*
 * Keeps one function per scene step and one per phase and object type in fixed tables, and calls
 * them by index. Running a step first records it in the trace, if tracing is on, then calls its
 * hook with the current scene. Indexes are range-checked before a table is touched, so a bad step
 * or type does nothing.
 */
#include "Game/Scene/zSceneHooks.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Platform/OS/OS.h"

namespace {

constexpr u32 kTypes = Util::RTTID_Reserved308 + 1;

zSceneStepFn gSteps[eSceneStep_Count] = {};
zSceneTypeFn gTypeHooks[eSceneTypePhase_Count][kTypes] = {};
bool gTracing = false;
std::vector<zSceneStep> gTrace;

// Expands the same list as the enum, so a step's value is also the index of its name.
const char* const kStepNames[eSceneStep_Count] = {
#define ZSCENE_STEP(name, call) #name,
#include "Game/Scene/zSceneStepList.h"
#undef ZSCENE_STEP
};

bool ValidStep(zSceneStep step) { return step >= 0 && step < eSceneStep_Count; }
bool ValidPhase(zSceneTypePhase phase) { return phase >= 0 && phase < eSceneTypePhase_Count; }

}  // namespace

void zSceneSetStepHook(zSceneStep step, zSceneStepFn fn) {
  if (ValidStep(step)) gSteps[step] = fn;
}

void zSceneMark(zSceneStep step) {
  if (gTracing && ValidStep(step)) gTrace.push_back(step);
}

void zSceneRunStep(zSceneStep step) {
  // Marked before the hook runs, so steps the hook itself runs come later in the trace; a step
  // without a hook is recorded too.
  zSceneMark(step);
  if (ValidStep(step) && gSteps[step]) gSteps[step](globals.sceneCur);
}

void zSceneTraceStart() {
  gTrace.clear();
  gTracing = true;
}

void zSceneTraceStop() { gTracing = false; }

const std::vector<zSceneStep>& zSceneTrace() { return gTrace; }

const char* zSceneStepName(zSceneStep step) { return ValidStep(step) ? kStepNames[step] : "?"; }

void zSceneSetTypeHook(zSceneTypePhase phase, u32 type, zSceneTypeFn fn) {
  if (!ValidPhase(phase) || type >= kTypes) {
    OSReport("zSceneSetTypeHook: phase %d and type %u refused\n", static_cast<int>(phase), type);
    return;
  }
  gTypeHooks[phase][type] = fn;
}

zSceneTypeFn zSceneGetTypeHook(zSceneTypePhase phase, u32 type) {
  return ValidPhase(phase) && type < kTypes ? gTypeHooks[phase][type] : nullptr;
}

void zSceneRunTypeHook(zSceneTypePhase phase, u32 type, xBase* obj, World::EntityHandleBase* handle) {
  if (zSceneTypeFn fn = zSceneGetTypeHook(phase, type)) fn(obj, handle);
}

void zSceneClearHooks() {
  for (zSceneStepFn& f : gSteps) f = nullptr;
  for (auto& phase : gTypeHooks)
    for (zSceneTypeFn& f : phase) f = nullptr;
  // Unlike zSceneTraceStop, which keeps the recorded steps for reading, this empties them as well.
  gTracing = false;
  gTrace.clear();
}
