// Where the game finds the behaviour client of an object: an NPC's, an
// AI-driven player's or a trainer's. The owners of clients register the
// lookup at start-up; until they do, no object has a client.
//
//   zServices::Register(static_cast<zBTClientServices*>(&myNPCs));
//   if (zBTClient* c = zServices::BTClients().ClientOf(npc)) c->blackboard.Write(&payload);
#pragma once

struct xBase;
class zBTClient;

class zBTClientServices {
 public:
  virtual ~zBTClientServices() = default;
  // The object's behaviour client (zNPCGeneric::GetBTClient and the like);
  // null when it has none.
  virtual zBTClient* ClientOf(xBase* /*object*/) { return nullptr; }
};

namespace zServices {
zBTClientServices& BTClients();
void Register(zBTClientServices* services);
}  // namespace zServices
