#include "Core/x/xIni.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Parses a copy of the text (not terminated) and keeps it while the file lives.
class IniText {
 public:
  explicit IniText(const std::string& text) : buf_(text.begin(), text.end()) {
    buf_.push_back('@');  // a byte past len that the reader must not read as text
    ini_ = xIniParse(buf_.data(), static_cast<int>(text.size()));
  }
  ~IniText() { xIniDestroy(ini_); }
  xIniFile* operator->() const { return ini_; }
  xIniFile* get() const { return ini_; }

  std::vector<std::pair<std::string, std::string>> Pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < ini_->NumValues; ++i) out.emplace_back(ini_->Values[i].tok, ini_->Values[i].val);
    return out;
  }

 private:
  std::vector<char> buf_;
  xIniFile* ini_;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(xIni, LineSyntax) {
  IniText ini(
      "# comment = not a pair\n"
      "  Name = \"Big Studio\"   # the studio's name\n"
      "Empty = # nothing\n"
      "=orphan\n"
      "no equals here\n"
      "Expr = a=b\n"
      "Ha#sh = 1\n"
      "\tTabbed\t=\t2 \t\n"
      "Last=9");  // no line end: parsed from the reader's copy
  EXPECT_EQ(ini.Pairs(), (Pairs{{"Name", "\"Big Studio\""},
                                {"Empty", ""},
                                {"Expr", "a=b"},
                                {"Ha#sh", "1"},
                                {"Tabbed", "2"},
                                {"Last", "9"}}));
  EXPECT_EQ(ini->NumSections, 0);
}

// Each pair keeps its line (a CR LF is one line end, runs of line ends are
// lines too); the keys no look-up asked for come out once each, in file
// order, whatever the case they are asked in.
TEST(xIni, PairsKeepTheirLinesAndKeysNotAskedForAreFound) {
  IniText ini(
      "# settings\r\n"
      "Known = 1\r\n"
      "\n"
      "OptionSubtitle = 1\r"
      "[Section]\n"
      "known = 2\n"
      "OptionSubtitle = 0\n"
      "Repeat = a\n"
      "Last = 3");
  ASSERT_EQ(ini->NumValues, 6);
  const int lines[] = {2, 4, 6, 7, 8, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ini->Lines[i], lines[i]) << ini->Values[i].tok;
  EXPECT_EQ(xIniGetInt(ini.get(), "KNOWN", 0), 1);
  int idx = 0;
  EXPECT_STREQ(xIniGetString(ini.get(), "Repeat", nullptr, idx), "a");
  EXPECT_STREQ(xIniGetString(ini.get(), "Absent", "none"), "none");
  std::vector<std::string> unasked;
  idx = 0;
  for (int i = xIniNextUnasked(ini.get(), idx); i >= 0; i = xIniNextUnasked(ini.get(), idx))
    unasked.push_back(std::string(ini->Values[i].tok) + "@" + std::to_string(ini->Lines[i]));
  EXPECT_EQ(unasked, (std::vector<std::string>{"OptionSubtitle@4", "Last@9"}));
  EXPECT_EQ(idx, -1);
}

TEST(xIni, SectionsCountTheirPairs) {
  IniText ini(
      "Before=1\n"
      "  [ Studio One ]  trailing\n"
      "a=1\n"
      "b=2\n"
      "[NoClose\n"
      "[]\n"
      "[  ]\n"
      "[Second]\n"
      "c=3\n");
  ASSERT_EQ(ini->NumSections, 2);
  EXPECT_STREQ(ini->Sections[0].sec, "Studio One");
  EXPECT_EQ(ini->Sections[0].first, 1);
  EXPECT_EQ(ini->Sections[0].count, 2);
  EXPECT_STREQ(ini->Sections[1].sec, "Second");
  EXPECT_EQ(ini->Sections[1].first, 3);
  EXPECT_EQ(ini->Sections[1].count, 1);
  EXPECT_EQ(xIniGetSection(ini.get(), "studio one"), &ini->Sections[0]);
  EXPECT_EQ(xIniGetSection(ini.get(), "Third"), nullptr);
  // Look-ups by key ignore sections.
  EXPECT_EQ(xIniGetInt(ini.get(), "c", 0), 3);
}

