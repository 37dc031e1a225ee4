// The kit's logs, the host's functions and the movie-call script.
#include "Platform/GFx/GFxHost.h"

#include "Platform/DVD/DVDHost.h"
#include "Platform/GFx/GFxInternal.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"
#include "Platform/OS/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace Platform::GFx {

namespace {

// LogKit drops the oldest call after a push takes the log past this, so the 4096 newest calls
// stay.
constexpr size_t kKeptKitCalls = 4096;
// The limit holds for each view's log by itself, not for all views together.
constexpr size_t kKeptViewCalls = 4096;

// A line of the movie-call script.
struct ScriptLine {
  // Repeat is the one kind that may be tried at more than one advance count; the others are due
  // only when the count equals "after".
  enum Kind : u8 { Command, Call, Repeat, Get, Finish, Power };
  int line = 0;
  std::string file;
  int play = 0;  // 0: every play
  // Compared with the advance count of the view's tree. The parser refuses 0, so the earliest a
  // line can be due is 1.
  unsigned after = 0;
  Kind kind = Command;
  std::string name;   // command, method or variable path
  std::string args;   // a command's arguments
  // The arguments of a call or repeat in script order, without the value that follows "expect" or
  // "until".
  std::vector<Value> values;
  // Kept apart from the value because "expect undefined" is a real check: the value alone could
  // not tell it from a line with no check.
  bool expect = false;
  Value expected;     // expect, or until
  std::string into;   // a call's answer kept in this variable of "_root"
};

struct State {
  std::deque<KitCall> kit;
  // A deque also keeps the addresses of its elements when more are pushed, so pointers given out
  // by FindViewLog outlive the opening of further views. Reset ends them.
  std::deque<ViewLog> views;  // by id - 1 - dropped
  // The number of the latest play of each file, as NextPlay handed it out.
  std::map<std::string, int> plays;
  // A function is known by its index here. Nothing is taken out, so an index once given stays
  // valid.
  std::vector<FunctionHandler> functions;
  std::vector<ScriptLine> script;
  // Repeat lines that got their answer, per view log id.
  std::map<int, std::vector<bool>> repeatsDone;
  // Reset does not put this back, so a tree that outlives a reset holds an id that no newer log
  // can share.
  int nextViewId = 1;
  int checkFailures = 0;
  // Set by the first reading whether or not the setting names a script. Reset clears it, so the
  // setting is then read again.
  bool scriptFromSettingRead = false;
  // The script is the run's (read from the setting): the disc is checked
  // for its movies at the first view the game makes.
  bool moviesToCheck = false;
  // The script's lines that have run (a repeated call: got its answer), by
  // index; guarded by ranLock (the run's end reads them from any thread).
  std::vector<char> ran;
  std::mutex ranLock;
};

State& S() {
  static State* s = new State;  // never destroyed: kit objects may log at exit
  return *s;
}

// Null for an id whose log is gone, as after a reset; callers must expect that.
ViewLog* LogOf(int id) {
  for (ViewLog& v : S().views)
    if (v.id == id) return &v;
  return nullptr;
}

}  // namespace

// --- Values ------------------------------------------------------------------------

Value Value::Of(const GFxValue& v) {
  // Takes a copy that can outlive the movie's value: strings of either width end as one kind of
  // text, while objects, arrays and display objects keep only their kind, not their content.
  Value out;
  switch (v.GetType()) {
    case GFxValue::VT_Null: out.kind = Null; break;
    case GFxValue::VT_Boolean: out.kind = Bool, out.b = v.GetBool(); break;
    case GFxValue::VT_Number: out.kind = Number, out.number = v.GetNumber(); break;
    case GFxValue::VT_String: out.kind = String, out.text = v.GetString(); break;
    case GFxValue::VT_StringW: out.kind = String, out.text = Detail::Utf8Of(v.GetStringW()); break;
    case GFxValue::VT_Object: out.kind = Object; break;
    case GFxValue::VT_Array: out.kind = Array; break;
    case GFxValue::VT_DisplayObject: out.kind = DisplayObject; break;
    default: break;
  }
  return out;
}

// Kinds are compared first, so the number 1 equals neither true nor the string "1". Numbers must
// match exactly, with no tolerance.
bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Bool: return b == o.b;
    case Number: return number == o.number;
    case String: return text == o.text;
    // These kinds carry nothing to compare: two arrays are equal here whatever their elements are.
    default: return true;
  }
}

