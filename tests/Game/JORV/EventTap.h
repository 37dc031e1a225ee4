// A tap on a scene object's events for tests: while it lives, every event
// the object hears is recorded and then handled by the object's own event
// function as before.
//
//   EventTap heard(trainer);
//   ...
//   EXPECT_EQ(heard.Count(0xBBBB8ECF), 1);   // one "Spawn"
#pragma once

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"

#include <algorithm>
#include <map>
#include <vector>

class EventTap {
 public:
  explicit EventTap(xBase* object) : object(object), own(object->eventFunc) {
    Taps()[object] = this;
    object->eventFunc = Hear;
  }
  ~EventTap() {
    object->eventFunc = own;
    Taps().erase(object);
  }
  EventTap(const EventTap&) = delete;
  EventTap& operator=(const EventTap&) = delete;

  int Count(u32 event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

  std::vector<u32> events;
  std::vector<std::vector<u8>> params;  // each event's parameter bytes (none without)

 private:
  static std::map<xBase*, EventTap*>& Taps() {
    static std::map<xBase*, EventTap*> taps;
    return taps;
  }
  static void Hear(xBase* from, xBase* to, u32 event, Vuva::EventAny* param) {
    EventTap* tap = Taps().at(to);
    tap->events.push_back(event);
    tap->params.emplace_back();
    if (param) tap->params.back().assign(param->Bytes(), param->Bytes() + param->Size());
    if (tap->own) tap->own(from, to, event, param);
  }

  xBase* object;
  xBaseEventCB own;
};
