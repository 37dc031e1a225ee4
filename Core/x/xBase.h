// Base objects: every scripted game object is an xBase, an entity of the
// entity world that carries its uid, a base type, base flags, its event
// function and the links read from its asset. Objects talk only through
// events (Core/x/xEvent.h).
//
//   xBaseInit(obj, &asset->base);                 // id, type, flags; no links yet
//   obj->linkArray = &asset->EventLinksNew;       // the caller points at its links
//   obj->eventFunc = MyEventCB;
//   ...
//   xBase* other = zSceneFindObject(uid);         // null unless a scripted object
//
// Main thread only.
#pragma once

#include "Core/x/xEvent.h"
#include "Engine/World/Entity.h"

class xSerial;
namespace Vuva {
struct xBaseAsset;
struct LinkAsset;
}  // namespace Vuva
namespace World {
class TemplateEntity;
}

// An object's event function: (sender or null, receiver, event, parameters
// or null).
using xBaseEventCB = void (*)(xBase* from, xBase* to, u32 toEvent, Vuva::EventAny* toParam);

enum xBaseFlag : u16 {
  eBaseFlag_Enabled = 0x0001,
  eBaseFlag_IsEntity = 0x0020,        // an xEnt: set by entity init and set-up
  eBaseFlag_DistanceCulled = 0x0040,  // set and cleared by the scene's distance culling
  eBaseFlag_AlwaysUpdate = 0x0080,    // never culled
  eBaseFlag_BSPCulled = 0x0200,       // hidden by BSP visibility
  eBaseFlag_IsGroup = 0x0400,         // an xGroup
};

// The base type that marks a player.
constexpr u32 kBaseTypePlayer = 111;

// The classes an object marks itself as built as (xBase::classBits), each
// set by its class's constructor: the classes that per-frame passes look
// for among a scene's objects, which xClassOf takes an object as without a
// dynamic_cast.
enum xClassBit : u8 {
  eClass_Ent = 0x01,         // xEnt
  eClass_NPCEntity = 0x02,   // the NPC entity
  eClass_NPCBase = 0x04,     // the NPC base
  eClass_NPCGeneric = 0x08,  // the generic NPC
};

struct xBase : public World::Entity {
  explicit xBase(World::EntityHandleBase* h) : World::Entity(h) {}
  // The hook xBase adds to the entity's operations; does nothing.
  virtual void BaseHook() {}

  // The object when it is a player (base type 111), else null.
  xBase* AsPlayer() { return baseType == kBaseTypePlayer ? this : nullptr; }

  u64 id = 0;
  u32 baseType = 0;  // run-time type index, or what the object's init sets
  u8 UNUSED_linkCount = 0;
  u8 assertFlags = 0;
  u16 baseFlags = 0;
  u8 classBits = 0;  // xClassBit: what the object was built as
  const Vuva::LinkAsset* linkArray = nullptr;  // inside the object's asset; null for none
  World::TemplateEntity* templateParent = nullptr;
  xBaseEventCB eventFunc = nullptr;
};

// The object as a class that marks itself (T::kClassBit), or null when it
// was not built as one.
template <class T>
T* xClassOf(xBase* b) {
  return b && (b->classBits & T::kClassBit) ? static_cast<T*>(b) : nullptr;
}

// Id, base type and base flags from the asset; linkArray null.
void xBaseInit(xBase* b, const Vuva::xBaseAsset* asset);
// Id, base type, base flags and linkArray cleared.
void xBaseInit(xBase* b);
// Id from the handle's uid, base type from its type id.
void xBaseInit(xBase* b, World::EntityHandleBase* handle);
// Base flags again from the asset (the authored enabled state).
void xBaseReset(xBase* b, const Vuva::xBaseAsset* asset);

inline void xBaseEnable(xBase* b) { b->baseFlags |= eBaseFlag_Enabled; }
inline void xBaseDisable(xBase* b) { b->baseFlags &= static_cast<u16>(~eBaseFlag_Enabled); }
inline bool xBaseIsEnabled(const xBase* b) { return (b->baseFlags & eBaseFlag_Enabled) != 0; }
inline bool xBaseIsEntity(const xBase* b) { return (b->baseFlags & eBaseFlag_IsEntity) != 0; }

// One bit, the enabled state. Loading with a null object only consumes it.
void xBaseSave(xBase* b, xSerial* s);
void xBaseLoad(xBase* b, xSerial* s);

// The scripted object (its type derives from World::xJQEntity) loaded under
// the uid, or null. Every uid a link, a group or an event names is resolved
// here.
xBase* zSceneFindObject(u64 id);
// The scripted object under the uid, else the object made for the loaded
// asset of that uid whatever its type; null for 0 or when neither exists.
xBase* zSceneFindObjectOrAsset(u64 id);
