#include "Game/AI/zBTCatalogueNodes.h"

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

struct ActionRow {
  const char* name;
  zBTActionCreateFn create;
};
struct ConditionRow {
  const char* name;
  zBTConditionCreateFn create;
};

#define ZBT_ACTION_ROW(name, cls, base, creation) {name, &Create##creation<cls>},
#define ZBT_CONDITION_ROW(name, cls, base) {name, &zBTCreateCondition<cls>},
const ActionRow kActionRows[] = {ZBT_CATALOGUE_ACTIONS(ZBT_ACTION_ROW)};
const ConditionRow kConditionRows[] = {ZBT_CATALOGUE_CONDITIONS(ZBT_CONDITION_ROW)};
#undef ZBT_CONDITION_ROW
#undef ZBT_ACTION_ROW

[[maybe_unused]] const bool gRegistered = [] {
  for (const ActionRow& r : kActionRows) zBTActionBuilder::RegisterType(xStrHash(r.name), r.create);
  for (const ConditionRow& r : kConditionRows) zBTConditionBuilder::RegisterType(xStrHash(r.name), r.create);
  return true;
}();

}  // namespace

const char* zBTCatalogueTypeName(u32 typeId) {
  for (const ActionRow& r : kActionRows) {
    if (xStrHash(r.name) == typeId) return r.name;
  }
  for (const ConditionRow& r : kConditionRows) {
    if (xStrHash(r.name) == typeId) return r.name;
  }
  return nullptr;
}

void zBTReportPendingLeaf(u32 typeId) {
  if (!zBTFactory::FirstReportOfType(typeId)) return;
  const char* name = zBTCatalogueTypeName(typeId);
  OSReport("zBT: \"%s\" (type %08X) answers only what its row fixes: the rest of its behaviour is not built yet\n", name ? name : "?", typeId);
}
