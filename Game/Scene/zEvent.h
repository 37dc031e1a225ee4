// Event utilities around scripted objects: the NPC flag, the base types that
// are NPCs, and sending an event to every object of a type near its sender.
//
//   SendEventToAllWithinDistance(npc, 0, kAlert, nullptr, 10.0f, Util::RTTID_NPCGeneric);
//
// Only activated NPCs have a position here.
//
// Main thread only.
#pragma once

#include "Core/x/xBase.h"

struct xVec3;

// An object is an NPC when bit 0x100 of its base flags is set.
constexpr u16 kBaseFlagNPC = 0x100;
inline bool xBaseIsNPC(const xBase* b) { return (b->baseFlags & kBaseFlagNPC) != 0; }

namespace zNPC {
// The object's base type is NPC_Base (73) or derives from it.
bool IsNPCBase(const xBase* b);
}  // namespace zNPC

// The object's position: an activated NPC's (base type 287 or 73; the NPC's
// model position), else null.
const xVec3* GetPos(const xBase* b);

// Delivers toEvent (not forced) from `from` to every object of exactly
// baseType in the current scene, other than `from`, whose squared distance
// from `from` is less than distance squared. Both need a position; nothing
// happens outside a scene.
void SendEventToAllWithinDistance(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params,
                                  float distance, unsigned int baseType);
