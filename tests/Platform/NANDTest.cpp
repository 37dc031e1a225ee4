/*
 * Exercises the storage calls, synchronous and asynchronous, against a host folder that stands for
 * the console's storage. The tests use the public calls and then read the host files directly, by
 * way of StoragePath and ReadHostFile, to see what landed. Injected results, call counts, held
 * requests and a lost power supply are state shared by the calls, and Platform::NAND::Reset plays
 * the reboot. An asynchronous test hands over the block of a Request, which leads Record back to
 * the Seen it fills in. The value such a call returns says whether the request was taken; the
 * callback's result says how it went.
 */
#include "Platform/NAND/NAND.h"
#include "Platform/NAND/NANDHost.h"

#include "Platform/Host/Settings.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Watchdog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using NandCall = Platform::NAND::Call;
using TestSupport::PatternBytes;

class NANDTest : public TestSupport::DiscFixture {};

TEST_F(NANDTest, CreateWriteSeekReadRoundTripInTheHostFolder) {
  ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
  ASSERT_EQ(NANDCreate("/tmp/data01", NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0), NAND_RESULT_OK);
  EXPECT_EQ(NANDCreate("/tmp/data01", 0x30, 0), NAND_RESULT_EXISTS);

  NANDFileInfo fi;
  ASSERT_EQ(NANDOpen("/tmp/data01", &fi, NAND_ACCESS_RW), NAND_RESULT_OK);
  auto bytes = PatternBytes(96);
  EXPECT_EQ(NANDWrite(&fi, bytes.data(), 96), 96);
  // A seek answers the new position from the start: 32, then 32 + 16 = 48, then 96 - 16 = 80. That
  // leaves 16 bytes for the read below, which asks for 96.
  EXPECT_EQ(NANDSeek(&fi, 32, NAND_SEEK_SET), 32);
  EXPECT_EQ(NANDSeek(&fi, 16, NAND_SEEK_CUR), 48);
  EXPECT_EQ(NANDSeek(&fi, -16, NAND_SEEK_END), 80);
  unsigned char buf[96] = {};
  EXPECT_EQ(NANDRead(&fi, buf, 96), 16) << "read stops at the end";
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 80, 16));
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_OK);
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_INVALID) << "closed twice";
  EXPECT_EQ(TestSupport::ReadHostFile(StoragePath("/tmp/data01")), bytes);

  // Opening does not truncate: a shorter write leaves the rest.
  ASSERT_EQ(NANDOpen("/tmp/data01", &fi, NAND_ACCESS_WRITE), NAND_RESULT_OK);
  // The file keeps its 96 bytes: the four written here replace the first four, and the size is
  // checked after the close.
  EXPECT_EQ(NANDWrite(&fi, "abcd", 4), 4);
  EXPECT_EQ(NANDRead(&fi, buf, 4), NAND_RESULT_ACCESS) << "opened for writing only";
  NANDClose(&fi);
  EXPECT_EQ(TestSupport::ReadHostFile(StoragePath("/tmp/data01")).size(), 96u);

  EXPECT_EQ(NANDDelete("/tmp/data01"), NAND_RESULT_OK);
  EXPECT_EQ(NANDDelete("/tmp/data01"), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(NANDOpen("/tmp/data01", &fi, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
}

TEST_F(NANDTest, PathsFollowTheConsoleLimits) {
  struct Case {
    const char* path;
    s32 create;
  } cases[] = {
      {"/tmp/abcdefghijkl", NAND_RESULT_OK},        // 12 characters
      {"/tmp/abcdefghijklm", NAND_RESULT_INVALID},  // 13
      {"/nofolder/x", NAND_RESULT_NOEXISTS},
      {"/tmp/../x", NAND_RESULT_INVALID},
      {"/tmp/./x", NAND_RESULT_INVALID},
      {"/tmp//x", NAND_RESULT_INVALID},
      {"/tmp/x/", NAND_RESULT_INVALID},
      {"/", NAND_RESULT_INVALID},
      {"tmp/x", NAND_RESULT_UNKNOWN},  // relative names are not supported (yet)
      {"/tmp/aaaaaaaaaaa/bbbbbbbbbbbb/cccccccccccc/dddddddddddd/eeeeeeee", NAND_RESULT_INVALID},  // 64 characters
  };
  // The 64-character path also names folders that do not exist, yet it answers invalid where
  // "/nofolder/x" answers not found: the length is checked before the folders are looked up. Each
  // of its names is within 12 characters, so the total alone is at fault.
  for (const Case& c : cases) EXPECT_EQ(NANDCreate(c.path, 0x30, 0), c.create) << c.path;
}

TEST_F(NANDTest, RefusesBadRequests) {
  ASSERT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_OK);
  NANDFileInfo fi;
  // Only read, write or both are accepted: 0 asks for nothing and 4 is outside the access flags.
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, 0), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, 4), NAND_RESULT_INVALID);
  // With no buffer the call just drops the stored failure, so the text read further down can come
  // only from the open of "/tmp".
  Platform::NAND::TakeLastFailure(nullptr, 0);
  EXPECT_EQ(NANDOpen("/tmp", &fi, NAND_ACCESS_READ), NAND_RESULT_INVALID) << "a directory";
  // Named with its host path, as a save that fails on it says (once taken,
  // it is forgotten).
  char failure[4200];
  Platform::NAND::TakeLastFailure(failure, sizeof failure);
  EXPECT_EQ(std::string(failure), "cannot open \"" + StoragePath("/tmp") + "\": Is a directory");
  Platform::NAND::TakeLastFailure(failure, sizeof failure);
  EXPECT_STREQ(failure, "");
  EXPECT_EQ(NANDDelete("/tmp"), NAND_RESULT_UNKNOWN) << "deleting directories is not supported";
  ASSERT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_READ), NAND_RESULT_OK);
  EXPECT_EQ(NANDWrite(&fi, "x", 1), NAND_RESULT_ACCESS);
  // 3 is none of the three starting points (set, current, end). The next seek has a valid one but
  // would land before the start of the file.
  EXPECT_EQ(NANDSeek(&fi, 0, 3), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDSeek(&fi, -1, NAND_SEEK_SET), NAND_RESULT_INVALID);
  NANDClose(&fi);

  // One entry more than the limit, so the open that must be refused has a NANDFileInfo of its own
  // and does not disturb those in use.
  NANDFileInfo open[NAND_MAX_OPEN + 1];
  for (int i = 0; i < NAND_MAX_OPEN; ++i) ASSERT_EQ(NANDOpen("/tmp/a", &open[i], NAND_ACCESS_READ), NAND_RESULT_OK);
  EXPECT_EQ(NANDOpen("/tmp/a", &open[NAND_MAX_OPEN], NAND_ACCESS_READ), NAND_RESULT_MAXFD);
  for (int i = 0; i < NAND_MAX_OPEN; ++i) NANDClose(&open[i]);
}

