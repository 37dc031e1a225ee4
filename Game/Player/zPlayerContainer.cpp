/*
 * Drives the players through one static container, which zPlayerRegisterServices empties and
 * publishes as globals.players; the walks over that pointer test it for null first and skip empty
 * slots. Queries about an entity choose between player and NPC by baseType and then confirm with a
 * cast. An elemental hit runs through several of them: AffectedByElemental takes the maximum hit
 * points, reads the trigger figures from the combat asset and hands a threshold to the entity's
 * own elemental manager. A lent list changes only what zPlayerCount and zPlayerAt answer; the
 * scene calls keep to the container.
 */
#include "Game/Player/zPlayerContainer.h"

#include "Core/x/xString.h"
#include "Engine/Math/Vector.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCType.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zElementalManager.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/App/zServices.h"
#include "Platform/OS/OS.h"

#include <cstring>

void zPlayerContainer::empty() {
  for (zNetPlayer*& p : playerArray) p = nullptr;
  numPlayers = 0;
}

// A null player is stored and counted like any other, which is why the walks test each slot.
void zPlayerContainer::PushBack(zNetPlayer* player) {
  if (numPlayers >= kCapacity) {
    OSReport("player container: it holds %d player, another one is refused\n", kCapacity);
    return;
  }
  playerArray[numPlayers++] = player;
}

// Clears each slot it drops, from the end. A negative n empties the container: with one player and
// n = -3 the second condition stops the count at 0.
void zPlayerContainer::SetSize(int n) {
  while (numPlayers > n && numPlayers > 0) playerArray[--numPlayers] = nullptr;
}

// A null ent is never contained, even when a counted slot is null. The cast to xEnt makes both
// sides the same base pointer before they are compared.
bool zPlayerContainer::ContainsEnt(const xEnt* ent) const {
  for (int i = 0; i < numPlayers; ++i)
    if (ent && static_cast<const xEnt*>(playerArray[i]) == ent) return true;
  return false;
}

// An entity that is not a player is ignored. The three steps share one dt and must stay in this
// order for each player.
void zPlayerUpdate(xEnt* player, xScene*, float dt) {
  auto* p = dynamic_cast<zNetPlayer*>(player);
  if (!p) return;
  p->BeginUpdate(dt);
  p->Update(dt);
  p->EndUpdate(dt);
}

void zPlayerPlace(zNetPlayer* player, const xVec3& pos, float yaw) {
  // Without a model the player has no matrix of its own to write.
  if (!player || !player->jqModel.data) return;
  xMat4x3* m = player->GetMat();
  xMat3x3Euler(m, yaw, 0.0f, 0.0f);
  m->pos = pos;
}

void zPlayerReset(zEnt* player) {
  if (auto* p = dynamic_cast<zNetPlayer*>(player)) p->Reset();
}

void zPlayerMove(xEnt* player, xScene* scene, float dt, xEntFrame* frame, xMat4x3*) {
  if (auto* p = dynamic_cast<zNetPlayer*>(player)) p->Move(scene, dt, frame);
}

// The camera id is stored even without a container or checkpoints. Otherwise checkPoints needs an
// element for each counted player, since it is indexed in step with the slots.
void zPlayer_StoreCheckPoint(const zPlayerCheckPoint* checkPoints, unsigned long long initCamID) {
  globals.checkPoint.initCamID = initCamID;
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && checkPoints && i < c->numPlayers; ++i)
    if ((*c)[i]) (*c)[i]->StoreCheckPoint(checkPoints[i], nullptr);
}

void zPlayerSceneExit() {
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i)
    if ((*c)[i]) (*c)[i]->Exit();
}

// Player 0 is counted without asking the pad manager, so the result is at least 1 even with no
// container.
unsigned GetNumPlayingCount() {
  unsigned n = 1;
  zPlayerContainer* c = globals.players;
  for (int i = 1; c && i < c->numPlayers; ++i)
    if (zPlayerInputNS::padManager.isPlayerPlaying(i)) ++n;
  return n;
}

