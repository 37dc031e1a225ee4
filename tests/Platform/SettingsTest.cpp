#include "Platform/Host/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Platform::Settings;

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
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Settings, ParseBoolForms) {
  for (const char* t : {"1", "true", "YES", "on"}) {
    bool b = false;
    EXPECT_TRUE(ParseBool(t, &b) && b) << t;
  }
  for (const char* t : {"0", "false", "No", "off"}) {
    bool b = true;
    EXPECT_TRUE(ParseBool(t, &b) && !b) << t;
  }
  bool b;
  EXPECT_FALSE(ParseBool("maybe", &b));
}

TEST(Settings, OverrideBeatsDefault) {
  EXPECT_EQ(GetInt(Mem1Size), 64 << 20);
  Set(Mem1Size, "8M");
  EXPECT_EQ(GetInt(Mem1Size), 8 << 20);
  Set(Mem1Size, nullptr);
  EXPECT_EQ(GetInt(Mem1Size), 64 << 20);
  EXPECT_STREQ(Name(Mem2Size), "mem2-size");
}

}  // namespace
