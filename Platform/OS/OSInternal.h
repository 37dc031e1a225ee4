// Shared between the OS stand-in's own source files; nothing else includes it.
#pragma once

struct OSThread;

namespace Platform::OSInternal {
// Makes a record the calling host thread's OSThread.
void SetCurrentThread(OSThread* thread);
}  // namespace Platform::OSInternal
