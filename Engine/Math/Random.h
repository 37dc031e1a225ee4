// The state of the engine's Mersenne Twister (MT19937).
//
// The engine seeds its one generator at start-up and draws nothing from it;
// the game layer has a generator of its own.
//
//   Math::RandomTwist::MakeSeed(rng.seed, 824465048);
#pragma once

#include "Platform/Types.h"

namespace Math {

struct RandomTwist {
  static constexpr int kStateWords = 624;

  struct SeedType {
    s32 index;              // position of the next state word; 624 = twist not yet run
    u32 v[kStateWords];     // state words
  };

  SeedType seed;

  // The published MT19937 initialisation from a 32-bit seed.
  static void MakeSeed(SeedType& seed, u32 s);
};

}  // namespace Math
