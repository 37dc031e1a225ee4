#include "Platform/Host/FrameDump.h"

#include "Platform/GX/GXHost.h"
#include "Platform/Host/HostCores.h"
#include "Platform/Host/Runnable.h"
#include "Platform/GX/GXRenderMode.h"
#include "Platform/Host/HostFile.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kSlots = 16;
constexpr int kMaxWriters = 4;

// A frame handed over and not yet written. Its copy of the frame buffer
// lives on the host's heap and is kept for the next frame in the slot.
struct Slot {
  u8* xfb;
  size_t capacity;
  u32 frame, stride, width, height;
  bool black;
  // The frame shows what the frame before it showed: its file is that
  // frame's, written again (xfb is not filled).
  bool repeat;
  // Set by the writer that encodes it.
  bool encoded, ok;
  u8* file;
  size_t size;
  char error[160];
};

// Frames go round the slots in order: `gHead` is the oldest not yet
// written, `gClaimed` the next to encode, `gTail` the next to fill.
std::mutex gLock;
std::condition_variable gChanged;
Slot gSlots[kSlots];
u64 gHead = 0, gClaimed = 0, gTail = 0;
bool gFileBusy = false;  // a writer is writing the oldest frames' files
bool gStopping = false;
std::atomic<bool> gActive{false};
pthread_t gThreads[kMaxWriters];
int gThreadCount = 0;
char gDir[PATH_MAX];
u32 gEvery = 1;
char gFirstFailure[PATH_MAX + 400];  // the first frame that could not be written, and why
u32 gLastRetrace = 0;                // the last video frame the writer saw
s64 gLimit = 0;  // the frame limit: frames after it are not written
std::atomic<u32> gWritten{0}, gFailed{0};
std::atomic<Platform::FrameDump::ImageEncoder> gEncoder{nullptr};

int gWriters = 0;  // SetWriters

// What the last frame handed over showed: the buffer of the slot that holds
// it (kept until that slot takes another frame that differs), its size, or
// black. Only the retrace reads and sets these. A black frame takes the last
// frame's size, so that a run's frames keep one size while the video is
// reconfigured with nothing shown (the shutdown sets the standard mode behind
// a black screen).
const u8* gLastXfb = nullptr;
u32 gLastWidth = 0, gLastHeight = 0;
bool gLastBlack = false, gHaveLast = false;

// The last file written, kept for the frames that repeat it; only the writer
// writing the files uses it.
u8* gLastFile = nullptr;
size_t gLastSize = 0;
bool gLastOk = false;
char gLastError[160];


// Writers: one per core the process may use but one (the program's), at
// least one and at most four.
int WriterCount() {
  if (gWriters > 0) return gWriters < kMaxWriters ? gWriters : kMaxWriters;
  const int cores = Platform::UsableCores();
  const int n = cores > 1 ? cores - 1 : 1;
  return n < kMaxWriters ? n : kMaxWriters;
}

// Converts and encodes one frame into its slot; the buffers are the
// writer's own.
void EncodeOne(Slot& slot, u8** rgb, size_t* rgbCapacity) {
  slot.file = nullptr, slot.size = 0, slot.ok = false, slot.error[0] = 0;
  if (slot.repeat) return;
  const size_t bytes = static_cast<size_t>(slot.width) * slot.height * 3;
  if (bytes > *rgbCapacity) {
    void* p = std::realloc(*rgb, bytes);
    if (!p) {
      std::snprintf(slot.error, sizeof slot.error, "no host memory for the frame");
      return;
    }
    *rgb = static_cast<u8*>(p);
    *rgbCapacity = bytes;
  }
  if (slot.black)
    std::memset(*rgb, 0, bytes);
  else
    Platform::GX::XfbToRgb(slot.xfb, slot.stride, slot.width, slot.height, *rgb);
  slot.ok = gEncoder.load()(*rgb, slot.width, slot.height, &slot.file, &slot.size, slot.error, sizeof slot.error);
}

// Writes an encoded frame's file; a repeated frame's file holds the bytes of
// the file written before it.
void WriteOne(Slot& slot) {
  char path[PATH_MAX + 32];
  std::snprintf(path, sizeof path, "%s/frame-%06u.png", gDir, slot.frame);
  if (slot.repeat) {
    slot.file = nullptr, slot.size = gLastSize, slot.ok = gLastOk;
    std::snprintf(slot.error, sizeof slot.error, "%s", gLastError);
  } else {
    std::free(gLastFile);
    gLastFile = slot.file, gLastSize = slot.size, gLastOk = slot.ok;
    std::snprintf(gLastError, sizeof gLastError, "%s", slot.error);
    slot.file = nullptr;
  }
  bool ok = slot.ok;
  // A frame's file is whole or absent; the run can always write it again,
  // so it is not flushed to the disk before it is renamed into place.
  if (ok && !Platform::WriteFileAtomically(path, gLastFile, slot.size, false)) {
    ok = false;
    std::snprintf(slot.error, sizeof slot.error, "%s", std::strerror(errno));
  }
  if (ok) {
    gWritten.fetch_add(1);
  } else if (gFailed.fetch_add(1) == 0) {
    std::snprintf(gFirstFailure, sizeof gFirstFailure, "cannot write \"%s\": %s", path, slot.error);
    OSReport("frame writer: %s (further failures are only counted)\n", gFirstFailure);
  }
}

