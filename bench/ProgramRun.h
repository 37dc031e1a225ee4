// The program run as a user starts it, from a benchmark: its standard error
// read here (and timed), its standard output dropped, its processor time
// and status taken when it ends.
//
//   Bench::Timing t = Bench::Run({FITNESS_PROGRAM, "--frames=60", ...}, "platform: frame 1,");
//
// With a FrameClock, the processor time the program's main thread (where
// the game's frame runs) took between its progress lines is kept, one entry
// a frame (the run needs --progress=1).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Bench {

using Clock = std::chrono::steady_clock;

struct Timing {
  double toLine = -1;  // seconds until the line was written; -1: never
  double total = 0;    // seconds until the end
  double cpu = 0;      // processor seconds, user and system, all threads
  int status = -1;
  std::string err;
};

// The main thread's processor time per frame, from its scheduler
// statistics (nanoseconds on a core), read as each progress line arrives.
// Lines that arrive together share the time between equally.
struct FrameClock {
  std::vector<double> frameMs;
  long long last = -1;

  void Read(pid_t pid, const char* chunk, size_t n) {
    size_t lines = 0;
    static const char kKey[] = "platform: frame ";
    for (const char* p = chunk; (p = static_cast<const char*>(memmem(p, n - (p - chunk), kKey, sizeof kKey - 1)));
         p += sizeof kKey - 1)
      ++lines;
    const long long now = OnCoreNs(pid);
    if (now < 0) return;
    if (last >= 0 && lines > 0)
      for (size_t i = 0; i < lines; ++i) frameMs.push_back(static_cast<double>(now - last) * 1e-6 / lines);
    if (lines > 0 || last < 0) last = now;
  }

  static long long OnCoreNs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    long long ns = -1;
    if (std::fscanf(f, "%lld", &ns) != 1) ns = -1;
    std::fclose(f);
    return ns;
  }

  double Worst() const { return frameMs.empty() ? 0 : *std::max_element(frameMs.begin(), frameMs.end()); }
  double Median() const {
    if (frameMs.empty()) return 0;
    std::vector<double> s = frameMs;
    std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
    return s[s.size() / 2];
  }
};

// Runs the program with its standard error read here and its standard output
// dropped.
inline Timing Run(const std::vector<std::string>& args, const char* line, FrameClock* frames = nullptr) {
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
    if (frames) frames->Read(pid, buf, static_cast<size_t>(n));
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

inline std::string TempFolder() {
  char name[] = "/tmp/programrun.XXXXXX";
  return ::mkdtemp(name) ? name : "";
}

inline void RemoveFolder(const std::string& folder) {
  ::nftw(
      folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The console time a run covers: its last progress line's frame (one a
// retrace, 60 a second).
inline double ConsoleSeconds(const std::string& err) {
  const std::string key = "platform: frame ";
  for (size_t at = err.rfind(key); at != std::string::npos; at = at ? err.rfind(key, at - 1) : std::string::npos) {
    const char* number = err.c_str() + at + key.size();
    if (*number >= '0' && *number <= '9') return std::atof(number) / 60.0;
  }
  return 0;
}

// One process spinning on each core the benchmark may use (each held to
// its core), for as long as the object lives: the load of a busy machine.
class Spinners {
 public:
  Spinners() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &mask)) continue;
      const pid_t pid = ::fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        for (;;) asm volatile("");  // spins until killed
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;
  size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace Bench
