// Counters: a scripted count that designers drive with "Increment",
// "Decrement", "Set Count" and their multiplayer forms, and that reports
// "Count Changed", "Count Is" and "Expired" by sending them to itself, so
// that its own links carry them on.
//
//   xCounter* c = ...;                     // made by its factory from a "Counter" asset
//   zEntEvent(c, eEvent_Decrement);        // amount 1; at 0 the counter sends itself "Expired"
//   int n = c->GetCount(0);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct xCounterAsset {
  xBaseAsset base;
  BE<s16> Value;  // the count at start and after a reset
  u8 ReadOnly;
  u8 Multiplayer;
  u8 ServerAuthoritative;
  u8 pad[3];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xCounterAsset) == 32 && offsetof(xCounterAsset, Value) == 16 &&
              offsetof(xCounterAsset, EventLinksNew) == 24);

extern const Schema::Record kCounterRecord;

}  // namespace Vuva

// The base type of a counter.
constexpr u32 kBaseTypeCounter = 101;

class xCounter : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 101;
  // One count: the counter has a single slot (player 1).
  static constexpr short kSlots = 1;
  struct SingleCounter {
    s32 count;
  };

  xCounter(World::EntityHandleBase* handle, const Vuva::xCounterAsset* asset);

  // Scene reset: the base again from the asset, the count back to Value
  // ("Count Changed" to itself when that changed it).
  void Reset();
  // The count of a slot; a slot other than 0 is refused with a report (0).
  int GetCount(short index) const;
  // Stores the count of a slot; sends nothing.
  void SetCount(int value, short index);

  const Vuva::xCounterAsset* asset = nullptr;
  SingleCounter counters[kSlots] = {};
};

// A counter update from the network.
struct CounterUpdateMessage {
  u64 mCounterID;
  s16 mCounterValue;
  u32 mPlayerIndex;
  bool mReportCountIs;
  bool mReportExpired;
};

void xCounterInit(xBase* b, const Vuva::xCounterAsset* asset);
// Sets the count of a slot, delivers "Count Changed" (no sender), then, when
// the count is at most 0 and sendExpired, the counter sends itself
// "Expired"; otherwise, with sendCountIs, "Count Is" with the count.
void xCounterChangeValue(xCounter* c, short index, int value, bool sendCountIs, bool sendExpired);
// The same with "Count Changed MP", "Expired MP" and "Count Is MP", whose
// records name the player (index + 1).
void xCounterChangeValueMP(xCounter* c, short index, int value, bool sendCountIs, bool sendExpired);
void xCounterHandleCounterUpdateMessage(xCounter* c, const CounterUpdateMessage& msg);
// The base bit and the slot's count (32 bits). Loading with a null counter
// consumes both.
void xCounterSave(xCounter* c, xSerial* s, short index);
void xCounterLoad(xCounter* c, xSerial* s, short index);
void xCounterEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
