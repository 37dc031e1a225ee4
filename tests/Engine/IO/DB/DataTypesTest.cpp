/*
 * Checks the value types a column can hold: their equality, bit stream form, text form and
 * copying. Samples gives two unequal values per type with the expected text, and the typed tests
 * run the same steps over the whole AllTypes list, while the plain tests pin down edge cases of
 * single types. In the stream test SizeFinder measures first, Writer fills a buffer of exactly
 * that size and Reader takes it back. A type added to AllTypes needs a matching Samples
 * specialisation, or the typed tests do not compile.
 */
#include "Engine/IO/DB/DataTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace DB;
using IO::Serialize::Reader;
using IO::Serialize::SizeFinder;
using IO::Serialize::Writer;

// Two different values of every type, the text form of the first, and a
// text that reads back as the first (null for types without a text reader).
template <typename V>
struct Samples;

// Works by plain assignment to data, so it serves the scalar types; arrays, strings, variable
// arrays and dates fill themselves in their own Samples.
template <typename V, typename T>
V Make(T v) {
  V out;
  out.data = v;
  return out;
}

#define SCALAR_SAMPLES(V, a, b, text)                       \
  template <>                                               \
  struct Samples<V> {                                       \
    static V First() { return Make<V>(a); }                 \
    static V Second() { return Make<V>(b); }                \
    static constexpr const char* kText = text;              \
    static constexpr const char* kReadable = text;          \
  };
// The first 64-bit values stay within the range of a signed 32-bit number, because their text must
// read back and the text reader saturates there. The second values pass through the stream alone
// and may be larger, such as 0xFFFFFFFFFF.
SCALAR_SAMPLES(DataUInteger<u8>, u8{200}, u8{7}, "200")
SCALAR_SAMPLES(DataUInteger<u16>, u16{65000}, u16{1}, "65000")
SCALAR_SAMPLES(DataUInteger<u32>, u32{2000000000}, u32{3}, "2000000000")
SCALAR_SAMPLES(DataUInteger64, u64{2147483647}, u64{0xFFFFFFFFFFULL}, "2147483647")
SCALAR_SAMPLES(DataInteger<s8>, s8{-100}, s8{100}, "-100")
SCALAR_SAMPLES(DataInteger<s16>, s16{-30000}, s16{5}, "-30000")
SCALAR_SAMPLES(DataInteger<s32>, s32{-2147483647 - 1}, s32{42}, "-2147483648")
SCALAR_SAMPLES(DataInteger64, s64{-123456}, s64{-1LL << 40}, "-123456")
SCALAR_SAMPLES(DataFloating<float>, 1.5f, -2.25f, "1.500000")
SCALAR_SAMPLES(DataFloating<double>, -0.125, 1e100, "-0.125000")
#undef SCALAR_SAMPLES

