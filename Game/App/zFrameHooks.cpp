/*
 * Keeps two tables of function pointers, one per frame step and one per object type, plus a trace
 * of the steps that ran. zFrameRunStep records a step and then calls its hook, while zFrameMark
 * only records. Steps and types outside the tables are ignored, or answered with null, false or
 * "?".
 */
#include "Game/App/zFrameHooks.h"

#include "Engine/Util/RTTID.h"

namespace {

// The extra one makes RTTID_Reserved308 itself a valid index.
constexpr u32 kTypes = Util::RTTID_Reserved308 + 1;

zFrameStepFn gSteps[eFrameStep_Count] = {};
zFrameUpdateFn gUpdates[kTypes] = {};
std::vector<zFrameStep> gTrace;
bool gTracing = false;

// Names, ownership flags and the enum expand the same list, so a step indexes its own row in each.
const char* const kStepNames[eFrameStep_Count] = {
#define ZFRAME_STEP(name, own, call) #name,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
};

const bool kStepOwn[eFrameStep_Count] = {
#define ZFRAME_STEP(name, own, call) own != 0,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
};

bool Valid(zFrameStep step) { return step >= 0 && step < eFrameStep_Count; }

}  // namespace

void zFrameSetStepHook(zFrameStep step, zFrameStepFn fn) {
  if (Valid(step)) gSteps[step] = fn;
}

zFrameStepFn zFrameGetStepHook(zFrameStep step) { return Valid(step) ? gSteps[step] : nullptr; }

void zFrameMark(zFrameStep step) {
  if (gTracing && Valid(step)) gTrace.push_back(step);
}

void zFrameRunStep(zFrameStep step, float dt) {
  if (!Valid(step)) return;
  // Marked before the call, so steps a hook runs itself follow it in the trace.
  zFrameMark(step);
  if (gSteps[step]) gSteps[step](dt);
}

const char* zFrameStepName(zFrameStep step) { return Valid(step) ? kStepNames[step] : "?"; }
bool zFrameStepIsOwn(zFrameStep step) { return Valid(step) && kStepOwn[step]; }

void zFrameSetUpdateHook(u32 type, zFrameUpdateFn fn) {
  if (type < kTypes) gUpdates[type] = fn;
}

zFrameUpdateFn zFrameGetUpdateHook(u32 type) { return type < kTypes ? gUpdates[type] : nullptr; }

void zFrameTraceStart() {
  gTrace.clear();
  gTracing = true;
}

void zFrameTraceStop() { gTracing = false; }

const std::vector<zFrameStep>& zFrameTrace() { return gTrace; }

void zFrameClearHooks() {
  for (zFrameStepFn& f : gSteps) f = nullptr;
  for (zFrameUpdateFn& f : gUpdates) f = nullptr;
  gTracing = false;
  gTrace.clear();
}
