// Console operating-system calls: report output, panics, threads, their
// specific values, mutexes and conditions, the time base and the memory
// arenas.
//
// This is the console-facing face of the OS stand-in; start-up settings and
// test hooks are in Platform/OS/OSHost.h.
#pragma once

#include "Platform/Types.h"

typedef s64 OSTime;  // time-base ticks (see "Time base" below)
typedef u32 OSTick;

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
// Threads
//
// The console runs one thread at a time by priority. Here every created
// thread is a real host thread running on the stack its creator gives it;
// the priority is recorded in the thread record (and answered by
// OSGetThreadPriority) but does not change host scheduling, so code must not
// rely on a higher-priority thread running first: it synchronises with
// mutexes and conditions, as the engine's threads do.
//
//   OSThread* t = ...;   // a zeroed record the caller owns
//   OSCreateThread(t, Entry, arg, stackTop, stackSize, 16, 0);   // suspended
//   OSResumeThread(t);                                           // runs Entry(arg)
//   OSJoinThread(t, &result);                                    // waits for the end

struct OSThreadHost;

typedef s32 OSPriority;
typedef void* (*OSThreadStartFunction)(void* param);

#define OS_PRIORITY_MIN 0   // most urgent
#define OS_PRIORITY_MAX 31  // least urgent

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

// Written at the lowest word of a created thread's stack; a thread that ran
// past the end of its stack has overwritten it (checked when it is joined).
#define OS_THREAD_STACK_MAGIC 0xDEADBABEu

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

// Creates a thread, suspended (suspend count 1), that will run func(param)
// on the given stack: stack is its top (highest address), stackSize its
// length in bytes. Joinable unless attr has OS_THREAD_ATTR_DETACH. Returns
// FALSE (and creates nothing) for a priority outside 0..31, a stack too
// small for the host (see OS_HOST_STACK_MIN) or a failed host thread.
BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack, u32 stackSize,
                    OSPriority priority, u16 attr);
// Decrements the suspend count; at 0 the thread runs. Returns the count it
// had before.
s32 OSResumeThread(OSThread* thread);
// Waits until the thread has ended and stores its result in *val (when val
// is not null), then forgets the host thread. A thread that was never
// resumed is ended without running. FALSE for a detached thread, the
// calling thread itself, or a record with no created thread.
BOOL OSJoinThread(OSThread* thread, void** val);
BOOL OSIsThreadTerminated(OSThread* thread);
// Gives the processor to another ready thread.
void OSYieldThread(void);
// Sleeps for a duration of the time base (in real time, whatever clock the
// time base runs on).
void OSSleepTicks(OSTime ticks);
OSPriority OSGetThreadPriority(OSThread* thread);
BOOL OSSetThreadPriority(OSThread* thread, OSPriority priority);
}

// The smallest stack a created thread may have on the host: the host's
// thread descriptor and thread-local data live at the top of the given stack,
// and host library calls (formatting, file access) need room of their own.
#define OS_HOST_STACK_MIN (64u * 1024u)

// ---------------------------------------------------------------------------
// Mutexes: recursive, owned by one thread at a time.

struct OSMutex {
  alignas(8) u8 host[40];  // the host's lock, opaque here
  OSThread* thread;        // owner, null when free
  s32 count;               // nested locks by the owner
  s32 initialised;
};

extern "C" {
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);
}

// ---------------------------------------------------------------------------
// Conditions over mutexes. OSWaitCond releases the mutex completely (however
// often its owner locked it), waits for a signal and takes the mutex back
// with the same count. OSSignalCond wakes every waiting thread; waiters check
// their condition again, as a wake-up may find it already taken.

struct OSCond {
  alignas(8) u8 host[48];  // the host's condition, opaque here
  s32 initialised;
};

extern "C" {
void OSInitCond(OSCond* cond);
void OSWaitCond(OSCond* cond, OSMutex* mutex);
// Like OSWaitCond, but gives up after `timeout` ticks of the time base (in
// real time, like OSSleepTicks): a bounded wait that a signal ends early.
// TRUE when woken by a signal, FALSE when the time ran out.
BOOL OSWaitCondTimeout(OSCond* cond, OSMutex* mutex, OSTime timeout);
void OSSignalCond(OSCond* cond);
}

// ---------------------------------------------------------------------------
// Time base: ticks at the console's timer rate (bus clock / 4).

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
