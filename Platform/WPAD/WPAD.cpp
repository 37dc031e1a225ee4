// Remote library stand-in: the ports' hardware as a motion recording plays
// it, the library's answers to the system's calls, and the WPAD calls.
#include "Platform/WPAD/WPAD.h"

#include "Platform/Host/Runnable.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/WPAD/WPADInternal.h"

#include <atomic>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/stat.h>

namespace Platform::PadDetail {

Library& Lib() {
  static Library* lib = new Library;  // lives for the process; Reset() renews it
  return *lib;
}

// Recursive because one thread locks it again while holding it: CatchUp runs the system's
// callbacks under the lock and they may call WPAD functions, and LoadRecordingFromSetting holds it
// across LoadRecordingFile.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

// What the remote reports as its type. A plugged extension shows beside an active MotionPlus only
// in the matching mode: a Nunchuk in KPAD_MPLS_MODE_MPLS_NUNCHUK gives WPAD_DEV_MPLS_NUNCHUK, but
// in another active mode plain WPAD_DEV_MPLS.
u32 DeviceType(const Port& p) {
  if (p.baseType == WPAD_DEV_BALANCE_BOARD) return WPAD_DEV_BALANCE_BOARD;
  if (p.mplsActive == KPAD_MPLS_MODE_MPLS_NUNCHUK) {
    if (p.extension == WPAD_DEV_NUNCHUK) return WPAD_DEV_MPLS_NUNCHUK;
    if (p.extension == WPAD_DEV_CLASSIC) return WPAD_DEV_MPLS_CLASSIC;
    return WPAD_DEV_MPLS;
  }
  if (p.mplsActive) return WPAD_DEV_MPLS;
  return p.extension;
}

// Stamps the call with the step last played, so callers that run CatchUp do so first; otherwise
// the entry would carry an older step.
void Record(Pad::Call call, s32 chan, s32 value) {
  Library& lib = Lib();
  lib.calls.push_back(Pad::CallRecord{lib.step, chan, call, value});
}

void LoadRecordingFromSetting() {
  Library& lib = Lib();
  Lock lock;
  // A recording already loaded wins over the setting, which also makes repeated calls harmless.
  if (lib.loaded) return;
  const char* path = Settings::GetString(Settings::Motion);
  if (!path || !*path) return;
  std::string error;
  if (!Pad::LoadRecordingFile(path, &error)) {
    std::string msg = "motion recording refused: " + error;
    Platform::Stop(msg.c_str(), kExitBadSetting);
  }
}

namespace {

// Resets only what belongs to the remote itself. The system's side of the port (callbacks, data
// format, motor, mplsRequested) survives, so a MotionPlus request still stands for the next remote
// that connects.
void ClearPortHardware(Port& p) {
  p.connected = false;
  p.baseType = WPAD_DEV_CORE;
  p.extension = WPAD_DEV_CORE;
  p.attaching = false;
  p.mplsPresent = false;
  p.mplsActive = 0;
  p.calibrating = false;
  p.queued = 0;
  p.board = WPADBLStatus{};
  p.board.err = WPAD_ERR_NO_CONTROLLER;
}

void Disconnect(s32 chan) {
  Port& p = Lib().port[chan];
  // Keeps the callback to one per lost connection, whether the recording or the system ended it.
  // The port is cleared before the callback, which therefore sees it disconnected.
  if (!p.connected) return;
  ClearPortHardware(p);
  if (p.connectCallback) p.connectCallback(chan, WPAD_ERR_NO_CONTROLLER);
}

void NotifyExtension(s32 chan) {
  Port& p = Lib().port[chan];
  if (p.extensionCallback) p.extensionCallback(chan, p.attaching ? static_cast<u32>(WPAD_DEV_UNKNOWN) : DeviceType(p));
}

void Queue(s32 chan, const Motion::Sample& s) {
  Port& p = Lib().port[chan];
  if (!p.connected) return;  // a remote the system switched off sends nothing
  // A full queue drops its oldest sample. With 16 held, samples 1 to 15 move down to 0 to 14 and
  // the new one goes in at index 15, so the order stays oldest first.
  if (p.queued == KPAD_MAX_READ_BUFS) {
    std::memmove(&p.queue[0], &p.queue[1], sizeof(p.queue[0]) * (KPAD_MAX_READ_BUFS - 1));
    --p.queued;
  }
  Motion::Sample& q = p.queue[p.queued++];
  q = s;
  // The recorded type and format are overwritten with the port's state at this moment, so a later
  // change of extension or format does not alter samples already queued.
  q.kpad.dev_type = static_cast<u8>(p.attaching ? static_cast<u32>(WPAD_DEV_UNKNOWN) : DeviceType(p));
  q.kpad.data_format = static_cast<u8>(p.format < 0 ? 0 : p.format);
  q.board.err = (p.baseType == WPAD_DEV_BALANCE_BOARD) ? WPAD_ERR_NONE : WPAD_ERR_INVALID;
  // The latest board state is kept apart from the queue, so WPADRead can go on answering from it
  // whatever happens to the queued samples.
  if (p.baseType == WPAD_DEV_BALANCE_BOARD) p.board = q.board;
}

void Play(const Motion::Entry& e) {
  Port& p = Lib().port[e.port];
  switch (e.kind) {
    case Motion::EntryKind::Sample:
      Queue(e.port, e.sample);
      break;
    case Motion::EntryKind::Connect:
      if (p.connected) break;  // the recording connects what the system did not switch off
      ClearPortHardware(p);
      p.connected = true;
      p.baseType = (e.value == WPAD_DEV_BALANCE_BOARD) ? u32{WPAD_DEV_BALANCE_BOARD} : u32{WPAD_DEV_CORE};
      // For a remote, the connect value is itself the extension: 0 none, 1 Nunchuk, 2 Classic. A
      // board has none.
      p.extension = (e.value == WPAD_DEV_BALANCE_BOARD) ? u32{WPAD_DEV_CORE} : static_cast<u32>(e.value);
      p.board.err = (p.baseType == WPAD_DEV_BALANCE_BOARD) ? WPAD_ERR_NONE : WPAD_ERR_INVALID;
      if (p.connectCallback) p.connectCallback(e.port, WPAD_ERR_NONE);
      break;
    case Motion::EntryKind::Disconnect:
      Disconnect(e.port);
      break;
    case Motion::EntryKind::Extension:
      if (!p.connected) break;
      // While attaching (255) the previous extension value stays stored but is reported as
      // WPAD_DEV_UNKNOWN; the next extension entry with a real type ends that state.
      p.attaching = (e.value == WPAD_DEV_UNKNOWN);
      if (!p.attaching) p.extension = static_cast<u32>(e.value);
      NotifyExtension(e.port);
      break;
    case Motion::EntryKind::MotionPlus:
      if (!p.connected) break;
      // Plugging in only marks it present. Activation waits for DeliverDueAnswers, which runs
      // before a step's entries: plugged in at step 5 with a request standing, it starts at step
      // 6.
      p.mplsPresent = (e.value != 0);
      if (!p.mplsPresent) {
        // Pulled out: KPADGetMplsStatus answers 0 from now on.
        p.mplsActive = 0;
        p.calibrating = false;
      }
      break;
  }
}

// Answers to calls the system made during the previous step.
void DeliverDueAnswers() {
  Library& lib = Lib();
  for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) {
    Port& p = lib.port[chan];
    // Switching off comes before the MotionPlus check, so a remote on its way out gets no start
    // callback.
    if (p.disconnectRequested) {
      p.disconnectRequested = false;
      Disconnect(chan);
    }
    // The !mplsActive test makes the start callback fire once per activation; it can fire again
    // after mplsActive has gone back to 0.
    if (p.connected && p.mplsPresent && p.mplsRequested && !p.mplsActive) {
      p.mplsActive = p.mplsRequested;
      if (p.mplsCallback) p.mplsCallback(chan, KPAD_MPLS_CB_STARTED);
    }
    while (!p.mplsCallbacks.empty()) {
      s32 result = p.mplsCallbacks.front();
      // Each result leaves the queue before its callback runs, so a callback that queues another
      // gets it in this same loop.
      p.mplsCallbacks.pop_front();
      if (p.mplsCallback) p.mplsCallback(chan, result);
    }
    if (p.calibrating) ++p.calibrationSteps;
  }
  if (lib.blcPending) {
    // Cleared before the callback, so a callback that calls WPADControlBLC again leaves a new
    // request pending for the next step instead of having it wiped.
    lib.blcPending = false;
    s32 result = WPAD_BLC_OK;
    // Results queued by QueueBalanceBoardControlResult are used up in order, one per answer; with
    // none left the answer is WPAD_BLC_OK.
    if (!lib.blcResults.empty()) {
      result = lib.blcResults.front();
      lib.blcResults.pop_front();
    }
    if (lib.blcCallback) lib.blcCallback(lib.blcChan, result);
  }
}

}  // namespace

