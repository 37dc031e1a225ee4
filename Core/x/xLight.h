// Scene lights: scripted objects built from "FX Dynamic Light" assets, each
// owning one engine point or spot light in the world's primary scene. A
// light can follow the object it is attached to, fades its colour when
// switched on, off or recoloured, hides itself beyond a distance and can run
// a flicker or strobe effect (Core/x/xLightEffect.h). Effect spawners borrow
// up to 16 temporary lights from the same tables.
//
//   xLightSceneSetup();                 // scene set-up: the tables
//   light->Setup();                     // each light object
//   xLightResolveLinks();               // attachments and effects
//   xLightUpdateAll(dt);                // every scene update
//   zEntEvent(light, eEvent_On, &fade); // events: On, Off, Toggle, colour, effects
//   xLightSceneExit();
//
// Tables are sized once per scene; switching and stepping allocate nothing.
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Basic/Color.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/LightAsset.h"

namespace Graphics {
class LightPointSpot;
}
class xLightEffectBase;

namespace Vuva {

// The asset of a scene light (type 271), 200 bytes.
struct LightAsset {
  xBaseAsset base;             // base flag bit 0: the light exists
  BE<u64> lightEffect;         // the flicker or strobe to run, 0 for none
  BE<float> lightEffectSpeed;  // effect time scale; 0 or less means 1
  u8 InitiallyOn;
  u8 pad0[3];
  BE<u64> attachTo;            // the object followed, 0 for none
  u8 lightCardModelInstance[80];
  BE<float> lightCardScale;
  BE<float> LODDistance;       // hidden beyond 1.2 times this; 0: never
  LightPointSpotAsset PointSpotAsset;
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(LightAsset) == 200 && offsetof(LightAsset, lightEffect) == 16 &&
              offsetof(LightAsset, InitiallyOn) == 28 && offsetof(LightAsset, attachTo) == 32 &&
              offsetof(LightAsset, lightCardScale) == 120 && offsetof(LightAsset, LODDistance) == 124 &&
              offsetof(LightAsset, PointSpotAsset) == 128 && offsetof(LightAsset, EventLinksNew) == 188);

extern const Schema::Record kLightAssetRecord;

}  // namespace Vuva

// xLightData flags.
enum xLightFlag : u32 {
  eLightFlag_Lit = 0x01,           // stepped every frame
  eLightFlag_InScene = 0x02,       // in the primary scene
  eLightFlag_LODHidden = 0x04,     // hidden by distance: engine colour black
  eLightFlag_OnSinceCheck = 0x08,  // switched on since the last distance check
  eLightFlag_On = 0x10,            // the state toggling reads
  eLightFlag_BSPCulled = 0x20,     // its object was hidden by visibility at set-up or reset
};

struct xLightFlickerData {
  Basic::ColorF initialColor;
  float time;
};

struct xLightStrobeData {
  Basic::ColorF maxColor;
  float time;
  u8 stage;
};

struct xLightData {
  u32 flags = 0;
  const Vuva::LightAsset* tasset = nullptr;
  Graphics::LightPointSpot* ngLight = nullptr;
  xBase* attachedTo = nullptr;
  xVec3 attachedOffset{};
  xVec3 attachedDir{};
  Basic::ColorF startColor{};
  Basic::ColorF endColor{};
  float transTimeLeft = 0.0f;
  float totalTransTime = 0.0f;
  xLightEffectBase* lightEffect = nullptr;
  bool lightEffectRunning = false;
  float lightEffectSpeed = 1.0f;
  union {
    xLightFlickerData flickerData;
    xLightStrobeData strobeData;
  };
  xVec3 lightPos{};
  xVec3 lightDir{};
  float lightRadius = 0.0f;
  Basic::ColorF lightColor{};  // the colour last given (before intensity when from the asset)

  xLightData() : flickerData{} {}
};

class xLightEnt : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 271;

  xLightEnt(World::EntityHandleBase* handle, const Vuva::LightAsset* asset);
  // Scene set-up: takes the next light slot and its engine light, joins the
  // primary scene and switches on as the asset says. Nothing when the
  // asset's base flag bit 0 is clear.
  void Setup();

  xLightData data;
};

// The light events besides "On", "Off" and "Reset".
constexpr u32 kLightEvent_Toggle = 0xFBBA4960;
constexpr u32 kLightEvent_SetColorIntensity = 0x565D8AE2;  // four floats: r, g, b, fade
constexpr u32 kLightEvent_StartEffect = 0xD49AAB71;        // effect uid, bool restart
constexpr u32 kLightEvent_StopEffect = 0x66FA4431;         // bool restore
constexpr u32 kLightEvent_SetEffectSpeed = 0x09926852;     // float
constexpr u32 kLightEvent_KeepAttachment = 0xD576CA21;     // the offset to the attached object kept

void xLightEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);

// The module tables of the scene: the 16 temporary lights and one slot per
// light asset of the scene (N of them, or count when given).
void xLightSceneSetup();
void xLightSceneSetup(u32 assetLights);
void xLightResetAll();
void xLightResolveLinks();
void xLightUpdateAll(float dt);
void xLightSceneExit();
// The number of lights in the tables (16 and the set-up asset lights), of
// temporary lights in use, and the light of a slot.
u32 xLightCount();
u32 xLightTempCount();
xLightData* xLightGet(u32 index);

xLightData* xLightCreateTempInternal(const Vuva::LightAsset* asset, const xVec3* pos);
void xLightDestroyTempInternal(xLightData* light);

void xLightOn(xLightData* light, bool on, float fade);
void xLightToggle(xLightData* light, float fade);
void xLightSetColor(xLightData* light, float r, float g, float b, float fade);
void xLightSetColor(xLightData* light, const Basic::ColorF& color, float fade);
const Basic::ColorF& xLightGetColor(const xLightData* light);
void xLightSetPos(xLightData* light, const xVec3& pos);
void xLightSetDir(xLightData* light, const xVec3& dir);
void xLightSetRadius(xLightData* light, float radius);
void xLightSetEffect(xLightData* light, u64 id);
void xLightResetEffect(xLightData* light);
void xLightReset(xLightEnt* light);
// The distance check of one light (LODDistance against viewport 0's camera
// and the first player).
void xLightUpdateLODFlag(xLightData* light);
// Shown or hidden with a BSP entity's reference group: switched on or off,
// keeping its on flag while hidden.
void xLightBSPVisibility(xBase* object, bool visible);
