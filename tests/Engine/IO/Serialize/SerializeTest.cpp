/*
 * Pins down the byte layout, the limits and the failure results of the bit stream made up of
 * SizeFinder, Writer and Reader. A description generic over its stream runs on a SizeFinder to
 * learn the size and then on a Writer over a buffer of that size; a Reader takes the fields back
 * in the same order. Positions count bits: bit fields follow each other directly, while whole
 * values start on the next byte boundary. A data zone stores its own length, prefix included, so a
 * reader can leave it early and still land right behind it.
 */
#include "Engine/IO/Serialize/Serialize.h"

#include "Core/x/xDate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace IO::Serialize;
using Bytes = std::vector<unsigned char>;

// Runs one description on a size finder and on a writer over a zeroed buffer
// of the size it found.
struct Written {
  u32 sizeFound;
  Bytes bytes;
};

// The description runs twice, so it has to produce the same fields both times. The closing check
// catches a SizeFinder and a Writer that disagree on alignment or on a field's size.
template <typename F>
Written SizeThenWrite(F describe) {
  SizeFinder sf;
  describe(sf);
  Written w{sf.GetWrittenBytes(), {}};
  w.bytes.assign(w.sizeFound, 0);
  Writer writer(w.bytes.data(), static_cast<unsigned>(w.bytes.size()));
  describe(writer);
  EXPECT_EQ(writer.GetWrittenBytes(), w.sizeFound);
  return w;
}

