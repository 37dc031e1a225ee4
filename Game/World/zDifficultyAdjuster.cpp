/*
 * Declares the schema record of the difficulty tables and builds the scene object that carries
 * them: the registrar ties the object's type id to Create, which allocates, zeroes and constructs
 * it, then points it at its record.
 */
#include "Game/World/zDifficultyAdjuster.h"

#include "Core/x/xBase.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"

#include <cstring>
#include <new>

namespace Vuva {

namespace {

constinit const Schema::Field kDifficultyAdjusterFields[] = {
    SCHEMA_EMBED(zDifficultyAdjusterAsset, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(zDifficultyAdjusterAsset, CoopNPCHealthScale, Schema::Data(4, {}, 4)),
    SCHEMA_ARRAY(zDifficultyAdjusterAsset, CoopNPCDamageScale, Schema::Data(4, {}, 4)),
    SCHEMA_ARRAY(zDifficultyAdjusterAsset, MultiNPCHealthScale, Schema::Data(4, {}, 4)),
    SCHEMA_ARRAY(zDifficultyAdjusterAsset, MultiNPCDamageScale, Schema::Data(4, {}, 4)),
};

}  // namespace

constinit const Schema::Record kDifficultyAdjusterRecord =
    SCHEMA_RECORD(zDifficultyAdjusterAsset, "DifficultyAdjuster", kDifficultyAdjusterFields, 8);
SCHEMA_REGISTER(kDifficultyAdjusterRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zDifficultyAdjusterAsset::Create(World::EntityHandleBase* handle, void* asset) {
  if (!asset) return nullptr;
  // The two null returns, for a missing record and for a failed allocation, leave nothing to free.
  void* mem = Memory::AllocGlobalHeap(sizeof(zDifficultyAdjuster), Memory::GlobalHeap, 16, eMemMgrTag_EntityMisc, false);
  if (!mem) return nullptr;
  // Must stay ahead of the placement new, since clearing afterwards would wipe the handle and
  // virtual table pointer that construction sets.
  std::memset(mem, 0, sizeof(zDifficultyAdjuster));
  auto* adjuster = ::new (mem) zDifficultyAdjuster(handle);
  // The pointer is kept, not the tables, so the record must outlive the object.
  adjuster->asset = static_cast<const zDifficultyAdjusterAsset*>(asset);
  xBaseInit(adjuster, &adjuster->asset->base);
  return adjuster;
}

static const Util::RTTID_Registrar gDifficultyAdjusterRegistrar(Util::RTTID_DifficultyAdjuster, nullptr,
                                                                &zDifficultyAdjusterAsset::Create);

}  // namespace Vuva
