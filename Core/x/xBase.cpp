/*
 * Fills in the identity fields of scripted objects, streams their enabled bit and turns uids into
 * live objects. Initialising from an asset nulls linkArray, so callers attach their links
 * afterwards. Both look-ups go through the entity manager and answer null while there is none.
 */
#include "Core/x/xBase.h"

#include "Core/x/xJQEntity.h"
#include "Core/x/xserializer.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/RTTID.h"

void xBaseInit(xBase* b, const Vuva::xBaseAsset* asset) {
  b->id = asset->id;
  b->baseType = asset->baseType;
  b->baseFlags = asset->baseFlags;
  b->linkArray = nullptr;
}

void xBaseInit(xBase* b) {
  b->id = 0;
  b->baseType = 0;
  b->baseFlags = 0;
  b->linkArray = nullptr;
}

void xBaseInit(xBase* b, World::EntityHandleBase* handle) {
  b->id = handle->blobUID;
  b->baseType = handle->typeID;
}

void xBaseReset(xBase* b, const Vuva::xBaseAsset* asset) { b->baseFlags = asset->baseFlags; }

void xBaseSave(xBase* b, xSerial* s) { s->Write_b1(xBaseIsEnabled(b) ? 1 : 0); }

void xBaseLoad(xBase* b, xSerial* s) {
  int enabled = 0;
  // Read before the null test, so the stream stays in step when the object is gone.
  s->Read_b1(&enabled);
  if (!b) return;
  if (enabled) {
    xBaseEnable(b);
  } else {
    xBaseDisable(b);
  }
}

xBase* zSceneFindObject(u64 id) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(id) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  // The type must be tested first because the static_cast below checks nothing.
  if (!e || !Util::IsType<World::xJQEntity>(e->typeID)) return nullptr;
  return static_cast<World::xJQEntity*>(e);
}

xBase* zSceneFindObjectOrAsset(u64 id) {
  if (!id) return nullptr;
  if (xBase* o = zSceneFindObject(id)) return o;
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(id) : nullptr;
  // An entity that is not an xBase gives null here.
  return h ? dynamic_cast<xBase*>(h->GetEntity()) : nullptr;
}
