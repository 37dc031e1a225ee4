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
struct OpenWait {
  std::string what;
  unsigned frame;  // the video frame it began in, counted from 1 as the frame files and progress lines count
};
std::vector<OpenWait> gOpen;      // waits not yet ended, oldest first
unsigned gFrame = 0;              // video frames so far
OSTime gLast = 0;                 // console time of the last progress (0: the first frame)
bool gStallSaid = false;

}  // namespace

void Waiting(const std::string& what) {
  std::lock_guard<std::mutex> l(gLock);
  if (std::none_of(gOpen.begin(), gOpen.end(), [&](const OpenWait& w) { return w.what == what; }))
    gOpen.push_back({what, gFrame + 1});
  if (gSaid.insert(what).second) OSReport("platform: waiting for %s\n", what.c_str());
}

void Waited(const std::string& what) {
  std::lock_guard<std::mutex> l(gLock);
  gOpen.erase(std::remove_if(gOpen.begin(), gOpen.end(), [&](const OpenWait& w) { return w.what == what; }),
              gOpen.end());
}

void Note() {
  std::lock_guard<std::mutex> l(gLock);
  gLast = OSGetTime();
  gStallSaid = false;
}

void OnRetrace() {
  const OSTime now = OSGetTime();
  std::lock_guard<std::mutex> l(gLock);
  ++gFrame;
  if (gLast == 0) gLast = now;
  if (gStallSaid || now - gLast < static_cast<OSTime>(kStallSeconds) * OS_TIMER_CLOCK) return;
  gStallSaid = true;
  std::string waits;
  for (const OpenWait& w : gOpen) waits += (waits.empty() ? "" : "; ") + w.what;
  OSReport("platform: no progress for %d s of console time (no script line, exercise event or scene change): %s%s\n",
           kStallSeconds, waits.empty() ? "it waits for nothing the program knows of" : "waiting for ",
           waits.c_str());
}

void ReportOpenWaits() {
  std::lock_guard<std::mutex> l(gLock);
  for (const OpenWait& w : gOpen)
    OSReport("platform: the run ended while waiting for %s (since frame %u)\n", w.what.c_str(), w.frame);
}

void Reset() {
  std::lock_guard<std::mutex> l(gLock);
  gSaid.clear();
  gOpen.clear();
  gFrame = 0;
  gLast = 0;
  gStallSaid = false;
}

}  // namespace Platform::RunProgress
