// Springboards: a placed board that a character compresses and that then
// launches, shown by a four-state animation. The board's model and
// animation set come from a character asset; its behaviour is its animation
// table, whose transitions watch the board's state. Whatever uses the board
// sets Compressing, Launching or Failed; the table's callbacks set Idle and
// Compressed. The board itself answers visibility, collision and reset
// events. Main thread.
//
//   made from its record by the type row's create routine
//   board->state = zSpringboard::Compressing;   // the table moves on
//   xAnimTable* t = zSpringboard::CreateAnimTable(animSetUid);   // the animation set's table
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

struct xAnimTable;

namespace Vuva {

// The record: the base header, then the board's fields in order.
struct Springboard {
  xBaseAsset base;
  BE<float> Location[3];
  BE<float> Orientation[3];  // Euler angles: yaw, pitch, roll
  BE<u64> characterAssetsID;
  BE<float> Adjustment;  // not read by the board
  BE<float> Top;         // not read by the board
  BE<u32> Type;          // 1: a charge board
  BE<float> Angle;       // degrees; 90 is straight up
  BE<float> AngleYaw;    // degrees
  BE<float> Size;        // not read by the board
  u8 isWet;              // not read by the board
  u8 pad0[3];
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Springboard) == 88 && offsetof(Springboard, Location) == 16 &&
              offsetof(Springboard, Orientation) == 28 && offsetof(Springboard, characterAssetsID) == 40 &&
              offsetof(Springboard, Type) == 56 && offsetof(Springboard, Angle) == 60 &&
              offsetof(Springboard, isWet) == 72 && offsetof(Springboard, EventLinksNew) == 76);

extern const Schema::Record kSpringboardRecord;

}  // namespace Vuva

class zSpringboard : public xEnt {
 public:
  static constexpr unsigned kRTTID = 292;
  enum State : u32 { Idle = 0, Compressing = 1, Compressed = 2, Launching = 3, Failed = 4 };
  // The collision checks of a board that collides.
  static constexpr u8 kCollisionChecks = 0x18;

  zSpringboard(World::EntityHandleBase* handle, const Vuva::Springboard* asset);

  // At the record's place and orientation; collisions checked.
  void Reset();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  void EventCB(xBase* to, u32 event, Vuva::EventAny* params);

  // The table of the animation set with that uid: made on the first call,
  // the same one after; removed (its records stay on the watermark stack).
  static xAnimTable* CreateAnimTable(u64 animSetID);
  static void RemoveAnimTable(u64 animSetID);
  // The table made for the set, or null.
  static xAnimTable* FindAnimTable(u64 animSetID);

  const Vuva::Springboard* springboardAsset = nullptr;
  State state = Idle;
  float anglePitch = 0.0f;  // (Angle - 90) degrees, in radians
  float angleYaw = 0.0f;    // radians

 private:
  // This board's own entity record, made from its springboard record.
  Vuva::xEntAsset entAsset{};
};
