// The behaviour client of an object: an NPC answers with its own client
// (zNPCGeneric::GetBTClient), a common player with its AI client
// (zNetCommonPlayer::playerAI); no other object has one.
//
//   if (zBTClient* c = zBTClientOf(npc)) c->blackboard.Write(&payload);
#pragma once

struct xBase;
class zBTClient;

// At most 32 NPCs found around a point, in the NPC manager's order.
struct zNPCList {
  static constexpr int kCapacity = 32;
  xBase* items[kCapacity] = {};
  int count = 0;
};

// The object's behaviour client: a common player's AI client, an NPC's own
// (null without one), null for any other object.
zBTClient* zBTClientOf(xBase* object);
