// The last line a run ends with tells the fate of a finished workout
// session whatever ends the run: a failure's or an interrupt's line says it
// was saved, and a stop with a status of its own (which returned early,
// saying nothing of it) adds a line saying whether it was. A scene that
// cannot start for lack of its own pack decides the status before the
// damaged pack its loader noted for it.
#include "Platform/OS/RunOutcome.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

namespace RO = Platform::RunOutcome;

constexpr char kNotSaved[] = "the finished workout session (3 exercises, 1200 points) was not saved";
constexpr char kSaved[] = "the finished workout session (3 exercises, 1200 points) was saved";

void SessionFinished() { RO::Fail(RO::kSessionNotSaved, kNotSaved, kSaved); }
void SessionSaved() { RO::Clear(RO::kSessionNotSaved); }

TEST(RunOutcomeSettle, TheLastLineSaysWhetherTheFinishedSessionWasSaved) {
  const struct Case {
    const char* name;
    std::function<void()> run;  // what the run noted
    int stop;                   // the status the run stops with
    int status;                 // the one it ends with
    std::string last;           // its report ("" for none)
  } cases[] = {
      {"a power-off after the session was saved", [] { SessionFinished(), SessionSaved(); }, 0, 0, ""},
      {"the frame limit after the session was saved",
       [] { SessionFinished(), SessionSaved(), RO::Fail(RO::kExitScriptUnfinished, "line 38 never ran"); }, 0, 10,
       "platform: the run did not do its job, status 10: line 38 never ran; " + std::string(kSaved) + "\n"},
      {"an interrupt after the session was saved",
       [] { SessionFinished(), SessionSaved(), RO::NoteInterrupt(SIGTERM); }, 0, 143,
       "platform: the run was interrupted (SIGTERM) and ends with status 143; " + std::string(kSaved) + "\n"},
      {"an interrupt before the save",
       [] { SessionFinished(), RO::NoteInterrupt(SIGTERM); }, 0, 143,
       "platform: the run was interrupted (SIGTERM) and ends with status 143; also (status 11) " +
           std::string(kNotSaved) + "\n"},
      {"a session finished again after a save: not saved", [] { SessionFinished(), SessionSaved(), SessionFinished(); },
       0, 11, "platform: the run did not do its job, status 11: " + std::string(kNotSaved) + "\n"},
      {"a restart after the session was saved", [] { SessionFinished(), SessionSaved(); }, 4, 4,
       "platform: the run ends with status 4; " + std::string(kSaved) + "\n"},
      {"a panic before the save", [] { SessionFinished(); }, 3, 3,
       "platform: the run ends with status 3; also (status 11) " + std::string(kNotSaved) + "\n"},
      {"a scene that cannot start, no session", [] {}, 8, 8, ""},
      {"the menu's pack gone after the session was saved",
       [] {
         SessionFinished();
         RO::Fail(RO::kExitPackDamaged, "the pack of \"/jorv/global_scenes/mnus\" did not load");
         RO::Fail(RO::kExitCannotStart, "scene 'MNUS' cannot start");
         SessionSaved();
       },
       0, 8,
       "platform: the run did not do its job, status 8: scene 'MNUS' cannot start; also (status 15) the pack of "
       "\"/jorv/global_scenes/mnus\" did not load; " + std::string(kSaved) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RO::Reset();
    c.run();
    TestSupport::ReportCapture reports;
    EXPECT_EQ(RO::Settle(c.stop), c.status);
    EXPECT_EQ(reports.text(), c.last);
  }
  RO::Reset();
}

}  // namespace
