/*
 * Keeps one mutable configuration record that starts as a copy of constant defaults and is reached
 * through a pointer; reloading the defaults also undoes a changed content root.
 */
#include "Engine/System/StartupConfig.h"

namespace System {

namespace {

constexpr StartupConfig kDefaults = {
    {{0x100000, 0x20000}, {0, 0x4C0000, 0x20000, 0x300000, 0x100000, 0x80000}},
    {{".", ".", '/'}},
    {"boot.ini", "domainUID.dir", "Game.KZ", 100000},
};

StartupConfig gConfig = kDefaults;

}  // namespace

StartupConfig* config = &gConfig;

void LoadDefaultStartupConfig() {
  gConfig = kDefaults;
  config = &gConfig;
}

void SetContentRoot(const char* root) { config->io.mediaIO.contentRoot = root; }

}  // namespace System
