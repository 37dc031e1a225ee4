// Reading a large disc file through the media thread (request, channel,
// media thread, disc wrapper, drive thread, completion) against a plain host
// read of the same file in the same iterations. The argument is the size of
// each request; the whole file is read per iteration. The bench waits for
// each request on the file's wait event, so it measures the reads, not its
// own polling.
//
// BM_HandOffFloor is what any such path costs at the least on this machine:
// the same reads passed main -> media -> drive -> media -> main by plain
// condition-variable wakes, the drive thread doing the pread, nothing else.
#include "Engine/IO/File/MediaFile.h"
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/Host/Settings.h"
#include "bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFileSize = 32 * 1024 * 1024;
std::string gFolder;
std::string gHostPath;
unsigned char* gBuffer = nullptr;

// Sends a request and sleeps until the media thread has finished it.
template <typename Send>
IO::MediaObject::enOpStatus Await(IO::MediaFile& f, Send send) {
  if (!send()) return IO::MediaObject::STATUS_ERROR;
  f.waitState.Wait();
  return f.GetStatus();
}

void BM_MediaThreadRead(benchmark::State& state) {
  const int chunk = static_cast<int>(state.range(0));
  IO::MediaFile f;
  f.haveWaitState = true;
  if (Await(f, [&] { return f.OpenAsync("big.bin", 1, IO::MEDIA_TGT_HDLOCAL, IO::MediaObject::PRIORITY_NORMAL, nullptr); }) !=
      IO::MediaObject::STATUS_READY) {
    state.SkipWithError("open failed");
    return;
  }
  const int fd = ::open(gHostPath.c_str(), O_RDONLY);
  bool failed = false;
  Bench::RunPaired(
      state, kFileSize / chunk,
      [&] {
        Await(f, [&] { return f.SeekAsync(IO::MediaFile::ORIGIN_START, 0); });
        for (int off = 0; off < kFileSize; off += chunk) {
          if (Await(f, [&] { return f.ReadAsync(reinterpret_cast<char*>(gBuffer) + off, chunk); }) !=
              IO::MediaObject::STATUS_READY)
            failed = true;
        }
        benchmark::DoNotOptimize(gBuffer);
      },
      [&] {
        for (int off = 0; off < kFileSize; off += chunk) {
          if (::pread(fd, gBuffer + off, static_cast<size_t>(chunk), off) != chunk) failed = true;
        }
        benchmark::DoNotOptimize(gBuffer);
      });
  if (failed) state.SkipWithError("read failed");
  ::close(fd);
  Await(f, [&] { return f.CloseAsync(); });
}

BENCHMARK(BM_MediaThreadRead)
    ->Arg(kFileSize)
    ->Arg(1 << 20)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Two threads standing in for the media and drive threads: each request goes
// to the first, on to the second (which reads), back to the first and back
// to the caller, each step one wake of a sleeping thread.
class HandOffChain {
 public:
  explicit HandOffChain(int fd) : fd_(fd), media_([this] { Media(); }), drive_([this] { Drive(); }) {}
  ~HandOffChain() {
    Pass(kStop);
    media_.join();
    drive_.join();
  }

  bool Read(unsigned char* dst, int count, int offset) {
    dst_ = dst;
    count_ = count;
    offset_ = offset;
    Pass(kToMedia);
    Await(kDone);
    return ok_;
  }

 private:
  enum Stage { kDone, kToMedia, kToDrive, kBack, kStop };

  // Each thread sleeps on its own condition; a stage wakes only its thread.
  std::condition_variable& Of(Stage s) { return s == kDone ? caller_ : s == kToDrive ? drive_cv_ : media_cv_; }
  void Pass(Stage s) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stage_ = s;
    }
    if (s == kStop) {
      media_cv_.notify_all();
      drive_cv_.notify_all();
    } else {
      Of(s).notify_one();
    }
  }
  // Sleeps until the stage is `a` or the stop; answers it.
  Stage Await(Stage a) {
    std::unique_lock<std::mutex> hold(lock_);
    Of(a).wait(hold, [&] { return stage_ == a || stage_ == kStop; });
    return stage_;
  }
  void Media() {
    while (Await(kToMedia) != kStop) {
      Pass(kToDrive);
      if (Await(kBack) == kStop) return;
      Pass(kDone);
    }
  }
  void Drive() {
    while (Await(kToDrive) != kStop) {
      ok_ = ::pread(fd_, dst_, static_cast<size_t>(count_), offset_) == count_;
      Pass(kBack);
    }
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable caller_, media_cv_, drive_cv_;
  Stage stage_ = kDone;
  unsigned char* dst_ = nullptr;
  int count_ = 0, offset_ = 0;
  bool ok_ = false;
  std::thread media_, drive_;
};

void BM_HandOffFloor(benchmark::State& state) {
  const int chunk = static_cast<int>(state.range(0));
  const int fd = ::open(gHostPath.c_str(), O_RDONLY);
  bool failed = false;
  {
    HandOffChain chain(fd);
    Bench::RunPaired(
        state, kFileSize / chunk,
        [&] {
          for (int off = 0; off < kFileSize; off += chunk)
            if (!chain.Read(gBuffer + off, chunk, off)) failed = true;
          benchmark::DoNotOptimize(gBuffer);
        },
        [&] {
          for (int off = 0; off < kFileSize; off += chunk)
            if (::pread(fd, gBuffer + off, static_cast<size_t>(chunk), off) != chunk) failed = true;
          benchmark::DoNotOptimize(gBuffer);
        });
  }
  if (failed) state.SkipWithError("read failed");
  ::close(fd);
}

BENCHMARK(BM_HandOffFloor)->Arg(1 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseManualTime();

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

bool MakeDisc() {
  char tmpl[] = "/tmp/mediabench.XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  gFolder = tmpl;
  gHostPath = gFolder + "/big.bin";
  FILE* f = std::fopen(gHostPath.c_str(), "wb");
  if (!f) return false;
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (int i = 0; i < kFileSize / (1 << 20); ++i) std::fwrite(block.data(), 1, block.size(), f);
  std::fclose(f);
  Platform::Settings::Set(Platform::Settings::DiscRoot, gFolder.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeDisc()) {
    std::fprintf(stderr, "cannot make the benchmark's disc folder\n");
    return 1;
  }
  gBuffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, kFileSize, 32);
  std::memset(gBuffer, 0, kFileSize);  // its pages exist before the first timed read
  System::LoadDefaultStartupConfig();
  IO::mediaModule.Startup(0);
  IO::mediaModuleLFS.Startup(0);
  IO::mediaModule.Startup(1);

  benchmark::RunSpecifiedBenchmarks();

  IO::mediaModule.Shutdown(0);
  IO::mediaModuleLFS.Shutdown(0);
  Platform::DVD::Reset();
  DeleteArray(Memory::GlobalHeap, gBuffer, kFileSize);
  ::nftw(gFolder.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  benchmark::Shutdown();
  return 0;
}
