#include "Game/Player/zPlayerWorld.h"

namespace {
zPlayerWorld gDefault;
zPlayerWorld* gWorld = &gDefault;
}  // namespace

void zPlayerWorldRegister(zPlayerWorld* world) { gWorld = world ? world : &gDefault; }
zPlayerWorld& zPlayerWorldGet() { return *gWorld; }
