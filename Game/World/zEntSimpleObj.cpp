/*
 * Builds placed world objects from their level records and carries them through set-up, update,
 * events and reset. The record stays referenced as simpleAsset, and resets read it again to
 * restore the starting state. Set-up decides whether render data is refreshed continually or once;
 * several events that make a model change later switch its updater back on. Events enter through
 * zEntSimpleObjEventCB, where the destructible acts first, then the drive link, then the object's
 * own switch. Tracking spans both paths: events enable it, the update turns the model, and an
 * engaged flag ties the sound to the turning.
 */
#include "Game/World/zEntSimpleObj.h"

#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zVazUruvinLink.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kSimpleObjectFields[] = {
    SCHEMA_EMBED(xSimpleObjAsset, ent, kxEntAssetRecord),
    // The entity part keeps its physics sounds unnamed after its physics data.
    ::Schema::EmbedField("SoundsPhysics", offsetof(xSimpleObjAsset, ent) + offsetof(xEntAsset, pad3), kSoundSourcesPhysicsRecord, 1,
                         sizeof(SoundSourcesPhysics)),
    SCHEMA_VALUE(xSimpleObjAsset, Destructible),
    SCHEMA_VALUE(xSimpleObjAsset, AnimationSpeed),
    SCHEMA_VALUE(xSimpleObjAsset, InitialState),
    SCHEMA_VALUE(xSimpleObjAsset, Collision),
    SCHEMA_VALUE(xSimpleObjAsset, CameraCollisionOff),
    SCHEMA_VALUE(xSimpleObjAsset, GoTransparent),
    SCHEMA_VALUE(xSimpleObjAsset, SimpleFlags),
    SCHEMA_VALUE(xSimpleObjAsset, ForceUpdateDistance),
    SCHEMA_VALUE(xSimpleObjAsset, ForceUpdateDistanceValue),
    SCHEMA_VALUE(xSimpleObjAsset, orientRef),
    SCHEMA_EMBED(xSimpleObjAsset, PlayerTrackingSoundSource, kSoundBankSourceRecord),
    SCHEMA_EMBED(xSimpleObjAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kSimpleObjectRecord = SCHEMA_RECORD(xSimpleObjAsset, "SimpleObject", kSimpleObjectFields, 8);
SCHEMA_REGISTER(kSimpleObjectRecord, kTypeTable | kWmlCase);

}  // namespace Vuva

// --- The object -------------------------------------------------------------------------------

namespace Vuva {

World::Entity* xSimpleObjAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zEntSimpleObj, xSimpleObjAsset>(handle, asset);
}

// Ties the type id to the create routine from a static object's constructor, so no explicit
// registration call is needed.
static const Util::RTTID_Registrar gSimpleObjectRegistrar(Util::RTTID_SimpleObjectJQ, nullptr,
                                                          &xSimpleObjAsset::Create);

}  // namespace Vuva

