// The movie-call script: what a movie sends the host, per movie file and
// play, during the view's Advance; commands, external-interface calls with
// their answers logged, checked or repeated until they come, the movie's
// end and the power button; a script that cannot be read stops the program
// at start with the number of its bad line.
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/OS/RunProgress.h"
#include "tests/Platform/GFx/KitFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"
#include "tests/Support/TempFile.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace Platform::GFx;

// A command handler and an external interface that record what reaches them,
// and what the view's log held as they were called.
struct Handlers {
  // Keeps one line of text for each command, built from the view's own log, so a test can compare
  // what arrived, in which order and at which advance in a single expectation.
  struct Commands : GFxFSCommandHandler {
    // "CMD(args) during advance N": the view's log has N advances so far.
    void Callback(GFxMovieView* view, const char* command, const char* args) override {
      int advances = 0;
      // The Advance entry is already in the log when the script's lines run, so the count includes
      // the advance in progress: a line "after 3" is seen with N = 3, not 2.
      for (const ViewCall& c : FindViewLog(view)->calls) advances += c.id == ViewCallId::Advance;
      seen.push_back(std::string(command) + "(" + args + ") during advance " + std::to_string(advances));
    }
    std::vector<std::string> seen;
  };
  struct Calls : GFxExternalInterface {
    // Records the method and its arguments as one line, then answers from the front of the queue.
    // Arguments go through Value's text form, which puts strings in quotes, so the string "true"
    // and the boolean true would look different.
    void Callback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned n) override {
      std::string text = method;
      for (unsigned i = 0; i < n; ++i) text += " " + Value::Of(args[i]).ToString();
      seen.push_back(text);
      if (answers.empty()) return;  // no answer: undefined
      view->SetExternalInterfaceRetVal(answers.front());
      // Each answer is used once, whatever method asks for it. A test must therefore list its
      // answers in the order in which the script's calls are made, across all methods.
      answers.erase(answers.begin());
    }
    std::vector<std::string> seen;
    std::vector<GFxValue> answers;
  };
  // The usual GFx form: the dereferenced new hands the object's first reference to the GPtr, so no
  // Release is needed here.
  GPtr<Commands> commands = *new Commands;
  GPtr<Calls> calls = *new Calls;
};

// Gives each test two movies, fresh handlers and a clean wait state. The usual order in a test is
// Load, then Play, then AdvanceTimes, since the script's lines take effect only while a view
// advances.
class GFxScriptTest : public GFxTest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    // A wait is said once a run: none is taken as said before this test.
    Platform::RunProgress::Reset();
    Tools::FlashMovieRecipe r;
    r.frameCount = 100;
    files->Add("menu.gfx", Tools::WriteFlashMovie(r));
    // The same bytes under two names: only the file name can make a script section apply to one
    // movie and not to the other.
    files->Add("hud.gfx", Tools::WriteFlashMovie(r));
    handlers = std::make_unique<Handlers>();
  }
  void TearDown() override {
    handlers.reset();
    Platform::RunProgress::Reset();  // no wait of this test's script is left open
    KitFixture::TearDown();
  }
  // Starts one more play of the file, which is what "play <n>" in a script counts. The caller owns
  // the returned view and must Release it; the definition is let go here because the view keeps
  // what it needs of it.
  GFxMovieView* Play(const char* file) {
    GFxMovieDef* def = Loader().CreateMovie(file);
    GFxMovieView* v = def->CreateInstance(GFxMovieDef::MemoryParams());
    def->Release();
    // Both handlers are set before the first Advance, as a line "after 1" already reaches them
    // there.
    v->SetFSCommandHandler(handlers->commands);
    v->SetExternalInterface(handlers->calls);
    return v;
  }
  // The script counts these calls, not the time that passes: n steps bring the view to the lines
  // "after n".
  static void AdvanceTimes(GFxMovieView* v, int n) {
    for (int i = 0; i < n; ++i) v->Advance(1.0f / 60, 2);
  }
  static void Load(const std::string& text) {
    std::string error;
    // A failed ASSERT leaves only this function, so the test would be marked failed but still run
    // on with whatever script was loaded before. The parser's message is printed with it.
    ASSERT_TRUE(LoadScript(text, &error)) << error;
  }
  std::unique_ptr<Handlers> handlers;
};