// A FIFO where the storage keeps a file is refused at once, opened for
// reading or writing, plainly or safely, and named with its host path (an
// open for reading waited for a writer: the program hung without a word);
// asked for its type, it is named too (a save that failed on it said no
// reason). It holds nothing, and is deleted as a file is; a folder is not
// deleted (it may hold the user's files), and that is named too.
TEST_F(NANDTest, AFifoWhereTheStorageKeepsAFileIsRefusedAtOnceAndDeletedAsAFile) {
  ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
  const std::string fifo = StoragePath("/tmp/fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  char failure[4200];
  unsigned char work[64];
  {
    // The watchdog lives only for this block, so it covers the opens, the calls that could wait
    // for a writer, and not the steps after them.
    TestSupport::Watchdog dog("the opens of a FIFO answer", 60);
    for (const u8 access : {NAND_ACCESS_READ, NAND_ACCESS_WRITE, NAND_ACCESS_RW}) {
      SCOPED_TRACE(access);
      NANDFileInfo fi;
      // Cleared on every turn, or a text left by the turn before, which would read the same, could
      // pass for this one's.
      Platform::NAND::TakeLastFailure(nullptr, 0);
      EXPECT_EQ(NANDOpen("/tmp/fifo", &fi, access), NAND_RESULT_INVALID);
      Platform::NAND::TakeLastFailure(failure, sizeof failure);
      EXPECT_EQ(std::string(failure), "cannot open \"" + fifo + "\": Not a regular file");
      EXPECT_EQ(NANDSimpleSafeOpen("/tmp/fifo", &fi, access, work, sizeof work), NAND_RESULT_INVALID);
    }
  }
  // A value the test never expects as a type, so a write by the refused call would show.
  u8 type = 0xFF;
  Platform::NAND::TakeLastFailure(nullptr, 0);
  EXPECT_EQ(NANDGetType("/tmp/fifo", &type), NAND_RESULT_INVALID);
  EXPECT_EQ(type, 0xFF) << "no type answered";
  Platform::NAND::TakeLastFailure(failure, sizeof failure);
  EXPECT_EQ(std::string(failure), "cannot use \"" + fifo + "\": Not a regular file");
  EXPECT_EQ(NANDDelete("/tmp/fifo"), NAND_RESULT_OK);
  struct stat st;
  EXPECT_NE(::lstat(fifo.c_str(), &st), 0) << "deleted";

  const std::string folder = StoragePath("/tmp/folder");
  // Made on the host directly, as the FIFO was, so the storage meets something it did not create
  // itself.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  Platform::NAND::TakeLastFailure(nullptr, 0);
  EXPECT_EQ(NANDDelete("/tmp/folder"), NAND_RESULT_UNKNOWN);
  Platform::NAND::TakeLastFailure(failure, sizeof failure);
  EXPECT_EQ(std::string(failure), "cannot delete \"" + folder + "\": Is a directory (the storage removes no folders)");
  EXPECT_EQ(::lstat(folder.c_str(), &st), 0) << "kept";
}

// An injected result serves one call of its kind and is then used up: the first create fails, and
// the same create right after it succeeds.
TEST_F(NANDTest, InjectedResultsAndCallCounts) {
  NANDFileInfo fi;
  Platform::NAND::InjectResult(NandCall::Create, NAND_RESULT_MAXBLOCKS);
  EXPECT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_MAXBLOCKS);
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_RW), NAND_RESULT_NOEXISTS) << "the failed create made nothing";
  ASSERT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_OK);
  ASSERT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_RW), NAND_RESULT_OK);
  auto bytes = PatternBytes(64);
  // A positive result for a write is a short write that really happens: 10 of the 64 bytes land.
  // The injected error after it writes nothing, which is why the file holds exactly 10 bytes at
  // the end.
  Platform::NAND::InjectResult(NandCall::Write, 10);
  EXPECT_EQ(NANDWrite(&fi, bytes.data(), 64), 10);
  Platform::NAND::InjectResult(NandCall::Write, NAND_RESULT_CORRUPT);
  EXPECT_EQ(NANDWrite(&fi, bytes.data(), 64), NAND_RESULT_CORRUPT);
  Platform::NAND::InjectResult(NandCall::Close, NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_INVALID) << "a failed close still releases the file";
  EXPECT_EQ(TestSupport::ReadHostFile(StoragePath("/tmp/a")).size(), 10u);

  // Calls count whether they succeed, fail or take an injected result. The two creates are the
  // injected failure and the real one; the two closes are the injected failure and the one refused
  // as already closed.
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Create), 2);
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Open), 2);
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Write), 2);
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Close), 2);
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Read), 0);
  Platform::NAND::Reset();
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::Create), 0);
}

