/*
 * Keeps a fixed pool of short text messages, ages the timed ones and hands the survivors to an
 * installed draw function. The module at the end supplies the clock: startup records the base
 * time, and each module update passes the seconds elapsed since then, or since the last update, to
 * the free Update function.
 */
#include "Engine/IO/ScreenLogger/ScreenLogger.h"

#include <cstdio>

namespace IO::ScreenLogger {

Util::StaticPoolList<Msg, kMaxMessages> gMsgsList;

namespace {
DrawLineFunction gDrawLine = nullptr;
}  // namespace

void SetDrawLineFunction(DrawLineFunction function) { gDrawLine = function; }

bool AddMessage(const char* text, u32 id, float seconds) {
  Msg* m = gMsgsList.PushBack();
  if (!m) return false;
  // snprintf answers the uncut length, so a 70-character text gives n = 70 while 63 characters are
  // stored; the next line brings msgLength back to 63.
  int n = std::snprintf(m->msg, sizeof m->msg, "%s", text ? text : "");
  m->msgLength = n < kMessageLength ? n : kMessageLength - 1;
  m->msgID = id;
  m->isTimedMsg = seconds > 0.0f;
  m->remainingTime = m->isTimedMsg ? seconds : 0.0f;
  return true;
}

void RemoveMessage(u32 id) {
  for (auto it = gMsgsList.Begin(); it != gMsgsList.End();) it = (it->msgID == id) ? gMsgsList.Erase(it) : ++it;
}

void Clear() { gMsgsList.Clear(); }

void Update(float dt) {
  for (auto it = gMsgsList.Begin(); it != gMsgsList.End();) {
    if (it->isTimedMsg) {
      it->remainingTime -= dt;
      if (it->remainingTime <= 0.0f) {
        // Erase yields the element to visit next, so the increment below has to be skipped or that
        // message would miss this countdown.
        it = gMsgsList.Erase(it);
        continue;
      }
    }
    ++it;
  }
  // Tested only after the countdown, so timed messages expire even while no draw function is set.
  if (!gDrawLine) return;
  int line = 0;
  for (Msg& m : gMsgsList) gDrawLine(m.msg, m.msgLength, line++);
}

ScreenLoggerModule::ScreenLoggerModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Update);
}

const System::RelativePriority* ScreenLoggerModule::GetPriority(int& count) const {
  // Static because the caller receives a pointer to it; Find therefore runs only on the first
  // call.
  static System::RelativePriority relations[] = {
      {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Time"), EventBit(EventType::Startup)}};
  count = 1;
  return relations;
}

void ScreenLoggerModule::Startup(int) { lastUpdateTime = System::GetBaseTime(); }

void ScreenLoggerModule::Update(int) {
  System::Time now = System::GetBaseTime();
  float dt = (now - lastUpdateTime).GetSeconds();
  lastUpdateTime = now;
  ScreenLogger::Update(dt);
}

namespace {
ScreenLoggerModule gScreenLoggerModule;
System::ModuleRegistrator gScreenLoggerModuleRegistration(&gScreenLoggerModule, "screenLoggerModule");
}  // namespace

}  // namespace IO::ScreenLogger
