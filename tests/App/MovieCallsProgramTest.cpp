// The movie-call script and the diagnostics folder as a user meets them: a
// script with a line the program cannot read stops it at start with status 7
// and the line's number, before any frame; a good one and a diagnostics
// folder let the run go on to its power-off (or to the frame limit, which
// ends a run whose script has not ended with status 10).
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class MovieCallsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("moviecalls");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(base + "/" + name, std::ios::binary) << text;
    return base + "/" + name;
  }
  TestSupport::ProgramResult Run(const std::vector<std::string>& args) const {
    std::vector<std::string> all{FITNESS_PROGRAM, "--nand-root=" + base + "/nand",
                                 "--nwc24-mailbox=" + base + "/mailbox", "--frames=2", "--fixed-clock=1"};
    all.insert(all.end(), args.begin(), args.end());
    return TestSupport::RunProgram(all, {std::string("PLATFORM_DISC_ROOT=") + SAMPLE_DISC});
  }
  std::string base;
};

TEST_F(MovieCallsProgramTest, AScriptLineTheProgramCannotReadStopsItAtStart) {
  const std::string bad = Write("bad.calls", "movie-calls 1\nmovie menu.gfx\n\nafter 3 jump\n");
  TestSupport::ProgramResult r = Run({"--movie-calls=" + bad});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("line 4: \"jump\" is not command, call, repeat, get, finish or power"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << "no frame ran";
}

TEST_F(MovieCallsProgramTest, AGoodScriptAndADiagnosticsFolderLetTheRunGoOn) {
  const std::string good = Write("good.calls", "movie-calls 1\nmovie menu.gfx play 2\nafter 3 power\n");
  TestSupport::ProgramResult r = Run({"--movie-calls=" + good, "--diag-dir=" + base});
  // The two frames end the run before the script's power line.
  EXPECT_EQ(r.status, 10) << r.err;
  EXPECT_NE(r.err.find("frame limit 2 reached"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("status 10: the run ended before its movie-call script did: line 3 (menu.gfx, after 3) never ran\n"),
            std::string::npos)
      << r.err;
  r = Run({"--diag-dir=" + base + "/missing"});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("\"diag-dir\""), std::string::npos) << r.err;
}

}  // namespace