TEST(Serialize, WorkedBytes) {
  struct Case {
    const char* name;
    std::function<void(Writer&)> write;
    Bytes expected;
  };
  const Case cases[] = {
      {"bit field then aligned int",
       [](Writer& w) {
         unsigned five = 5, one = 1;
         // 5 is 101 in binary and fills bits 0 to 2. The int then skips bits 3 to 7 and starts at
         // byte 1.
         w.WriteDataInBits(&five, 3);
         w.WriteData(&one);
       },
       {0x05, 0x01, 0x00, 0x00, 0x00}},
      {"string cut to maxLength - 1",
       [](Writer& w) { w.WriteString("abc", 3); },
       {0x61, 0x62, 0x00}},
      {"u64 little-endian",
       [](Writer& w) {
         unsigned long long v = 0x0102030405060708ULL;
         w.WriteData(&v);
       },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"u64 run in console memory order",
       [](Writer& w) {
         // The same value as in the case before, but a run keeps the most significant byte first
         // where WriteData puts the least significant one first.
         unsigned long long v = 0x0102030405060708ULL;
         w.ProcDataArray(&v, 1);
       },
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
      {"bool, short, float, double",
       [](Writer& w) {
         bool t = true;
         // -2 is 0xFFFE and gives FE FF; 1.0f is 0x3F800000 and gives 00 00 80 3F; -2.0 has only
         // its top byte set, so seven zero bytes come before C0.
         short s = -2;
         float f = 1.0f;
         double d = -2.0;
         w.WriteData(&t);
         w.WriteData(&s);
         w.WriteData(&f);
         w.WriteData(&d);
       },
       {0x01, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
      {"bit fields pack least significant bit first",
       [](Writer& w) {
         // Bit 0 is 1, 0x2D moved up by one is 0x5A, and the lowest bit of c lands on bit 7: 0x01
         // + 0x5A + 0x80 = 0xDB. The next eight ones make 0xFF and the tenth is bit 16.
         unsigned a = 1, b = 0x2D, c = 0x3FF;
         w.WriteDataInBits(&a, 1);
         w.WriteDataInBits(&b, 6);   // bits 1..6
         w.WriteDataInBits(&c, 10);  // bits 7..16
       },
       {0xDB, 0xFF, 0x01}},
      {"date as its day number",
       [](Writer& w) {
         xDateCompact d;
         // 152384 is 0x25340, written as a 32-bit value with the low byte first.
         d.ldn = 152384;
         w.WriteData(&d);
       },
       {0x40, 0x53, 0x02, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes buf(32, 0);
    Writer w(buf.data(), 32);
    c.write(w);
    // Cutting the buffer to the written length makes the comparison check the number of bytes as
    // well as their values.
    buf.resize(w.GetWrittenBytes());
    EXPECT_EQ(buf, c.expected) << c.name;
  }
}

TEST(Serialize, ValuesRoundTripInOrder) {
  unsigned bits7 = 99;
  unsigned char u8v = 200;
  unsigned short u16v = 60000;
  unsigned int u32v = 0xDEADBEEF;
  unsigned long long u64v = 0x8877665544332211ULL;
  float f = -3.25f;
  double d = 1e300;
  bool b = true;
  unsigned char arr[5] = {1, 2, 3, 4, 5};
  Written out = SizeThenWrite([&](auto& s) {
    s.WriteDataInBits(&bits7, 7);
    s.WriteData(&u8v);
    // The bit fields stand between whole values on purpose: u8v has to skip one bit after the
    // first of them, and u16v five after this one.
    s.WriteDataInBits(&bits7, 3);
    s.WriteData(&u16v);
    s.WriteData(&u32v);
    s.WriteData(&u64v);
    s.WriteData(&f);
    s.WriteData(&d);
    s.WriteData(&b);
    s.WriteString("hello", 32);
    s.WriteDataArray(arr, 5);
  });
  Reader r(out.bytes.data(), static_cast<unsigned>(out.bytes.size()));
  unsigned rb7, rb3;
  unsigned char r8;
  unsigned short r16;
  unsigned int r32;
  unsigned long long r64;
  float rf;
  double rd;
  bool rbool;
  char text[32];
  unsigned char rarr[5];
  ASSERT_TRUE(r.ReadDataInBits(&rb7, 7));
  ASSERT_TRUE(r.ReadData(&r8));
  ASSERT_TRUE(r.ReadDataInBits(&rb3, 3));
  ASSERT_TRUE(r.ReadData(&r16));
  ASSERT_TRUE(r.ReadData(&r32));
  ASSERT_TRUE(r.ReadData(&r64));
  ASSERT_TRUE(r.ReadData(&rf));
  ASSERT_TRUE(r.ReadData(&rd));
  ASSERT_TRUE(r.ReadData(&rbool));
  ASSERT_TRUE(r.ReadString(text, 32));
  ASSERT_TRUE(r.ReadDataArray(rarr, 5));
  EXPECT_EQ(rb7, 99u);
  // 99 is 1100011 in binary; three bits keep 011, which is 3.
  EXPECT_EQ(rb3, 99u & 7);
  EXPECT_EQ(r8, u8v);
  EXPECT_EQ(r16, u16v);
  EXPECT_EQ(r32, u32v);
  EXPECT_EQ(r64, u64v);
  EXPECT_EQ(rf, f);
  EXPECT_EQ(rd, d);
  EXPECT_TRUE(rbool);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(0, std::memcmp(rarr, arr, 5));
  // Nothing is left, and a further read fails and keeps its target.
  unsigned char extra = 7;
  EXPECT_FALSE(r.ReadData(&extra));
  EXPECT_EQ(extra, 7);
}

TEST(Serialize, StringReads) {
  // "abc" written with limit 3 reads back as "ab".
  Bytes buf(8, 0);
  Writer w(buf.data(), 8);
  w.WriteString("abc", 3);
  Reader r(buf.data(), w.GetWrittenBytes());
  char text[3];
  // The limit counts the zero byte on both sides, so a reader using the writer's limit succeeds
  // even on a string that was cut.
  EXPECT_TRUE(r.ReadString(text, 3));
  EXPECT_STREQ(text, "ab");

  // No zero byte within maxLength: cut to maxLength - 1 and false.
  const unsigned char longText[] = {'w', 'x', 'y', 'z', 0};
  Reader r2(longText, 5);
  char four[4];
  // Four bytes are read without meeting a zero. The last one gives way to the terminator, so the
  // text can be used although the call reports failure.
  EXPECT_FALSE(r2.ReadString(four, 4));
  EXPECT_STREQ(four, "wxy");

  // The stream ends first.
  const unsigned char shortText[] = {'q', 'r'};
  Reader r3(shortText, 2);
  char eight[8];
  EXPECT_FALSE(r3.ReadString(eight, 8));
  EXPECT_STREQ(eight, "qr");
}

TEST(Serialize, ZonesNestAndSkipUnreadContent) {
  DataZone outer, inner;
  unsigned a = 0x11, b = 0x22, c = 0x33;
  unsigned char tail = 0x44;
  Written out = SizeThenWrite([&](auto& s) {
    s.StartDataZone(&outer, 32);
    s.WriteData(&a);
    s.StartDataZone(&inner, 32);
    s.WriteData(&b);
    // c is the field the shorter reader below does not know about.
    s.WriteData(&c);
    s.EndDataZone();
    s.EndDataZone();
    s.WriteData(&tail);
  });
  // outer: 32 prefix + 32 a + (32 prefix + 64) = 160 bits; inner: 96 bits.
  ASSERT_EQ(out.bytes.size(), 21u);
  EXPECT_EQ(out.bytes[0], 160);
  EXPECT_EQ(out.bytes[8], 96);
  EXPECT_EQ(out.bytes[20], 0x44);

  // A reader that knows only the first field of each zone stays in step.
  Reader r(out.bytes.data(), static_cast<unsigned>(out.bytes.size()));
  DataZone ro, ri;
  unsigned v;
  ASSERT_TRUE(r.StartDataZone(&ro, 32));
  ASSERT_TRUE(r.ReadData(&v));
  EXPECT_EQ(v, a);
  ASSERT_TRUE(r.StartDataZone(&ri, 32));
  ASSERT_TRUE(r.ReadData(&v));
  EXPECT_EQ(v, b);
  // Closing the inner zone jumps over the unread c, from bit 128 to 160. The outer zone ends at
  // the same bit, so the tail is next.
  r.EndDataZone();
  r.EndDataZone();
  unsigned char t;
  ASSERT_TRUE(r.ReadData(&t));
  EXPECT_EQ(t, 0x44);

  // Opening and closing a zone without reading lands right after it.
  Reader r2(out.bytes.data(), static_cast<unsigned>(out.bytes.size()));
  ASSERT_TRUE(r2.StartDataZone(&ro, 32));
  r2.EndDataZone();
  EXPECT_EQ(r2.GetReadPos().currentPosition, 160u);
}

TEST(Serialize, ReadsInsideAZoneStopAtItsEnd) {
  // A zone of 48 bits: the prefix and 16 bits of content.
  Bytes buf = {48, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Reader r(buf.data(), static_cast<unsigned>(buf.size()));
  DataZone z;
  ASSERT_TRUE(r.StartDataZone(&z, 32));
  unsigned v = 5;
  // The buffer still holds six bytes, but only 16 bits are left before the zone's end, too few for
  // an int.
  EXPECT_FALSE(r.ReadData(&v));
  EXPECT_EQ(v, 5u);
  unsigned short s = 0;
  // Goes back to the first content bit, so the next read does not depend on where the failed one
  // left the position.
  r.SetReadPos(DataPosition(32));
  EXPECT_TRUE(r.ReadData(&s));
  EXPECT_EQ(s, 0xBBAA);
  r.EndDataZone();
  EXPECT_EQ(r.GetReadPos().currentPosition, 48u);
}

TEST(Serialize, DamagedZonePrefixes) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool opens;
  };
  const Case cases[] = {
      {"prefix cut short", {0x20, 0x00}, false},
      {"zone shorter than its prefix", {0x10, 0, 0, 0, 1, 2}, false},
      {"zone longer than the buffer is cut to it", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, true},
  };
  for (const Case& c : cases) {
    Reader r(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    DataZone z;
    EXPECT_EQ(r.StartDataZone(&z, 32), c.opens) << c.name;
    if (c.opens) {
      // The claimed 0xFFFFFFFF bits are cut to what the buffer has, so closing the zone cannot
      // move the position past its end.
      EXPECT_EQ(r.GetMaxReadPos(), r.GetReadBufferEndPosition()) << c.name;
      r.EndDataZone();
      EXPECT_EQ(r.GetReadPos(), r.GetReadBufferEndPosition()) << c.name;
    } else {
      // A refused zone leaves the position in front of its prefix.
      EXPECT_EQ(r.GetReadPos().currentPosition, 0u) << c.name;
    }
  }

  // An inner zone claiming more than its outer one ends with the outer one.
  Bytes nested = {96, 0, 0, 0, 0xFF, 0, 0, 0, 1, 2, 3, 4, 9, 9};
  Reader r(nested.data(), static_cast<unsigned>(nested.size()));
  DataZone outer, inner;
  ASSERT_TRUE(r.StartDataZone(&outer, 32));
  ASSERT_TRUE(r.StartDataZone(&inner, 32));
  // The inner zone starts at bit 32 and claims 255 bits, which would end at 287; the outer zone's
  // 96 bits win. The two 9 bytes lie behind both.
  EXPECT_EQ(r.GetMaxReadPos().currentPosition, 96u);
  r.EndDataZone();
  r.EndDataZone();
  EXPECT_EQ(r.GetReadPos().currentPosition, 96u);
}

TEST(Serialize, WriterNeverPassesItsBuffer) {
  unsigned char guard[16];
  std::memset(guard, 0xEE, sizeof(guard));
  unsigned bits = 0x7, one = 1;
  unsigned long long big = ~0ULL;
  auto describe = [&](auto& s) {
    s.WriteDataInBits(&bits, 3);
    s.WriteData(&one);
    s.WriteData(&big);
    s.WriteString("overflowing", 32);
  };
  SizeFinder sf;
  describe(sf);
  // The bit field takes a byte, and "overflowing" has 11 characters and a zero byte.
  ASSERT_EQ(sf.GetWrittenBytes(), 1u + 4u + 8u + 12u);

  Writer w(guard, 6);  // room for the bit field, the int and one byte more
  describe(w);
  // One byte for the bit field, four for the int and the first of big's eight make 6; the string
  // finds no room at all.
  EXPECT_EQ(w.GetWrittenBytes(), 6u);
  // The writer was told of 6 of the 16 bytes, so the others still have to hold the fill value.
  for (int i = 6; i < 16; ++i) EXPECT_EQ(guard[i], 0xEE) << i;

  // A whole value that does not fit is cut to the bytes that do.
  unsigned char two[2] = {};
  Writer w2(two, 2);
  unsigned v = 0x04030201;
  // The result counts the bits really written, so a caller can see the cut: 16 of 32. The low
  // bytes come first and are the ones that survive.
  EXPECT_EQ(w2.WriteData(&v), 16u);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  // Bit fields are cut at the last bit.
  Writer w3(two, 2);
  unsigned pad = 0;
  w3.WriteDataInBits(&pad, 13);
  // 13 of the 16 bits are taken, which leaves 3 of the 8 asked for.
  EXPECT_EQ(w3.WriteDataInBits(&v, 8), 3u);
}

TEST(Serialize, PositionsAndBitCopies) {
  DataPosition p(0);
  EXPECT_EQ(p.MoveToNextByteBoundry().currentPosition, 0u);
  EXPECT_EQ(DataPosition(9).MoveToNextByteBoundry().currentPosition, 16u);
  // Sizes are unsigned, so a difference that would be negative has to stop at 0 instead of
  // wrapping to a huge count.
  EXPECT_EQ((DataPosition(3) - DataPosition(10)).size, 0u);
  EXPECT_EQ(DataSize(15).RoundDownToByteBoundary().size, 8u);
  EXPECT_EQ(DataSize::Get<double>().size, 64u);
  EXPECT_EQ((DataSize(3) * 4).size, 12u);

  const unsigned char src[] = {0xB4, 0x5A};
  unsigned char dst[3] = {0xFF, 0x00, 0xFF};
  CopyBits(src, DataPosition(2), dst, DataPosition(5), DataSize(12));
  // Source bits 2..13 land at target bits 5..16, clearing and setting.
  u32 s = src[0] | (src[1] << 8);
  // By numbers: the target 0xFF00FF with bits 5 to 16 cleared is 0xFE001F; the source 0x5AB4 gives
  // the twelve bits 0x6AD, moved up to 0xD5A0; together they are 0xFED5BF.
  u32 expected = (0xFF | 0xFF0000u) & ~(0xFFFu << 5);
  expected |= ((s >> 2) & 0xFFF) << 5;
  EXPECT_EQ(dst[0] | (dst[1] << 8) | (dst[2] << 16), static_cast<int>(expected));

  // SetWritePos never goes beyond the highest position written.
  Bytes buf(4, 0);
  Writer w(buf.data(), 4);
  unsigned char x = 1;
  w.WriteData(&x);
  w.SetWritePos(DataPosition(100));
  EXPECT_EQ(w.GetWritePos().currentPosition, 8u);
  w.SetWritePos(DataPosition(0));
  unsigned char y = 9;
  w.WriteData(&y);
  EXPECT_EQ(buf[0], 9);
  // Going back and writing over the first byte does not count it twice.
  EXPECT_EQ(w.GetWrittenBytes(), 1u);

  // Peeking reads without moving.
  Reader r(src, 2);
  unsigned char out[2];
  EXPECT_EQ(r.ReadBytes(DataSize(16), out, true), 16u);
  EXPECT_EQ(r.GetReadPos().currentPosition, 0u);
  EXPECT_EQ(r.ReadBits(DataSize(4), out, DataPosition(0), false), 4u);
  r.SetMaxReadPos(DataPosition(999));
  // A limit beyond the buffer is cut to its 16 bits.
  EXPECT_EQ(r.GetMaxReadPos().currentPosition, 16u);
}

}  // namespace
