/*
 * Registers catalogue rows with the action and condition builders and maps a type id back to its
 * row's name, both keyed by the xStrHash of that name.
 */
#include "Game/AI/zBTCatalogueNodes.h"

#include "Game/AI/zNPCBTCatalogue.h"

#include "Core/x/xString.h"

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
  // Conditions are searched after actions, so an id present in both tables gives the action's
  // name.
  for (const zBTCatalogueConditionRow& r : conditions) {
    if (xStrHash(r.name) == typeId) return r.name;
  }
  return nullptr;
}
