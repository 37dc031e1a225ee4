#include "Game/AI/zBTCatalogueNodes.h"

#include "Game/AI/zNPCBTCatalogue.h"

#include "Core/x/xString.h"
#include "Platform/OS/OS.h"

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

const char* zBTCatalogueTypeName(u32 typeId) { return zNPCBTCatalogueTypeName(typeId); }

void zBTReportPendingLeaf(u32 typeId) {
  if (!zBTFactory::FirstReportOfType(typeId)) return;
  const char* name = zBTCatalogueTypeName(typeId);
  OSReport("zBT: \"%s\" (type %08X) answers only what its row fixes: the rest of its behaviour is not built yet\n", name ? name : "?", typeId);
}