// Needs no fixture, since it only maps numbers. Several host errors may share one result, as
// EACCES and EROFS do, and EXDEV, which has no closer match, answers NAND_RESULT_UNKNOWN.
TEST(NANDHostErrors, MapToStorageResults) {
  struct Case {
    int err;
    s32 result;
  } cases[] = {
      {0, NAND_RESULT_OK},           {ENOENT, NAND_RESULT_NOEXISTS},     {EEXIST, NAND_RESULT_EXISTS},
      {EACCES, NAND_RESULT_ACCESS},  {EROFS, NAND_RESULT_ACCESS},        {ENOSPC, NAND_RESULT_MAXBLOCKS},
      {EMFILE, NAND_RESULT_MAXFD},   {ENOTEMPTY, NAND_RESULT_NOTEMPTY},  {ENAMETOOLONG, NAND_RESULT_INVALID},
      {EIO, NAND_RESULT_ECC_CRIT},   {ENOMEM, NAND_RESULT_ALLOC_FAILED}, {EBUSY, NAND_RESULT_BUSY},
      {EXDEV, NAND_RESULT_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::NAND::ResultFromHostError(c.err), c.result) << c.err;
}

}  // namespace

namespace {

using TestSupport::ReadHostFile;

// What a callback saw: its result, its thread, and the order of completion.
struct Seen {
  // Starts at 1, which no test expects from a callback, so a callback that never ran cannot pass
  // for a success.
  s32 result = 1;
  bool called = false;
  bool onCallerThread = false;
  // Real completions count from 0, so -1 means that none happened.
  int order = -1;
};
// The thread that ran SetUp, which Record compares with the one it runs on.
pthread_t gCaller;
// Counts the completions within one test. SetUp puts it back to 0, so the orders the tests expect
// do not depend on which tests ran before.
int gCompleted;

// The callback passed with the asynchronous requests. It finds its Seen through the block's user
// data, so the Request has to outlive the request it was used for.
void Record(s32 result, NANDCommandBlock* block) {
  Seen* s = static_cast<Seen*>(NANDGetUserData(block));
  s->result = result;
  s->called = true;
  s->onCallerThread = pthread_equal(pthread_self(), gCaller);
  s->order = gCompleted++;
}

// The block points at the seen beside it. A copy of a Request would still report into the
// original, so these are declared in place and never copied.
struct Request {
  NANDCommandBlock block{};
  Seen seen;
  Request() { NANDSetUserData(&block, &seen); }
};

class NANDAsyncTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    // This override hides the base class's set-up, so it has to be called by name; it runs first
    // because asking for the home directory is already a storage call.
    DiscFixture::SetUp();
    gCaller = pthread_self();
    gCompleted = 0;
    ASSERT_EQ(NANDGetHomeDir(home), NAND_RESULT_OK);
  }
  std::string Home(const char* name) const { return std::string(home) + "/" + name; }
  // Writes a whole file through the synchronous calls.
  void Put(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The result is ignored on purpose: the file may exist already, as it does on the later turns
    // of the safe-write test. Opening does not truncate, so putting shorter bytes over a longer
    // file would keep the old tail. The ASSERTs below leave only Put when they fail; the calling
    // test goes on.
    NANDCreate(path.c_str(), 0x34, 0);
    NANDFileInfo fi;
    ASSERT_EQ(NANDOpen(path.c_str(), &fi, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&fi, bytes.data(), static_cast<u32>(bytes.size())), static_cast<s32>(bytes.size()));
    ASSERT_EQ(NANDClose(&fi), NAND_RESULT_OK);
  }
  char home[NAND_MAX_PATH] = {};
  // The buffer that safe opens copy through. As a member it stays valid for the whole test,
  // including while a request is waiting.
  unsigned char work[NAND_BLOCK_SIZE];
};