TEST_F(GFxScriptTest, AScriptedCommandReachesTheRegisteredHandlerDuringAdvance) {
  // Two lines share the count 3 and must run in the order they are written. The one for 5 must
  // stay silent, since the view is advanced only four times. GAME:Pause has no second word and
  // arrives with empty arguments.
  Load("movie-calls 1\n"
       "movie menu.gfx\n"
       "after 3 command \"MENU:Start\" \"slot 1\"\n"
       "after 3 command GAME:Pause\n"
       "after 5 command \"LATE\"\n");
  GFxMovieView* v = Play("menu.gfx");
  AdvanceTimes(v, 4);
  EXPECT_EQ(handlers->commands->seen,
            (std::vector<std::string>{"MENU:Start(slot 1) during advance 3", "GAME:Pause() during advance 3"}));
  const ViewLog* log = FindViewLog(v);
  std::vector<ViewCallId> ids;
  for (const ViewCall& c : log->calls) ids.push_back(c.id);
  // Both commands sit between the third and the fourth Advance entry, which shows that they are
  // sent within the third advance and not queued for the next one.
  EXPECT_EQ(ids, (std::vector<ViewCallId>{ViewCallId::Advance, ViewCallId::Advance, ViewCallId::Advance,
                                          ViewCallId::Command, ViewCallId::Command, ViewCallId::Advance}));
  EXPECT_EQ(log->calls[3].path, "MENU:Start");
  EXPECT_EQ(log->calls[3].text, "slot 1");
  // For a command, ok tells that a handler was there to take it.
  EXPECT_TRUE(log->calls[3].ok);
  v->Release();
}

TEST_F(GFxScriptTest, ExternalCallsAreAnsweredLoggedCheckedAndRepeatedUntilTheyAnswer) {
  // The first call passes each kind of argument once. The text after # on the script's fifth line
  // is a comment and has no effect on the check.
  Load("movie-calls 1\n"
       "movie menu.gfx\n"
       "after 1 call PROF:GetName 1 -2.5 \"two words\" true false null undefined\n"
       "after 2 call PROF:GetAge expect 30\n"
       "after 3 call PROF:GetAge expect 30  # answered 31\n"
       "after 4 repeat SAVE:IsDone until true\n");
  GFxMovieView* v = Play("menu.gfx");
  // In call order: "Anna" for GetName, 30 passes the check, 31 fails it, then false, undefined and
  // true for SAVE:IsDone. The seventh answer is a spare: if the repeat did not stop at the first
  // true, it would be taken and a further call would be seen.
  handlers->calls->answers = {GFxValue("Anna"), GFxValue(30.0), GFxValue(31.0), GFxValue(false), GFxValue(),
                             GFxValue(true), GFxValue(true)};
  TestSupport::ReportCapture reports;
  // The repeat starts at advance 4 and gets its true at advance 6, so advances 7 to 10 must make
  // no more calls.
  AdvanceTimes(v, 10);
  EXPECT_EQ(handlers->calls->seen,
            (std::vector<std::string>{"PROF:GetName 1 -2.5 \"two words\" true false null undefined", "PROF:GetAge",
                                      "PROF:GetAge", "SAVE:IsDone", "SAVE:IsDone", "SAVE:IsDone"}))
      << "repeated at every advance until it answered true";
  std::vector<std::string> answers;
  // Each try of a repeated call has its own log entry with the answer it got, unlike the report,
  // which leaves out the tries before the awaited one.
  for (const ViewCall& c : FindViewLog(v)->calls)
    if (c.id == ViewCallId::ExternalCall) answers.push_back(c.path + " " + c.result.ToString());
  EXPECT_EQ(answers, (std::vector<std::string>{"PROF:GetName \"Anna\"", "PROF:GetAge 30", "PROF:GetAge 31",
                                               "SAVE:IsDone false", "SAVE:IsDone undefined", "SAVE:IsDone true"}));
  // Only 31 against 30 counts. Answers that a repeat is not waiting for are no failed checks.
  EXPECT_EQ(CheckFailures(), 1);
  EXPECT_TRUE(reports.Has("movie-call script line 5: PROF:GetAge of menu.gfx answered 31, expected 30"))
      << reports.text();
  const ViewCall& failed = *std::find_if(FindViewLog(v)->calls.begin(), FindViewLog(v)->calls.end(),
                                         [](const ViewCall& c) { return c.id == ViewCallId::CheckFailed; });
  // The entry keeps the expected value as its text; the answer 31 is in the ExternalCall entry.
  EXPECT_EQ(failed.text, "30");
  v->Release();
}

