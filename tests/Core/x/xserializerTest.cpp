/*
 * Tests a bit-stream serializer that keeps each client's data in an area of its own within one
 * main buffer. Startup lays out the areas from a size table; setClient then binds an xSerial
 * cursor to an area, and values are written or read back to back from its start. The serializer's
 * state is global, so the fixture resets it around each test, and a cursor is usable only after
 * Start. The tests look both at values read back and at the raw bytes of the areas.
 */
#include "Core/x/xserializer.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xutil.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 VERS = xUtil_MakeTag('V', 'E', 'R', 'S');
constexpr u32 NSID = xUtil_MakeTag('N', 'S', 'I', 'D');
constexpr u32 PLYE = xUtil_MakeTag('P', 'L', 'Y', 'E');
constexpr u32 GLBL = xUtil_MakeTag('G', 'L', 'B', 'L');
constexpr u32 PRIM = xUtil_MakeTag('P', 'R', 'I', 'M');
constexpr u32 ACHI = xUtil_MakeTag('A', 'C', 'H', 'I');

// The game's size table.
const st_SERIAL_PERCID_SIZE kGameTable[] = {{VERS, 64},  {NSID, 124},  {PLYE, 43008}, {GLBL, 4096},
                                            {PRIM, 1024}, {ACHI, 1024}, {0, 0}};

class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    xMemExit();
    xMemInit();
    xSerialReset();
  }
  // Goes in the reverse order of SetUp, so the serializer is reset while the memory manager is
  // still up.
  void TearDown() override {
    xSerialReset();
    xMemExit();
  }
  // The table names six clients; a larger count adds spare ones that unknown tags can claim.
  void Start(int count = 6) { ASSERT_EQ(xSerialStartup(count, kGameTable), 1); }

  // The bytes of a client's area in the main buffer.
  std::vector<u8> Area(u32 tag, int from, int n) {
    // The area is located through a cursor's baseoff, so callers need only the tag; from and n
    // count bytes, not bits.
    int size;
    const u8* buf = static_cast<const u8*>(xSerialGetBuffer(&size, 0));
    xSerial s;
    s.setClient(tag, 0);
    return std::vector<u8>(buf + s.baseoff + from, buf + s.baseoff + from + n);
  }

  TestSupport::ReportCapture reports;
};

using Bytes = std::vector<u8>;

TEST_F(SerialTest, GameTableLayout) {
  Start();
  int size = 0;
  EXPECT_NE(xSerialGetBuffer(&size, 0), nullptr);
  // 64 + 124 + 43008 + 4096 + 1024 + 1024 = 49340: the areas follow each other without padding.
  EXPECT_EQ(size, 49340);
  const struct {
    u32 tag;
    int offset, bytes;
  } expected[] = {{VERS, 0, 64},       {NSID, 64, 124},    {PLYE, 188, 43008},
                  {GLBL, 43196, 4096}, {PRIM, 47292, 1024}, {ACHI, 48316, 1024}};
  for (const auto& e : expected) {
    xSerial s;
    s.setClient(e.tag, 0);
    ASSERT_NE(s.ctxtdata, nullptr);
    EXPECT_EQ(s.baseoff, e.offset);
    EXPECT_EQ(s.ctxtdata->actsize, e.bytes);
    EXPECT_EQ(s.idtag, e.tag);
  }
  EXPECT_TRUE(reports.text().empty());
}