TEST_F(NANDAsyncTest, RequestsCompleteThroughCallbacksOnTheStorageThread) {
  EXPECT_STREQ(home, "/title/00010000/00000001/data");
  u8 type = 0;
  Request missing, dir, create, open, write, close, check;
  // The request is taken although the file does not exist; the missing file shows only in the
  // callback's result.
  ASSERT_EQ(NANDGetTypeAsync(Home("a.sav").c_str(), &type, Record, &missing.block), NAND_RESULT_OK);
  EXPECT_TRUE(missing.seen.called) << "served before the call returns, so runs repeat exactly";
  EXPECT_FALSE(missing.seen.onCallerThread);
  EXPECT_EQ(missing.seen.result, NAND_RESULT_NOEXISTS);
  ASSERT_EQ(NANDGetTypeAsync(home, &type, Record, &dir.block), NAND_RESULT_OK);
  EXPECT_EQ(dir.seen.result, NAND_RESULT_OK);
  EXPECT_EQ(type, NAND_TYPE_DIR);

  NANDCreateAsync(Home("a.sav").c_str(), 0x34, 0, Record, &create.block);
  EXPECT_EQ(create.seen.result, NAND_RESULT_OK);
  NANDFileInfo fi;
  NANDOpenAsync(Home("a.sav").c_str(), &fi, NAND_ACCESS_RW, Record, &open.block);
  ASSERT_EQ(open.seen.result, NAND_RESULT_OK);
  auto bytes = PatternBytes(40000);
  NANDWriteAsync(&fi, bytes.data(), 40000, Record, &write.block);
  EXPECT_EQ(write.seen.result, 40000);
  NANDCloseAsync(&fi, Record, &close.block);
  EXPECT_EQ(close.seen.result, NAND_RESULT_OK);
  EXPECT_EQ(ReadHostFile(StoragePath(Home("a.sav"))), bytes);
  EXPECT_EQ(NANDGetType(Home("a.sav").c_str(), &type), NAND_RESULT_OK);
  EXPECT_EQ(type, NAND_TYPE_FILE);

  // Starts at 99 so that the 0 expected below must have been written by the check.
  u32 answer = 99;
  NANDCheckAsync(2, 1, &answer, Record, &check.block);
  EXPECT_EQ(check.seen.result, NAND_RESULT_OK);
  EXPECT_EQ(answer, 0u);
  // One completion for each of the seven Requests. The synchronous NANDGetType in between adds
  // none, as it has no callback.
  EXPECT_EQ(gCompleted, 7);
}

