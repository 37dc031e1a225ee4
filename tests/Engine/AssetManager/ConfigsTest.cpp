// The engine's settings-file reader: the syntax as a table of cases, look-ups,
// and a file handed over from a volume block.
#include "Engine/AssetManager/Configs.h"

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Memory/Memory.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ConfigsTest : public ::testing::Test {
 protected:
  void SetUp() override { Configs::Startup(); }
  void TearDown() override { Configs::Shutdown(); }

  // Registers text as a file; the parser works on its own copy.
  void Add(const char* name, const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());
    Configs::GetConfigManager()->AddINIFile(name, bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST_F(ConfigsTest, SyntaxCases) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* want;  // null: no entry
  };
  const Case cases[] = {
      {"k = v ; a note", "Default", "k", "v"},
      {"k = \"a#b\"", "Default", "k", "a"},               // cut at '#', then the opening quote goes
      {"k = xy:// z", "Default", "k", "xy:"},
      {"k = a///", "Default", "k", "a/"},                 // cut from the end: "//" at 2, then "/" alone
      {"k=\"quoted value\" tail", "Default", "k", "quoted value"},
      {"k = \"open quote", "Default", "k", "open quote"},
      {"   k   =   spaced   ", "Default", "k", "spaced"},
      {"k = v # note", "Default", "k", "v"},
      {"k = v // note", "Default", "k", "v"},
      {"#k = v", "Default", "k", nullptr},
      {"k =", "Default", "k", nullptr},                   // empty value: nothing added
      {"= v", "Default", "", nullptr},                    // empty key
      {"no equals sign", "Default", "no equals sign", nullptr},
      {"[Sec\nk = v", "Sec", "k", "v"},                   // header without ']'
      {"[ Sec ] trailing\nk = v", "Sec", "k", "v"},
      {"k = 1\nk = 2", "Default", "k", "1"},              // the first value wins
      {"[A]\nk = 1\n[B]\nj = 2\n[A]\nm = 3", "A", "m", "3"},  // one section from two headers
      {"K = 1", "Default", "k", nullptr},                 // names are case-sensitive
      {"k = v\r\nj = w", "Default", "j", "w"},
      {"k = v\fj = w", "Default", "j", "w"},              // form feed ends a line
      {"[Options]\nLockFramerate = 30", "Options", "LockFramerate", "30"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "case" + std::to_string(i++);
    const std::string text = c.text;
    Add(name.c_str(), text);
    Configs::INIAccess a;
    ASSERT_TRUE(a.FindINI(name.c_str()));
    ASSERT_TRUE(a.GotoSection(c.section)) << c.text;
    const char* got = a.GetValue(c.key, nullptr);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.text;
    } else {
      EXPECT_STREQ(got, c.want) << c.text;
    }
  }
}

// A key no look-up asks for is said once, with its line (CR LF, a lone CR
// and a form feed each end one line) and section; a key asked for in one
// section is still unknown in another.
TEST_F(ConfigsTest, KeysNoLookUpAskedForAreSaidWithTheirLines) {
  Add("boot.ini", "FirstDomain = boot\r\n\r\nTypo = 1\r[Options]\fLockFramerate = 30\nLockFrameRate = 60\n"
                  "FirstDomain = x\nLockFrameRate = 20\n");
  EXPECT_STREQ(Configs::ReadValue("boot.ini", "Default", "FirstDomain", nullptr), "boot");
  EXPECT_EQ(Configs::ReadValueInt("boot.ini", "Options", "LockFramerate", 0), 30);
  TestSupport::ReportCapture reports;
  Configs::ReportUnaskedKeys("boot.ini");
  EXPECT_EQ(reports.text(),
            "Configs: settings file \"boot.ini\" line 3: the engine reads no key \"Typo\" in [Default]; the line is "
            "ignored\n"
            "Configs: settings file \"boot.ini\" line 6: the engine reads no key \"LockFrameRate\" in [Options]; the "
            "line is ignored\n"
            "Configs: settings file \"boot.ini\" line 7: the engine reads no key \"FirstDomain\" in [Options]; the "
            "line is ignored\n");
}

TEST_F(ConfigsTest, NulBytesSplitLines) {
  const char text[] = "k = v\0j = w";
  std::vector<char> bytes(text, text + sizeof text - 1);
  Configs::GetConfigManager()->AddINIFile("nul", bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_STREQ(Configs::ReadValue("nul", "Default", "j", nullptr), "w");
}

TEST_F(ConfigsTest, IntegersAreReadLikeAtoi) {
  Add("ints", "a = 12abc\nb = abc\nc =  -7\nd = +3\ne = 99999999999\n");
  Configs::INIAccess a;
  ASSERT_TRUE(a.FindINI("ints"));
  EXPECT_EQ(a.GetValueInt("a", -1), 12);
  EXPECT_EQ(a.GetValueInt("b", -1), 0);
  EXPECT_EQ(a.GetValueInt("c", -1), -7);
  EXPECT_EQ(a.GetValueInt("d", -1), 3);
  EXPECT_EQ(a.GetValueInt("e", -1), 2147483647);
  EXPECT_EQ(a.GetValueInt("missing", -1), -1);
}

TEST_F(ConfigsTest, MissingFilesSectionsAndKeysGiveDefaults) {
  Add("boot.ini", "FirstDomain = boot\n[Options]\nLockFramerate = 30\n");
  Configs::INIAccess a;
  EXPECT_FALSE(a.FindINI("BOOT.INI")) << "file names are exact";
  EXPECT_FALSE(a.FindINI("other.ini"));
  EXPECT_EQ(a.GetValue("FirstDomain", "def"), std::string("def")) << "nothing selected";
  ASSERT_TRUE(a.FindINI("boot.ini"));
  EXPECT_STREQ(a.GetValue("FirstDomain", nullptr), "boot");
  EXPECT_FALSE(a.GotoSection("options"));
  EXPECT_STREQ(a.GetValue("FirstDomain", nullptr), "boot") << "a failed GotoSection keeps the section";
  ASSERT_TRUE(a.GotoSection("Options"));
  EXPECT_EQ(a.GetValue("FirstDomain", nullptr), nullptr);
  EXPECT_EQ(Configs::ReadValueInt("boot.ini", "Options", "LockFramerate", 60), 30);
  EXPECT_EQ(Configs::ReadValueInt("boot.ini", "Video", "LockFramerate", 60), 60);
  EXPECT_EQ(Configs::ReadValueInt("none.ini", "Options", "LockFramerate", 60), 60);
}

TEST_F(ConfigsTest, AHandedOverBlockIsParsedAndReleased) {
  Domains::dynaMemModule.Startup(0);
  const char text[] = "FirstDomain = \"boot\"";  // no line end: the last line ends with the data
  Domains::MemCallbacks cb;
  Domains::MemHandle* h = Domains::DynaMem::Acquire(sizeof text - 1, -1, &cb, Domains::MEMVOL_IDX_WORK);
  ASSERT_NE(h, nullptr);
  std::memset(h->Data(), 'x', static_cast<std::size_t>(h->Size()));  // bytes past the file are not read
  std::memcpy(h->Data(), text, sizeof text - 1);
  Configs::HandoffINIFile("boot.ini", h, static_cast<int>(sizeof text - 1));
  EXPECT_EQ(Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_WORK].AllocatedCount(), 0);
  EXPECT_STREQ(Configs::ReadValue("boot.ini", "Default", "FirstDomain", nullptr), "boot");
  Domains::dynaMemModule.Shutdown(3);
}

}  // namespace