std::string Value::ToString() const {
  char buf[64];
  switch (kind) {
    case Undefined: return "undefined";
    case Null: return "null";
    case Bool: return b ? "true" : "false";
    // 17 significant digits are enough to tell any two doubles apart, at the price of showing 0.1
    // as 0.10000000000000001.
    case Number: std::snprintf(buf, sizeof buf, "%.17g", number); return buf;
    // The quotes tell the string "5" from the number 5 in logs. Quotes inside the text are not
    // escaped.
    case String: return "\"" + text + "\"";
    case Object: return "[object]";
    case Array: return "[array]";
    case DisplayObject: return "[display object]";
  }
  return "?";
}

// --- Logs ----------------------------------------------------------------------------

std::vector<KitCall> KitCalls() { return std::vector<KitCall>(S().kit.begin(), S().kit.end()); }
void ClearKitCalls() { S().kit.clear(); }

const ViewLog* FindViewLog(const GFxMovieView* view) { return view ? LogOf(view->GetTree()->logId) : nullptr; }

const ViewLog* FindViewLog(const std::string& file, int play) {
  for (const ViewLog& v : S().views)
    if (v.file == file && v.play == play) return &v;
  return nullptr;
}

// The pointers lead into the live logs and not to copies, so they must not be used after Reset.
std::vector<const ViewLog*> ViewLogs() {
  std::vector<const ViewLog*> out;
  for (const ViewLog& v : S().views) out.push_back(&v);
  return out;
}

int CheckFailures() { return S().checkFailures; }

// Play numbers start from 1 again for every file, and the repeats' answers are forgotten together
// with the script they belong to.
void Reset() {
  State& s = S();
  s.kit.clear();
  s.views.clear();
  s.plays.clear();
  s.script.clear();
  s.repeatsDone.clear();
  s.checkFailures = 0;
  s.scriptFromSettingRead = false;
  std::lock_guard<std::mutex> l(s.ranLock);
  s.ran.clear();
  // Functions stay: movies alive still call them.
}

namespace Detail {

const char* gDisplaySource = "";

void LogKit(KitCall call) {
  State& s = S();
  s.kit.push_back(std::move(call));
  if (s.kit.size() > kKeptKitCalls) s.kit.pop_front();
}

// A call without a tree, or for a log that a reset has removed, is dropped silently, so callers
// need not check first.
void LogView(const Tree* tree, ViewCall call) {
  ViewLog* log = tree ? LogOf(tree->logId) : nullptr;
  if (!log) return;
  log->calls.push_back(std::move(call));
  if (log->calls.size() > kKeptViewCalls) log->calls.pop_front();
}

int OpenViewLog(const char* file, int play) {
  State& s = S();
  ViewLog log;
  log.id = s.nextViewId++;
  log.file = file;
  log.play = play;
  s.views.push_back(std::move(log));
  return s.views.back().id;
}

void CloseViewLog(int id) {
  // The log is only marked, not removed, so its calls can still be read once the view is gone.
  if (ViewLog* log = LogOf(id)) log->released = true;
}

// A file not seen before starts at 0 in the map, so its first play is 1. This leaves 0 free to
// mean every play in a script line.
int NextPlay(const char* file) { return ++S().plays[file]; }

// "Movies/Menu.gfx" gives "Menu.gfx"; a path without a slash comes back whole, and null gives an
// empty name.
std::string BaseName(const char* path) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

int AddFunction(FunctionHandler handler) {
  S().functions.push_back(std::move(handler));
  return static_cast<int>(S().functions.size()) - 1;
}

const FunctionHandler* GetFunction(int index) {
  const auto& f = S().functions;
  // An index out of range, negative ones included, gives null. The pointer leads into a vector, so
  // it must not be kept across an AddFunction, which may move the elements.
  return index >= 0 && static_cast<size_t>(index) < f.size() ? &f[static_cast<size_t>(index)] : nullptr;
}

}  // namespace Detail

// --- The movie-call script -----------------------------------------------------------------

