// How the node catalogues register and answer their rows. The rows live
// with the code they drive: the NPC nodes (Game/AI/zNPCBTCatalogue.h), the
// AI-player nodes (Game/Player/zPlayerAINodes.h) and the fitness leaves
// (Game/JORV/zFitnessBTNodes.h). Each row is registered with the builders by
// type id (the xStrHash of its schema type name), with its class, family and
// creation ("F": zBTFactory::Create; "N": zNPCBTAction::Create, which also
// calls Initialize).
//
//   zBTAction* idle = client.actionBuilder->BuildAction(xStrHash("Action_Idle"), nullptr);
//   idle->Update(dt);   // eTaskState_Running: it never finishes by itself
//
// Main thread only.
#pragma once

#include "Game/AI/zBTFamilies.h"

#include <span>

// --- How the rows answer ------------------------------------------------------------------


// A catalogue's rows by schema type name, with their creation.
struct zBTCatalogueActionRow {
  const char* name;
  zBTActionCreateFn create;
};
struct zBTCatalogueConditionRow {
  const char* name;
  zBTConditionCreateFn create;
};
// Registers every row with the builders by type id; answers true.
bool zBTRegisterCatalogue(std::span<const zBTCatalogueActionRow> actions,
                          std::span<const zBTCatalogueConditionRow> conditions);
// The name of the row of type typeId; null when none has it.
const char* zBTCatalogueRowName(std::span<const zBTCatalogueActionRow> actions,
                                std::span<const zBTCatalogueConditionRow> conditions, u32 typeId);

// An action that answers S on every update.
template <class Base, eTaskState S>
class zBTConstantAction : public Base {
 public:
  eTaskState Update(float) override { return S; }
};

template <class Base, bool V>
class zBTConstantCondition : public Base {
 public:
  bool Evaluate() override { return V; }
};
