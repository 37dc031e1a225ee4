#include "Platform/Host/Settings.h"

#include "Platform/Host/HostFile.h"
#include "Platform/NAND/NANDHost.h"
#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Settings {
namespace {

struct Row {
  const char* name;
  Kind kind;
  const char* def;
  const char* range;  // Int and IntList: "lo..hi" or "a,b,c"
  const char* help;
};

const Row kRows[kCount] = {
#define PLATFORM_SETTING(id, name, kind, def, range, help) {name, Kind::kind, def, range, help},
#include "Platform/Host/SettingsList.h"
#undef PLATFORM_SETTING
};

// The process command line, read once from /proc so that settings work before
// main runs. Nothing here allocates: the memory arenas are sized from it.
constexpr int kMaxArgs = 4096;
char gCmdline[65536];
const char* gArgv[kMaxArgs];
const char* gFromCmdline[kCount];
const char* gFromEnv[kCount];
const char* gOverride[kCount];
char gOverrideText[kCount][256];
std::once_flag gOnce;

// The setting an argument "--name=value" or "--name" names, or -1; *value
// is what follows the '=' (null without one).
int OptionOf(const char* arg, const char** value) {
  *value = nullptr;
  if (std::strncmp(arg, "--", 2) != 0) return -1;
  const char* name = arg + 2;
  const size_t n = std::strcspn(name, "=");
  for (int i = 0; i < kCount; ++i) {
    if (std::strlen(kRows[i].name) != n || std::strncmp(name, kRows[i].name, n) != 0) continue;
    if (name[n] == '=') *value = name + n + 1;
    return i;
  }
  return -1;
}

// Arguments that are not platform options: the game's own.
bool IsGameArgument(const char* arg) {
  return std::strncmp(arg, "-path=", 6) == 0 || std::strncmp(arg, "-server=", 8) == 0;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// Takes the platform options of a command line into gFromCmdline, in both
// forms "--name=value" and "--name value". With a refusal, an argument that
// is neither a platform option nor the game's is passed to it with a message;
// without one it is skipped (the first reading, before main, when nothing may
// be reported yet).
void ScanOptions(int argc, const char* const* argv, void (*refuse)(const char* msg)) {
  char msg[512];
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    const char* value;
    const int i = OptionOf(arg, &value);
    if (i >= 0) {
      if (!value && a + 1 < argc) value = argv[++a];
      if (value) {
        gFromCmdline[i] = value;
      } else if (refuse) {
        std::snprintf(msg, sizeof msg, "platform option \"%s\" needs a value: --%s=VALUE or --%s VALUE", arg,
                      kRows[i].name, kRows[i].name);
        refuse(msg);
      }
      continue;
    }
    if (!refuse || IsGameArgument(arg) || IsHelp(arg)) continue;
    // A single dash before a platform option's name is a typo of it.
    char twoDashes[256];
    const char* ignored;
    const bool oneDash = arg[0] == '-' && arg[1] != '-' &&
                         std::snprintf(twoDashes, sizeof twoDashes, "-%s", arg) < static_cast<int>(sizeof twoDashes) &&
                         OptionOf(twoDashes, &ignored) >= 0;
    if (std::strncmp(arg, "--", 2) == 0) {
      std::snprintf(msg, sizeof msg, "unknown platform option \"%s\" (see --help)", arg);
    } else if (oneDash) {
      std::snprintf(msg, sizeof msg, "argument \"%s\" is not an option: platform options begin with two dashes (\"%s\")",
                    arg, twoDashes);
    } else {
      std::snprintf(msg, sizeof msg,
                    "argument \"%s\" is neither a platform option (--name=value or --name value) nor the game's "
                    "(-path=FOLDER, -server=NAME); see --help",
                    arg);
    }
    refuse(msg);
  }
}

void EnvName(const char* name, char* out, size_t size) {
  std::snprintf(out, size, "PLATFORM_");
  size_t k = std::strlen(out);
  for (const char* p = name; *p && k + 1 < size; ++p)
    out[k++] = (*p == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  out[k] = 0;
}

void LoadOnce() {
  int fd = ::open("/proc/self/cmdline", O_RDONLY);
  size_t used = 0;
  if (fd >= 0) {
    while (used + 1 < sizeof(gCmdline)) {
      ssize_t r = ::read(fd, gCmdline + used, sizeof(gCmdline) - 1 - used);
      if (r <= 0) break;
      used += static_cast<size_t>(r);
    }
    ::close(fd);
  }
  gCmdline[used] = 0;
  int argc = 0;
  for (size_t pos = 0; pos < used && argc < kMaxArgs; pos += std::strlen(gCmdline + pos) + 1) gArgv[argc++] = gCmdline + pos;
  ScanOptions(argc, gArgv, nullptr);
  for (int i = 0; i < kCount; ++i) {
    char env[96];
    EnvName(kRows[i].name, env, sizeof env);
    gFromEnv[i] = std::getenv(env);
  }
}

void Load() { std::call_once(gOnce, LoadOnce); }

const char* Raw(Id id) {
  Load();
  if (gOverride[id]) return gOverride[id];
  if (gFromCmdline[id]) return gFromCmdline[id];
  if (gFromEnv[id]) return gFromEnv[id];
  return kRows[id].def;
}

// How a message names a setting: "platform setting "frames"", and where a
// value the command line does not show came from the environment, that
// variable too. Into a buffer of its own: it may run before the arenas
// that hold the program's allocations exist.
struct Label {
  explicit Label(Id id) {
    const int n = std::snprintf(text, sizeof text, "platform setting \"%s\"", kRows[id].name);
    if (!gOverride[id] && !gFromCmdline[id] && gFromEnv[id] && n > 0 && n < static_cast<int>(sizeof text)) {
      char env[96];
      EnvName(kRows[id].name, env, sizeof env);
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (from the environment, %s)", env);
    }
  }
  const char* c_str() const { return text; }
  char text[200];
};

void Why(char* why, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Why(char* why, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(why, size, fmt, ap);
  va_end(ap);
}

// Whether v lies within a range "lo..hi" or is one of a list "a,b,c".
bool InRange(const char* range, s64 v) {
  if (!range || !*range) return true;
  const char* dots = std::strstr(range, "..");
  char part[32];
  if (dots) {
    s64 lo, hi;
    std::snprintf(part, sizeof part, "%.*s", static_cast<int>(dots - range), range);
    return ParseInt(part, &lo) && ParseInt(dots + 2, &hi) && v >= lo && v <= hi;
  }
  for (const char* p = range; *p;) {
    const char* comma = std::strchr(p, ',');
    size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    std::snprintf(part, sizeof part, "%.*s", static_cast<int>(n), p);
    s64 allowed;
    if (ParseInt(part, &allowed) && allowed == v) return true;
    p += n;
    if (*p == ',') ++p;
  }
  return false;
}

bool CheckInt(const Row& row, const char* text, s64* out, char* why, size_t size) {
  if (!ParseInt(text, out)) return Why(why, size, "\"%s\" is not a number", text), false;
  if (!InRange(row.range, *out)) return Why(why, size, "%s is not in %s", text, row.range), false;
  return true;
}

// Calls each(value) for the comma-separated values of an IntList; false at
// the first that is malformed or outside the range.
template <typename Each>
bool ForEachListed(const Row& row, const char* text, char* why, size_t size, Each each) {
  for (const char* p = text; *p;) {
    const char* comma = std::strchr(p, ',');
    size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    char part[32];
    if (n == 0 || n >= sizeof part) return Why(why, size, "\"%s\" is not a comma-separated list of numbers", text), false;
    std::snprintf(part, sizeof part, "%.*s", static_cast<int>(n), p);
    s64 v;
    if (!CheckInt(row, part, &v, why, size)) return false;
    each(v);
    p += n;
    if (*p == ',' && !*++p) return Why(why, size, "\"%s\" ends with a comma", text), false;
  }
  return true;
}

bool CheckPath(Kind kind, const char* path, char* why, size_t size) {
  struct stat st;
  if ((kind == Kind::File || kind == Kind::OptionalStorage) && !*path) return true;  // none
  if (kind == Kind::Storage || kind == Kind::OptionalStorage) {
    char failed[PATH_MAX];
    if (MakeWritableFolder(path, failed, sizeof failed)) return true;
    int e = errno;
    if (std::strcmp(failed, path) == 0)
      return Why(why, size, "cannot write in the folder \"%s\": %s", path, std::strerror(e)), false;
    return Why(why, size, "cannot make the folder \"%s\": %s", failed, std::strerror(e)), false;
  }
  if (!*path) return Why(why, size, "no folder given"), false;
  if (::stat(path, &st) != 0) return Why(why, size, "\"%s\": %s", path, std::strerror(errno)), false;
  if (kind == Kind::Folder && !S_ISDIR(st.st_mode)) return Why(why, size, "\"%s\" is not a folder", path), false;
  if (kind == Kind::File && !S_ISREG(st.st_mode)) return Why(why, size, "\"%s\" is not a file", path), false;
  if (kind == Kind::File && ::access(path, R_OK) != 0)
    return Why(why, size, "\"%s\": %s", path, std::strerror(errno)), false;
  return true;
}

}  // namespace

const char* Name(Id id) { return kRows[id].name; }
Kind KindOf(Id id) { return kRows[id].kind; }
const char* DefaultOf(Id id) { return kRows[id].def; }

void Refuse(Id id, const char* why) {
  char msg[1200];
  std::snprintf(msg, sizeof msg, "%s: %s", Label(id).c_str(), why);
  Platform::Stop(msg, kExitBadSetting);
}

bool CheckValue(Id id, const char* value, char* why, size_t size) {
  const Row& row = kRows[id];
  const char* v = value ? value : "";
  switch (row.kind) {
    case Kind::Int: {
      s64 n;
      return CheckInt(row, v, &n, why, size);
    }
    case Kind::Bool: {
      bool b;
      if (!ParseBool(v, &b)) return Why(why, size, "\"%s\" is not 0 or 1", v), false;
      return true;
    }
    case Kind::Date: {
      OSTime ticks;
      if (!ParseCalendarText(v, &ticks))
        return Why(why, size, "\"%s\" is not a date and time \"YYYY-MM-DD hh:mm:ss\" from 2000 to 2099", v), false;
      return true;
    }
    case Kind::IntList:
      return ForEachListed(row, v, why, size, [](s64) {});
    case Kind::Folder:
    case Kind::Storage:
    case Kind::OptionalStorage:
    case Kind::File:
      return CheckPath(row.kind, v, why, size);
  }
  return false;
}

bool ParseInt(const char* text, s64* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text) return false;
  s64 mul = 1;
  if (*end == 'K' || *end == 'k') mul = 1024, ++end;
  else if (*end == 'M' || *end == 'm') mul = 1024 * 1024, ++end;
  else if (*end == 'G' || *end == 'g') mul = 1024LL * 1024 * 1024, ++end;
  if (*end != 0) return false;
  if (v > 0 && v > INT64_MAX / mul) return false;
  if (v < 0 && v < INT64_MIN / mul) return false;
  *out = v * mul;
  return true;
}

bool ParseBool(const char* text, bool* out) {
  if (!text || (std::strcmp(text, "0") != 0 && std::strcmp(text, "1") != 0)) return false;
  *out = text[0] == '1';
  return true;
}

// The range is checked at start (ReadCommandLine); a value a test sets
// outside it reaches the stand-ins, which answer it as the console would.
s64 GetInt(Id id) {
  const char* v = Raw(id);
  s64 out = 0;
  if (!ParseInt(v, &out)) {
    char why[256];
    Why(why, sizeof why, "\"%s\" is not a number", v);
    Refuse(id, why);
  }
  return out;
}

bool GetBool(Id id) {
  const char* v = Raw(id);
  bool out = false;
  if (!ParseBool(v, &out)) {
    char why[256];
    Why(why, sizeof why, "\"%s\" is not 0 or 1", v);
    Refuse(id, why);
  }
  return out;
}

const char* GetString(Id id) { return Raw(id); }

int GetIntList(Id id, s64* out, int max) {
  int n = 0;
  char why[256];
  if (!ForEachListed(kRows[id], Raw(id), why, sizeof why, [&](s64 v) {
        if (n < max) out[n] = v;
        ++n;
      }))
    Refuse(id, why);
  return n < max ? n : max;
}

void Set(Id id, const char* value) {
  Load();
  if (!value) {
    gOverride[id] = nullptr;
    return;
  }
  std::snprintf(gOverrideText[id], sizeof gOverrideText[id], "%s", value);
  gOverride[id] = gOverrideText[id];
}

void ResetOverrides() {
  for (auto& o : gOverride) o = nullptr;
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: fitness [platform options] [game arguments]\n"
               "Game arguments: -path=FOLDER (the content root inside the disc, default \".\"), -server=NAME (ignored).\n"
               "Platform options, as --name=VALUE or --name VALUE (also from the environment as PLATFORM_NAME=value):\n");
  for (int i = 0; i < kCount; ++i) {
    const Row& r = kRows[i];
    char env[96];
    EnvName(r.name, env, sizeof env);
    std::fprintf(out, "  --%s=VALUE\n      %s (default \"%s\"", r.name, r.help, r.def);
    if (*r.range) std::fprintf(out, "; %s %s", r.kind == Kind::IntList ? "each in" : "in", r.range);
    if (r.kind == Kind::Bool) std::fprintf(out, "; 0 or 1");
    std::fprintf(out, "; %s)\n", env);
  }
  std::fprintf(out, "  --help, -h\n      print this and exit\n");
}

