/*
 * Changes the scene's fog from one placed fog's settings to another's, at once or blended over
 * some seconds. An activation event passes through HandleEvent to Activate, which records the old
 * and new settings in the zFogNS variables; zFog_Update then advances the blend by the time it is
 * given and sends the mix to the scene. All fogs share these variables, so there is one current
 * fog and one blend at a time. They outlive any single fog, so zFog_SceneInit clears them for a
 * new scene.
 */
#include "Game/Effects/zFog.h"

#include "Core/x/xEvent.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Scene/zSceneVisual.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kzFogAssetFields[] = {
    SCHEMA_EMBED(zFogAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zFogAsset, color),
    SCHEMA_VALUE(zFogAsset, start),
    SCHEMA_VALUE(zFogAsset, end),
    SCHEMA_VALUE(zFogAsset, mode),
    SCHEMA_VALUE(zFogAsset, heightStart),
    SCHEMA_VALUE(zFogAsset, heightEnd),
    SCHEMA_VALUE(zFogAsset, heightMode),
    SCHEMA_EMBED(zFogAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kzFogAssetRecord = SCHEMA_RECORD(zFogAsset, "zFogAsset", kzFogAssetFields, 8);
// Placed from packs through the row it was given (92).
SCHEMA_REGISTER(kzFogAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zFogAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zFog, zFogAsset>(handle, asset);
}

namespace {
const Util::RTTID_Registrar gFogRegistrar(Util::RTTID_Fog, nullptr, &zFogAsset::Create);
}  // namespace

}  // namespace Vuva

namespace zFogNS {
zFog* currFogWidget = nullptr;
// A transitionTime of 0 means no blend. A positive one stays set after the blend has ended, so
// zFog_Update goes on applying the final values.
float transitionTime = 0.0f, timePassed = 0.0f;
u8 srcR = 0, srcG = 0, srcB = 0, dstR = 0, dstG = 0, dstB = 0;
float srcStart = 0, srcEnd = 0, dstStart = 0, dstEnd = 0, srcHeightStart = 0, srcHeightEnd = 0, dstHeightStart = 0,
      dstHeightEnd = 0;
}  // namespace zFogNS

using namespace zFogNS;

namespace {

Vuva::FogInterpolationMode Mode(s32 m) { return static_cast<Vuva::FogInterpolationMode>(m); }
// Colours hold red in the top byte, then green and blue: 0xFF8000FF gives 255, 128 and 0. The
// lowest byte is not used here.
u8 Red(u32 c) { return static_cast<u8>(c >> 24); }
u8 Green(u32 c) { return static_cast<u8>(c >> 16); }
u8 Blue(u32 c) { return static_cast<u8>(c >> 8); }

// Modes are not mixed: zFog_Update passes the current fog's, so they switch at the start of a
// blend while the numbers move gradually.
void Apply(const Vuva::zFogAsset& modes, float start, float end, float hStart, float hEnd, u8 r, u8 g, u8 b) {
  zSceneSetFogStartEnd(start, end, Mode(modes.mode), hStart, hEnd, Mode(modes.heightMode));
  zSceneSetFogColor(r / 255.0f, g / 255.0f, b / 255.0f);
}

// The difference is signed, so fading down works: 200 to 100 at 0.25 gives 175. Fractions are cut
// off.
u8 BlendByte(u8 src, u8 dst, float t) { return static_cast<u8>(static_cast<int>(src + t * (dst - src))); }
float Blend(float src, float dst, float t) { return src + t * (dst - src); }

}  // namespace

zFog::zFog(World::EntityHandleBase* handle, const Vuva::zFogAsset* a) : World::xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = &zFog::EventWrapper;
  linkArray = &a->EventLinksNew;
}

zFog::~zFog() {
  // The blend keeps reading the current fog's asset: it goes with it.
  if (currFogWidget == this) {
    currFogWidget = nullptr;
    // With no current fog, Activate leaves this value alone and Refresh applies nothing while it
    // is positive, so it has to be 0 for the next fog to appear.
    transitionTime = 0.0f;
  }
}

