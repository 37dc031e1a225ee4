// Light effects: a flicker (random dips of each colour channel) or a strobe
// (fading between a maximum and a minimum colour), scripted objects of their
// own that a light runs on its colour.
//
//   xLightSetEffect(&light->data, flickerUid);   // starts it (restart)
//   xLightUpdateAll(dt);                         // steps it with the light
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xLight.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct Light_Effect_Flicker {
  xBaseAsset base;
  BE<float> flickerRange[4];  // RGBA
  BE<float> flickerTime;
  BE<float> randomFlickerTime;
  BE<float> blendTime;
  BE<u32> flags;  // bit 0: one random factor for all three channels
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Light_Effect_Flicker) == 56 && offsetof(Light_Effect_Flicker, flickerTime) == 32 &&
              offsetof(Light_Effect_Flicker, flags) == 44 && offsetof(Light_Effect_Flicker, EventLinksNew) == 48);

struct Light_Effect_Strobe {
  xBaseAsset base;
  BE<float> minColor[4];  // RGBA; the alpha taken as 1
  BE<float> fadeUpTime;
  BE<float> fadeDownTime;
  BE<float> timeAtMax;
  BE<float> timeAtMin;
  BE<float> randomTimeAtMax;
  BE<float> randomTimeAtMin;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Light_Effect_Strobe) == 64 && offsetof(Light_Effect_Strobe, fadeUpTime) == 32 &&
              offsetof(Light_Effect_Strobe, randomTimeAtMin) == 52 &&
              offsetof(Light_Effect_Strobe, EventLinksNew) == 56);

extern const Schema::Record kLightEffectFlickerRecord;
extern const Schema::Record kLightEffectStrobeRecord;

}  // namespace Vuva

class xLightEffectBase : public World::xJQEntity {
 public:
  using xJQEntity::xJQEntity;
  virtual void StartEffect(xLightData& light, bool restart) = 0;
  virtual void StopEffect(xLightData& light, bool restore) = 0;
  virtual void UpdateEffect(xLightData& light, float dt) = 0;
};

class xLightEffectFlicker : public xLightEffectBase {
 public:
  xLightEffectFlicker(World::EntityHandleBase* handle, const Vuva::Light_Effect_Flicker* asset);
  void StartEffect(xLightData& light, bool restart) override;
  void StopEffect(xLightData& light, bool restore) override;
  void UpdateEffect(xLightData& light, float dt) override;

  const Vuva::Light_Effect_Flicker* tasset = nullptr;
};

class xLightEffectStrobe : public xLightEffectBase {
 public:
  xLightEffectStrobe(World::EntityHandleBase* handle, const Vuva::Light_Effect_Strobe* asset);
  void StartEffect(xLightData& light, bool restart) override;
  void StopEffect(xLightData& light, bool restore) override;
  void UpdateEffect(xLightData& light, float dt) override;

  const Vuva::Light_Effect_Strobe* tasset = nullptr;
  Basic::ColorF minColor{};  // the asset's, with alpha 1
};
