#include "Game/Player/zCombat.h"

Vuva::DamageStruct SetupDamageInfo(float damage, u32 source, u32 subType, u32 flags) {
  Vuva::DamageStruct d{};
  d.Damage = damage;
  d.HitSource = source;
  d.HitSourceSubType = subType;
  d.DamageModifierFlags = flags;
  return d;
}

zCombatDamageInfo::zCombatDamageInfo(xBase* f, const Vuva::DamageStruct& damage, const xVec3& kb,
                                     const xVec3& location, const xVec3& normal, u32 attack)
    : from(f),
      criticalDamage(damage.Damage),
      damageInfo(damage),
      knockback(kb),
      hitLocation(location),
      hitNormal(normal),
      attackID(attack) {}

namespace {
bool SettingsAllOpen(const Vuva::DamageMult& m) {
  for (const auto& w : m.MatchDamageSettings.words)
    if (static_cast<u32>(w) != 0) return false;
  return static_cast<u32>(m.ElementalMatch) == 0;
}
}  // namespace

float zCombat::GetAppliedDamage(xEnt*, const zCombatDamageInfo& info, const Vuva::DamageMult* mults, u32 count,
                                Vuva::MatchSettings& outMatch, Vuva::DamageModifiers& outMods, bool& outHasValues) {
  outHasValues = false;
  const float base = info.damageInfo.Damage;
  const u32 source = info.damageInfo.HitSource;
  for (int pass = 0; pass < 2 && mults; ++pass)
    for (u32 i = 0; i < count; ++i) {
      const Vuva::DamageMult& m = mults[i];
      const u32 type = m.SourceType;
      const bool candidate = pass == 0 ? (type != Vuva::eHitSourceGENERAL && type == source)
                                       : type == Vuva::eHitSourceGENERAL;
      if (!candidate || !SettingsAllOpen(m)) continue;
      outMatch = m.MatchDamageSettings;
      outMods = m.DamageMods;
      outHasValues = true;
      return base * static_cast<float>(m.DamageMods.DamageMultiplier);
    }
  return base;
}