// The report shows every answer a call got, the answer a repeated call
// waited for (not the ones before it), and the movie variables the script
// reads: what the game set in the movie, arrays with their elements.
TEST_F(GFxScriptTest, AnswersAndVariablesTheScriptReadsAreReported) {
  Load("movie-calls 1\n"
       "movie menu.gfx\n"
       "after 1 call PROF:GetName\n"
       "after 1 repeat SAVE:IsBusy until false\n"
       "after 4 get _root.total\n"
       "after 4 get _root.rows\n"
       "after 4 get _root.none\n");
  GFxMovieView* v = Play("menu.gfx");
  // GetName takes "Anna"; the repeat then gets true at advances 1 and 2 and false at advance 3, so
  // it is over before the "get" lines run at advance 4.
  handlers->calls->answers = {GFxValue("Anna"), GFxValue(true), GFxValue(true), GFxValue(false)};
  v->SetVariable("_root.total", GFxValue(26.0));
  GFxValue rows;
  // The array has to be made by the view before elements can be pushed, and it is filled before it
  // is set as a variable.
  v->CreateArray(&rows);
  rows.PushBack(GFxValue("Arm Swing"));
  rows.PushBack(GFxValue(4.0));
  rows.PushBack(GFxValue(true));
  v->SetVariable("_root.rows", rows);
  TestSupport::ReportCapture reports;
  AdvanceTimes(v, 5);
  // The whole text is compared, so anything extra fails too, such as a second wait line or a
  // report of the two true answers.
  EXPECT_EQ(reports.text(),
            "movie-call script line 3: PROF:GetName of menu.gfx answered \"Anna\"\n"
            // Not answered at once: a wait, said once.
            "platform: waiting for movie-call script line 4: SAVE:IsBusy of menu.gfx to answer false\n"
            "movie-call script line 4: SAVE:IsBusy of menu.gfx answered false\n"
            "movie-call script line 5: _root.total of menu.gfx holds 26\n"
            "movie-call script line 6: _root.rows of menu.gfx holds [\"Arm Swing\", 4, true]\n"
            "movie-call script line 7: _root.none of menu.gfx is not set: undefined\n");
  v->Release();
}

TEST_F(GFxScriptTest, LinesAreForTheirMovieFileAndPlay) {
  // The first section holds for the second play of hud.gfx only, the other one for each play of
  // it. Neither names menu.gfx, so that view must send nothing.
  Load("movie-calls 1\n"
       "movie hud.gfx play 2\n"
       "after 1 command SECOND\n"
       "movie hud.gfx\n"
       "after 2 command EVERY\n");
  GFxMovieView* menu = Play("menu.gfx");
  GFxMovieView* first = Play("hud.gfx");
  GFxMovieView* second = Play("hud.gfx");
  // The views run one after the other, two advances each, and each has its own count. The first
  // hud.gfx play therefore sends EVERY before the second play sends anything.
  for (GFxMovieView* v : {menu, first, second}) AdvanceTimes(v, 2);
  EXPECT_EQ(handlers->commands->seen, (std::vector<std::string>{"EVERY() during advance 2", "SECOND() during advance 1",
                                                                "EVERY() during advance 2"}));
  for (GFxMovieView* v : {menu, first, second}) v->Release();
}

