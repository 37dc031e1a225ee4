#include "Core/x/xEvent.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// --- Parameter records -----------------------------------------------------------

namespace Vuva {

EventAny::EventAny(u32 size) : size_(std::min(size, kCapacity)) {}

s32 EventAny::S32Within(u32 at, s32 lo, s32 hi) const { return xEventNumberWithin(s64{S32(at)}, lo, hi); }
s32 EventAny::U32Within(u32 at, s32 lo, s32 hi) const { return xEventNumberWithin(s64{U32(at)}, lo, hi); }
s32 EventAny::F32Within(u32 at, s32 lo, s32 hi) const { return xEventNumberWithin(F32(at), lo, hi); }

EventAny::EventAny(const void* record, u32 size) : size_(std::min(size, kCapacity)) {
  if (record && size_) std::memcpy(bytes_, record, size_);
}

}  // namespace Vuva

s32 xEventNumberWithin(s64 value, s32 lo, s32 hi) {
  return static_cast<s32>(std::clamp<s64>(value, lo, std::max(lo, hi)));
}

s32 xEventNumberWithin(float value, s32 lo, s32 hi) {
  hi = std::max(lo, hi);
  if (std::isnan(value)) return xEventNumberWithin(s64{0}, lo, hi);
  // Truncated and compared as a double, which holds every s32 exactly: only
  // a value inside the range is converted.
  const double whole = std::trunc(static_cast<double>(value));
  if (whole <= lo) return lo;
  if (whole >= hi) return hi;
  return static_cast<s32>(whole);
}

const char* xEventName(u32 id) {
  switch (id) {
#define XEVENT(name, value) \
  case value:               \
    return #name;
#define XEVENT_BY_ID(name, value) XEVENT(name, value)
#include "Core/x/xEventList.h"
#undef XEVENT_BY_ID
#undef XEVENT
    default:
      return nullptr;
  }
}

bool xLinkRecord(const void* record, const xBase* owner, Vuva::EventAny* out) {
  if (!record) return false;
  u32 avail = Vuva::EventAny::kCapacity;
  // A loaded link's record lies in its owner's asset, which may end before
  // the buffer would.
  if (owner && owner->handle) {
    const u8* blob = static_cast<const u8*>(owner->handle->BlobData());
    const u8* at = static_cast<const u8*>(record);
    const u32 size = owner->handle->blobSize > 0 ? static_cast<u32>(owner->handle->blobSize) : 0;
    if (blob && at >= blob && at <= blob + size) avail = static_cast<u32>(blob + size - at);
  }
  *out = Vuva::EventAny(record, avail);
  return true;
}

// Big-endian byte masks of a word, by four mask bits (bit i: byte i).
static constexpr u32 kWordMasks[16] = {
    0x00000000, 0xFF000000, 0x00FF0000, 0xFFFF0000, 0x0000FF00, 0xFF00FF00, 0x00FFFF00, 0xFFFFFF00,
    0x000000FF, 0xFF0000FF, 0x00FF00FF, 0xFFFF00FF, 0x0000FFFF, 0xFF00FFFF, 0x00FFFFFF, 0xFFFFFFFF,
};
static constexpr u8 kByteMasks[2] = {0x00, 0xFF};

bool xEventMaskedEqual(const u8* a, const u8* b, u32 mask, u32 n) {
  u32 i = 0;
  const bool aligned = (reinterpret_cast<std::uintptr_t>(a) & 3u) == 0 && (reinterpret_cast<std::uintptr_t>(b) & 3u) == 0;
  if (aligned) {
    for (; mask && n - i >= 4; i += 4, mask >>= 4) {
      if ((Platform::LoadBE<u32>(a + i) ^ Platform::LoadBE<u32>(b + i)) & kWordMasks[mask & 0xFu]) return false;
    }
  }
  for (; mask && i < n; ++i, mask >>= 1) {
    if ((a[i] ^ b[i]) & kByteMasks[mask & 1u]) return false;
  }
  return true;
}

bool LinkParametersMatch(u32 event, const Vuva::EventAny* param, const Vuva::LinkAssetBaseNew* link,
                         const xBase* owner) {
  if (!param) return true;
  Vuva::EventAny ref;
  xLinkRecord(link->srcEvent.v.Get(), owner, &ref);
  const u32 mask = link->chkSourceMask;
  if (mask) return xEventMaskedEqual(param->Bytes(), ref.Bytes(), mask, std::min(param->Size(), ref.Size()));
  switch (event) {
    case eEvent_ReachedHitpoint:
    case eEvent_ReachedHitpointPercent: {
      // EventNotifyReachedHitpoint: old value at 4, new value at 8. The value
      // crossed the link's level downward.
      const float level = ref.F32(8);
      return param->F32(4) > level && param->F32(8) <= level;
    }
    case eEvent_MovieStopped:
      // EventNotifyMovieStopped: percent at 0.
      return param->U8(0) >= ref.U8(0);
    default:
      return true;
  }
}

// --- Delivery ------------------------------------------------------------------------

