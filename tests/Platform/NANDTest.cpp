#include "Platform/NAND/NAND.h"
#include "Platform/NAND/NANDHost.h"

#include "tests/Support/DiscFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Platform::NAND::Call;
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
  for (const Case& c : cases) EXPECT_EQ(NANDCreate(c.path, 0x30, 0), c.create) << c.path;
}

TEST_F(NANDTest, RefusesBadRequests) {
  ASSERT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_OK);
  NANDFileInfo fi;
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, 0), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, 4), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDOpen("/tmp", &fi, NAND_ACCESS_READ), NAND_RESULT_INVALID) << "a directory";
  EXPECT_EQ(NANDDelete("/tmp"), NAND_RESULT_UNKNOWN) << "deleting directories is not supported";
  ASSERT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_READ), NAND_RESULT_OK);
  EXPECT_EQ(NANDWrite(&fi, "x", 1), NAND_RESULT_ACCESS);
  EXPECT_EQ(NANDSeek(&fi, 0, 3), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDSeek(&fi, -1, NAND_SEEK_SET), NAND_RESULT_INVALID);
  NANDClose(&fi);

  NANDFileInfo open[NAND_MAX_OPEN + 1];
  for (int i = 0; i < NAND_MAX_OPEN; ++i) ASSERT_EQ(NANDOpen("/tmp/a", &open[i], NAND_ACCESS_READ), NAND_RESULT_OK);
  EXPECT_EQ(NANDOpen("/tmp/a", &open[NAND_MAX_OPEN], NAND_ACCESS_READ), NAND_RESULT_MAXFD);
  for (int i = 0; i < NAND_MAX_OPEN; ++i) NANDClose(&open[i]);
}

TEST_F(NANDTest, InjectedResultsAndCallCounts) {
  NANDFileInfo fi;
  Platform::NAND::InjectResult(Call::Create, NAND_RESULT_MAXBLOCKS);
  EXPECT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_MAXBLOCKS);
  EXPECT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_RW), NAND_RESULT_NOEXISTS) << "the failed create made nothing";
  ASSERT_EQ(NANDCreate("/tmp/a", 0x30, 0), NAND_RESULT_OK);
  ASSERT_EQ(NANDOpen("/tmp/a", &fi, NAND_ACCESS_RW), NAND_RESULT_OK);
  auto bytes = PatternBytes(64);
  Platform::NAND::InjectResult(Call::Write, 10);
  EXPECT_EQ(NANDWrite(&fi, bytes.data(), 64), 10);
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_CORRUPT);
  EXPECT_EQ(NANDWrite(&fi, bytes.data(), 64), NAND_RESULT_CORRUPT);
  Platform::NAND::InjectResult(Call::Close, NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(NANDClose(&fi), NAND_RESULT_INVALID) << "a failed close still releases the file";
  EXPECT_EQ(TestSupport::ReadHostFile(StoragePath("/tmp/a")).size(), 10u);

  EXPECT_EQ(Platform::NAND::CallCount(Call::Create), 2);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Open), 2);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Write), 2);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Close), 2);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Read), 0);
  Platform::NAND::Reset();
  EXPECT_EQ(Platform::NAND::CallCount(Call::Create), 0);
}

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