TEST_F(NANDAsyncTest, HeldRequestsWaitAndAreServedInOrder) {
  u8 type;
  u32 answer;
  Request a, b, c;
  // Without the hold each request would be served before its call returned, and there would be no
  // queue to observe.
  Platform::NAND::HoldRequests(true);
  NANDGetTypeAsync(home, &type, Record, &a.block);
  NANDCheckAsync(1, 1, &answer, Record, &b.block);
  NANDGetTypeAsync(Home("none").c_str(), &type, Record, &c.block);
  EXPECT_EQ(Platform::NAND::WaitingRequests(), 3);
  EXPECT_FALSE(a.seen.called);
  // Releasing the hold serves the whole queue before it returns, so the results can be read at
  // once. The third request fails, which does not disturb the order.
  Platform::NAND::HoldRequests(false);
  EXPECT_EQ(Platform::NAND::WaitingRequests(), 0);
  EXPECT_EQ(a.seen.order, 0);
  EXPECT_EQ(b.seen.order, 1);
  EXPECT_EQ(c.seen.order, 2);
  EXPECT_EQ(c.seen.result, NAND_RESULT_NOEXISTS);
}

TEST_F(NANDAsyncTest, RefusedAndMalformedRequestsAnswerAtOnce) {
  u8 type;
  Request r;
  // A refusal is used up by one call, which returns it and never runs the callback. The overlong
  // path below therefore answers invalid, not busy.
  Platform::NAND::InjectRefusal(NAND_RESULT_BUSY);
  EXPECT_EQ(NANDGetTypeAsync(home, &type, Record, &r.block), NAND_RESULT_BUSY);
  EXPECT_FALSE(r.seen.called);
  // The refused call is counted too.
  EXPECT_EQ(Platform::NAND::CallCount(NandCall::GetType), 1);
  // The slash makes this one character longer than NAND_MAX_PATH, before any terminator.
  std::string tooLong = "/" + std::string(NAND_MAX_PATH, 'a');
  EXPECT_EQ(NANDGetTypeAsync(tooLong.c_str(), &type, Record, &r.block), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDGetTypeAsync(home, &type, Record, nullptr), NAND_RESULT_INVALID);
  EXPECT_FALSE(r.seen.called);
  // An injected result reaches the callback.
  Platform::NAND::InjectResult(NandCall::GetType, NAND_RESULT_CORRUPT);
  // Unlike a refusal, an injected result leaves the request accepted: the call returns OK and the
  // failure arrives through the callback.
  EXPECT_EQ(NANDGetTypeAsync(home, &type, Record, &r.block), NAND_RESULT_OK);
  EXPECT_EQ(r.seen.result, NAND_RESULT_CORRUPT);
}

