/*
 * Plays a timed list of events. Set-up turns the gaps between entries into times from the start;
 * each update then sends the entries that fall in its time window, with currentIndex marking the
 * next one. When the list is used up the script sends itself Expired, and its event callback
 * resets it and, for a looping asset, sets it running again. The same callback handles run, pause,
 * stop and timer events, so an entry can steer its own script while the list is being walked.
 */
#include "Game/Scene/zScript.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

// Stands in for the target of entries addressed to kScriptThisPlayerUID. While it is 0, such
// entries are passed over without sending.
u64 gThisPlayer = 0;

namespace Vuva {

namespace {
constinit const Schema::Field kScriptEventFields[] = {
    SCHEMA_VALUE(Script::xScriptEventAsset, time),
    SCHEMA_VALUE(Script::xScriptEventAsset, dstAssetID),
    SCHEMA_SLOT(Script::xScriptEventAsset, destEvent),
    SCHEMA_VALUE(Script::xScriptEventAsset, Enabled),
};
}  // namespace

constinit const Schema::Record kScriptEventRecord =
    SCHEMA_RECORD(Script::xScriptEventAsset, "xScriptEventAsset", kScriptEventFields, 8);

namespace {
constinit const Schema::Field kScriptFields[] = {
    SCHEMA_EMBED(Script, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(Script, ScriptList, Schema::Items(kScriptEventRecord)),
    SCHEMA_VALUE(Script, eventCount),
    SCHEMA_VALUE(Script, Loop),
    SCHEMA_VALUE(Script, ScaleFactor),
    SCHEMA_VALUE(Script, RunWhenPaused),
    SCHEMA_VALUE(Script, RunInCinematic),
    SCHEMA_VALUE(Script, NetworkMode),
    SCHEMA_VALUE(Script, RunOnRTU),
    SCHEMA_VALUE(Script, ShowInTweak),
    SCHEMA_EMBED(Script, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kScriptRecord = SCHEMA_RECORD(Script, "Script", kScriptFields, 8);
SCHEMA_REGISTER(kScriptEventRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kScriptRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Script::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zScript, Script>(handle, asset);
}

static const Util::RTTID_Registrar gScriptRegistrar(Util::RTTID_Script, nullptr, &Script::Create);

}  // namespace Vuva

namespace {

// The entries a record holds: its stated count, no more than its list has.
int EntryCount(const Vuva::Script* a) {
  // The result sizes absoluteEventTimes and bounds the reads of the list, so it must not exceed
  // either count: 5 stated and 3 listed gives 3.
  const u32 stated = a->eventCount, listed = a->ScriptList.count;
  if (stated != listed)
    OSReport("zScript: %016llx states %u entries and lists %u; %u are used\n",
             static_cast<unsigned long long>(static_cast<u64>(a->base.id)), stated, listed,
             stated < listed ? stated : listed);
  return static_cast<int>(stated < listed ? stated : listed);
}

// A scale factor of 0 or less counts as 1.
float Scale(float f) { return f > 0.0f ? f : 1.0f; }

// Entry times are gaps after the previous entry: 1, 0.5 and 2 become 1, 1.5 and 3.5. Needs tasset,
// eventCount and an array of at least that many floats in place.
void SumTimes(zScript* s) {
  const Vuva::Script::xScriptEventAsset* e = s->tasset->ScriptList.data.Get();
  float sum = 0.0f;
  for (int i = 0; i < s->eventCount; ++i) {
    sum += e[i].time;
    s->absoluteEventTimes[i] = sum;
  }
}

const Vuva::Script::xScriptEventAsset& Entry(const zScript* s, int i) { return s->tasset->ScriptList.data.Get()[i]; }

}  // namespace

zScript::zScript(World::EntityHandleBase* handle, const Vuva::Script* asset) : xJQEntity(handle) {
  zScriptInit(this, asset);
}

// The order matters: the count sizes the array, the array must exist before the sums, and the
// reset reads tasset.
void zScriptInit(xBase* b, const Vuva::Script* asset) {
  auto* s = static_cast<zScript*>(b);
  xBaseInit(s, &asset->base);
  s->eventFunc = zScriptEventCB;
  s->tasset = asset;
  s->runWhenPaused = asset->RunWhenPaused;
  s->runInCinematic = asset->RunInCinematic;
  s->eventCount = EntryCount(asset);
  s->absoluteEventTimes = static_cast<float*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(s->eventCount * sizeof(float)), 0, eMemMgrTag_Scene));
  SumTimes(s);
  // Points into the asset, as tasset does, so the asset must outlive the script or be replaced
  // through Fix.
  s->linkArray = &asset->EventLinksNew;
  zScriptReset(s);
}

void zScriptReset(zScript* s) {
  xBaseReset(s, &s->tasset->base);
  s->time = 0.0f;
  s->currentIndex = 0;
  s->state = eScriptState_Stopped;
  s->scaleFactor = Scale(s->tasset->ScaleFactor);
}

void zScriptRun(zScript* s, bool /*unused*/) {
  s->state = eScriptState_Running;
  // A script that has already advanced just goes on from where it was.
  if (s->time != 0.0f) return;
  // The tiny window sends the entries at time 0 within this call. The time is then set just above
  // 0, so that a second Run does not count as a fresh start; it stays untouched if an entry
  // stopped or paused the script.
  zScriptExecuteEvents(s, 0.0f, 1e-9f);
  if (s->state == eScriptState_Running) s->time = 1e-9f;
}

float zScriptGetTotalTime(const zScript* s) {
  // Also keeps the index below from becoming -1.
  if (s->eventCount == 0) return 0.0f;
  return s->absoluteEventTimes[s->eventCount - 1] / s->scaleFactor;
}

// Returns 0 when the next entry is not due yet, and 1 when the list ended or an event cut the walk
// short. The window includes start and excludes end.
int zScriptExecuteEvents(zScript* s, float start, float end) {
  while (s->currentIndex < s->eventCount) {
    const Vuva::Script::xScriptEventAsset& e = Entry(s, s->currentIndex);
    const float t = s->absoluteEventTimes[s->currentIndex];
    // Entries before the window are skipped unsent. After a TimerSet to 2, entries at 1 and 1.5
    // are passed and the one at 3.5 is awaited.
    if (t < start) {
      ++s->currentIndex;
      continue;
    }
    if (t >= end) return 0;
    const u32 event = static_cast<u32>(e.destEvent.type.Get());
    if (event != zScriptEvents::ScriptNoOp && e.Enabled) {
      const u64 uid = e.dstAssetID == kScriptThisPlayerUID ? gThisPlayer : static_cast<u64>(e.dstAssetID);
      if (xBase* target = uid ? zSceneFindObject(uid) : nullptr) {
        Vuva::EventAny params;
        Vuva::EventAny* p = xLinkRecord(e.destEvent.v.Get(), s, &params) ? &params : nullptr;
        if (target == s) {
          // Advanced before sending, because the handler may set the index back to 0 and an
          // increment afterwards would skip the first entry. The walk then ends, since the handler
          // may also have changed the time on which the window rests.
          ++s->currentIndex;
          zEntEvent(s, s, event, p);
          return 1;
        }
        zEntEvent(s, target, event, p);
        if (event == zScriptEvents::ForceSceneReset) return 1;
      }
    }
    // Another object's response may have stopped this script and set its index to 0; advancing now
    // would lose the first entry of the next run.
    if (s->state == eScriptState_Stopped) return 1;
    ++s->currentIndex;
  }
  // An empty list comes here at once.
  zEntEvent(s, s, zScriptEvents::Expired);
  return 1;
}

void zScriptUpdate(xBase* b, xScene* /*scene*/, float dt) {
  auto* s = static_cast<zScript*>(b);
  if (s->state != eScriptState_Running) return;
  // On a result of 1 the time is left as the events set it, for instance at 0 after a reset.
  if (zScriptExecuteEvents(s, s->time, s->time + dt) == 0) s->time += dt / s->scaleFactor;
}

void zScript::Fix() {
  const World::EntityManager* mgr = World::GetEntityManager();
  const auto* a = mgr ? static_cast<const Vuva::Script*>(mgr->FindAsset(id)) : nullptr;
  // Without an asset the script keeps its old data and state.
  if (!a) return;
  tasset = a;
  const int count = EntryCount(a);
  // eventCount still holds the old count here, so this must come before it is overwritten. The
  // array only grows; a shorter list reuses it.
  if (count > eventCount)
    absoluteEventTimes =
        static_cast<float*>(MEM_RTU_REALLOC_STATIC(absoluteEventTimes, static_cast<unsigned long>(count * sizeof(float))));
  eventCount = count;
  SumTimes(this);
  linkArray = &a->EventLinksNew;
  // Saved first, because the reset below stops the script.
  const u8 was = state;
  zScriptReset(this);
  xBaseEnable(this);
  if (a->Loop && was == eScriptState_Running) state = eScriptState_Running;
  if (a->RunOnRTU) state = eScriptState_Running;
}

void zScriptEventCB(xBase* /*from*/, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* s = static_cast<zScript*>(to);
  switch (event) {
    case zScriptEvents::Run:
      zScriptRun(s, true);
      break;
    case zScriptEvents::Pause:
      // Time and index are kept, so Unpause goes on from the same place; it has no effect on a
      // stopped script.
      if (s->state == eScriptState_Running) s->state = eScriptState_Paused;
      break;
    case zScriptEvents::Unpause:
      if (s->state == eScriptState_Paused) s->state = eScriptState_Running;
      break;
    case zScriptEvents::Stop:
      if (s->state == eScriptState_Running || s->state == eScriptState_Paused) {
        s->time = 0.0f;
        s->currentIndex = 0;
        s->state = eScriptState_Stopped;
        s->scaleFactor = Scale(s->tasset->ScaleFactor);
      }
      break;
    case zScriptEvents::TimerSet:
      if (p) {
        s->time = p->F32(0);
        // The walk starts again from the first entry, so the timer can be set back as well as
        // forward.
        s->currentIndex = 0;
      }
      break;
    case zScriptEvents::SetScaleFactor:
      if (p) s->scaleFactor = Scale(p->F32(0));
      break;
    case zScriptEvents::ScriptReset:
    case zScriptEvents::Reset:
      zScriptReset(s);
      break;
    case zScriptEvents::Expired:
      // The reset leaves the script stopped at time 0, so the loop must set it running afterwards.
      // The next update's window starts at 0 and includes entries at time 0.
      zScriptReset(s);
      if (s->tasset->Loop) s->state = eScriptState_Running;
      break;
    case zScriptEvents::DebugReset:
      s->Fix();
      break;
    default:
      break;
  }
}
