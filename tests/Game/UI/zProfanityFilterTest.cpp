// The name check over fixture tables: whole words only (digits and
// punctuation are not letters, letters are), every occurrence of an entry
// examined, look-alike symbols, upper case and the fold table's accents
// flagged like the plain form, the 31-byte cut, and the table each
// localisation code selects.
#include "Core/x/xstransvc.h"
#include "Game/UI/zProfanityFilter.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ProfanityFilterTest {

const char* const kTable[] = {"bad", "vile one", "s4d", "", "never"};

struct Case {
  const char* text;
  bool naughty;
};

void Check(const Case& c, const char* const* table = kTable) {
  EXPECT_EQ(zProfanityFilter::IsNaughtyIn(c.text, table), c.naughty) << '"' << c.text << '"';
}

TEST(ProfanityFilter, AnEntryCountsOnlyAsAWholeWord) {
  for (const Case& c : {
           Case{"", false},
           Case{"bad", true},
           Case{"a bad name", true},
           Case{"bad1", true},          // a digit is not a letter
           Case{"bad!", true},          // nor is punctuation
           Case{"9bad", true},
           Case{"bads", false},         // a letter after it
           Case{"xbad", false},         // a letter before it
           Case{"badbad", false},
           Case{"vile one", true},      // an entry of two words
           Case{"vile ones", false},
           Case{"s4d", true},
           Case{"never", false},        // behind the end mark
           Case{"good", false},
       })
    Check(c);
  EXPECT_FALSE(zProfanityFilter::IsNaughtyIn(nullptr, kTable));
}

TEST(ProfanityFilter, ALaterStandaloneOccurrenceFlagsTheText) {
  for (const Case& c : {
           Case{"badge bad", true},
           Case{"abad x bad", true},
           Case{"badly, badge", false},
       })
    Check(c);
}

TEST(ProfanityFilter, SymbolsUpperCaseAndTableAccentsFlagLikeThePlainForm) {
  for (const Case& c : {
           Case{"B@D", true},
           Case{"b\xC3\xA4" "d", true},          // a with diaeresis
           Case{"B\xC3\x84" "D", true},          // capital A with diaeresis folds too
           Case{"b\xC3\xA1" "d!", true},         // a with acute
           Case{"\x24" "4d", true},              // the dollar sign for "s"
           Case{"VILE \xC3\xB6" "NE", true},     // o with diaeresis
           Case{"b\xC3\xA3" "d", false},         // a with tilde is not in the fold table
           Case{"b\xC3\x85" "d", false},         // nor capital A with ring
           Case{"bad\xC3\xA9", false},           // e with acute folds to a letter after the entry
           Case{"bad\xC3\xA3", true},            // a byte of 0x80 or above is not a letter
       })
    Check(c);
}

TEST(ProfanityFilter, TheFoldsRewriteTheTextInPlace) {
  char text[] = "@$\xC2\xA1\xC2\xB0\xC2\xBF\xC3\x9F\xC3\xA7\xC3\xB1\xC3\xAF\xC3\xBC\xC3\xA5\xC3";
  zProfanityFilter::RemoveSpecialCharacters(text);
  EXPECT_STREQ(text, "as!*?bcniu\xC3\xA5\xC3");
  char upper[] = "AbZ\xC3\x84[";
  zProfanityFilter::ConvertToLowerCase(upper);
  EXPECT_STREQ(upper, "abz\xC3\x84[");
}

TEST(ProfanityFilter, TheTextIsCutToThirtyOneBytes) {
  const std::string pad(27, '.');
  Check({(pad + "bad" + "s").c_str(), false});
  // 30 bytes, then a two-byte e with acute: the cut keeps its first byte,
  // which is not a letter; whole, the pair folds to the letter "e".
  Check({(pad + "bad" + "\xC3\xA9").c_str(), true});
  Check({(pad.substr(1) + "bad" + "\xC3\xA9").c_str(), false});
  Check({(pad + "xx" + "bad").c_str(), false}) ;  // the entry lies beyond the cut
  Check({(pad + "." + "bad").c_str(), true});     // 31 bytes exactly
}

TEST(ProfanityFilter, EachLocalisationCodeSelectsItsTable) {
  struct Code {
    const char* code;
    const char* const* table;
  };
  for (const Code& c : {Code{"FR_FR", zProfanityFilter::apstrTable_FR}, Code{"DE_DE", zProfanityFilter::apstrTable_DE},
                        Code{"ES_ES", zProfanityFilter::apstrTable_ES}, Code{"NL_NL", zProfanityFilter::apstrTable_NL},
                        Code{"EN_US", zProfanityFilter::apstrTable_EN}, Code{"FR_CA", zProfanityFilter::apstrTable_EN},
                        Code{"fr_FR", zProfanityFilter::apstrTable_EN}, Code{"DE_AT", zProfanityFilter::apstrTable_EN},
                        Code{"", zProfanityFilter::apstrTable_EN}}) {
    EXPECT_EQ(zProfanityFilter::TableFor(c.code), c.table) << c.code;
  }
  // The check itself follows the console's code.
  const std::string was = xSTGetLocalizationCode();
  xSTSetLocalizationCode("DE_DE");
  EXPECT_TRUE(zProfanityFilter::IsNaughty(zProfanityFilter::apstrTable_DE[0]));
  EXPECT_FALSE(zProfanityFilter::IsNaughty(zProfanityFilter::apstrTable_EN[0]));
  xSTSetLocalizationCode("EN_GB");
  EXPECT_TRUE(zProfanityFilter::IsNaughty(zProfanityFilter::apstrTable_EN[0]));
  xSTSetLocalizationCode(was.c_str());
}

TEST(ProfanityFilter, EveryTableKeepsToItsForm) {
  for (const char* const* table : {zProfanityFilter::apstrTable_FR, zProfanityFilter::apstrTable_DE,
                                   zProfanityFilter::apstrTable_ES, zProfanityFilter::apstrTable_NL,
                                   zProfanityFilter::apstrTable_EN}) {
    int n = 0;
    for (const char* const* e = table; **e; ++e, ++n) {
      const std::string entry = *e;
      EXPECT_GE(entry.size(), 2u) << entry;
      for (char ch : entry) {
        EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << entry << ": an upper-case entry never matches";
        EXPECT_GT(static_cast<signed char>(ch), 0) << entry << ": single-byte text";
      }
      // Each entry is found by the check of its own table.
      EXPECT_TRUE(zProfanityFilter::IsNaughtyIn(*e, table)) << entry;
    }
    EXPECT_GT(n, 10);
  }
}

// The menus ask through their external-interface call.
class NameCheckCall : public MovieCallTest::Fixture {};

TEST_F(NameCheckCall, TheMenusCallAnswersWhetherTheEnteredNameIsNaughty) {
  Menu();
  const std::string was = xSTGetLocalizationCode();
  xSTSetLocalizationCode("EN_US");
  EXPECT_EQ(Call("PROF:CheckNameNaughtiness", {GFxValue("Sh1t Happens")}).ToString(), "true");
  EXPECT_EQ(Call("PROF:CheckNameNaughtiness", {GFxValue("Shiitake")}).ToString(), "false");
  EXPECT_EQ(Call("PROF:CheckNameNaughtiness", {GFxValue(3.0)}).ToString(), "false") << "not a text";
  xSTSetLocalizationCode(was.c_str());
}

}  // namespace ProfanityFilterTest
