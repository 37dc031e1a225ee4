// The start-up configuration: defaults for memory, content paths and the
// loader, replaced in part by the command line.
#pragma once

#include "Platform/Types.h"

namespace System {

struct StartupConfig {
  struct Mem {
    struct System {
      u32 threadStack;       // main thread's scratch stack
      u32 debugThreadStack;  // passed beside it, not used
    } system;
    struct Graphics {
      u32 sysStack;
      u32 threadStack;
      u32 debugThreadStack;
      u32 channel;
      u32 postRenderChannel;
      u32 limbo;
    } graphics;
  } mem;
  struct IO {
    struct MediaIO {
      const char* contentRoot;
      const char* contentPatchRoot;
      char pathDelim;
    } mediaIO;
  } io;
  struct Loader {
    const char* bootINIFile;
    const char* domainPathDB;
    const char* configWidgetPF;
    u32 maxPackBlobs;
  } loader;
  struct WiiDebug {
    bool enabled;
  } wiiDebug;
};

// The active configuration (filled by LoadDefaultStartupConfig).
extern StartupConfig* config;

void LoadDefaultStartupConfig();
// Replaces the content root with the given pointer (the text is not copied).
void SetContentRoot(const char* root);

}  // namespace System