// Brings the ports up to the console's clock by playing the steps that have come due. Time moves
// only here, so calls that depend on the ports' state run it first, and before taking their own
// Lock: the hook at the end must run with no lock held.
void CatchUp() {
  Library& lib = Lib();
  Pad::RecordingEndedHook fire = nullptr;
  bool endedNow = false;
  {
    Lock lock;
    // Callbacks run from the loop below may call WPAD functions that come back here. They return
    // at once and see the state of the step being played.
    if (lib.playing) return;
    lib.playing = true;
    OSTime now = OSGetTime();
    // The clock starts at the first call after a load, not at the load. That call finds due = 0
    // and, with step at -1, plays step 0.
    if (!lib.started) {
      lib.started = true;
      lib.start = now;
    }
    // Rounds down to whole steps. If the last call played step 0 and this one comes 3.5 steps
    // after the start, due is 3 and steps 1, 2 and 3 play in turn.
    s64 due = (now - lib.start) / Pad::kTicksPerStep;
    const Motion::Packed& entries = lib.recording;
    Motion::Entry entry;
    while (lib.step < due) {
      ++lib.step;
      // Answers go before the step's entries, so a request made during step 4 is answered at the
      // start of step 5, before anything recorded for step 5.
      DeliverDueAnswers();
      while (entries.More(lib.next) && entries.StepAt(lib.next) <= lib.step) {
        entries.Read(&lib.next, &entry);
        Play(entry);
      }
      // The end comes one step after the last entry, leaving that step's samples time to be read:
      // lastStep 10 ends at step 11, and an empty recording (-1) at step 0.
      if (lib.loaded && !lib.ended && lib.step > lib.recording.lastStep) {
        lib.ended = true;
        endedNow = true;
        fire = lib.endedHook;
      }
    }
    lib.playing = false;
  }
  // From here the lock taken above is released and playing is false, so the hook or the power
  // button may call back into the library.
  if (!endedNow) return;
  if (lib.recording.lastStep < 0)
    OSReport("platform: the motion recording holds no steps, pressing the power button\n");
  else
    OSReport("platform: motion recording ended after step %d, pressing the power button\n",
             static_cast<int>(lib.recording.lastStep));
  if (fire) fire();
  else Platform::PressPowerButton();
}

}  // namespace Platform::PadDetail

