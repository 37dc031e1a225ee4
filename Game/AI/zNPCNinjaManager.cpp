/*
 * Gives one NPC at a time the right to attack in each slot and keeps the others waiting in order.
 * A request is granted when the slot is free and either nobody waits or the asker heads the queue;
 * other askers are queued and must repeat the request between steps to keep their place. Timestep
 * ends attacks that run out of time or whose release delay has passed.
 */
#include "Game/AI/zNPCManager.h"

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < zNPCNinjaManager::kSlots; }

}  // namespace

void zNPCNinjaManager::ModulePrepUse() {
  flg_updateWhenPaused = 0;
  flg_updateInCinematic = 0;
  for (int s = 0; s < kSlots; ++s) {
    waitingCount[s] = 0;
    curAttacker[s] = nullptr;
    remainingAttackTime[s] = delayReleaseTime[s] = 0.0f;
  }
}

bool zNPCNinjaManager::RequestAttack(const zNPCBase* npc, int slot, float duration) {
  return gNPCNinjaManager._RequestAttack(npc, slot, duration);
}

void zNPCNinjaManager::ReleaseAttack(const zNPCBase* npc, int slot, float delay) {
  gNPCNinjaManager._ReleaseAttack(npc, slot, delay);
}

bool zNPCNinjaManager::_RequestAttack(const zNPCBase* npc, int slot, float duration) {
  if (!npc || !ValidSlot(slot)) return false;
  if (curAttacker[slot]) {
    // A repeated request by the holder succeeds without renewing its time; once a delayed release
    // is running, the holder queues like any other NPC.
    if (curAttacker[slot] == npc && delayReleaseTime[slot] <= 0.0f) return true;
    _AddToWaitingQueue(npc, slot);
    return false;
  }
  if (waitingCount[slot] > 0) {
    if (waitingQueue[slot][0].requestor != npc) {
      _AddToWaitingQueue(npc, slot);
      return false;
    }
    NinjaSlot* q = waitingQueue[slot];
    for (int i = 1; i < waitingCount[slot]; ++i) q[i - 1] = q[i];
    --waitingCount[slot];
  }
  curAttacker[slot] = npc;
  remainingAttackTime[slot] = duration;
  return true;
}

void zNPCNinjaManager::_AddToWaitingQueue(const zNPCBase* npc, int slot) {
  NinjaSlot* q = waitingQueue[slot];
  for (int i = 0; i < waitingCount[slot]; ++i) {
    if (q[i].requestor == npc) {
      q[i].requestedThisFrame = 1;
      return;
    }
  }
  // With a full queue the request leaves no trace, so the NPC has to ask again later.
  if (waitingCount[slot] < kQueueLength) q[waitingCount[slot]++] = {npc, 1};
}

void zNPCNinjaManager::_ReleaseAttack(const zNPCBase* npc, int slot, float delay) {
  if (!ValidSlot(slot) || !npc || curAttacker[slot] != npc) return;
  if (delay <= 0.0f)
    Free(slot);
  else
    delayReleaseTime[slot] = delay;
}

void zNPCNinjaManager::Free(int slot) {
  curAttacker[slot] = nullptr;
  delayReleaseTime[slot] = 0.0f;
}

void zNPCNinjaManager::Timestep(float dt) {
  for (int s = 0; s < kSlots; ++s) {
    if (curAttacker[s]) {
      remainingAttackTime[s] -= dt;
      // Free also zeroes the release delay, so the test below can't free the slot twice.
      if (remainingAttackTime[s] < 0.0f) Free(s);
      if (delayReleaseTime[s] > 0.0f) {
        delayReleaseTime[s] -= dt;
        if (delayReleaseTime[s] < 0.0f) Free(s);
      }
    }
    // Only the NPCs that asked again since the last step keep their place.
    NinjaSlot* q = waitingQueue[s];
    int kept = 0;
    for (int i = 0; i < waitingCount[s]; ++i)
      if (q[i].requestedThisFrame) q[kept++] = {q[i].requestor, 0};
    waitingCount[s] = kept;
  }
}