namespace {

float Wrap(float a) {
  while (a > xPI) a -= 2 * xPI;
  while (a < -xPI) a += 2 * xPI;
  return a;
}

// Collision types: 0x20 for objects the asset marks so; otherwise the
// record's type, checked by the usual classes while it has one.
void CollisionReset(zEntSimpleObj* o) {
  const auto* a = o->simpleAsset;
  // The flag alone is not enough: with a recorded type of 0 the object falls through and ends with
  // no type and an empty chkby.
  if ((a->ent.flags & 0x20) && a->Collision != 0) {
    o->collType = o->chkby = o->penby = 0x20;
    return;
  }
  o->collType = a->Collision;
  o->chkby = a->Collision != 0 ? 0x1C : 0;
  // The bit is added here, so other penby bits survive, while the 0x20 case above replaces the
  // whole value.
  o->penby |= 0x10;
}

// Ignores the recorded type: an unflagged object gets type 2 whatever its record says. Bits are
// added to chkby, so the result depends on what came before: 0x1C after CollisionReset stays 0x1C,
// but 0 after CollisionOff becomes 0x18. penby is left alone.
void CollisionOn(zEntSimpleObj* o) {
  if (o->simpleAsset->ent.flags & 0x20) {
    o->collType = o->chkby = 0x20;
  } else {
    o->collType = 2;
    o->chkby |= 0x18;
  }
}

// penby keeps its value, so switching collision off and on again does not lose what CollisionReset
// put there.
void CollisionOff(zEntSimpleObj* o) { o->collType = o->chkby = 0; }

void CollisionAsRecorded(zEntSimpleObj* o) {
  // Type 2 alone counts as on. A record with type 1 ends up off here, even though CollisionReset
  // has just given the object that type.
  if (o->simpleAsset->Collision == 2)
    CollisionOn(o);
  else
    CollisionOff(o);
}

void StopTracking(zEntSimpleObj* o) {
  o->isTrackingEnabled = false;
  // The sound was started when tracking engaged, so it is stopped only in that state.
  if (o->isTrackingEngaged) {
    o->isTrackingEngaged = false;
    o->trackingSound.Stop(false);
  }
  // Forgetting the player also drops the bonus that zEntSimpleObj_TrackPlayerUpdate gives to the
  // one already tracked.
  o->trackedPlayerIndex = -1;
}

// Every renderable of the object's render model, when it has one.
template <class Fn>
void ForEachRenderable(zEntSimpleObj* o, Fn&& fn) {
  World::xJQModel* m = o->jqModel.data;
  if (!m || !m->mModelArt.Valid()) return;
  Graphics::Model& model = m->mModelArt.model;
  for (int i = 0; i < model.GetRenderableCount(); ++i) fn(model.GetRenderable(i));
}

// The camera-relative mode each orientation gives the renderables.
s32 CameraRelativeOf(SimpObjOrientationType t) {
  constexpr s32 kModes[8] = {0,
                             Graphics::CAMERARELATIVE_FaceCam,
                             Graphics::CAMERARELATIVE_FaceCamYawOnly,
                             Graphics::CAMERARELATIVE_FaceCamWorldUp,
                             Graphics::CAMERARELATIVE_FaceCamPitchOnly,
                             Graphics::CAMERARELATIVE_Rotate,
                             Graphics::CAMERARELATIVE_RotateYawOnly,
                             0};
  // The orientation value is the table index, and the mask keeps it within the eight entries.
  // Default and FacePlayer both map to 0.
  return kModes[t & 7];
}

// The update cull's rule for the object: within distance of a camera, or
// always for a distance of 0 or less.
void SetUpdateDistance(zEntSimpleObj* o, float distance) { xUpdateCull_SetDistance(globals.updateMgr, o, distance); }

// Off the followers of the player whose animation it follows.
void LeaveSyncPlayer(zEntSimpleObj* o) {
  // Negative means no player is followed. animSyncPlayer itself is not cleared here, so a caller
  // that keeps the object must store the new value afterwards.
  if (o->animSyncPlayer < 0) return;
  if (auto* p = dynamic_cast<zNetCommonPlayer*>(zPlayerAt(o->animSyncPlayer))) p->RemoveAnimSyncObject(o);
}

// Replaces the three axes and leaves the position, so the object turns on the spot.
void SetRotation(World::xJQModel* m, const xMat3x3& r) {
  m->Mat.left = r.left;
  m->Mat.up = r.up;
  m->Mat.at = r.at;
}

SimpObjOrientationType OrientationOf(const Vuva::xSimpleObjAsset* a) {
  // The shift binds tighter than the mask. SimpleFlags 0x4A gives 0x25 after the shift and 5 after
  // the mask, which is FaceCameraPlane; the separate 0x40 bit does not leak in.
  return static_cast<SimpObjOrientationType>(a->SimpleFlags >> 1 & 7);
}

// The scene's simple objects.
template <class Fn>
void ForEachSimpleObject(Fn&& fn) {
  zScene* scene = globals.sceneCur;
  // Without a current scene the walk does nothing, so the callers need no check of their own.
  if (!scene) return;
  auto visit = [&](xBase* b) {
    if (auto* o = dynamic_cast<zEntSimpleObj*>(b)) fn(o);
  };
  scene->ForEach<xBase>(Util::RTTID_SimpleObjectJQ, visit);
}

}  // namespace

zEntSimpleObj::zEntSimpleObj(World::EntityHandleBase* handle, const Vuva::xSimpleObjAsset* a) : zEnt(handle) {
  textureNum = 0;
  // Without a record the object stays uninitialised and simpleAsset stays null, which is why the
  // reset and event routines test it first.
  if (a) zEntSimpleObj_Init(this, a, true, true);
}

zEntSimpleObj::~zEntSimpleObj() {
  if (trackingSound.IsPlaying()) trackingSound.Stop(true);
  // An object gone before the scene's exit leaves no entry behind in the
  // physics sounds' table, nor in the followers of a player.
  soundSourcesPhysics.CleanUp();
  LeaveSyncPlayer(this);
}

