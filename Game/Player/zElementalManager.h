// Elemental damage a character took recently, kept by players and NPCs
// alike: up to 32 hits of fire, ice or electricity with their ages, hits of
// one element in one frame merged into one entry. Once enough damage of an
// element lies within a window, the character is affected by it for a
// while; when that time runs out every recorded hit is forgotten. While an
// element is active its hits are not recorded and no entry ages.
//
//   manager.Init();
//   manager.AddElementalDamage(Vuva::eHitSourceMIRB_Fire, 10.0f);
//   manager.Update(dt);
//   if (manager.AffectedByElemental(Vuva::eElementalFire, 20.0f, 1.0f, 3.0f)) ...  // burning for 3 s
//
// Main thread only.
#pragma once

#include "Engine/Util/CircularQueue.h"
#include "Game/Player/zCombat.h"

struct zElementalDamage {
  Vuva::eElemental m_type;
  float m_damage;
  float m_age;  // seconds
};

struct zElementalManager {
  static constexpr u32 kCapacity = 32;
  static constexpr float kInactive = -1.0f;

  zElementalManager() : m_elementalDamage(m_elementalDamageArray, kCapacity) { Init(); }
  zElementalManager(const zElementalManager&) = delete;
  zElementalManager& operator=(const zElementalManager&) = delete;

  // No recorded hit; no element active.
  void Init() { ClearElementalDamage(); }
  void ClearElementalDamage();
  // The seconds left of ice or electricity; any other word gives fire's.
  float& GetAssociatedTime(Vuva::eElemental type);
  // The element of a hit source (electrical, fire and frost hits); false
  // for any other source.
  static bool GetElementalType(Vuva::eHitSource source, Vuva::eElemental& out);
  // Nothing for a source that is not elemental or while its element is
  // active; otherwise merged into this frame's entry of the element, or a
  // new entry (dropping the oldest when all 32 are used).
  void AddElementalDamage(Vuva::eHitSource source, float damage);
  // The first active element of fire, ice, electricity counts down (all
  // cleared when it runs out); with none active, every entry ages.
  void Update(float dt);
  // The damage of the element's entries not older than window seconds.
  float GetTotalElementalDamage(Vuva::eElemental type, float window) const;
  // True while the element is active; otherwise, when at least
  // damageRequired lies within the window, the element becomes active for
  // duration seconds (true); else false.
  bool AffectedByElemental(Vuva::eElemental type, float damageRequired, float window, float duration);
  bool IsActive(Vuva::eElemental type) { return GetAssociatedTime(type) >= 0.0f; }

  zElementalDamage m_elementalDamageArray[kCapacity] = {};
  Util::CircularQueue<zElementalDamage> m_elementalDamage;  // oldest first, over the array
  float m_fireActiveTime = kInactive;
  float m_iceActiveTime = kInactive;
  float m_electricityActiveTime = kInactive;
};
