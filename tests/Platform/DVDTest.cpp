#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHashList.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/Host/Settings.h"

#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tools/DiscHashList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace {

using TestSupport::PatternBytes;

class DVDTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
  }
};

// The drive's work is awaited with Platform::DVD::WaitUntilSettled: it
// returns once the drive can do nothing more, after the callbacks of what it
// served, so a request served when it should not have been is seen.

struct AsyncFile : DVDFileInfo {
  std::atomic<int> calls{0};
  std::atomic<s32> result{0};
  static void Done(s32 r, DVDFileInfo* fi) {
    AsyncFile* f = static_cast<AsyncFile*>(fi);
    f->result = r;
    f->calls++;
  }
};

TEST_F(DVDTest, ReadsWholeAndInPiecesWithZeroPaddedTail) {
  auto bytes = PatternBytes(100);
  WriteDiscFile("data/file.bin", bytes);
  DVDFileInfo fi;
  ASSERT_TRUE(DVDOpen("data/file.bin", &fi));
  EXPECT_EQ(DVDGetLength(&fi), 100u);

  alignas(32) unsigned char buf[160];
  std::memset(buf, 0xEE, sizeof buf);
  // The whole file rounded up to 32: the padding reads as zero.
  ASSERT_EQ(DVDReadPrio(&fi, buf, 128, 0, 2), 128);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data(), 100));
  for (int i = 100; i < 128; ++i) EXPECT_EQ(buf[i], 0) << i;

  // Pieces at offsets.
  ASSERT_EQ(DVDReadPrio(&fi, buf, 32, 64, 2), 32);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 64, 32));
  // Past the padded end the read comes up short; outside the file it fails.
  EXPECT_EQ(DVDReadPrio(&fi, buf, 160, 0, 2), 128);
  EXPECT_EQ(DVDReadPrio(&fi, buf, 32, 160, 2), DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(DVDSeekPrio(&fi, 100, 2), 0);
  EXPECT_EQ(DVDSeekPrio(&fi, 101, 2), DVD_RESULT_FATAL_ERROR);
  EXPECT_TRUE(DVDClose(&fi));
  EXPECT_FALSE(DVDReadAsyncPrio(&fi, buf, 32, 0, nullptr, 2)) << "closed file";
}

