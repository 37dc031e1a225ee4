/*
 * Holds the settings' text parsers, value checks and overrides to small tables of good and bad
 * inputs. The one override set here is taken back before its test returns, since it would
 * otherwise stay for whatever test runs next in the process.
 */
#include "Platform/Host/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace Platform::Settings;

// A suffix scales by powers of 1024, so 4K is 4096, and needs digits before it: a bare M is
// refused. A number too large for 64 bits is refused too, not clamped.
TEST(Settings, ParseIntForms) {
  struct Case {
    const char* text;
    bool ok;
    s64 value;
  } cases[] = {
      {"0", true, 0},        {"123", true, 123},   {"0x10", true, 16},          {"4K", true, 4096},
      {"64M", true, 64 << 20}, {"1G", true, 1LL << 30}, {"-5", true, -5},         {"", false, 0},
      {"12x", false, 0},     {"M", false, 0},      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    s64 v = -1;
    EXPECT_EQ(ParseInt(c.text, &v), c.ok) << c.text;
    // The 0 in a refused row only fills the table, so what a failed parse leaves in v is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Settings, BoolsAreZeroOrOne) {
  bool b = false;
  EXPECT_TRUE(ParseBool("1", &b) && b);
  EXPECT_TRUE(ParseBool("0", &b) && !b);
  // 01 equals one as a number and is refused all the same: the text must be the single character.
  for (const char* t : {"2", "yes", "true", "on", "", "01"}) EXPECT_FALSE(ParseBool(t, &b)) << t;
}

TEST(Settings, EveryDefaultIsWithinItsRange) {
  for (int i = 0; i < kCount; ++i) {
    const Id id = static_cast<Id>(i);
    if (KindOf(id) == Kind::Storage || KindOf(id) == Kind::Folder) continue;  // host folders: checked at start
    char why[512] = "";
    EXPECT_TRUE(CheckValue(id, DefaultOf(id), why, sizeof why)) << Name(id) << ": " << why;
  }
}

TEST(Settings, ValuesAreCheckedAgainstKindAndRange) {
  struct Case {
    Id id;
    const char* value;
    bool ok;
    const char* why;  // part of the reason when refused
  } cases[] = {
      {Frames, "0", true, ""},
      {Frames, "-1", false, "-1 is not in 0..2147483647"},
      {Frames, "ten", false, "\"ten\" is not a number"},
      {TvFormat, "5", true, ""},
      {TvFormat, "3", false, "not in 0,1,2,5"},
      {Mem1Size, "192M", true, ""},
      {Mem1Size, "193M", false, "not in 64K..192M"},
      {FixedClock, "yes", false, "not 0 or 1"},
      {ClockStart, "2024-02-29 10:00", true, ""},
      {ClockStart, "2026-02-30 09:00:00", false, "not a date"},
      {Nwc24OpenScript, "", true, ""},
      {Nwc24OpenScript, "-22,-22,0", true, ""},
      {Nwc24OpenScript, "-22,,0", false, "not a comma-separated list"},
      {Nwc24OpenScript, "-22,", false, "ends with a comma"},
      {Nwc24OpenScript, "5", false, "5 is not in -1000..0"},
      {Motion, "", true, ""},
      {Motion, "/", false, "is not a file"},
      {DiscRoot, "/", true, ""},
      {DiscRoot, "/no/such/folder", false, "No such file"},
  };
  for (const Case& c : cases) {
    char why[512] = "";
    EXPECT_EQ(CheckValue(c.id, c.value, why, sizeof why), c.ok) << Name(c.id) << "=" << c.value;
    // The empty text of an accepted row is found in any string, so this line tests the refusals
    // alone, by a part of their reason.
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << Name(c.id) << "=" << c.value << ": " << why;
  }
}

TEST(Settings, OverrideBeatsDefault) {
  EXPECT_EQ(GetInt(Mem1Size), 64 << 20);
  Set(Mem1Size, "8M");
  EXPECT_EQ(GetInt(Mem1Size), 8 << 20);
  // A null value removes the override, and the 64 MiB default shows again.
  Set(Mem1Size, nullptr);
  EXPECT_EQ(GetInt(Mem1Size), 64 << 20);
  EXPECT_STREQ(Name(Mem2Size), "mem2-size");
}

}  // namespace
