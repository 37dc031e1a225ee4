/*
 * Keeps a 32-bit count and turns incoming events into changes of it. xCounterEventCB takes an
 * amount or value from the event's record, works out the new count and hands it to
 * xCounterChangeValue or its MP twin, which store it and then send the notifications. Network
 * updates join the same path, while loading and the plain reset events write the slot silently.
 * Slots count from 0 but the player numbers in records count from 1.
 */
#include "Core/x/xCounter.h"

#include "Core/x/xRand.h"
#include "Core/x/xserializer.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kCounterFields[] = {
    SCHEMA_EMBED(xCounterAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xCounterAsset, Value),
    SCHEMA_VALUE(xCounterAsset, ReadOnly),
    SCHEMA_VALUE(xCounterAsset, Multiplayer),
    SCHEMA_VALUE(xCounterAsset, ServerAuthoritative),
    SCHEMA_EMBED(xCounterAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kCounterRecord = SCHEMA_RECORD(xCounterAsset, "Counter", kCounterFields, 8);
SCHEMA_REGISTER(kCounterRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xCounterAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xCounter, xCounterAsset>(handle, asset);
}

static const Util::RTTID_Registrar gCounterRegistrar(Util::RTTID_Counter, nullptr, &xCounterAsset::Create);

}  // namespace Vuva

namespace {

// Parameter records.
constexpr u32 kAmountAt = 0;            // increment and decrement: amount s16
constexpr u32 kSetCountParam0At = 0;    // EventActionSetCount: param0 s16
constexpr u32 kSetCountWidgetAt = 8;    //   paramWidgetAssetID u64
constexpr u32 kRandomMinAt = 0;         // EventActionRandomCount: min s16
constexpr u32 kRandomMaxAt = 2;         //   max s16
constexpr u32 kPlayerAt = 0;            // EventActionMP records: player number s16, 1-based
constexpr u32 kMPValueAt = 2;           //   value s16
constexpr u32 kMPSourceWidgetAt = 8;    //   EventActionSetCountMP: sourceWidgetAssetID u64

// Bounds check shared by the functions that take a slot index. With one slot only 0 passes; a
// refused index is reported and nothing is changed.
bool SlotOK(short index, const char* what) {
  if (index >= 0 && index < xCounter::kSlots) return true;
  OSReport("xCounter: %s of slot %d refused; a counter has %d\n", what, index, xCounter::kSlots);
  return false;
}

// The count the record names: another counter's, or the record's value.
int CountFromRecord(const Vuva::EventAny* p, u32 widgetAt, u32 valueAt) {
  // A uid of 0, or one that does not lead to a counter, falls back to the value in the record. p
  // must not be null; the event handler tests it before calling.
  if (const u64 uid = p->U64(widgetAt)) {
    if (auto* other = dynamic_cast<xCounter*>(zSceneFindObject(uid)); other && other->baseType == kBaseTypeCounter) {
      return other->GetCount(0);
    }
  }
  return p->S16(valueAt);
}

// An increment's amount: 0 or less (or no record) counts as 1.
int Amount(const Vuva::EventAny* p, u32 at) {
  // An amount of -3 becomes 1, so a decrement by -3 lowers the count by 1 instead of raising it.
  const int a = p ? p->S16(at) : 0;
  return a <= 0 ? 1 : a;
}

}  // namespace

xCounter::xCounter(World::EntityHandleBase* handle, const Vuva::xCounterAsset* a) : xJQEntity(handle) {
  xCounterInit(this, a);
}

void xCounterInit(xBase* b, const Vuva::xCounterAsset* asset) {
  auto* c = static_cast<xCounter*>(b);
  xBaseInit(c, &asset->base);
  c->asset = asset;
  c->eventFunc = xCounterEventCB;
  // Has to follow xBaseInit, which sets linkArray to null.
  c->linkArray = &asset->EventLinksNew;
  c->counters[0].count = asset->Value;
}

void xCounter::Reset() {
  const int before = counters[0].count;
  xBaseInit(this, &asset->base);
  // xBaseInit has just dropped the links. They are put back before the event below is sent, so
  // that it can travel along them.
  linkArray = &asset->EventLinksNew;
  counters[0].count = asset->Value;
  if (counters[0].count != before) zEntEvent(this, this, eEvent_CountChanged);
}

int xCounter::GetCount(short index) const { return SlotOK(index, "reading") ? counters[index].count : 0; }

void xCounter::SetCount(int value, short index) {
  if (SlotOK(index, "setting")) counters[index].count = value;
}

// The count is stored before anything is sent, so a receiver that reads the counter sees the new
// value. The old value is not compared: setting 5 over 5 still sends Count Changed, and callers
// that want silence compare first. Going from 1 to 0 with both flags set sends Count Changed and
// then Expired, without Count Is.
void xCounterChangeValue(xCounter* c, short index, int value, bool sendCountIs, bool sendExpired) {
  if (!SlotOK(index, "a change")) return;
  c->counters[index].count = value;
  zEntEvent(c, eEvent_CountChanged);
  if (value <= 0 && sendExpired) {
    zEntEvent(c, c, eEvent_Expired);
  } else if (sendCountIs) {
    Vuva::EventAny countIs(2);  // EventNotifyCountIs: Value s16
    // The record carries the low 16 bits; the slot keeps the full count.
    countIs.SetS16(0, static_cast<s16>(value));
    zEntEvent(c, c, eEvent_CountIs, &countIs);
  }
}