// Averages the positions of the active players. With none active the division is skipped and the
// centre is the origin.
void GetCenterOfAllPlayers(Math::Vector& center) {
  xVec3 sum{0, 0, 0};
  int n = 0;
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i) {
    zNetPlayer* p = (*c)[i];
    if (!p || !p->IsActive()) continue;
    sum += p->GetPosition();
    ++n;
  }
  if (n > 0) sum /= static_cast<float>(n);
  center = Math::Vector(sum.x, sum.y, sum.z);
}

const Vuva::NPC_Combat* GetCombatAsset(const xEnt* ent) {
  if (!ent) return nullptr;
  if (ent->baseType == kBaseTypePlayer) return zNetPlayerCombatAsset(dynamic_cast<const zNetPlayer*>(ent));
  if (ent->baseType == Util::RTTID_NPC_Entity) {
    const auto* npc = dynamic_cast<const zNPCEntity*>(ent);
    return npc ? zNPCTemplateCombatAsset(npc->GetNPCTemplateAsset()) : nullptr;
  }
  return nullptr;
}

// The outputs are written before the null test, so a caller may pass uninitialised floats and
// still get usable figures for a missing asset or an unlisted elemental.
void GetElementalParamsFromCombatAsset(const Vuva::NPC_Combat* combatAsset, Vuva::eElemental elemental,
                                       float& percent, float& window, float& duration) {
  percent = 25.0f;
  window = 5.0f;
  duration = 5.0f;
  if (!combatAsset) return;
  const Vuva::ElementalParams* e = combatAsset->Elementals.data.Get();
  const u32 count = combatAsset->Elementals.count;
  for (u32 i = 0; e && i < count; ++i) {
    // The walk goes on after a match instead of stopping, which is what lets a later duplicate
    // replace an earlier one.
    if (static_cast<u32>(e[i].Elemental) != static_cast<u32>(elemental)) continue;
    percent = e[i].DamagePercentTrigger;
    window = e[i].DamageWindow;
    duration = e[i].Duration;
  }
}

bool AffectedByElemental(xEnt* ent, Vuva::eElemental type) {
  if (!ent) return false;
  float maxHP = 0.0f;
  if (ent->baseType == kBaseTypePlayer) {
    auto* p = dynamic_cast<zNetPlayer*>(ent);
    if (!p) return false;
    maxHP = p->GetMaxHitPoints();
  } else if (ent->baseType == Util::RTTID_NPC_Entity) {
    // The maximum of the NPC's combat state, which its template's combat
    // figures set.
    const zNPCBase* npc = zNPCBaseFrom(ent);
    const zNPCCombat* combat = npc ? npc->GetCombat() : nullptr;
    maxHP = combat ? combat->GetMaxHitPoints() : 0.0f;
  } else {
    return false;
  }
  float percent, window, duration;
  GetElementalParamsFromCombatAsset(GetCombatAsset(ent), type, percent, window, duration);
  zElementalManager* manager = GetElementalManager(ent);
  // The percentage becomes an amount of hit points: the default 25 with a maximum of 200 gives a
  // threshold of 50. An entity without a manager is not affected.
  return manager && manager->AffectedByElemental(type, percent / 100.0f * maxHP, window, duration);
}

// The pointer leads into the entity itself, so it must not be kept longer than the entity lives.
zElementalManager* GetElementalManager(xEnt* ent) {
  if (ent && ent->baseType == kBaseTypePlayer)
    if (auto* p = dynamic_cast<zNetPlayer*>(ent)) return &p->m_elementalManager;
  if (ent && ent->baseType == Util::RTTID_NPC_Entity) {
    if (zNPCBase* npc = zNPCBaseFrom(ent)) return &npc->m_elementalManager;
  }
  return nullptr;
}

