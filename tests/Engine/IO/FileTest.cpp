/*
 * Tests file access from the open call down to the disc device, and the registry of factories that
 * decides which device serves a name. The fixture creates the registry, registers the disc factory
 * and commits, in that order, before a test opens anything. An open asks the factories in turn by
 * priority and stops at the first that accepts the name; the stream it gives then does the reading
 * and seeking. The tests cover block rounding, allowed modes, seek origins, factory order and the
 * state after the registry is destroyed.
 */
#include "Engine/IO/File/File.h"
#include "Engine/IO/File/Wii/LFDevice.h"

#include "Engine/Memory/Memory.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/DiscFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using IO::FileDevice;
using TestSupport::PatternBytes;

// A factory that accepts names with its prefix and records who was asked.
class PrefixFactory : public IO::FileDeviceFactory {
 public:
  PrefixFactory(const char* name, int priority, const char* prefix, std::vector<std::string>* asked)
      : FileDeviceFactory(name, priority), prefix(prefix), asked(asked) {}
  bool Accepts(const char* n, int) override {
    // Records the question before deciding, so refusals appear in the list too.
    asked->push_back(name);
    return std::strncmp(n, prefix, std::strlen(prefix)) == 0;
  }
  // Gives no device, so an open that this factory has accepted must fail.
  FileDevice* OpenDevice(const char*, int, IO::FileError&, bool) override { return nullptr; }
  const char* prefix;
  std::vector<std::string>* asked;
};

class FileTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    IO::FileDeviceFactory::CreateRegistry();
    lf.Register();
    IO::FileDeviceFactory::CommitRegistry();
  }
  void TearDown() override {
    IO::FileDeviceFactory::DestroyRegistry();
    // Destroying marks the file system as shutting down, as the last test checks, so a registry is
    // created again instead of leaving the process without one.
    IO::FileDeviceFactory::CreateRegistry();
    DiscFixture::TearDown();
  }
  IO::LFDeviceFactory lf;
  IO::FileError err;
};

TEST_F(FileTest, ReadsAFileTheSettingsWay) {
  auto bytes = PatternBytes(100);
  WriteDiscFile("jorv.ini", bytes);
  IO::File f;
  ASSERT_TRUE(f.Open("./jorv.ini", FileDevice::MODE_READ | FileDevice::MODE_TEXT, err, true));
  EXPECT_EQ(f.stream->Size(err), 100);
  // The read size is the file size rounded up to whole 32-byte blocks: 100 bytes need four blocks,
  // or 128.
  EXPECT_EQ(f.stream->ReadSize(err), 128);
  EXPECT_EQ(f.stream->ReadAlign(err), 32);
  int size = static_cast<int>(f.stream->ReadSize(err));
  unsigned char* buf = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, size, 32);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 32, 0u);
  // The read reports the full 128 bytes, though only the first 100 come from the file's contents
  // and are compared.
  EXPECT_EQ(f.stream->Read(buf, size, err), size);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data(), 100));
  EXPECT_EQ(f.stream->Tell(err), 128);
  EXPECT_EQ(f.stream->Write(buf, 4, err), -1);
  DeleteArray(Memory::GlobalHeap, buf, size);
  EXPECT_TRUE(f.Close(err));
  EXPECT_EQ(f.stream, nullptr);
  EXPECT_TRUE(f.Close(err)) << "closing a closed file";
}

TEST_F(FileTest, OpenModes) {
  WriteDiscFile("a.bin", PatternBytes(128));
  // Asking to write, create or truncate is refused even together with reading. MODE_AT_END opens
  // without MODE_READ, while MODE_TEXT alone does not.
  struct Case {
    int mode;
    bool opens;
  } cases[] = {
      {FileDevice::MODE_READ, true},
      {FileDevice::MODE_READ | FileDevice::MODE_TEXT, true},
      {FileDevice::MODE_READ | FileDevice::MODE_CREATE, false},
      {FileDevice::MODE_READ | FileDevice::MODE_TRUNC, false},
      {FileDevice::MODE_WRITE, false},
      {FileDevice::MODE_READ | FileDevice::MODE_WRITE, false},
      {FileDevice::MODE_AT_END, true},
      {FileDevice::MODE_TEXT, false},
      {0, false},
  };
  for (const Case& c : cases) {
    IO::File f;
    EXPECT_EQ(f.Open("a.bin", c.mode, err), c.opens) << c.mode;
  }
  IO::File f;
  EXPECT_FALSE(f.Open("missing.bin", FileDevice::MODE_READ, err));
  EXPECT_FALSE(f.Open("/a.bin", FileDevice::MODE_READ, err));
}

