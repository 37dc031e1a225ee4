#include "Platform/OS/RunProgress.h"

#include "Platform/OS/OS.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace Platform::RunProgress {

namespace {

std::mutex gLock;
std::set<std::string> gSaid;      // waits said already
std::vector<std::string> gOpen;   // waits not yet ended, oldest first
OSTime gLast = 0;                 // console time of the last progress (0: the first frame)
bool gStallSaid = false;

}  // namespace

void Waiting(const std::string& what) {
  std::lock_guard<std::mutex> l(gLock);
  if (std::find(gOpen.begin(), gOpen.end(), what) == gOpen.end()) gOpen.push_back(what);
  if (gSaid.insert(what).second) OSReport("platform: waiting for %s\n", what.c_str());
}

void Waited(const std::string& what) {
  std::lock_guard<std::mutex> l(gLock);
  gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), what), gOpen.end());
}

void Note() {
  std::lock_guard<std::mutex> l(gLock);
  gLast = OSGetTime();
  gStallSaid = false;
}

void OnRetrace() {
  const OSTime now = OSGetTime();
  std::lock_guard<std::mutex> l(gLock);
  if (gLast == 0) gLast = now;
  if (gStallSaid || now - gLast < static_cast<OSTime>(kStallSeconds) * OS_TIMER_CLOCK) return;
  gStallSaid = true;
  std::string waits;
  for (const std::string& w : gOpen) waits += (waits.empty() ? "" : "; ") + w;
  OSReport("platform: no progress for %d s of console time (no script line, exercise event or scene change): %s%s\n",
           kStallSeconds, waits.empty() ? "it waits for nothing the program knows of" : "waiting for ",
           waits.c_str());
}

void Reset() {
  std::lock_guard<std::mutex> l(gLock);
  gSaid.clear();
  gOpen.clear();
  gLast = 0;
  gStallSaid = false;
}

}  // namespace Platform::RunProgress
