// Walks over the current scene's objects of a base type and the types
// deriving from it, in the type table's order and each list's order (the
// NPC manager's iteration). The visitor may take an object off its list.
//
//   zForEachSceneObjectOfType(Util::RTTID_NPC_Base, [](xBase* o) { ... });
#pragma once

#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

template <class Fn>
void zForEachSceneObjectOfType(u32 baseType, Fn&& fn) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (u32 t = 0; t < kSceneBaseTypes; ++t) {
    if (!scene->baseInfo[t].entz.count || !Util::IsType(t, baseType)) continue;
    for (xBase* o = scene->baseInfo[t].entz.head; o;) {
      xBase* next = zSceneObjectList::Next(o);
      fn(o);
      o = next;
    }
  }
}
