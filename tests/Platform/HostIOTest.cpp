// Reports to the development host land in the diagnostics folder under a
// plain file name; a name with a folder in it is refused.
#include "Platform/HostIO/HostIO.h"

#include "Platform/Host/Settings.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(HostIO, ReportsLandInTheDiagnosticsFolderUnderPlainNamesOnly) {
  const std::string folder = TestSupport::MakeTempFolder("hostio");
  ASSERT_FALSE(folder.empty());
  Platform::Settings::Set(Platform::Settings::DiagDir, (folder + "/diag").c_str());
  const struct {
    const char* name;
    bool written;
  } cases[] = {{"report.txt", false},  // the folder is not there yet
               {"../escape.txt", false}, {"sub/report.txt", false}, {"..", false}, {".", false},
               {"", false},              {"a\\b.txt", false},       {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(HostIOWriteFile(c.name, "x", 1), c.written) << (c.name ? c.name : "null");
  std::ifstream escaped(folder + "/escape.txt");
  EXPECT_FALSE(escaped.good());
  Platform::Settings::Set(Platform::Settings::DiagDir, folder.c_str());
  EXPECT_TRUE(HostIOWriteFile("report.txt", "hello", 5));
  EXPECT_TRUE(HostIOWriteFile("report.txt", "again", 5)) << "replaced";
  std::ifstream in(folder + "/report.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "again");
  Platform::Settings::Set(Platform::Settings::DiagDir, nullptr);
  TestSupport::RemoveFolder(folder);
}

}  // namespace