namespace Platform::Pad {

using namespace PadDetail;

void DropReadAhead();

void Reset() {
  Lock lock;
  // Must come first: it joins the reading thread and empties its place, so no earlier result can
  // be taken after the reset.
  DropReadAhead();
  Lib() = Library{};
}

namespace {

// Rewinds playback, and the clock restarts at the next CatchUp. Ports and the call log are left as
// they are, so a port still connected ignores the new recording's connect entry; Reset clears
// those too.
bool LoadRecording(Motion::Packed&& recording) {
  Library& lib = Lib();
  Lock lock;
  lib.recording = std::move(recording);
  lib.loaded = true;
  lib.next = 0;
  lib.step = -1;
  lib.started = false;
  lib.ended = false;
  return true;
}

}  // namespace

bool LoadRecordingText(std::string_view text, std::string* error) {
  Motion::Packed rec;
  Motion::ParseError pe;
  if (!Motion::Parse(text, &rec, &pe)) {
    if (error) *error = "line " + std::to_string(pe.line) + ": " + pe.message;
    return false;
  }
  return LoadRecording(std::move(rec));
}

namespace {

// The recording read ahead (ReadRecordingAhead): its path in host memory,
// and what reading it gave, once the thread is joined. The reading is done
// once, by whichever comes first: the thread, or the taker. A new host
// thread may wait milliseconds before it first runs on a busy machine; a
// taker that finds the reading not begun does it itself rather than wait.
struct ReadAhead {
  pthread_t thread;
  char* path = nullptr;
  // Whoever changes this from false to true does the reading. The fields below then belong to the
  // thread if it won, and others may touch them only after joining it.
  std::atomic<bool> claimed{false};
  bool ok = false;
  Motion::Packed recording;
  Motion::ParseError error;
};
ReadAhead* gAhead = nullptr;  // while a thread reads
// The thread of a reading its taker did: it finds nothing left to do and is
// joined before the place is used again.
pthread_t gIdleThread;
bool gHasIdleThread = false;

void JoinIdleThread() {
  if (!gHasIdleThread) return;
  gHasIdleThread = false;
  pthread_join(gIdleThread, nullptr);
}

// The one reading's place: not on the system's heap (the arenas stay as
// without it), and never destroyed, so a program that ends while the
// thread still reads leaves it a place to write to.
ReadAhead& AheadSlot() {
  alignas(ReadAhead) static unsigned char storage[sizeof(ReadAhead)];
  static ReadAhead* slot = new (storage) ReadAhead;
  return *slot;
}

void* ReadAheadMain(void* arg) {
  Platform::CountedThread counted;
  ReadAhead& a = *static_cast<ReadAhead*>(arg);
  // Takes no Lock here, because those who join this thread hold it while they wait. If the claim
  // is lost, path is not touched, so the taker may free it before this thread has run.
  if (!a.claimed.exchange(true)) a.ok = Motion::LoadFile(a.path, &a.recording, &a.error);
  return nullptr;
}

// Takes the recording read ahead when it is `path`'s: false when none was.
bool TakeReadAhead(const char* path, Motion::Packed* rec, Motion::ParseError* pe, bool* ok) {
  Lock lock;
  ReadAhead* a = gAhead;
  // A reading of another path is left in place, still to be taken or dropped.
  if (!a || std::strcmp(a->path, path) != 0) return false;
  gAhead = nullptr;
  if (!a->claimed.exchange(true)) {
    *ok = Motion::LoadFile(path, rec, pe);
    // The thread may not have run yet, and waiting for it is what this branch avoids, so its
    // handle is kept for JoinIdleThread.
    gIdleThread = a->thread;
    gHasIdleThread = true;
  } else {
    pthread_join(a->thread, nullptr);
    *ok = a->ok;
    *rec = std::move(a->recording);
    *pe = std::move(a->error);
  }
  std::free(a->path);
  a->path = nullptr;
  return true;
}

}  // namespace

// A reading ahead nobody took ends here, its result dropped.
void DropReadAhead() {
  Lock lock;
  JoinIdleThread();
  if (!gAhead) return;
  ReadAhead* a = gAhead;
  gAhead = nullptr;
  a->claimed.exchange(true);  // a reading not begun is not begun now
  // If the thread had already claimed the reading, this waits for it to finish; only then may its
  // results be cleared and its path freed.
  pthread_join(a->thread, nullptr);
  a->recording = Motion::Packed{};
  a->error = Motion::ParseError{};
  std::free(a->path);
  a->path = nullptr;
}

void ReadRecordingAhead() {
  Lock lock;
  if (gAhead || Lib().loaded) return;
  const char* path = Settings::GetString(Settings::Motion);
  struct stat st;
  // Only regular files are read ahead: opening a pipe, for example, could block the thread and
  // then whoever joins it.
  if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Must precede the claimed.store(false) below: an idle thread that had not yet run would
  // otherwise find the claim free and start a reading of its own.
  JoinIdleThread();
  ReadAhead* a = &AheadSlot();
  a->path = ::strdup(path);
  a->ok = false;
  a->claimed.store(false);
  if (!a->path || pthread_create(&a->thread, nullptr, ReadAheadMain, a) != 0) {
    std::free(a->path);
    a->path = nullptr;
    return;
  }
  // Set last, so a non-null gAhead means a thread that can be joined and a path that can be
  // compared.
  gAhead = a;
}

bool LoadRecordingFile(const char* path, std::string* error) {
  Motion::Packed rec;
  Motion::ParseError pe;
  bool ok = false;
  if (!TakeReadAhead(path, &rec, &pe, &ok)) ok = Motion::LoadFile(path, &rec, &pe);
  if (!ok) {
    if (error) {
      *error = std::string("\"") + path + "\"";
      if (pe.line > 0) *error += ", line " + std::to_string(pe.line);
      *error += ": " + pe.message;
    }
    return false;
  }
  return LoadRecording(std::move(rec));
}

bool HasRecording() {
  Lock lock;
  return Lib().loaded;
}

void Update() { CatchUp(); }

s32 CurrentStep() {
  Lock lock;
  return Lib().step;
}

void SetRecordingEndedHook(RecordingEndedHook hook) {
  Lock lock;
  Lib().endedHook = hook;
}

bool RecordingEnded() {
  Lock lock;
  return Lib().ended;
}

const std::vector<CallRecord>& CallLog() { return Lib().calls; }

void ClearCallLog() {
  Lock lock;
  Lib().calls.clear();
}

// A negative chan counts the calls of all channels, including those recorded with channel -1 such
// as WPADSetAutoSleepTime.
int CountCalls(Call call, s32 chan) {
  Lock lock;
  int n = 0;
  for (const CallRecord& c : Lib().calls)
    if (c.call == call && (chan < 0 || c.chan == chan)) ++n;
  return n;
}

bool MotorOn(s32 chan) {
  Lock lock;
  return ValidChan(chan) && Lib().port[chan].motor;
}

bool DPDEnabled(s32 chan) {
  Lock lock;
  return ValidChan(chan) && Lib().port[chan].dpd;
}

s32 DataFormat(s32 chan) {
  Lock lock;
  return ValidChan(chan) ? Lib().port[chan].format : -1;
}

bool IsConnected(s32 chan) {
  Lock lock;
  return ValidChan(chan) && Lib().port[chan].connected;
}

const f64* ZeroPoint() { return Lib().zero; }

// WPADProbe answers this error for a connected remote until it is set back to WPAD_ERR_NONE or
// Reset runs.
void SetProbeError(s32 chan, s32 err) {
  Lock lock;
  if (ValidChan(chan)) Lib().port[chan].probeError = err;
}

void QueueMplsCallback(s32 chan, s32 result) {
  Lock lock;
  if (ValidChan(chan)) Lib().port[chan].mplsCallbacks.push_back(result);
}

void QueueBalanceBoardControlResult(s32 result) {
  Lock lock;
  Lib().blcResults.push_back(result);
}

void SetZeroPointResult(s32 result) {
  Lock lock;
  Lib().zeroPointResult = result;
}

void SetTGCWeightResult(s32 result) {
  Lock lock;
  Lib().tgcResult = result;
}

void SetCalibrationStatus(s32 status) {
  Lock lock;
  Lib().calibrationOverride = status;
}

}  // namespace Platform::Pad

