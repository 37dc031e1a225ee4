// The course's own command (README "The course": the course disc, its
// recording and movie calls, the fixed-step clock), without frames, as a
// user starts it, on the course and on the course at scale
// (build/disc-course-90: 90 NPCs in the spawner's wave, 800 sparks, 50
// collectibles, written by tools/coursevariant):
//
// - BM_CourseFrames/0 (the course) and /1 (at scale): the processor time of
//   the main thread, where the game's frame runs, per frame: "worst_frame_ms"
//   (against a frame's 16.7 ms at 60 a second), "median_frame_ms", and
//   "worst_over_median"; "cpu_ms_per_frame" is the whole process's (every
//   thread) over the frames.
// - BM_CourseAtScaleAgainstCourse runs both in turn in each iteration, so
//   they meet the same load: "ratio" is the processor time per frame at
//   scale over the course's.
//
// The cores are those the benchmark may use: `taskset -c 0,1
// build/bench/bench_CourseRunBench` measures on two.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ProgramRun.h"

namespace {

std::vector<std::string> CourseRun(const std::string& disc, const std::string& base) {
  return {FITNESS_PROGRAM,
          "--disc-root=" + disc,
          std::string("--motion=") + COURSE_MOTION_PACKED,
          std::string("--movie-calls=") + COURSE_CALLS,
          "--frames=3600",
          "--fixed-clock=1",
          "--progress=1",
          "--nand-root=" + base + "/nand",
          "--nwc24-mailbox=" + base + "/mailbox"};
}

const char* Disc(int atScale) { return atScale ? COURSE_AT_SCALE_DISC : COURSE_DISC; }

// One run: its processor time per frame (all threads), and the main
// thread's per frame.
struct CourseTiming {
  Bench::Timing run;
  Bench::FrameClock frames;
  double frameCount = 0;
  double CpuMsPerFrame() const { return frameCount > 0 ? run.cpu * 1e3 / frameCount : 0; }
};

bool RunCourse(int atScale, CourseTiming* out, benchmark::State& state) {
  const std::string base = Bench::TempFolder();
  out->run = Bench::Run(CourseRun(Disc(atScale), base), nullptr, &out->frames);
  Bench::RemoveFolder(base);
  out->frameCount = Bench::ConsoleSeconds(out->run.err) * 60.0;
  if (out->run.status != 0) {
    state.SkipWithError(("the course run ended with status " + std::to_string(out->run.status)).c_str());
    return false;
  }
  return true;
}

void BM_CourseFrames(benchmark::State& state) {
  double worst = 0, median = 0, perFrame = 0;
  for (auto _ : state) {
    CourseTiming t;
    if (!RunCourse(static_cast<int>(state.range(0)), &t, state)) return;
    worst = std::max(worst, t.frames.Worst());
    median += t.frames.Median();
    perFrame += t.CpuMsPerFrame();
    state.SetIterationTime(t.run.total);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["worst_frame_ms"] = worst;
  state.counters["median_frame_ms"] = median / n;
  state.counters["worst_over_median"] = median > 0 ? worst / (median / n) : 0;
  state.counters["cpu_ms_per_frame"] = perFrame / n;
}
BENCHMARK(BM_CourseFrames)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CourseAtScaleAgainstCourse(benchmark::State& state) {
  double course = 0, atScale = 0;
  for (auto _ : state) {
    CourseTiming plain, scaled;
    if (!RunCourse(0, &plain, state) || !RunCourse(1, &scaled, state)) return;
    course += plain.CpuMsPerFrame();
    atScale += scaled.CpuMsPerFrame();
    state.SetIterationTime(scaled.run.total);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["course_cpu_ms_per_frame"] = course / n;
  state.counters["at_scale_cpu_ms_per_frame"] = atScale / n;
  state.counters["ratio"] = course > 0 ? atScale / course : 0;
}
BENCHMARK(BM_CourseAtScaleAgainstCourse)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
