/*
 * Describes two uid-list record types to the schema system and gives callers counted, indexed
 * access to the loaded records. The count and lookup functions ask the entity manager by type id
 * on every call and keep nothing between calls, so an answer holds only for what is loaded at that
 * moment. A caller takes the count, walks the indices below it and checks each pointer before use.
 */
#include "Game/JORV/zDLCGroups.h"

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace Vuva {

namespace {
constinit const Schema::Field kDLCSessionGroupFields[] = {
    SCHEMA_ARRAY(DLCSessionGroup, Sessions, Schema::Data(8, {}, 4)),
    SCHEMA_VALUE(DLCSessionGroup, Studio),
};
constinit const Schema::Field kDLCExerciseGroupFields[] = {
    SCHEMA_ARRAY(DLCExerciseGroup, Exercises, Schema::Data(8, {}, 4)),
};
}  // namespace

constinit const Schema::Record kDLCSessionGroupRecord =
    SCHEMA_RECORD(DLCSessionGroup, "DLCSessionGroup", kDLCSessionGroupFields, 4);
constinit const Schema::Record kDLCExerciseGroupRecord =
    SCHEMA_RECORD(DLCExerciseGroup, "DLCExerciseGroup", kDLCExerciseGroupFields, 4);
SCHEMA_REGISTER(kDLCSessionGroupRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kDLCExerciseGroupRecord, Schema::kTypeTable);

}  // namespace Vuva

namespace {

// With no entity manager the count is 0, so a caller's loop does not run.
unsigned CountOf(unsigned type) {
  const World::EntityManager* mgr = World::GetEntityManager();
  return mgr ? mgr->CountEntityByType(type) : 0;
}

// A missing manager and a missing handle both give null. The void pointer carries no type, so the
// cast in each caller must name the struct that belongs to the type id it passes.
const void* AssetOf(unsigned type, unsigned i) {
  const World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindEntityHandleByType(type, i) : nullptr;
  return h ? h->BlobData() : nullptr;
}

}  // namespace

unsigned zDLCSessionGroupCount() { return CountOf(Util::RTTID_DLCSessionGroup); }
const Vuva::DLCSessionGroup* zDLCSessionGroupAt(unsigned i) {
  return static_cast<const Vuva::DLCSessionGroup*>(AssetOf(Util::RTTID_DLCSessionGroup, i));
}
unsigned zDLCExerciseGroupCount() { return CountOf(Util::RTTID_DLCExerciseGroup); }
const Vuva::DLCExerciseGroup* zDLCExerciseGroupAt(unsigned i) {
  return static_cast<const Vuva::DLCExerciseGroup*>(AssetOf(Util::RTTID_DLCExerciseGroup, i));
}

// Records read where they lie by the workout menu: their rows make no entity.
static const Util::RTTID_Registrar gDLCSessionGroupInPlace(Util::RTTID_DLCSessionGroup, nullptr, &World::CreateNone);
static const Util::RTTID_Registrar gDLCExerciseGroupInPlace(Util::RTTID_DLCExerciseGroup, nullptr, &World::CreateNone);
