/*
 * Exercises a text depot that packs its strings into one shared character buffer, and the string
 * lookups that go through replaceable global functions. The fixture gives a depot test a fresh
 * depot and a capture of the reports, so a test can tell a quiet success from a refusal. The depot
 * tests change slots with SetString and then compare the raw slot pointers with the packed buffer.
 * The lookup test swaps the global functions and has to put the standard ones back at its end.
 */
#include "Core/x/xText.h"

#include "Engine/IO/LocalizedText.h"
#include "Engine/UI/Strings.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class TextDepotTest : public testing::Test {
 protected:
  // Every set slot points into the packed part, and the packed part holds
  // exactly the set strings with their terminators.
  void ExpectPacked() {
    int total = 0;
    for (char* s : depot.strings) {
      if (!s) continue;
      EXPECT_GE(s, depot.characterBuffer);
      EXPECT_LT(s, depot.characterBuffer + depot.characterCount);
      total += static_cast<int>(std::strlen(s)) + 1;
    }
    // A gap, or a leftover of a replaced text, would make characterCount larger than this sum. For
    // "de" and "x" the sum is 3 + 2 = 5.
    EXPECT_EQ(total, depot.characterCount);
  }

  xTextDepot depot;
  TestSupport::ReportCapture reports;
};

TEST_F(TextDepotTest, ReplacingAStringClosesTheGap) {
  EXPECT_STREQ(depot.GetString(7), "");
  depot.SetString(3, "abc");
  depot.SetString(5, "de");
  depot.SetString(3, "x");
  EXPECT_STREQ(depot.GetString(5), "de");
  EXPECT_STREQ(depot.GetString(3), "x");
  EXPECT_EQ(depot.characterCount, 5);
  EXPECT_EQ(depot.strings[5], depot.characterBuffer);  // moved down over abc
  ExpectPacked();

  depot.SetString(0, "first");
  depot.SetString(31, "last");
  depot.SetString(5, "");
  EXPECT_STREQ(depot.GetString(5), "");
  EXPECT_STREQ(depot.GetString(0), "first");
  EXPECT_STREQ(depot.GetString(31), "last");
  ExpectPacked();

  // A text taken from the depot itself.
  depot.SetString(3, depot.GetString(0));
  // Source and target are the same slot here, so the old text must not be lost before the new one
  // is copied.
  depot.SetString(0, depot.GetString(0));
  EXPECT_STREQ(depot.GetString(3), "first");
  EXPECT_STREQ(depot.GetString(0), "first");
  ExpectPacked();
  EXPECT_TRUE(reports.text().empty());
}

TEST_F(TextDepotTest, RefusesSlotsOutsideTheTableAndTextThatDoesNotFit) {
  depot.SetString(32, "a");
  depot.SetString(-1, "a");
  EXPECT_STREQ(depot.GetString(32), "");
  EXPECT_EQ(depot.characterCount, 0);
  EXPECT_TRUE(reports.Has("slot 32"));

  const std::string big(1000, 'b');
  depot.SetString(1, big.c_str());
  depot.SetString(2, std::string(22, 'c').c_str());  // 1001 + 23 = 1024: fits exactly
  EXPECT_EQ(depot.characterCount, 1024);
  reports.text().clear();
  depot.SetString(4, "d");
  EXPECT_TRUE(reports.Has("does not fit"));
  EXPECT_STREQ(depot.GetString(4), "");
  // The slot's own old text counts as free: a replacement of equal length fits.
  depot.SetString(1, std::string(1000, 'e').c_str());
  EXPECT_EQ(depot.GetString(1), std::string(1000, 'e'));
  reports.text().clear();
  // Without slot 2's own 23 characters the buffer has 1001 in use and 23 free, but 23 letters need
  // 24 with the terminator.
  depot.SetString(2, std::string(23, 'f').c_str());  // one too many: the old text stays
  EXPECT_FALSE(reports.text().empty());
  EXPECT_EQ(depot.GetString(2), std::string(22, 'c'));
  EXPECT_EQ(depot.characterCount, 1024);
  ExpectPacked();
}

// The length pointer may be null; on an unknown key the length is left as it was.
const char* ByKey(const char* key, unsigned int* length) {
  if (std::string(key) != "MNU_OK") return nullptr;
  if (length) *length = 2;
  return "OK";
}

const char* ByHash(unsigned int hash, unsigned int* length) {
  if (hash != 1234u) return nullptr;
  if (length) *length = 5;
  return "Hello";
}

TEST(xTextFindString, AsksTheStringsService) {
  // The string tables answer from the start; with none loaded, every key
  // reads the same.
  EXPECT_STREQ(xTextFindString("MNU_OK"), "WRONG LANGUAGE PACKED!");
  EXPECT_STREQ(xTextFindString(1234u), "WRONG LANGUAGE PACKED!");
  IO::SetFindStringFunction(nullptr);
  IO::SetFindStringByHashFunction(nullptr);
  EXPECT_EQ(xTextFindString("MNU_OK"), nullptr);  // nothing registered
  EXPECT_EQ(xTextFindString(1234u), nullptr);
  IO::SetFindStringFunction(ByKey);
  IO::SetFindStringByHashFunction(ByHash);
  u32 length = 0;
  EXPECT_STREQ(xTextFindString("MNU_OK", &length), "OK");
  EXPECT_EQ(length, 2u);
  EXPECT_STREQ(xTextFindString(1234u, &length), "Hello");
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(xTextFindString(99u, &length), nullptr);
  EXPECT_EQ(xTextFindString("MNU_NO"), nullptr);
  // The lookup functions are global: without this, later tests in the same process would still
  // reach ByKey and ByHash.
  VQStrings::RegisterLookups();
}

TEST(xTextDepot, OneDepotStartsEmpty) {
  // This is the global depot, not the fixture's, so the test holds only while nothing earlier in
  // the process has written to it.
  for (int i = 0; i < xTextDepot::kNumStrings; ++i) EXPECT_EQ(gTextDepot.strings[i], nullptr);
  EXPECT_EQ(gTextDepot.characterCount, 0);
}

}  // namespace
