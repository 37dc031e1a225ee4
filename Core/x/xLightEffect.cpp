/*
 * Varies the colour of a light over time, by random dips of its channels or by fading between two
 * colours, and registers both asset types with the schema and entity systems. Per-light state
 * lives in the xLightData passed to each call, while the effect object supplies the asset's
 * settings. A start with restart saves the light's current colour and zeroes a timer; updates
 * count the timer down and pass new colours with a fade time to xLightSetColor. The first start on
 * a light needs restart, since updates and a restoring stop read that saved state.
 */
#include "Core/x/xLightEffect.h"

#include <algorithm>

#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {
constinit const Schema::Field kFlickerFields[] = {
    SCHEMA_EMBED(Light_Effect_Flicker, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Light_Effect_Flicker, flickerRange),
    SCHEMA_VALUE(Light_Effect_Flicker, flickerTime),
    SCHEMA_VALUE(Light_Effect_Flicker, randomFlickerTime),
    SCHEMA_VALUE(Light_Effect_Flicker, blendTime),
    SCHEMA_VALUE(Light_Effect_Flicker, flags),
    SCHEMA_EMBED(Light_Effect_Flicker, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kStrobeFields[] = {
    SCHEMA_EMBED(Light_Effect_Strobe, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Light_Effect_Strobe, minColor),
    SCHEMA_VALUE(Light_Effect_Strobe, fadeUpTime),
    SCHEMA_VALUE(Light_Effect_Strobe, fadeDownTime),
    SCHEMA_VALUE(Light_Effect_Strobe, timeAtMax),
    SCHEMA_VALUE(Light_Effect_Strobe, timeAtMin),
    SCHEMA_VALUE(Light_Effect_Strobe, randomTimeAtMax),
    SCHEMA_VALUE(Light_Effect_Strobe, randomTimeAtMin),
    SCHEMA_EMBED(Light_Effect_Strobe, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kLightEffectFlickerRecord =
    SCHEMA_RECORD(Light_Effect_Flicker, "Light_Effect_Flicker", kFlickerFields, 8);
constinit const Schema::Record kLightEffectStrobeRecord =
    SCHEMA_RECORD(Light_Effect_Strobe, "Light_Effect_Strobe", kStrobeFields, 8);
SCHEMA_REGISTER(kLightEffectFlickerRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kLightEffectStrobeRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Light_Effect_Flicker::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xLightEffectFlicker, Light_Effect_Flicker>(handle, asset);
}

World::Entity* Light_Effect_Strobe::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xLightEffectStrobe, Light_Effect_Strobe>(handle, asset);
}

// These objects work through their constructors alone: each ties a type id to its Create function
// during static initialisation.
static const Util::RTTID_Registrar gFlickerRegistrar(Util::RTTID_Light_Effect_Flicker, nullptr,
                                                     &Light_Effect_Flicker::Create);
static const Util::RTTID_Registrar gStrobeRegistrar(Util::RTTID_Light_Effect_Strobe, nullptr,
                                                    &Light_Effect_Strobe::Create);

}  // namespace Vuva

xLightEffectFlicker::xLightEffectFlicker(World::EntityHandleBase* handle, const Vuva::Light_Effect_Flicker* asset)
    : xLightEffectBase(handle), tasset(asset) {
  // The effect keeps pointers into the asset, here and in linkArray, so the asset must outlive it.
  xBaseInit(this, &asset->base);
  linkArray = &asset->EventLinksNew;
}

void xLightEffectFlicker::StartEffect(xLightData& light, bool restart) {
  if (restart) {
    // Saved only on restart, so resuming in the middle of a dip does not take the dimmed colour as
    // the new base.
    light.flickerData.initialColor = light.lightColor;
    light.flickerData.time = 0.0f;
  }
  light.lightEffectRunning = true;
}

// The strobe stops through this too: its maximum colour shares the place of
// the flicker's initial colour.
void xLightEffectFlicker::StopEffect(xLightData& light, bool restore) {
  light.lightEffectRunning = false;
  if (restore) xLightSetColor(&light, light.flickerData.initialColor, 0.0f);
}

void xLightEffectFlicker::UpdateEffect(xLightData& light, float dt) {
  xLightFlickerData& f = light.flickerData;
  f.time -= dt;
  if (f.time > 0.0f) return;
  // The timer is set afresh, so any overshoot is dropped. With flickerTime 0.1, randomFlickerTime
  // 0.05 and a draw of 0.5 the next change comes after 0.125.
  f.time = tasset->flickerTime + tasset->randomFlickerTime * xrand_GenRandFloat();
  const bool shared = (tasset->flags & 1u) != 0;
  const float one = shared ? xrand_GenRandFloat() : 0.0f;
  float r[3];
  for (float& c : r) c = shared ? one : xrand_GenRandFloat();
  // Scales the saved colour, not the current one, so dips never build up. A range of 0.4 and a
  // draw of 0.5 leave 1 - 0.2 = 0.8 of the channel.
  const Basic::ColorF color{f.initialColor.r * (1.0f - tasset->flickerRange[0] * r[0]),
                            f.initialColor.g * (1.0f - tasset->flickerRange[1] * r[1]),
                            f.initialColor.b * (1.0f - tasset->flickerRange[2] * r[2]), 1.0f};
  // Capped at the interval so that a fade is not planned to outlast the wait for the next draw.
  xLightSetColor(&light, color, std::min<float>(tasset->blendTime, f.time));
}

xLightEffectStrobe::xLightEffectStrobe(World::EntityHandleBase* handle, const Vuva::Light_Effect_Strobe* asset)
    : xLightEffectBase(handle), tasset(asset) {
  xBaseInit(this, &asset->base);
  linkArray = &asset->EventLinksNew;
  minColor = {asset->minColor[0], asset->minColor[1], asset->minColor[2], 1.0f};
}

void xLightEffectStrobe::StartEffect(xLightData& light, bool restart) {
  if (restart) {
    light.strobeData.maxColor = light.lightColor;
    light.strobeData.time = 0.0f;
    // Stage 1 stands for the maximum, where the light is now, so the first change fades down.
    light.strobeData.stage = 1;
  }
  light.lightEffectRunning = true;
}

void xLightEffectStrobe::StopEffect(xLightData& light, bool restore) {
  light.lightEffectRunning = false;
  if (restore) xLightSetColor(&light, light.strobeData.maxColor, 0.0f);
}

void xLightEffectStrobe::UpdateEffect(xLightData& light, float dt) {
  xLightStrobeData& s = light.strobeData;
  s.time -= dt;
  if (s.time > 0.0f) return;
  // The overshoot shortens the fade and stays in the timer, which keeps the cycle from drifting:
  // 0.02 late with a fadeUpTime of 0.5 gives a fade of 0.48.
  const float over = s.time;  // at most 0
  if (s.stage == 0) {
    s.stage = 1;
    xLightSetColor(&light, s.maxColor, tasset->fadeUpTime + over);
    // One wait covers both the fade and the hold after it.
    s.time += tasset->fadeUpTime + tasset->timeAtMax + tasset->randomTimeAtMax * xrand_GenRandFloat();
  } else {
    s.stage = 0;
    xLightSetColor(&light, minColor, tasset->fadeDownTime + over);
    s.time += tasset->fadeDownTime + tasset->timeAtMin + tasset->randomTimeAtMin * xrand_GenRandFloat();
  }
}
