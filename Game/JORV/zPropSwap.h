// Prop swaps: the model of a scene object, of every simple object and
// character in a group (and its nested groups) or of a trainer is replaced by
// one of several alternative props, chosen by the value of a counter (which
// item the player picked, say). Each alternative is a UIDModelReference in an
// extra asset domain; the chosen alternative's domain is queued when the
// scene is initialised, and the swap happens when the prop-swap object
// receives its swap event.
//
//   zSceneSetStepHook(eSceneStep_PropSwapPreLoad, [](zScene*) { zPropSwap::PreLoad(); });
//   zEntEvent(propSwap, zPropSwap::kEventSwap);   // the scene's links send it
//
// Record (40 bytes, type 214): base, TargetObject (a name hash resolved
// through the uid map), Counter (uid), PropList (entries of 16 bytes: the
// model reference's uid and the name of the domain that holds it).
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/EngineRecords.h"

namespace Vuva {

struct PropSwapEntry {
  BE<u64> uid;                  // a UIDModelReference asset
  Pointer32<const char> domain;  // the extra domain that holds it
  u8 pad[4];
};
static_assert(sizeof(PropSwapEntry) == 16 && offsetof(PropSwapEntry, domain) == 8);

struct PropSwapKWOB {
  xBaseAsset base;
  BE<u32> TargetObject;  // name hash of the object to change
  u8 pad[4];
  BE<u64> Counter;  // the counter whose value (1 to the entry count) chooses the prop
  Schema::Array<PropSwapEntry> PropList;

  // The type's create routine: a zPropSwap for the handle.
  static World::Entity* Create(World::EntityHandleBase* handle, PropSwapKWOB* asset);
};
static_assert(sizeof(PropSwapKWOB) == 40 && offsetof(PropSwapKWOB, TargetObject) == 16 &&
              offsetof(PropSwapKWOB, Counter) == 24 && offsetof(PropSwapKWOB, PropList) == 32);

extern const Schema::Record kPropSwapEntryRecord;
extern const Schema::Record kPropSwapKWOBRecord;

}  // namespace Vuva

class zPropSwap : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 214;
  static constexpr u32 kEventSwap = 0xD576CA21;

  zPropSwap(World::EntityHandleBase* handle, const Vuva::PropSwapKWOB* asset);

  // For every prop swap of the loaded data, in order: the domain of the
  // entry its counter chooses is queued as an extra domain load of the
  // scene. A counter that is missing, 0 or above the entry count queues
  // nothing.
  static void PreLoad();
  // The swap event swaps the model; every other event is ignored.
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // The target object takes the chosen prop's model; nothing happens when
  // the target, the counter's choice or the loaded model reference is missing.
  void SwapModel();
  // Groups pass the swap to their members (each group once), simple objects
  // and characters take the model; other types are left alone.
  static void SwapModelRecurse(xBase* object, const Vuva::UIDModelReference& ref);

  const Vuva::PropSwapKWOB* asset = nullptr;
};
