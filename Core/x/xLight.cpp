/*
 * Keeps the scene's lights in step with the engine's point and spot lights. A table of pointers
 * holds 16 borrowable temporary lights first and then the asset lights, and the entry at index i
 * drives engine light i. Scene set-up sizes the tables, Setup fills a slot for each light object,
 * and xLightResolveLinks then binds attachments and effects before stepping begins. Events and
 * direct calls change flags, colours and fade timers in xLightData; xLightUpdateAll then moves,
 * hides, animates and fades the lit ones. Scene exit takes the lights out of the graphics scene
 * before their engine lights are freed.
 */
#include "Core/x/xLight.h"

#include <algorithm>
#include <limits>

#include "Core/x/xEvent.h"
#include "Core/x/xGameHost.h"
#include "Core/x/xLightEffect.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xstransvc.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kLightAssetFields[] = {
    SCHEMA_EMBED(LightAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(LightAsset, lightEffect),
    SCHEMA_VALUE(LightAsset, lightEffectSpeed),
    SCHEMA_VALUE(LightAsset, InitiallyOn),
    SCHEMA_VALUE(LightAsset, attachTo),
    SCHEMA_VALUE(LightAsset, lightCardScale),
    SCHEMA_VALUE(LightAsset, LODDistance),
    SCHEMA_EMBED(LightAsset, PointSpotAsset, kLightPointSpotAssetRecord),
    SCHEMA_EMBED(LightAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kLightAssetRecord = SCHEMA_RECORD(LightAsset, "light", kLightAssetFields, 8);
SCHEMA_REGISTER(kLightAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

// Makes the light object for a loaded asset. The object has no slot and no engine light until
// Setup runs.
World::Entity* LightAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xLightEnt, LightAsset>(handle, asset);
}

static const Util::RTTID_Registrar gLightRegistrar(Util::RTTID_light, nullptr, &LightAsset::Create);

}  // namespace Vuva

namespace {

constexpr u32 kTempLights = 16;
constexpr u32 kObjectAlwaysUpdated = 0x0080;
constexpr u32 kTypeFXSpawn = 302;
constexpr u32 kTypeFXInstance = 303;

// The tables of the current scene.
struct Module {
  xLightData** table = nullptr;                // capacity entries; 0 to 15 the temporary lights
  Graphics::LightPointSpot* engine = nullptr;  // light i's engine light
  u8* built = nullptr;                         // engine lights already built, one bit each
  u32 capacity = 0;
  u32 count = 0;
  u32 tempCount = 0;
};
Module gModule;
// Storage of the temporary lights, which outlives a scene. The entries point into gModule.engine,
// so they must be cleared whenever that array is freed.
xLightData gTemps[kTempLights];

Graphics::Scene* PrimaryScene() { return World::WorldPrivate::primaryScene; }

// Light 10, for example, is bit 2 of byte 1.
bool Built(u32 i) { return (gModule.built[i / 8] >> (i % 8)) & 1u; }
void MarkBuilt(u32 i) { gModule.built[i / 8] |= static_cast<u8>(1u << (i % 8)); }

// CalcTypeValues also yields two other values, which are dropped here; the direction is all the
// callers need.
Math::Vector SpotDirection(const Vuva::LightPointSpotAsset& asset) {
  float a = 0.0f, b = 0.0f;
  Math::Vector dir;
  Graphics::LightPointSpot::CalcTypeValues(a, b, dir, asset);
  return dir;
}

// Engine light i built from the asset, or described again when it was built
// before; answers the spot direction.
Math::Vector BuildEngineLight(u32 i, const Vuva::LightPointSpotAsset& asset) {
  Graphics::LightPointSpot& l = gModule.engine[i];
  // A temporary slot is used again and again, so its engine light may already exist. Create and
  // Attach must run once per engine light, as xLightSceneExit detaches once for each built bit.
  if (Built(i)) {
    Graphics::LightPointSpot::Contents contents;
    l.AmendAsset(asset, contents);
  } else {
    l.Create(asset);
    l.Attach();
    MarkBuilt(i);
  }
  return SpotDirection(asset);
}

// The asset's colour without its intensity. Alpha must be 1, because an end colour with alpha 0
// means "fade to off" to StepFade and xLightToggle.
Basic::ColorF AssetColor(const Vuva::LightAsset* a) {
  const World::LightColorAsset& c = a->PointSpotAsset.color;
  return {c.r, c.g, c.b, 1.0f};
}

// Changes the engine light and leaves lightColor alone. The distance check relies on this: it
// blackens the engine light and later restores it from lightColor.
void SetEngineColor(xLightData* l, const Basic::ColorF& c) {
  if (l->ngLight) l->ngLight->AmendColor(Math::Vector(c.r, c.g, c.b));
}

void SetEngineMask(xLightData* l, u16 mask) {
  if (l->ngLight) l->ngLight->AmendLightMask(mask);
}

void AddToScene(xLightData* l) {
  // An assignment, not an OR: it wipes the lit, on, hidden and culled flags. Callers therefore add
  // the light first and switch it on afterwards.
  l->flags = eLightFlag_InScene;
  if (!l->ngLight) return;
  // A light that already has a scene is not added a second time.
  if (Graphics::Scene* scene = PrimaryScene(); scene && !l->ngLight->scene) scene->AmendAddLightPointSpot(l->ngLight);
  l->ngLight->AmendViewportVisibleMask(0xFFFF);
}

// Leaves the flags as they are. Callers clear them, since eLightFlag_InScene is also what marks a
// temporary light as taken.
void RemoveFromScene(xLightData* l) {
  if (l->ngLight && l->ngLight->scene) l->ngLight->scene->AmendRemoveLightPointSpot(l->ngLight);
}

void SetAttachedAlwaysUpdated(xLightData* l, bool on) {
  if (!l->attachedTo) return;
  if (on)
    l->attachedTo->baseFlags |= kObjectAlwaysUpdated;
  else
    l->attachedTo->baseFlags &= static_cast<u16>(~kObjectAlwaysUpdated);
}

// The matrix an attached light follows. An object that is no xJQEntity, or has no model, gives
// identity, so the light's offset then acts as a world position.
const xMat4x3& ObjectMatrix(xBase* o) {
  static xMat4x3 identity = [] {
    xMat4x3 m;
    xMat4x3Identity(&m);
    return m;
  }();
  auto* jq = dynamic_cast<World::xJQEntity*>(o);
  return jq && jq->jqModel.data ? jq->jqModel.data->Mat : identity;
}

// Null for id 0 or an unknown id, silently; an object of another kind is reported and also gives
// null. lightID serves the message alone.
xLightEffectBase* FindEffect(u64 id, u64 lightID) {
  if (!id) return nullptr;
  xBase* o = zSceneFindObjectOrAsset(id);
  if (!o) return nullptr;
  auto* effect = dynamic_cast<xLightEffectBase*>(o);
  if (!effect)
    OSReport("xLight %016llx: object %016llx is no light effect; ignored\n", static_cast<unsigned long long>(lightID),
             static_cast<unsigned long long>(id));
  return effect;
}

// An event sent without parameters switches at once, as a fade of 0.
float FadeOf(const Vuva::EventAny* p) { return p ? p->F32(0) : 0.0f; }

}  // namespace

// --- Objects ---------------------------------------------------------------------------------------

xLightEnt::xLightEnt(World::EntityHandleBase* handle, const Vuva::LightAsset* asset) : xJQEntity(handle) {
  xBaseInit(this, &asset->base);
  eventFunc = xLightEventCB;
  // The links and tasset point into the asset itself, so the asset must outlive the light.
  linkArray = &asset->EventLinksNew;
  data.tasset = asset;
}

void xLightEnt::Setup() {
  const Vuva::LightAsset* a = data.tasset;
  if (!a || !(a->base.baseFlags & 1)) return;
  // Without tables, or with all slots taken, the light keeps a null ngLight; the setters accept
  // that and just store their values.
  if (!gModule.table || gModule.count >= gModule.capacity) {
    OSReport("xLight %016llx: no light slot left in the scene's tables; not set up\n",
             static_cast<unsigned long long>(id));
    return;
  }
  // The count starts at 16, so the first asset light set up gets slot 16 and engine light 16.
  const u32 i = gModule.count++;
  // The table points into this object, which must therefore stay alive until xLightSceneExit has
  // walked the table.
  gModule.table[i] = &data;
  data.ngLight = &gModule.engine[i];
  const Math::Vector dir = BuildEngineLight(i, a->PointSpotAsset);
  const u64 attach = a->attachTo;
  data.attachedTo = attach ? zSceneFindObject(attach) : nullptr;
  // Provisional: xLightResolveLinks looks the object up again and replaces this offset with the
  // light's position. The direction stays the object's z axis unless a KeepAttachment event
  // changes it.
  data.attachedOffset = {0, 0, 0};
  data.attachedDir = {0, 0, 1};
  const Vuva::LightPointSpotAsset& ps = a->PointSpotAsset;
  data.lightPos = {ps.pos[0], ps.pos[1], ps.pos[2]};
  data.lightDir = {dir.x, dir.y, dir.z};
  data.lightRadius = ps.radius;
  data.lightColor = AssetColor(a);
  // Must come before xLightOn, because it resets the flags that xLightOn sets.
  AddToScene(&data);
  xLightOn(&data, a->InitiallyOn != 0, 0.0f);
  xLightSetEffect(&data, a->lightEffect);
  // Set after xLightOn, which returns early for a culled light and would record just the on flag.
  if (baseFlags & eBaseFlag_BSPCulled) data.flags |= eLightFlag_BSPCulled;
}

void xLightReset(xLightEnt* light) {
  xLightData& d = light->data;
  const Vuva::LightAsset* a = d.tasset;
  if (a) xBaseReset(light, &a->base);
  if (!a || !(a->base.baseFlags & 1) || !d.ngLight) return;
  if (d.flags & eLightFlag_InScene) {
    const Vuva::LightPointSpotAsset& ps = a->PointSpotAsset;
    const Math::Vector dir = SpotDirection(ps);
    xLightSetPos(&d, {ps.pos[0], ps.pos[1], ps.pos[2]});
    xLightSetColor(&d, {ps.color.r, ps.color.g, ps.color.b, 1.0f}, 0.0f);
    xLightSetRadius(&d, ps.radius);
    xLightSetDir(&d, {dir.x, dir.y, dir.z});
  } else {
    AddToScene(&d);
  }
  xLightOn(&d, a->InitiallyOn != 0, 0.0f);
  d.flags &= ~static_cast<u32>(eLightFlag_BSPCulled);
  if (light->baseFlags & eBaseFlag_BSPCulled) d.flags |= eLightFlag_BSPCulled;
}

// Entry point for scripted events; a target that is not a light is ignored. Parameters are read by
// byte offset, so the layouts beside the event constants in the header must match the reads here.
void xLightEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* light = dynamic_cast<xLightEnt*>(to);
  if (!light) return;
  xLightData& d = light->data;
  switch (event) {
    case eEvent_On:
      xLightOn(&d, true, FadeOf(p));
      break;
    case eEvent_Off:
      xLightOn(&d, false, FadeOf(p));
      break;
    case kLightEvent_Toggle:
      xLightToggle(&d, FadeOf(p));
      break;
    case eEvent_Reset:
      xLightReset(light);
      break;
    case kLightEvent_SetColorIntensity:
      if (p) xLightSetColor(&d, p->F32(0), p->F32(4), p->F32(8), p->F32(12));
      break;
    case kLightEvent_StartEffect: {
      // The restart flag sits at byte 8, behind the 8-byte effect id.
      bool restart = p && p->Bool(8);
      // An id of 0, or no parameters, keeps the current effect. A different effect forces a
      // restart, while naming the current one again leaves the choice to the sender's flag.
      if (const u64 id = p ? p->U64(0) : 0) {
        if (xLightEffectBase* effect = FindEffect(id, light->id); effect && effect != d.lightEffect) {
          restart = true;
          d.lightEffect = effect;
        }
      }
      if (d.lightEffect) d.lightEffect->StartEffect(d, restart);
      break;
    }
    case kLightEvent_StopEffect:
      if (d.lightEffect) d.lightEffect->StopEffect(d, p && p->Bool(0));
      break;
    case kLightEvent_SetEffectSpeed:
      if (p) {
        const float speed = p->F32(0);
        // The speed later divides the time step, so values of 0 or less become 1: -2 gives 1,
        // while 0.5 stays 0.5.
        d.lightEffectSpeed = speed <= 0.0f ? 1.0f : speed;
      }
      break;
    case kLightEvent_KeepAttachment:
      if (d.attachedTo) {
        const xMat4x3& m = ObjectMatrix(d.attachedTo);
        d.attachedOffset = d.lightPos - m.pos;
        xMat3x3 inverse;
        // Turns the world direction into the object's space, so that StepAttachment, multiplying
        // by the object's current matrix, gets it back and lets it turn with the object.
        xMat3x3Invert(&inverse, &m);
        xMat3x3RMulVec(&d.attachedDir, &inverse, &d.lightDir);
      }
      break;
    default:
      break;
  }
}

