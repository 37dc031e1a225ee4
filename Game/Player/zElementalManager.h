// Elemental damage a character took recently, kept by players and NPCs
// alike: 32 slots, each a damage type, its amount and its age.
//
//   manager.Init();          // every slot empty
//   manager.Update(dt);      // the used slots age
#pragma once

#include "Platform/Types.h"

struct zElementalDamage {
  u32 m_type;
  float m_damage;
  float m_age;
};
struct zElementalManager {
  zElementalDamage slots[32];
  void Init();
  void Update(float dt);
};
