// Player resources: which kind of player a scene has (from the settings
// file's "ScenePlayerMapping" lines, else "ScenePlayerMappingDefault"), the
// kind's content package loaded under a watermark level of its own before
// the scene's packs, the player created above that level and put into the
// container, and all of it released at scene exit. Also the player template
// and character asset a scene's placed player uses.
//
//   zPlayerResourcesParseScenePlayerMapping(ini);          // start-up, once
//   zPlayerResourcesLoadQEB(id);                           // scene initialisation
//   while (!zPlayerResourcesLoadQEBStep(id)) WaitForNextStep();
//   zPlayerResourcesCreatePlayers(); zPlayerResourcesAddPlayers();
//   ...
//   zPlayerResourcesUnloadQEB();                           // scene exit: the players leave (xJQEntityLeaves),
//                                                          // their level popped, no destructor runs
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xIniFile;
class zNetPlayer;
namespace World {
class EntityHandleBase;
}

constexpr int kPlayerKinds = 4;
constexpr int kScenePlayerMappings = 80;
constexpr u32 kPlayerTagMenu = 0x504C5944;      // 'PLYD'
constexpr u32 kPlayerTagExercise = 0x504C5958;  // 'PLYX'

struct zPlayerResourcesSceneEntry {
  u32 sceneID;
  u32 playerTypeIdxs[1];
  int playerCount;
};

using zPlayerCreateFunc = zNetPlayer* (*)(int playerIndex, World::EntityHandleBase* handle);

// The kinds' tags, as filled at start.
extern u32 gPlayerTags[kPlayerKinds];
// Replaces a kind's creation function (the fitness layer registers its
// exercise player for kind 1, which has none of its own); null restores the
// built-in one. A kind without a creation function creates no player.
void zPlayerResourcesSetCreateFunc(int kind, zPlayerCreateFunc fn);

void zPlayerResourcesParseScenePlayerMapping(const xIniFile* ini);
void zPlayerResourcesParseScenePlayerMappingEntry(const char* text, zPlayerResourcesSceneEntry& entry);
// The first "ScenePlayerMapping" value that names a player code the game has
// no player pack for (a typo would leave its scene without a player), or null.
const char* zPlayerResourcesUnknownMapping(const xIniFile* ini);
void zPlayerResourcesSetNextScene(unsigned int sceneID);
unsigned int GetCurrentSceneID();

void zPlayerResourcesScenePrepare();
void zPlayerResourcesLoadQEB(unsigned int sceneID);
int zPlayerResourcesLoadQEBStep(unsigned int sceneID);
bool zPlayerResourcesLoadNextPlayerQEB(unsigned int sceneID);
void zPlayerResourcesCreatePlayers();
void zPlayerResourcesAddPlayers();
void zPlayerResourcesSceneExit();
void zPlayerResourcesUnloadQEB();
int zPlayerResourcesGetPlayerMemDepth();

namespace zPlayerResources {
u64 GetPlayerTemplateID(unsigned int tag, unsigned int player);
u64 GetCharacterAssetID(unsigned int tag, unsigned int player);
u64 GetPlayerTemplateID(unsigned int player);
u64 GetCharacterAssetID(unsigned int player);
}  // namespace zPlayerResources

u64 zPlayerResourcesGetCharacterAssetID(unsigned int tag, unsigned int player);
int zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(unsigned int tag);
void zPlayerResourcesSetPlayerCharacterAsset(unsigned int player, int value);

// The mapping entry of a scene (the default for a scene without one), its
// player count, and the kind of a player slot (-1 for none).
const zPlayerResourcesSceneEntry& GetSceneEntry(unsigned int sceneID);
int GetScenePlayerCount(unsigned int sceneID);
int GetPlayerTagIdx(unsigned int sceneID, unsigned int player);

// The created players of the scene (one slot).
zNetPlayer* zPlayerResourcesCreatedPlayer(int slot);

// Everything back to the start: mappings, loads, marks, created players
// (tests).
void zPlayerResourcesReset();