// A writer encodes the next frame handed over, while others encode the
// frames after it; the files are written in the frames' order, by whichever
// writer finds the oldest frame encoded.
void* Writer(void*) {
  Platform::CountedThread counted;
  u8* rgb = nullptr;
  size_t rgbCapacity = 0;
  std::unique_lock<std::mutex> l(gLock);
  for (;;) {
    if (gClaimed != gTail) {
      Slot& slot = gSlots[gClaimed++ % kSlots];
      l.unlock();
      // The claimed slot is this writer's until it is marked encoded.
      EncodeOne(slot, &rgb, &rgbCapacity);
      l.lock();
      slot.encoded = true;
      while (!gFileBusy && gHead != gClaimed && gSlots[gHead % kSlots].encoded) {
        Slot& oldest = gSlots[gHead % kSlots];
        gFileBusy = true;
        l.unlock();
        WriteOne(oldest);
        l.lock();
        oldest.encoded = false;
        ++gHead;
        gFileBusy = false;
        gChanged.notify_all();
      }
      continue;
    }
    if (gStopping) break;
    Platform::Blocked waiting;
    gChanged.wait(l);
  }
  l.unlock();
  std::free(rgb);
  return nullptr;
}

// Whether the software pipe draws the frame that ends at retrace `frame`:
// with every frame written, all; else each written frame and the one before
// it (a game that draws every other frame shows at a retrace the buffer the
// frame before drew), up to the frame limit. Once a written frame shows a
// buffer whose display copy was not drawn (a game that held one buffer on
// the screen for longer), every frame is drawn from then on.
constexpr u32 kDrawnAhead = 2;
bool gDrawAll = false;
bool Draws(u32 frame) {
  if (gEvery == 1 || gDrawAll) return true;
  const u64 next = (static_cast<u64>(frame) + gEvery - 1) / gEvery * gEvery;
  return next - frame < kDrawnAhead && (gLimit <= 0 || static_cast<s64>(next) <= gLimit);
}

// The end of the process: the frames handed over are written, and a run
// that ended normally but lost frames ends with its own status.
int FinishAtExit(int status) {
  const u32 failed = gFailed.load();
  Platform::FrameDump::Finish();
  if (status != Platform::kExitPowerOff || failed == 0) return status;
  char why[sizeof gFirstFailure + PATH_MAX + 120];
  std::snprintf(why, sizeof why, "%u video frames asked for could not be written to \"%s\" (the first: %s)", failed,
                gDir, gFirstFailure);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitFramesLost, why);
  return Platform::kExitFramesLost;
}

}  // namespace