// Compares hashes, not the texts. With no name or no TRC module there is nothing to compare, and
// the name counts as free.
bool HackimusMaximusIsNameValid(const char* name) {
  if (!name || !TRC::trcModule) return true;
  const u32 want = xStrHash(name);
  for (int slot = TRC::SaveLoad::kFirstSlot; slot <= TRC::SaveLoad::kLastSlot; ++slot) {
    // The slot in globals.autoSaveSlot[0] is left out, so the profile there does not block its own
    // name.
    if (static_cast<u32>(slot) == globals.autoSaveSlot[0]) continue;
    const TRC::SaveDataHeader* h = TRC::trcModule->saveLoad.GetSaveDesc(slot, 0);
    if (!h || h->empty) continue;
    // One byte longer than the stored field and zero-filled, so a name that uses the field's full
    // width still ends in a terminator.
    char stored[sizeof h->playerName + 1] = {};
    std::memcpy(stored, h->playerName, sizeof h->playerName);
    if (xStrHash(stored) == want) return false;
  }
  return true;
}

// --- The player services ---------------------------------------------------------------------

namespace {

zPlayerContainer gContainer;

// Each player of the container.
template <class Fn>
void EachPlayer(Fn&& fn) {
  zPlayerContainer* c = globals.players;
  for (int i = 0; c && i < c->numPlayers; ++i)
    if (zNetPlayer* p = (*c)[i]) fn(p);
}

}  // namespace

namespace {
// Points at the lender's vector and copies nothing, so the vector must live until zPlayerLendList
// is given null.
const std::vector<zNetPlayer*>* sLentPlayers = nullptr;
}

int zPlayerCount() {
  if (sLentPlayers) return static_cast<int>(sLentPlayers->size());
  return globals.players ? globals.players->numPlayers : 0;
}

zNetPlayer* zPlayerAt(int index) {
  if (sLentPlayers) return index >= 0 && index < zPlayerCount() ? (*sLentPlayers)[index] : nullptr;
  // A negative index passes this test and is turned into null by the container's operator[].
  return globals.players && index < globals.players->numPlayers ? (*globals.players)[index] : nullptr;
}

void zPlayerLendList(const std::vector<zNetPlayer*>* players) { sLentPlayers = players; }

zPlayerContainer* zPlayerContainerGet() { return &gContainer; }

// Null and remote entries are skipped but keep their index. A result of 0 can mean either the
// first player or no match.
int zPlayerIndexForPort(zNetPlayer* const* players, int count, unsigned char port) {
  for (int i = 0; i < count; ++i) {
    zNetPlayer* p = players[i];
    if (!p || p->IsRemotePlayer()) continue;
    if (zPlayerInput* in = p->GetPlayerInput(); in && in->GetPlayerInputPort() == port) return i;
  }
  return 0;
}

int zPlayerIndexForPort(unsigned char port) {
  return globals.players ? zPlayerIndexForPort(globals.players->playerArray, globals.players->numPlayers, port) : 0;
}

void zPlayersSceneEnter(zScene* scene) {
  EachPlayer([scene](zNetPlayer* p) { p->SceneEnter(scene); });
}

void zPlayersSceneExit(zScene* scene) {
  EachPlayer([scene](zNetPlayer* p) { p->SceneExit(scene); });
}

void zPlayersCameraTopDownOn(u64 params) {
  EachPlayer([params](zNetPlayer* p) { p->CameraTopDownOn(params); });
}

void zPlayersSceneReset() {
  EachPlayer([](zNetPlayer* p) {
    p->SceneReset();
    zPlayerReset(p);
  });
}

// Emptying comes first, so the published container starts with no players; a repeated call forgets
// the players without deleting them. The address passed on is that of the overload taking only a
// port.
void zPlayerRegisterServices() {
  gContainer.empty();
  globals.players = &gContainer;
  Scaleform::SetPlayerIndexForPort(&zPlayerIndexForPort);
}