void zEntSimpleObj_Init(zEntSimpleObj* obj, const Vuva::xSimpleObjAsset* asset, bool makeDestructible, bool) {
  // The record is kept by pointer, and linkArray later points into it too, so it must outlive the
  // object.
  obj->simpleAsset = asset;
  const World::eShadow shadow = (asset->ent.flags & 0x08) ? World::eCastShadow : World::eDontCastShadow;
  World::xJQModel* model = nullptr;
  if (static_cast<u64>(asset->ent.modelInstance.modelPrototypeID) != 0) {
    model = obj->jqModel.Create(asset->ent.modelInstance, shadow);
  } else {
    // The stand-in model reference, when the content has one.
    u32 size = 0;
    // The size is checked before the data is read as a model reference, so a missing or short
    // asset leaves the object without a model.
    const void* missing = xUIDMgrFindAsset(xStrHash("MissingModel_ModelReference"), &size);
    if (missing && size >= sizeof(Vuva::UIDModelReference))
      model = obj->jqModel.Create(static_cast<const Vuva::UIDModelReference*>(missing)->mia, shadow);
  }
  // An object without a model still needs a starting matrix for zEntInit, and gets the identity.
  xMat4x3 identity;
  xMat4x3Identity(&identity);
  zEntInit(obj, &asset->ent, model ? model->Mat : identity, 4);
  obj->collisionOn = asset->Collision & 3;
  if (model && model->Anim) model->Anim->BoneCount = static_cast<u16>(xModelGetBoneCount(model));

  // The flags are cleared before the orientation is applied, because zEntSimpleObj_SetOrientation
  // edits single bits. It also needs the model made above, whose renderables it changes.
  obj->sflags = 0;
  zEntSimpleObj_SetOrientation(obj, OrientationOf(asset));
  if (asset->SimpleFlags & 0x40) obj->sflags |= zEntSimpleObj::kSimpleFlag40;
  // The record counts viewports from 1 and the object from 0. A recorded 0 wraps to 0xFFFFFFFF,
  // which the update passes on as -1.
  obj->orientRef = static_cast<u32>(asset->orientRef) - 1;
  obj->pflags = 0;
  CollisionReset(obj);
  obj->linkArray = &asset->EventLinksNew;
  obj->eventFunc = zEntSimpleObjEventCB;
  obj->soundSourcesPhysics.Init(asset->SoundsPhysics(), obj->id);

  // The automatic animation, started once.
  const xAnimTable* table = model && model->Anim ? model->Anim->Table : nullptr;
  // Runs when the table's first state carries this exact name and the model has an animation
  // player. The misc flag records that it was done, so a second initialisation does not restart
  // the animation.
  if (!(obj->miscflags & kEntMiscAutoAnim) && static_cast<u64>(asset->ent.modelInstance.modelPrototypeID) != 0 &&
      table && table->StateList && table->StateList->Name &&
      std::strcmp(table->StateList->Name, "xEntAutoEventSimple") == 0 && model->Anim->NumSingle > 0) {
    xAnimPlaySetState(&model->Anim->Single[0], table->StateList, 0.0f);
    obj->miscflags |= kEntMiscAutoAnim;
  }

  zEntReset(obj);
  // When the caller declines a destructible, the pointer is left untouched. Otherwise it is
  // cleared first, and an object with no model, no record for one or another base type keeps null.
  if (makeDestructible) {
    obj->destructible = nullptr;
    if (model && static_cast<u64>(asset->Destructible) != 0 && obj->baseType == zEntSimpleObj::kRTTID)
      zDestructible_Init(asset->Destructible, obj->destructible, obj, 0);
  }
  // Has the last word on collType and chkby, after both CollisionReset and zEntReset have run.
  CollisionAsRecorded(obj);
  obj->settleTimer = asset->ent.physicsData.settleTimer;
  obj->notifyOnAnimEnd = obj->modelSwapped = obj->isTrackingEnabled = obj->isTrackingEngaged = false;
  obj->trackedPlayerIndex = -1;
  obj->trackingAxis = eTrackingAxisXZ;
}

void zEntSimpleObj_Setup(zEntSimpleObj* obj) {
  World::xJQModel* model = obj->jqModel.data;
  if (model) {
    zEntSetup(obj);
    // Models whose render data changes by itself are refreshed each frame.
    bool changing = model->mModelArt.model.renderCustomizerCount > 0;
    if (obj->atbl) {
      ForEachRenderable(obj, [&](Graphics::Renderable* r) {
        if (r->GetGeometry() && r->GetGeometry()->type == Graphics::Node::T_StaticGeometry) changing = true;
      });
      if (model->visModel.locUVInfo.flags != 0) changing = true;
    }
    if (changing) obj->sflags |= zEntSimpleObj::kRenderEachFrame;
    if (!(obj->sflags & zEntSimpleObj::kRenderEachFrame)) {
      // The render data is brought up to date once before the updater is taken away. Whatever
      // makes the model move later must put the default updater back, as DrivePrep and the
      // tracking and texture blend events do.
      model->UpdateRender();
      model->UpdaterSwitch(&World::g_modelUpdateNone);
    }
  }
  const Vuva::xSimpleObjAsset* a = obj->simpleAsset;
  if (a && a->ForceUpdateDistance) SetUpdateDistance(obj, a->ForceUpdateDistanceValue);
  obj->TransparentHelper.Reset(obj, a && a->GoTransparent);
}