namespace {

// Splits a line into words; "quoted" words keep their blanks, with \" and
// \\ inside. A quoted word is marked so that it reads as a string.
struct Word {
  std::string text;
  bool quoted = false;
};

// Returns false with the reason in "why"; "out" may then already hold the words before the fault.
// A blank line or a pure comment succeeds with no words.
bool SplitWords(const std::string& line, std::vector<Word>* out, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A comment runs to the end of the line. It may follow a bare word directly, since such a word
    // also stops at "#"; inside quotes the sign is plain text.
    if (line[i] == '#') break;
    Word w;
    if (line[i] == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // The comma sets the reason and then returns false, here and in the similar returns
          // below.
          if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) return *why = "a \\ must come before \" or \\", false;
          c = line[i++];
        }
        w.text += c;
      }
      if (!closed) return *why = "a quoted word is not closed", false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') w.text += line[i++];
    }
    // An empty pair of quotes still makes a word, which is how a script passes an empty string. A
    // closing quote ends its word, so "ab"cd gives the two words ab and cd.
    out->push_back(std::move(w));
  }
  return true;
}

bool ParseCount(const Word& w, unsigned* out) {
  // At most nine digits: 999999999 fits both an unsigned and an int, so the sum below cannot
  // overflow and the play number can be cast.
  if (w.quoted || w.text.empty() || w.text.size() > 9) return false;
  unsigned v = 0;
  for (char c : w.text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *out = v;
  return true;
}

bool ParseValue(const Word& w, Value* out) {
  // Tested before the keywords, so that a quoted "true" or "12" stays a string.
  if (w.quoted) return out->kind = Value::String, out->text = w.text, true;
  if (w.text == "true" || w.text == "false") return out->kind = Value::Bool, out->b = w.text == "true", true;
  if (w.text == "null") return out->kind = Value::Null, true;
  if (w.text == "undefined") return out->kind = Value::Undefined, true;
  if (w.text.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(w.text.c_str(), &end);
  // The whole word must be read, so "12px" fails, and "inf", "nan" or an overflowing "1e400" is
  // refused as not finite. The last character must be a digit or a point: "1." and ".5" pass,
  // while "0x1F" does not.
  if (*end || !std::isfinite(d) || !(std::isdigit(static_cast<unsigned char>(w.text.back())) || w.text.back() == '.'))
    return false;
  out->kind = Value::Number;
  out->number = d;
  return true;
}

// Reads the text line by line; a "movie" line sets the file and play for the "after" lines below
// it. The lines are gathered locally and handed over only when all of them parsed, so "out" is
// untouched on failure.
bool ParseScript(std::string_view text, std::vector<ScriptLine>* out, std::string* error) {
  std::istringstream in{std::string(text)};
  std::string raw;
  int lineNo = 0;
  bool header = false;
  std::string file;
  int play = 0;
  std::vector<ScriptLine> lines;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so the numbers in messages match the script's text.
    ++lineNo;
    std::vector<Word> w;
    std::string why;
    if (!SplitWords(raw, &w, &why)) return fail(why);
    if (w.empty()) continue;
    if (!header) {
      if (w.size() != 2 || w[0].quoted || w[0].text != "movie-calls" || w[1].text != "1")
        return fail("the script must start with \"movie-calls 1\"");
      header = true;
      continue;
    }
    const std::string& verb = w[0].text;
    if (!w[0].quoted && verb == "movie") {
      unsigned n = 0;
      if (w.size() == 2) {
        // Without "play" the lines go to every play, even if an earlier "movie" line chose a
        // single one.
        play = 0;
      } else if (w.size() == 4 && !w[2].quoted && w[2].text == "play" && ParseCount(w[3], &n) && n > 0) {
        play = static_cast<int>(n);
      } else {
        return fail("expected: movie <file> [play <n>], n from 1");
      }
      file = w[1].text;
      // RunScript compares with the base name of the view's file, so a name with a folder could
      // never match.
      if (file.empty() || file.find('/') != std::string::npos) return fail("a movie file is named without folders");
      continue;
    }
    if (w[0].quoted || verb != "after") return fail("expected \"movie\" or \"after\", not \"" + verb + "\"");
    if (file.empty()) return fail("an \"after\" line before any \"movie\" line");
    ScriptLine s;
    s.line = lineNo;
    s.file = file;
    s.play = play;
    if (w.size() < 3 || !ParseCount(w[1], &s.after) || s.after == 0) return fail("expected: after <n> <what>, n from 1");
    // A quoted verb is turned into an empty one, which matches no branch and ends in the refusal
    // at the bottom.
    const std::string& what = w[2].quoted ? std::string() : w[2].text;
    size_t i = 3;
    if (what == "finish" || what == "power") {
      if (w.size() != 3) return fail("\"" + what + "\" takes nothing more");
      s.kind = what == "finish" ? ScriptLine::Finish : ScriptLine::Power;
    } else if (what == "command") {
      if (w.size() < 4 || w.size() > 5) return fail("expected: after <n> command <cmd> [<args>]");
      s.kind = ScriptLine::Command;
      s.name = w[3].text;
      if (w.size() == 5) s.args = w[4].text;
    } else if (what == "get") {
      if (w.size() != 4 || w[3].quoted || w[3].text.empty()) return fail("expected: after <n> get <path>");
      s.kind = ScriptLine::Get;
      s.name = w[3].text;
    } else if (what == "call" || what == "repeat") {
      s.kind = what == "call" ? ScriptLine::Call : ScriptLine::Repeat;
      if (w.size() < 4) return fail("the method is missing");
      // Moves i to 4, the first word after the method, where the arguments begin.
      s.name = w[i++].text;
      const char* closing = s.kind == ScriptLine::Call ? "expect" : "until";
      // A call's answer may be kept: "into <variable>" ends the line.
      size_t end = w.size();
      // Six words are the least with "into": after, count, call, method, into, variable. A quoted
      // "into" remains an ordinary argument.
      if (s.kind == ScriptLine::Call && end >= 6 && !w[end - 2].quoted && w[end - 2].text == "into") {
        // The variable is set directly as a member of the root, so a dotted path is refused.
        if (w[end - 1].quoted || w[end - 1].text.empty() || w[end - 1].text.find('.') != std::string::npos)
          return fail("\"into\" takes the name of a variable of _root");
        s.into = w[end - 1].text;
        end -= 2;
      }
      // For "after 3 call Add 7 expect 10 into sum" there are nine words, and "into" cuts end to
      // 7. Word 4 gives the argument 7; word 5 is "expect", and 5 + 2 equals end, so word 6, the
      // 10, is the one value it takes.
      for (; i < end; ++i) {
        if (!w[i].quoted && w[i].text == closing) {
          if (i + 2 != end) return fail(std::string("\"") + closing + "\" takes one value");
          if (!ParseValue(w[i + 1], &s.expected)) return fail("\"" + w[i + 1].text + "\" is not a value");
          s.expect = true;
          break;
        }
        Value v;
        if (!ParseValue(w[i], &v)) return fail("\"" + w[i].text + "\" is not a value");
        s.values.push_back(v);
      }
      // Without a value to wait for, a repeat would have nothing to end it.
      if (s.kind == ScriptLine::Repeat && !s.expect) return fail("\"repeat\" needs \"until <value>\"");
    } else {
      return fail("\"" + w[2].text + "\" is not command, call, repeat, get, finish or power");
    }
    lines.push_back(std::move(s));
  }
  // Reached with a text that is empty or holds only blanks and comments.
  if (!header) return *error = "line 1: the script must start with \"movie-calls 1\"", false;
  *out = std::move(lines);
  return true;
}

// A value as the script's log shows it: an array with its elements.
std::string Describe(const GFxValue& v) {
  if (!v.IsArray()) return Value::Of(v).ToString();
  std::string text = "[";
  for (unsigned i = 0, n = v.GetArraySize(); i < n; ++i) {
    GFxValue e;
    v.GetElement(i, &e);
    // Nested arrays are written by the same function, giving for example [1, [2, "a"]].
    text += (i ? ", " : "") + Describe(e);
  }
  return text + "]";
}

// The line's values as kit values (strings point into the line).
std::vector<GFxValue> ArgsOf(const ScriptLine& s) {
  // Strings are passed by pointer, not through a buffer made here, so the line must outlive the
  // arguments and the call that uses them.
  std::vector<GFxValue> args;
  for (const Value& v : s.values) {
    switch (v.kind) {
      case Value::Null: args.emplace_back().SetNull(); break;
      case Value::Bool: args.emplace_back(v.b); break;
      case Value::Number: args.emplace_back(v.number); break;
      case Value::String: args.emplace_back(v.text.c_str()); break;
      default: args.emplace_back(); break;
    }
  }
  return args;
}

}  // namespace

