// The program's own run of the sample workout (scripts/run.sh's run: the
// sample disc, its motion recording and movie-call script, the fixed-step
// clock), as a user starts it:
//
// - BM_SampleRunWritingEveryFrame writes every frame as an image;
//   "times_real_time" is the console time the run covers (its frames at 60
//   a second) over the host time it takes: above 1 it runs faster than the
//   console would. On a shared machine the processor time says more:
//   "cpu_s" is the run's (user and system, all its threads),
//   "cpu_ms_per_frame" that over the frames, and "times_real_time_2_cores"
//   the console time over half of it (two cores kept busy by the run alone).
// - BM_SampleRunWithoutFrames is the same run writing no frames.
// - BM_FirstFrameAgainstHelloWorld starts the program and times it to its
//   first frame's progress line, in turn with a process that only starts and
//   ends (/bin/true); "ratio" is the first over the second.
// - BM_CheckSampleRecording reads and checks the workout's packed motion
//   recording in this process, as the program does on its own thread before
//   its first frame reads a controller (which waits for it).
//
// The cores are those the benchmark may use: `taskset -c 0,1
// build/bench/bench_SampleRunBench` measures on two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Platform/WPAD/MotionRecording.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double toLine = -1;  // seconds until the line was written; -1: never
  double total = 0;    // seconds until the end
  double cpu = 0;      // processor seconds, user and system
  int status = -1;
  std::string err;
};

// Runs the program with its standard error read here and its standard output
// dropped.
Timing Run(const std::vector<std::string>& args, const char* line) {
  Timing t;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return t;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return t;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    t.err.append(buf, static_cast<size_t>(n));
    if (t.toLine < 0 && line && t.err.find(line) != std::string::npos)
      t.toLine = std::chrono::duration<double>(Clock::now() - start).count();
  }
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  t.total = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return t;
}

std::string TempFolder() {
  char name[] = "/tmp/samplerun.XXXXXX";
  return ::mkdtemp(name) ? name : "";
}

void RemoveFolder(const std::string& folder) {
  ::nftw(
      folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> SampleRun(const std::string& base) {
  return {FITNESS_PROGRAM,
          std::string("--disc-root=") + SAMPLE_DISC,
          std::string("--motion=") + SAMPLE_WORKOUT_MOTION,
          std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS,
          "--frames=7200",
          "--fixed-clock=1",
          "--nand-root=" + base + "/nand",
          "--nwc24-mailbox=" + base + "/mailbox"};
}

// The console time the run covers: its last progress line's frame (one a
// retrace, 60 a second).
double ConsoleSeconds(const std::string& err) {
  const std::string key = "platform: frame ";
  for (size_t at = err.rfind(key); at != std::string::npos; at = at ? err.rfind(key, at - 1) : std::string::npos) {
    const char* number = err.c_str() + at + key.size();
    if (*number >= '0' && *number <= '9') return std::atof(number) / 60.0;
  }
  return 0;
}

void RunWholeWorkout(benchmark::State& state, bool frames) {
  double host = 0, console = 0, cpu = 0;
  for (auto _ : state) {
    const std::string base = TempFolder();
    std::vector<std::string> args = SampleRun(base);
    args.push_back("--progress=1");
    if (frames) args.push_back("--frame-dir=" + base + "/frames");
    const Timing t = Run(args, nullptr);
    RemoveFolder(base);
    if (t.status != 0) {
      state.SkipWithError(("the run ended with status " + std::to_string(t.status)).c_str());
      return;
    }
    host += t.total;
    console += ConsoleSeconds(t.err);
    cpu += t.cpu;
    state.SetIterationTime(t.total);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["console_s"] = console / n;
  state.counters["times_real_time"] = host > 0 ? console / host : 0;
  state.counters["cpu_s"] = cpu / n;
  state.counters["cpu_ms_per_frame"] = console > 0 ? cpu * 1e3 / (console * 60.0) : 0;
  state.counters["times_real_time_2_cores"] = cpu > 0 ? console / (cpu / 2.0) : 0;
}

void BM_SampleRunWritingEveryFrame(benchmark::State& state) { RunWholeWorkout(state, true); }
BENCHMARK(BM_SampleRunWritingEveryFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SampleRunWithoutFrames(benchmark::State& state) { RunWholeWorkout(state, false); }
BENCHMARK(BM_SampleRunWithoutFrames)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstFrameAgainstHelloWorld(benchmark::State& state) {
  const std::string base = TempFolder();
  std::vector<std::string> args = SampleRun(base);
  args.push_back("--progress=1");
  args.push_back("--frames=1");
  double first = 0, hello = 0;
  for (auto _ : state) {
    const Timing program = Run(args, "platform: frame 1,");
    const Timing helloWorld = Run({"/bin/true"}, nullptr);
    if (program.toLine < 0 || helloWorld.status != 0) {
      state.SkipWithError("the program showed no first frame, or /bin/true did not run");
      break;
    }
    first += program.toLine;
    hello += helloWorld.total;
    state.SetIterationTime(program.toLine);
  }
  RemoveFolder(base);
  const double n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = first * 1e3 / n;
  state.counters["hello_world_ms"] = hello * 1e3 / n;
  state.counters["ratio"] = hello > 0 ? first / hello : 0;
}
BENCHMARK(BM_FirstFrameAgainstHelloWorld)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CheckSampleRecording(benchmark::State& state) {
  u32 entries = 0;
  for (auto _ : state) {
    Platform::Motion::Packed rec;
    Platform::Motion::ParseError error;
    if (!Platform::Motion::LoadFile(SAMPLE_WORKOUT_MOTION, &rec, &error)) {
      state.SkipWithError(("the sample recording was refused: " + error.message).c_str());
      return;
    }
    entries = rec.Count();
  }
  state.counters["entries"] = entries;
  state.counters["time_per_entry"] = benchmark::Counter(static_cast<double>(entries) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckSampleRecording)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