// A safe write ends in exactly one of two states: the new content in full, or
// the previous content untouched.
TEST_F(NANDAsyncTest, SafeWritesNeverLeaveAPartialFile) {
  // The caller ends the file in one of three ways: a safe close by default, a cancel for
  // kCancelled and kShortWrite, and a plain close for kPlainClose. After kPowerDuringWrite even
  // the safe close is refused.
  enum Fault { kNone, kWriteFails, kShortWrite, kCloseFails, kCancelled, kPowerDuringWrite, kPowerDuringClose, kPlainClose };
  struct Case {
    const char* what;
    Fault fault;
    bool newContent;
  } cases[] = {
      {"clean", kNone, true},
      {"write failure", kWriteFails, false},
      {"short write, then cancelled", kShortWrite, false},
      {"failed safe close", kCloseFails, false},
      {"cancel", kCancelled, false},
      {"power lost mid-write", kPowerDuringWrite, false},
      {"power lost during the safe close", kPowerDuringClose, false},
      {"closed plainly", kPlainClose, false},
  };
  const std::string path = Home("s.sav");
  // Both contents have the same length, so Put replaces the file completely on every turn and a
  // leftover tail cannot blur the comparison.
  const auto before = PatternBytes(51264, 1);
  const auto after = PatternBytes(51264, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ends whatever the turn before left behind, such as the file that the plain close refused to
    // close.
    Platform::NAND::Reset();
    Put(path, before);
    NANDFileInfo fi;
    Request open, write, end;
    NANDSimpleSafeOpenAsync(path.c_str(), &fi, NAND_ACCESS_WRITE, work, sizeof work, Record, &open.block);
    ASSERT_EQ(open.seen.result, NAND_RESULT_OK);
    // The faults are set only after Put and the safe open. Put writes through NANDWrite, so a
    // write fault set earlier would be used up there and not by the write under test.
    if (c.fault == kWriteFails) Platform::NAND::InjectResult(NandCall::Write, NAND_RESULT_ECC_CRIT);
    if (c.fault == kShortWrite) Platform::NAND::InjectResult(NandCall::Write, 1000);
    if (c.fault == kPowerDuringWrite) Platform::NAND::InjectPowerLoss(NandCall::Write, 20000);
    if (c.fault == kCloseFails) Platform::NAND::InjectResult(NandCall::SafeClose, NAND_RESULT_CORRUPT);
    if (c.fault == kPowerDuringClose) Platform::NAND::InjectPowerLoss(NandCall::SafeClose, 0);
    NANDWriteAsync(&fi, after.data(), 51264, Record, &write.block);
    if (c.fault == kPowerDuringWrite) {
      EXPECT_FALSE(write.seen.called) << "a request that lost power never completes";
      EXPECT_TRUE(Platform::NAND::PowerLost());
      // With the power gone the call itself returns the failure; there is no completion to wait
      // for.
      EXPECT_EQ(NANDSimpleSafeCloseAsync(&fi, Record, &end.block), NAND_RESULT_FATAL_ERROR);
    } else if (c.fault == kCancelled || c.fault == kShortWrite) {
      // A short write is not an error to the storage, so the caller has to notice the count and
      // cancel; here 1000 of 51264 bytes were written.
      NANDSimpleSafeCancelAsync(&fi, Record, &end.block);
      EXPECT_EQ(end.seen.result, NAND_RESULT_OK);
    } else if (c.fault == kPlainClose) {
      // A plain close does not end a safe open. It is refused, and the new content is lost at the
      // reboot below.
      EXPECT_EQ(NANDClose(&fi), NAND_RESULT_INVALID);
    } else {
      NANDSimpleSafeCloseAsync(&fi, Record, &end.block);
      // After a failed write the safe close still answers OK, yet the file keeps its old content.
      // A caller has to look at the write's result too; the close's alone does not show that the
      // new content landed.
      const s32 want = c.fault == kCloseFails ? NAND_RESULT_CORRUPT : NAND_RESULT_OK;
      if (c.fault == kPowerDuringClose) {
        EXPECT_FALSE(end.seen.called);
      } else {
        EXPECT_EQ(end.seen.result, want);
      }
    }
    Platform::NAND::Reset();  // the reboot
    EXPECT_EQ(ReadHostFile(StoragePath(path)), c.newContent ? after : before);
    // Opening the file again also shows that no fault leaves it locked or unusable after the
    // reboot.
    EXPECT_EQ(NANDSimpleSafeOpen(path.c_str(), &fi, NAND_ACCESS_READ, work, sizeof work), NAND_RESULT_OK);
    EXPECT_EQ(NANDSimpleSafeClose(&fi), NAND_RESULT_OK);
    EXPECT_EQ(ReadHostFile(StoragePath(path)), c.newContent ? after : before) << "a read-only safe close commits nothing";
  }
  // Nothing uncommitted is left behind.
  NANDInit();
  EXPECT_TRUE(ReadHostFile(storageRoot + "/.safe-uncommitted/slot00").empty());
}