// --- The tables --------------------------------------------------------------------------------------

void xLightSceneSetup() { xLightSceneSetup(static_cast<u32>(std::max(0, xSTAssetCountByType(Util::RTTID_light)))); }

namespace {

// Tables of a scene that never left: its memory level (and with it the
// pointer table and the built bits) may be gone, and so may its light
// objects. Only the engine lights, which live on the global heap, are let
// go, out of the graphics scene first.
void DropStaleTables() {
  OSReport("xLight: the previous scene's light tables were not released at its exit; dropped\n");
  // Goes through the full capacity and asks each engine light for its own state, since neither the
  // count's pointers nor the built bits can be read here.
  for (u32 i = 0; i < gModule.capacity; ++i) {
    Graphics::LightPointSpot& l = gModule.engine[i];
    if (l.scene) l.scene->RemoveLightPointSpot(&l);
    if (l.Attached()) l.Detach();
  }
  DeleteArray(Memory::GlobalHeap, gModule.engine, static_cast<int>(gModule.capacity));
  // These still point at the engine lights just freed.
  for (xLightData& t : gTemps) t = xLightData{};
  gModule = Module{};
}

}  // namespace

void xLightSceneSetup(u32 assetLights) {
  if (gModule.table) DropStaleTables();
  // With 20 asset lights this is 36 entries, and the built bits take (36 + 7) / 8 = 5 bytes.
  const u32 n = assetLights + kTempLights;
  gModule.capacity = n;
  gModule.table = static_cast<xLightData**>(xMemAlloc(Memory::GlobalHeap, n * sizeof(xLightData*), 0, eMemMgrTag_Light));
  gModule.engine = NewArray<Graphics::LightPointSpot>(Memory::GlobalHeap, eMemMgrTag_Light, static_cast<int>(n));
  gModule.built = static_cast<u8*>(xMemAlloc(Memory::GlobalHeap, (n + 7) / 8, 0, eMemMgrTag_Light));
  // Temporary light i is tied to engine light i here; asset lights get theirs in Setup.
  for (u32 i = 0; i < kTempLights; ++i) gTemps[i].ngLight = &gModule.engine[i];
  xLightResetAll();
}