namespace Platform::FrameDump {

void SetImageEncoder(ImageEncoder encoder) { gEncoder.store(encoder); }

void Start() {
  if (gActive.load()) return;
  const char* dir = Settings::GetString(Settings::FrameDir);
  if (!dir || !*dir) return;
  if (std::snprintf(gDir, sizeof gDir, "%s", dir) >= static_cast<int>(sizeof gDir) - 32)
    Settings::Refuse(Settings::FrameDir, "the folder's name is too long");
  // Checked as at start: a frame count, and a folder made when missing in
  // which a file can be written.
  char why[PATH_MAX + 200];
  if (!Settings::CheckValue(Settings::FrameEvery, Settings::GetString(Settings::FrameEvery), why, sizeof why))
    Settings::Refuse(Settings::FrameEvery, why);
  if (!Settings::CheckValue(Settings::FrameDir, gDir, why, sizeof why)) Settings::Refuse(Settings::FrameDir, why);
  if (!gEncoder.load()) Settings::Refuse(Settings::FrameDir, "this program has no image writer");

  gEvery = static_cast<u32>(Settings::GetInt(Settings::FrameEvery));
  gLimit = Settings::GetInt(Settings::Frames);
  gWritten.store(0);
  gFailed.store(0);
  gFirstFailure[0] = 0;
  gLastRetrace = 0;
  {
    std::lock_guard<std::mutex> l(gLock);
    gHead = gClaimed = gTail = 0;
    gFileBusy = false;
    gStopping = false;
  }
  gHaveLast = false;
  gDrawAll = false;
  const int writers = WriterCount();
  for (gThreadCount = 0; gThreadCount < writers; ++gThreadCount)
    if (::pthread_create(&gThreads[gThreadCount], nullptr, Writer, nullptr) != 0) break;
  if (gThreadCount == 0) Settings::Refuse(Settings::FrameDir, "the frame writer's thread cannot start");
  gActive.store(true);
  GX::SetRasterising(Draws(1));
  SetExitHook(FinishAtExit);
  // A program that returns from main writes its frames and ends the writer
  // before its exit destroys the condition the writer waits on.
  static bool finishesAtExit = false;
  if (!finishesAtExit) finishesAtExit = std::atexit(Finish) == 0;
  OSReport("platform: writing video frames to \"%s\" (every %u)\n", gDir, gEvery);
}

bool Active() { return gActive.load(); }

int WriterThreads() { return gActive.load() ? gThreadCount : 0; }

void SetWriters(int writers) { gWriters = writers; }

void OnRetrace(u32 retraceCount, const void* xfb, const GXRenderModeObj* mode) {
  if (!gActive.load()) return;
  gLastRetrace = retraceCount;
  const bool written = retraceCount % gEvery == 0 && (gLimit <= 0 || retraceCount <= gLimit);
  if (written && xfb && !gDrawAll && !GX::DisplayCopyDrawn(xfb)) {
    OSReport("frame writer: frame %u shows a frame buffer drawn while frames were not written; every frame is drawn "
             "from now on\n",
             retraceCount);
    gDrawAll = true;
  }
  if (gEvery > 1) GX::SetRasterising(Draws(retraceCount + 1));
  if (!written) return;
  u32 width = mode ? mode->fbWidth : 640, height = mode ? mode->xfbHeight : 480;
  if (!xfb && gHaveLast) width = gLastWidth, height = gLastHeight;
  const u32 stride = (width + 15u) & ~15u;
  const size_t bytes = static_cast<size_t>(stride) * height * 2;
  // A frame that shows what the last one handed over showed is not
  // converted or encoded again.
  const bool repeat = gHaveLast && width == gLastWidth && height == gLastHeight && (xfb == nullptr) == gLastBlack &&
                      (!xfb || std::memcmp(xfb, gLastXfb, bytes) == 0);
  std::unique_lock<std::mutex> l(gLock);
  {
    Platform::Blocked waiting;
    gChanged.wait(l, [] { return gTail - gHead < kSlots || gStopping; });
  }
  if (gStopping) return;
  // The slot at the tail is the retrace's until it is handed over.
  Slot& s = gSlots[gTail % kSlots];
  l.unlock();
  s.frame = retraceCount;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.black = xfb == nullptr;
  s.repeat = repeat;
  if (xfb && !repeat) {
    if (bytes > s.capacity) {
      void* p = std::realloc(s.xfb, bytes);
      if (!p) {
        s.black = true;
      } else {
        s.xfb = static_cast<u8*>(p);
        s.capacity = bytes;
      }
    }
    if (!s.black) std::memcpy(s.xfb, xfb, bytes);
  }
  if (!repeat) {
    gHaveLast = true;
    gLastXfb = s.black ? nullptr : s.xfb;
    gLastWidth = width, gLastHeight = height;
    gLastBlack = s.black;
  }
  l.lock();
  ++gTail;
  l.unlock();
  gChanged.notify_all();
}

void Finish() {
  if (!gActive.exchange(false)) return;
  {
    std::lock_guard<std::mutex> l(gLock);
    gStopping = true;
  }
  gChanged.notify_all();
  for (int i = 0; i < gThreadCount; ++i) ::pthread_join(gThreads[i], nullptr);
  gThreadCount = 0;
  std::free(gLastFile);
  gLastFile = nullptr;
  GX::SetRasterising(false);
  SetExitHook(nullptr);
  OSReport("platform: %u video frames written to \"%s\"", gWritten.load(), gDir);
  if (gFailed.load()) OSReport(", %u could not be written", gFailed.load());
  OSReport("\n");
  // Each written frame is drawn with the one before it; the game completes
  // a frame of its own at most once a video frame.
  if (gEvery > 1)
    OSReport("platform: the graphics pipe drew %u of the %u frames the game completed in %u video frames (each written "
             "frame and the one before it)\n",
             GX::DrawnFrames(), GX::CompletedFrames(), gLastRetrace);
}

u32 WrittenFrames() { return gWritten.load(); }
u32 FailedFrames() { return gFailed.load(); }

}  // namespace Platform::FrameDump
