#include "Game/World/zObjective.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"

#include <cstring>
#include <new>

namespace {

zObjectiveInitHook gInitHook = nullptr;

}  // namespace

void zObjectiveSetInitHook(zObjectiveInitHook hook) { gInitHook = hook; }

void zObjective::Init(const Vuva::Objective* asset) {
  objectiveAsset = asset;
  screenSlot = kNoSlot;
  if (gInitHook) gInitHook(this, asset);
}

World::Entity* Vuva::Objective::Create(World::EntityHandleBase* handle, Objective* asset) {
  void* mem = Memory::AllocGlobalHeap(sizeof(zObjective), Memory::GlobalHeap, 16, eMemMgrTag_EntityMisc, false);
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(zObjective));
  auto* objective = ::new (mem) zObjective(handle);
  objective->iconSlot = zObjective::kNoSlot;
  objective->Init(asset);
  return objective;
}

static const Util::RTTID_Registrar gObjectiveRegistrar(
    Util::RTTID_Objective, nullptr, [](World::EntityHandleBase* handle, void* asset) -> World::Entity* {
      return Vuva::Objective::Create(handle, static_cast<Vuva::Objective*>(asset));
    });