template <unsigned N>
struct Samples<DataArray<unsigned char, N>> {
  using V = DataArray<unsigned char, N>;
  // Seed 1 gives 31, 38, 45 and so on, and seed 2 gives 62, 69, 76. The two samples therefore
  // differ by 31 at each position, and a comparison that looked at one byte would still tell them
  // apart.
  static V Fill(int seed) {
    V v;
    for (unsigned i = 0; i < N; ++i) v.data[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    return v;
  }
  static V First() { return Fill(1); }
  static V Second() { return Fill(2); }
  static constexpr const char* kText = "FIX ME";
  // Null sends TextFormAndCopies into the branch where FromString has to fail and leave the value
  // as it was.
  static constexpr const char* kReadable = nullptr;
};

template <unsigned N>
struct Samples<DataString<N>> {
  using V = DataString<N>;
  // The tail after the text is zero, which matters because IsEqual also compares the bytes behind
  // the terminator.
  static V Text(const char* t) {
    V v;
    std::memset(v.data, 0, N);
    std::strncpy(v.data, t, N);
    return v;
  }
  static V First() { return Text("Runner"); }
  static V Second() { return Text("Walker"); }
  static constexpr const char* kText = "Runner";
  static constexpr const char* kReadable = "Runner";
};

template <>
struct Samples<DataByteArrayVar> {
  // The buffer must be sized before bytes are stored through it. The samples are 37 and 3 bytes
  // long, so reading one over the other has to replace the buffer and not just overwrite it.
  static DataByteArrayVar Bytes(u32 n, int seed) {
    DataByteArrayVar v;
    EXPECT_TRUE(v.FixDataSize(n));
    for (u32 i = 0; i < n; ++i) v.data.data[i] = static_cast<unsigned char>(seed + i);
    return v;
  }
  static DataByteArrayVar First() { return Bytes(37, 1); }
  static DataByteArrayVar Second() { return Bytes(3, 9); }
  static constexpr const char* kText = "FIX ME";
  static constexpr const char* kReadable = nullptr;
};

template <>
struct Samples<DataDate> {
  static DataDate Day(int ldn) {
    DataDate d;
    d.data.ldn = ldn;
    return d;
  }
  static DataDate First() {
    DataDate d;
    EXPECT_TRUE(d.data.FromString("2010-3-5"));
    return d;
  }
  // Day 152384 is 1 January 2000, counted from day 0 on 15 October 1582.
  static DataDate Second() { return Day(152384); }
  static constexpr const char* kText = "'2010-3-5'";
  static constexpr const char* kReadable = "2010-3-5";
};

template <typename V>
class DataTypeTest : public testing::Test {};

using AllTypes = testing::Types<
    ValueOf<DT_UInt8>::Type, ValueOf<DT_UInt16>::Type, ValueOf<DT_UInt32>::Type, ValueOf<DT_UInt64>::Type,
    ValueOf<DT_Int8>::Type, ValueOf<DT_Int16>::Type, ValueOf<DT_Int32>::Type, ValueOf<DT_Int64>::Type,
    ValueOf<DT_Float>::Type, ValueOf<DT_Double>::Type, ValueOf<DT_ByteArray16>::Type, ValueOf<DT_ByteArray24>::Type,
    ValueOf<DT_ByteArray32>::Type, ValueOf<DT_ByteArrayVar>::Type, ValueOf<DT_CharString16>::Type,
    ValueOf<DT_CharString24>::Type, ValueOf<DT_CharString32>::Type, ValueOf<DT_Date>::Type>;
TYPED_TEST_SUITE(DataTypeTest, AllTypes);

TYPED_TEST(DataTypeTest, StreamFormRoundTripsAndSizeFinderAgrees) {
  using V = TypeParam;
  const V a = Samples<V>::First();
  const V b = Samples<V>::Second();
  EXPECT_TRUE(a.IsEqual(a));
  EXPECT_FALSE(a.IsEqual(b));

  // Start one bit into the stream so the alignment is exercised.
  SizeFinder sf;
  unsigned one = 1;
  sf.WriteDataInBits(&one, 1);
  a.FindSize(&sf);
  b.FindSize(&sf);
  std::vector<unsigned char> buf(sf.GetWrittenBytes(), 0);
  Writer w(buf.data(), static_cast<unsigned>(buf.size()));
  w.WriteDataInBits(&one, 1);
  a.Serialize(&w);
  b.Serialize(&w);
  EXPECT_EQ(w.GetWrittenBytes(), buf.size());

  Reader r(buf.data(), static_cast<unsigned>(buf.size()));
  unsigned bit;
  ASSERT_TRUE(r.ReadDataInBits(&bit, 1));
  // Each target starts as the opposite sample, so a Deserialize that reported success without
  // storing anything would be caught by the comparisons below.
  V ra = Samples<V>::Second();
  V rb = Samples<V>::First();
  ASSERT_TRUE(ra.Deserialize(&r));
  ASSERT_TRUE(rb.Deserialize(&r));
  EXPECT_TRUE(ra.IsEqual(a));
  EXPECT_TRUE(rb.IsEqual(b));

  // Every byte short of the whole value fails.
  for (std::size_t cut = 1; cut < buf.size(); ++cut) {
    // The cut starts at 1 because the leading bit needs a byte of its own to be read from. It does
    // not matter which of the two values fails, as long as they do not both succeed.
    Reader shortReader(buf.data(), static_cast<unsigned>(cut));
    ASSERT_TRUE(shortReader.ReadDataInBits(&bit, 1));
    V x = Samples<V>::Second();
    V y = Samples<V>::Second();
    bool both = x.Deserialize(&shortReader) && y.Deserialize(&shortReader);
    EXPECT_FALSE(both) << cut;
  }
}

TYPED_TEST(DataTypeTest, TextFormAndCopies) {
  using V = TypeParam;
  const V a = Samples<V>::First();
  char text[64];
  a.ToString(text, sizeof(text));
  EXPECT_STREQ(text, Samples<V>::kText);

  V v = Samples<V>::Second();
  if (Samples<V>::kReadable) {
    ASSERT_TRUE(v.FromString(Samples<V>::kReadable));
    EXPECT_TRUE(v.IsEqual(a));
    // The written text reads back too.
    V again = Samples<V>::Second();
    ASSERT_TRUE(again.FromString(text));
    EXPECT_TRUE(again.IsEqual(a));
  } else {
    EXPECT_FALSE(v.FromString(text));
    EXPECT_TRUE(v.IsEqual(Samples<V>::Second()));
  }

  // Text is cut to the buffer and always terminated.
  char tiny[3] = {'x', 'x', 'x'};
  a.ToString(tiny, sizeof(tiny));
  // Three bytes leave room for two characters and the terminator: "200" becomes "20". The array
  // starts filled with 'x', so a terminator that was not written would show.
  EXPECT_EQ(std::string(tiny), std::string(Samples<V>::kText).substr(0, 2));

  // Copies compare equal and are independent of their source.
  V copy = Samples<V>::Second();
  copy = a;
  EXPECT_TRUE(copy.IsEqual(a));
  // Create builds a value in raw, suitably aligned storage. Nothing destroys it automatically, so
  // the destructor is called by hand; without that a variable array would lose its buffer.
  alignas(V) unsigned char place[sizeof(V)];
  V* made = reinterpret_cast<V*>(place);
  made->Create(a);
  EXPECT_TRUE(made->IsEqual(a));
  made->~V();
}

// A column header in a saved stream stores the type code as a byte, so renumbering a type would
// make existing streams read as something else.
TEST(DataTypes, TypeCodesArePinned) {
  EXPECT_EQ(DataUInteger<u8>::kType, 0);
  EXPECT_EQ(DataUInteger64::kType, 3);
  EXPECT_EQ(DataInteger<s32>::kType, 6);
  EXPECT_EQ(DataFloating<double>::kType, 9);
  EXPECT_EQ((DataArray<unsigned char, 24>::kType), 11);
  EXPECT_EQ(DataByteArrayVar::kType, 13);
  EXPECT_EQ(DataString<32>::kType, 16);
  EXPECT_EQ(DataDate::kType, 17);
  EXPECT_EQ(DT_DataTypeCount, 18);
  EXPECT_EQ(DBR_Error_Internal, 4);
}

// Comparing bytes would give the opposite answers: a NaN has the same bytes as itself yet is
// unequal, and the two zeros differ in the sign bit yet are equal.
TEST(DataTypes, FloatEqualityIsNumeric) {
  DataFloating<float> nan1, nan2, zero, negZero;
  nan1.data = nan2.data = std::numeric_limits<float>::quiet_NaN();
  zero.data = 0.0f;
  negZero.data = -0.0f;
  EXPECT_FALSE(nan1.IsEqual(nan2));
  EXPECT_FALSE(nan1.IsEqual(nan1));
  EXPECT_TRUE(zero.IsEqual(negZero));
}

TEST(DataTypes, IntegerText) {
  struct Case {
    const char* text;
    bool ok;
    u16 value;
  };
  // A minus sign is refused and the old 99 stays, while text without digits counts as 0. 70000
  // keeps its low 16 bits, 70000 - 65536 = 4464. The last case saturates at 2147483647 first, and
  // the low 16 bits of that are 65535.
  const Case cases[] = {{"-1", false, 99},     {"70000", true, 4464}, {"  +12abc", true, 12},
                        {"abc", true, 0},      {"", true, 0},         {"99999999999", true, 65535}};
  for (const Case& c : cases) {
    DataUInteger<u16> v;
    v.data = 99;
    EXPECT_EQ(v.FromString(c.text), c.ok) << c.text;
    EXPECT_EQ(v.data, c.value) << c.text;
  }
  DataUInteger64 u64v;
  u64v.data = 5;
  EXPECT_FALSE(u64v.FromString("-3"));
  EXPECT_TRUE(u64v.FromString("4000000000"));  // the 32-bit reader saturates
  EXPECT_EQ(u64v.data, 2147483647u);
  DataInteger64 s64v;
  EXPECT_TRUE(s64v.FromString("-7"));
  EXPECT_EQ(s64v.data, -7);
  DataInteger<s8> s8v;
  EXPECT_TRUE(s8v.FromString("200"));
  // The value is narrowed without a range check: 200 - 256 = -56.
  EXPECT_EQ(s8v.data, static_cast<s8>(200));
  DataFloating<double> d;
  EXPECT_TRUE(d.FromString("not a number"));
  EXPECT_EQ(d.data, 0.0);
  EXPECT_TRUE(d.FromString("-1.5e3"));
  EXPECT_EQ(d.data, -1500.0);
}

TEST(DataTypes, StringsKeepTheirBytesAfterTheTerminator) {
  DataString<32> full;
  std::memset(full.data, 'z', 32);  // 32 characters, no terminator
  char text[64];
  full.ToString(text, sizeof(text));
  EXPECT_EQ(std::string(text), std::string(32, 'z'));

  // Written as 31 characters and a zero byte; read back as those 31.
  SizeFinder sf;
  full.FindSize(&sf);
  EXPECT_EQ(sf.GetWrittenBytes(), 32u);
  unsigned char buf[32];
  Writer w(buf, 32);
  full.Serialize(&w);
  EXPECT_EQ(buf[31], 0);
  Reader r(buf, 32);
  DataString<32> back;
  ASSERT_TRUE(back.Deserialize(&r));
  EXPECT_EQ(std::string(back.data), std::string(31, 'z'));

  // No terminator within N bytes: the read fails.
  unsigned char noZero[20];
  std::memset(noZero, 'a', sizeof(noZero));
  Reader r2(noZero, sizeof(noZero));
  DataString<16> s16;
  EXPECT_FALSE(s16.Deserialize(&r2));
  // A failed read still changes the value: it holds the 15 characters that fit and a terminator.
  EXPECT_EQ(std::strlen(s16.data), 15u);

  // Same text, different bytes after it: not equal.
  DataString<16> a, b;
  std::memset(a.data, 0, 16);
  std::memset(b.data, 1, 16);
  a.FromString("same");
  b.FromString("same");
  // FromString leaves the bytes behind the terminator alone, so the tails of 0 and 1 set above
  // remain and make the values differ.
  EXPECT_FALSE(a.IsEqual(b));

  // Text of N or more characters fills the value without a terminator.
  DataString<16> longText;
  longText.FromString("0123456789abcdefXYZ");
  EXPECT_EQ(std::memcmp(longText.data, "0123456789abcdef", 16), 0);
}

TEST(DataTypes, VariableByteArrays) {
  // Empty: a 32-bit zero and nothing more.
  DataByteArrayVar empty;
  unsigned char buf[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Writer w(buf, sizeof(buf));
  empty.Serialize(&w);
  EXPECT_EQ(w.GetWrittenBytes(), 4u);
  EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
  Reader r(buf, 4);
  // Starts with 37 bytes, so reading an empty array has to release a buffer and set the pointer to
  // null.
  DataByteArrayVar back = Samples<DataByteArrayVar>::First();
  ASSERT_TRUE(back.Deserialize(&r));
  EXPECT_EQ(back.data.size, 0u);
  EXPECT_EQ(back.data.data, nullptr);

  // A size beyond the stream is refused before anything is allocated.
  const unsigned char huge[] = {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  // The size reads as 0xFFFFFFF0, so close to the top of the range that adding 16 wraps to 0; a
  // bounds check that adds before comparing would let it through. The second stream claims 4 bytes
  // and has 3, which tests the exact limit.
  Reader r2(huge, sizeof(huge));
  DataByteArrayVar v = Samples<DataByteArrayVar>::Second();
  EXPECT_FALSE(v.Deserialize(&r2));
  const unsigned char fourClaimed[] = {4, 0, 0, 0, 1, 2, 3};
  Reader r3(fourClaimed, sizeof(fourClaimed));
  EXPECT_FALSE(v.Deserialize(&r3));

  // FixDataSize keeps a buffer of the same size and replaces another.
  DataByteArrayVar f;
  ASSERT_TRUE(f.FixDataSize(10));
  unsigned char* first = f.data.data;
  ASSERT_TRUE(f.FixDataSize(10));
  EXPECT_EQ(f.data.data, first);
  ASSERT_TRUE(f.FixDataSize(0));
  EXPECT_EQ(f.data.data, nullptr);
  // A size the heap cannot hold is refused and leaves the value empty.
  ASSERT_TRUE(f.FixDataSize(4));
  EXPECT_FALSE(f.FixDataSize(0xFFFFFFF0u));
  EXPECT_EQ(f.data.size, 0u);
  EXPECT_EQ(f.data.data, nullptr);
}

TEST(DataTypes, Dates) {
  DataDate d;
  EXPECT_EQ(d.data.ldn, 0);  // 15 October 1582
  char text[32];
  d.ToString(text, sizeof(text));
  EXPECT_STREQ(text, "'1582-10-15'");
  DataDate v = Samples<DataDate>::Second();
  EXPECT_FALSE(v.FromString("2010-2-30"));
  // A refused date leaves the old one in place; 30 February fails with and without quotes.
  EXPECT_EQ(v.data.ldn, 152384);
  EXPECT_FALSE(v.FromString("'2010-2-30'"));
  EXPECT_TRUE(v.FromString("'2000-1-2'"));
  EXPECT_EQ(v.data.ldn, 152385);
}

}  // namespace
