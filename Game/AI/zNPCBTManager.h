// The NPC's logic component: it binds to the NPC's behaviour client once
// all components are attached, starts the tree (again at every reset),
// ticks it once per frame as step 3 of the NPC's tick, and turns a few
// events into blackboard values: "Hit" raises NPC_VAR_HIT_EVENT_RECEIVED
// for one tick, "NPC Set Flee Point" writes the flee position and
// direction, a melee contact from a player names the melee player. The
// tree's own event observers are asked first.
//
//   npc->npcLogic = zNPCPool::Create<zNPCBTManager>(Memory::eFactoryMemType_NPCLogic);
//   ... the base attaches it; AllAttached sets the client up from the
//   template's BehaviorSet and starts the behaviour.
//
// Main thread only.
#pragma once

#include "Game/AI/zNPCEntity.h"

class zNPCBTClientBase;

class zNPCBTManager : public zNPCLogic {
 public:
  static constexpr u32 kEventMeleeContact = 0x784CBB4E;

  void Attached(const zNPCStatus* /*status*/) override {}
  void Detached(zNPCStatus* status) override;
  void Reset(const zNPCStatus* status) override;
  void AllAttached() override;
  void Update(float dt) override;
  bool IsUpdating() override;
  void PostUpdate(float dt) override;
  bool SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override;
  zBTClient* GetClient() override;

  zNPCBTClientBase* btClient = nullptr;
};
