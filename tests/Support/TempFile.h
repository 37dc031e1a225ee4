// A file under /tmp holding a text, removed when the object goes.
//
//   TestSupport::TempFile f("motion-recording 1\n");
//   Load(f.Path());
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace TestSupport {

class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    int fd = mkstemp(path_);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    Write(text);
  }
  ~TempFile() { std::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(const std::string& text) {
    std::FILE* f = std::fopen(path_, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
  }
  const char* Path() const { return path_; }

 private:
  char path_[32] = "/tmp/padtestXXXXXX";
};

}  // namespace TestSupport
