// Memory files and the file opener: files found by the last component of a
// path, exactly; each open a fresh position over the same memory; reads,
// skips and seeks that never leave the file; registration limits.
#include "Engine/Scaleform/FileOpener.h"

#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using Scaleform::FileOpener;
using Scaleform::GSFMemoryFile;

// The kit's memory system is started over the allocator below before the opener is made, and shut
// down after the opener is released. Registered files point into bytes, so that vector must not be
// resized while they are in use.
class FileOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0), &alloc);
    // Byte i holds the value i, from 0 to 99, so a byte that was read tells the offset it came
    // from.
    std::iota(bytes.begin(), bytes.end(), 0);
    opener = new FileOpener;
  }
  void TearDown() override {
    // This gives up the reference that new returned. GPtrs local to a test body are gone by now,
    // so files and opener are freed while the memory system still runs.
    opener->Release();
    GSystem::Destroy();
  }
  // Registers a file of the 100 bytes under name.
  void Register(const char* name, int size = 100) {
    // A GPtr made from a reference takes over the object's first count without adding one. When
    // this helper returns, its own count goes and the list's is what keeps the file alive.
    GPtr<GSFMemoryFile> f = *new GSFMemoryFile(name, bytes.data(), size, 0);
    f->setValid(true);
    ASSERT_TRUE(opener->AddMemFile(f));
  }
  GPtr<GFile> Open(const char* path) {
    GFile* f = opener->OpenFile(path, 0, 0);
    // The null check has to come first, since the GPtr is built from a reference and a path that
    // is not found gives a null pointer.
    return f ? GPtr<GFile>(*f) : GPtr<GFile>();
  }

  struct : GSysAlloc {
    void* Alloc(UPInt size, UPInt align, GMemoryHeap*) override {
      // Alignments under 16 are raised to 16. Free must apply the same rule, because aligned
      // delete has to be given the alignment that aligned new used.
      return ::operator new(size, std::align_val_t{align < 16 ? 16 : align});
    }
    void Free(void* p, UPInt, UPInt align, GMemoryHeap*) override {
      ::operator delete(p, std::align_val_t{align < 16 ? 16 : align});
    }
    void* Realloc(void*, UPInt, UPInt, UPInt, GMemoryHeap*) override { return nullptr; }
  } alloc;
  std::vector<u8> bytes = std::vector<u8>(100);
  FileOpener* opener = nullptr;
};

TEST_F(FileOpenerTest, APathOpensTheFileOfItsLastComponentExactly) {
  Register("menu.gfx");
  // Only a forward slash separates components: "menu.gfx/" ends in an empty one, while
  // "ui\\menu.gfx" is a single name that matches nothing. Case counts, and a null path finds no
  // file.
  const struct {
    const char* path;
    bool found;
  } cases[] = {{"menu.gfx", true},      {"ui/menu.gfx", true}, {"/disc/ui/menu.gfx", true}, {"MENU.gfx", false},
               {"menu.GFX", false},     {"menu.gfx/", false},  {"menu", false},             {"", false},
               {"ui\\menu.gfx", false}, {nullptr, false}};
  for (const auto& c : cases) {
    GPtr<GFile> f = Open(c.path);
    EXPECT_EQ(f.GetPtr() != nullptr, c.found) << (c.path ? c.path : "null");
    if (f) {
      // The file reports the name it was registered under, whatever folders the caller's path had.
      EXPECT_STREQ(f->GetFilePath(), "menu.gfx");
      EXPECT_TRUE(f->IsValid());
      EXPECT_FALSE(f->IsWritable());
      EXPECT_EQ(f->GetLength(), 100);
      EXPECT_EQ(f->Tell(), 0);
    }
  }
}

