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
// - BM_SampleRunUnderContention runs it without frames on the cores as they
//   are and then with a process spinning on each of them; "ratio" is the
//   second's wall time over the first's.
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

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/WPAD/MotionRecording.h"
#include "bench/ProgramRun.h"

namespace {

using Bench::ConsoleSeconds;
using Bench::RemoveFolder;
using Bench::Run;
using Bench::TempFolder;
using Bench::Timing;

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

// The run without frames on the cores as they are, then with a process
// spinning on each of them: "ratio" is the second's wall time over the
// first's (a run whose threads wait for each other by yielding pays a time
// slice of the spinners' for each hand-over).
void BM_SampleRunUnderContention(benchmark::State& state) {
  double idle = 0, busy = 0, idleCpu = 0, busyCpu = 0;
  size_t spinners = 0;
  for (auto _ : state) {
    const std::string base = TempFolder();
    const Timing alone = Run(SampleRun(base + "/alone"), nullptr);
    Timing loaded;
    {
      Bench::Spinners spin;
      spinners = spin.Count();
      loaded = Run(SampleRun(base + "/loaded"), nullptr);
    }
    RemoveFolder(base);
    if (alone.status != 0 || loaded.status != 0) {
      state.SkipWithError("a run ended with a status other than 0");
      return;
    }
    idle += alone.total, busy += loaded.total, idleCpu += alone.cpu, busyCpu += loaded.cpu;
    state.SetIterationTime(loaded.total);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["idle_s"] = idle / n;
  state.counters["contended_s"] = busy / n;
  state.counters["idle_cpu_s"] = idleCpu / n;
  state.counters["contended_cpu_s"] = busyCpu / n;
  state.counters["spinners"] = static_cast<double>(spinners);
  state.counters["ratio"] = idle > 0 ? busy / idle : 0;
}
BENCHMARK(BM_SampleRunUnderContention)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