TEST(xIni, RepeatedKeysInFileOrder) {
  IniText ini("Pack = a\r\nOther = x\r\npack = b\r\nPACK = c\r\n");
  int idx = 0;
  std::vector<std::string> values;
  for (int i = 0; i < 3; ++i) values.push_back(xIniGetString(ini.get(), "PaCk", "def", idx));
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_STREQ(xIniGetString(ini.get(), "pack", "def", idx), "def");
  EXPECT_EQ(idx, -1);
  EXPECT_STREQ(xIniGetString(ini.get(), "pack", "def", idx), "def");  // stays at the end
  EXPECT_EQ(idx, -1);
  EXPECT_STREQ(xIniGetString(ini.get(), "PACK", "def"), "a");
  EXPECT_EQ(xIniGetIndex(ini.get(), "pack", 1), 2);
  EXPECT_EQ(xIniGetIndex(ini.get(), "missing"), -1);
  EXPECT_EQ(ini->NumValues, 4);
}

TEST(xIni, TypedValuesAndDefaults) {
  IniText ini("Int = 42abc\nNeg = -7\nHex = 0x10\nFloat = 2.5e1\nWord = five\n");
  EXPECT_EQ(xIniGetInt(ini.get(), "int", 0), 42);
  EXPECT_EQ(xIniGetInt(ini.get(), "Neg", 0), -7);
  EXPECT_EQ(xIniGetInt(ini.get(), "Hex", 5), 0);  // no hexadecimal
  EXPECT_EQ(xIniGetInt(ini.get(), "Word", 5), 0);
  EXPECT_EQ(xIniGetInt(ini.get(), "Missing", 5), 5);
  EXPECT_FLOAT_EQ(xIniGetFloat(ini.get(), "Float", 0.0f), 25.0f);
  EXPECT_FLOAT_EQ(xIniGetFloat(ini.get(), "Missing", 1.5f), 1.5f);
  EXPECT_STREQ(xIniGetString(ini.get(), "Missing", nullptr), nullptr);
}

// A value read as a number that is none is read as the game always read it,
// and the first such one is kept, so that the settings' reader can refuse it.
TEST(xIni, TheFirstValueReadAsANumberThatIsNoneIsKept) {
  IniText ini("Whole = 12\nReal = 2.5\nWord = five\nTrail = 3x\nEmpty =\nLater = banana\n");
  EXPECT_EQ(xIniGetInt(ini.get(), "Whole", 0), 12);
  EXPECT_FLOAT_EQ(xIniGetFloat(ini.get(), "Real", 0.0f), 2.5f);
  EXPECT_FLOAT_EQ(xIniGetFloat(ini.get(), "Whole", 0.0f), 12.0f);
  EXPECT_EQ(xIniGetInt(ini.get(), "Missing", 4), 4);
  EXPECT_STREQ(xIniGetString(ini.get(), "Word", ""), "five");  // read as text: nothing wrong
  EXPECT_EQ(xIniMisread(ini.get()), nullptr);
  EXPECT_EQ(xIniGetInt(ini.get(), "Real", 7), 2);  // not a whole number
  ASSERT_NE(xIniMisread(ini.get()), nullptr);
  EXPECT_STREQ(xIniMisread(ini.get())->tok, "Real");
  EXPECT_EQ(xIniGetInt(ini.get(), "Trail", 0), 3);
  EXPECT_FLOAT_EQ(xIniGetFloat(ini.get(), "Later", 1.0f), 0.0f);
  EXPECT_STREQ(xIniMisread(ini.get())->tok, "Real") << "the first is kept";

  const struct {
    const char* text;
    bool asInt;
  } cases[] = {{"k = five", true}, {"k = 3x", true}, {"k =", true}, {"k = 1.5", true},
               {"k = five", false}, {"k = 2.5f", false}, {"k =", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniText one(c.text);
    if (c.asInt) xIniGetInt(one.get(), "k", 0);
    else xIniGetFloat(one.get(), "k", 0.0f);
    ASSERT_NE(xIniMisread(one.get()), nullptr);
    EXPECT_STREQ(xIniMisread(one.get())->tok, "k");
  }
}

TEST(xIni, LineEndsOfEveryKind) {
  // Mixed lone carriage returns and line feeds make more lines than either
  // count alone suggests; every pair must still find room.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + (i % 2 ? "\r" : "\n");
  text += "Tail=end";  // the reader's own copy lies behind the room for pairs
  IniText ini(text);
  ASSERT_EQ(ini->NumValues, 21);
  EXPECT_STREQ(xIniGetString(ini.get(), "tail", ""), "end");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(xIniGetInt(ini.get(), ("K" + std::to_string(i)).c_str(), -1), i);

  IniText empty("");
  EXPECT_EQ(empty->NumValues, 0);
  IniText blank("\r\n\r\n");
  EXPECT_EQ(blank->NumValues, 0);
}

}  // namespace