TEST_F(FileTest, SeekOriginsAndSizes) {
  WriteDiscFile("a.bin", PatternBytes(100));
  IO::File f;
  ASSERT_TRUE(f.Open("a.bin", FileDevice::MODE_READ | FileDevice::MODE_AT_END, err));
  EXPECT_EQ(f.stream->Tell(err), 100) << "opened at its end";
  EXPECT_TRUE(f.stream->Seek(10, IO::File::ORIGIN_START, err));
  EXPECT_EQ(f.stream->Tell(err), 10);
  EXPECT_TRUE(f.stream->Seek(0, IO::File::ORIGIN_END, err));
  EXPECT_EQ(f.stream->Tell(err), 100);
  // Seeking past the end is allowed: from 100, ten further gives 110.
  EXPECT_TRUE(f.stream->Seek(10, IO::File::ORIGIN_CURR, err));
  EXPECT_EQ(f.stream->Tell(err), 110);
  // An offset from the end counts backwards: 100 less 30 is 70.
  EXPECT_TRUE(f.stream->Seek(30, IO::File::ORIGIN_END, err));
  EXPECT_EQ(f.stream->Tell(err), 70);

  // A read that fails leaves the position.
  alignas(32) static unsigned char buf[32];
  Platform::DVD::InjectReadResult(DVD_RESULT_FATAL_ERROR);
  EXPECT_LT(f.stream->Read(buf, 32, err), 0);
  EXPECT_EQ(f.stream->Tell(err), 70);

  // A 128-byte file reads 128.
  WriteDiscFile("b.bin", PatternBytes(128));
  ASSERT_TRUE(f.Open("b.bin", FileDevice::MODE_READ, err)) << "opening again closes the first";
  // 128 is already a multiple of 32, so no extra block is added.
  EXPECT_EQ(f.stream->ReadSize(err), 128);
}

TEST_F(FileTest, FactoriesAreTriedByPriorityThenRegistrationOrder) {
  std::vector<std::string> asked;
  // The "zzz" prefix matches no name used here, so those three only record the question.
  // Registering priority 50 before both tens shows that priority outranks registration order,
  // while the two tens show that order breaks a tie.
  PrefixFactory late("late", 50, "zzz", &asked);
  PrefixFactory first("first", 10, "zzz", &asked);
  PrefixFactory second("second", 10, "zzz", &asked);
  PrefixFactory taker("taker", 60, "a", &asked);
  // Starts over from the fixture's registry; the size of 5 checked below shows that its
  // registration of the disc factory is not kept.
  IO::FileDeviceFactory::CreateRegistry();
  lf.Register();      // priority 100
  late.Register();
  first.Register();
  second.Register();
  taker.Register();
  IO::FileDeviceFactory::CommitRegistry();
  ASSERT_EQ(IO::FileDeviceFactory::factories.Size(), 5);
  const char* order[] = {"first", "second", "late", "taker", "LFDevice"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(IO::FileDeviceFactory::factories[i]->name, order[i]);

  WriteDiscFile("a.bin", PatternBytes(32));
  IO::File f;
  // The first factory that accepts decides, even when it gives no device.
  EXPECT_FALSE(f.Open("a.bin", FileDevice::MODE_READ, err));
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "late", "taker"}));
  asked.clear();
  EXPECT_FALSE(f.Open("b/../x", FileDevice::MODE_READ, err));
  EXPECT_EQ(asked.size(), 4u) << "the disc factory took it and refused the name";
}

TEST_F(FileTest, NothingOpensAfterTheFileSystemShutsDown) {
  WriteDiscFile("a.bin", PatternBytes(32));
  IO::File f;
  ASSERT_TRUE(f.Open("a.bin", FileDevice::MODE_READ, err));
  // Destroys the registry while a file is still open. TearDown destroys it a second time, so that
  // call must cope with a registry already gone.
  IO::FileDeviceFactory::DestroyRegistry();
  EXPECT_TRUE(IO::g_FileSystemShuttingDown);
  EXPECT_FALSE(f.Open("a.bin", FileDevice::MODE_READ, err));
  EXPECT_EQ(f.stream, nullptr) << "the open file was closed first";
}

}  // namespace
