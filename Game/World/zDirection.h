// Direction markers: placed scene objects holding a place and a heading
// (yaw, pitch, roll) for other objects to read: where a portal puts the
// player, where an NPC looks or moves, the shadows' default direction.
//
//   if (zDirection* m = zDirection::Of(zSceneFindObject(uid))) {
//     xVec3 forward;
//     m->GetDirection(forward);
//   }
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct Rotation3 {
  BE<float> yaw, pitch, roll;
};
static_assert(sizeof(Rotation3) == 12);

struct zDirectionAsset {
  xBaseAsset base;
  BE<float> location[3];
  Rotation3 direction;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zDirectionAsset) == 48 && offsetof(zDirectionAsset, location) == 16 &&
              offsetof(zDirectionAsset, direction) == 28 && offsetof(zDirectionAsset, EventLinksNew) == 40);

extern const Schema::Record kRotation3Record;
extern const Schema::Record kDirectionRecord;

}  // namespace Vuva

struct zRotation3 {
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
};

class zDirection : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 131;

  zDirection(World::EntityHandleBase* handle, const Vuva::zDirectionAsset* asset);

  // The marker an object is, or null for anything else.
  static zDirection* Of(xBase* object);

  virtual void Init(const Vuva::zDirectionAsset* a);
  // Place and rotation from the asset again; Reset also resets the base.
  virtual void Reset();
  virtual void DebugReset() { Reset(); }
  virtual void Setup();
  virtual void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);
  virtual void SetYaw(float yaw) { rotation.yaw = yaw; }
  virtual void SetPitch(float pitch) { rotation.pitch = pitch; }
  virtual void SetRoll(float roll) { rotation.roll = roll; }
  virtual void SetLocation(const xVec3* p) { location = *p; }
  virtual void SetLocation(float x, float y, float z) { location = xVec3{x, y, z}; }
  // Yaw, pitch and roll from the vector's x, y and z.
  virtual void SetRotation(const xVec3* r) { rotation = zRotation3{r->x, r->y, r->z}; }
  virtual const xVec3& Location() const { return location; }
  virtual void GetLocation(xVec3* out) const { *out = location; }
  virtual void GetRotation(xVec3* out) const { *out = xVec3{rotation.yaw, rotation.pitch, rotation.roll}; }
  virtual void GetRotation(xQuat* out) const;
  virtual const zRotation3& Rotation() const { return rotation; }
  virtual float GetYaw() const { return rotation.yaw; }
  virtual float GetPitch() const { return rotation.pitch; }
  virtual float GetRoll() const { return rotation.roll; }

  // The forward (at) row of the rotation.
  void GetDirection(xVec3& out) const;

  const Vuva::zDirectionAsset* asset = nullptr;
  xVec3 location{};
  zRotation3 rotation;

 private:
  void CopyFromAsset();
};

// What other objects read of a marker; false (out untouched) when the object
// is no marker.
bool zDirectionGetDirection(xBase* object, xVec3& dir);
bool zDirectionGetLocation(xBase* object, xVec3& pos);
// Its location and the yaw (about +Y) it faces.
bool zDirectionGetPlace(xBase* object, xVec3& pos, float& yaw);
