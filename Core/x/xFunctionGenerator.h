// Function generators: a square-wave pulse source. While started, the
// output goes high for the pulse width and low for the rest of each cycle,
// sending "True" and "False" to itself at the edges; the widths can move
// from start to middle to end values over time, or be overridden by an
// event. The scene steps them once per frame.
//
//   zEntEvent(fg, eEvent_Start);
//   fg->Update(dt);     // each frame
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct Function_Generator {
  xBaseAsset base;
  BE<float> startCycleWidth;  // seconds
  BE<float> middleCycleWidth;
  BE<float> endCycleWidth;
  BE<float> startPulseWidth;
  BE<float> middlePulseWidth;
  BE<float> endPulseWidth;
  BE<float> middleTime;
  BE<float> endTime;
  u8 middleEnabled;
  u8 endEnabled;
  u8 pad[2];
  LinkAsset EventLinksNew;
  u8 pad2[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Function_Generator) == 64 && offsetof(Function_Generator, endTime) == 44 &&
              offsetof(Function_Generator, middleEnabled) == 48 && offsetof(Function_Generator, EventLinksNew) == 52);

extern const Schema::Record kFunctionGeneratorRecord;

}  // namespace Vuva

using xFunctionGeneratorAsset = Vuva::Function_Generator;

class xFunctionGenerator : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 251;
  // Edges one update generates at most (a cycle too short for the clock's
  // precision would otherwise never let it return).
  static constexpr int kMaxEdgesPerUpdate = 1024;

  xFunctionGenerator(World::EntityHandleBase* handle, const xFunctionGeneratorAsset* asset);

  // One frame: the widths for the time, then every edge that is due, then
  // expiry at the end time.
  void Update(float dt);
  // Enabled and started.
  bool IsEnabled() const { return xBaseIsEnabled(this) && started; }
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* param);
  void Start();
  void Stop() { started = false; }

  const xFunctionGeneratorAsset* asset = nullptr;
  bool started = false;
  bool currentState = false;  // output high
  bool override = false;      // the widths come from an event
  float currentCycleWidth = 0;
  float currentPulseWidth = 0;
  float currentTime = 0;
  float lastUpTime = 0;
  float lastDownTime = 0;

 private:
  void FollowTime();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
};
