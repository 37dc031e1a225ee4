// Timers: count seconds up or down while running and send themselves
// "Expired" at their end time. Designers drive them with "Run", "Stop",
// "Timer Pause", "Timer Resume", "Timer Add", "Timer Set" and "Reset"; the
// scene steps them once per frame.
//
//   xTimerUpdate(timer, scene, dt);   // each frame; only a running timer moves
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

struct xScene;

namespace Vuva {

struct xTimerAsset {
  xBaseAsset base;
  BE<float> Value;       // start seconds
  BE<float> endTime;
  BE<float> Randomness;  // seconds either way
  u8 countUp;
  u8 runsInPause;
  u8 pad[6];
  LinkAsset EventLinksNew;
  u8 pad2[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xTimerAsset) == 48 && offsetof(xTimerAsset, countUp) == 28 &&
              offsetof(xTimerAsset, EventLinksNew) == 36);

extern const Schema::Record kTimerRecord;

}  // namespace Vuva

enum xTimerState : u8 { eTimerState_Stopped = 0, eTimerState_Running = 1, eTimerState_Paused = 3 };

class xTimer : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 120;

  xTimer(World::EntityHandleBase* handle, const Vuva::xTimerAsset* asset);

  const Vuva::xTimerAsset* tasset = nullptr;
  u8 state = eTimerState_Stopped;
  u8 runsInPause = 0;
  u16 flags = 0;
  float seconds = 0;
};

void xTimerInit(xBase* b, const Vuva::xTimerAsset* asset);
void xTimerReset(xTimer* t);
// One frame of a running timer.
void xTimerUpdate(xBase* b, xScene* scene, float dt);
// The base bit, the state (8 bits) and the seconds (32 bits). Loading with a
// null timer consumes them.
void xTimerSave(xTimer* t, xSerial* s);
void xTimerLoad(xTimer* t, xSerial* s);
void xTimerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
// Value moved by up to Randomness seconds either way, in milliseconds drawn
// from the game's generator: [Value - Randomness, Value + Randomness).
float GetRandomizedTime(const Vuva::xTimerAsset* asset);
