// What an NPC's activation and logic give it for a test to run leaves of
// its behaviour tree by hand: a single steering from the NPC pool, attached,
// and a tree client with its blackboard and leaf builders, bound to the NPC.
//
//   zNPCSingleSteering* steering = TestSupport::AttachSingleSteering(npc);
//   zNPCBTClient client;
//   zNPCBTActionBuilder actions{&client, nullptr};
//   zNPCBTConditionBuilder conditions{&client, nullptr};
//   TestSupport::BindTreeClient(npc, client, actions, conditions);
//   ...
//   TestSupport::DetachSteering(npc, steering);
#pragma once

#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSteering.h"

namespace TestSupport {

inline zNPCSingleSteering* AttachSingleSteering(zNPCBase* npc) {
  auto* steering = zNPCPool::Create<zNPCSingleSteering>(Memory::eFactoryMemType_NPCSteering);
  npc->npcSteering = steering;
  steering->Attach(npc, &npc->npcStatus);
  return steering;
}

inline void DetachSteering(zNPCBase* npc, zNPCSingleSteering* steering) {
  steering->Detach(&npc->npcStatus);
  zNPCPool::Destroy(steering);
  npc->npcSteering = nullptr;
}

inline void BindTreeClient(zNPCBase* npc, zNPCBTClient& client, zNPCBTActionBuilder& actions,
                           zNPCBTConditionBuilder& conditions) {
  client.owner = npc;
  client.blackboard.Init(zBTClient::kBlackboardSize);
  client.RegisterVariables();
  actions.npcBase = npc;
  conditions.npcBase = npc;
  client.actionBuilder = &actions;
  client.conditionBuilder = &conditions;
  npc->btClient = &client;
}

}  // namespace TestSupport
