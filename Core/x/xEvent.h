// Events: how scripted objects talk. An event is a 32-bit id (the xStrHash of
// its identifier) with an optional parameter record. Delivering an event runs
// the receiver's event function, then fires the receiver's links (and those
// its template parents lend it), each of which delivers its own event to its
// destination, depth first.
//
//   zEntEvent(counter, eEvent_Increment);                 // no sender, no parameters
//   Vuva::EventAny p(2);                                  // a 2-byte record, zeroed
//   p.SetS16(0, 5);                                       // EventActionSetCount.param0
//   zEntEvent(sender, counter, eEvent_SetCount, &p);
//   zEntEvent(0x0123456789ABCDEFull, eEvent_Reset, nullptr);   // by uid
//
// Parameter records are plain big-endian records whose layout the event id
// gives (EventActionNew derivatives for what a link sends, EventNotifyNew
// derivatives for what a link compares). They travel as Vuva::EventAny: a
// fixed-size buffer read and written through accessors, whether the record
// was built in code or copied from a loaded link.
//
// Main thread only. Delivery is re-entrant: an event function may send
// events, also to the object being delivered to. A chain of deliveries deeper
// than kMaxEventDepth (a loop of links, which authored data never has) is
// reported and the whole chain is stopped.
#pragma once

#include "Platform/BigEndian.h"

struct xBase;

namespace Vuva {

struct LinkAssetBaseNew;

class EventAny {
 public:
  // The largest record an event carries here; longer records keep their
  // first kCapacity bytes.
  static constexpr u32 kCapacity = 64;

  EventAny() = default;
  // A record of size bytes (at most kCapacity), all zero.
  explicit EventAny(u32 size);
  // A copy of the first min(size, kCapacity) bytes of a record.
  EventAny(const void* record, u32 size);

  u32 Size() const { return size_; }
  const u8* Bytes() const { return bytes_; }

  // Big-endian fields by byte offset. Reads of bytes the record does not
  // have give zero; writes extend the record (up to kCapacity; a write that
  // does not fit is dropped).
  u8 U8(u32 at) const { return Get<u8>(at); }
  bool Bool(u32 at) const { return Get<u8>(at) != 0; }
  s16 S16(u32 at) const { return Get<s16>(at); }
  u16 U16(u32 at) const { return Get<u16>(at); }
  s32 S32(u32 at) const { return Get<s32>(at); }
  u32 U32(u32 at) const { return Get<u32>(at); }
  float F32(u32 at) const { return Get<float>(at); }
  u64 U64(u32 at) const { return Get<u64>(at); }
  void SetU8(u32 at, u8 v) { Put(at, v); }
  void SetBool(u32 at, bool v) { Put<u8>(at, v ? 1 : 0); }
  void SetS16(u32 at, s16 v) { Put(at, v); }
  void SetU16(u32 at, u16 v) { Put(at, v); }
  void SetS32(u32 at, s32 v) { Put(at, v); }
  void SetU32(u32 at, u32 v) { Put(at, v); }
  void SetF32(u32 at, float v) { Put(at, v); }
  void SetU64(u32 at, u64 v) { Put(at, v); }

  // A number of the record read as an index or a count: held within
  // [lo, hi] (lo <= hi). The record comes from disc data, so a handler that
  // indexes, counts, offsets or shifts by a number reads it through these,
  // never by a bare conversion. A float is truncated toward zero; one that
  // is not a number reads as 0, as a missing parameter does.
  s32 S32Within(u32 at, s32 lo, s32 hi) const;
  s32 U32Within(u32 at, s32 lo, s32 hi) const;
  s32 F32Within(u32 at, s32 lo, s32 hi) const;

 private:
  template <typename T>
  T Get(u32 at) const {
    if (at > size_ || size_ - at < sizeof(T)) return T{};
    return Platform::LoadBE<T>(bytes_ + at);
  }
  template <typename T>
  void Put(u32 at, T v) {
    if (at > kCapacity || kCapacity - at < sizeof(T)) return;
    Platform::StoreBE<T>(bytes_ + at, v);
    if (at + sizeof(T) > size_) size_ = at + static_cast<u32>(sizeof(T));
  }

  alignas(8) u8 bytes_[kCapacity] = {};
  u32 size_ = 0;
};

}  // namespace Vuva

// The same reading of a value already taken from a record (or computed
// from one): held within [lo, hi], a float truncated toward zero and one
// that is not a number read as 0.
s32 xEventNumberWithin(s64 value, s32 lo, s32 hi);
s32 xEventNumberWithin(float value, s32 lo, s32 hi);

enum xEventID : u32 {
#define XEVENT(name, id) eEvent_##name = id,
#define XEVENT_BY_ID(name, id) eEvent_##name = id,
#include "Core/x/xEventList.h"
#undef XEVENT_BY_ID
#undef XEVENT
};

// The identifier of a game-core event id, or null for ids the list lacks.
const char* xEventName(u32 id);

// FE_YES runs the receiver's event function even when it is disabled.
enum ForceEvent { FE_YES = 0, FE_NO = 1 };

// Deepest chain of deliveries (event functions and links calling on).
constexpr int kMaxEventDepth = 64;

// Full delivery: "Enable" enables first; the event function runs when the
// receiver is enabled, forced or the event is DebugReset; then, if the
// receiver is still enabled, its links fire and then those of its template
// parents; "Disable" disables last. A null receiver gets nothing.
void zEntEvent(xBase* from, u32 fromEvent, xBase* to, u32 toEvent, Vuva::EventAny* toParam, ForceEvent force);
// The short forms deliver with FE_NO; fromEvent is 0.
void zEntEvent(xBase* to, u32 event);
void zEntEvent(xBase* from, xBase* to, u32 event);
void zEntEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
void zEntEvent(xBase* to, u32 event, Vuva::EventAny* param);
// To the scripted object with that uid; nothing when none is loaded.
void zEntEvent(u64 id, u32 event, Vuva::EventAny* param);

// Fires the receiver's own links whose source event is toEvent.
void zEntProcessLinks(xBase* from, u32 fromEvent, xBase* to, u32 toEvent, Vuva::EventAny* toParam);

// Whether an event's parameters pass a link's parameter test: a null record
// passes; a non-zero source mask compares the selected bytes with the link's
// source record (only bytes both records have); a zero mask applies the
// event's own rule (hit points crossing the link's level downward, a movie
// stopped at or past the link's percentage) and passes any other event.
// owner is the object whose asset holds the link: the link's records are
// read no further than the end of that asset.
bool LinkParametersMatch(u32 event, const Vuva::EventAny* param, const Vuva::LinkAssetBaseNew* link,
                         const xBase* owner);

// The record a slot of owner's link points at (null for a slot pointing
// nowhere), as far as owner's asset holds it.
bool xLinkRecord(const void* record, const xBase* owner, Vuva::EventAny* out);

// Whether the selected bytes of two records agree: bit i of mask selects
// byte i; only the first n bytes are compared. Word by word when both are
// 4-byte aligned.
bool xEventMaskedEqual(const u8* a, const u8* b, u32 mask, u32 n);
