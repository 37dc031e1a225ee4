// Runs a program as a user would, in its own process group, and collects its
// standard output and standard error.
//
//   TestSupport::Program p({FITNESS_PROGRAM, "--frames=60"});
//   p.WaitForError("platform: frame 1,");     // a handshake: the line was written
//   p.Signal(SIGTERM);
//   TestSupport::ProgramResult r = p.Wait();  // r.status, r.err, r.seconds
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

struct ProgramResult {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string out;     // standard output
  std::string err;     // standard error
  double seconds = 0;  // host time from the start to the end
};

class Program {
 public:
  // Starts argv[0] with the arguments; env adds "NAME=value" entries to the
  // test's own environment. A program that cannot start ends with status 127.
  explicit Program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads the program's output until standard error holds the text; false
  // when the program ends first.
  bool WaitForError(const std::string& text);
  // Sends a signal to the program alone, or to it and its process group at
  // once, as "timeout" and a terminal do.
  void Signal(int sig, bool toGroup = false);
  // Reads the rest of the output and waits for the end. A program still
  // running after two minutes is killed (status 137) and reported.
  ProgramResult Wait();

 private:
  bool Pump(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  double start_ = 0;
  ProgramResult result_;
};

// Starts a program and waits for its end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// The program's arguments run with a small file system (32 KiB, or the size
// given, as mount's "size=" takes it) mounted on the folder for it alone:
// unshare gives it a mount namespace of its own (as a user mapped to root
// where the caller is not), so the mount needs no clean-up. Where nothing can
// be mounted the run ends with a non-zero status before the program starts
// (probe with {"/bin/true"}).
std::vector<std::string> InSmallDisk(const std::string& folder, const std::vector<std::string>& program,
                                     const std::string& size = "32k");

// Every regular file below a folder, as "relative/path" -> contents, for
// comparing what two runs wrote.
std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder);

// The first of the words that the text does not hold in order, each after
// the one before; "" when it holds them all.
std::string MissingInOrder(const std::string& text, const std::vector<std::string>& words);

// The frame a run written with --progress wrote last before the first line
// of its report holding `text`, by the progress lines ("platform: frame N,
// ...") before it; -1 when not found.
int FrameBefore(const std::string& report, const std::string& text);

}  // namespace TestSupport
