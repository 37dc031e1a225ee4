/*
 * Builds live triggers from their records, finds which cameras, points and segments touch them,
 * and reports changes as events. zTriggerInit prepares an object on its own; zSceneSetupTriggers
 * later resolves polygon volumes and gives listed triggers an entry that caches centre and squared
 * radius and remembers who is inside. Code that moves or reshapes a trigger must refresh that
 * entry through UpdateTriggerEntry. The camera pass compares the present test with the remembered
 * bit, so staying inside sends nothing more, while the kill test walks just the front part of the
 * list. zTriggerSceneExit cuts the triggers' back pointers before it frees the entries.
 */
#include "Game/Scene/zTrigger.h"

#include "Core/Wii/iMath3.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zTriggerEntity.h"
#include "Game/Scene/zTriggerOnScreen.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/World/zPolygonalVolume.h"
#include "Game/World/zVazUruvinLink.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

// The id occupies the first 8 bytes of the shape union, so it is loaded as one big-endian integer
// from the raw bytes; going through the float elements would convert them and lose the id.
u64 TriggerJQBase::BoundsID() const { return Platform::LoadBE<u64>(reinterpret_cast<const u8*>(Shape)); }

// The shape and direction unions are declared member by member at their
// offsets: a record sets the members its subtype reads.
constinit const Schema::Field kTriggerJQBaseFields[] = {
    SCHEMA_EMBED(TriggerJQBase, base, kxBaseAssetRecord),
    SCHEMA_VALUE(TriggerJQBase, subtype),
    SCHEMA_VALUE(TriggerJQBase, Targettable),
    SCHEMA_VALUE(TriggerJQBase, OneShot),
    SCHEMA_EMBED(TriggerJQBase, EventLinksNew, kLinkAssetRecord),
    ::Schema::ValueField<float[12]>("Transform", TriggerJQBase::kShapeAt),
    ::Schema::ValueField<float[3]>("Center", TriggerJQBase::kShapeAt),
    ::Schema::ValueField<float>("Radius", TriggerJQBase::kRadiusAt),
    ::Schema::ValueField<float>("Height", TriggerJQBase::kHeightAt),
    ::Schema::ValueField<u64>("BoundsID", TriggerJQBase::kShapeAt),
    ::Schema::ValueField<float[3]>("Dir", TriggerJQBase::kDirAt),
    SCHEMA_VALUE(TriggerJQBase, DirFlag),
};
constinit const Schema::Record kTriggerJQBaseRecord =
    SCHEMA_RECORD(TriggerJQBase, "TriggerJQBase", kTriggerJQBaseFields, 8);

namespace {
constinit const Schema::Field kTriggerFields[] = {
    SCHEMA_EMBED(zTriggerAsset, head, kTriggerJQBaseRecord),
    SCHEMA_VALUE(zTriggerAsset, Team),
    SCHEMA_VALUE(zTriggerAsset, KillTrigger),
    SCHEMA_VALUE(zTriggerAsset, KillType),
};
}  // namespace

constinit const Schema::Record kTriggerRecord = SCHEMA_RECORD(zTriggerAsset, "TriggerJQ", kTriggerFields, 8);
SCHEMA_REGISTER(kTriggerRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zTriggerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zTrigger, zTriggerAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTriggerRegistrar(Util::RTTID_TriggerJQ, nullptr, &zTriggerAsset::Create);

}  // namespace Vuva

zTriggerListEntry* zTrigger::gTriggerList = nullptr;
int zTrigger::gTriggerListSize = 0;
// Entries 0 to gKillTriggerListSize - 1 are kill triggers and the rest up to gTriggerListSize are
// ordinary ones. AddToList keeps this split, and the kill test relies on it to stop early.
int zTrigger::gKillTriggerListSize = 0;