TEST_F(DVDTest, NamesResolveOnlyUnderTheDisc) {
  WriteDiscFile("a/b.txt", {1, 2, 3});
  WriteDiscFile("top.txt", {4});
  // A file outside the disc folder, reachable by ".." and through a link.
  {
    std::string outside = base + "/secret.txt";
    FILE* f = std::fopen(outside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("secret", f);
    std::fclose(f);
    ASSERT_EQ(::symlink(outside.c_str(), DiscPath("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(base.c_str(), DiscPath("uplink").c_str()), 0);
  }
  struct Case {
    std::string name;
    bool opens;
  } cases[] = {
      {"a/b.txt", true},
      {"./a/b.txt", true},
      {"a//b.txt", true},
      {"a/./b.txt", true},
      {"top.txt", true},
      {"/top.txt", false},               // absolute
      {"\\top.txt", false},
      {discRoot + "/top.txt", false},    // absolute host path
      {"../secret.txt", false},
      {"a/../top.txt", false},           // ".." even when it stays inside
      {"a/../../secret.txt", false},
      {"link.txt", false},               // a link that leaves the disc
      {"uplink/secret.txt", false},
      {"a", false},                      // a folder
      {".", false},
      {"", false},
      {"missing.txt", false},
      {std::string(5000, 'x'), false},   // too long for a host path
  };
  for (const Case& c : cases) {
    DVDFileInfo fi;
    BOOL opened = DVDOpen(c.name.c_str(), &fi);
    EXPECT_EQ(opened != FALSE, c.opens) << c.name;
    if (opened) DVDClose(&fi);
    // The entry number exists exactly for the names that open.
    EXPECT_EQ(DVDConvertPathToEntrynum(c.name.c_str()) >= 0, c.opens) << c.name;
  }
  EXPECT_EQ(DVDConvertPathToEntrynum("a/b.txt"), DVDConvertPathToEntrynum("a/b.txt"));
  EXPECT_NE(DVDConvertPathToEntrynum("a/b.txt"), DVDConvertPathToEntrynum("top.txt"));
  EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
}

// What the whole disc holds is its own files' bytes: a name in a file of a
// sub-folder is found, one only in a file outside the disc (reached through
// a link) is not, and a disc folder that is not there tells nothing.
TEST_F(DVDTest, FindOnDiscSearchesTheDiscsOwnFilesOnly) {
  auto bytesOf = [](const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); };
  WriteDiscFile("packs/menu.pak", bytesOf(std::string("head\0menu.swf\0tail", 19)));
  WriteDiscFile("boot.ini", bytesOf("[Boot]\n"));
  std::ofstream(base + "/outside.pak", std::ios::binary) << std::string("hud.swf\0", 8);
  ASSERT_EQ(::symlink((base + "/outside.pak").c_str(), DiscPath("packs/hud.pak").c_str()), 0);
  ASSERT_EQ(::symlink(base.c_str(), DiscPath("up").c_str()), 0);
  const std::vector<std::string> names{std::string("menu.swf\0", 9), std::string("hud.swf\0", 8),
                                       std::string("enu.swf\0", 8), std::string("menu.swf\0x", 10)};
  std::vector<bool> held;
  ASSERT_TRUE(Platform::DVD::FindOnDisc(names, &held));
  EXPECT_EQ(held, (std::vector<bool>{true, false, true, false}));
  Platform::Settings::Set(Platform::Settings::DiscRoot, (base + "/missing").c_str());
  EXPECT_FALSE(Platform::DVD::FindOnDisc(names, &held));
}

TEST_F(DVDTest, OpenBeforeInitIsRefused) {
  WriteDiscFile("x.bin", {1});
  Platform::DVD::Reset();
  DVDFileInfo fi;
  EXPECT_FALSE(DVDOpen("x.bin", &fi));
  DVDInit();
  EXPECT_TRUE(DVDOpen("x.bin", &fi));
  DVDClose(&fi);
}

TEST_F(DVDTest, ServesRequestsMostUrgentFirstThenInArrivalOrder) {
  const char* names[] = {"p3.bin", "p1a.bin", "p2.bin", "p0.bin", "p1b.bin"};
  const s32 prios[] = {3, 1, 2, 0, 1};
  AsyncFile files[5];
  alignas(32) static unsigned char buf[5][32];
  Platform::DVD::HoldDrive(true);
  for (int i = 0; i < 5; ++i) {
    WriteDiscFile(names[i], PatternBytes(32, static_cast<unsigned>(i)));
    ASSERT_TRUE(DVDOpen(names[i], &files[i]));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[i], buf[i], 32, 0, AsyncFile::Done, prios[i]));
    EXPECT_EQ(DVDGetCommandBlockStatus(&files[i].cb), DVD_STATE_WAITING);
  }
  EXPECT_EQ(Platform::DVD::QueuedRequests(), 5);
  Platform::DVD::HoldDrive(false);
  Platform::DVD::WaitUntilSettled();
  ASSERT_EQ(Platform::DVD::ServedCount(), 5);
  const char* expected[] = {"p0.bin", "p1a.bin", "p1b.bin", "p2.bin", "p3.bin"};
  for (int i = 0; i < 5; ++i) {
    Platform::DVD::ServedRequest r;
    ASSERT_TRUE(Platform::DVD::GetServed(i, &r));
    EXPECT_STREQ(r.name, expected[i]);
    EXPECT_EQ(r.result, 32);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(files[i].calls.load(), 1);
    EXPECT_EQ(files[i].result.load(), 32);
    EXPECT_EQ(0, std::memcmp(buf[i], PatternBytes(32, static_cast<unsigned>(i)).data(), 32));
    DVDClose(&files[i]);
  }
}

TEST_F(DVDTest, CancelAndCloseEndQueuedRequestsWithCancelled) {
  WriteDiscFile("a.bin", PatternBytes(64));
  AsyncFile a, b;
  ASSERT_TRUE(DVDOpen("a.bin", &a));
  ASSERT_TRUE(DVDOpen("a.bin", &b));
  alignas(32) unsigned char buf[64];
  Platform::DVD::HoldDrive(true);
  ASSERT_TRUE(DVDReadAsyncPrio(&a, buf, 32, 0, AsyncFile::Done, 2));
  ASSERT_TRUE(DVDSeekAsyncPrio(&b, 32, AsyncFile::Done, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&a, buf, 32, 0, AsyncFile::Done, 2)) << "block still busy";
  EXPECT_EQ(DVDCancel(&a.cb), 0);
  EXPECT_EQ(a.calls.load(), 1) << "the callback ran before the cancel returned";
  EXPECT_EQ(a.result.load(), DVD_RESULT_CANCELED);
  EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_CANCELED);
  EXPECT_TRUE(DVDClose(&b));
  EXPECT_EQ(b.result.load(), DVD_RESULT_CANCELED);
  EXPECT_EQ(Platform::DVD::QueuedRequests(), 0);
  Platform::DVD::HoldDrive(false);
  // The block can be used again after a cancel.
  ASSERT_TRUE(DVDReadAsyncPrio(&a, buf, 32, 0, AsyncFile::Done, 2));
  Platform::DVD::WaitUntilSettled();
  EXPECT_EQ(a.calls.load(), 2);
  EXPECT_EQ(a.result.load(), 32);
  DVDClose(&a);
  EXPECT_EQ(Platform::DVD::ServedCount(), 1);
}