TEST_F(NANDAsyncTest, SafeOpenKeepsTheRestOfTheFileAndNeedsAnExistingFile) {
  const std::string path = Home("k.sav");
  NANDFileInfo fi;
  EXPECT_EQ(NANDSimpleSafeOpen(path.c_str(), &fi, NAND_ACCESS_WRITE, work, sizeof work), NAND_RESULT_NOEXISTS);
  // The file does not exist at this point, yet the answer is invalid and not "no such file": the
  // missing work buffer is noticed first.
  EXPECT_EQ(NANDSimpleSafeOpen(path.c_str(), &fi, NAND_ACCESS_WRITE, nullptr, 16), NAND_RESULT_INVALID);
  auto bytes = PatternBytes(50000);
  Put(path, bytes);
  // A small work buffer copies in many pieces.
  ASSERT_EQ(NANDSimpleSafeOpen(path.c_str(), &fi, NAND_ACCESS_RW, work, 100), NAND_RESULT_OK);
  // Goes to the start of a private copy that already holds the old content, so the commit gives
  // the old bytes with only the first four changed.
  EXPECT_EQ(NANDWrite(&fi, "abcd", 4), 4);
  EXPECT_EQ(ReadHostFile(StoragePath(path)), bytes) << "nothing shows before the commit";
  EXPECT_EQ(NANDSimpleSafeClose(&fi), NAND_RESULT_OK);
  std::memcpy(bytes.data(), "abcd", 4);
  EXPECT_EQ(ReadHostFile(StoragePath(path)), bytes);
  EXPECT_EQ(NANDSimpleSafeCancel(&fi), NAND_RESULT_INVALID) << "already closed";
}

TEST_F(NANDAsyncTest, AfterAPowerLossNothingAnswersUntilTheReboot) {
  Put(Home("p.sav"), PatternBytes(10));
  u8 type;
  Request held, later;
  // Both requests must be queued before either is served, so that the power fails under the first
  // while the second is still waiting.
  Platform::NAND::HoldRequests(true);
  Platform::NAND::InjectPowerLoss(NandCall::GetType, 0);
  NANDGetTypeAsync(home, &type, Record, &held.block);
  NANDGetTypeAsync(home, &type, Record, &later.block);
  Platform::NAND::HoldRequests(false);
  EXPECT_FALSE(held.seen.called);
  EXPECT_FALSE(later.seen.called) << "queued requests are dropped";
  EXPECT_EQ(Platform::NAND::WaitingRequests(), 0);
  // Synchronous calls answer the fatal error from here on, whatever the path, until the Reset
  // below.
  EXPECT_EQ(NANDGetType(home, &type), NAND_RESULT_FATAL_ERROR);
  NANDFileInfo fi;
  EXPECT_EQ(NANDOpen(Home("p.sav").c_str(), &fi, NAND_ACCESS_READ), NAND_RESULT_FATAL_ERROR);
  Platform::NAND::Reset();
  EXPECT_EQ(NANDGetType(home, &type), NAND_RESULT_OK);
}

