// The player container and the free functions through which the game frame
// and the scene drive the players, the queries cameras, spawners and
// non-player characters make about players, and the check that a new
// profile name is free.
//
//   globals.players->PushBack(player);      // the player resources, once
//   for (int i = 0; i < c.numPlayers; ++i) zPlayerUpdate(c[i], scene, dt);
//
// The container holds one player and owns none. Main thread only.
#pragma once

#include "Game/Player/zCombat.h"
#include "Platform/Types.h"

#include <vector>

class zNetPlayer;
class zEnt;
class xEnt;
struct xEntFrame;
struct xMat4x3;
struct xVec3;
struct xScene;
struct zScene;
struct zPlayerCheckPoint;
namespace Math {
struct Vector;
}
namespace Vuva {
struct NPC_Combat;
}

struct zPlayerContainer {
  static constexpr int kCapacity = 1;

  zPlayerContainer() { empty(); }
  void empty();
  // Refused with a report when the container is full.
  void PushBack(zNetPlayer* player);
  // Only shrinks.
  void SetSize(int n);
  bool ContainsEnt(const xEnt* ent) const;
  zNetPlayer* operator[](int i) const { return i >= 0 && i < kCapacity ? playerArray[i] : nullptr; }

  zNetPlayer* playerArray[kCapacity];
  int numPlayers;
};

void zPlayerUpdate(xEnt* player, xScene* scene, float dt);
// Puts the player at pos turned to yaw (about +Y) in its model's matrix;
// nothing for a player without a model.
void zPlayerPlace(zNetPlayer* player, const xVec3& pos, float yaw);
void zPlayerReset(zEnt* player);
void zPlayerMove(xEnt* player, xScene* scene, float dt, xEntFrame* frame, xMat4x3*);
void zPlayer_StoreCheckPoint(const zPlayerCheckPoint* checkPoints, unsigned long long initCamID);
void zPlayerSceneExit();

unsigned GetNumPlayingCount();
void GetCenterOfAllPlayers(Math::Vector& center);
const Vuva::NPC_Combat* GetCombatAsset(const xEnt* ent);
// Defaults 25, 5 and 5; the last entry for the elemental wins.
void GetElementalParamsFromCombatAsset(const Vuva::NPC_Combat* combatAsset, Vuva::eElemental elemental,
                                       float& percent, float& window, float& duration);
bool AffectedByElemental(xEnt* ent, Vuva::eElemental type);
struct zElementalManager;
zElementalManager* GetElementalManager(xEnt* ent);

// The scene's players (the game globals' container): how many there are (0
// without a container) and player i (null when none).
int zPlayerCount();
zNetPlayer* zPlayerAt(int index);
// Tests of code written for more players than the container holds (the
// two-player cameras, rumble over several viewports, a portal's marker for
// each player) lend a longer list: while one is lent, zPlayerCount and
// zPlayerAt answer from it in place of the game globals' container; null
// gives the container back. The program never lends one.
void zPlayerLendList(const std::vector<zNetPlayer*>* players);

// The game's player container.
zPlayerContainer* zPlayerContainerGet();
// The index of the first player that is not remote whose input is on the
// controller port; 0 when none is. The movie views ask it (registered with
// the services) to know whose buttons a port's keys are.
int zPlayerIndexForPort(unsigned char port);
// The same over a list of count players.
int zPlayerIndexForPort(zNetPlayer* const* players, int count, unsigned char port);
// The game's player container becomes globals.players (empty), and the
// Flash players find a port's player in it (start-up).
void zPlayerRegisterServices();

// The scene's calls of each player of the container: its scene entry and
// exit, and its scene reset followed by zPlayerReset.
void zPlayersSceneEnter(zScene* scene);
void zPlayersSceneExit(zScene* scene);
void zPlayersSceneReset();
// Each player's top-down camera operation, given its parameters' uid.
void zPlayersCameraTopDownOn(u64 params);

// False when another save slot's profile has the name (letter case aside).
bool HackimusMaximusIsNameValid(const char* name);
