// The behaviour client of an NPC: its owner is the NPC, distances are
// measured from the NPC's position, and its blackboard holds the NPC keys
// (Game/AI/zBlackboardKeys.h) with their initial values, none persistent.
//
//   auto* client = new (...) zNPCBTClient;
//   client->owner = npc;
//   client->SetupClient(behaviorSetUid);   // registers the NPC keys
#pragma once

#include "Game/AI/zBTClient.h"

class zNPCBase;

class zNPCBTClientBase : public zBTClient {
 public:
  xBase* GetOwner() override;
  float CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) override;

  zNPCBase* owner = nullptr;
};

class zNPCBTClient : public zNPCBTClientBase {
 public:
  void RegisterVariables() override;
};
