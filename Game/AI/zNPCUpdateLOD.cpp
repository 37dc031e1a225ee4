/*
 * Chooses which NPCs are active, by their distance from cameras and players and within a fixed
 * budget, and works out the calls that bring each one to its chosen state. AssignLODStatus goes
 * over the scene's NPCs and leaves its verdict in npcNeedsToBeActivated. CheckLOD then compares
 * that flag and the cinematic pause rules with the NPC's present state, and returns what to call
 * without calling it. AssignLODStatus therefore has to run first, or CheckLOD acts on an old
 * verdict.
 */
#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSceneObjects.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"

#include <cmath>
#include <cstdlib>

namespace {

// Every viewer's position: the cameras of the active viewports, then the
// active players; fn answers true to stop.
template <class Fn>
bool ForEachViewer(Fn&& fn) {
  const int viewports = zViewportGetActiveCount();
  for (int i = 0; i < viewports; ++i)
    if (const zCam* cam = zViewportGetCamera(i))
      if (fn(cam->mat.pos)) return true;
  if (const zPlayerContainer* players = globals.players)
    for (int i = 0; i < players->numPlayers; ++i)
      if (const zNetPlayer* p = (*players)[i]; p && p->IsActive())
        if (fn(p->GetPosition())) return true;
  // Also the answer when there are no viewers: no NPC then passes a cylinder test, and
  // GetClosestViewerDist returns its start value, about 1e19.
  return false;
}

struct NPCDistancePair {
  zNPCBase* npc;
  float distance;
};

int CompareNPCDistancePair(const void* a, const void* b) {
  const float da = static_cast<const NPCDistancePair*>(a)->distance;
  const float db = static_cast<const NPCDistancePair*>(b)->distance;
  // Nearest first. Returning the difference as an int would make 2.3 and 2.7 equal, so the order
  // is tested explicitly.
  return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace

u32 zNPCUpdateLOD::GetLODType() const { return globals.isCameraTopDown ? lodTypeTopDown : lodType; }

const Vuva::LODTypeCylinder* zNPCUpdateLOD::GetLODCylinder() const {
  return globals.isCameraTopDown ? lodCylinderTopDown : lodCylinder;
}

bool zNPCUpdateLOD::IsInsideUpdateRange(const xVec3& npcPos, const xVec3& viewerPos, float s) const {
  const Vuva::LODTypeCylinder* c = GetLODCylinder();
  // Without a cylinder to test, distance does not limit the NPC and every viewer counts as in
  // range.
  if (GetLODType() != Vuva::eNPCLODType_LODCylinder || !c) return true;
  const float dx = viewerPos.x - npcPos.x, dz = viewerPos.z - npcPos.z;
  const float d2 = dx * dx + dz * dz;
  const float r = c->Radius * s;
  const float dy = viewerPos.y - npcPos.y;
  // The cylinder stands upright around the NPC, and its edge counts as inside: with a radius of 10
  // and s of 1, a viewer 6 and 8 away in x and z gives 100 <= 100. HeightUp limits viewers above
  // the NPC, HeightDown those below.
  return d2 <= r * r && dy >= -(c->HeightDown * s) && dy <= c->HeightUp * s;
}

bool zNPCUpdateLOD::CheckAgainstViewers(const xVec3& pos, int enlarged) const {
  // An NPC that is already active is tested with a scaled cylinder; a factor above 1 keeps one
  // standing at the edge from switching on and off.
  const float s = enlarged ? kActiveBonus : 1.0f;
  return ForEachViewer([&](const xVec3& viewer) { return IsInsideUpdateRange(pos, viewer, s); });
}

float zNPCUpdateLOD::GetClosestViewerDist(const xVec3& pos) {
  float best = 1e38f;
  ForEachViewer([&](const xVec3& viewer) {
    const float d2 = (viewer - pos).length2();
    if (d2 < best) best = d2;
    // Returning false keeps the walk going, so all viewers are compared. Squares are enough for
    // that, and one root is taken at the end.
    return false;
  });
  return std::sqrt(best);
}

// Answers 0 for inactive, 1 for active regardless of distance, and 2 for a candidate that still
// has to win a place in AssignLODStatus. One of its points near one viewer is enough for 2.
int zNPCUpdateLOD::DoesNPCNeedToBeActive() const {
  if (!owner) return 0;
  const bool activated = owner->IsActivated();
  if (!owner->present || (owner->baseFlags & 0x200)) return 0;
  if (GetLODType() == Vuva::eNPCLODType_LODAlwaysUpdate) return 1;
  xVec3 points[4];
  const int n = owner->GetNPCLODPositions(points);
  for (int i = 0; i < n && i < 4; ++i)
    if (CheckAgainstViewers(points[i], activated ? 1 : 0)) return 2;
  return 0;
}

// Pauses apply only in a pure cinematic. The always flag is tested before the never flag and wins
// if both are set; with neither, the asset's flag bit decides, and an NPC without an asset is
// paused. The owner must not be null, which CheckLOD ensures.
bool zNPCUpdateLOD::DoesNPCNeedToBePaused(int) const {
  if (!zGameIsInPureCinematic()) return false;
  if (!globals.runningCinematic) return true;
  if (owner->updateInCinematicAlways) return false;
  if (owner->updateInCinematicNever) return true;
  const Vuva::NPCAsset* asset = owner->GetNPCAsset();
  return !(asset && (static_cast<u32>(asset->EnemyFlags) & 0x2));
}

zNPCUpdateLODResult zNPCUpdateLOD::CheckLOD() {
  zNPCUpdateLODResult r;
  if (!owner) return r;
  const bool activated = owner->IsActivated();
  const bool paused = owner->paused;
  const bool needPause = DoesNPCNeedToBePaused(0);
  const bool needActive = npcNeedsToBeActivated;
  if (activated == needActive && paused == needPause) {
    // Nothing has to change: 0 means the NPC is running, 1 that it is inactive or paused.
    r.result = needActive && !needPause ? 0 : 1;
    return r;
  }
  // An NPC that is not alive is not activated, and the flag is written back to agree with that.
  const bool wantActive = needActive && owner->alive;
  npcNeedsToBeActivated = wantActive;
  // An inactive, paused NPC stays as it is until it is both wanted and free to run; then it is
  // activated, resumed and updated together.
  if (!activated && paused) {
    if (wantActive && !needPause) {
      r.result = 2;
      r.callActivate = r.callResume = r.callUpdate = true;
    }
    return r;
  }
  r.result = 2;
  if (activated != wantActive) (wantActive ? r.callActivate : r.callDeactivate) = true;
  if (needPause != paused) (needPause ? r.callPause : r.callResume) = true;
  // The update follows the state being entered: an active NPC that is now to be paused gets
  // callPause alone.
  if (wantActive && !needPause) r.callUpdate = true;
  return r;
}

void zNPCUpdateLOD::AssignLODStatus() {
  NPCDistancePair maybe[kMaxCandidates];
  int numUpdate = 0, numMaybe = 0;
  zForEachSceneObjectOfType(Util::RTTID_NPC_Base, [&](xBase* o) {
    auto* npc = xClassOf<zNPCBase>(o);
    if (!npc) return;
    zNPCUpdateLOD& lod = npc->npcUpdateLOD;
    const int need = lod.DoesNPCNeedToBeActive();
    // Candidates start as false here and are switched on only by the last loop, once all of them
    // are known.
    lod.npcNeedsToBeActivated = need == 1;
    if (need == 1) ++numUpdate;
    if (need != 2) return;
    if (numMaybe < kMaxCandidates) {
      float d = GetClosestViewerDist(npc->GetPosition());
      // Dividing by the same bonus makes an active NPC rank as nearer when the bonus is above 1,
      // so similar distances do not keep swapping places.
      if (npc->IsActivated()) d /= kActiveBonus;
      maybe[numMaybe] = {npc, d};
    }
    // Counted even when the array is full, so the budget test sees the real demand; those not
    // stored stay inactive.
    ++numMaybe;
  });
  const int kept = numMaybe < kMaxCandidates ? numMaybe : kMaxCandidates;
  int allowed = kept;
  if (numMaybe + numUpdate > kMaxActive) {
    std::qsort(maybe, static_cast<size_t>(kept), sizeof(NPCDistancePair), CompareNPCDistancePair);
    // NPCs that must be active use the budget first and the nearest candidates share the rest.
    // With a budget of 10, 3 such NPCs and 12 stored candidates, 7 are switched on.
    allowed = numUpdate >= kMaxActive ? 0 : kMaxActive - numUpdate;
    if (allowed > kept) allowed = kept;
  }
  for (int i = 0; i < allowed; ++i) maybe[i].npc->npcUpdateLOD.npcNeedsToBeActivated = true;
}
