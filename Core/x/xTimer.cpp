/*
 * Turns timer assets into xTimer objects and moves their seconds towards an end time. Creation
 * draws a randomised start value and leaves the timer stopped. After that, events change the
 * state, while the per-frame update moves the seconds and sends the timer an Expired event at its
 * end, which the event callback turns into stopped. The timer keeps pointers into its asset, so
 * the asset must outlive it.
 */
#include "Core/x/xTimer.h"

#include "Core/x/xRand.h"
#include "Core/x/xserializer.h"
#include "Engine/Memory/Memory.h"

namespace Vuva {

namespace {
constinit const Schema::Field kTimerFields[] = {
    SCHEMA_EMBED(xTimerAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xTimerAsset, Value),
    SCHEMA_VALUE(xTimerAsset, endTime),
    SCHEMA_VALUE(xTimerAsset, Randomness),
    SCHEMA_VALUE(xTimerAsset, countUp),
    SCHEMA_VALUE(xTimerAsset, runsInPause),
    SCHEMA_EMBED(xTimerAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kTimerRecord = SCHEMA_RECORD(xTimerAsset, "Timer", kTimerFields, 8);
SCHEMA_REGISTER(kTimerRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xTimerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xTimer, xTimerAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTimerRegistrar(Util::RTTID_Timer, nullptr, &xTimerAsset::Create);

}  // namespace Vuva

namespace {
constexpr u32 kSecondsAt = 0;  // the add and set records: seconds, float
}  // namespace

float GetRandomizedTime(const Vuva::xTimerAsset* asset) {
  const float value = asset->Value;
  const float randomness = asset->Randomness;
  // Milliseconds; a negative or absurd spread counts as none (or the largest
  // the draw can take).
  const float ms = randomness * 1000.0f;
  // NaN fails the comparison too and gives 0. The cap keeps the cast defined and 2 * r within 32
  // bits.
  const u32 r = !(ms > 0.0f) ? 0u : ms >= 2147483647.0f ? 0x7FFFFFFFu : static_cast<u32>(ms);
  // A spread under one millisecond truncates to 0 and takes no number from the generator.
  if (r == 0) return value;
  const u32 n = xrand_GenRandInt32();
  // With Randomness 0.5, r is 500: the remainder runs from 0 to 999, the offset from -500 to 499,
  // and the result from Value - 0.5 to Value + 0.499.
  const s64 offset = static_cast<s64>(n % (2u * r)) - static_cast<s64>(r);
  return value + static_cast<float>(offset) / 1000.0f;
}

xTimer::xTimer(World::EntityHandleBase* handle, const Vuva::xTimerAsset* a) : xJQEntity(handle) { xTimerInit(this, a); }

void xTimerInit(xBase* b, const Vuva::xTimerAsset* asset) {
  auto* t = static_cast<xTimer*>(b);
  xBaseInit(t, &asset->base);
  t->tasset = asset;
  t->eventFunc = xTimerEventCB;
  t->linkArray = &asset->EventLinksNew;
  t->seconds = GetRandomizedTime(asset);
  t->state = eTimerState_Stopped;
  t->flags = 0;
  t->runsInPause = asset->runsInPause;
}

void xTimerReset(xTimer* t) {
  xBaseReset(t, &t->tasset->base);
  t->state = eTimerState_Stopped;
  t->seconds = GetRandomizedTime(t->tasset);
  t->flags = 0;
}

void xTimerUpdate(xBase* b, xScene*, float dt) {
  auto* t = static_cast<xTimer*>(b);
  if (t->state != eTimerState_Running) return;
  const float end = t->tasset->endTime;
  if (t->tasset->countUp) {
    t->seconds += dt;
    // An end time of 0 means no end when counting up; when counting down it is an ordinary end.
    if (end != 0.0f && t->seconds >= end) {
      t->seconds = end;
      zEntEvent(t, t, eEvent_Expired);
    }
  } else {
    t->seconds -= dt;
    if (t->seconds <= end) {
      // Clamped before the event: 0.01 s left less a 0.016 s frame reads as 0, not -0.006.
      t->seconds = end;
      zEntEvent(t, t, eEvent_Expired);
    }
  }
}

void xTimerSave(xTimer* t, xSerial* s) {
  xBaseSave(t, s);
  s->Write(static_cast<char>(t->state));
  s->Write(t->seconds);
}

void xTimerLoad(xTimer* t, xSerial* s) {
  xBaseLoad(t, s);
  char state = 0;
  float seconds = 0;
  s->Read(&state);
  s->Read(&seconds);
  // Both values are read before this test, so a null timer still moves the stream past them.
  if (!t) return;
  t->state = static_cast<u8>(state);
  t->seconds = seconds;
}

void xTimerEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* t = static_cast<xTimer*>(to);
  switch (event) {
    case eEvent_Run:
      // Run leaves the seconds alone, so an expired timer starts again from its end time unless
      // they were changed.
      t->state = eTimerState_Running;
      break;
    case eEvent_TimerResume:
      if (t->state == eTimerState_Paused) t->state = eTimerState_Running;
      break;
    case eEvent_TimerPause:
      if (t->state == eTimerState_Running) t->state = eTimerState_Paused;
      break;
    case eEvent_Stop:
      if (t->state == eTimerState_Running) t->state = eTimerState_Stopped;
      break;
    case eEvent_Expired:
      t->state = eTimerState_Stopped;
      break;
    case eEvent_TimerAdd:
      if (p) t->seconds += p->F32(kSecondsAt);
      break;
    case eEvent_TimerSet:
      if (p) t->seconds = p->F32(kSecondsAt);
      break;
    case eEvent_Reset:
    case eEvent_DebugReset:
      xTimerReset(t);
      break;
    default:
      break;
  }
}
