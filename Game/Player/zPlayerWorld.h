// What players ask of the services around them that are not built yet:
// direction markers, and the NPCs' combat figures. Until they are built
// nothing is shown or played; tests register stand-ins. (The game state,
// viewports, cameras, rumble, teams, checkpoints, pooled effect spawners, the
// damage effect table and the NPC templates' combat records are called
// directly.)
//
//   class MyFX : public zPlayerWorld { ... };
//   zPlayerWorldRegister(&myFX);           // refused, with a report, while another holds it; null puts the default back
//   zPlayerWorldGet().TeamUpdatePlayers();
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

class xEnt;
class zNetPlayer;
struct zElementalManager;
namespace World {
class xJQEntity;
}

class zPlayerWorld {
 public:
  virtual ~zPlayerWorld() = default;
  // What the non-player characters answer about themselves: their maximum
  // hit points and elemental manager.
  virtual float NPCMaxHitPoints(xEnt* /*npc*/) { return 0.0f; }
  virtual zElementalManager* NPCElementalManager(xEnt* /*npc*/) { return nullptr; }
  // A line of text on screen.
  virtual void DrawText(const char* /*text*/) {}
};

// One holder at a time (see Game/App/zServiceSlot.h).
void zPlayerWorldRegister(zPlayerWorld* world);
zPlayerWorld& zPlayerWorldGet();