// Leaving FacePlayer clears its own bit but not kRenderEachFrame, because zEntSimpleObj_Setup and
// the texture blend event set that bit for reasons of their own.
void zEntSimpleObj_SetOrientation(zEntSimpleObj* obj, SimpObjOrientationType type) {
  if (type == FacePlayer)
    obj->sflags |= zEntSimpleObj::kFacePlayer | zEntSimpleObj::kRenderEachFrame;
  else
    obj->sflags &= ~static_cast<u32>(zEntSimpleObj::kFacePlayer);
  const s32 mode = CameraRelativeOf(type);
  ForEachRenderable(obj, [mode](Graphics::Renderable* r) { r->AmendCameraRelative(mode); });
}

void zEntSimpleObj_Reset(zEntSimpleObj* obj, xScene*) {
  const Vuva::xSimpleObjAsset* a = obj->simpleAsset;
  if (!a) return;
  // The recorded model returns if either the destructible or an event replaced it. This comes
  // before the orientation call, which has to reach the renderables of the restored model.
  if ((obj->destructible && obj->destructible->didSwapModel) || obj->modelSwapped)
    obj->jqModel.SwapRenderModel(a->ent.modelInstance);
  obj->modelSwapped = false;
  World::xJQModel* model = obj->jqModel.data;  // the swap replaced it
  zEntSimpleObj_SetOrientation(obj, OrientationOf(a));
  if (obj->destructible) zDestructible_Reset(obj->destructible, obj);
  if (model) {
    if (!(obj->flags & eEntFlag_Visible)) xEntShow(obj);
    obj->pflags = 0;
    // The two calls work as a pair: the first restores penby and the recorded type, the second
    // settles whether collision is on.
    CollisionReset(obj);
    CollisionAsRecorded(obj);
    obj->collisionOn = a->Collision & 3;
    zEntReset(obj);
    obj->eventFunc = zEntSimpleObjEventCB;
    model->ResetColorMultiplier(a->ent.modelInstance, false);
    obj->settleTimer = a->ent.physicsData.settleTimer;
    obj->TransparentHelper.Reset(obj, a->GoTransparent);
  }
  // Outside the model test, so tracking and its sound end even for an object that has no model.
  StopTracking(obj);
  obj->trackingAxis = eTrackingAxisXZ;
}

void zEntSimpleObj_DebugReset(zEntSimpleObj* obj, xScene* scene) {
  zEntDebugReset(obj);
  zEntSimpleObj_Reset(obj, scene);
  if (obj->simpleAsset) {
    obj->linkArray = &obj->simpleAsset->EventLinksNew;
    zEntSimpleObj_SetOrientation(obj, OrientationOf(obj->simpleAsset));
  }
}

void zEntSimpleObj_Update(zEntSimpleObj* obj, xScene* scene, float dt) {
  // Runs before the facing and tracking steps, so the rotations they write build on the matrix it
  // leaves.
  xEntUpdate(obj, scene, dt);
  World::xJQModel* model = obj->jqModel.data;
  if (model && (obj->sflags & zEntSimpleObj::kFaceCamera)) {
    if (const zCam* cam = zViewportGetCamera(static_cast<int>(obj->orientRef))) {
      xMat3x3 rot;
      xMat3x3LookAt(&rot, &cam->mat.pos, &model->Mat.pos);
      SetRotation(model, rot);
    }
  }
  // FacePlayer (0x40) looks from the object at itself: no direction, the
  // rotation stays as it is.
  obj->TransparentHelper.Update(dt, obj);
  if (obj->isTrackingEnabled) zEntSimpleObj_TrackPlayerUpdate(obj, dt);
}

