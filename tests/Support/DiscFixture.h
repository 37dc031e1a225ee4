// A fixture that makes a temporary disc folder and storage folder, points the
// disc and storage stand-ins at them with fresh state, and removes both
// afterwards.
//
//   class MyTest : public TestSupport::DiscFixture {};
//   TEST_F(MyTest, Reads) { WriteDiscFile("sub/a.bin", Bytes(100)); ... }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestSupport {

class DiscFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file under the disc folder, making its folders.
  void WriteDiscFile(const std::string& name, const std::vector<unsigned char>& bytes);
  // The host path of a disc name or a storage path ("/tmp/x").
  std::string DiscPath(const std::string& name) const { return discRoot + "/" + name; }
  std::string StoragePath(const std::string& path) const { return storageRoot + path; }

  std::string base;         // holds both folders
  std::string discRoot;
  std::string storageRoot;
};

// The fixture's folders for a test whose fixture has another base: Up
// makes and points the stand-ins at them, Down removes them.
//
//   TestSupport::DiscFolders storage;   // a member of the other fixture
//   storage.Up();  ... storage.StoragePath(home) ...  storage.Down();
class DiscFolders : public DiscFixture {
 public:
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  using DiscFixture::StoragePath;
  using DiscFixture::WriteDiscFile;
  void TestBody() override {}
};

// Holds the drive (Platform::DVD::HoldDrive) while it is held here: a request
// sent meanwhile waits in the drive's queue, where a test can look at what
// is under way, until Release(). The end of its scope lets go too, so that a
// failed check leaves no request held for the tear-down, which waits for
// every one.
//
//   TestSupport::DriveHold hold;
//   hold.Hold();  ... the read waits: check what a read under way looks like ...
//   hold.Release();
class DriveHold {
 public:
  DriveHold() = default;
  DriveHold(const DriveHold&) = delete;
  DriveHold& operator=(const DriveHold&) = delete;
  ~DriveHold() { Release(); }

  void Hold();
  void Release();
  bool Held() const { return held; }

 private:
  bool held = false;
};

// n bytes of a recognisable pattern that differs per seed.
std::vector<unsigned char> PatternBytes(size_t n, unsigned seed = 1);
// The whole content of a host file (empty when it cannot be read).
std::vector<unsigned char> ReadHostFile(const std::string& path);

}  // namespace TestSupport
