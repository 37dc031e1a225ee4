#include "Platform/Host/Settings.h"

#include "Platform/OS/OSHost.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Platform::Settings {
namespace {

struct Row {
  const char* name;
  Kind kind;
  const char* def;
  const char* help;
};

const Row kRows[kCount] = {
#define PLATFORM_SETTING(id, name, kind, def, help) {name, Kind::kind, def, help},
#include "Platform/Host/SettingsList.h"
#undef PLATFORM_SETTING
};

// The process command line, read once from /proc so that settings work before
// main runs. Nothing here allocates: the memory arenas are sized from it.
char gCmdline[65536];
const char* gFromCmdline[kCount];
const char* gFromEnv[kCount];
const char* gOverride[kCount];
char gOverrideText[kCount][256];
std::once_flag gOnce;

bool NameMatches(const char* arg, const char* name, const char** value) {
  // arg is "--name=value"
  if (std::strncmp(arg, "--", 2) != 0) return false;
  size_t n = std::strlen(name);
  if (std::strncmp(arg + 2, name, n) != 0 || arg[2 + n] != '=') return false;
  *value = arg + 3 + n;
  return true;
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
  for (size_t pos = 0; pos < used;) {
    const char* arg = gCmdline + pos;
    for (int i = 0; i < kCount; ++i) {
      const char* v;
      if (NameMatches(arg, kRows[i].name, &v)) gFromCmdline[i] = v;
    }
    pos += std::strlen(arg) + 1;
  }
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

[[noreturn]] void BadValue(Id id, const char* value) {
  char msg[512];
  std::snprintf(msg, sizeof msg, "platform setting \"%s\": malformed value \"%s\"", kRows[id].name, value);
  Platform::Stop(msg, kExitBadSetting);
}

}  // namespace

const char* Name(Id id) { return kRows[id].name; }
Kind KindOf(Id id) { return kRows[id].kind; }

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
  if (!text) return false;
  static const char* const kTrue[] = {"1", "true", "yes", "on"};
  static const char* const kFalse[] = {"0", "false", "no", "off"};
  for (const char* t : kTrue)
    if (strcasecmp(text, t) == 0) return *out = true, true;
  for (const char* f : kFalse)
    if (strcasecmp(text, f) == 0) return *out = false, true;
  return false;
}

s64 GetInt(Id id) {
  const char* v = Raw(id);
  s64 out = 0;
  if (!ParseInt(v, &out)) BadValue(id, v);
  return out;
}

bool GetBool(Id id) {
  const char* v = Raw(id);
  bool out = false;
  if (!ParseBool(v, &out)) BadValue(id, v);
  return out;
}

const char* GetString(Id id) { return Raw(id); }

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
  std::fprintf(out, "Platform options (also from the environment as PLATFORM_NAME=value):\n");
  for (int i = 0; i < kCount; ++i) {
    char env[96];
    EnvName(kRows[i].name, env, sizeof env);
    std::fprintf(out, "  --%s=VALUE\n      %s (default %s; %s)\n", kRows[i].name, kRows[i].help, kRows[i].def, env);
  }
  std::fprintf(out, "  --help\n      print these options and exit\n");
}

void ReadCommandLine(int argc, char** argv) {
  Load();
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    if (std::strcmp(arg, "--help") == 0) {
      PrintHelp(stdout);
      std::fflush(stdout);
      std::exit(0);
    }
    if (std::strncmp(arg, "--", 2) != 0) continue;  // the game's own arguments
    bool known = false;
    for (int i = 0; i < kCount && !known; ++i) {
      const char* v;
      if (!NameMatches(arg, kRows[i].name, &v)) continue;
      known = true;
      gFromCmdline[i] = v;
      // Validate now so a typo fails at start, not in the middle of a run.
      if (kRows[i].kind == Kind::Int) (void)GetInt(static_cast<Id>(i));
      if (kRows[i].kind == Kind::Bool) (void)GetBool(static_cast<Id>(i));
    }
    if (!known) {
      char msg[512];
      std::snprintf(msg, sizeof msg, "unknown platform option \"%s\" (see --help)", arg);
      Platform::Stop(msg, kExitBadSetting);
    }
  }
}

}  // namespace Platform::Settings
