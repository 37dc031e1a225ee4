// The console's two memory arenas, reserved at fixed addresses below 2 GB so
// that every address the system hands out fits a 32-bit word.
#include "Platform/Host/Settings.h"
#include "Platform/MEM/MEM.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

namespace {

// The host places the program's break heap at a random address up to 1 GB
// above the program, so the arenas sit above that and end at 2 GB.
constexpr uintptr_t kMem1Base = 0x44000000u;  // up to 192 MB
constexpr uintptr_t kMem1Max = 0x0C000000u;
constexpr uintptr_t kMem2Base = 0x50000000u;  // up to 768 MB, ending at 2 GB
constexpr uintptr_t kMem2Max = 0x30000000u;

struct Arena {
  void* lo = nullptr;
  void* hi = nullptr;
};
Arena gMem1, gMem2;
std::once_flag gOnce;

void Reserve(Arena& a, uintptr_t base, uintptr_t maxSize, Platform::Settings::Id setting, const char* name) {
  // Arenas are reserved before main reads the command line, so the size is
  // checked against its range here.
  char why[256];
  if (!Platform::Settings::CheckValue(setting, Platform::Settings::GetString(setting), why, sizeof why))
    Platform::Settings::Refuse(setting, why);
  s64 size = Platform::Settings::GetInt(setting);
  if (static_cast<u64>(size) > maxSize) Platform::Settings::Refuse(setting, "larger than the arena's address range");
  size &= ~static_cast<s64>(0xFFFF);
  void* p = ::mmap(reinterpret_cast<void*>(base), static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != base) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "cannot reserve the %s arena at %#lx (%s)", name, static_cast<unsigned long>(base),
                  std::strerror(errno));
    Platform::Stop(msg, Platform::kExitPanic);
  }
  a.lo = p;
  a.hi = static_cast<char*>(p) + size;
}

void ReserveBoth() {
  Reserve(gMem1, kMem1Base, kMem1Max, Platform::Settings::Mem1Size, "MEM1");
  Reserve(gMem2, kMem2Base, kMem2Max, Platform::Settings::Mem2Size, "MEM2");
}

void Ensure() { std::call_once(gOnce, ReserveBoth); }

}  // namespace

namespace Platform {

void ReportArenaHighWater() {
  if (!gMem1.lo) return;
  // Each arena's heap starts at its low end.
  const Arena* arenas[] = {&gMem1, &gMem2};
  const s64 sizes[] = {Settings::GetInt(Settings::Mem1Size), Settings::GetInt(Settings::Mem2Size)};
  char line[160];
  int n = std::snprintf(line, sizeof line, "platform: the arenas' high-water marks:");
  for (int i = 0; i < 2; ++i) {
    MEMHeapHandle heap = MEMFindContainHeap(arenas[i]->lo);
    if (!heap) return;
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s MEM%d %.1f of %.1f MB", i ? "," : "", i + 1,
                       MEMGetHighWaterForExpHeap(heap) / 1048576.0, static_cast<double>(sizes[i] & ~s64{0xFFFF}) / 1048576.0);
  }
  OSReport("%s\n", line);
}

}  // namespace Platform

extern "C" {

void* OSGetMEM1ArenaLo(void) { return Ensure(), gMem1.lo; }
void* OSGetMEM1ArenaHi(void) { return Ensure(), gMem1.hi; }
void* OSGetMEM2ArenaLo(void) { return Ensure(), gMem2.lo; }
void* OSGetMEM2ArenaHi(void) { return Ensure(), gMem2.hi; }
void OSSetMEM1ArenaLo(void* addr) { Ensure(), gMem1.lo = addr; }
void OSSetMEM1ArenaHi(void* addr) { Ensure(), gMem1.hi = addr; }
void OSSetMEM2ArenaLo(void* addr) { Ensure(), gMem2.lo = addr; }
void OSSetMEM2ArenaHi(void* addr) { Ensure(), gMem2.hi = addr; }

}  // extern "C"
