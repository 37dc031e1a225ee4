// UI groups: a screen or panel of widgets (usually UI elements). Events the
// group does not handle itself go on to its widgets (all of them, or one at
// random). A group also runs screen-to-screen navigation: it activates and
// deactivates itself through authored scripts, remembers the group it came
// from and the group it goes to next, and hands over to that group once its
// deactivation script has played out.
//
//   zUIGroupSetup(group);                               // widgets resolved (scene set-up)
//   Vuva::EventAny p(24);                               // p0-p3 (floats), then a uid
//   p.SetF32(0, 2);                                     // the second activation script
//   zEntEvent(group, zUIGroupEvents::UIGroupActivate, &p);
//   zUIGroupUpdate(group, scene, dt);                   // counts a deactivation down
//
// Script indices travel 1-based in events (0 keeps the current one, below 0
// means none). The loading screen replaces the uid lookup and the event
// delivery while its groups run. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

struct zScene;

namespace Vuva {

// The group's asset (52 bytes).
struct UI_Group {
  xBaseAsset base;
  Schema::Array<BE<u64>> widgets;
  Schema::Array<BE<u64>> activations;    // scripts, numbered from 1 in events
  Schema::Array<BE<u64>> deactivations;  // scripts
  u8 random;
  u8 pad[3];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UI_Group) == 52 && offsetof(UI_Group, widgets) == 16 && offsetof(UI_Group, activations) == 24 &&
              offsetof(UI_Group, deactivations) == 32 && offsetof(UI_Group, random) == 40 &&
              offsetof(UI_Group, EventLinksNew) == 44);

extern const Schema::Record kUIGroupRecord;

}  // namespace Vuva

namespace zUIGroupEvents {
constexpr u32 UIGroupActivate = 0x1B0D2672;
constexpr u32 UIGroupDeactivate = 0x8F188D7B;
constexpr u32 UIGroupFinishDeactivate = 0x5114C132;
constexpr u32 UIGroupSetNextGroup = 0x98D9A3D1;
constexpr u32 UIGroupGotoNextGroup = 0x14345EEA;
constexpr u32 UIGroupGotoPreviousGroup = 0x867BC81A;
constexpr u32 UIGroupSetTransitions = 0x6A59E043;
constexpr u32 Run = 0x0015A4AF;
}  // namespace zUIGroupEvents

class zUIGroup : public World::xJQEntity {
 public:
  enum : u32 {
    kActive = 0x1,
    kHandedOver = 0x2,
    kDeactivating = 0x4,
    kGoingNext = 0x8,
    kGoingBack = 0x10,
    kRandom = 0x20,
  };
  // Finds an object by uid; null: the scene's objects.
  using LookupFn = xBase* (*)(u64 uid);
  // Delivers an event; null: zEntEvent.
  using EventFn = void (*)(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  explicit zUIGroup(World::EntityHandleBase* handle) : xJQEntity(handle) {}
  ~zUIGroup() override;

  static LookupFn lookupFunction;
  static EventFn eventFunction;

  // The applied form of an event's script index v (1-based, 0 keeps,
  // below 0 none).
  static void ChooseTransition(float v, int& member);

  const Vuva::UI_Group* asset = nullptr;
  xBase** items = nullptr;
  int count = 0;
  u32 flags = 0;
  int toPrevious = 0;
  int toNext = 0;
  int fromNext = 0;
  int nextActivateTransition = 0;
  int nextDeactivateTransition = 0;
  float deactivateTimer = 0.0f;
  zUIGroup* nextGroup = nullptr;
  zUIGroup* previousGroup = nullptr;
};

void zUIGroupInit(zUIGroup* group, const Vuva::UI_Group* asset);
void zUIGroupSetup(zUIGroup* group);
void zUIGroupUpdate(zUIGroup* group, zScene* scene, float dt);
void zUIGroupEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
