// On-screen message logger: up to 32 short messages, timed ones counting
// down until they expire, drawn one per line every update through the
// function registered to draw a line: the game's text box registers its own
// when the program starts (Core/x/xTextBox.cpp). No part of the game adds a
// message, so nothing is drawn in a run.
//
//   IO::ScreenLogger::AddMessage("Saving...", 7, 2.0f);       // shown for 2 s
//   IO::ScreenLogger::RemoveMessage(7);
#pragma once

#include "Engine/System/Module.h"
#include "Engine/System/Time.h"
#include "Engine/Util/PoolList.h"

namespace IO::ScreenLogger {

constexpr int kMaxMessages = 32;
constexpr int kMessageLength = 64;

struct Msg {
  char msg[kMessageLength];
  int msgLength;
  u32 msgID;
  float remainingTime;  // seconds, for a timed message
  bool isTimedMsg;
};

extern Util::StaticPoolList<Msg, kMaxMessages> gMsgsList;

// Draws line `line` (0 at the top of the logger's area) with the text.
// Null draws nothing.
using DrawLineFunction = void (*)(const char* text, int length, int line);
void SetDrawLineFunction(DrawLineFunction function);

// Adds a message (cut to 63 characters); a time above 0 makes it timed.
// False when 32 messages are shown already.
bool AddMessage(const char* text, u32 id, float seconds);
// Removes every message of that id.
void RemoveMessage(u32 id);
// Removes every message.
void Clear();

// Counts timed messages down by dt seconds, removes expired ones and draws
// the rest, one per line.
void Update(float dt);

class ScreenLoggerModule : public System::Module {
 public:
  ScreenLoggerModule();
  const System::RelativePriority* GetPriority(int& count) const override;
  void Startup(int phase) override;
  void Update(int phase) override;

  System::Time lastUpdateTime;
};

}  // namespace IO::ScreenLogger