namespace {

constexpr u32 kTriggerReset = 0xA8B93047, kTriggerDebugReset = 0x389E01C0;
constexpr float kDefaultReverbFade = 0.5f;
// The culling radius a shape without one answers.
constexpr float kNoUpdateRadius = -1.0f;

float TriggerDot(const xVec3& a, const xVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
xVec3 TriggerSub(const xVec3& a, const xVec3& b) { return xVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The box frame of a record: its transform's columns are right, up, at and
// the position.
void BoxFrameFromAsset(xMat4x3& m, const Vuva::TriggerJQBase* a) {
  // The record stores rows, the frame wants columns: the position is Transform(0, 3), (1, 3), (2,
  // 3), which are Shape[3], [7] and [11]. The axes keep their length, which is the full size of
  // the box along them.
  xMat4x3Identity(&m);
  m.left = xVec3{a->Transform(0, 0), a->Transform(1, 0), a->Transform(2, 0)};
  m.up = xVec3{a->Transform(0, 1), a->Transform(1, 1), a->Transform(2, 1)};
  m.at = xVec3{a->Transform(0, 2), a->Transform(1, 2), a->Transform(2, 2)};
  m.pos = xVec3{a->Transform(0, 3), a->Transform(1, 3), a->Transform(2, 3)};
}

// Puts the frame back to the placed one, undoing what a driver did to it. The other shapes take
// nothing from the record here and keep the frame they have.
void FrameFromAsset(zTrigger* t) {
  if (t->triggerSubType == eTriggerShape_Box) {
    BoxFrameFromAsset(t->mat, t->asset);
  } else if (t->triggerSubType == eTriggerShape_Sphere) {
    xMat4x3Identity(&t->mat);
    t->mat.pos = t->asset->Center();
  }
}

// True when an enabled link listens for either event. A null link table or an empty one gives
// false.
bool LinkHasSource(const Vuva::LinkAsset* links, u32 a, u32 b) {
  for (u32 i = 0; links && i < links->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& l = links->EventLinksArray.data.Get()[i];
    const u32 src = static_cast<u32>(l.srcEvent.type.Get());
    if (!l.disabled && (src == a || src == b)) return true;
  }
  return false;
}

// The cast turns an object of another type into null, so a wrong uid in the record counts as no
// volume.
zPolygonalVolume* FindVolume(u64 uid) { return dynamic_cast<zPolygonalVolume*>(zSceneFindObject(uid)); }

// The polygon trigger's volume; a trigger without one tests as a sphere.
void LookUpVolume(zTrigger* t) {
  if (t->triggerSubType != eTriggerShape_Polygon) return;
  t->polygonBounds = FindVolume(t->asset->BoundsID());
  if (!t->polygonBounds) t->triggerSubType = eTriggerShape_Sphere;
}

// Where the segment start + t (end - start), 0 <= t <= 1, crosses the plane
// coordinate axis = value; the other two coordinates there.
bool RayHitsPlane(const float S[3], const float E[3], int axis, float value, float& u, float& v) {
  const float d = E[axis] - S[axis];
  // A segment parallel to the plane has no single crossing, and the division below would be by
  // zero. Otherwise, from -1 to 1 against the plane at -0.5, t is 0.5 / 2 = 0.25.
  if (d == 0.0f) return false;
  const float t = (value - S[axis]) / d;
  if (t < 0.0f || t > 1.0f) return false;
  // The two other axes in cyclic order: axis 1 gives u on axis 2 and v on axis 0. The caller
  // checks both against the same range, so their order does not matter to it.
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  u = S[a] + t * (E[a] - S[a]);
  v = S[b] + t * (E[b] - S[b]);
  return true;
}

// The trigger is both sender and receiver, and the 4-byte parameter record carries the viewport
// index.
void SendCameraEvent(zTrigger* t, u32 event, int viewport) {
  Vuva::EventAny p(4);
  p.SetS32(0, viewport);
  zEntEvent(t, t, event, &p);
}

// Sums, over the three listed types, the larger of the stored asset count and the live object
// count, so the list has room whichever of the two is ahead. The types must match those that
// zSceneSetupTriggers adds.
int TriggerListCapacity(zScene* s) {
  int n = 0;
  for (u32 type : {Util::RTTID_TriggerOnScreen, Util::RTTID_TriggerJQ, Util::RTTID_TriggerBSPVisibility})
    n += std::max(xSTAssetCountByType(type), static_cast<int>(s->TypeCount(type)));
  return n;
}
// The number of allocated entries, as opposed to those in use. It is 0 while there is no list,
// which makes AddToList refuse before it touches the null pointer.
int gTriggerListCapacity = 0;

// Ties an entry and a trigger to each other. It also serves to move a trigger to another slot, so
// the back pointer is redirected and the cached centre and radius are worked out again for the new
// slot; the inside bits start from 0.
void AttachEntry(zTriggerListEntry& e, zTrigger* t) {
  e.trigger = t;
  e.entered = 0;
  t->listEntry = &e;
  t->UpdateTriggerEntry();
}

void AddToList(zTrigger* t) {
  auto& list = zTrigger::gTriggerList;
  int& size = zTrigger::gTriggerListSize;
  int& kills = zTrigger::gKillTriggerListSize;
  if (size >= gTriggerListCapacity) {
    OSReport("zSceneSetupTriggers: no room for trigger %016llx in the list of %d\n",
             static_cast<unsigned long long>(t->id), gTriggerListCapacity);
    return;
  }
  // The type is checked first because PlayerAsset() casts without a test, and the kill fields
  // belong to the player trigger's record alone.
  const bool kill = t->baseType == Util::RTTID_TriggerJQ && t->PlayerAsset()->IsKillTrigger();
  if (!kill) {
    AttachEntry(list[size++], t);
    return;
  }
  // Kill triggers stay in front: the first ordinary trigger moves to the end.
  if (size > kills) AttachEntry(list[size], list[kills].trigger);
  // With K1, A, B listed (kills 1, size 3), adding K2 first copies A to slot 3 and then takes slot
  // 1, giving K1, K2, B, A. The move has to come first or A would be lost, and the order of
  // ordinary triggers is not kept.
  AttachEntry(list[kills], t);
  ++kills;
  ++size;
}

}  // namespace

u32 zTriggerEnterEventOfPlayer(int index) {
  // 0 stands for no event, so callers can pass an index that has no player event.
  if (index < 0 || index > 15) return 0;
  // The ids run on in two separate blocks: index 8 is EnterP1 + 8, that is P9, and index 9 starts
  // again at EnterP10.
  return index < 9 ? eTriggerEvent_EnterP1 + static_cast<u32>(index)
                   : eTriggerEvent_EnterP10 + static_cast<u32>(index - 9);
}

u32 zTriggerExitEventOfPlayer(int index) {
  if (index < 0 || index > 15) return 0;
  return index < 9 ? eTriggerEvent_ExitP1 + static_cast<u32>(index)
                   : eTriggerEvent_ExitP10 + static_cast<u32>(index - 9);
}

// --- The trigger --------------------------------------------------------------------------------

zTrigger::zTrigger(World::EntityHandleBase* handle, const Vuva::zTriggerAsset* a) : xJQEntity(handle) {
  // The frame is valid even without a record, or for a shape that FrameFromAsset leaves alone.
  xMat4x3Identity(&mat);
  if (a) zTriggerInit(this, &a->head);
}

zTrigger::~zTrigger() {
  // Loops over the list skip entries with a null trigger, so the slot can stay and the other
  // entries need not move.
  if (listEntry) listEntry->trigger = nullptr;
}

// Takes the shared head of the record and keeps pointers into it, so the record must outlive the
// trigger or be replaced through DebugReset. A polygon's volume is not looked up here: until
// zSceneSetupTriggers does so, polygonBounds is null and the polygon contains no point.
void zTriggerInit(zTrigger* t, const Vuva::TriggerJQBase* a) {
  xBaseInit(t, &a->base);
  t->asset = a;
  t->triggerSubType = a->subtype;
  t->eventFunc = zTriggerEventCB;
  FrameFromAsset(t);
  t->linkArray = &a->EventLinksNew;
  t->trigDir = xVec3{0, 0, 0};
  // The direction bytes are a union and hold angles just when the flag is 1. The forward axis of
  // that rotation becomes the direction; otherwise it stays zero.
  if (static_cast<u32>(a->DirFlag) == 1) {
    xMat3x3 m;
    xMat3x3Euler(&m, a->Dir[0], a->Dir[1], a->Dir[2]);
    t->trigDir = m.at;
  }
  // Worked out once, so that asking for a reply link needs no walk through the links.
  t->hasReplyLink = LinkHasSource(t->linkArray, eTriggerEvent_EnterReply, eTriggerEvent_ExitReply);
  t->observers = NewArray<zTriggerObserver>(xMemStatic, eMemMgrTag_Trigger, zTrigger::kObserverSlots);
}

zTrigger* zTriggerFrom(xBase* object) { return dynamic_cast<zTrigger*>(object); }

bool zTrigger::PointIntersects(const xVec3& p) const {
  xIsect isx{};
  switch (triggerSubType) {
    case eTriggerShape_Box: {
      // Relative to the frame, in its axes (each divided by its squared
      // length), against the unit box around the origin.
      const xVec3 rel = TriggerSub(p, mat.pos);
      const xVec3* axes[3] = {&mat.left, &mat.up, &mat.at};
      float local[3];
      for (int k = 0; k < 3; ++k) {
        const float r = TriggerDot(*axes[k], *axes[k]);
        // An axis of length zero would divide by zero, so a box that is flat in this way contains
        // nothing.
        if (r == 0.0f) return false;
        // Dividing by the squared length gives box units. With an axis of length 4, a point 2
        // along it gives a dot product of 8, and 8 / 16 = 0.5, exactly on the face.
        local[k] = TriggerDot(rel, *axes[k]) / r;
      }
      const xBox box{xVec3{0.5f, 0.5f, 0.5f}, xVec3{-0.5f, -0.5f, -0.5f}};
      const xVec3 q{local[0], local[1], local[2]};
      iBoxIsectVec(&box, &q, &isx);
      // A value of 0 or less counts as inside, so the surface belongs to the shape.
      return isx.penned <= 0.0f;
    }
    case eTriggerShape_Sphere: {
      // The centre comes from the frame, not the record, so a driven sphere is tested where it is
      // now.
      const xSphere s{mat.pos, asset->Radius()};
      iSphereIsectVec(&s, &p, &isx);
      return isx.penned <= 0.0f;
    }
    case eTriggerShape_Cylinder: {
      const xCylinder c{asset->Center(), asset->Radius(), asset->Height()};
      iCylinderIsectVec(&c, &p, &isx);
      return isx.penned <= 0.0f;
    }
    case eTriggerShape_Circle: {
      const xSphere s{asset->Center(), asset->Radius()};
      iSphereIsectVec(&s, &p, &isx);
      return isx.penned <= 0.0f;
    }
    case eTriggerShape_Polygon:
      return polygonBounds && polygonBounds->IsPointInVolume(&p);
    default:
      return false;
  }
}

void zTrigger::GetCenter(xVec3* out) const {
  // A polygon has no centre of its own, so the middle of its volume's bounds is used.
  if (triggerSubType == eTriggerShape_Polygon && polygonBounds) {
    const xVec3& lo = polygonBounds->lower;
    const xVec3& hi = polygonBounds->upper;
    *out = xVec3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    return;
  }
  *out = mat.pos;
}

// For a box this is the full diagonal, twice the distance from centre to corner: a cube of side 2
// gives sqrt(12), about 3.46, while its corners lie 1.73 away. The excess only makes culling more
// cautious.
float zTrigger::GetUpdateRadius() const {
  if (triggerSubType == eTriggerShape_Box)
    return std::sqrt(TriggerDot(mat.left, mat.left) + TriggerDot(mat.up, mat.up) + TriggerDot(mat.at, mat.at));
  if (triggerSubType == eTriggerShape_Sphere) return asset->Radius();
  return kNoUpdateRadius;
}

float zTrigger::GetUpdateDistance() const {
  const float r = GetUpdateRadius();
  return r > 0.0f ? r + kCullMargin : r;
}

// Must run after a change to the frame, shape or volume, since culling reads the cached values. It
// does nothing for a trigger outside the list.
void zTrigger::UpdateTriggerEntry() {
  if (!listEntry) return;
  GetCenter(&listEntry->center);
  const float d = GetUpdateDistance();
  // A sphere of radius 10 gives a distance of 30 and stores 900. The -1 of a shape without a
  // radius is stored as it is, because squaring it would give 1 and turn "never culled" into a
  // tiny radius.
  listEntry->radius2 = d > 0.0f ? d * d : d;
}

void zTrigger::Update(float) {
  if (!listEntry) return;
  // At most four cameras: their bits 2 to 5 end just below 0x40, where the players' bits begin in
  // the same word.
  const int cameras = std::clamp(zViewportNS::splitscreenCount, 0, 4);
  for (int i = 0; i < cameras; ++i) {
    const zCam* cam = zViewportGetCamera(i);
    // The entry is checked again for each camera, because an event sent for the one before can run
    // other code.
    if (!cam || !listEntry) continue;
    const u32 bit = 1u << (2 + i);
    const bool inside = PointIntersects(cam->mat.pos);
    if (inside && !(listEntry->entered & bit)) {
      // The bit changes before the event goes out, so code that runs in response already sees the
      // new state and a nested pass does not send the event twice.
      listEntry->entered |= bit;
      SendCameraEvent(this, eTriggerEvent_EnterCamera, i);
    } else if (!inside && (listEntry->entered & bit)) {
      listEntry->entered &= ~bit;
      SendCameraEvent(this, eTriggerEvent_ExitCamera, i);
    }
  }
}

u32 zTrigger::GetKillTriggerType() const { return PlayerAsset()->KillType; }

// Duplicates are not looked for: a delegate added twice takes two slots and is called twice.
bool zTrigger::AddObserver(const zTriggerObserver& observer) {
  for (int i = 0; observers && i < kObserverSlots; ++i)
    if (observers[i].IsNull()) {
      observers[i] = observer;
      return true;
    }
  return false;
}

// Clears every matching slot, so one call also undoes a repeated AddObserver.
void zTrigger::RemoveObserver(const zTriggerObserver& observer) {
  for (int i = 0; observers && i < kObserverSlots; ++i)
    if (observers[i] == observer) observers[i].Clear();
}

void zTriggerReset(zTrigger* t) {
  // With the bits cleared, a camera that is still inside sends its enter event again on the next
  // pass, with no exit event before it.
  if (t->listEntry) t->listEntry->entered = 0;
  xBaseReset(t, &t->asset->base);
  FrameFromAsset(t);
  if (t->triggerSubType == eTriggerShape_Polygon && t->polygonBounds) t->polygonBounds->Reset();
  // Comes last because the centre is read from the frame or the polygon bounds, and both have just
  // been restored.
  t->UpdateTriggerEntry();
}

// Looks the record up again by id, so a reloaded record takes effect. When none is found the
// trigger keeps its present record and is simply reset.
void zTrigger::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::TriggerJQBase*>(mgr->FindAsset(id)) : nullptr) {
    asset = a;
    xBaseReset(this, &a->base);
    triggerSubType = a->subtype;
    linkArray = &a->EventLinksNew;
    // Has to follow the subtype, which it tests and may change to a sphere, and precede the reset,
    // which uses the volume and the final shape.
    LookUpVolume(this);
  }
  zTriggerReset(this);
}

