// What players ask of the services around them that are not built yet: the
// one-liner system's jaw flapping, pooled effect spawn points
// and the damage effect table, check
// points and direction markers, and the NPCs' combat
// figures. Until they are built nothing is shown or played, and no effect, slot or spawn point is given; tests
// register stand-ins. (The game state, viewports, cameras, rumble and
// the NPC templates' combat records are called directly.)
//
//   class MyFX : public zPlayerWorld { ... };
//   zPlayerWorldRegister(&myFX);           // refused, with a report, while another holds it; null puts the default back
//   void* spawn = zPlayerWorldGet().GetPoolSpawnPoint("player");
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

struct xBase;
struct xMat3x3;
class xEnt;
class zNetPlayer;
class zCheckpoint;
struct zElementalManager;
namespace World {
class xJQEntity;
}

class zPlayerWorld {
 public:
  virtual ~zPlayerWorld() = default;
  // Effect spawn points: one from the pool (null when none), started as a
  // copy of source attached to the entity; whether it still runs; back to
  // the pool. The damage table's effect for a hit source, or null.
  virtual void* GetPoolSpawnPoint(const char* /*user*/) { return nullptr; }
  virtual void StartSpawn(void* /*spawn*/, void* /*source*/, xEnt* /*attach*/, const xVec3* /*offset*/,
                          const xMat3x3* /*orientation*/) {}
  virtual bool SpawnRunning(void* /*spawn*/) { return false; }
  virtual void ReturnPoolSpawnPoint(void* /*spawn*/) {}
  virtual void* DamageEffect(void* /*table*/, u32 /*source*/, u32 /*subType*/) { return nullptr; }
  // Check points.
  virtual void CheckpointTeamActivate(zCheckpoint* /*checkpoint*/, u32 /*team*/, zNetPlayer* /*player*/) {}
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
