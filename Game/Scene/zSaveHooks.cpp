#include "Game/Scene/zSaveHooks.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Scene/zScene.h"
#include "Platform/Bink/Bink.h"
#include "Platform/OS/OS.h"

#include <cstdio>

// While no console movie player is registered, a movie is the video kit's
// file of that name with ".BIK" appended, decoded frame by frame to its end
// at once (nothing is shown headless): 1 when the kit cannot open it, else 0.
int zSaveHooks::FMVPlay(const char* path, u32 /*buttons*/, float /*time*/, bool /*skippable*/) {
  char name[BINK_MAX_NAME + 1];
  if (std::snprintf(name, sizeof name, "%s.BIK", path ? path : "") >= static_cast<int>(sizeof name)) return 1;
  HBINK bink = BinkOpen(name, BINKNOFRAMEBUFFERS);
  if (!bink) return 1;
  for (u32 f = 0; f < bink->Frames; ++f) {
    BinkDoFrame(bink);
    if (f + 1 < bink->Frames) BinkNextFrame(bink);
  }
  BinkClose(bink);
  return 0;
}

Z_SERVICE_SLOT(zSaveHooks, SaveHooks)
Z_SERVICE_SLOT(zSaveFitnessHooks, SaveFitness)

namespace {

struct TypeSave {
  zSceneObjectSaveFn save = nullptr;
  zSceneObjectSaveFn load = nullptr;
};
TypeSave gTypeSaves[kSceneBaseTypes];

}  // namespace

void zSceneSetSaveHook(u32 type, zSceneObjectSaveFn save, zSceneObjectSaveFn load) {
  if (type >= kSceneBaseTypes) {
    OSReport("zSceneSetSaveHook: type %u is outside the type table; refused\n", type);
    return;
  }
  gTypeSaves[type] = {save, load};
}

zSceneObjectSaveFn zSceneGetSaveHook(u32 type) { return type < kSceneBaseTypes ? gTypeSaves[type].save : nullptr; }
zSceneObjectSaveFn zSceneGetLoadHook(u32 type) { return type < kSceneBaseTypes ? gTypeSaves[type].load : nullptr; }

void zSaveHooksClear() {
  for (TypeSave& t : gTypeSaves) t = {};
  zServices::Register(static_cast<zSaveHooks*>(nullptr));
  zServices::Register(static_cast<zSaveFitnessHooks*>(nullptr));
}