// --- Driving ------------------------------------------------------------------------------------

void zTrigger::DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone) {
  const xMat4x3* parent = driver ? driver->DriveGetCurMat(-1) : nullptr;
  if (!parent) return;
  xMat4x3 inverse;
  // The driver's inverse frame at this moment is stored in the link; multiplied later by the
  // driver's current frame it leaves just the movement since attachment.
  xMat4x3OrthoInv(&inverse, parent);
  xMat3x3 axes;
  xMat3x3Normalize(&axes, parent);
  xVec3 angles;
  xMat3x3GetEuler(&axes, &angles);
  // angles.x is the rotation about the vertical axis, the same component DriveCauseMove feeds to
  // xMat3x3RotY.
  zVazUruvinLink::AddChild(driver, this, &inverse, flags, angles.x, newBone, childBone);
}

void zTrigger::DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3*, xMat4x3* local, bool rotate, bool yaw,
                              float givenYaw, int, float) {
  if (!parent || !relative || !local) return;
  xMat4x3 b;
  // The driver's movement since attachment. If it was at x = 5 then and is at x = 8 now, without
  // turning, b moves by 3, and a trigger that started at x = 10 goes to 13.
  xMat4x3Mul(&b, relative, parent);
  if (rotate && !yaw) {
    // Full rotation: the whole starting frame is carried along, axes and position.
    xMat4x3Mul(&mat, local, &b);
  } else {
    // The start frame is copied before mat is written, so the result is right even if local points
    // at mat. In this branch the position follows the driver while the axes keep their starting
    // direction, unless yaw adds a turn about the vertical axis. Yaw wins when both flags are set.
    const xMat4x3 start = *local;
    mat = start;
    xMat4x3ToWorld(&mat.pos, &b, &start.pos);
    if (yaw) {
      xMat3x3 axes;
      xMat3x3Normalize(&axes, &b);
      xVec3 angles;
      xMat3x3GetEuler(&axes, &angles);
      xMat3x3 turn;
      xMat3x3RotY(&turn, angles.x - givenYaw);
      xMat3x3Mul(&mat, &mat, &turn);
    }
  }
  // A driven trigger leaves its cached centre behind, and the kill test would cull it at the old
  // place.
  UpdateTriggerEntry();
}