// Picks a player, measures how far the model's forward axis is off, and turns it by a limited
// step. The current angles are read back from the matrix on each call, so no angle is stored
// between frames.
void zEntSimpleObj_TrackPlayerUpdate(zEntSimpleObj* obj, float dt) {
  World::xJQModel* model = obj->jqModel.data;
  if (!model) return;
  const xVec3 at = model->Mat.pos;
  // Scores are negated squared distances, so this start value is also the range: a new player must
  // be within 100 units horizontally to be chosen.
  float best = -10000.0f;
  int chosen = -1;
  xVec3 target{};
  for (int i = 0; i < zPlayerCount(); ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p || !p->IsActive()) continue;
    const xVec3 pos = p->GetPosition();
    const float dx = pos.x - at.x, dz = pos.z - at.z;
    const float d2 = dx * dx + dz * dz;
    // Skips players more than 10 units above or below, and those within 1 unit horizontally. The
    // second test also keeps the horizontal distance used as a divisor below away from zero.
    if (std::fabs(pos.y - at.y) > 10.0f || d2 < 1.0f) continue;
    // The bonus keeps the object from flickering between two players at similar range. One tracked
    // at 10 units scores -100 + 25 = -75, so a rival must come nearer than about 8.66 units to
    // take over.
    const float score = -d2 + (i == obj->trackedPlayerIndex ? 25.0f : 0.0f);
    if (score > best) {
      best = score;
      chosen = i;
      target = pos;
    }
  }
  if (chosen != obj->trackedPlayerIndex) {
    const unsigned long long id = obj->id;
    if (chosen >= 0)
      OSReport("Simple object %016llx: tracking player %d\n", id, chosen + 1);
    else
      OSReport("Simple object %016llx: tracking nobody\n", id);
  }
  obj->trackedPlayerIndex = chosen;

  // With nobody chosen the differences stay 0, which disengages the turning below and stops its
  // sound. The object keeps the rotation it has.
  float yaw = 0, yawDelta = 0, pitch = 0, pitchDelta = 0;
  if (chosen >= 0) {
    const xVec3 fwd = model->Mat.at;
    const xVec3 d{target.x - at.x, target.y - at.y, target.z - at.z};
    if (obj->trackingAxis != eTrackingAxisXZ) {
      // Equals the arcsine of the forward axis' height, assuming unit length: 0.5 / 0.866 gives
      // about 0.524 radians, or 30 degrees. The small term avoids dividing by zero when the axis
      // points straight up or down.
      pitch = std::atan(fwd.y / std::sqrt(1.0f - fwd.y * fwd.y + 1e-10f));
      pitchDelta = Wrap(std::atan(d.y / std::sqrt(d.x * d.x + d.z * d.z)) - pitch);
    }
    if (obj->trackingAxis != eTrackingAxisY) {
      // Yaw is measured from +z towards +x, so a forward axis along +x gives pi/2. The target's
      // yaw uses the same argument order.
      yaw = std::atan2(fwd.x, fwd.z);
      yawDelta = Wrap(std::atan2(d.x, d.z) - yaw);
    }
  }

  constexpr float t = zEntSimpleObj::kTrackingThreshold;
  // One axis beyond the threshold is enough to engage, but both must fall below it to disengage.
  // The sound is therefore started once per turn and not once per frame.
  if (!obj->isTrackingEngaged && (std::fabs(yawDelta) > t || std::fabs(pitchDelta) > t)) {
    obj->isTrackingEngaged = true;
    obj->trackingSound.Play(obj->id, obj->simpleAsset->PlayerTrackingSoundSource,
                            static_cast<const World::xJQEntity*>(obj));
  } else if (obj->isTrackingEngaged && std::fabs(yawDelta) < t && std::fabs(pitchDelta) < t) {
    obj->isTrackingEngaged = false;
    obj->trackingSound.Stop(false);
  }
  // The last bit of error, under about 0.1 degree, is left in place and not corrected.
  if (!obj->isTrackingEngaged) return;

  // Limits each axis to half a turn per second. At a dt of 1/60 the step is at most about 0.052
  // radians, or 3 degrees, and a smaller remaining difference is covered exactly.
  const float limit = xPI * dt;
  const float yawStep = std::fmax(-limit, std::fmin(limit, yawDelta));
  const float pitchStep = std::fmax(-limit, std::fmin(limit, pitchDelta));
  xMat3x3 rot;
  switch (obj->trackingAxis) {
    case eTrackingAxisXZ:
      // The matrix is rebuilt from the whole yaw and not from the step, so a tilt the model had is
      // dropped on this axis setting.
      xMat3x3RotY(&rot, yaw + yawStep);
      break;
    case eTrackingAxisY: {
      const xVec3 axis = model->Mat.left;
      xMat3x3Rot(&rot, &axis, -(pitch + pitchStep));
      break;
    }
    case eTrackingAxisXZY:
      // Pitch counts upwards as positive in the measurements above and is negated for the matrix.
      // Roll is set to 0.
      xMat3x3Euler(&rot, yaw + yawStep, -(pitch + pitchStep), 0.0f);
      break;
  }
  SetRotation(model, rot);
  // Called after the new rotation is in the matrix, so it does not work from the old one.
  if (obj->isDriving) obj->DriveMoved();
}

