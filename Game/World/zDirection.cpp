/*
 * Turns a placed record into a marker whose location and yaw, pitch and roll other objects can
 * query. Create goes through the constructor to Init, which hooks up events and copies the
 * record's values into native floats. Queries read those working copies, so setters affect them
 * until Setup or a reset copies the record again. The free functions at the end accept any object
 * and check its type first.
 */
#include "Game/World/zDirection.h"

#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {

constinit const Schema::Field kRotation3Fields[] = {
    SCHEMA_VALUE(Rotation3, yaw),
    SCHEMA_VALUE(Rotation3, pitch),
    SCHEMA_VALUE(Rotation3, roll),
};

constinit const Schema::Field kDirectionFields[] = {
    SCHEMA_EMBED(zDirectionAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zDirectionAsset, location),
    SCHEMA_EMBED(zDirectionAsset, direction, kRotation3Record),
    SCHEMA_EMBED(zDirectionAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kRotation3Record = SCHEMA_RECORD(Rotation3, "Rotation3", kRotation3Fields, 4);
constinit const Schema::Record kDirectionRecord = SCHEMA_RECORD(zDirectionAsset, "Direction", kDirectionFields, 8);
SCHEMA_REGISTER(kRotation3Record, Schema::kWmlCase);
SCHEMA_REGISTER(kDirectionRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zDirectionAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zDirection, zDirectionAsset>(handle, asset);
}

static const Util::RTTID_Registrar gDirectionRegistrar(Util::RTTID_Direction, nullptr, &zDirectionAsset::Create);

}  // namespace Vuva

namespace {

void DirectionEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zDirection*>(to)->HandleEvent(from, event, params);
}

}  // namespace

// With a null record Init is skipped: the marker stays at the origin with zero rotation and no
// event handler, and Setup and Reset do nothing.
zDirection::zDirection(World::EntityHandleBase* handle, const Vuva::zDirectionAsset* a) : xJQEntity(handle) {
  if (a) Init(a);
}

// The type id is compared first, so null and other kinds of object return before the dynamic_cast
// is reached.
zDirection* zDirection::Of(xBase* object) {
  return object && object->baseType == Util::RTTID_Direction ? dynamic_cast<zDirection*>(object) : nullptr;
}

void zDirection::Init(const Vuva::zDirectionAsset* a) {
  xBaseInit(this, &a->base);
  // Must be set before CopyFromAsset, which returns early while it is null. The link array below
  // also points into the record, so the record must outlive the marker.
  asset = a;
  eventFunc = DirectionEventWrapper;
  linkArray = &a->EventLinksNew;
  CopyFromAsset();
}

void zDirection::CopyFromAsset() {
  if (!asset) return;
  location = xVec3{asset->location[0], asset->location[1], asset->location[2]};
  rotation = zRotation3{asset->direction.yaw, asset->direction.pitch, asset->direction.roll};
}

void zDirection::Setup() { CopyFromAsset(); }

// Without a record even the base is left as it was; with one, values given through the setters are
// lost.
void zDirection::Reset() {
  if (!asset) return;
  xBaseReset(this, &asset->base);
  CopyFromAsset();
}

void zDirection::HandleEvent(xBase*, u32 id, Vuva::EventAny*) {
  switch (id) {
    case eEvent_Enable:
      xBaseEnable(this);
      break;
    case eEvent_Disable:
      xBaseDisable(this);
      break;
    case eEvent_Reset:
      Reset();
      break;
    case eEvent_DebugReset:
      // Virtual, so a derived marker can treat it differently; here it ends in Reset.
      DebugReset();
      break;
    default:
      break;
  }
}

void zDirection::GetDirection(xVec3& out) const {
  xMat3x3 m;
  xMat3x3Euler(&m, rotation.yaw, rotation.pitch, rotation.roll);
  out = m.at;
}

void zDirection::GetRotation(xQuat* out) const {
  xMat3x3 m;
  // Same angles and order as in GetDirection, so the quaternion and the forward vector describe
  // one orientation.
  xMat3x3Euler(&m, rotation.yaw, rotation.pitch, rotation.roll);
  xQuatFromMat(out, &m);
}

bool zDirectionGetDirection(xBase* object, xVec3& dir) {
  const zDirection* marker = zDirection::Of(object);
  if (marker) marker->GetDirection(dir);
  return marker != nullptr;
}

bool zDirectionGetLocation(xBase* object, xVec3& pos) {
  const zDirection* marker = zDirection::Of(object);
  if (marker) pos = marker->location;
  return marker != nullptr;
}

bool zDirectionGetPlace(xBase* object, xVec3& pos, float& yaw) {
  const zDirection* marker = zDirection::Of(object);
  if (!marker) return false;
  pos = marker->location;
  yaw = marker->rotation.yaw;
  return true;
}
