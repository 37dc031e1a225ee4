// The records of damage an NPC takes and deals, filled from the combat
// system's hit record.
#pragma once

#include "Game/Player/zCombat.h"

class zNPCBase;

enum eNPCHitReaction : u32 {
  eNPCHitReaction_Unknown = 0,
  eNPCHitReaction_Block = 1,
  eNPCHitReaction_Ignore = 2,
  eNPCHitReaction_Damage = 3,
  eNPCHitReaction_InstaDeath = 4,
};

// One hit an NPC took.
struct zNPCGetsDamageInfo {
  static constexpr u32 kFlagAtModel = 0x10;   // the effect plays at the model, not the hit location
  static constexpr u32 kFlagNoHitFX = 0x400;  // no hit effect

  // From the hit record: flags, source, target, knockback, location and hit
  // spot; damageHP the NPC's combat component's applied damage (the raw
  // damage without one); the reaction and remaining hit points as given.
  void SetFromCombatDamageInfo(xEnt* npcEnt, const zCombatDamageInfo& info, eNPCHitReaction reaction,
                               float remaining);

  u32 flags = 0;
  bool m_firstDOT = false;
  bool m_hasMatchDamageSettings = false;
  Vuva::MatchSettings m_matchDamageSettings{};
  Vuva::DamageModifiers m_damageMods{};
  xBase* from = nullptr;
  zNPCBase* npcBase = nullptr;
  float damageHP = 0.0f;
  float remainingHP = 0.0f;
  u32 hitSource = 0;
  u32 hitSourceSubType = 0;
  u32 hitTarget = 0;
  eNPCHitReaction hitReaction = eNPCHitReaction_Unknown;
  xVec3 knockback{0, 0, 0};
  xVec3 hitLocation{0, 0, 0};
  zCombatHitSpot* hitSpot = nullptr;
  zCombatDamageInfo rawCombatDamageInfo{};
};

// One hit an NPC dealt.
struct zNPCGivesDamageInfo {
  void SetFromCombatDamageInfo(xEnt* npcEnt, xEnt* to, const zCombatDamageInfo& info);

  xEnt* toEnt = nullptr;
  zNPCBase* npcBase = nullptr;
  float damageHP = 0.0f;
  u32 hitSource = 0;
  u32 hitSourceSubType = 0;
  u32 hitTarget = 0;
};