// Empties the table down to the temporary lights and frees all of those for use. Asset lights lose
// their slots and are not stepped again until Setup gives them new ones.
void xLightResetAll() {
  if (!gModule.table) return;
  std::fill(gModule.table, gModule.table + gModule.capacity, nullptr);
  for (u32 i = 0; i < kTempLights; ++i) {
    xLightData& t = gTemps[i];
    if (t.flags & eLightFlag_InScene) RemoveFromScene(&t);
    t.flags = 0;
    gModule.table[i] = &t;
  }
  gModule.count = kTempLights;
  gModule.tempCount = 0;
}

void xLightResolveLinks() {
  // Starts past the temporary lights, whose links are up to whoever borrows them.
  for (u32 i = kTempLights; i < gModule.count; ++i) {
    xLightData* l = gModule.table[i];
    if (!l || !l->tasset) continue;
    const u64 attach = l->tasset->attachTo;
    if (attach) {
      l->attachedTo = zSceneFindObject(attach);
      // The position from the asset is taken as an offset in the object's space: (0, 2, 0) means
      // two units along the object's y axis. Run this before the first xLightUpdateAll, because
      // StepAttachment overwrites lightPos with a world position.
      l->attachedOffset = l->lightPos;
    } else {
      l->attachedTo = nullptr;
    }
    // Starts the effect from its beginning, even if Setup had already started it.
    if (static_cast<u64>(l->tasset->lightEffect) != 0) xLightSetEffect(l, l->tasset->lightEffect);
  }
}