// --- Events -------------------------------------------------------------------------------------

void zTriggerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast is unchecked: zTriggerInit installs this callback, so the receiver is a trigger.
  auto* t = static_cast<zTrigger*>(to);
  switch (event) {
    case kTriggerReset:
      zTriggerReset(t);
      break;
    case kTriggerDebugReset:
      t->DebugReset();
      break;
    case eTriggerEvent_EnterAny:
    case eTriggerEvent_ExitAny:
      // Observers get the event id and the sender, and empty slots are passed over.
      for (int i = 0; t->observers && i < zTrigger::kObserverSlots; ++i)
        if (!t->observers[i].IsNull()) t->observers[i](event, from);
      break;
    case eTriggerEvent_Drivenby: {
      // The driver: the uid's scene object or loaded asset, or the sender
      // without a uid.
      if (!params) break;
      // Parameter layout as read here: four flags at 0 to 3, the driver's uid at 8 and the two
      // bones at 16 and 20.
      const u64 uid = params->U64(8);
      auto* driver = dynamic_cast<World::xJQEntity*>(uid ? zSceneFindObjectOrAsset(uid) : from);
      if (!driver) break;
      constexpr unsigned kBits[4] = {0x01, 0x02, 0x04, 0x80};
      // Packs the four flags into the link's bits, which are not consecutive: flags 1, 1, 0, 1
      // give 0x01 | 0x02 | 0x80 = 0x83.
      unsigned flags = 0;
      for (u32 i = 0; i < 4; ++i)
        if (params->Bool(i)) flags |= kBits[i];
      t->DriveAttach(driver, flags, params->S32(16), params->S32(20));
      break;
    }
    case eTriggerEvent_DrivenbyOn:
      t->DriveOn();
      break;
    case eTriggerEvent_DrivenbyOff:
      t->DriveOff();
      break;
    case eTriggerEvent_DrivenbyDestroy:
      t->DriveDetach();
      break;
    case eTriggerEvent_SetGlobalReverb:
      if (params) {
        const float fade = params->F32(4);
        // A fade of 0 or less selects the default instead of an instant change.
        ReverbManager::Instance().FadeAmbientTo(params->U32(0), fade > 0.0f ? fade : kDefaultReverbFade);
      }
      break;
    default:
      break;
  }
}