namespace {

int gDepth = 0;
bool gChainStopped = false;

// Deepest chain of template parents above an object.
constexpr int kMaxTemplateNesting = 16;

// The sender test of a link: a required sender uid must be the sender's.
bool SenderPasses(const Vuva::LinkAssetBaseNew& link, const xBase* from) {
  const u64 chk = link.chkAssetID;
  return chk == 0 || (from && from->id == chk);
}

// Delivers a link's destination event to dest on behalf of owner.
void FireLink(const Vuva::LinkAssetBaseNew& link, xBase* owner, u32 event, xBase* dest) {
  Vuva::EventAny param;
  const bool has = xLinkRecord(link.dstEvent.v.Get(), owner, &param);
  zEntEvent(owner, event, dest, static_cast<u32>(link.dstEvent.type.Get()), has ? &param : nullptr, FE_NO);
}

// The links that the receiver's template parents lend it.
void ProcessTemplateLinks(xBase* from, xBase* to, u32 toEvent, Vuva::EventAny* toParam) {
  int nesting = 0;
  for (World::TemplateEntity* t = to->templateParent; t && !gChainStopped; t = t->templateParent) {
    if (++nesting > kMaxTemplateNesting) {
      OSReport("zEntEvent: templates above object %016llx nest deeper than %d; the rest are skipped\n",
               static_cast<unsigned long long>(to->id), kMaxTemplateNesting);
      return;
    }
    if (t->MembersSendEvent(toEvent) || !xBaseIsEnabled(t)) continue;
    for (u32 i = 0; t->linkArray && i < t->linkArray->EventLinksArray.count && !gChainStopped; ++i) {
      const Vuva::LinkAssetBaseNew& link = t->linkArray->EventLinksArray.data.Get()[i];
      if (link.disabled || static_cast<u32>(link.srcEvent.type.Get()) != toEvent) continue;
      if (t->IsMemberUID(link.dstAssetID) || !SenderPasses(link, from)) continue;
      if (link.chkSourceParams && !LinkParametersMatch(toEvent, toParam, &link, t)) continue;
      FireLink(link, t, toEvent, zSceneFindObject(link.dstAssetID));
    }
  }
}

}  // namespace

void zEntProcessLinks(xBase* from, u32, xBase* to, u32 toEvent, Vuva::EventAny* toParam) {
  // The array and its count are read again before each link: an event
  // function down the cascade may have pointed the object at fresh links.
  for (u32 i = 0; to->linkArray && i < to->linkArray->EventLinksArray.count && !gChainStopped; ++i) {
    const Vuva::LinkAssetBaseNew& link = to->linkArray->EventLinksArray.data.Get()[i];
    if (link.disabled || static_cast<u32>(link.srcEvent.type.Get()) != toEvent || !SenderPasses(link, from)) continue;
    if (link.chkSourceParams && !LinkParametersMatch(toEvent, toParam, &link, to)) continue;
    if (xBase* dest = zSceneFindObject(link.dstAssetID)) FireLink(link, to, toEvent, dest);
  }
}

void zEntEvent(xBase* from, u32 fromEvent, xBase* to, u32 toEvent, Vuva::EventAny* toParam, ForceEvent force) {
  if (!to || gChainStopped) return;
  if (gDepth >= kMaxEventDepth) {
    // Only a loop of links gets here: stop the whole chain rather than the
    // stack.
    const char* name = xEventName(toEvent);
    OSReport("zEntEvent: a chain of events is deeper than %d at object %016llx, event %08x%s%s%s; the chain is "
             "stopped (a loop of links?)\n",
             kMaxEventDepth, static_cast<unsigned long long>(to->id), toEvent, name ? " (" : "", name ? name : "",
             name ? ")" : "");
    gChainStopped = true;
    return;
  }
  ++gDepth;

  if (toEvent == eEvent_Enable) xBaseEnable(to);
  if (to->eventFunc && (xBaseIsEnabled(to) || force == FE_YES || toEvent == eEvent_DebugReset)) {
    to->eventFunc(from, to, toEvent, toParam);
    if (xEnt* ent = xBaseAsEnt(to)) {
      if (toEvent == eEvent_CollisionOn || toEvent == eEvent_Collision_Visible_On) ent->collisionEventReceived = 1;
      if (toEvent == eEvent_CollisionOff || toEvent == eEvent_Collision_Visible_Off) ent->collisionEventReceived = 2;
    }
  }
  // The event function may have changed the enabled state.
  if (xBaseIsEnabled(to)) {
    zEntProcessLinks(from, fromEvent, to, toEvent, toParam);
    ProcessTemplateLinks(from, to, toEvent, toParam);
  }
  if (toEvent == eEvent_Disable) xBaseDisable(to);

  if (--gDepth == 0) gChainStopped = false;
}

void zEntEvent(xBase* to, u32 event) { zEntEvent(nullptr, 0, to, event, nullptr, FE_NO); }
void zEntEvent(xBase* from, xBase* to, u32 event) { zEntEvent(from, 0, to, event, nullptr, FE_NO); }
void zEntEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* param) { zEntEvent(from, 0, to, event, param, FE_NO); }
void zEntEvent(xBase* to, u32 event, Vuva::EventAny* param) { zEntEvent(nullptr, 0, to, event, param, FE_NO); }
void zEntEvent(u64 id, u32 event, Vuva::EventAny* param) {
  if (xBase* to = zSceneFindObject(id)) zEntEvent(nullptr, 0, to, event, param, FE_NO);
}