void xLightSceneExit() {
  // When the current memory level does not own the table, its contents cannot be relied on, so the
  // lights are not reached through it. A null memWatermark counts as not owned.
  if (gModule.table && !(memWatermark && memWatermark->IsOwned(gModule.table))) {
    DropStaleTables();
    return;
  }
  // The order matters: lights leave the graphics scene, then the built ones are detached, and then
  // the array holding them is deleted.
  for (u32 i = 0; i < gModule.count; ++i) {
    xLightData* l = gModule.table ? gModule.table[i] : nullptr;
    if (!l) continue;
    RemoveFromScene(l);
    l->flags = 0;
  }
  if (gModule.engine) {
    for (u32 i = 0; i < gModule.capacity; ++i)
      if (Built(i)) gModule.engine[i].Detach();
    DeleteArray(Memory::GlobalHeap, gModule.engine, static_cast<int>(gModule.capacity));
  }
  for (xLightData& t : gTemps) t = xLightData{};
  gModule = Module{};
}

u32 xLightCount() { return gModule.count; }
u32 xLightTempCount() { return gModule.tempCount; }
// Null without tables or past the count. Slots 0 to 15 answer even when their temporary light is
// idle.
xLightData* xLightGet(u32 index) { return gModule.table && index < gModule.count ? gModule.table[index] : nullptr; }

