/*
 * Keeps a table of save, load and check routines by base type. The setters refuse a type beyond
 * the table with a report. The getters answer null for such a type, as for one without a routine,
 * so one null test serves callers.
 */
#include "Game/Scene/zSaveHooks.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <cstdio>

Z_SERVICE_SLOT(zSaveFitnessHooks, SaveFitness)

namespace {

struct TypeSave {
  zSceneObjectSaveFn save = nullptr;
  zSceneObjectSaveFn load = nullptr;
  zSceneObjectCheckFn check = nullptr;
};
TypeSave gTypeSaves[kSceneBaseTypes];

}  // namespace

void zSceneSetSaveHook(u32 type, zSceneObjectSaveFn save, zSceneObjectSaveFn load) {
  if (type >= kSceneBaseTypes) {
    OSReport("zSceneSetSaveHook: type %u is outside the type table; refused\n", type);
    return;
  }
  // Both are replaced together, so a null here removes an earlier routine.
  gTypeSaves[type].save = save;
  gTypeSaves[type].load = load;
}

void zSceneSetCheckHook(u32 type, zSceneObjectCheckFn check) {
  if (type >= kSceneBaseTypes) {
    OSReport("zSceneSetCheckHook: type %u is outside the type table; refused\n", type);
    return;
  }
  gTypeSaves[type].check = check;
}

zSceneObjectCheckFn zSceneGetCheckHook(u32 type) { return type < kSceneBaseTypes ? gTypeSaves[type].check : nullptr; }

zSceneObjectSaveFn zSceneGetSaveHook(u32 type) { return type < kSceneBaseTypes ? gTypeSaves[type].save : nullptr; }
zSceneObjectSaveFn zSceneGetLoadHook(u32 type) { return type < kSceneBaseTypes ? gTypeSaves[type].load : nullptr; }

void zSaveHooksClear() {
  for (TypeSave& t : gTypeSaves) t = {};
  // The typed null selects the fitness slot's Register and puts the default bodies back.
  zServices::Register(static_cast<zSaveFitnessHooks*>(nullptr));
}