TEST_F(NANDAsyncTest, FreeSpaceCheckCountsTheFilesAgainstTheLimits) {
  // One file of 2 blocks in the home directory, one of 1 block in /tmp.
  Put(Home("f.sav"), PatternBytes(NAND_BLOCK_SIZE + 1));
  Put("/tmp/t", PatternBytes(10));
  // Each row asks whether its blocks and files would still fit beside what is stored: 2 blocks at
  // home, 3 in all. With a home limit of 16, asking for 14 just fits (2 + 14) and 15 does not;
  // with a storage limit of 17, 14 fits (3 + 14) and 15 does not. Files work alike: 1 + 4 is past
  // 4, and 7 + 2 is past 8.
  struct Case {
    const char* setting;
    Platform::Settings::Id id;
    const char* value;
    u32 blocks, files;
    u32 answer;
  } cases[] = {
      {"defaults", Platform::Settings::NandBlocks, nullptr, 14, 4, 0},
      {"home blocks at the limit", Platform::Settings::NandHomeBlocks, "16", 14, 1, 0},
      {"home blocks past it", Platform::Settings::NandHomeBlocks, "16", 15, 1, NAND_CHECK_HOME_NO_SPACE},
      // The home directory holds one file; the whole storage 7 files and folders.
      {"home files past it", Platform::Settings::NandHomeFiles, "4", 1, 4, NAND_CHECK_HOME_NO_INODE},
      {"storage blocks", Platform::Settings::NandBlocks, "17", 15, 1, NAND_CHECK_SYS_NO_SPACE},
      {"storage blocks fit", Platform::Settings::NandBlocks, "17", 14, 1, 0},
      {"storage files", Platform::Settings::NandFiles, "8", 1, 2, NAND_CHECK_SYS_NO_INODE},
      {"storage full", Platform::Settings::NandBlocks, "0", 1, 1, NAND_CHECK_SYS_NO_SPACE},
  };
  for (const Case& c : cases) {
    Platform::Settings::Set(c.id, c.value);
    u32 answer = 99;
    // Running out of room is not a failed call: the check returns OK and puts the reason in the
    // answer.
    EXPECT_EQ(NANDCheck(c.blocks, c.files, &answer), NAND_RESULT_OK);
    EXPECT_EQ(answer, c.answer) << c.setting;
    // Back to the default, or this row's limit would still apply to the rows after it.
    Platform::Settings::Set(c.id, nullptr);
  }
  u32 answer;
  EXPECT_EQ(NANDCheck(1, 1, nullptr), NAND_RESULT_INVALID);
  Platform::NAND::InjectResult(NandCall::Check, NAND_RESULT_BUSY);
  EXPECT_EQ(NANDCheck(1, 1, &answer), NAND_RESULT_BUSY);
}

TEST(NANDBanner, HeaderLayoutIsBigEndianWithCutTexts) {
  static NANDBanner banner;
  NANDBanner* b = &banner;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(b);
  // Filled with a value that is not zero, so a byte left unwritten shows as 0xEE: unwanted in the
  // header, expected in the images.
  std::memset(bytes, 0xEE, sizeof banner);
  u16 title[40];
  // 39 units, more than the field holds, and each one different, so the last one kept tells where
  // the text was cut.
  for (int i = 0; i < 39; ++i) title[i] = static_cast<u16>(0x3041 + i);
  title[39] = 0;
  const u16 comment[] = {0x20, 0};
  NANDInitBanner(b, NAND_BANNER_FLAG_NONE, title, comment);
  NANDSetIconSpeed(b, 0, 3);
  NANDSetIconSpeed(b, 1, 0);
  NANDSetIconSpeed(b, 2, 2);
  // The last two bytes pack the icon speeds, two bits each with icon 0 lowest: 3 + (0 << 2) + (2
  // << 4) = 0x23, high byte first.
  const unsigned char head[] = {'S', 'B', 'N', 'R', 0, 0, 0, 0, 0x00, 0x23};
  EXPECT_EQ(0, std::memcmp(bytes, head, sizeof head));
  EXPECT_EQ(bytes[0x20], 0x30);
  EXPECT_EQ(bytes[0x21], 0x41);
  // The title's field runs from 0x20 to 0x5F, which is 32 units: 31 of text and a zero. The last
  // one kept is 0x3041 + 30 = 0x305F, and its low byte is compared here.
  EXPECT_EQ(bytes[0x20 + 2 * 30 + 1], 0x41 + 30) << "31 units of the title";
  EXPECT_EQ(bytes[0x20 + 2 * 31], 0);
  EXPECT_EQ(bytes[0x20 + 2 * 31 + 1], 0) << "then its terminator";
  EXPECT_EQ(bytes[0x60 + 1], 0x20);
  EXPECT_EQ(bytes[0x62 + 1], 0);
  EXPECT_EQ(bytes[NAND_BANNER_HEADER_SIZE], 0xEE) << "the images are left alone";
}

}  // namespace
