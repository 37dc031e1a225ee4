// Phantom triggers: the scene object of a physics volume record. Here it
// keeps only its own enabled flag, its links and the resolved include and
// exclude lists of its record; it tests nothing against its volume and
// rides no driver.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct TriggerPhantomAsset {
  xBaseAsset base;
  LinkAsset EventLinksNew;
  u8 Type;
  u8 pad0[7];
  BE<float> Shape[12];  // AABBox, Box, Sphere, Capsule: a transform
  BE<u32> Threshold;
  BE<float> DotDamageAmount;
  BE<float> DotDamageFreq;
  u8 DotDrownThePlayer;
  u8 pad1[3];
  BE<float> VelocityDampeningDelay;
  Schema::Array<BE<u64>> EntitiesInclude;
  Schema::Array<BE<u64>> EntitiesExclude;
  BE<float> WeightThreshold;
  u8 Targettable;
  u8 Pad00, Pad01, Pad02;
  BE<u32> Action;
  BE<float> ActionData[8];  // the action's union

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(TriggerPhantomAsset) == 160 && offsetof(TriggerPhantomAsset, Type) == 24 &&
              offsetof(TriggerPhantomAsset, Shape) == 32 && offsetof(TriggerPhantomAsset, Threshold) == 80 &&
              offsetof(TriggerPhantomAsset, EntitiesInclude) == 100 &&
              offsetof(TriggerPhantomAsset, EntitiesExclude) == 108 &&
              offsetof(TriggerPhantomAsset, Targettable) == 120 && offsetof(TriggerPhantomAsset, Action) == 124);

extern const Schema::Record kTriggerPhantomRecord;

}  // namespace Vuva

class TriggerPhantom : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 121;

  TriggerPhantom(World::EntityHandleBase* handle, const Vuva::TriggerPhantomAsset* asset);

  // Keeps nothing: a phantom does not move with a driver.
  void DriveCauseMove(xMat4x3*, xMat4x3*, xMat4x3*, xMat4x3*, bool, bool, float, int, float) override {}

  virtual void Init(const Vuva::TriggerPhantomAsset* asset);
  virtual void DebugReset();
  virtual void Reset() {}
  virtual void Setup() { PopulateIncludeAndExcludeLists(); }
  virtual void HandleEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  void PopulateIncludeAndExcludeLists();

  const Vuva::TriggerPhantomAsset* Asset = nullptr;
  float weightList[100] = {};
  u32 baseTypeList[100] = {};
  int penetrationCount = 0;
  float penetrationWeight = 0.0f;
  float prevPenetrationWeight = 0.0f;
  u32 includedEntCount = 0;
  u32 excludedEntCount = 0;
  xBase** includedEnt = nullptr;
  xBase** excludedEnt = nullptr;
  bool enabled = false;
  xBase* dotTargetList[8] = {};
  float dotTimerList[8] = {};
  int dotTargetCount = 0;
  xMat4x3 driveCurMat{};
  bool formSwitch = false;
  u32 playersEnteredFlag = 0;

 private:
  u32 includedCapacity_ = 0;
  u32 excludedCapacity_ = 0;
};

void TriggerPhantomEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
