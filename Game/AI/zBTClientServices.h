// Where the game finds the behaviour client of an object (an NPC's, an
// AI-driven player's or a trainer's) and the NPCs around a point. An NPC
// answers with its own client (zNPCGeneric::GetBTClient), a common player
// with its AI client (zNetCommonPlayer::playerAI); other owners of clients
// register their lookup at start-up, and until they do, no other object has
// a client.
//
//   zServices::Register(static_cast<zBTClientServices*>(&myNPCs));
//   if (zBTClient* c = zServices::BTClients().ClientOf(npc)) c->blackboard.Write(&payload);
#pragma once

struct xBase;
struct xVec3;
class zBTClient;

// At most 32 NPCs found around a point, in the NPC manager's order.
struct zNPCList {
  static constexpr int kCapacity = 32;
  xBase* items[kCapacity] = {};
  int count = 0;
};

class zBTClientServices {
 public:
  virtual ~zBTClientServices() = default;
  // The object's behaviour client: a common player's AI client, an NPC's
  // own (null without one), null for any other object.
  virtual zBTClient* ClientOf(xBase* object);
  // The generic NPCs whose squared distance from center lies between
  // minRange² and maxRange², both included (the NPC manager's sphere search,
  // zNPCManager::_GetAllNPCsWithinSphereRangeByType).
  virtual void NPCsWithinSphere(const xVec3& center, float minRange, float maxRange, zNPCList& result);
};

namespace zServices {
zBTClientServices& BTClients();
void Register(zBTClientServices* services);
void Unregister(zBTClientServices* holder);
}  // namespace zServices
