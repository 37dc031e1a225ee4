// The start-up configuration: one static record of sizes, paths and file
// names, with defaults until the command line changes them.
//
//   System::LoadDefaultStartupConfig();
//   System::SetContentRoot("content");           // "-path=content"
//   const char* root = System::config->io.mediaIO.contentRoot;
#pragma once

namespace System {

struct StartupConfig {
  struct Mem {
    struct SystemMem {
      int threadStack;       // the main thread's scratch stack
      int debugThreadStack;
    } system;
    struct GraphicsMem {
      int sysStack;
      int threadStack;
      int debugThreadStack;
      int channel;
      int postRenderChannel;
      int limbo;
    } graphics;
  } mem;
  struct IO {
    struct MediaIO {
      const char* contentRoot;  // root of the content files on the disc
      const char* contentPatchRoot;
      char pathDelim;
    } mediaIO;
  } io;
  struct Loader {
    const char* bootINIFile;
    const char* domainPathDB;
    const char* configWidgetPF;
    int maxPackBlobs;
  } loader;
};

// The active configuration; it holds the defaults from the start.
extern StartupConfig* config;

// Sets every field to its default.
void LoadDefaultStartupConfig();
// Replaces the content root with the given string (not copied).
void SetContentRoot(const char* root);

}  // namespace System
