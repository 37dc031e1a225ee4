// The location connector, a placed scene object that moves a list of
// entities (its widgets) to where one character (a player or an NPC)
// stands: once at "MovetoPlayerLocation", or every frame until
// "StopMovetoPlayerLocation" when it updates continuously; and the players'
// inventory with its count query.
//
//   scene set-up: connector->Setup();           // widgets and character resolved
//   zEntEvent(from, connector, zPlayerLocationEntConnector::kMovetoPlayerLocation);
//   each frame:   connector->Update(dt);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

#include <memory>

class xEnt;

namespace Vuva {

struct Player_Location_Ent_Connector {
  xBaseAsset base;
  Schema::Array<BE<u64>> Widgets;  // the entities moved
  BE<u64> Player;                  // the character followed
  u8 ContinuousUpdate;
  u8 MatchOrientation;
  u8 OffsetIsLocal;
  u8 pad0;
  BE<float> VectorOffset[3];
  u8 UseAssetOffset;
  u8 pad1, pad2, pad3;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(Player_Location_Ent_Connector, Widgets) == 16 &&
              offsetof(Player_Location_Ent_Connector, Player) == 24 &&
              offsetof(Player_Location_Ent_Connector, ContinuousUpdate) == 32 &&
              offsetof(Player_Location_Ent_Connector, VectorOffset) == 36 &&
              offsetof(Player_Location_Ent_Connector, UseAssetOffset) == 48 &&
              offsetof(Player_Location_Ent_Connector, EventLinksNew) == 52);

extern const Schema::Record kPlayerLocationEntConnectorRecord;

// An item the players collected: its asset and how many.
struct InventoryItemAsset;

}  // namespace Vuva

class zPlayerLocationEntConnector : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 248;
  static constexpr u32 kMovetoPlayerLocation = 0xDF71A126;
  static constexpr u32 kStopMovetoPlayerLocation = 0x99073C38;
  static constexpr u32 kSceneBegin = 0xD576CA21;
  static constexpr u32 kSceneEnd = 0x2DE3146B;

  zPlayerLocationEntConnector(World::EntityHandleBase* handle, const Vuva::Player_Location_Ent_Connector* asset);

  // The widgets and the character resolved through the scene, the switches
  // from the asset; idle.
  void Setup();
  void Update(float dt);
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  // The widget list freed: both movement events are ignored until SceneBegin.
  void Exit();
  void MoveEntsToPlayerLocation();

  bool IsSetUp() const { return ents != nullptr; }

  const Vuva::Player_Location_Ent_Connector* asset = nullptr;
  int numWidgets = 0;
  bool continuousUpdate = false;
  bool active = false;
  xVec3 vectorOffset{0, 0, 0};
  bool useAssetOffset = false;
  std::unique_ptr<xEnt*[]> ents;
  World::xJQEntity* attachEnt = nullptr;
};

struct zInventoryItem {
  const Vuva::InventoryItemAsset* asset = nullptr;
  unsigned count = 0;
};

// The items collected, in one list of at most kNodes. Nothing adds items
// yet, so every count is 0.
class zPlayerInventory {
 public:
  static constexpr int kNodes = 9;

  // The count of the first item of list `list` (only 0 exists) whose asset
  // is item; 0 for a null item or none.
  unsigned GetItemCount(const Vuva::InventoryItemAsset* item, int list) const;
  void Reset() {}
  void Save() {}

 private:
  const zInventoryItem* itemList[kNodes] = {};
  int itemCount = 0;
};