TEST_F(DVDTest, ACompletedRequestsCallbackMayQueueTheNextOnItsBlock) {
  // A file read in 32-byte pieces, each piece asked for from the previous
  // one's callback, as a streaming reader does.
  const auto bytes = PatternBytes(256);
  WriteDiscFile("a.bin", bytes);
  struct Chain : DVDFileInfo {
    alignas(32) unsigned char buf[256];
    int next = 0;
    bool refused = false, finished = false;
    std::mutex lock;
    std::condition_variable changed;
    static void Done(s32 result, DVDFileInfo* fi) {
      Chain* c = static_cast<Chain*>(fi);
      bool last = result != 32 || c->next == 256;
      if (!last) {
        last = !DVDReadAsyncPrio(c, c->buf + c->next, 32, c->next, Done, 2);
        c->refused = last;
        c->next += 32;
      }
      if (last) {
        std::lock_guard<std::mutex> hold(c->lock);
        c->finished = true;
        c->changed.notify_all();
      }
    }
  } chain;
  ASSERT_TRUE(DVDOpen("a.bin", &chain));
  chain.next = 32;
  ASSERT_TRUE(DVDReadAsyncPrio(&chain, chain.buf, 32, 0, Chain::Done, 2));
  {
    std::unique_lock<std::mutex> hold(chain.lock);
    chain.changed.wait(hold, [&] { return chain.finished; });
  }
  EXPECT_FALSE(chain.refused) << "the next piece was refused from the callback";
  EXPECT_EQ(chain.next, 256);
  EXPECT_EQ(0, std::memcmp(chain.buf, bytes.data(), bytes.size()));
  DVDClose(&chain);
}

