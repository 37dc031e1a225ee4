/*
 * Keeps the registered player world in a service slot and hands it out.
 */
#include "Game/Player/zPlayerWorld.h"

#include "Game/App/zServiceSlot.h"

namespace {
zServiceSlot<zPlayerWorld> gWorld;
}  // namespace

void zPlayerWorldRegister(zPlayerWorld* world) { gWorld.Set(world, "PlayerWorld"); }
zPlayerWorld& zPlayerWorldGet() { return gWorld.Get(); }