// Borrows the first temporary light not in the scene and sets it up from the asset. Gives null
// when there are no tables, no asset, or all 16 are taken, so callers must check. The asset is
// kept by pointer and must outlive the loan.
xLightData* xLightCreateTempInternal(const Vuva::LightAsset* asset, const xVec3*) {
  if (!gModule.table || !asset) return nullptr;
  xLightData* l = nullptr;
  for (xLightData& t : gTemps)
    if (!(t.flags & eLightFlag_InScene)) {
      l = &t;
      break;
    }
  if (!l) return nullptr;
  ++gModule.tempCount;
  l->tasset = asset;
  const u32 i = static_cast<u32>(l - gTemps);
  l->ngLight = &gModule.engine[i];
  const Math::Vector dir = BuildEngineLight(i, asset->PointSpotAsset);
  // Position and colour are read back from the engine light, so this must follow BuildEngineLight.
  const Graphics::LightPointSpot& e = *l->ngLight;
  l->lightPos = {e.data.posInvRadius.x, e.data.posInvRadius.y, e.data.posInvRadius.z};
  l->lightDir = {dir.x, dir.y, dir.z};
  l->lightColor = {e.data.color.x, e.data.color.y, e.data.color.z, 1.0f};
  l->attachedOffset = l->lightPos;
  l->attachedDir = l->lightDir;
  l->lightRadius = asset->PointSpotAsset.radius;
  AddToScene(l);
  xLightOn(l, asset->InitiallyOn != 0, 0.0f);
  xLightSetEffect(l, asset->lightEffect);
  return l;
}

