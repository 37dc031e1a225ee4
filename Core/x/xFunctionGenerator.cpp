/*
 * Describes the generator's asset to the schema system and runs the square wave built from it.
 * Events arrive through EventCB and start, stop, enable or override the generator; Update then
 * advances the clock, lets FollowTime set the widths unless they are overridden, and sends the
 * edges that have come due. The times of the last two edges carry the phase from one update to the
 * next, so Start must reset them together with the clock.
 */
#include "Core/x/xFunctionGenerator.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kFunctionGeneratorFields[] = {
    SCHEMA_EMBED(Function_Generator, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Function_Generator, startCycleWidth),
    SCHEMA_VALUE(Function_Generator, middleCycleWidth),
    SCHEMA_VALUE(Function_Generator, endCycleWidth),
    SCHEMA_VALUE(Function_Generator, startPulseWidth),
    SCHEMA_VALUE(Function_Generator, middlePulseWidth),
    SCHEMA_VALUE(Function_Generator, endPulseWidth),
    SCHEMA_VALUE(Function_Generator, middleTime),
    SCHEMA_VALUE(Function_Generator, endTime),
    SCHEMA_VALUE(Function_Generator, middleEnabled),
    SCHEMA_VALUE(Function_Generator, endEnabled),
    SCHEMA_EMBED(Function_Generator, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kFunctionGeneratorRecord =
    SCHEMA_RECORD(Function_Generator, "Function_Generator", kFunctionGeneratorFields, 8);
SCHEMA_REGISTER(kFunctionGeneratorRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Function_Generator::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xFunctionGenerator, Function_Generator>(handle, asset);
}

static const Util::RTTID_Registrar gFunctionGeneratorRegistrar(Util::RTTID_Function_Generator, nullptr,
                                                               &Function_Generator::Create);

}  // namespace Vuva

namespace {

// The frequency override record: cycle width at 0, pulse width at 4.
constexpr u32 kOverrideCycleAt = 0;
constexpr u32 kOverridePulseAt = 4;

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

}  // namespace

// The asset is kept by pointer and linkArray points inside it, so it must outlive the generator.
xFunctionGenerator::xFunctionGenerator(World::EntityHandleBase* handle, const xFunctionGeneratorAsset* a)
    : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = EventCB;
  linkArray = &a->EventLinksNew;
}

// Starting again while running rewinds the clock, puts the output low without sending False and
// drops an override.
void xFunctionGenerator::Start() {
  currentCycleWidth = asset->startCycleWidth;
  currentPulseWidth = asset->startPulseWidth;
  currentTime = lastUpTime = lastDownTime = 0;
  currentState = false;
  started = true;
  override = false;
}

// The widths for the current time: start to middle, then middle (or start)
// to end.
void xFunctionGenerator::FollowTime() {
  // With middleTime 2, endTime 6 and cycle widths 1, 2 and 4, t = 1 gives 1.5 and t = 4 gives 3. A
  // middleTime or endTime of 0 takes the branch without a division. With both stages disabled the
  // widths stay as they are.
  const float t = currentTime;
  const float middleTime = asset->middleTime, endTime = asset->endTime;
  if (asset->middleEnabled) {
    if (t < middleTime) {
      const float f = t / middleTime;
      currentCycleWidth = Lerp(asset->startCycleWidth, asset->middleCycleWidth, f);
      currentPulseWidth = Lerp(asset->startPulseWidth, asset->middlePulseWidth, f);
    } else {
      currentCycleWidth = asset->middleCycleWidth;
      currentPulseWidth = asset->middlePulseWidth;
    }
  }
  // Runs second so that, from endTime on, the end widths replace whatever the middle stage just
  // set.
  if (asset->endEnabled) {
    if (t >= endTime) {
      currentCycleWidth = asset->endCycleWidth;
      currentPulseWidth = asset->endPulseWidth;
    } else if (asset->middleEnabled && t > middleTime) {
      const float f = (t - middleTime) / (endTime - middleTime);
      currentCycleWidth = Lerp(asset->middleCycleWidth, asset->endCycleWidth, f);
      currentPulseWidth = Lerp(asset->middlePulseWidth, asset->endPulseWidth, f);
    } else if (!asset->middleEnabled) {
      const float f = t / endTime;
      currentCycleWidth = Lerp(asset->startCycleWidth, asset->endCycleWidth, f);
      currentPulseWidth = Lerp(asset->startPulseWidth, asset->endPulseWidth, f);
    }
  }
}

void xFunctionGenerator::Update(float dt) {
  if (!IsEnabled()) return;
  currentTime += dt;
  if (!override) FollowTime();
  // A long frame can hold several edges, so the loop runs until the next one is not yet due. With
  // cycle 1 and pulse 0.25 the output rises after 0.75 and falls after 1.0.
  for (int edges = 0;; ++edges) {
    if (edges == kMaxEdgesPerUpdate) {
      OSReport("xFunctionGenerator %016llx: more than %d edges in one update (cycle %g s); the rest wait\n",
               static_cast<unsigned long long>(id), kMaxEdgesPerUpdate, static_cast<double>(currentCycleWidth));
      // The edge times are kept, so the next update carries on from here; the expiry test below
      // waits as well.
      return;
    }
    if (!currentState) {
      const float low = currentCycleWidth - currentPulseWidth;
      // Written as a negated comparison so that a NaN width also leaves the loop.
      if (!(currentTime - lastDownTime > low)) break;
      currentState = true;
      zEntEvent(this, this, eEvent_True);
      // Whoever receives the event may stop or disable the generator, so this is tested again
      // before going on.
      if (!IsEnabled()) return;
      // Takes the moment the edge was due, not currentTime, so frame length does not make the wave
      // drift.
      lastUpTime = lastDownTime + low;
    } else {
      if (!(currentTime - lastUpTime > currentPulseWidth)) break;
      currentState = false;
      zEntEvent(this, this, eEvent_False);
      if (!IsEnabled()) return;
      lastDownTime = lastUpTime + currentPulseWidth;
    }
  }
  if (asset->endEnabled && currentTime >= asset->endTime) {
    zEntEvent(this, this, eEvent_Expired);
    Stop();
  }
}

void xFunctionGenerator::HandleEvent(xBase*, u32 event, Vuva::EventAny* p) {
  switch (event) {
    case eEvent_Start:
      Start();
      break;
    case eEvent_Stop:
    case eEvent_Reset:
    case eEvent_DebugReset:
      Stop();
      break;
    case eEvent_Enable:
      // Disabling leaves started set and Update does not advance the clock meanwhile, so enabling
      // resumes at the same point of the wave.
      xBaseEnable(this);
      break;
    case eEvent_Disable:
      xBaseDisable(this);
      break;
    case eEvent_FrequencyOverride:
      if (p) {
        override = true;
        currentCycleWidth = p->F32(kOverrideCycleAt);
        currentPulseWidth = p->F32(kOverridePulseAt);
      }
      break;
    case eEvent_ResetFrequency:
      // The clock kept running during the override, so the next update takes the widths for the
      // time reached by then, if a middle or end stage is enabled.
      override = false;
      break;
    default:
      break;
  }
}

// The cast holds because the constructor installs this callback only on an xFunctionGenerator.
void xFunctionGenerator::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  static_cast<xFunctionGenerator*>(to)->HandleEvent(from, event, p);
}