TEST_F(SerialTest, BitsAndBytesOfTheWorkedExamples) {
  Start();
  xSerial s;
  s.setClient(GLBL, 0);
  EXPECT_EQ(s.Write_b1(1), 1);
  // 0x81 has its bits 0 and 7 set; behind the single bit already written they move to stream bits
  // 1 and 8.
  EXPECT_EQ(s.Write(static_cast<char>(0x81)), 8);
  // Word 0 holds bits 0, 1 and 8: 0x00000103, stored big-endian.
  EXPECT_EQ(Area(GLBL, 0, 4), (Bytes{0x00, 0x00, 0x01, 0x03}));

  s.setClient(VERS, 0);
  EXPECT_EQ(s.Write(0x01020304), 32);
  // The most significant byte in stream bits 0 to 7: word 0 is 0x04030201.
  EXPECT_EQ(Area(VERS, 0, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
  // The high half goes into word 1 and the low half into word 2, each laid out like a 32-bit
  // value.
  s.Write(0x0102030405060708ull);
  EXPECT_EQ(Area(VERS, 4, 8), (Bytes{0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}));
  // The short takes the low half of word 3 and the single bit after it lands on bit 16, which
  // gives 0x0001CDAB.
  s.Write(static_cast<unsigned short>(0xABCD));
  s.Write_b1(1);
  EXPECT_EQ(Area(VERS, 12, 4), (Bytes{0x00, 0x01, 0xCD, 0xAB}));

  // SetLoc(32) and a 32-bit write replace exactly word 1.
  s.SetLoc(32);
  s.Write(-1);
  EXPECT_EQ(Area(VERS, 0, 12), (Bytes{0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05}));
  // bittally is the cursor's position, not the total written: 32 from SetLoc plus the 32 bits of
  // this write.
  EXPECT_EQ(s.bittally, 64);
  EXPECT_EQ(s.warned, 0);
}

TEST_F(SerialTest, ValuesComeBackInOrder) {
  Start();
  const char text[] = "Player 1";
  const unsigned long long many[3] = {1, 0x8000000000000001ull, 42};
  const u32 words[2] = {0xDEADBEEFu, 0x5u};
  {
    xSerial s;
    s.setClient(PLYE, 0);
    s.Write_b1(0);
    s.Write(static_cast<char>(-5));
    s.Write(static_cast<unsigned short>(65535));
    s.Write(-123456);
    s.Write(3.25f);
    s.Write(0xFEDCBA9876543210ull);
    s.Write(text, static_cast<int>(sizeof text));
    s.Write(many, 3);
    // A negative count means bits instead of elements: -35 covers all 32 bits of words[0] and the
    // lowest three of words[1].
    EXPECT_EQ(s.Write(reinterpret_cast<const char*>(words), 4, -35), 35);
    EXPECT_EQ(s.Write(text, 4, 0), 0);
    EXPECT_EQ(s.warned, 0);
  }
  xSerial s;
  // Binding a cursor starts at the beginning of the area. The reads below must repeat the types
  // and the order of the writes, or the values would be cut at the wrong bits.
  s.setClient(PLYE, 0);
  int bit = 7;
  char c = 0;
  unsigned short us = 0;
  int i = 0;
  float f = 0;
  unsigned long long ull = 0;
  char back[sizeof text] = {};
  unsigned long long manyBack[3] = {};
  // The second word starts with its low three bits clear; reading binary 101 into them turns
  // 0xFFFFFFF0 into 0xFFFFFFF5 if the other 29 bits are kept.
  u32 wordsBack[2] = {0xFFFFFFFFu, 0xFFFFFFF0u};
  s.Read_b1(&bit);
  s.Read(&c);
  s.Read(&us);
  s.Read(&i);
  s.Read(&f);
  s.Read(&ull);
  s.Read(back, static_cast<int>(sizeof back));
  s.Read(manyBack, 3);
  s.Read(reinterpret_cast<char*>(wordsBack), 4, -35);
  EXPECT_EQ(bit, 0);
  EXPECT_EQ(c, -5);
  EXPECT_EQ(us, 65535);
  EXPECT_EQ(i, -123456);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(ull, 0xFEDCBA9876543210ull);
  EXPECT_STREQ(back, text);
  EXPECT_EQ(manyBack[1], many[1]);
  EXPECT_EQ(manyBack[2], 42u);
  EXPECT_EQ(wordsBack[0], 0xDEADBEEFu);
  EXPECT_EQ(wordsBack[1], 0xFFFFFFF5u);  // three bits set or cleared, the rest kept
  EXPECT_EQ(s.warned, 0);
}

TEST_F(SerialTest, TheAreaEndDropsWritesAndReadsZero) {
  Start();
  xSerial s;
  s.setClient(VERS, 0);
  // VERS has 64 bytes, so these 512 writes fill it to the last bit, and one more would fall into
  // NSID, which starts right behind it.
  for (int i = 0; i < 512; ++i) s.Write_b1(1);
  EXPECT_EQ(s.warned, 0);
  s.Write_b1(1);  // the 513th bit
  EXPECT_EQ(s.warned, 1);
  EXPECT_EQ(s.bittally, 512);
  EXPECT_EQ(Area(NSID, 0, 4), (Bytes{0, 0, 0, 0}));  // the neighbour is untouched

  s.setClient(VERS, 0);
  // Binding the cursor again clears the warning left by the write past the end.
  EXPECT_EQ(s.warned, 0);
  s.SetLoc(511);
  int bit = 0;
  s.Read_b1(&bit);
  EXPECT_EQ(bit, 1);
  s.Read_b1(&bit);
  EXPECT_EQ(bit, 0);
  EXPECT_EQ(s.warned, 1);
  // A value cut by the end keeps its first 12 bits (the most significant byte
  // and the low half of the next, least significant bit first) and reads
  // zero for the rest.
  s.SetLoc(500);
  // Starts with all bits set, so the zeros in the result must have been stored by the read.
  int v = -1;
  s.Read(&v);
  EXPECT_EQ(static_cast<u32>(v), 0xFF0F0000u);

  s.SetLoc(-3);  // before the area: nothing is written
  // Cleared by hand, so that the flag checked below can only come from this write.
  s.warned = 0;
  s.Write_b1(1);
  EXPECT_EQ(s.warned, 1);
}

TEST_F(SerialTest, TraverseVisitsClientsByTag) {
  Start();
  // Static, so that the lambda can reach the list without a capture. It outlives the test body,
  // hence the clear before use.
  static std::vector<std::string> seen;
  seen.clear();
  xSerialTraverse(
      [](u32 tag, xSerial* cursor) {
        seen.push_back(xUtil_idtag2string(tag, 0));
        EXPECT_EQ(cursor->bittally, 0);
        EXPECT_EQ(cursor->idtag, tag);
        return 1;
      },
      0);
  EXPECT_EQ(seen, (std::vector<std::string>{"ACHI", "GLBL", "NSID", "PLYE", "PRIM", "VERS"}));
  seen.clear();
  // A callback result of 0 ends the walk: the first visit returns 1, the second returns 0, and the
  // other four clients are not visited.
  xSerialTraverse(
      [](u32 tag, xSerial*) {
        seen.push_back(xUtil_idtag2string(tag, 0));
        return seen.size() < 2 ? 1 : 0;
      },
      0);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SerialTest, StartupCountsItsUsers) {
  Start();
  void* buffer = g_xserdata.bitbuf;
  const int before = Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY);
  // A second startup only raises the user count: the free memory and the buffer address stay as
  // they were, and the shutdown below returns the one user left.
  EXPECT_EQ(xSerialStartup(6, kGameTable), 2);
  EXPECT_EQ(Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY), before);
  EXPECT_EQ(g_xserdata.bitbuf, buffer);
  EXPECT_EQ(xSerialShutdown(), 1);
  EXPECT_EQ(g_xserdata.bitbuf, buffer);  // nothing freed
}

