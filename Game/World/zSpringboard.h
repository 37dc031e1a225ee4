// Springboards: a placed board that a character compresses and that then
// launches, shown by a four-state animation. The board's model and
// animation set come from a character asset; its animation table's
// transitions watch the board's state, and the table's callbacks set Idle
// and Compressed. The board's own update is its user: a player standing on
// it (within Size / 2 of its place across, within a hand of its Top) sets
// it Compressing; once compressed (by the table, or after kCompressTime
// without an animation) it is Launching and sends the player along its
// angles at kLaunchSpeed; a player stepping off first makes it Failed.
// Without an animation player the board goes back to Idle by itself. States
// set from outside (an event, a script) are left to the table. The
// board also answers visibility, collision and reset events. Main thread.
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
class zNetCommonPlayer;

namespace Vuva {

// The record: the base header, then the board's fields in order.
struct Springboard {
  xBaseAsset base;
  BE<float> Location[3];
  BE<float> Orientation[3];  // Euler angles: yaw, pitch, roll
  BE<u64> characterAssetsID;
  BE<float> Adjustment;  // not read by the board
  BE<float> Top;         // the height of its top above Location
  BE<u32> Type;          // 1: a charge board
  BE<float> Angle;       // degrees; 90 is straight up
  BE<float> AngleYaw;    // degrees
  BE<float> Size;        // the width of its top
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
  static constexpr float kCompressTime = 0.2f;  // s, without an animation
  static constexpr float kLaunchTime = 0.3f;    // s, without an animation
  static constexpr float kLaunchSpeed = 6.0f;   // m/s
  static constexpr float kStandHeight = 0.3f;   // m above or below the top

  zSpringboard(World::EntityHandleBase* handle, const Vuva::Springboard* asset);

  // At the record's place and orientation; collisions checked; idle, with
  // no rider, its animation playing the idle state.
  void Reset();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  // The board's use for the frame, by the players of the game.
  void Update(float dt);
  // Whether a point stands on the board's top (never with its collisions
  // off).
  bool Holds(const xVec3& point) const;
  // The launch: kLaunchSpeed along the board's angles (90 straight up,
  // less leaning towards its yaw).
  xVec3 LaunchVelocity() const;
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
  zNetCommonPlayer* rider = nullptr;  // the player compressing it
  bool inUse = false;                 // the states from Compressing on are the board's own
  float stateTime = 0.0f;             // seconds in the state the board set

 private:
  void SetState(State s);
  bool Animated() const;

  // This board's own entity record, made from its springboard record.
  Vuva::xEntAsset entAsset{};
};