void xCounterChangeValueMP(xCounter* c, short index, int value, bool sendCountIs, bool sendExpired) {
  if (!SlotOK(index, "a change")) return;
  c->counters[index].count = value;
  // Slot 0 is reported as player 1.
  const s16 player = static_cast<s16>(index + 1);
  Vuva::EventAny who(2);  // the player number
  who.SetS16(0, player);
  zEntEvent(c, eEvent_CountChangedMP, &who);
  if (value <= 0 && sendExpired) {
    zEntEvent(c, c, eEvent_ExpiredMP, &who);
  } else if (sendCountIs) {
    Vuva::EventAny countIs(4);  // EventNotifyCountIsMP: player number, value
    countIs.SetS16(0, player);
    countIs.SetS16(2, static_cast<s16>(value));
    zEntEvent(c, c, eEvent_CountIsMP, &countIs);
  }
}

void xCounterHandleCounterUpdateMessage(xCounter* c, const CounterUpdateMessage& msg) {
  // A player index outside the counter's slots is refused by the change.
  const short index = msg.mPlayerIndex < static_cast<u32>(xCounter::kSlots) ? static_cast<short>(msg.mPlayerIndex) : -1;
  if (c->asset->Multiplayer) {
    xCounterChangeValueMP(c, index, msg.mCounterValue, msg.mReportCountIs, msg.mReportExpired);
  } else {
    xCounterChangeValue(c, index, msg.mCounterValue, msg.mReportCountIs, msg.mReportExpired);
  }
}

void xCounterSave(xCounter* c, xSerial* s, short index) {
  xBaseSave(c, s);
  // A refused index still writes a count, 0, so the saved layout is the same for xCounterLoad.
  s->Write(c->GetCount(index));
}

void xCounterLoad(xCounter* c, xSerial* s, short index) {
  xBaseLoad(c, s);
  int count = 0;
  s->Read(&count);
  // SetCount sends nothing, so restoring a count of 0 does not fire Expired again.
  if (c) c->SetCount(count, index);
}

void xCounterEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* c = static_cast<xCounter*>(to);
  const int count = c->counters[0].count;
  switch (event) {
    case eEvent_Increment:
      xCounterChangeValue(c, 0, count + Amount(p, kAmountAt), true, true);
      break;
    case eEvent_Decrement:
      xCounterChangeValue(c, 0, count - Amount(p, kAmountAt), true, true);
      break;
    case eEvent_SetCount:
      if (p) {
        const int value = CountFromRecord(p, kSetCountWidgetAt, kSetCountParam0At);
        // Setting the current value again is silent. Expired is switched off here, so setting the
        // count to 0 sends Count Is with 0, whereas decrementing to 0 sends Expired.
        if (value != count) xCounterChangeValue(c, 0, value, true, false);
      }
      break;
    case eEvent_RandomCount:
      if (p) {
        const int lo = p->S16(kRandomMinAt), hi = p->S16(kRandomMaxAt);
        Vuva::EventAny set(16);  // EventActionSetCount
        // The upper bound is lowered by one: min 1 and max 6 ask for 1 to 5. When max is not above
        // min, min is used. The result goes out as a Set Count event, so that case's rules decide
        // what is notified.
        set.SetS16(kSetCountParam0At, static_cast<s16>(hi <= lo ? lo : xrand_RandomRange(lo, hi - 1)));
        zEntEvent(from, c, eEvent_SetCount, &set);
      }
      break;
    case eEvent_Reset:
    case eEvent_DebugReset:
      // Written straight to the slot, so unlike xCounter::Reset this sends no Count Changed and
      // leaves the base flags alone.
      c->counters[0].count = c->asset->Value;
      break;
    // The multiplayer events act for player 1 only: the counter has one slot.
    case eEvent_IncrementMP:
      // The record is required because it names the player; without one the event is ignored,
      // whereas a plain Increment would add 1. A record of player 1 and value 0 adds 1.
      if (p && p->S16(kPlayerAt) == 1) xCounterChangeValueMP(c, 0, count + Amount(p, kMPValueAt), true, true);
      break;
    case eEvent_DecrementMP:
      if (p && p->S16(kPlayerAt) == 1) xCounterChangeValueMP(c, 0, count - Amount(p, kMPValueAt), true, true);
      break;
    case eEvent_SetCountMP:
      if (p && p->S16(kPlayerAt) == 1) {
        const int value = CountFromRecord(p, kMPSourceWidgetAt, kMPValueAt);
        if (value != count) xCounterChangeValueMP(c, 0, value, true, false);
      }
      break;
    case eEvent_ResetMP:
      // With both report flags false a changed count sends only Count Changed MP, even when the
      // authored value is 0 or less.
      if (p && p->S16(kPlayerAt) == 1 && count != c->asset->Value) xCounterChangeValueMP(c, 0, c->asset->Value, false, false);
      break;
    default:
      break;
  }
}