// --- The scene's list ---------------------------------------------------------------------------

void zSceneSetupTriggers() {
  // Frees the list of an earlier set-up, so calling this twice does not leak it or leave entries
  // pointing at old triggers.
  zTriggerSceneExit();
  zScene* s = globals.sceneCur;
  if (!s) return;
  // Volumes are resolved before any entry is filled, because AttachEntry caches a centre that
  // depends on them. Entity triggers need their volume too, although they are not put in this
  // list.
  for (u32 type : {Util::RTTID_TriggerJQ, Util::RTTID_TriggerEnt})
    for (xBase* o = s->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o))
      if (zTrigger* t = zTriggerFrom(o)) LookUpVolume(t);
  const int capacity = TriggerListCapacity(s);
  if (capacity <= 0) return;
  void* mem = Memory::AllocGlobalHeap(static_cast<u32>(sizeof(zTriggerListEntry) * capacity), Memory::GlobalHeap,
                                      eMemMgrTag_Trigger, false);
  if (!mem) return;
  zTrigger::gTriggerList = static_cast<zTriggerListEntry*>(mem);
  // The heap returns raw memory, so each entry is constructed in place; unused ones then hold a
  // null trigger.
  for (int i = 0; i < capacity; ++i) new (&zTrigger::gTriggerList[i]) zTriggerListEntry();
  gTriggerListCapacity = capacity;
  for (u32 type : {Util::RTTID_TriggerJQ, Util::RTTID_TriggerOnScreen, Util::RTTID_TriggerBSPVisibility})
    for (xBase* o = s->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o))
      if (zTrigger* t = zTriggerFrom(o)) AddToList(t);
}

