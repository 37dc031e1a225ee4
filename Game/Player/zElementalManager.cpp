/*
 * Turns single hits into timed elemental states. Hits enter a queue whose entries age in Update;
 * AffectedByElemental sums the recent ones and, when they suffice, starts that element's timer. A
 * timer of zero or more means active, a negative one inactive, and while one runs Update counts it
 * down instead of ageing the queue.
 */
#include "Game/Player/zElementalManager.h"

void zElementalManager::ClearElementalDamage() {
  m_elementalDamage.Clear();
  m_fireActiveTime = kInactive;
  m_iceActiveTime = kInactive;
  m_electricityActiveTime = kInactive;
}

float& zElementalManager::GetAssociatedTime(Vuva::eElemental type) {
  if (type == Vuva::eElementalIce) return m_iceActiveTime;
  if (type == Vuva::eElementalElectricity) return m_electricityActiveTime;
  return m_fireActiveTime;
}

bool zElementalManager::GetElementalType(Vuva::eHitSource source, Vuva::eElemental& out) {
  switch (source) {
    case Vuva::eHitSourceMIRB_Electrical:
      out = Vuva::eElementalElectricity;
      return true;
    case Vuva::eHitSourceMIRB_Fire:
      out = Vuva::eElementalFire;
      return true;
    case Vuva::eHitSourceMIRB_Frost:
      out = Vuva::eElementalIce;
      return true;
    default:
      return false;
  }
}

void zElementalManager::AddElementalDamage(Vuva::eHitSource source, float damage) {
  Vuva::eElemental type;
  if (!GetElementalType(source, type) || IsActive(type)) return;
  for (u32 i = 0; i < m_elementalDamage.Size(); ++i) {
    zElementalDamage& e = m_elementalDamage.At(i);
    // An age of exactly 0 marks an entry added since the last ageing step, so hits of 4 and 6
    // before that step share one entry of 10.
    if (e.m_type == type && e.m_age == 0.0f) {
      e.m_damage += damage;
      return;
    }
  }
  if (m_elementalDamage.Full()) m_elementalDamage.PopFront();
  m_elementalDamage.PushBack(zElementalDamage{type, damage, 0.0f});
}

void zElementalManager::Update(float dt) {
  for (float* time : {&m_fireActiveTime, &m_iceActiveTime, &m_electricityActiveTime}) {
    if (*time < 0.0f) continue;
    *time -= dt;
    if (*time <= 0.0f) ClearElementalDamage();
    // At most one timer runs per call: with fire at 3 s and ice at 2 s, ice waits, and both end
    // when fire does, since the clear resets all three.
    return;
  }
  for (u32 i = 0; i < m_elementalDamage.Size(); ++i) m_elementalDamage.At(i).m_age += dt;
}

float zElementalManager::GetTotalElementalDamage(Vuva::eElemental type, float window) const {
  float total = 0.0f;
  for (const zElementalDamage& e : m_elementalDamage)
    if (e.m_type == type && e.m_age <= window) total += e.m_damage;
  return total;
}

bool zElementalManager::AffectedByElemental(Vuva::eElemental type, float damageRequired, float window,
                                            float duration) {
  float& time = GetAssociatedTime(type);
  if (time >= 0.0f) return true;
  if (damageRequired > GetTotalElementalDamage(type, window)) return false;
  time = duration;
  return true;
}