// A script that fails to parse leaves the one loaded before in force. "error" may be null.
bool LoadScript(std::string_view text, std::string* error) {
  std::vector<ScriptLine> lines;
  std::string why;
  if (!ParseScript(text, &lines, &why)) {
    if (error) *error = why;
    return false;
  }
  State& s = S();
  {
    std::lock_guard<std::mutex> l(s.ranLock);
    s.ran.assign(lines.size(), 0);
  }
  s.script = std::move(lines);
  // The flags go by line index, which means nothing for another script.
  s.repeatsDone.clear();
  // A script handed over directly is not checked against the disc; LoadScriptFromSetting sets this
  // again after its own load.
  s.moviesToCheck = false;
  return true;
}

namespace {

void MarkRan(size_t i) {
  State& s = S();
  std::lock_guard<std::mutex> l(s.ranLock);
  // The script may have been replaced or reset while RunScript works through its copy, so the
  // index can lie past the end.
  if (i < s.ran.size()) s.ran[i] = 1;
}

// At the end of a run given a script: the first of its lines that never ran.
void ScriptEndCheck() {
  // Only the first line that never ran is reported, since one is enough to fail the run. A repeat
  // counts as run only once it got its answer.
  State& s = S();
  std::lock_guard<std::mutex> l(s.ranLock);
  for (size_t i = 0; i < s.ran.size() && i < s.script.size(); ++i) {
    if (s.ran[i]) continue;
    const ScriptLine& line = s.script[i];
    const std::string why = "the run ended before its movie-call script did: line " + std::to_string(line.line) +
                            " (" + line.file + ", after " + std::to_string(line.after) + ") never ran";
    Platform::RunOutcome::Fail(Platform::RunOutcome::kExitScriptUnfinished, why.c_str());
    return;
  }
}

}  // namespace