// --- WPAD calls ----------------------------------------------------------------

using namespace Platform::PadDetail;

extern "C" {

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
  Lock lock;
  Lib().alloc = alloc;
  Lib().free = free;
}

s32 WPADProbe(s32 chan, u32* type) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return WPAD_ERR_INVALID;
  const Port& p = Lib().port[chan];
  if (!p.connected) return WPAD_ERR_NO_CONTROLLER;
  // A set probe error outranks the attaching state and leaves *type unwritten.
  if (p.probeError != WPAD_ERR_NONE) return p.probeError;
  if (p.attaching) {
    if (type) *type = WPAD_DEV_UNKNOWN;
    return WPAD_ERR_BUSY;
  }
  if (type) *type = DeviceType(p);
  return WPAD_ERR_NONE;
}

s32 WPADSetDataFormat(s32 chan, u32 format) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return WPAD_ERR_INVALID;
  // Stored even with no remote connected, and kept across disconnects, so it applies to a remote
  // that connects later although this call answers WPAD_ERR_NO_CONTROLLER.
  Lib().port[chan].format = static_cast<s32>(format);
  Record(Platform::Pad::Call::SetDataFormat, chan, static_cast<s32>(format));
  return Lib().port[chan].connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
}

WPADExtensionCallback WPADSetExtensionCallback(s32 chan, WPADExtensionCallback callback) {
  Lock lock;
  if (!ValidChan(chan)) return nullptr;
  WPADExtensionCallback old = Lib().port[chan].extensionCallback;
  Lib().port[chan].extensionCallback = callback;
  return old;
}