namespace {

// The game's content root must be a relative folder inside the disc.
void CheckContentRoot(const char* path) {
  char msg[2 * PATH_MAX + 128];
  bool outside = path[0] == '/';
  for (const char* p = path; *p && !outside;) {
    size_t n = std::strcspn(p, "/");
    if (n == 2 && p[0] == '.' && p[1] == '.') outside = true;
    p += n;
    if (*p == '/') ++p;
  }
  char host[PATH_MAX];
  struct stat st;
  if (outside) {
    std::snprintf(msg, sizeof msg, "game argument \"-path=%s\": the content root must be a folder inside the disc (no leading '/', no \"..\")", path);
  } else if (std::snprintf(host, sizeof host, "%s/%s", GetString(DiscRoot), *path ? path : ".") >= static_cast<int>(sizeof host) ||
             ::stat(host, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::snprintf(msg, sizeof msg, "game argument \"-path=%s\": \"%s\" is not a folder on the disc", path, host);
  } else {
    return;
  }
  Platform::Stop(msg, kExitBadSetting);
}

// Whether a setting has a value other than its default.
bool Given(Id id) {
  Load();
  return gOverride[id] || gFromCmdline[id] || gFromEnv[id];
}

// The files the program needs from the disc, under the content root. The
// disc folder's default is the current one, so a program started elsewhere
// than in a disc is told which option it lacks.
void CheckDiscFiles(const char* contentRoot, const char* const* names) {
  const char* disc = GetString(DiscRoot);
  for (const char* const* name = names; name && *name; ++name) {
    char host[PATH_MAX];
    struct stat st;
    const bool fits = std::snprintf(host, sizeof host, "%s/%s/%s", disc, contentRoot, *name) < static_cast<int>(sizeof host);
    if (fits && ::stat(host, &st) == 0 && S_ISREG(st.st_mode) && ::access(host, R_OK) == 0) continue;
    char shown[PATH_MAX];
    if (std::strcmp(contentRoot, ".") == 0) std::snprintf(shown, sizeof shown, "%s", *name);
    else std::snprintf(shown, sizeof shown, "%s/%s", contentRoot, *name);
    char msg[2 * PATH_MAX + 512];
    if (Given(DiscRoot)) {
      std::snprintf(msg, sizeof msg, "%s: the folder \"%s\" is not a disc: it holds no \"%s\"", Label(DiscRoot).c_str(),
                    disc, shown);
    } else {
      char cwd[PATH_MAX];
      if (!::getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, "%s", disc);
      std::snprintf(msg, sizeof msg,
                    "platform setting \"disc-root\" is missing: without it the disc is the current folder \"%s\", "
                    "which holds no \"%s\"; give the disc's folder with --disc-root=FOLDER",
                    cwd, shown);
    }
    Platform::Stop(msg, kExitBadSetting);
  }
}

// One program at a time writes a storage folder: the folder stays locked
// until the process ends.
void LockStorage() {
  const char* folder = GetString(NandRoot);
  if (LockFolder(folder)) return;
  const int e = errno;
  char msg[PATH_MAX + 512];
  if (e == EWOULDBLOCK) {
    std::snprintf(msg, sizeof msg,
                  "%s: the storage folder \"%s\" is in use by another program running "
                  "now; give each program a storage folder of its own",
                  Label(NandRoot).c_str(), folder);
  } else {
    std::snprintf(msg, sizeof msg, "%s: cannot lock the storage folder \"%s\": %s", Label(NandRoot).c_str(), folder,
                  std::strerror(e));
  }
  Platform::Stop(msg, kExitBadSetting);
}

// The title's home folder, where the game keeps its saves, is checked as
// the storage folder is: a save that could never be written fails the start
// rather than the end of a workout. A file in the way of one of the
// storage's own folders beside it (a stray "tmp") is named the same way,
// before anything in the storage is read or written.
void CheckStorageFolders() {
  const char* root = GetString(NandRoot);
  char home[PATH_MAX];
  const unsigned id = static_cast<unsigned>(GetInt(NandTitleId));
  if (std::snprintf(home, sizeof home, "%s/title/00010000/%08x/data", root, id) >= PATH_MAX) return;
  char failed[PATH_MAX];
  char msg[2 * PATH_MAX + 512];
  if (!MakeWritableFolder(home, failed, sizeof failed)) {
    const int e = errno;
    if (std::strcmp(failed, home) == 0)
      std::snprintf(msg, sizeof msg, "%s: cannot write in the storage's home folder \"%s\": %s",
                    Label(NandRoot).c_str(), home, std::strerror(e));
    else
      std::snprintf(msg, sizeof msg,
                    "%s: cannot make the storage's home folder \"%s\": \"%s\": %s", Label(NandRoot).c_str(), home,
                    failed, std::strerror(e));
    Platform::Stop(msg, kExitBadSetting);
  }
  for (const char* name : NAND::kStorageFolders) {
    char folder[PATH_MAX];
    if (std::snprintf(folder, sizeof folder, "%s/%s", root, name) >= PATH_MAX) return;
    struct stat st;
    if (::lstat(folder, &st) == 0 && !S_ISDIR(st.st_mode)) {
      std::snprintf(msg, sizeof msg,
                    "%s: \"%s\" is a file where the storage keeps its folder \"%s\": "
                    "move it out of the storage folder",
                    Label(NandRoot).c_str(), folder, name);
      Platform::Stop(msg, kExitBadSetting);
    }
  }
}

}  // namespace

void ReadCommandLine(int argc, char** argv, const char* const* discFiles) {
  Load();
  const char* contentRoot = nullptr;
  for (int a = 1; a < argc; ++a) {
    if (IsHelp(argv[a])) {
      PrintHelp(stdout);
      std::fflush(stdout);
      std::exit(0);
    }
    if (std::strncmp(argv[a], "-path=", 6) == 0) contentRoot = argv[a] + 6;
  }
  ScanOptions(argc, argv, [](const char* msg) { Platform::Stop(msg, kExitBadSetting); });
  // Every value, wherever it came from, is checked now, so a typo fails at
  // start rather than in the middle of a run. Folders are made only once
  // everything else is right, so a refused start leaves nothing behind.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kCount; ++i) {
      const Id id = static_cast<Id>(i);
      const bool makes = KindOf(id) == Kind::Storage || KindOf(id) == Kind::OptionalStorage;
      if (makes != (pass == 1)) continue;
      char why[768];
      if (!CheckValue(id, Raw(id), why, sizeof why)) Refuse(id, why);
    }
    if (pass > 0) break;
    if (contentRoot) CheckContentRoot(contentRoot);
    CheckDiscFiles(contentRoot ? contentRoot : ".", discFiles);
  }
  LockStorage();
  CheckStorageFolders();
}

}  // namespace Platform::Settings