void LoadScriptFromSetting() {
  State& s = S();
  if (s.scriptFromSettingRead) return;
  s.scriptFromSettingRead = true;
  const char* path = Settings::GetString(Settings::MovieCalls);
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  // A file that could not be opened is never parsed; its error text is filled in below.
  if (!in || !LoadScript(text.str(), &error)) {
    if (!in) error = "cannot be read";
    const std::string msg = std::string("movie-call script \"") + path + "\": " + error;
    Platform::Stop(msg.c_str(), kExitBadSetting);
  }
  Platform::RunOutcome::AddEndCheck(ScriptEndCheck);
  // Must come after LoadScript, which clears this flag.
  s.moviesToCheck = true;
}

namespace Detail {

// A movie the run's script has lines for that no file of the disc names (as
// a movie's record holds its file's name) never plays: its lines would wait
// to the frame limit, the script blamed for what the disc lacks. Looked for
// once, when the game makes its first view (what the disc's first packs
// lacked or refused has been said by then), and said at once as content of
// the disc that did not load: the power button is pressed.
void CheckScriptMoviesOnDisc() {
  State& s = S();
  if (!s.moviesToCheck) return;
  // Cleared before the search, so later views do not search again whatever comes of this one.
  s.moviesToCheck = false;
  std::vector<const ScriptLine*> first;  // each movie's first line
  std::vector<std::string> names;        // as a record holds them: terminated
  for (const ScriptLine& line : s.script) {
    const std::string name = line.file + '\0';
    // A movie named for several plays or lines is looked up once. "first" and "names" grow
    // together, so held[i] belongs to first[i].
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    first.push_back(&line);
    names.push_back(name);
  }
  std::vector<bool> held;
  // When the search itself gives no result, nothing is concluded about the movies.
  if (!DVD::FindOnDisc(names, &held)) return;
  for (size_t i = 0; i < first.size(); ++i) {
    if (held[i]) continue;
    const std::string why = "the movie-call script's line " + std::to_string(first[i]->line) + " is for the movie \"" +
                            first[i]->file + "\", and the disc holds no movie by that name: a disc read error";
    OSReport("platform: %s; pressing the power button\n", why.c_str());
    Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, why.c_str());
    Platform::PressPowerButton();
    return;
  }
}

