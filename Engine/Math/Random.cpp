/*
 * Expands a seed into the state words; adding i keeps seed 0 from giving all zeros.
 */
#include "Engine/Math/Random.h"

namespace Math {

void RandomTwist::MakeSeed(SeedType& seed, u32 s) {
  seed.v[0] = s;
  for (int i = 1; i < kStateWords; ++i) {
    const u32 prev = seed.v[i - 1];
    seed.v[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<u32>(i);
  }
  seed.index = kStateWords;
}

}  // namespace Math
