#include "Platform/Host/FrameDump.h"

#include "Platform/GX/GXHost.h"
#include "Platform/GX/GXRenderMode.h"
#include "Platform/Host/HostFile.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

constexpr int kSlots = 16;

// A frame handed over and not yet written. Its copy of the frame buffer
// lives on the host's heap and is kept for the next frame.
struct Slot {
  u8* xfb;
  size_t capacity;
  u32 frame, stride, width, height;
  bool black;
};

std::mutex gLock;
std::condition_variable gChanged;
Slot gSlots[kSlots];
int gHead = 0, gCount = 0;
bool gStopping = false;
std::atomic<bool> gActive{false};
pthread_t gThread;
bool gThreadRunning = false;
char gDir[PATH_MAX];
u32 gEvery = 1;
s64 gLimit = 0;  // the frame limit: frames after it are not written
std::atomic<u32> gWritten{0}, gFailed{0};
std::atomic<Platform::FrameDump::ImageEncoder> gEncoder{nullptr};

// Converts, encodes and writes one frame; the buffers are the writer's own.
void WriteOne(const Slot& slot, u8** rgb, size_t* rgbCapacity) {
  const size_t bytes = static_cast<size_t>(slot.width) * slot.height * 3;
  if (bytes > *rgbCapacity) {
    void* p = std::realloc(*rgb, bytes);
    if (!p) {
      OSReport("frame writer: no host memory for frame %u\n", slot.frame);
      gFailed.fetch_add(1);
      return;
    }
    *rgb = static_cast<u8*>(p);
    *rgbCapacity = bytes;
  }
  if (slot.black)
    std::memset(*rgb, 0, bytes);
  else
    Platform::GX::XfbToRgb(slot.xfb, slot.stride, slot.width, slot.height, *rgb);
  char path[PATH_MAX + 32];
  std::snprintf(path, sizeof path, "%s/frame-%06u.png", gDir, slot.frame);
  u8* file = nullptr;
  size_t size = 0;
  char error[160] = "";
  bool ok = gEncoder.load()(*rgb, slot.width, slot.height, &file, &size, error, sizeof error);
  if (ok && !Platform::WriteFileAtomically(path, file, size)) {
    ok = false;
    std::snprintf(error, sizeof error, "%s", std::strerror(errno));
  }
  std::free(file);
  if (ok) {
    gWritten.fetch_add(1);
  } else if (gFailed.fetch_add(1) == 0) {
    OSReport("frame writer: cannot write \"%s\": %s (further failures are only counted)\n", path, error);
  }
}

void* Writer(void*) {
  u8* rgb = nullptr;
  size_t rgbCapacity = 0;
  for (;;) {
    const Slot* slot;
    {
      std::unique_lock<std::mutex> l(gLock);
      gChanged.wait(l, [] { return gCount > 0 || gStopping; });
      if (gCount == 0) break;
      slot = &gSlots[gHead];
    }
    // The slot at the head is the writer's until it is handed back.
    WriteOne(*slot, &rgb, &rgbCapacity);
    {
      std::lock_guard<std::mutex> l(gLock);
      gHead = (gHead + 1) % kSlots;
      --gCount;
    }
    gChanged.notify_all();
  }
  std::free(rgb);
  return nullptr;
}

// The end of the process: the frames handed over are written, and a run
// that ended normally but lost frames ends with its own status.
int FinishAtExit(int status) {
  Platform::FrameDump::Finish();
  return status == Platform::kExitPowerOff && gFailed.load() > 0 ? Platform::kExitFramesLost : status;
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
  {
    std::lock_guard<std::mutex> l(gLock);
    gHead = gCount = 0;
    gStopping = false;
  }
  if (::pthread_create(&gThread, nullptr, Writer, nullptr) != 0)
    Settings::Refuse(Settings::FrameDir, "the frame writer's thread cannot start");
  gThreadRunning = true;
  gActive.store(true);
  GX::SetRasterising(true);
  SetExitHook(FinishAtExit);
  // A program that returns from main writes its frames and ends the writer
  // before its exit destroys the condition the writer waits on.
  static bool finishesAtExit = false;
  if (!finishesAtExit) finishesAtExit = std::atexit(Finish) == 0;
  OSReport("platform: writing video frames to \"%s\" (every %u)\n", gDir, gEvery);
}

bool Active() { return gActive.load(); }

void OnRetrace(u32 retraceCount, const void* xfb, const GXRenderModeObj* mode) {
  if (!gActive.load() || retraceCount % gEvery != 0 || (gLimit > 0 && retraceCount > gLimit)) return;
  const u32 width = mode ? mode->fbWidth : 640, height = mode ? mode->xfbHeight : 480;
  const u32 stride = (width + 15u) & ~15u;
  std::unique_lock<std::mutex> l(gLock);
  gChanged.wait(l, [] { return gCount < kSlots || gStopping; });
  if (gStopping) return;
  Slot& s = gSlots[(gHead + gCount) % kSlots];
  s.frame = retraceCount;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.black = xfb == nullptr;
  if (xfb) {
    const size_t bytes = static_cast<size_t>(stride) * height * 2;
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
  ++gCount;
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
  if (gThreadRunning) {
    ::pthread_join(gThread, nullptr);
    gThreadRunning = false;
  }
  GX::SetRasterising(false);
  SetExitHook(nullptr);
  OSReport("platform: %u video frames written to \"%s\"", gWritten.load(), gDir);
  if (gFailed.load()) OSReport(", %u could not be written", gFailed.load());
  OSReport("\n");
}

u32 WrittenFrames() { return gWritten.load(); }
u32 FailedFrames() { return gFailed.load(); }

}  // namespace Platform::FrameDump
