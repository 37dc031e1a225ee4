// The rain's splash effect and the script spawn-point pool it comes from.
// The pool is not part of the game yet: no spawn point is given, so the rain
// runs without its splash. Where the pool lands, these three take a spawn
// point by name and start it with the resource, place it with its emit
// rate scaled, and give it back.
#include "Game/Effects/zRain.h"

namespace Rain::Splash {

void* Take(const char*, xBase*) { return nullptr; }
void Place(void*, const xMat4x3&, float) {}
void Return(void*) {}

}  // namespace Rain::Splash
