// Event spies: scene objects that designers place to watch events. The game
// keeps them as inert objects with an enabled state and a trap count that
// set-up and resets clear.
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct zEventSpyAsset {
  xBaseAsset base;
  u8 FlagLog;
  u8 FlagLogStack;
  u8 FlagAssert;
  u8 FlagAssertOnce;
  u8 FlagSound;
  u8 FlagSkip;
  u8 pad[2];
  Schema::Array<u8> from;    // uids
  Schema::Array<u8> to;      // uids
  Schema::Array<u8> events;  // event entries, not read

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zEventSpyAsset) == 48 && offsetof(zEventSpyAsset, FlagLog) == 16 &&
              offsetof(zEventSpyAsset, FlagSkip) == 21 && offsetof(zEventSpyAsset, from) == 24 &&
              offsetof(zEventSpyAsset, to) == 32 && offsetof(zEventSpyAsset, events) == 40);

extern const Schema::Record kEventSpyRecord;

}  // namespace Vuva

class zEventSpy : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 134;

  explicit zEventSpy(World::EntityHandleBase* handle) : xJQEntity(handle) {}

  virtual void Init(const Vuva::zEventSpyAsset* a);
  virtual void Setup();
  virtual void Reset();
  virtual void HandleEvent(xBase* from, unsigned int event, Vuva::EventAny* params);

  // The list of spies: empty in this game.
  static void DestroySpyList();
  static zEventSpy** spyList;
  static int spyCount;

  const Vuva::zEventSpyAsset* asset = nullptr;
  int timesTrapped = 0;
  bool FlagLog = false;
  bool FlagLogStack = false;
  bool FlagAssert = false;
  bool FlagAssertOnce = false;
  bool FlagSound = false;
  bool FlagSkip = false;
};

void EventSpyEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
