/*
 * Registers the layouts of the camera tweak and driver parameter assets, and turns loaded tweak
 * assets into scene objects driven by events. On Run an object copies its asset's values into a
 * zCamTweak and adds it to the global list under its own id; Stop removes it by that same id.
 * Pointers have to be looked up first: the fixed tweak finds its target at SceneBegin, and the
 * curve tweak ignores Run until Setup has found its curve. The tweaks handed over hold pointers
 * into these objects or their assets, so both must outlive any use of them.
 */
#include "Game/Camera/zCameraTweakEntities.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamDriverParams.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Scene/zSceneEvents.h"

namespace Vuva {

namespace {
constinit const Schema::Field kDirTweakFields[] = {
    SCHEMA_VALUE(dirTweak, yaw),         SCHEMA_VALUE(dirTweak, pitch),       SCHEMA_VALUE(dirTweak, target),
    SCHEMA_VALUE(dirTweak, yaw_range),   SCHEMA_VALUE(dirTweak, pitch_range), SCHEMA_VALUE(dirTweak, rigidity),
};
}  // namespace
// Stands outside the unnamed namespace because the header declares it extern. The fixed tweak and
// the bead records both embed it, so a change to its fields reaches both.
constinit const Schema::Record kDirTweakRecord = SCHEMA_RECORD(dirTweak, "dirTweak", kDirTweakFields, 8);

namespace {
constinit const Schema::Field kCameraTweakFields[] = {
    SCHEMA_EMBED(Camera_Tweak, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Camera_Tweak, priority),
    SCHEMA_VALUE(Camera_Tweak, time),
    SCHEMA_VALUE(Camera_Tweak, pitch_adjust),
    SCHEMA_VALUE(Camera_Tweak, dist_adjust),
    SCHEMA_VALUE(Camera_Tweak, pivot_height_adjust),
    SCHEMA_VALUE(Camera_Tweak, fov_adjust),
    SCHEMA_EMBED(Camera_Tweak, dir_adjust, kDirTweakRecord),
    SCHEMA_EMBED(Camera_Tweak, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kBeadFields[] = {
    SCHEMA_VALUE(CurveTweakBeads, BeadValue),
    SCHEMA_VALUE(CurveTweakBeads, Properties.pitch_adjust),
    SCHEMA_VALUE(CurveTweakBeads, Properties.dist_adjust),
    SCHEMA_VALUE(CurveTweakBeads, Properties.pivot_height_adjust),
    SCHEMA_VALUE(CurveTweakBeads, Properties.fov_adjust),
    SCHEMA_EMBED(CurveTweakBeads, Properties.dir_adjust, kDirTweakRecord),
};
}  // namespace
constinit const Schema::Record kCameraTweakRecord =
    SCHEMA_RECORD(Camera_Tweak, "Camera_Tweak", kCameraTweakFields, 8);
SCHEMA_REGISTER(kCameraTweakRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kCurveTweakBeadsRecord =
    SCHEMA_RECORD(CurveTweakBeads, "CurveTweakBeads", kBeadFields, 8);

namespace {
constinit const Schema::Field kCurveFields[] = {
    SCHEMA_EMBED(zCamTweakCurveAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zCamTweakCurveAsset, priority),
    SCHEMA_VALUE(zCamTweakCurveAsset, time),
    SCHEMA_VALUE(zCamTweakCurveAsset, Curve),
    SCHEMA_ARRAY(zCamTweakCurveAsset, BeadValues, Schema::Data(sizeof(CurveTweakBeads), {}, 8)),
    SCHEMA_EMBED(zCamTweakCurveAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace
constinit const Schema::Record kCamTweakCurveRecord =
    SCHEMA_RECORD(zCamTweakCurveAsset, "CamTweakCurve", kCurveFields, 8);
SCHEMA_REGISTER(kCamTweakCurveRecord, Schema::kTypeTable | Schema::kWmlCase);

namespace {
using DriverParams = CamDriverParamWrap::_CamDriverParams;
constinit const Schema::Field kDriverFields[] = {
    SCHEMA_VALUE(DriverParams, target.blend_target_pos),  SCHEMA_VALUE(DriverParams, target.pos_scale),
    SCHEMA_VALUE(DriverParams, target.teleport_dist),     SCHEMA_VALUE(DriverParams, goal.pos_vmax),
    SCHEMA_VALUE(DriverParams, goal.pos_scale),           SCHEMA_VALUE(DriverParams, goal.pos_y_vmax),
    SCHEMA_VALUE(DriverParams, goal.pos_y_scale),         SCHEMA_VALUE(DriverParams, goal.blend_vmax),
    SCHEMA_VALUE(DriverParams, goal.blend_scale),         SCHEMA_VALUE(DriverParams, goal.blend_y_vmax),
    SCHEMA_VALUE(DriverParams, goal.blend_y_scale),       SCHEMA_VALUE(DriverParams, goal.pos_cheat_vmax),
    SCHEMA_VALUE(DriverParams, goal.constrain_visible),   SCHEMA_VALUE(DriverParams, goal.use_separate_y_blend),
    SCHEMA_VALUE(DriverParams, goal.FOV_vmax),            SCHEMA_VALUE(DriverParams, input.input_phi_max),
    SCHEMA_VALUE(DriverParams, input.input_theta_max),    SCHEMA_VALUE(DriverParams, input.input_theta_scale),
    SCHEMA_VALUE(DriverParams, input.input_theta_vmax),   SCHEMA_VALUE(DriverParams, input.theta_falloff_scale),
    SCHEMA_VALUE(DriverParams, input.theta_falloff_min_dist), SCHEMA_VALUE(DriverParams, input.theta_falloff_max_dist),
    SCHEMA_VALUE(DriverParams, input.blend_scale),        SCHEMA_VALUE(DriverParams, input.blend_vmax),
    SCHEMA_VALUE(DriverParams, occlude.blend_scale),      SCHEMA_VALUE(DriverParams, occlude.blend_vmax),
    SCHEMA_VALUE(DriverParams, occlude.restore_time),     SCHEMA_VALUE(DriverParams, rest.phi_scale),
    SCHEMA_VALUE(DriverParams, look.pitch_scale),         SCHEMA_VALUE(DriverParams, look.yaw_scale),
    SCHEMA_VALUE(DriverParams, look.blend_look_location), SCHEMA_VALUE(DriverParams, look.look_xz_vmax),
    SCHEMA_VALUE(DriverParams, look.look_xz_scale),       SCHEMA_VALUE(DriverParams, look.look_y_vmax),
    SCHEMA_VALUE(DriverParams, look.look_y_scale),        SCHEMA_VALUE(DriverParams, FOV),
    SCHEMA_VALUE(DriverParams, collision.ignore_collision),
};
// The asset's blob: camera base parameters, then the driver's.
struct DriverParamWrap {
  _CamBaseParams base;
  DriverParams driver;
};
// 32 bytes of base parameters and 144 of driver parameters make 176; a change in the size of
// either struct stops the build here instead of shifting the driver values in loaded data.
static_assert(sizeof(DriverParamWrap) == 32 + 144);
}  // namespace
constinit const Schema::Record kCamDriverParamsRecord = SCHEMA_RECORD(DriverParams, "_CamDriverParams", kDriverFields, 4);
namespace {
constinit const Schema::Field kDriverWrapFields[] = {
    SCHEMA_EMBED(DriverParamWrap, base, kCamBaseParamsRecord),
    SCHEMA_EMBED(DriverParamWrap, driver, kCamDriverParamsRecord),
};
}  // namespace
constinit const Schema::Record kCamDriverParamWrapRecord =
    SCHEMA_RECORD(DriverParamWrap, "CamDriverParamWrap", kDriverWrapFields, 4);
SCHEMA_REGISTER(kCamDriverParamWrapRecord, Schema::kWmlCase);

namespace {
World::Entity* CreateTweak(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCameraTweak, Camera_Tweak>(handle, asset);
}
World::Entity* CreateTweakCurve(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCamTweakCurve, zCamTweakCurveAsset>(handle, asset);
}
// Nothing here calls the two creators directly; the registrars tie them to the classes' kRTTID
// values, 245 and 246.
const Util::RTTID_Registrar gTweakRegistrar(zCameraTweak::kRTTID, nullptr, &CreateTweak);
const Util::RTTID_Registrar gTweakCurveRegistrar(zCamTweakCurve::kRTTID, nullptr, &CreateTweakCurve);
}  // namespace

}  // namespace Vuva

namespace {

// "Enable" and "Disable" set the base flag; true when the event was one.
bool EnableEvent(xBase* b, u32 event) {
  if (event == eEvent_Enable) xBaseEnable(b);
  if (event == eEvent_Disable) xBaseDisable(b);
  return event == eEvent_Enable || event == eEvent_Disable;
}

void TweakEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  auto* t = static_cast<zCameraTweak*>(to);
  // Enable and Disable are handled before the enabled test, otherwise a disabled object could not
  // be switched on again.
  if (EnableEvent(t, event)) return;
  const bool enabled = xBaseIsEnabled(t);
  switch (event) {
    case eEvent_Run:
      if (enabled) t->AddTweak();
      break;
    case eEvent_Stop:
      if (enabled) zCameraTweakGlobal_Remove(t->id);
      break;
    case eEvent_DebugReset:
      // Only a tweak that was listed is added again, so a reset does not start one that was not
      // running. It has to be removed first, because Add does nothing for an owner already in the
      // list.
      if (enabled && zCameraTweakGlobal_Remove(t->id)) {
        t->ResolveTarget();
        t->AddTweak();
      }
      break;
    case zSceneEvent::SceneBegin:
      // Not tied to the enabled flag, so an object that starts disabled has its target ready when
      // it is enabled and run later.
      t->ResolveTarget();
      break;
    default:
      break;
  }
}

void CurveEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  auto* t = static_cast<zCamTweakCurve*>(to);
  if (EnableEvent(t, event)) return;
  const bool runnable = xBaseIsEnabled(t) && t->curve;
  switch (event) {
    case eEvent_Run:
      if (runnable) t->AddTweak();
      break;
    case eEvent_Stop:
      if (runnable) zCameraTweakGlobal_Remove(t->id);
      break;
    case eEvent_DebugReset:
      // Runs even when disabled or without a curve, since this is what can find the curve in the
      // first place. A listed tweak is left in the list.
      t->Setup();
      break;
    default:
      break;
  }
}

}  // namespace

zCameraTweak::zCameraTweak(World::EntityHandleBase* handle, const Vuva::Camera_Tweak* a)
    : xJQEntity(handle), casset(a) {
  // casset and linkArray point into the asset, which therefore has to stay loaded as long as the
  // object.
  xBaseInit(this, &a->base);
  eventFunc = TweakEventCB;
  linkArray = &a->EventLinksNew;
}

void zCameraTweak::ResolveTarget() { target = zSceneFindObject(casset->dir_adjust.target); }

void zCameraTweak::AddTweak() {
  zCameraTweakNS::zCamTweak t{};
  const Vuva::Camera_Tweak& a = *casset;
  t.priority = static_cast<float>(static_cast<s32>(a.priority));
  t.time = a.time;
  t.pitch = a.pitch_adjust;
  t.distAdjust = a.dist_adjust;
  t.pivotHeight = a.pivot_height_adjust;
  t.FOV = a.fov_adjust;
  // Passes the address of the field, not its value, so a later ResolveTarget is seen through this
  // pointer as well.
  t.target = &target;
  t.dirYaw = a.dir_adjust.yaw;
  t.dirYawRange = a.dir_adjust.yaw_range;
  t.dirPitch = a.dir_adjust.pitch;
  t.dirPitchRange = a.dir_adjust.pitch_range;
  t.rigidity = a.dir_adjust.rigidity;
  // Aiming leaves yaw and pitch in radians while Add expects degrees, hence the conversion: a yaw
  // of 1.5708 becomes 90. Without a target the asset's angles stay as they are, already in
  // degrees.
  if (target && t.UpdateOrientationFromTarget(0, 0.0f)) {
    t.dirYaw *= xRAD2DEG;
    t.dirPitch *= xRAD2DEG;
  }
  zCameraTweakGlobal_Add(id, t);
}

zCamTweakCurve::zCamTweakCurve(World::EntityHandleBase* handle, const Vuva::zCamTweakCurveAsset* a)
    : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  eventFunc = CurveEventCB;
  linkArray = &a->EventLinksNew;
}

void zCamTweakCurve::Setup() {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(asset->Curve) : nullptr;
  // A uid that names some other kind of entity gives null here too, and CurveEventCB then lets
  // neither Run nor Stop through.
  curve = h ? dynamic_cast<World::CurveEntity*>(h->GetEntity()) : nullptr;
  const u32 n = asset->BeadValues.count;
  // The count comes from the same asset each time, so once the array exists a repeated Setup
  // refills it in place, and a pointer to it held by a listed tweak stays good.
  if (n > targetCapacity) {
    targetList = static_cast<xBase**>(xMemAlloc(Memory::GlobalHeap, n * sizeof(xBase*), 0, eMemMgrTag_Camera));
    // A failed allocation leaves the capacity at 0, so the loop below writes nothing.
    targetCapacity = targetList ? n : 0;
  }
  const Vuva::CurveTweakBeads* beads = n ? asset->BeadValues.data.Get() : nullptr;
  for (u32 i = 0; i < targetCapacity && beads && i < n; ++i)
    targetList[i] = zSceneFindObject(beads[i].Properties.dir_adjust.target);
}

void zCamTweakCurve::AddTweak() {
  zCameraTweakNS::zCamTweak t{};
  t.priority = static_cast<float>(static_cast<s32>(asset->priority));
  t.time = asset->time;
  t.curve = curve;
  t.beadAsset = asset;
  t.target = targetList;
  // Curve, beads and targets have to be set before this call, which works out the offsets from
  // them; only priority and time are taken from the asset directly.
  t.UpdateFromCurve();
  zCameraTweakGlobal_Add(id, t);
}