void xLightDestroyTempInternal(xLightData* light) {
  // Accepts pointers into gTemps and ignores others, so an asset light passed by mistake is left
  // alone.
  if (!light || light < gTemps || light >= gTemps + kTempLights) return;
  if (light->flags & eLightFlag_InScene) RemoveFromScene(light);
  // Makes the slot free again. Its engine light stays built and is merely described anew for the
  // next borrower.
  light->flags = 0;
  light->attachedTo = nullptr;
  light->lightEffectRunning = false;
  if (gModule.tempCount > 0) --gModule.tempCount;
}

// --- Switching and colour ---------------------------------------------------------------------------------

void xLightOn(xLightData* l, bool on, float fade) {
  if (!l || !l->tasset) return;
  // Replaces the timer of any fade under way; a fade of 0 cancels it.
  l->transTimeLeft = l->totalTransTime = fade;
  if (on) {
    // While culled, just the wish to be on is noted; xLightBSPVisibility switches the light on for
    // real once it is shown.
    if (l->flags & eLightFlag_BSPCulled) {
      l->flags |= eLightFlag_On;
      return;
    }
    l->flags |= eLightFlag_Lit | eLightFlag_OnSinceCheck | eLightFlag_On;
    // Goes back to the asset's colour, so a colour set earlier through xLightSetColor does not
    // survive switching on.
    l->lightColor = AssetColor(l->tasset);
    if (fade > 0.0f) {
      // Fades in from black. The start colour goes to the engine at once, or the light would show
      // its former colour until the next step.
      l->endColor = l->lightColor;
      l->startColor = {0, 0, 0, 1};
      l->lightColor = l->startColor;
      SetEngineColor(l, l->startColor);
    }
    SetEngineMask(l, l->tasset->PointSpotAsset.lightMask);
    SetAttachedAlwaysUpdated(l, true);
  } else {
    // Lit and On stay set during the fade, because xLightUpdateAll skips unlit lights and would
    // never finish it. The end colour's alpha of 0 tells StepFade to clear both flags at the end.
    if (fade > 0.0f) {
      l->startColor = l->lightColor;
      l->endColor = {0, 0, 0, 0};
    } else {
      l->flags &= ~static_cast<u32>(eLightFlag_Lit | eLightFlag_On);
    }
    SetEngineMask(l, 0);
    SetAttachedAlwaysUpdated(l, false);
  }
}

void xLightToggle(xLightData* l, float fade) {
  if (!l) return;
  // A light still fading out after "Off" counts as off.
  const bool fadingOut = l->transTimeLeft > 0.0f && l->endColor.a == 0.0f;
  // The on flag stays set until a fade-out ends, so by the flag alone a toggle during it would ask
  // for off again instead of turning the light back on.
  xLightOn(l, !(l->flags & eLightFlag_On) || fadingOut, fade);
}

void xLightSetColor(xLightData* l, float r, float g, float b, float fade) { xLightSetColor(l, {r, g, b, 1.0f}, fade); }

void xLightSetColor(xLightData* l, const Basic::ColorF& c, float fade) {
  if (!l || !l->tasset) return;
  const float k = l->tasset->PointSpotAsset.intensity;
  // Intensity scales the colour but not alpha: at intensity 2, (0.5, 0.25, 1) becomes (1, 0.5, 2).
  // A colour with alpha 0 and a fade ends by switching the light off.
  const Basic::ColorF target{c.r * k, c.g * k, c.b * k, c.a};
  if (fade > 0.0f) {
    // Starts from the colour reached so far, so recolouring in mid-fade does not jump. The fade
    // advances only while the light is lit.
    l->startColor = l->lightColor;
    l->endColor = target;
    l->transTimeLeft = l->totalTransTime = fade;
  } else {
    l->lightColor = target;
    SetEngineColor(l, target);
  }
}

