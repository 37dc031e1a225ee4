// The placed player: a scene object that stands where the scene's player
// begins. It creates no player: its create routine binds the player the
// player resources made for its slot to it (handle, character model,
// animation table with the player's actions, template), and the game's
// template step initialises that player from it.
//
//   // a pack's record "PlayerJQ" with PlayerIndex 1 becomes container player 0:
//   zNetPlayer* p = zPlayerAssetPlayer(asset);
//   zPlayerAssetBind(p, asset, characterAsset);   // the template step
//
// Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"

class zNetPlayer;
namespace World {
class Entity;
class EntityHandleBase;
}  // namespace World

namespace Vuva {

// The placed player's record (304 bytes): the entity part, the 1-based
// player slot it stands for, its model's light kit and shadow settings, and
// its links.
struct xEntPlayerAsset {
  xEntAsset ent;
  BE<s32> PlayerIndex;  // 1-based
  u8 pad[4];
  BE<u64> LightKitID;      // a light kit entity, or 0
  BE<u64> shadowSettings;  // the character model's second shadow override, or 0
  BE<float> shadowMaxDepth;  // overrides the character model's when not 0
  u8 pad1[4];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, xEntPlayerAsset* asset);
};
static_assert(sizeof(xEntPlayerAsset) == 304 && offsetof(xEntPlayerAsset, PlayerIndex) == 264 &&
              offsetof(xEntPlayerAsset, LightKitID) == 272 && offsetof(xEntPlayerAsset, shadowMaxDepth) == 288 &&
              offsetof(xEntPlayerAsset, EventLinksNew) == 296);

extern const Schema::Record kxEntPlayerAssetRecord;

}  // namespace Vuva

// The placed player record an entity asset is, when the template step has
// marked it as one (base type 111), else null.
const Vuva::xEntPlayerAsset* zPlayerAssetOf(const Vuva::xEntAsset* asset);
// The container player the record stands for (its PlayerIndex), or null.
zNetPlayer* zPlayerAssetPlayer(const Vuva::xEntPlayerAsset* asset);
// The template step for one player: the record's model instance becomes the
// character asset's (when there is one), the player is initialised from the
// record and reset.
void zPlayerAssetBind(zNetPlayer* player, Vuva::xEntPlayerAsset* asset, const void* characterAsset);
