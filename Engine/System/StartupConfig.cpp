#include "Engine/System/StartupConfig.h"

namespace System {

namespace {
StartupConfig gDefaultConfig;
}  // namespace

StartupConfig* config = &gDefaultConfig;

void LoadDefaultStartupConfig() {
  StartupConfig& c = gDefaultConfig;
  c.mem.system.threadStack = 0x100000;
  c.mem.system.debugThreadStack = 0x20000;
  c.mem.graphics.sysStack = 0;
  c.mem.graphics.threadStack = 0x4C0000;
  c.mem.graphics.debugThreadStack = 0x20000;
  c.mem.graphics.channel = 0x300000;
  c.mem.graphics.postRenderChannel = 0x100000;
  c.mem.graphics.limbo = 0x80000;
  c.io.mediaIO.contentRoot = ".";
  c.io.mediaIO.contentPatchRoot = ".";
  c.io.mediaIO.pathDelim = '/';
  c.loader.bootINIFile = "boot.ini";
  c.loader.domainPathDB = "domainUID.dir";
  c.loader.configWidgetPF = "Game.KZ";
  c.loader.maxPackBlobs = 100000;
  c.wiiDebug.enabled = false;
  config = &c;
}

void SetContentRoot(const char* root) { config->io.mediaIO.contentRoot = root; }

}  // namespace System
