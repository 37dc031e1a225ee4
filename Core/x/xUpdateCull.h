// The distance cull: it switches scripted objects on and off by their
// distance to the active cameras, a few objects a frame, treating the members
// of a group as one unit. Active objects sit at the front of the manager's
// object array, so the scene walks them without testing each one.
//
//   xUpdateCullMgr* m = xUpdateCull_Init(objects, n, groups, groupCount);
//   m->activateCB = MyActivate; m->deactivateCB = MyDeactivate;
//   xUpdateCull_SetCB(m, obj, xUpdateCull_DistanceSquaredCB, xUpdateCull_DistanceData(40.0f * 40.0f));
//   xUpdateCull_Update(m, 100);   // after set-up and reset: every entry
//   xUpdateCull_Update(m, 5);     // each frame: 5 % of the entries
//
// The manager is one block of watermark memory, made once per scene set-up.
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;
struct xUpdateCullEnt;
class xGroup;

// Answers 1 when the object should be active.
using xUpdateCullEntCallback = u32 (*)(void* object, void* data);
using xUpdateCullActiveCallback = void (*)(xBase* object);

struct xUpdateCullEnt {
  u16 index;                        // the object's place in the manager's object array
  s16 groupIndex;                   // -1: the object is in no group
  xUpdateCullEntCallback update_cull_cb;
  void* cbdata;
  xUpdateCullEnt* nextInGroup;      // ring of the object's entries in other groups, or null
};

struct xUpdateCullGroup {
  u32 active;
  u16 startIndex;                   // its entries in the manager's entry list
  u16 endIndex;
  xGroup* groupObject;
};

struct xUpdateCullMgr {
  u32 entCount;
  u32 entActive;                    // ent[0 .. entActive) are active
  void** ent;
  xUpdateCullEnt** mgr;             // object index -> one of its entries
  u32 mgrCount;
  u32 mgrCurr;                      // where the cyclic walk goes on
  xUpdateCullEnt* mgrList;
  u32 grpCount;
  xUpdateCullGroup* grpList;
  xUpdateCullActiveCallback activateCB;
  xUpdateCullActiveCallback deactivateCB;
};

// Builds a manager over the objects (objects always updated, base flag
// 0x0080, are left out) and the groups. Every object starts active. Null
// when no object is left.
xUpdateCullMgr* xUpdateCull_Init(void** objects, u32 count, xGroup** groups, u32 groupCount);
// Examines max(1, entries x percent / 100) entries from where the last call
// stopped.
void xUpdateCull_Update(xUpdateCullMgr* m, u32 percent);
// Every entry of the object gets the callback and its data.
void xUpdateCull_SetCB(xUpdateCullMgr* m, void* object, xUpdateCullEntCallback cb, void* data);
// Every inactive object becomes active.
void xUpdateCull_Reset(xUpdateCullMgr* m);
void xUpdateCull_MakeActive(xUpdateCullMgr* m, xUpdateCullEnt* e);
void xUpdateCull_MakeInactive(xUpdateCullMgr* m, xUpdateCullEnt* e);
// Swaps two objects of the array; every entry of both takes its new index.
void xUpdateCull_Swap(xUpdateCullMgr* m, u32 a, u32 b);
// Whether the object is among the active ones.
bool xUpdateCull_IsActive(const xUpdateCullMgr* m, const void* object);
// The entries of an object (null when it has none) and its ring of others.
xUpdateCullEnt* xUpdateCull_FindEntry(xUpdateCullMgr* m, const void* object);

// Active when the object is always updated; without a model, when the
// squared distance in data is above 0; otherwise when some active camera is
// nearer the model than that distance.
u32 xUpdateCull_DistanceSquaredCB(void* object, void* data);
// The rule objects set by their "update distance": active within distance
// of a camera (xUpdateCull_DistanceSquaredCB with its square), or always for
// a distance of 0 or less. Nothing without a manager.
void xUpdateCull_SetDistance(xUpdateCullMgr* m, void* object, float distance);
// The data word of xUpdateCull_DistanceSquaredCB: the float's bits.
void* xUpdateCull_DistanceData(float distanceSquared);
float xUpdateCull_DistanceOf(const void* data);
