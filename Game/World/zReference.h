// References: a scripted indirection. A reference stands for another scene
// object that scripts can change at run time: events sent to it go on to the
// object it points at, and "SetReference" and "CopyReference" re-point it.
// The reference is saved and loaded with the game by the object's uid; a
// scene reset leaves it pointing where it points. Main thread.
//
//   made from its record by the type row's create routine
//   ref->Setup();                        // scene set-up: the initial object
//   zEntEvent(ref, eEvent_Open);         // reaches ref->current
//   zReferenceSave(ref, &s); zReferenceLoad(ref, &s);
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class xSerial;

namespace Vuva {

struct zReferenceAsset {
  xBaseAsset base;
  BE<u64> initial;  // the object referenced at scene set-up; 0 none

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zReferenceAsset) == 24 && offsetof(zReferenceAsset, initial) == 16);

extern const Schema::Record kReferenceRecord;

}  // namespace Vuva

class zReference : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 249;

  // The two events a reference handles itself (xStrHash of the names).
  enum Event : u32 {
    eEvent_SetReference = 0xC6EDA5CD,   // current = the object the parameter's uid names
    eEvent_CopyReference = 0xC52BDB26,  // current = the named reference's current
  };

  zReference(World::EntityHandleBase* handle, const Vuva::zReferenceAsset* asset);

  // The initial object found by uid (none when absent).
  void Setup();

  const Vuva::zReferenceAsset* asset = nullptr;
  xBase* current = nullptr;
  // Set while an event goes on to current: a chain of references that comes
  // back here stops.
  bool forwarding = false;
};

void zReferenceInit(zReference* ref, const Vuva::zReferenceAsset* asset);
void zReferenceEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
// The base state, then current's uid (0 for none).
void zReferenceSave(zReference* ref, xSerial* s);
// The mirror of the save; a uid naming no scene object loads as none.
void zReferenceLoad(zReference* ref, xSerial* s);