const Basic::ColorF& xLightGetColor(const xLightData* l) { return l->lightColor; }

// Stores the position and passes it to the engine light. On a lit light that follows an object,
// StepAttachment replaces it at the next update. The light must not be null.
void xLightSetPos(xLightData* l, const xVec3& pos) {
  l->lightPos = pos;
  if (l->ngLight) l->ngLight->AmendPosition(Math::Vector(pos));
}

void xLightSetDir(xLightData* l, const xVec3& dir) {
  l->lightDir = dir;
  if (l->ngLight) l->ngLight->AmendDirection(Math::Vector(dir));
}

void xLightSetRadius(xLightData* l, float radius) {
  l->lightRadius = radius;
  if (l->ngLight) l->ngLight->AmendRadius(radius);
}

void xLightSetEffect(xLightData* l, u64 id) {
  if (!l) return;
  const u64 lightID = l->tasset ? static_cast<u64>(l->tasset->base.id) : 0;
  // An id that finds no effect clears the current one, and xLightUpdateAll then has none to run.
  l->lightEffect = FindEffect(id, lightID);
  xLightResetEffect(l);
}

// Takes the speed from the asset again, dropping one set by event, and starts the effect from its
// beginning.
void xLightResetEffect(xLightData* l) {
  if (!l || !l->lightEffect) return;
  const float speed = l->tasset ? static_cast<float>(l->tasset->lightEffectSpeed) : 1.0f;
  l->lightEffectSpeed = speed <= 0.0f ? 1.0f : speed;
  l->lightEffect->StartEffect(*l, true);
}

void xLightBSPVisibility(xBase* object, bool visible) {
  auto* light = dynamic_cast<xLightEnt*>(object);
  if (!light) return;
  xLightData& d = light->data;
  // Read first, because switching off below clears the flag.
  const bool wasOn = (d.flags & eLightFlag_On) != 0;
  if (visible) {
    // Must be cleared before xLightOn, which would otherwise return early and leave the light
    // dark.
    d.flags &= ~static_cast<u32>(eLightFlag_BSPCulled);
    if (wasOn) xLightOn(&d, true, 0.0f);
  } else {
    // Switching off without a fade also clears Lit, so a culled light is not stepped. The on flag
    // is then put back, so On and Off events received while hidden decide whether it lights up
    // when shown.
    xLightOn(&d, false, 0.0f);
    if (wasOn) d.flags |= eLightFlag_On;
    d.flags |= eLightFlag_BSPCulled;
  }
}

// --- The per-frame step -----------------------------------------------------------------------------------

void xLightUpdateLODFlag(xLightData* l) {
  const float D = l->tasset ? static_cast<float>(l->tasset->LODDistance) : 0.0f;
  if (D == 0.0f) {
    l->flags &= ~static_cast<u32>(eLightFlag_LODHidden);
    return;
  }
  // With neither a camera nor a player the distance stays infinite, and a light with an LOD
  // distance is hidden.
  float d2 = std::numeric_limits<float>::infinity();
  xVec3 cameras[4];
  xGameHost& host = xGameGetHost();
  // The nearer of the first camera and the first player counts; squared distances avoid a square
  // root.
  if (host.ActiveCameraPositions(cameras, 4) > 0) d2 = std::min(d2, (l->lightPos - cameras[0]).length2());
  if (xVec3 player; host.FirstPlayerPosition(player)) d2 = std::min(d2, (l->lightPos - player).length2());
  const bool hidden = (l->flags & eLightFlag_LODHidden) != 0;
  // Two thresholds keep a light near the limit from flickering. With D = 10 it hides beyond 12
  // (squared 144) and returns below 10 (squared 100); in between it stays as it was.
  if (hidden && d2 < D * D) {
    SetEngineColor(l, l->lightColor);
    l->flags &= ~static_cast<u32>(eLightFlag_LODHidden);
  } else if (!hidden && d2 > 1.44f * D * D) {
    SetEngineColor(l, {0, 0, 0, 1});
    l->flags |= eLightFlag_LODHidden;
  }
  // Switching on may have written a colour to the engine light while it was hidden, so black is
  // applied once more.
  if ((l->flags & eLightFlag_LODHidden) && (l->flags & eLightFlag_OnSinceCheck)) {
    SetEngineColor(l, {0, 0, 0, 1});
    l->flags &= ~static_cast<u32>(eLightFlag_OnSinceCheck);
  }
}