TEST_F(GFxScriptTest, TheScriptFinishesMoviesAndPressesThePowerButton) {
  // Static because the callback is a lambda without captures and can reach only such a variable.
  // It is set to 0 again below, as it keeps its value if the test is repeated in the same process.
  static int presses = 0;
  presses = 0;
  OSSetPowerCallback([] { ++presses; });
  Load("movie-calls 1\n"
       "movie menu.gfx\n"
       "after 2 finish\n"
       "after 3 power\n");
  GFxMovieView* v = Play("menu.gfx");
  AdvanceTimes(v, 2);
  EXPECT_EQ(v->GetPlayState(), GFxMovie::State_Stopped);
  EXPECT_EQ(FindViewLog(v)->calls.back().id, ViewCallId::Finished);
  EXPECT_EQ(presses, 0);
  // The movie is already stopped here, yet its advances still count: the line "after 3" runs in
  // the third one.
  AdvanceTimes(v, 1);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(FindViewLog(v)->calls.back().id, ViewCallId::PowerButton);
  Platform::ResetButtons();
  v->Release();
}

TEST_F(GFxScriptTest, CallsFromTestsWithoutHandlersAreLoggedAsNotTaken) {
  // Built by hand and not with Play, which would set the handlers this test must do without.
  GFxMovieDef* def = Loader().CreateMovie("menu.gfx");
  GFxMovieView* v = def->CreateInstance(GFxMovieDef::MemoryParams());
  EXPECT_FALSE(SendCommand(v, "MENU:Start", ""));
  EXPECT_EQ(CallExternalInterface(v, "PROF:GetName").kind, Value::Undefined);
  const auto& calls = FindViewLog(v)->calls;
  // Both calls are logged although nobody took them, and no Advance entry is there because none
  // was made. The assertion also guards the two indexes below.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].ok);
  EXPECT_FALSE(calls[1].ok);
  // An answer outside a call goes nowhere.
  v->SetExternalInterfaceRetVal(GFxValue(1.0));
  EXPECT_FALSE(FindViewLog(v)->calls.back().ok);
  v->Release();
  def->Release();
}

// A call's answer the movie keeps ("into"): set in the variable of "_root"
// as the call answers it, with or without a check, each play its own; an
// answer of undefined leaves the variable undefined. The report is the
// same as without it.
TEST_F(GFxScriptTest, AnAnswerKeptIntoAVariableIsSetInTheMovie) {
  // Covers "into" after plain arguments, after a check and with no arguments. Where there is an
  // "expect", it stands before "into"; the other order is refused.
  Load("movie-calls 1\n"
       "movie menu.gfx\n"
       "after 1 call PROF:GetName into name\n"
       "after 1 call PROF:GetAge expect 30 into age\n"
       "after 2 call PROF:HasProgramme 1 \"a\" into has\n"
       "after 2 call PROF:Nothing into none\n");
  GFxMovieView* v = Play("menu.gfx");
  // Three answers for four calls: PROF:Nothing finds the queue empty and so gets undefined.
  handlers->calls->answers = {GFxValue("Anna"), GFxValue(30.0), GFxValue(true)};
  TestSupport::ReportCapture reports;
  AdvanceTimes(v, 1);
  GFxValue got;
  ASSERT_TRUE(v->GetVariable(&got, "_root.name"));
  EXPECT_EQ(Value::Of(got).ToString(), "\"Anna\"");
  ASSERT_TRUE(v->GetVariable(&got, "_root.age"));
  EXPECT_EQ(Value::Of(got).ToString(), "30");
  EXPECT_FALSE(v->GetVariable(&got, "_root.has")) << "not before its advance";
  AdvanceTimes(v, 1);
  ASSERT_TRUE(v->GetVariable(&got, "_root.has"));
  EXPECT_EQ(Value::Of(got).ToString(), "true");
  EXPECT_EQ(handlers->calls->seen.back(), "PROF:Nothing");
  GFxValue none;
  // Either outcome will do: the variable not being found, or being found with an undefined value.
  const bool noneSet = v->GetVariable(&none, "_root.none");
  EXPECT_TRUE(!noneSet || none.IsUndefined()) << "no answer: undefined";
  EXPECT_EQ(CheckFailures(), 0);
  // A check that passes is reported like a plain answer, without the expected value.
  EXPECT_EQ(reports.text(),
            "movie-call script line 3: PROF:GetName of menu.gfx answered \"Anna\"\n"
            "movie-call script line 4: PROF:GetAge of menu.gfx answered 30\n"
            "movie-call script line 5: PROF:HasProgramme of menu.gfx answered true\n"
            "movie-call script line 6: PROF:Nothing of menu.gfx answered undefined\n");
  // This play is never advanced, so none of its own lines have run; a name found here could come
  // only from the first play.
  GFxMovieView* second = Play("menu.gfx");
  EXPECT_FALSE(second->GetVariable(&got, "_root.name")) << "another play keeps its own";
  second->Release();
  v->Release();
}

