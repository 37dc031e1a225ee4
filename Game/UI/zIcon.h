// Icons: placed scene objects that mark a point on the HUD. An icon
// follows the object it is attached to (plus an offset), takes a slot of
// the icon tracker while it is enabled and, each frame its owner updates
// it, places that slot for every local player, faded and shrunk with the
// player's distance.
//
//   zEntEvent(icon, eEvent_Enable);       // takes a tracker slot
//   icon->UpdateAndRender(dt);            // the scene's icon pass
//   zEntEvent(icon, eEvent_Disable);      // gives the slot back
//
//   float alpha = 1, scale = 1;           // the distance rule alone
//   zIconDistanceAnim(*asset, distanceSquared, alpha, scale);
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/UI/zIconTracker.h"
#include "Platform/Types.h"

struct xBase;
namespace Vuva {
class EventAny;
}

namespace Vuva {

enum eDiatanceAnimTypes : s32 {
  eDistanceAnimTypes_FadeScale = 0,
  eDistanceAnimTypes_Scale = 1,
  eDistanceAnimTypes_Fade = 2,
  eDistanceAnimTypes_NoAnim = 3,
};

struct DistanceAnim {
  BE<float> MinDistance;
  BE<float> MaxDistance;
  u8 MinScale;  // percent
  u8 pad[3];
};

struct IconDistAnim {
  BE<s32> type;  // eDiatanceAnimTypes
  DistanceAnim anim;
};

// The icon's record (72 bytes); an objective's record starts with it.
struct Icon {
  xBaseAsset base;
  u8 Symbol;  // the icon picture; 0 draws nothing
  u8 pad0[3];
  IconDistAnim DistAnim;
  u8 pad1[4];
  BE<u64> AttachTo;
  BE<float> Offset[3];
  u8 ShowDistanceText;
  u8 pad2[3];
  LinkAsset EventLinksNew;
};
static_assert(sizeof(Icon) == 72 && offsetof(Icon, DistAnim) == 20 && offsetof(Icon, AttachTo) == 40 &&
              offsetof(Icon, Offset) == 48 && offsetof(Icon, ShowDistanceText) == 60 &&
              offsetof(Icon, EventLinksNew) == 64);

extern const Schema::Record kIconRecord;

}  // namespace Vuva

// The kinds of object an icon can follow, as found by GetTargetPosition.
enum eSupportedBaseTypes : s32 {
  eSupportedBaseTypes_None = 0,
  eSupportedBaseTypes_Player,
  eSupportedBaseTypes_NPC,
  eSupportedBaseTypes_Entity,
  eSupportedBaseTypes_Template,
  eSupportedBaseTypes_Fixed,  // carryables and drop zones: the icon stays at its offset
  eSupportedBaseTypes_Other,
};

class zIcon : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 235;

  zIcon(World::EntityHandleBase* handle, const Vuva::Icon* asset);
  ~zIcon() override;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
  static void EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  void Init(const Vuva::Icon* asset);
  virtual void Setup();
  virtual void Reset();
  void DebugReset();
  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  virtual void UpdateAndRender(float dt);
  virtual void Enable();
  virtual void Disable();
  // offset null keeps the current one; a disabled icon is enabled.
  void AttachToObject(World::xJQEntity* object, const xVec3* offset);
  void DetachFromObject();
  // The network's change of target: uid 0 detaches.
  void ProcessIconChangeAttachedMessage(u64 uid);
  // Where the target is (by its base type, kept in attachedBaseType); false
  // when it gives none. A player also lifts iconPos by its capsule height; a
  // dead NPC detaches the icon.
  bool GetTargetPosition(xBase* target, xVec3& out);
  void GetDistanceAnimStruct(s32 type, Vuva::DistanceAnim* out) const;

  const Vuva::Icon* asset = nullptr;
  xBase* target = nullptr;
  eSupportedBaseTypes attachedBaseType = eSupportedBaseTypes_None;
  xVec3 iconPos{};
  xVec3 iconOffset{};
  float iconScale = 1.0f;
  float iconAlpha = 1.0f;
  zIconTracker::IconSlot iconSlot{};
};

// The distance parameters of the animation types that use them (0-2); out
// is left alone for any other type.
void zIconGetDistanceAnimStruct(const Vuva::Icon& asset, s32 type, Vuva::DistanceAnim* out);

// Alpha and scale for a viewer at squared distance d2. Inside MinDistance
// the icon fades towards the viewer (scale unchanged); beyond it both fall
// towards MinScale, reached at MaxDistance. NoAnim, and a range that cannot
// be divided by (MinDistance 0, or MaxDistance not above MinDistance), give
// 1 and 1. Fade leaves the scale alone, Scale the alpha.
void zIconDistanceAnim(const Vuva::Icon& asset, float d2, float& alpha, float& scale);