void WPADRead(s32 chan, WPADBLStatus* status) {
  CatchUp();
  Lock lock;
  *status = WPADBLStatus{};
  if (!ValidChan(chan)) {
    status->err = WPAD_ERR_INVALID;
    return;
  }
  const Port& p = Lib().port[chan];
  if (!p.connected) {
    status->err = WPAD_ERR_NO_CONTROLLER;
  } else if (p.baseType != WPAD_DEV_BALANCE_BOARD) {
    status->err = WPAD_ERR_INVALID;  // only the board's raw state is offered
  } else {
    *status = p.board;
  }
}

void WPADControlMotor(s32 chan, u32 command) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return;
  Lib().port[chan].motor = (command == WPAD_MOTOR_RUMBLE);
  Record(Platform::Pad::Call::ControlMotor, chan, static_cast<s32>(command));
}

void WPADSetAutoSleepTime(u8 minutes) {
  Lock lock;
  Lib().autoSleepMinutes = minutes;
  Record(Platform::Pad::Call::SetAutoSleepTime, -1, minutes);
}

void WPADDisconnect(s32 chan) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return;
  Record(Platform::Pad::Call::Disconnect, chan, 0);
  // Only asks: the port still counts as connected until DeliverDueAnswers switches it off at the
  // start of the next step, where the connect callback reports it.
  if (Lib().port[chan].connected) Lib().port[chan].disconnectRequested = true;
}

s32 WPADControlBLC(s32 chan, u8 command, WPADCallback callback) {
  CatchUp();
  Lock lock;
  if (!ValidChan(chan)) return WPAD_ERR_INVALID;
  Record(Platform::Pad::Call::ControlBLC, chan, command);
  const Port& p = Lib().port[chan];
  if (!p.connected) return WPAD_ERR_NO_CONTROLLER;
  if (p.baseType != WPAD_DEV_BALANCE_BOARD) return WPAD_ERR_INVALID;
  Library& lib = Lib();
  // There is one place for a pending answer, so a second accepted call before the next step
  // replaces the callback and channel of the first. Calls refused above get no callback.
  lib.blcCallback = callback;
  lib.blcChan = chan;
  lib.blcPending = true;
  return WPAD_ERR_NONE;
}

}  // extern "C"