TEST_F(FileOpenerTest, TwoOpensKeepTheirOwnPositionsOverTheSameMemory) {
  Register("menu.gfx");
  GPtr<GFile> a = Open("menu.gfx"), b = Open("menu.gfx");
  u8 buf[10];
  EXPECT_EQ(a->Read(buf, 10), 10);
  EXPECT_EQ(buf[9], 9);
  EXPECT_EQ(b->Tell(), 0);
  EXPECT_EQ(b->Read(buf, 4), 4);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(a->Tell(), 10);
  EXPECT_EQ(b->Tell(), 4);
  bytes[50] = 0xEE;  // not copied
  b->Seek(50, 0);
  b->Read(buf, 1);
  EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(FileOpenerTest, SeeksStayBetweenTheStartAndTheEnd) {
  Register("menu.gfx");
  GPtr<GFile> f = Open("menu.gfx");
  // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end:
  // offset 5 gives 100 - 5 = 95, and -50 gives 150, held to 100. An unknown origin such as 7
  // leaves the position at 33.
  const struct {
    int start, offset, origin, expected;
  } cases[] = {
      {0, 5, 2, 95},    {0, 200, 0, 100}, {0, 40, 0, 40},   {90, 30, 1, 100}, {10, -5, 1, 5},   {10, -300, 1, 0},
      {0, -10, 0, 0},   {0, 100, 2, 0},   {0, 150, 2, 0},   {0, -50, 2, 100}, {0, 0, 2, 100},   {33, 4, 7, 33},
  };
  for (const auto& c : cases) {
    f->Seek(c.start, 0);
    EXPECT_EQ(f->Seek(c.offset, c.origin), c.expected) << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(f->Tell(), c.expected);
  }
  // The 64-bit form cuts the offset to 32 bits.
  EXPECT_EQ(f->LSeek(0x100000005ll, 0), 5);
  EXPECT_EQ(f->LSeek(-1, 2), 100);
}

TEST_F(FileOpenerTest, ReadsAndSkipsStopAtTheEnd) {
  Register("menu.gfx");
  GPtr<GFile> f = Open("menu.gfx");
  // The filler 0xCC is 204, above every byte value in the file, so an untouched place in the
  // buffer cannot be taken for file data.
  std::vector<u8> buf(200, 0xCC);
  f->Seek(90, 0);
  EXPECT_EQ(f->BytesAvailable(), 10);
  EXPECT_EQ(f->Read(buf.data(), 200), 10);
  EXPECT_EQ(buf[9], 99);
  EXPECT_EQ(buf[10], 0xCC) << "nothing past the file";
  buf.assign(200, 0xCC);
  EXPECT_EQ(f->Read(buf.data(), 10), 0) << "at the end";
  EXPECT_EQ(buf[0], 0xCC);
  EXPECT_EQ(f->Read(buf.data(), -5), 0);
  f->Seek(0, 0);
  // A negative skip does not move back: the position stays at 30, so the skip of 500 covers the 70
  // bytes that are left.
  EXPECT_EQ(f->SkipBytes(30), 30);
  EXPECT_EQ(f->SkipBytes(-10), 0);
  EXPECT_EQ(f->SkipBytes(500), 70);
  EXPECT_EQ(f->Tell(), 100);
  EXPECT_EQ(f->Write(buf.data(), 4), 0);
  EXPECT_TRUE(f->Flush());
  EXPECT_EQ(f->CopyFromStream(nullptr, 4), 0);
  EXPECT_EQ(f->GetErrorCode(), 0);
}

TEST_F(FileOpenerTest, AFileShrinksButNeverGrowsPastItsMemory) {
  Register("menu.gfx");
  GPtr<GFile> f = Open("menu.gfx");
  f->Seek(80, 0);
  EXPECT_FALSE(f->ChangeSize(-1));
  EXPECT_FALSE(f->ChangeSize(101)) << "past the memory the file is made over";
  EXPECT_TRUE(f->ChangeSize(60));
  EXPECT_EQ(f->GetLength(), 60);
  EXPECT_EQ(f->Tell(), 60) << "the position follows";
  // The limit is the memory the file was made over, not its present length, so a file cut to 60
  // may go back to 100.
  EXPECT_TRUE(f->ChangeSize(100));
  EXPECT_EQ(f->Close(), 0);
  EXPECT_FALSE(f->IsValid());
}

TEST_F(FileOpenerTest, AFileIsValidOnlyWithMemoryAndDataBeyondItsHeader) {
  const struct {
    const u8* mem;
    int size, header;
    bool valid;
  } cases[] = {{bytes.data(), 100, 0, true}, {nullptr, 100, 0, false}, {bytes.data(), 10, 10, false},
               {bytes.data(), 0, 0, false}};
  // setValid(true) is a request, not a guarantee: IsValid also needs memory and a size greater
  // than the header, so 10 bytes with a header of 10 stay invalid.
  for (const auto& c : cases) {
    GPtr<GSFMemoryFile> f = *new GSFMemoryFile("x", c.mem, c.size, c.header);
    f->setValid(true);
    EXPECT_EQ(f->IsValid(), c.valid) << c.size << " " << c.header;
    f->setValid(false);
    EXPECT_FALSE(f->IsValid());
  }
}

TEST_F(FileOpenerTest, RemovingAFileTakesTheFirstOfItsNameAndFullListsRefuse) {
  // The two files of one name differ in size, so the length found after the removal tells which of
  // them is left.
  Register("a.gfx", 10);
  Register("a.gfx", 20);
  Register("b.gfx");
  opener->RemoveFile("folder/a.gfx");
  EXPECT_EQ(opener->GetFileCount(), 2);
  EXPECT_EQ(Open("a.gfx")->GetLength(), 20) << "the second is found now";
  opener->RemoveFile("c.gfx");
  EXPECT_EQ(opener->GetFileCount(), 2);
  // The list's reference goes with the entry.
  GPtr<GSFMemoryFile> held = *new GSFMemoryFile("held.gfx", bytes.data(), 100, 0);
  held->setValid(true);
  ASSERT_TRUE(opener->AddMemFile(held));
  EXPECT_EQ(held->GetRefCount(), 2) << "the list holds one";
  opener->RemoveFile("held.gfx");
  EXPECT_EQ(held->GetRefCount(), 1) << "released by the removal";
  EXPECT_EQ(opener->GetFileCount(), 2);
  // A name given in a buffer is copied.
  char name[] = "temp.gfx";
  Register(name);
  name[0] = 'x';
  EXPECT_NE(Open("temp.gfx").GetPtr(), nullptr);
  while (opener->GetFileCount() < FileOpener::kMaxFiles) Register("more.gfx");
  // The capture starts once the list is full, so the report it finds comes from the refusal of
  // extra.
  TestSupport::ReportCapture reports;
  GPtr<GSFMemoryFile> extra = *new GSFMemoryFile("extra.gfx", bytes.data(), 100, 0);
  EXPECT_FALSE(opener->AddMemFile(extra));
  EXPECT_EQ(extra->GetRefCount(), 1) << "not held";
  EXPECT_TRUE(reports.Has("\"extra.gfx\" is refused")) << reports.text();
  EXPECT_EQ(opener->GetFileModifyTime("a.gfx"), 0);
}

}  // namespace