void zTriggerSceneUpdate(float dt) {
  // The list pointer and size are read again at each step, since Update sends events that can run
  // other code.
  for (int i = 0; zTrigger::gTriggerList && i < zTrigger::gTriggerListSize; ++i)
    if (zTrigger* t = zTrigger::gTriggerList[i].trigger) t->Update(dt);
}

void zTriggerSceneUpdateAll(float dt) {
  zTriggerSceneUpdate(dt);
  zTriggerEntity_SceneUpdate();
  zTriggerOnScreen_SceneUpdate();
}

void zTriggerSceneExit() {
  // Without this, a trigger that outlives the list would write into freed memory in its destructor
  // or in UpdateTriggerEntry. Entries of destroyed triggers are already null.
  for (int i = 0; zTrigger::gTriggerList && i < zTrigger::gTriggerListSize; ++i)
    if (zTrigger* t = zTrigger::gTriggerList[i].trigger) t->listEntry = nullptr;
  if (zTrigger::gTriggerList) Memory::FreeGlobalHeap(zTrigger::gTriggerList, Memory::GlobalHeap);
  zTrigger::gTriggerList = nullptr;
  zTrigger::gTriggerListSize = 0;
  zTrigger::gKillTriggerListSize = 0;
  gTriggerListCapacity = 0;
}

