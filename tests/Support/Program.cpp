/*
 * Runs a child program with its standard output and error on two pipes, and holds helpers for
 * checking the text and files a run leaves. The constructor forks; WaitForError and Wait both
 * drive Pump, which appends what is ready to result_, so text read during a handshake is still in
 * the final result. Wait reaps the child and sets pid_ to -1, after which Signal does nothing. The
 * time limit counts from the start of the program, not from each call.
 */
#include "tests/Support/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

namespace {

// The monotonic clock does not jump when the wall time is set, so differences between two calls
// are fit for the time limit.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr double kHungSeconds = 120.0;

}  // namespace

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // Everything the child needs is built before the fork: after it, the
  // child only makes calls that are safe in a forked threaded process.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;  // the added entries first: the first of a name wins
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  int out[2], err[2];
  // The flag closes these descriptors at execve, while the dup2 copies on 1 and 2 stay open. The
  // child's program thus holds the write ends only as its standard streams, and closing those
  // gives end of file here.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  start_ = Now();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(outFd_);
    ::close(errFd_);
    // With both at -1 Pump returns false at once, so a later Wait does not block and leaves the
    // status at -1.
    outFd_ = errFd_ = -1;
    return;
  }
  ::setpgid(pid_, pid_);  // also from this side, so a signal to the group finds it at once
}

Program::~Program() {
  // A program that was never waited for is killed and reaped here, so a test that returns early
  // leaves no zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

// Reads what is ready on either pipe, waiting up to timeoutMs; false when
// both pipes are closed.
bool Program::Pump(int timeoutMs) {
  // poll skips an entry with a negative descriptor, so a pipe already closed can keep its place in
  // the array.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  int r = ::poll(fds, 2, timeoutMs);
  if (r < 0 && errno != EINTR) return false;
  int* fdOf[2] = {&outFd_, &errFd_};
  std::string* textOf[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    // A writer that has gone may raise POLLHUP without POLLIN; the read then returns 0 and this
    // end is closed.
    if (*fdOf[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    ssize_t n = ::read(*fdOf[i], buf, sizeof buf);
    if (n > 0) {
      textOf[i]->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(*fdOf[i]);
      *fdOf[i] = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool Program::WaitForError(const std::string& text) {
  // The whole text is searched each time, so a match split over two reads is still found.
  while (result_.err.find(text) == std::string::npos) {
    if (Now() - start_ > kHungSeconds) {
      ADD_FAILURE() << "no \"" << text << "\" after " << kHungSeconds << " s";
      return false;
    }
    if (!Pump(1000)) return result_.err.find(text) != std::string::npos;
  }
  return true;
}

void Program::Signal(int sig, bool toGroup) {
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  // A negative id addresses the process group, so the program itself is sent the signal twice.
  if (toGroup) ::kill(-pid_, sig);
}

ProgramResult Program::Wait() {
  // The pipes are emptied before waitpid, because a child blocked on a full pipe would never exit.
  while (Pump(1000)) {
    if (Now() - start_ > kHungSeconds) {
      ADD_FAILURE() << "the program still runs after " << kHungSeconds << " s; killed";
      ::kill(pid_, SIGKILL);
    }
  }
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The system may reuse a reaped id, so the destructor must not signal it.
  pid_ = -1;
  result_.seconds = Now() - start_;
  return result_;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Program p(argv, env);
  return p.Wait();
}

std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    DIR* d = ::opendir((folder + "/" + rel).c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a folder is not descended into and a loop of
      // links cannot trap the walk.
      if (::lstat((folder + "/" + path).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // Folders get an entry of their own, so an empty one also counts in a comparison.
        files.emplace_back(path + "/", "");
        pending.push_back(path);
      } else {
        std::ifstream in(folder + "/" + path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(path, bytes.str());
      }
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting lets two lists be compared directly.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> InSmallDisk(const std::string& folder, const std::vector<std::string>& program,
                                     const std::string& size) {
  // The shell takes the first word after its script as $0, here the folder, and the rest as "$@",
  // here the program and its arguments.
  std::vector<std::string> args = {"/usr/bin/env", "unshare", "-rm", "/bin/sh", "-c",
                                   "mount -t tmpfs -o size=" + size + " tmpfs \"$0\" && exec \"$@\"", folder};
  args.insert(args.end(), program.begin(), program.end());
  return args;
}

std::string MissingInOrder(const std::string& text, const std::vector<std::string>& words) {
  size_t at = 0;
  for (const std::string& w : words) {
    const size_t found = text.find(w, at);
    if (found == std::string::npos) return w;
    // Matches may not overlap: in "abc", after "ab" the search for "bc" starts at 2 and fails.
    at = found + w.size();
  }
  return "";
}

int FrameBefore(const std::string& report, const std::string& text) {
  const size_t at = report.find(text);
  if (at == std::string::npos) return -1;
  const std::string mark = "platform: frame ";
  const size_t progress = report.rfind(mark, at);
  // atoi stops at the comma, so "platform: frame 12, ..." gives 12.
  return progress == std::string::npos ? -1 : std::atoi(report.c_str() + progress + mark.size());
}

}  // namespace TestSupport