TEST_F(DVDTest, InjectedDriveErrorHoldsTheRequestUntilTheDriveRecovers) {
  WriteDiscFile("a.bin", PatternBytes(64));
  AsyncFile a;
  ASSERT_TRUE(DVDOpen("a.bin", &a));
  alignas(32) unsigned char buf[64];
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_COVER_OPEN, 3);
  ASSERT_TRUE(DVDReadAsyncPrio(&a, buf, 64, 0, AsyncFile::Done, 2));
  // The drive meets the error when it takes the request up, and waits.
  Platform::DVD::WaitUntilSettled();
  EXPECT_FALSE(DVDIsDiskIdentified());
  EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_WAITING);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);
  Platform::DVD::WaitUntilSettled();
  EXPECT_EQ(a.calls.load(), 0) << "served while the cover was open";
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);  // the third report, then recovery
  Platform::DVD::WaitUntilSettled();
  EXPECT_EQ(a.calls.load(), 1);
  EXPECT_EQ(a.result.load(), 64);
  EXPECT_TRUE(DVDIsDiskIdentified());
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  DVDClose(&a);
}

TEST_F(DVDTest, PersistentDriveStateHoldsRequestsUntilCleared) {
  WriteDiscFile("a.bin", PatternBytes(32));
  AsyncFile a;
  ASSERT_TRUE(DVDOpen("a.bin", &a));
  alignas(32) unsigned char buf[32];
  Platform::DVD::SetDriveState(DVD_STATE_WRONG_DISK);
  ASSERT_TRUE(DVDReadAsyncPrio(&a, buf, 32, 0, AsyncFile::Done, 2));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_WRONG_DISK);
  EXPECT_TRUE(DVDIsDiskIdentified());
  Platform::DVD::WaitUntilSettled();
  EXPECT_EQ(a.calls.load(), 0);
  Platform::DVD::SetDriveState(DVD_STATE_END);
  Platform::DVD::WaitUntilSettled();
  EXPECT_EQ(a.calls.load(), 1);
  EXPECT_EQ(a.result.load(), 32);
  DVDClose(&a);
}

TEST_F(DVDTest, InjectedReadResultsFailOrShortenTheNextRead) {
  auto bytes = PatternBytes(64);
  WriteDiscFile("a.bin", bytes);
  DVDFileInfo fi;
  ASSERT_TRUE(DVDOpen("a.bin", &fi));
  alignas(32) unsigned char buf[64] = {};
  Platform::DVD::InjectReadResult(DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(DVDReadPrio(&fi, buf, 64, 0, 2), DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(DVDGetCommandBlockStatus(&fi.cb), DVD_STATE_FATAL_ERROR);
  Platform::DVD::InjectReadResult(20);
  EXPECT_EQ(DVDReadPrio(&fi, buf, 64, 0, 2), 20);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data(), 20));
  EXPECT_EQ(DVDReadPrio(&fi, buf, 64, 0, 2), 64) << "only the next read";
  DVDClose(&fi);
}