// Runs the lines due for this view at its tree's present advance count, in script order. Call it
// once for each count: a second call at the same count would run the lines again, and a skipped
// count would lose its lines.
void RunScript(GFxMovieView* view) {
  State& st = S();
  if (st.script.empty()) return;
  Tree* tree = view->GetTree();
  const int id = tree->logId;
  const std::string file = BaseName(view->GetMovieDef()->GetFileURL());
  // The lines are copied: a handler may load another script or reset.
  const std::vector<ScriptLine> lines = st.script;
  auto repeatDone = [&lines, id](size_t i) -> std::vector<bool>::reference {
    // Looked up afresh each time, because a handler called from a line may clear the map, and a
    // reference kept from before would then dangle.
    std::vector<bool>& done = S().repeatsDone[id];
    if (done.size() < lines.size()) done.resize(lines.size());
    return done[i];
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& s = lines[i];
    if (s.file != file || (s.play && s.play != tree->play)) continue;
    // With "after 5", a call is due at count 5 only, while a repeat is due at 5, 6, 7 and so on
    // until its answer came.
    const bool due = s.kind == ScriptLine::Repeat ? tree->advances >= s.after && !repeatDone(i) : tree->advances == s.after;
    if (!due) continue;
    if (s.kind != ScriptLine::Repeat) {
      // Marked before the action, so a line that itself ends the run, such as "power", still
      // counts as run.
      MarkRan(i);
      Platform::RunProgress::Note();
    }
    switch (s.kind) {
      case ScriptLine::Command: SendCommand(view, s.name.c_str(), s.args.c_str()); break;
      case ScriptLine::Finish: view->Finish(); break;
      case ScriptLine::Power: {
        OSReport("movie-call script line %d: %s presses the power button\n", s.line, file.c_str());
        ViewCall c;
        c.id = ViewCallId::PowerButton;
        LogView(tree, c);
        Platform::PressPowerButton();
        break;
      }
      case ScriptLine::Get: {
        GFxValue v;
        const bool found = view->GetVariable(&v, s.name.c_str());
        OSReport("movie-call script line %d: %s of %s %s %s\n", s.line, s.name.c_str(), file.c_str(),
                 found ? "holds" : "is not set:", found ? Describe(v).c_str() : "undefined");
        break;
      }
      case ScriptLine::Call:
      case ScriptLine::Repeat: {
        const Value answer = CallExternalInterface(view, s.name.c_str(), ArgsOf(s));
        // The movie keeps the answer where its fields and shapes read it.
        if (!s.into.empty() && tree->root) {
          GFxValue kept;
          switch (answer.kind) {
            case Value::Null: kept.SetNull(); break;
            case Value::Bool: kept.SetBoolean(answer.b); break;
            case Value::Number: kept.SetNumber(answer.number); break;
            case Value::String: kept.SetString(answer.text.c_str()); break;
            // The remaining kinds leave "kept" as it was constructed: an object or array is not
            // carried over into the variable.
            default: break;
          }
          // Stored before the answer is checked, so the movie gets it even when "expect" fails,
          // and a repeat's lines never reach this, as the parser takes "into" for calls only.
          Detail::SetMember(tree->root, s.into, kept);
        }
        // Every answer is logged; a repeated call only the one it waited for.
        if (s.kind == ScriptLine::Call || answer == s.expected)
          OSReport("movie-call script line %d: %s of %s answered %s\n", s.line, s.name.c_str(), file.c_str(),
                   answer.ToString().c_str());
        if (s.kind == ScriptLine::Repeat) {
          // A repeated call that did not get its answer at once is a wait.
          const std::string wait = "movie-call script line " + std::to_string(s.line) + ": " + s.name + " of " + file +
                                   " to answer " + s.expected.ToString();
          if (answer == s.expected) {
            // From here on the line is no longer due for this view. The flag is per view log, so
            // another play of the movie waits for its own answer.
            repeatDone(i) = true;
            MarkRan(i);
            Platform::RunProgress::Waited(wait);
            Platform::RunProgress::Note();
          } else if (tree->advances == s.after) {
            // Announced at the first try only: with "after 5" the wait is noted at count 5, and
            // the tries at 6 and 7 stay quiet.
            Platform::RunProgress::Waiting(wait);
          }
        } else if (s.expect && !(answer == s.expected)) {
          // A failed check does not stop the script; the lines after it still run.
          ++S().checkFailures;
          char why[512];
          // A long answer is cut to fit the buffer here, while the view's log below keeps it
          // whole.
          std::snprintf(why, sizeof why, "movie-call script line %d: %s of %s answered %s, expected %s", s.line,
                        s.name.c_str(), file.c_str(), answer.ToString().c_str(), s.expected.ToString().c_str());
          OSReport("%s\n", why);
          Platform::RunOutcome::Fail(Platform::RunOutcome::kExitCheckFailed, why);
          ViewCall c;
          c.id = ViewCallId::CheckFailed;
          c.path = s.name;
          c.result = answer;
          c.text = s.expected.ToString();
          LogView(tree, c);
        }
        break;
      }
    }
  }
}

}  // namespace Detail

}  // namespace Platform::GFx
