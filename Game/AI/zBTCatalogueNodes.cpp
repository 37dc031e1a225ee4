#include "Game/AI/zBTCatalogueNodes.h"

#include "Game/AI/zNPCBTCatalogue.h"

#include "Core/x/xString.h"
#include "Platform/OS/OS.h"

#define ZBT_CATALOGUE_TYPE_ID(name, cls, ...)   \
  u32 cls::GetTypeID() const {                  \
    static const u32 id = xStrHash(name);       \
    return id;                                  \
  }
ZBT_CATALOGUE_ACTIONS(ZBT_CATALOGUE_TYPE_ID)
ZBT_CATALOGUE_CONDITIONS(ZBT_CATALOGUE_TYPE_ID)
#undef ZBT_CATALOGUE_TYPE_ID

namespace {

template <class T>
zBTAction* CreateF() {
  return zBTCreateAction<T>();
}
template <class T>
zBTAction* CreateN() {
  return zNPCBTAction::Create<T>();
}

#define ZBT_ACTION_ROW(name, cls, base, creation) {name, &Create##creation<cls>},
#define ZBT_CONDITION_ROW(name, cls, base) {name, &zBTCreateCondition<cls>},
const zBTCatalogueActionRow kActionRows[] = {ZBT_CATALOGUE_ACTIONS(ZBT_ACTION_ROW)};
const zBTCatalogueConditionRow kConditionRows[] = {ZBT_CATALOGUE_CONDITIONS(ZBT_CONDITION_ROW)};
#undef ZBT_CONDITION_ROW
#undef ZBT_ACTION_ROW

[[maybe_unused]] const bool gRegistered = zBTRegisterCatalogue(kActionRows, kConditionRows);

}  // namespace

bool zBTRegisterCatalogue(std::span<const zBTCatalogueActionRow> actions,
                          std::span<const zBTCatalogueConditionRow> conditions) {
  for (const zBTCatalogueActionRow& r : actions) zBTActionBuilder::RegisterType(xStrHash(r.name), r.create);
  for (const zBTCatalogueConditionRow& r : conditions) zBTConditionBuilder::RegisterType(xStrHash(r.name), r.create);
  return true;
}

const char* zBTCatalogueRowName(std::span<const zBTCatalogueActionRow> actions,
                                std::span<const zBTCatalogueConditionRow> conditions, u32 typeId) {
  for (const zBTCatalogueActionRow& r : actions) {
    if (xStrHash(r.name) == typeId) return r.name;
  }
  for (const zBTCatalogueConditionRow& r : conditions) {
    if (xStrHash(r.name) == typeId) return r.name;
  }
  return nullptr;
}

const char* zBTCatalogueTypeName(u32 typeId) {
  const char* name = zBTCatalogueRowName(kActionRows, kConditionRows, typeId);
  return name ? name : zNPCBTCatalogueTypeName(typeId);
}

void zBTReportPendingLeaf(u32 typeId) {
  if (!zBTFactory::FirstReportOfType(typeId)) return;
  const char* name = zBTCatalogueTypeName(typeId);
  OSReport("zBT: \"%s\" (type %08X) answers only what its row fixes: the rest of its behaviour is not built yet\n", name ? name : "?", typeId);
}