// The hash the disc's list holds: known values, and every byte counts
// wherever it is (the 32-byte stripes, the 8- and 4-byte words, the tail).
TEST(DVDHashList, TheHashIsTheKnownOneAndSeesEveryByte) {
  using Platform::DVD::HashBytes;
  EXPECT_EQ(HashBytes(nullptr, 0), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(HashBytes("a", 1), 0xD24EC4F1A98C6E5Bull);
  EXPECT_EQ(HashBytes("abc", 3), 0x44BC2CF5AD770999ull);
  for (size_t size : {1u, 3u, 4u, 7u, 8u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
    std::vector<unsigned char> bytes = PatternBytes(size);
    const u64 whole = HashBytes(bytes.data(), size);
    EXPECT_NE(HashBytes(bytes.data(), size - 1), whole) << size << ": one byte fewer";
    for (size_t i = 0; i < size; ++i) {
      bytes[i] ^= 0x01;
      EXPECT_NE(HashBytes(bytes.data(), size), whole) << size << ": bit 0 of byte " << i;
      bytes[i] ^= 0x01;
    }
  }
}

TEST(DVDHashList, LinesAreReadAsTheWriterWritesThem) {
  using Platform::DVD::HashLine;
  const std::string written = Platform::DVD::HashListLine("packs/a b.pak", 1234, 0x0123456789ABCDEFull);
  EXPECT_EQ(written, "0123456789abcdef 1234 packs/a b.pak\n");
  struct Case {
    std::string line;
    HashLine kind;
  } cases[] = {
      {written.substr(0, written.size() - 1), HashLine::kEntry},
      {"0123456789abcdef 1234 packs/a b.pak\r", HashLine::kEntry},  // a CRLF list
      {Platform::DVD::kHashListHeader, HashLine::kSkipped},
      {"", HashLine::kSkipped},
      {"0123456789ABCDEF 1234 x", HashLine::kDamaged},  // the writer writes lower case
      {"0123456789abcde 1234 x", HashLine::kDamaged},
      {"0123456789abcdef 12x4 x", HashLine::kDamaged},
      {"0123456789abcdef 1234", HashLine::kDamaged},
      {"0123456789abcdef 1234 ", HashLine::kDamaged},
      {"0123456789abcdef  x", HashLine::kDamaged},
      {"0123456789abcdef 99999999999999999999 x", HashLine::kDamaged},
  };
  for (const Case& c : cases) {
    Platform::DVD::HashListEntry e{};
    EXPECT_EQ(Platform::DVD::ParseHashListLine(c.line.data(), c.line.size(), &e), c.kind) << c.line;
    if (c.kind == HashLine::kEntry) {
      EXPECT_EQ(e.hash, 0x0123456789ABCDEFull);
      EXPECT_EQ(e.size, 1234u);
      EXPECT_EQ(std::string(e.name, e.nameLength), "packs/a b.pak");
    }
  }
}

// Reads the first bytes of a disc file; the read's result.
s32 ReadStart(const char* name) {
  DVDFileInfo fi;
  if (!DVDOpen(name, &fi)) return -100;
  alignas(32) unsigned char buf[32];
  const s32 r = DVDReadPrio(&fi, buf, 32, 0, 2);
  DVDClose(&fi);
  return r;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The drive checks each file against the disc's hash list before serving
// its first read: a damaged file, one the list does not hold, or any file
// of a disc whose list is damaged fails every read as a disc read error,
// said once and named; the others read as they are.
TEST_F(DVDTest, ADiscWithAHashListFailsTheReadsOfEveryFileThatDoesNotMatchIt) {
  const auto put = [](const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& disc)> change;  // after the list is written
    const char* file;                                      // read
    s32 result;
    std::string said;  // "" nothing
  } cases[] = {
      {"a file as listed", [](const std::string&) {}, "packs/a.pak", 32, ""},
      {"a byte flipped",
       [&](const std::string& disc) {
         auto bytes = PatternBytes(5000, 1);
         bytes[4321] ^= 0x10;
         put(disc + "/packs/a.pak", bytes);
       },
       "packs/a.pak", DVD_RESULT_FATAL_ERROR,
       "DVD: \"packs/a.pak\" is damaged: its bytes do not match the disc's hash list: a disc read error\n"},
      {"cut short", [&](const std::string& disc) { put(disc + "/packs/a.pak", PatternBytes(4000, 1)); },
       "packs/a.pak", DVD_RESULT_FATAL_ERROR,
       "DVD: \"packs/a.pak\" is damaged: 4000 bytes where the disc's hash list gives 5000: a disc read error\n"},
      {"a file the list does not hold", [&](const std::string& disc) { put(disc + "/new.bin", PatternBytes(40, 3)); },
       "new.bin", DVD_RESULT_FATAL_ERROR,
       "DVD: \"new.bin\" is not on the disc's hash list \"disc.hashes\": a disc read error\n"},
      {"a damaged list",
       [](const std::string& disc) { std::ofstream(disc + "/disc.hashes", std::ios::app) << "not a line of the list\n"; },
       "boot.ini", DVD_RESULT_FATAL_ERROR,
       "DVD: the disc's hash list \"disc.hashes\" is damaged at line 5: every file reads as a read error\n"
       "DVD: \"boot.ini\" cannot be checked (the disc's hash list is damaged): a disc read error\n"},
      // One byte of the list (a digit of boot.ini's hash): the list's own
      // check names the list, not boot.ini.
      {"a byte of the list flipped",
       [](const std::string& disc) {
         std::fstream list(disc + "/disc.hashes", std::ios::in | std::ios::out | std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
         const size_t digit = text.find(" boot.ini\n") - 5;
         list.seekp(static_cast<std::streamoff>(digit));
         list.put(text[digit] == '0' ? '1' : '0');
       },
       "boot.ini", DVD_RESULT_FATAL_ERROR,
       "DVD: the disc's hash list \"disc.hashes\" is damaged: its bytes do not match its own check: every file reads "
       "as a read error\n"
       "DVD: \"boot.ini\" cannot be checked (the disc's hash list is damaged): a disc read error\n"},
      {"no list",
       [&](const std::string& disc) {
         std::remove((disc + "/disc.hashes").c_str());
         put(disc + "/new.bin", PatternBytes(40, 3));
       },
       "new.bin", 32, "DVD: the disc holds no hash list \"disc.hashes\": its files are read unchecked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::DVD::Reset();
    DVDInit();
    WriteDiscFile("boot.ini", PatternBytes(100, 2));
    WriteDiscFile("packs/a.pak", PatternBytes(5000, 1));
    std::remove(DiscPath("new.bin").c_str());
    std::string error;
    ASSERT_TRUE(Tools::WriteDiscHashList(discRoot, &error)) << error;
    c.change(discRoot);
    TestSupport::ReportCapture reports;
    // Twice, and after opening again: the same verdict, said once.
    EXPECT_EQ(ReadStart(c.file), c.result);
    EXPECT_EQ(ReadStart(c.file), c.result);
    EXPECT_EQ(reports.text(), c.said);
    // A file that matches reads, whatever another file is.
    if (std::string(c.name) != "a damaged list" && std::string(c.name) != "a byte of the list flipped") {
      EXPECT_EQ(ReadStart("boot.ini"), 32);
    }
    // Opening a file and seeking in it reads nothing: nothing is checked.
    DVDFileInfo fi;
    ASSERT_TRUE(DVDOpen(c.file, &fi));
    EXPECT_EQ(DVDSeekPrio(&fi, 10, 2), 0);
    DVDClose(&fi);
  }
}

// A file is hashed once for as long as it stays as it was: a change to it
// after a good verdict is seen when it is opened again.
TEST_F(DVDTest, AFileChangedAfterItsCheckIsCheckedAgainWhenOpenedAgain) {
  WriteDiscFile("a.bin", PatternBytes(300, 1));
  std::string error;
  ASSERT_TRUE(Tools::WriteDiscHashList(discRoot, &error)) << error;
  EXPECT_EQ(ReadStart("a.bin"), 32);
  auto bytes = PatternBytes(300, 1);
  bytes[7] ^= 0x80;
  // A new file put in its place (as a copy of the disc is made again);
  // the old one stays open meanwhile.
  DVDFileInfo old;
  ASSERT_TRUE(DVDOpen("a.bin", &old));
  WriteDiscFile("a.new", bytes);
  ASSERT_EQ(std::rename(DiscPath("a.new").c_str(), DiscPath("a.bin").c_str()), 0);
  TestSupport::ReportCapture reports;
  EXPECT_EQ(ReadStart("a.bin"), DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(Count(reports.text(), "\"a.bin\" is damaged"), 1u) << reports.text();
  // The file opened before it was replaced still reads its own bytes.
  alignas(32) unsigned char buf[32];
  EXPECT_EQ(DVDReadPrio(&old, buf, 32, 0, 2), 32);
  DVDClose(&old);
}

}  // namespace