TEST_F(SerialTest, BackupAndRestore) {
  Start();
  xSerial s;
  s.setClient(GLBL, 0);
  s.Write(111);
  s.setClient(ACHI, 0);
  s.Write(222);
  xSerialSetBackUpBuffer();

  s.setClient(GLBL, 0);
  s.Write(333);
  s.setClient(ACHI, 0);
  s.Write(444);
  xSerialLoadBackUpBuffer(0, GLBL);  // only that client's area
  int v;
  s.setClient(GLBL, 0);
  s.Read(&v);
  EXPECT_EQ(v, 111);
  s.setClient(ACHI, 0);
  s.Read(&v);
  EXPECT_EQ(v, 444);

  // Wiping touches the main buffer only; the backup taken above must still be able to fill it
  // again.
  xSerialWipeMainBuffer(0);
  int size;
  const u8* buf = static_cast<const u8*>(xSerialGetBuffer(&size, 0));
  for (int i = 0; i < size; ++i) ASSERT_EQ(buf[i], 0) << i;
  xSerialLoadBackUpBuffer(0, 0);  // everything
  s.setClient(ACHI, 0);
  s.Read(&v);
  EXPECT_EQ(v, 222);
  s.setClient(GLBL, 0);
  s.Read(&v);
  EXPECT_EQ(v, 111);

  xSerialLoadBackUpBuffer(0, xUtil_MakeTag('N', 'O', 'P', 'E'));
  EXPECT_TRUE(reports.Has("NOPE"));
}

