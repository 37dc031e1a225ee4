// Inside the messaging stand-in: the console record and the helpers its
// library calls share.
#pragma once

#include "Platform/NWC24/NWC24Host.h"

#include <deque>
#include <string>

namespace Platform::NWC24 {

constexpr int kCallCount = static_cast<int>(Call::kCount);

struct Scripted {
  NWC24Err err;
  s32 code;
};

struct FriendSlot {
  bool present;
  NWC24FriendInfo info;
};

class Console {
 public:
  u64 userId = 0;
  std::string mailbox;
  std::string roster;
  bool open = false;
  s32 lastErrorCode = 0;
  std::deque<Scripted> scripts[kCallCount];
  std::deque<void (*)()> actions[kCallCount];
  int calls[kCallCount] = {};
  FriendSlot slots[NWC24_FRIEND_SLOTS] = {};
  std::string receiveBox;  // host folder of this console's receive box
};

// The console the library calls act as.
Console& Current();

// Every library call starts here: counts the call and answers its scripted
// error, or NWC24_OK when the call is to run.
NWC24Err Begin(Console& c, Call call);
// Ends a call: records the detailed code (0 for success) and answers err.
NWC24Err Finish(Console& c, NWC24Err err, s32 code = 0);

// The folder of the receive box of friend id `id`.
std::string BoxPath(const std::string& mailbox, u64 id);

// Reads the roster file into the console's slots (at each open).
void LoadRoster(Console& c);

}  // namespace Platform::NWC24
