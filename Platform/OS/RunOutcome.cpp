#include "Platform/OS/RunOutcome.h"

#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunProgress.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

namespace Platform::RunOutcome {

static_assert(static_cast<int>(kExitFramesLost) == static_cast<int>(Platform::kExitFramesLost),
              "one status for frames not written");
static_assert(static_cast<int>(kExitCannotStart) == static_cast<int>(Platform::kExitCannotStart),
              "one status for a disc that cannot start the game");

namespace {

// The failures in the order they decide the status: the first noted one of
// this list is the run's (frames lost, then a disc read error, then a scene
// that cannot start for lack of its pack, then a damaged pack: what fails
// after them is usually their consequence).
constexpr int kOrder[] = {kExitFramesLost,  kDiscReadError,   kExitCannotStart,      kExitPackDamaged,
                          kExitSaveFailed,  kExitCheckFailed, kExitScriptUnfinished, kExitSessionUnfinished,
                          kSessionNotSaved, kExitSaveDamaged};
constexpr int kKinds = sizeof kOrder / sizeof kOrder[0];
constexpr int kMaxChecks = 4;

std::mutex gLock;
std::string gWhy[kKinds];  // "" while none is noted
std::string gMendWith[kKinds];  // what a failure noted says once mended, "" for nothing
std::string gMended[kKinds];    // what the last line says of a failure mended
EndCheck gChecks[kMaxChecks];
std::atomic<int> gSignal{0};

int IndexOf(int status) {
  for (int i = 0; i < kKinds; ++i)
    if (kOrder[i] == status) return i;
  return -1;
}

// What a last line adds of the failures mended (a finished session saved),
// each after "; ". Under the lock.
std::string Mended() {
  std::string said;
  for (const std::string& m : gMended)
    if (!m.empty()) said += "; " + m;
  return said;
}

// The fate of a finished session, for a stop with a status of its own:
// saved, or not (its status beside the stop's). Under the lock.
std::string SessionFate() {
  const std::string& lost = gWhy[IndexOf(kSessionNotSaved)];
  std::string fate = Mended();
  if (!lost.empty()) fate += "; also (status " + std::to_string(kSessionNotSaved & 0xff) + ") " + lost;
  return fate;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace

void Fail(int status, const char* why, const char* mended) {
  const int i = IndexOf(status);
  if (i < 0) return;
  std::lock_guard<std::mutex> l(gLock);
  if (!gWhy[i].empty()) return;
  gWhy[i] = why && *why ? why : "no reason given";
  gMendWith[i] = mended ? mended : "";
  gMended[i].clear();  // an earlier one mended is no longer the news
}

void Clear(int status) {
  const int i = IndexOf(status);
  if (i < 0) return;
  std::lock_guard<std::mutex> l(gLock);
  if (!gWhy[i].empty()) gMended[i] = gMendWith[i];
  gWhy[i].clear();
}

bool Noted(int status) {
  const int i = IndexOf(status);
  if (i < 0) return false;
  std::lock_guard<std::mutex> l(gLock);
  return !gWhy[i].empty();
}

void AddEndCheck(EndCheck check) {
  if (!check) return;
  std::lock_guard<std::mutex> l(gLock);
  for (EndCheck& c : gChecks) {
    if (c == check) return;
    if (!c) {
      c = check;
      return;
    }
  }
}

void NoteInterrupt(int signal) {
  int none = 0;
  gSignal.compare_exchange_strong(none, signal);
}

int Settle(int status) {
  if (status != 0 && status != kExitFramesLost) {
    std::lock_guard<std::mutex> l(gLock);
    const std::string& why = gWhy[IndexOf(kDiscReadError)];
    if (status == kExitCannotStart && !why.empty()) {
      // A file that failed the disc's check is what the start failed for.
      OSReport("platform: the game could not start, status %d: %s%s\n", kExitPackDamaged, why.c_str(),
               SessionFate().c_str());
      return kExitPackDamaged;
    }
    // A stop with a status of its own: its message said why; what became
    // of a finished session is said after it.
    const std::string fate = SessionFate();
    if (!fate.empty()) OSReport("platform: the run ends with status %d%s\n", status, fate.c_str());
    return status;
  }
  RunProgress::ReportOpenWaits();
  EndCheck checks[kMaxChecks];
  {
    std::lock_guard<std::mutex> l(gLock);
    for (int i = 0; i < kMaxChecks; ++i) checks[i] = gChecks[i];
  }
  for (EndCheck c : checks)
    if (c) c();
  std::lock_guard<std::mutex> l(gLock);
  std::string line;
  // Frames lost come first (they are the job the run was asked to do), then
  // an interrupt, then the rest.
  const std::string& framesLost = gWhy[IndexOf(kExitFramesLost)];
  if (!framesLost.empty())
    line = "platform: the run did not do its job, status " + std::to_string(status = kExitFramesLost) + ": " + framesLost;
  if (const int sig = gSignal.load()) {
    const std::string interrupted = "the run was interrupted (" + std::string(SignalName(sig)) + ")";
    if (line.empty()) {
      status = kExitInterrupted + sig;
      line = "platform: " + interrupted + " and ends with status " + std::to_string(status);
    } else {
      line += "; also (status " + std::to_string(kExitInterrupted + sig) + ") " + interrupted;
    }
  }
  for (int i = 0; i < kKinds; ++i) {
    if (gWhy[i].empty() || kOrder[i] == kExitFramesLost) continue;
    const int held = kOrder[i] & 0xff;
    if (line.empty()) {
      status = held;
      line = "platform: the run did not do its job, status " + std::to_string(status) + ": " + gWhy[i];
    } else {
      line += "; also (status " + std::to_string(held) + ") " + gWhy[i];
    }
  }
  if (!line.empty()) OSReport("%s%s\n", line.c_str(), Mended().c_str());
  return status;
}

void Reset() {
  std::lock_guard<std::mutex> l(gLock);
  for (std::string& w : gWhy) w.clear();
  for (std::string& w : gMendWith) w.clear();
  for (std::string& w : gMended) w.clear();
  for (EndCheck& c : gChecks) c = nullptr;
  gSignal.store(0);
}

}  // namespace Platform::RunOutcome