// --- Segment tests ------------------------------------------------------------------------------

bool xRayHitsTrigger(const xVec3& start, const xVec3& end, const xMat4x3& frame, bool& endInside) {
  // Works in box units, where the box runs from -0.5 to 0.5 on each axis. Cheap rejections come
  // first, then the end points, and the faces last.
  endInside = false;
  // Right, at, up in turn; local coordinates x from right, y from up, z
  // from at.
  const xVec3* axes[3] = {&frame.left, &frame.at, &frame.up};
  constexpr int kLocal[3] = {0, 2, 1};
  const xVec3 rs = TriggerSub(start, frame.pos), re = TriggerSub(end, frame.pos);
  float S[3], E[3];
  int startIn = 0, endIn = 0;
  for (int k = 0; k < 3; ++k) {
    const float r = TriggerDot(*axes[k], *axes[k]);
    if (r == 0.0f) return false;
    // s and e are still scaled by the squared axis length r, so half the box is r / 2. With an
    // axis of length 4, r is 16 and h is 8; a point 3 along it gives s = 12, outside, and 12 / 16
    // = 0.75 in box units.
    const float s = TriggerDot(*axes[k], rs), e = TriggerDot(*axes[k], re), h = r * 0.5f;
    // Both ends beyond the same face: the segment cannot reach the box.
    if ((s > h && e > h) || (s < -h && e < -h)) return false;
    if (std::fabs(s) <= h) ++startIn;
    if (std::fabs(e) <= h) ++endIn;
    S[kLocal[k]] = s / r;
    E[kLocal[k]] = e / r;
  }
  // The end is tested before the start, so a segment wholly inside reports endInside as true. One
  // that leaves the box still counts as a hit, with endInside false.
  if (endIn == 3) {
    endInside = true;
    return true;
  }
  if (startIn == 3) return true;

  const float D[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
  const float dd = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
  // The point of the segment nearest the box centre; a segment without length uses its start.
  const float t = dd > 0.0f ? std::clamp(-(S[0] * D[0] + S[1] * D[1] + S[2] * D[2]) / dd, 0.0f, 1.0f) : 0.0f;
  float closest = 0.0f;
  for (int k = 0; k < 3; ++k) closest += (S[k] + t * D[k]) * (S[k] + t * D[k]);
  // A corner lies at squared distance 3 * 0.25 = 0.75 from the centre, so a segment that stays
  // farther than 1 away misses the box.
  if (closest > 1.0f) return false;

  for (int axis = 0; axis < 3; ++axis)
    for (float face : {-0.5f, 0.5f}) {
      // From outside, a segment enters through a face its start lies beyond, so the other faces
      // are skipped.
      if (face < 0.0f ? !(S[axis] < face) : !(S[axis] > face)) continue;
      float u, v;
      if (RayHitsPlane(S, E, axis, face, u, v) && u >= -0.5f && u <= 0.5f && v >= -0.5f && v <= 0.5f) return true;
    }
  return false;
}

bool xRayHitsTrigger(const xVec3& start, const xVec3& end, const xVec3& dir, float len, const xSphere& sphere,
                     bool& endInside) {
  // dir must have unit length and len must be the distance from start to end, because t below is
  // measured along dir in world units.
  const float r2 = sphere.r * sphere.r;
  const xVec3 toEnd = TriggerSub(end, sphere.center);
  endInside = TriggerDot(toEnd, toEnd) <= r2;
  if (endInside) return true;
  const xVec3 toCentre = TriggerSub(sphere.center, start);
  if (TriggerDot(toCentre, toCentre) <= r2) return true;
  const float t = TriggerDot(toCentre, dir);
  // The nearest point would lie off the segment, so an end would be the closest, and both ends
  // have already been found outside.
  if (t < 0.0f || t > len) return false;
  const xVec3 nearest{start.x + t * dir.x - sphere.center.x, start.y + t * dir.y - sphere.center.y,
                      start.z + t * dir.z - sphere.center.z};
  // With start at the origin, dir along z, len 10, centre (3, 0, 4) and radius 4, t is 4 and the
  // squared distance 9, within 16: a hit although both ends are outside.
  return TriggerDot(nearest, nearest) <= r2;
}

bool xRayHitsTrigger(zTrigger* t, const xVec3& start, const xVec3& end, const xVec3& dir, float len,
                     bool& endInside) {
  endInside = false;
  switch (t->triggerSubType) {
    case eTriggerShape_Box:
      return xRayHitsTrigger(start, end, t->mat, endInside);
    case eTriggerShape_Sphere:
      return xRayHitsTrigger(start, end, dir, len, xSphere{t->mat.pos, t->asset->Radius()}, endInside);
    case eTriggerShape_Polygon:
      return t->polygonBounds && t->polygonBounds->RayHitsVolume(start, end, endInside);
    default:
      // Cylinders and circles have no segment test, so a segment never hits them.
      return false;
  }
}

// Returns the first hit in list order, which need not be the one nearest to start. *hit is written
// on a hit alone, so a caller must check the result before reading it.
bool zTriggerTestForKillTriggerCollision(const xVec3& start, const xVec3& end, zTrigger** hit) {
  const xVec3 d = TriggerSub(end, start);
  const float d2 = TriggerDot(d, d);
  // A segment this short counts as a point: len is 0 and dir keeps its default, which avoids
  // dividing by zero. The shape tests can then succeed just through their end-point checks.
  const float len = d2 < 1e-10f ? 0.0f : std::sqrt(d2);
  xVec3 dir{0, 0, 1};
  if (len < -1e-5f || len > 1e-5f) dir = xVec3{d.x / len, d.y / len, d.z / len};
  for (int i = 0; zTrigger::gTriggerList && i < zTrigger::gKillTriggerListSize; ++i) {
    const zTriggerListEntry& e = zTrigger::gTriggerList[i];
    zTrigger* t = e.trigger;
    // Skips entries emptied by a destroyed trigger, and disabled triggers, which must not kill.
    if (!t || !xBaseIsEnabled(t)) continue;
    const xVec3 toCentre = TriggerSub(e.center, start);
    if (e.radius2 > 0.0f && TriggerDot(toCentre, toCentre) > len * len + e.radius2) continue;
    bool endInside = false;
    if (xRayHitsTrigger(t, start, end, dir, len, endInside)) {
      if (hit) *hit = t;
      return true;
    }
  }
  return false;
}

bool zTriggerContains(xBase* trigger, const xVec3& point) {
  const zTrigger* t = zTriggerFrom(trigger);
  return t && t->PointIntersects(point);
}
