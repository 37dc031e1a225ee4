// The NPC combat component: hit points, hit reactions, threshold events and
// the short list of hits the NPC took this frame. It owns the NPC's combat
// state (attack and grab tables, hit spots) and lists the NPC for the
// frame's combat step.
//
//   auto* combat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
//   combat->SetParameters(&npcTemplate->combatParams);   // before it is attached
//   combat->Attach(npc, &status);                        // then AllAttached
//   zNPCGetsDamageInfo taken;
//   if (combat->HandleNPCDamage(npc, hit, &taken)) ...   // the NPC base's damage path
//
// Main thread only.
#pragma once

#include "Game/AI/zNPCDamage.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Player/zCombat.h"
#include "Game/World/zDamageList.h"

class zNPCCombat : public zNPCComponent {
 public:
  static constexpr u32 kHitAreas = 7;
  static constexpr u32 kNoAttack = 0xFFFFFFFFu;

  void Attached(const zNPCStatus* status) override;
  void Detached(zNPCStatus* status) override;
  void Reset(const zNPCStatus* status) override;
  // Builds the combat state from the parameters: tables, hit points and one
  // automatic hit sphere; without parameters 1 hit point and no tables.
  void AllAttached() override;
  // Lists the owner for the frame's combat step.
  void PreUpdate(float dt) override;
  // The frame's hits are forgotten after their knockback is summed; the
  // owner's elemental state advances.
  void PostUpdate(float dt) override;
  // Kept only while detached.
  virtual void SetParameters(zNPCCombatParams* params);
  virtual bool IsDead() const { return baseCombat.currentHitPoints <= 0.0f; }
  virtual bool IsDamageEnabled() const { return !damageDisabled; }

  // --- Hit points ---
  float GetCurHitPoints() const { return baseCombat.currentHitPoints; }
  float GetMaxHitPoints() const { return baseCombat.maximumHitPoints; }
  float GetBuffedMaxHPScale() const { return baseCombat.buffedMaxYRScale; }
  // A value above the maximum raises the maximum with it.
  void SetCurHitPoints(float hp);
  // maximum = scale x the template's hit points; the current keeps its
  // share of the maximum.
  void ScaleHitPoints(float scale);
  void SetCurHPFromFractionOfMaxHP(float fraction) { baseCombat.currentHitPoints = GetMaxHitPoints() * fraction; }
  // Damage never takes the hit points below m; below it now, raised to it.
  void SetMinHitPoints(float m);
  void SetHitSpotsDamageScale(u8 area, float scale);
  // The hit's damage after the template's multipliers.
  float GetAppliedDamage(const zCombatDamageInfo& info, Vuva::MatchSettings& match, Vuva::DamageModifiers& mods,
                         bool& matched) const;
  virtual float GetAppliedDamage(xEnt* npcEnt, const zCombatDamageInfo& info) const;

  // --- The hits of the frame ---
  void AddToDamageList(const zNPCGetsDamageInfo& info);
  // The knockback summed, then every hit of earlier frames forgotten.
  void ClearHitList();
  u32 GetDamageCount() const { return m_damageList.GetDamageListSize(); }
  const zNPCGetsDamageInfo* GetDamageInfo(u32 i) const { return m_damageList.GetDamageInfo(i); }
  float GetDamageTotal() const;
  bool HitByType(u32 hitSource) const;
  bool HitMatchesAnyDamageModifierFlags(u32 mask) const;
  bool HitInArea(u8 area) const;
  // Whether area took the most damage through hit spots (the first area to
  // reach the greatest sum leads); hit areas above 6 are not counted.
  bool MostDamageInArea(u8 area) const;
  void UpdateKnockbackVector();
  xVec3 GetMostRecentKnockbackVector();
  void ClearElementalDamage();

  // --- Hits ---
  eNPCHitReaction FindHitReaction(xEnt* npcEnt, const zCombatDamageInfo& info) const;
  eNPCHitReaction FindHitReaction(u32 hitSource) const;
  // The combat side of a hit on the owner; true when it is taken (the
  // record is filled then).
  virtual bool HandleNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info, zNPCGetsDamageInfo* out);

  zCombat* GetCombat() { return &baseCombat; }
  const zNPCCombatParams* GetParameters() const { return parameters; }

  u32 attackID = kNoAttack;
  zCombat baseCombat;
  zCombatHitSpot** hitSpots = nullptr;
  u16 hitSpotCount = 0;
  s32 hitSpotGroup = 0;
  zNPCCombatParams* parameters = nullptr;
  xVec3 mostRecentKnockbackVector{0, 0, 0};
  bool hitsDisabled = false;
  bool damageDisabled = false;
  float minHitPoints = 0.0f;
  zDamageList m_damageList;
};

// Whether the hit is damage over time still running.
bool zCombatDamageInfoIsDOT(const zCombatDamageInfo& info);