void zEntSimpleObj::UpdateRender() {
  World::xJQModel* model = jqModel.data;
  if (!model) return;
  // Otherwise the data from the single refresh in zEntSimpleObj_Setup stays in use.
  if ((sflags & kRenderEachFrame) || (vazUruvir && vazUruvir->driver)) model->UpdateRender();
}

void zEntSimpleObj::EndOfAnimNotification() {
  // The flag is not cleared after sending, so it holds until another AnimPlay or AnimPlayLoop
  // event rewrites it.
  if (!notifyOnAnimEnd) return;
  Vuva::EventAny p(4);
  p.SetU32(0, playingAnimIndex);
  zEntEvent(this, this, eEvent_AnimEndWithIndex, &p);
}


void zEntSimpleObj::PerformDestructibleUpdate() {
  if (!destructible || !destructible->swapModel) return;
  if (jqModel.data && destructible->modelInstanceSwap) jqModel.SwapRenderModel(*destructible->modelInstanceSwap);
  // The request is cleared even when there was no model to swap. didSwapModel is what
  // zEntSimpleObj_Reset reads to bring the recorded model back.
  destructible->swapModel = false;
  destructible->didSwapModel = true;
}

bool zEntSimpleObj::DrivePrep(World::xJQEntity* driver) {
  // Set-up may have removed the updater from a model that did not change; once the object rides a
  // driver, its model has to follow.
  if (jqModel.data) jqModel.data->UpdaterSwitch(&World::g_modelUpdateDefault);
  return xEnt::DrivePrep(driver);
}

void xEntSetMagnetic(xEnt* ent, bool on) {
  if (on)
    ent->moreFlags |= 0x200;
  else
    ent->moreFlags &= static_cast<u16>(~0x200u);
}

// Collects the static objects during the walk and updates them after it, so xEntUpdate does not
// run while the scene's list is being visited.
void zEntSimpleObj_MgrInit() {
  std::vector<zEntSimpleObj*> statics;
  ForEachSimpleObject([&](zEntSimpleObj* o) {
    if (o->sflags & zEntSimpleObj::kOutOfSplit) return;
    World::xJQModel* model = o->jqModel.data;
    // A destructible, an animation table or player, a non-zero mass, a forced flag or a missing
    // model each make the object dynamic, and it is then left out of this pass.
    const bool dynamic = o->destructible || (o->miscflags & 0x01) || o->atbl ||
                         (o->sflags & zEntSimpleObj::kForcedDynamic) || !model || model->Anim ||
                         (o->simpleAsset && static_cast<float>(o->simpleAsset->ent.physicsData.mass) != 0.0f);
    if (dynamic) return;
    o->baseFlags |= eBaseFlag_AlwaysUpdate;
    statics.push_back(o);
  });
  // A step of zero time lets the update do its work without advancing anything by elapsed time.
  for (zEntSimpleObj* o : statics) xEntUpdate(o, globals.sceneCur, 0.0f);
}

void zEntSimpleObj_MgrCustomUpdate(zScene* scene, float dt) {
  ForEachSimpleObject([&](zEntSimpleObj* o) {
    // A culled object skips the whole update, so its tracking and its fades stand still until it
    // is visible to the cull again.
    if (o->baseFlags & (eBaseFlag_DistanceCulled | eBaseFlag_BSPCulled)) return;
    zEntSimpleObj_Update(o, scene, dt);
  });
}

void zEntSimpleObj_SceneExit() {
  // The objects still exist at this point and their destructor runs the same clean-up later, so
  // both calls have to tolerate a second run.
  ForEachSimpleObject([](zEntSimpleObj* o) {
    if (o->trackingSound.IsPlaying()) o->trackingSound.Stop(true);
    o->soundSourcesPhysics.CleanUp();
  });
}

void zEntSimpleObjEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* o = dynamic_cast<zEntSimpleObj*>(to);
  if (!o || !o->simpleAsset) return;
  // Events that the destructible sent itself are not handed back to it, which would otherwise feed
  // its own messages into it again.
  if (o->destructible && !zDestructible_SentByDestructible(event, params)) {
    zDestructible_EventCB(o, from, o->destructible, event, params);
    // Any model swap is carried out at once, before the model pointer is read for the switch
    // below.
    o->PerformDestructibleUpdate();
  }
  // The drive-link events; without parameters "DrivenBy" attaches at no bone.
  if (zDriveEvent(o, from, event, params, -1)) return;
  World::xJQModel* model = o->jqModel.data;
  switch (event) {
    case eEvent_Visible:
    case eEvent_FastVisible: xEntShow(o); break;
    case eEvent_Invisible:
    case eEvent_FastInvisible: xEntHide(o); break;
    case eEvent_Collision_Visible_On:
      CollisionOn(o);
      xEntShow(o);
      break;
    case eEvent_Collision_Visible_Off:
      xEntHide(o);
      CollisionOff(o);
      break;
    case eEvent_CollisionOn: CollisionOn(o); break;
    case eEvent_CollisionOff: CollisionOff(o); break;
    case zEntSimpleObj::eEvent_CollisionReset: CollisionReset(o); break;
    case eEvent_Reset: zEntSimpleObj_Reset(o, globals.sceneCur); break;
    case eEvent_DebugReset: zEntSimpleObj_DebugReset(o, globals.sceneCur); break;
    case zEntSimpleObj::eEvent_ResetInPlace: {
      const xVec3 kept = o->GetPosition();
      zEntSimpleObj_Reset(o, globals.sceneCur);
      if (model) model->Mat.pos = kept;
      if (o->frame) o->frame->oldmat.pos = kept;
      break;
    }
    case zEntSimpleObj::eEvent_SceneBegin:
      if (o->destructible) zDestructible_RegisterFX(o->destructible);
      break;
    case zEntEvents::AnimPlay:
    case zEntEvents::AnimPlayLoop:
      // The parameters hold the animation index at byte 0 and the wish for an end notice at byte
      // 16. Without parameters no notice is sent.
      o->notifyOnAnimEnd = params && params->Bool(16);
      o->playingAnimIndex = params ? params->U32(0) : 0;
      o->isLinkComeBackToMe = true;
      zEntAnimEvent(o, event, params);
      break;
    case zEntEvents::AnimPlayMaybe:
    case zEntEvents::AnimPlayRandom:
    case zEntEvents::AnimStop:
    case zEntEvents::AnimPause:
    case zEntEvents::AnimResume:
    case zEntEvents::AnimTogglePause: zEntAnimEvent(o, event, params); break;
    case zEntSimpleObj::eEvent_SetMagneticOn: xEntSetMagnetic(o, true); break;
    case zEntSimpleObj::eEvent_SetMagneticOff: xEntSetMagnetic(o, false); break;
    case zEntSimpleObj::eEvent_UVAnimStart:
      if (model) model->renderCustomizerMask |= 0x1E;
      break;
    case zEntSimpleObj::eEvent_UVAnimStop:
      // UV animation uses bits 1 to 4, and texture animation those plus bit 0. Stopping UV
      // animation after a texture start leaves 0x1F & ~0x1E = 0x01, so the lowest bit stays on.
      if (model) model->renderCustomizerMask &= ~0x1Eu;
      break;
    case zEntSimpleObj::eEvent_TextureAnimStart:
      if (model) model->renderCustomizerMask |= 0x1F;
      break;
    case zEntSimpleObj::eEvent_TextureAnimStop:
      if (model) model->renderCustomizerMask &= ~0x1Fu;
      break;
    case zEntSimpleObj::eEvent_SwapModel:
      if (model && params) {
        // Starts from the recorded instance and replaces just the prototype id, so the other
        // instance settings carry over to the new model. modelSwapped then tells the reset to undo
        // it.
        o->swappedModel = o->simpleAsset->ent.modelInstance;
        o->swappedModel.modelPrototypeID = params->U64(0);
        o->jqModel.SwapRenderModel(o->swappedModel);
        o->modelSwapped = true;
      }
      break;
    case zEntSimpleObj::eEvent_TrackPlayerEnable: {
      o->isTrackingEnabled = true;
      o->trackedPlayerIndex = -1;
      const u32 axis = params ? params->U32(0) : 1;
      // The event's numbers differ from the enum's: 0 means tilt only and 2 means both, while 1,
      // any other value or missing parameters mean turning about the vertical axis.
      o->trackingAxis = axis == 0 ? eTrackingAxisY : axis == 2 ? eTrackingAxisXZY : eTrackingAxisXZ;
      // Set-up may have switched the updater off, and the turning would then not reach the
      // rendered model.
      if (model) model->UpdaterSwitch(&World::g_modelUpdateDefault);
      break;
    }
    case zEntSimpleObj::eEvent_TrackPlayerDisable: StopTracking(o); break;
    case zEntSimpleObj::eEvent_SetSkyDome: {
      // The first flag locks the height and the second the horizontal position. With neither set
      // the mode goes back to 0.
      const bool lockY = params && params->Bool(0), lockXZ = params && params->Bool(1);
      const s32 mode = lockY && lockXZ ? Graphics::CAMERARELATIVE_TranslateLockXYZ
                       : lockY         ? Graphics::CAMERARELATIVE_TranslateLockY
                       : lockXZ        ? Graphics::CAMERARELATIVE_TranslateLockXZ
                                       : 0;
      ForEachRenderable(o, [mode](Graphics::Renderable* r) { r->AmendCameraRelative(mode); });
      if (model && model->mModelArt.Valid()) model->mModelArt.model.DisableLOD();
      break;
    }
    case zEntEvents::SetLightkit: {
      const World::EntityManager* mgr = World::GetEntityManager();
      const World::EntityHandleBase* h = mgr && params ? mgr->FindHandle(params->U64(0)) : nullptr;
      // The id may belong to an entity of another type; the cast then yields null and the light
      // kit is left as it was.
      if (auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr)
        xModelSetLightKit(model, &kit->lightKit);
      break;
    }
    case zEntSimpleObj::eEvent_SetUpdateDistance:
      if (params) SetUpdateDistance(o, params->F32(0));
      break;
    case zEntSimpleObj::eEvent_MakeTransparent: {
      const float alpha = params ? params->F32(0) : 1.0f, time = params ? params->F32(4) : 0.0f;
      // A positive time hands the change to the helper that zEntSimpleObj_Update advances. With no
      // time given the alpha is set directly, and without parameters it becomes 1.
      if (time > 0.0f)
        o->TransparentHelper.HandleEvent(alpha, time, 0.0f, false);
      else if (model)
        model->SetColorMulAlpha(alpha);
      break;
    }
    case zEntEvents::SetTextureBlend:
      // The blend runs over several frames, so both the flag and the updater are needed to keep
      // the render data fresh after set-up had frozen it.
      o->sflags |= zEntSimpleObj::kRenderEachFrame;
      if (model) {
        model->UpdaterSwitch(&World::g_modelUpdateDefault);
        if (params && model->mModelArt.Valid())
          model->mModelArt.textureBlend.StartTextureBlend(params->F32(0), params->F32(4), params->F32(8),
                                                         params->U64(16), params->U64(24));
      }
      break;
    case zEntSimpleObj::eEvent_SetSurface: {
      const World::EntityManager* mgr = World::GetEntityManager();
      if (params && mgr) o->pSurface = static_cast<const Vuva::SurfaceGamePlay*>(mgr->FindAsset(params->U64(0)));
      break;
    }
    case zEntSimpleObj::eEvent_ShowHideModelPart: {
      if (!params || !model) break;
      const s32 part = params->S32(4);
      // The part number comes from event data, so it is checked against the model before use. A
      // non-zero value at byte 0 hides the part and zero shows it.
      if (part < 0 || part >= model->GetPartCount()) break;
      if (params->U32(0) != 0)
        model->HidePart(part);
      else
        model->ShowPart(part);
      break;
    }
    case zEntSimpleObj::eEvent_RememberPartsVisibilities:
      if (params && model) model->rememberPartsVisibilities = params->Bool(0);
      break;
    case zEntSimpleObj::eEvent_SyncToPlayerAnim: {
      // Players count from 1; 0 stops following.
      if (!o->atbl || !params || params->U32(0) > static_cast<u32>(zPlayerCount())) break;
      const int n = static_cast<int>(params->U32(0)) - 1;
      // Must come before the new index is stored, since it finds the old player through
      // animSyncPlayer.
      LeaveSyncPlayer(o);
      o->animSyncPlayer = n;
      if (n != -1)
        if (auto* after = dynamic_cast<zNetCommonPlayer*>(zPlayerAt(n))) after->AddAnimSyncObject(o);
      break;
    }
    case zEntSimpleObj::eEvent_SwapModelToPlayerAsset: {
      // Players count from 1; 0 (no player) and numbers past the players
      // change nothing.
      const u32 n = params ? params->U32(0) : 0;
      if (n == 0 || n > static_cast<u32>(zPlayerCount()) || !model) break;
      const zNetPlayer* p = zPlayerAt(static_cast<int>(n - 1));
      if (!p || !p->asset) break;
      o->jqModel.SwapRenderModel(p->asset->modelInstance);
      // Marks the model as replaced, so that a reset returns to the recorded one.
      o->modelSwapped = true;
      break;
    }
    default: break;
  }
}