void zFog::EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* fog = dynamic_cast<zFog*>(to)) fog->HandleEvent(from, event, params);
}

void zFog::Reset() { xBaseReset(this, &asset->base); }

void zFog::DebugReset() {
  World::EntityManager* mgr = World::GetEntityManager();
  // The asset is looked up again by id, and the old one is kept if none is found. linkArray points
  // into the asset, so both must change together.
  if (const auto* a = mgr ? static_cast<const Vuva::zFogAsset*>(mgr->FindAsset(id)) : nullptr) {
    asset = a;
    linkArray = &a->EventLinksNew;
  }
  Reset();
  if (currFogWidget == this) {
    Vuva::EventAny now;
    now.SetF32(0, 0.0f);
    zEntEvent(this, this, zFogEvents::ActivateFog, &now);
  }
}

void zFog::HandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case zFogEvents::ActivateFog:
      Activate(params ? params->F32(0) : 0.0f);
      break;
    case eEvent_DebugReset:
      DebugReset();
      break;
    case eEvent_Reset:
      Reset();
      break;
    default:
      break;
  }
}

void zFog::Activate(float seconds) {
  const unsigned long long uid = id;
  const unsigned to = static_cast<u32>(asset->color) >> 8;
  if (currFogWidget && seconds > 0.0f)
    OSReport("Fog %016llx: blending from colour %06X to %06X over %.1f s\n", uid,
             static_cast<u32>(currFogWidget->asset->color) >> 8, to, seconds);
  else
    OSReport("Fog %016llx: colour %06X at once\n", uid, to);
  // The start values come from the current fog's asset, so they are read before currFogWidget
  // changes at the end. With no current fog there is nothing to blend from, and Refresh applies
  // this one at once, whatever seconds says.
  if (currFogWidget) {
    transitionTime = seconds;
    const Vuva::zFogAsset& cur = *currFogWidget->asset;
    srcR = Red(cur.color), srcG = Green(cur.color), srcB = Blue(cur.color);
    srcStart = cur.start, srcEnd = cur.end;
    srcHeightStart = cur.heightStart, srcHeightEnd = cur.heightEnd;
  }
  if (!currFogWidget || transitionTime == 0.0f) Refresh();
  timePassed = 0.0f;
  dstR = Red(asset->color), dstG = Green(asset->color), dstB = Blue(asset->color);
  dstStart = asset->start, dstEnd = asset->end;
  dstHeightStart = asset->heightStart, dstHeightEnd = asset->heightEnd;
  currFogWidget = this;
}

void zFog::Refresh() {
  if (transitionTime > 0.0f) return;  // the frame update applies it
  const Vuva::zFogAsset& a = *asset;
  Apply(a, a.start, a.end, a.heightStart, a.heightEnd, Red(a.color), Green(a.color), Blue(a.color));
}

void zFog_SceneInit() {
  currFogWidget = nullptr;
  transitionTime = timePassed = 0.0f;
  zSceneSetFogStartEnd(0.0f, 0.0f, Vuva::FOGMODE_None, 0.0f, 0.0f, Vuva::FOGMODE_None);
}

void zFog_Update(float dt) {
  if (!(transitionTime > 0.0f) || !currFogWidget) return;
  timePassed += dt;
  // Keeps the mix from running past its target. Before that, start distances of 10 and 50 over 4 s
  // give 20 after 1 s.
  if (timePassed >= transitionTime) {
    Apply(*currFogWidget->asset, dstStart, dstEnd, dstHeightStart, dstHeightEnd, dstR, dstG, dstB);
    return;
  }
  const float t = timePassed / transitionTime;
  Apply(*currFogWidget->asset, Blend(srcStart, dstStart, t), Blend(srcEnd, dstEnd, t),
        Blend(srcHeightStart, dstHeightStart, t), Blend(srcHeightEnd, dstHeightEnd, t), BlendByte(srcR, dstR, t),
        BlendByte(srcG, dstG, t), BlendByte(srcB, dstB, t));
}