namespace {

void StepAttachment(xLightData* l) {
  xBase* o = l->attachedTo;
  // Lights attached to these two object types are not moved here.
  if (!o || o->baseType == kTypeFXSpawn || o->baseType == kTypeFXInstance) return;
  // The object's matrix is read at each step, so the light follows its movement and its turning.
  const xMat4x3& m = ObjectMatrix(o);
  xVec3 pos, dir;
  xMat4x3ToWorld(&pos, &m, &l->attachedOffset);
  xMat3x3RMulVec(&dir, &m, &l->attachedDir);
  xLightSetPos(l, pos);
  xLightSetDir(l, dir);
}

void StepFade(xLightData* l, float dt) {
  // Exactly 0 means no fade is running, which is why the end of a fade stores 0 below.
  if (l->transTimeLeft == 0.0f) return;
  l->transTimeLeft -= dt;
  if (l->transTimeLeft <= 0.0f) {
    l->transTimeLeft = 0.0f;
    // Alpha 0 marks a fade to off: the light is now really switched off and leaves the stepping.
    if (l->endColor.a == 0.0f) {
      l->totalTransTime = 0.0f;
      l->flags &= ~static_cast<u32>(eLightFlag_Lit | eLightFlag_On);
      SetEngineMask(l, 0);
      SetAttachedAlwaysUpdated(l, false);
    } else if (l->flags & eLightFlag_On) {
      // Sets the exact end colour, as the last step rarely lands on the end of the fade.
      l->lightColor = l->endColor;
      SetEngineColor(l, l->endColor);
    } else {
      xLightOn(l, true, 0.0f);
    }
    return;
  }
  // f falls from 1 to 0 as time runs out. With 0.5 s left of 2 s, f is 0.25, and a channel going
  // from 0 to 1 stands at 1 + 0.25 * (0 - 1) = 0.75.
  const float f = l->transTimeLeft / l->totalTransTime;
  const Basic::ColorF& s = l->startColor;
  const Basic::ColorF& e = l->endColor;
  const Basic::ColorF c{e.r + f * (s.r - e.r), e.g + f * (s.g - e.g), e.b + f * (s.b - e.b), e.a + f * (s.a - e.a)};
  l->lightColor = c;
  SetEngineColor(l, c);
}

}  // namespace

void xLightUpdateAll(float dt) {
  for (u32 i = 0; i < gModule.count; ++i) {
    xLightData* l = gModule.table[i];
    // Idle temporary lights have no flags set and drop out here too.
    if (!l || !(l->flags & eLightFlag_Lit)) continue;
    // Moves the light first, so that the distance check sees this step's position.
    StepAttachment(l);
    xLightUpdateLODFlag(l);
    // Effects and fades stand still while a light is hidden by distance and carry on from there
    // when it returns.
    if (l->flags & eLightFlag_LODHidden) continue;
    // Speed stretches time: a step of 0.02 s at speed 2 advances the effect by 0.01 s, so it takes
    // twice as long.
    if (l->lightEffectRunning && l->lightEffect && l->lightEffectSpeed != 0.0f)
      l->lightEffect->UpdateEffect(*l, dt / l->lightEffectSpeed);
    // Runs after the effect, so a fade in progress has the last word on the colour.
    StepFade(l, dt);
  }
}
