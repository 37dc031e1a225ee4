// The Flash kit started over a system allocator that counts what it hands
// out, with movie files served from memory.
//
//   class MyTest : public GFxTest::KitFixture {};
//   TEST_F(MyTest, X) {
//     files.Add("menu.gfx", Tools::WriteFlashMovie(recipe));
//     GFxMovieDef* def = Loader().CreateMovie("menu.gfx");
//   }
#pragma once

#include "Platform/GFx/GFxHost.h"
#include "Platform/GFx/GFxPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace GFxTest {

// Blocks from the program's allocator; every live block is known.
class CountingAlloc : public GSysAlloc {
 public:
  // The request as it was made: align is kept as passed, before Alloc raises it to at least 16.
  struct Block {
    UPInt size, align;
    GMemoryHeap* heap;
  };
  void* Alloc(UPInt size, UPInt align, GMemoryHeap* heap) override {
    // Free must apply the same minimum of 16, because aligned delete has to be given the alignment
    // used for new. Failure throws here, so no null is returned.
    void* p = ::operator new(size, std::align_val_t{align < 16 ? 16 : align});
    live[p] = Block{size, align, heap};
    ++allocs;
    return p;
  }
  void Free(void* ptr, UPInt size, UPInt align, GMemoryHeap* heap) override {
    auto it = live.find(ptr);
    EXPECT_NE(it, live.end()) << "a block the allocator did not give";
    // EXPECT_NE records a failure but does not stop, so the end iterator must be kept from the
    // reads and the erase.
    if (it != live.end()) {
      EXPECT_EQ(it->second.size, size);
      EXPECT_EQ(it->second.heap, heap);
      live.erase(it);
    }
    ::operator delete(ptr, std::align_val_t{align < 16 ? 16 : align});
  }
  // Declines every request with null and leaves the block and its record untouched.
  void* Realloc(void*, UPInt, UPInt, UPInt, GMemoryHeap*) override { return nullptr; }
  // Bytes given to a heap and not back yet.
  UPInt BytesOf(const GMemoryHeap* heap) const {
    UPInt n = 0;
    for (const auto& [p, b] : live)
      if (b.heap == heap) n += b.size;
    return n;
  }
  std::map<void*, Block> live;
  // Running total of allocations; Free does not lower it, unlike the size of live.
  int allocs = 0;
};

// A file over bytes the opener keeps.
class BytesFile : public GFile {
 public:
  // Keeps a pointer, not a copy, so the vector must outlive the file.
  BytesFile(std::string name, const std::vector<u8>* bytes) : name_(std::move(name)), bytes_(bytes) {}
  const char* GetFilePath() override { return name_.c_str(); }
  bool IsValid() override { return true; }
  bool IsWritable() override { return false; }
  int Tell() override { return at_; }
  s64 LTell() override { return at_; }
  int GetLength() override { return static_cast<int>(bytes_->size()); }
  s64 LGetLength() override { return GetLength(); }
  int GetErrorCode() override { return 0; }
  int Write(const u8*, int) override { return 0; }
  int Read(u8* buffer, int n) override {
    // Cuts the request to what is left: with 10 bytes and the position at 8, a read of 5 copies 2,
    // and the next returns 0 without moving.
    const int count = std::min(n, GetLength() - at_);
    if (count <= 0) return 0;
    std::memcpy(buffer, bytes_->data() + at_, static_cast<size_t>(count));
    at_ += count;
    return count;
  }
  int SkipBytes(int n) override {
    const int count = std::min(n, GetLength() - at_);
    at_ += count;
    return count;
  }
  int BytesAvailable() override { return GetLength() - at_; }
  bool Flush() override { return true; }
  int Seek(int offset, int) override { return at_ = offset; }
  s64 LSeek(s64 offset, int origin) override { return Seek(static_cast<int>(offset), origin); }
  bool ChangeSize(int) override { return false; }
  int CopyFromStream(GFile*, int) override { return 0; }
  int Close() override { return 0; }

 private:
  std::string name_;
  const std::vector<u8>* bytes_;
  int at_ = 0;
};

// Owns the bytes its open files read. Map nodes stay put, so adding other names leaves open files
// valid, but adding the same name again replaces the bytes beneath them; the opener must outlive
// its files.
class MemoryOpener : public GFxFileOpener {
 public:
  void Add(const std::string& name, std::vector<u8> bytes) { files[name] = std::move(bytes); }
  GFile* OpenFile(const char* path, int, int) override {
    // A null path is looked up as the empty name, since a std::string cannot be built from null.
    auto it = files.find(path ? path : "");
    return it == files.end() ? nullptr : new BytesFile(it->first, &it->second);
  }
  s64 GetFileModifyTime(const char*) override { return 0; }
  std::map<std::string, std::vector<u8>> files;
};

// Records the kit's log messages.
class RecordingLog : public GFxLog {
 public:
  void LogMessageVarg(LogMessageType, const char* fmt, va_list args) override {
    char text[512];
    // Longer messages are cut to 511 characters and a terminator; the message type is not
    // recorded.
    std::vsnprintf(text, sizeof text, fmt, args);
    messages.push_back(text);
  }
  std::vector<std::string> messages;
};

// Starts the kit for each test and takes it down in reverse. Tests add to files, ask Loader() for
// the loader and read log.messages afterwards.
class KitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::GFx::Reset();
    GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0), &alloc);
    // Made after Init and released before Destroy, so both objects live wholly within the running
    // kit.
    files = new MemoryOpener;
    log = new RecordingLog;
  }
  void TearDown() override {
    // The loader was given files and log, so it goes first; the two Release calls then drop the
    // fixture's own references. Left to the member's destructor, it would go only after
    // GSystem::Destroy.
    loader.reset();
    files->Release();
    log->Release();
    GSystem::Destroy();
    EXPECT_TRUE(alloc.live.empty()) << "every segment went back";
    Platform::GFx::Reset();
  }

  // A loader over the files, logging to log.
  GFxLoader& Loader() {
    // Built on first use and kept for the test, so repeated calls share one loader; a test that
    // never asks makes none.
    if (!loader) {
      loader = std::make_unique<GFxLoader>(GFxLoader::LoaderConfig(0, files));
      loader->SetLog(log);
    }
    return *loader;
  }

  // Init receives its address, so it must stay alive until Destroy has returned the last segment.
  CountingAlloc alloc;
  MemoryOpener* files = nullptr;
  RecordingLog* log = nullptr;
  std::unique_ptr<GFxLoader> loader;
};

}  // namespace GFxTest