TEST_F(GFxScriptTest, AScriptThatCannotBeReadIsRefusedWithItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: the script must start with \"movie-calls 1\""},
      {"# only a comment\n\nmovie-calls 2\n", "line 3: the script must start"},
      {"movie-calls 1\nafter 1 finish\n", "line 2: an \"after\" line before any \"movie\" line"},
      {"movie-calls 1\nmovie ui/menu.gfx\n", "line 2: a movie file is named without folders"},
      {"movie-calls 1\nmovie menu.gfx play 0\n", "line 2: expected: movie <file> [play <n>]"},
      {"movie-calls 1\nmovie a.gfx\n\nafter 0 finish\n", "line 4: expected: after <n> <what>"},
      {"movie-calls 1\nmovie a.gfx\nafter x finish\n", "line 3: expected: after <n>"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 jump\n", "line 3: \"jump\" is not command, call"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 finish now\n", "line 3: \"finish\" takes nothing more"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 get\n", "line 3: expected: after <n> get <path>"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 get a b\n", "line 3: expected: after <n> get <path>"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 command\n", "line 3: expected: after <n> command"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M 1.5x\n", "line 3: \"1.5x\" is not a value"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M expect\n", "line 3: \"expect\" takes one value"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 repeat M 1\n", "line 3: \"repeat\" needs \"until <value>\""},
      {"movie-calls 1\nmovie a.gfx\nafter 1 command \"open\n", "line 3: a quoted word is not closed"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 command \"a\\b\"\n", "line 3: a \\ must come before"},
      {"movie-calls 1\nfile a.gfx\n", "line 2: expected \"movie\" or \"after\""},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M into a.b\n", "line 3: \"into\" takes the name of a variable"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M into \"a\"\n", "line 3: \"into\" takes the name of a variable"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M into\n", "line 3: \"into\" is not a value"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 call M into x expect 1\n", "line 3: \"into\" is not a value"},
      {"movie-calls 1\nmovie a.gfx\nafter 1 repeat M until 1 into x\n", "line 3: \"until\" takes one value"},
  };
  // A good script is loaded first, to show after the loop that no refused text replaced or emptied
  // it.
  Load("movie-calls 1\nmovie menu.gfx\nafter 1 command KEPT\n");
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(LoadScript(c.text, &error)) << c.text;
    // Searching backwards from position 0 can match only at the very start, so this compares 0
    // with the position of a prefix.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n" << error;
  }
  GFxMovieView* v = Play("menu.gfx");
  AdvanceTimes(v, 1);
  EXPECT_EQ(handlers->commands->seen.size(), 1u) << "a refused script leaves the loaded one";
  v->Release();
}

TEST_F(GFxScriptTest, ABadScriptNamedBySettingStopsTheProgramAtStartWithItsLine) {
  TestSupport::TempFile bad("movie-calls 1\nmovie menu.gfx\nafter 1 dance\n");
  Platform::Settings::Set(Platform::Settings::MovieCalls, bad.Path());
  // The module is reset before each load from the setting, so that the second load does not build
  // on the first attempt.
  Platform::GFx::Reset();
  EXPECT_SYSTEM_STOP(LoadScriptFromSetting(), "line 3: \"dance\" is not command");
  TestSupport::TempFile good("movie-calls 1\nmovie menu.gfx\nafter 1 command FROM-SETTING\n");
  Platform::Settings::Set(Platform::Settings::MovieCalls, good.Path());
  Platform::GFx::Reset();
  LoadScriptFromSetting();
  // The setting is cleared before the movie plays, so that later tests do not inherit it. The
  // command still arrives, as the file was read when the script was loaded.
  Platform::Settings::Set(Platform::Settings::MovieCalls, nullptr);
  GFxMovieView* v = Play("menu.gfx");
  AdvanceTimes(v, 1);
  EXPECT_EQ(handlers->commands->seen, std::vector<std::string>{"FROM-SETTING() during advance 1"});
  v->Release();
}

}  // namespace
