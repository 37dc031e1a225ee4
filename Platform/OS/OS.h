// Console operating-system calls: report output, panics, threads' specific
// values, mutexes, the time base and the memory arenas.
//
// This is the console-facing face of the OS stand-in; start-up settings and
// test hooks are in Platform/OS/OSHost.h.
#pragma once

#include "Platform/Types.h"

#include <pthread.h>

// ---------------------------------------------------------------------------
// Report output and stops

extern "C" {
// Writes to the console's report output (standard error on the host).
void OSReport(const char* fmt, ...) PLATFORM_PRINTF(1, 2);
// Reports file, line and message, then stops the program (non-zero status).
PLATFORM_NORETURN void OSPanic(const char* file, int line, const char* fmt, ...) PLATFORM_PRINTF(3, 4);
// Stops the program without a further report.
PLATFORM_NORETURN void OSHalt(const char* msg);
}


// ---------------------------------------------------------------------------
// Threads (the parts every thread has; creation and scheduling are in
// Platform/OS/OSThread.h)

struct OSThreadHost;

// The console's thread record. The system allocates it (from the global
// heap), the OS fills it. Threads the host started outside the system (the
// program's main thread, test runners) get a record of their own on first use.
struct OSThread {
  u16 state;               // OS_THREAD_STATE_*
  u16 attr;                // OS_THREAD_ATTR_*
  s32 suspend;             // suspend count; runs when 0
  s32 priority;            // 0 most urgent .. 31 least
  s32 base;                // base priority
  void* stackBase;         // top of the stack (highest address)
  void* stackEnd;          // lowest address
  u32 stackSize;
  const char* name;
  void* specific[2];       // thread-specific values
  OSThreadHost* host;      // host side of the thread, null for adopted threads
};

enum {
  OS_THREAD_STATE_EXITED = 0,
  OS_THREAD_STATE_READY = 1,
  OS_THREAD_STATE_RUNNING = 2,
  OS_THREAD_STATE_WAITING = 4,
  OS_THREAD_STATE_MORIBUND = 8,
};

enum {
  OS_THREAD_ATTR_DETACH = 1,
};

#define OS_THREAD_SPECIFIC_MAX 2

extern "C" {
OSThread* OSGetCurrentThread(void);
void OSSetThreadSpecific(s32 index, void* ptr);
void* OSGetThreadSpecific(s32 index);
}

// ---------------------------------------------------------------------------
// Mutexes: recursive, owned by one thread at a time.

struct OSMutex {
  pthread_mutex_t host;
  OSThread* thread;  // owner, null when free
  s32 count;         // nested locks by the owner
  s32 initialised;
};

extern "C" {
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);
}

// ---------------------------------------------------------------------------
// Time base: ticks at the console's timer rate (bus clock / 4).

typedef s64 OSTime;
typedef u32 OSTick;

#define OS_BUS_CLOCK 243000000u
#define OS_TIMER_CLOCK (OS_BUS_CLOCK / 4)

#define OSTicksToSeconds(ticks) ((ticks) / OS_TIMER_CLOCK)
#define OSTicksToMilliseconds(ticks) ((ticks) / (OS_TIMER_CLOCK / 1000))
#define OSTicksToMicroseconds(ticks) (((ticks) * 8) / (OS_TIMER_CLOCK / 125000))
#define OSSecondsToTicks(sec) ((sec) * OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(msec) ((msec) * (OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(usec) (((usec) * (OS_TIMER_CLOCK / 125000)) / 8)

extern "C" {
OSTime OSGetTime(void);
OSTick OSGetTick(void);
}

// ---------------------------------------------------------------------------
// Memory arenas

extern "C" {
void* OSGetMEM1ArenaLo(void);
void* OSGetMEM1ArenaHi(void);
void* OSGetMEM2ArenaLo(void);
void* OSGetMEM2ArenaHi(void);
void OSSetMEM1ArenaLo(void* addr);
void OSSetMEM1ArenaHi(void* addr);
void OSSetMEM2ArenaLo(void* addr);
void OSSetMEM2ArenaHi(void* addr);
}
