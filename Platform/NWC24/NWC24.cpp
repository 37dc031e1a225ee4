// Messaging stand-in: consoles, opening the library, error codes, scripts.
#include "Platform/Host/Settings.h"
#include "Platform/NWC24/NWC24Internal.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform::NWC24 {
namespace {

// Made on first use by SettingsConsole and deleted by Reset, so a reference taken from Current()
// must not be kept across a Reset.
Console* gSettingsConsole = nullptr;
// Null selects the settings console. It is a borrowed pointer, which DestroyConsole clears when it
// deletes that console.
Console* gCurrent = nullptr;
std::vector<Console*> gConsoles;  // made by tests

// Null paths become empty strings. The receive box is derived from the mailbox and the user id, so
// it has to be set after both.
void Configure(Console& c, const ConsoleConfig& config) {
  c.userId = config.userId;
  c.mailbox = config.mailboxDir ? config.mailboxDir : "";
  c.roster = config.rosterFile ? config.rosterFile : "";
  c.receiveBox = BoxPath(c.mailbox, c.userId);
}

Console& SettingsConsole() {
  if (!gSettingsConsole) {
    // "-22,-22,0": the first opens answer these results.
    s64 opens[64];
    const int n = Settings::GetIntList(Settings::Nwc24OpenScript, opens, 64);
    gSettingsConsole = new Console;
    ConsoleConfig config{static_cast<u64>(Settings::GetInt(Settings::Nwc24UserId)),
                         Settings::GetString(Settings::Nwc24Mailbox), Settings::GetString(Settings::Nwc24Friends)};
    Configure(*gSettingsConsole, config);
    // Code 0 lets Finish derive the error code. With "-22,-22,0" two opens fail; the 0 uses up the
    // third call's entry without failing it.
    for (int i = 0; i < n; ++i)
      gSettingsConsole->scripts[static_cast<int>(Call::OpenLib)].push_back({static_cast<NWC24Err>(opens[i]), 0});
  }
  return *gSettingsConsole;
}

}  // namespace

Console& Current() { return gCurrent ? *gCurrent : SettingsConsole(); }

// Pads the id to 16 digits: mailbox "box" and id 42 give "box/0000000000000042", and an empty
// mailbox gives "./0000000000000042". The largest u64 has 20 digits, which still fits the buffer.
std::string BoxPath(const std::string& mailbox, u64 id) {
  char name[24];
  std::snprintf(name, sizeof name, "%016llu", static_cast<unsigned long long>(id));
  std::string path = mailbox.empty() ? std::string(".") : mailbox;
  if (path.back() != '/') path += '/';
  return path + name;
}

// Counts the call, then runs at most one queued action, then takes at most one scripted result.
// Because the action runs before the script is looked at, a failure it queues on this console can
// hit this same call.
NWC24Err Begin(Console& c, Call call) {
  int i = static_cast<int>(call);
  ++c.calls[i];
  if (!c.actions[i].empty()) {
    void (*action)() = c.actions[i].front();
    // Removed before it runs, so an action can queue another for a later call.
    c.actions[i].pop_front();
    action();
  }
  if (c.scripts[i].empty()) return NWC24_OK;
  Scripted s = c.scripts[i].front();
  c.scripts[i].pop_front();
  // A scripted OK only uses up its entry: the caller goes on to its own checks, which can still
  // fail.
  if (s.err == NWC24_OK) return NWC24_OK;
  return Finish(c, s.err, s.code);
}

// Records the code NWC24GetErrorCode reports and passes err through. With code 0, an err of -22
// gives -(100000 + 22) = -100022; kNoErrorCode reports 0 although the call failed.
NWC24Err Finish(Console& c, NWC24Err err, s32 code) {
  if (err == NWC24_OK) {
    c.lastErrorCode = 0;
  } else {
    c.lastErrorCode = code == Platform::NWC24::kNoErrorCode ? 0
                      : code != 0                           ? code
                                                            : -(100000 + (err < 0 ? -err : err));
  }
  return err;
}

// The new console is not made current; UseConsole does that. It lives until DestroyConsole, as
// Reset keeps it.
Console* CreateConsole(const ConsoleConfig& config) {
  Console* c = new Console;
  Configure(*c, config);
  gConsoles.push_back(c);
  return c;
}

void DestroyConsole(Console* console) {
  if (!console) return;
  for (size_t i = 0; i < gConsoles.size(); ++i) {
    if (gConsoles[i] == console) {
      gConsoles.erase(gConsoles.begin() + static_cast<long>(i));
      break;
    }
  }
  if (gCurrent == console) gCurrent = nullptr;
  delete console;
}

void UseConsole(Console* console) { gCurrent = console; }

// The next Current() builds the settings console anew, so its open script starts over.
void Reset() {
  delete gSettingsConsole;
  gSettingsConsole = nullptr;
  gCurrent = nullptr;
  for (Console* c : gConsoles)
    for (auto& s : c->scripts) s.clear();
}

// Applies to the console current now, even if another is selected before the call comes.
void FailNext(Call call, NWC24Err err, int count, s32 errorCode) {
  Console& c = Current();
  for (int n = 0; n < count; ++n) c.scripts[static_cast<int>(call)].push_back({err, errorCode});
}

void BeforeNext(Call call, void (*action)()) { Current().actions[static_cast<int>(call)].push_back(action); }

void ClearScripts() {
  for (auto& s : Current().scripts) s.clear();
  for (auto& a : Current().actions) a.clear();
}

int CallCount(Call call) { return Current().calls[static_cast<int>(call)]; }
bool IsLibOpen() { return Current().open; }
u64 GetUserId() { return Current().userId; }
const char* GetReceiveBoxPath() { return Current().receiveBox.c_str(); }

}  // namespace Platform::NWC24

using namespace Platform::NWC24;

extern "C" {

// A scripted failure comes before the argument checks and leaves the library's open state as it
// was.
NWC24Err NWC24OpenLib(void* workMemory) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::OpenLib)) return e;
  if (!workMemory || (reinterpret_cast<uintptr_t>(workMemory) % NWC24_WORK_MEM_ALIGN) != 0)
    return Finish(c, NWC24_ERR_INVALID_VALUE);
  if (c.open) return Finish(c, NWC24_ERR_ALREADY_OPEN);
  c.open = true;
  LoadRoster(c);
  return Finish(c, NWC24_OK);
}

// Does not go through Begin, so closing is neither counted nor scripted.
NWC24Err NWC24CloseLib(void) {
  Console& c = Current();
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  c.open = false;
  return Finish(c, NWC24_OK);
}

s32 NWC24GetErrorCode(void) { return Current().lastErrorCode; }

NWC24Err NWC24Check(u32 flags) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::Check)) return e;
  if (!c.open) return Finish(c, NWC24_ERR_NOT_OPENED);
  // One bit outside NWC24_USE_MESSAGES refuses the whole request; flags of 0 pass.
  if ((flags & ~NWC24_USE_MESSAGES) != 0) {
    OSReport("NWC24Check: services 0x%x are not served here\n", flags & ~NWC24_USE_MESSAGES);
    return Finish(c, NWC24_ERR_NOT_SUPPORTED);
  }
  return Finish(c, NWC24_OK);
}

// Works whether or not the library is open.
NWC24Err NWC24GetMyUserId(u64* id) {
  Console& c = Current();
  if (NWC24Err e = Begin(c, Call::GetMyUserId)) return e;
  if (!id) return Finish(c, NWC24_ERR_INVALID_VALUE);
  *id = c.userId;
  return Finish(c, NWC24_OK);
}

}  // extern "C"