TEST_F(SerialTest, UnknownTagsClaimSpareClients) {
  Start(8);  // two spare clients of 2048 bytes
  int size;
  xSerialGetBuffer(&size, 0);
  // Eight clients less the six of the table leave two spares, 2 x 2048 = 4096 bytes behind the
  // table's areas.
  EXPECT_EQ(size, 49340 + 4096);
  xSerial s;
  s.setClient(xUtil_MakeTag('B', 'B', 'B', 'B'), 0);
  ASSERT_NE(s.ctxtdata, nullptr);
  EXPECT_EQ(s.baseoff, 49340);
  EXPECT_EQ(s.ctxtdata->actsize, 2048);
  s.Write(7);
  s.setClient(xUtil_MakeTag('Z', 'Z', 'Z', 'Z'), 0);
  EXPECT_EQ(s.baseoff, 49340 + 2048);
  s.setClient(xUtil_MakeTag('B', 'B', 'B', 'B'), 0);  // found again, not claimed twice
  EXPECT_EQ(s.baseoff, 49340);
  int v;
  s.Read(&v);
  EXPECT_EQ(v, 7);

  static std::vector<std::string> seen;
  seen.clear();
  xSerialTraverse([](u32 tag, xSerial*) {
    seen.push_back(xUtil_idtag2string(tag, 0));
    return 1;
  }, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"ACHI", "BBBB", "GLBL", "NSID", "PLYE", "PRIM", "VERS", "ZZZZ"}));

  // No spare client left: refused with a report; the cursor writes nothing.
  s.setClient(xUtil_MakeTag('M', 'O', 'R', 'E'), 0);
  EXPECT_TRUE(reports.Has("MORE"));
  EXPECT_EQ(s.ctxtdata, nullptr);
  // A cursor without a client can still be called: a write only sets warned, and a read stores 0
  // over the 9.
  s.Write(5);
  EXPECT_EQ(s.warned, 1);
  v = 9;
  s.Read(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(SerialTest, RefusesOtherBufferSetsAndUseBeforeStartup) {
  // The fixture has reset the serializer but not started it, so this first bind must be refused.
  xSerial s;
  s.setClient(VERS, 0);
  EXPECT_TRUE(reports.Has("not started"));
  EXPECT_EQ(s.ctxtdata, nullptr);
  Start();
  reports.text().clear();
  s.setClient(VERS, 1);
  EXPECT_TRUE(reports.Has("player index 1"));
  EXPECT_EQ(s.ctxtdata, nullptr);
  int size = 5;
  EXPECT_EQ(xSerialGetBuffer(&size, 2), nullptr);
  EXPECT_EQ(size, 0);
}

}  // namespace
