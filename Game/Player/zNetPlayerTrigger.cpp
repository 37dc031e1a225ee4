// The player's trigger test: once a frame the segment from where the player
// stood at its last test to where it stands now is swept through the scene's
// trigger list; crossings become enter and exit events on the triggers, with
// replies, group and pair events, kills and one-shots.
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zTrigger.h"

#include <cmath>

namespace {

// trigLastFramePos.x when there is no last test.
constexpr float kNoLastTest = 1e38f;
// Farther than this (squared) in one frame is a placement, not a walk.
constexpr float kMaxStep2 = 400.0f;
constexpr int kPlayerBits = 16;

u32 PlayerBit(int index) { return index >= 0 && index < kPlayerBits ? 0x40u << index : 0x1u; }

struct PlayerMasks {
  u32 visible = 0, ai = 0, nonAI = 0, all = 0;
};

PlayerMasks TakeMasks() {
  PlayerMasks m;
  const zPlayerContainer* c = globals.players;
  for (int j = 0; c && j < c->numPlayers; ++j) {
    const zNetPlayer* p = (*c)[j];
    if (!p) continue;
    const u32 bit = PlayerBit(j);
    m.all |= bit;
    if (!p->IsHidden()) m.visible |= bit;
    if (p->IsAI() && !p->IsHidden()) m.ai |= bit;
    if (!p->IsAI() || p->IsHidden()) m.nonAI |= bit;
  }
  return m;
}

struct PairEvent {
  u32 a, b, enter, exit;
};
constexpr PairEvent kPairs[] = {
    {0x40, 0x80, eTriggerEvent_EnterP1P2, eTriggerEvent_ExitP1P2},
    {0x40, 0x100, eTriggerEvent_EnterP1P3, eTriggerEvent_ExitP1P3},
    {0x40, 0x200, eTriggerEvent_EnterP1P4, eTriggerEvent_ExitP1P4},
    {0x80, 0x100, eTriggerEvent_EnterP2P3, eTriggerEvent_ExitP2P3},
    {0x80, 0x200, eTriggerEvent_EnterP2P4, eTriggerEvent_ExitP2P4},
    {0x100, 0x200, eTriggerEvent_EnterP3P4, eTriggerEvent_ExitP3P4},
};

// The player's bit in the trigger's entry: the entry may go (a reset or
// the scene's end) while events run.
void SetBit(zTrigger* t, u32 bit, bool on) {
  if (!t->listEntry) return;
  if (on)
    t->listEntry->entered |= bit;
  else
    t->listEntry->entered &= ~bit;
}
u32 Entered(const zTrigger* t) { return t->listEntry ? t->listEntry->entered : 0; }

// The destination events of the trigger's links with this source event,
// from the trigger to the player, not forced.
void SendReplies(zTrigger* t, xBase* player, u32 source) {
  if (!t->hasReplyLink) return;
  for (u32 i = 0; t->linkArray && i < t->linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& l = t->linkArray->EventLinksArray.data.Get()[i];
    if (static_cast<u32>(l.srcEvent.type.Get()) != source) continue;
    Vuva::EventAny param;
    const bool has = xLinkRecord(l.dstEvent.v.Get(), t, &param);
    zEntEvent(t, source, player, static_cast<u32>(l.dstEvent.type.Get()), has ? &param : nullptr, FE_NO);
  }
}

// Whether a one-way trigger lets the crossing along dir count.
bool DirectionPasses(const zTrigger* t, const xVec3& dir) {
  if (static_cast<u32>(t->asset->DirFlag) != 1) return true;
  return t->trigDir.x * dir.x + t->trigDir.y * dir.y + t->trigDir.z * dir.z <= 0.0f;
}

bool IsPlayerTrigger(const zTrigger* t) { return t->baseType == Util::RTTID_TriggerJQ; }

void TriggerEnter(zNetPlayer* p, zTrigger* t, u32 b) {
  if (const u32 own = zTriggerEnterEventOfPlayer(p->playerIndex); own && b != 0x1) zEntEvent(p, t, own);
  zEntEvent(p, t, eTriggerEvent_EnterAny);
  SendReplies(t, p, eTriggerEvent_EnterReply);
  SetBit(t, b, true);

  const PlayerMasks m = TakeMasks();
  const zPlayerContainer* c = globals.players;
  for (int j = 0; c && j < c->numPlayers; ++j)
    if ((*c)[j] && PlayerBit(j) == Entered(t)) zEntEvent(p, t, eTriggerEvent_EnterOne);
  const bool allVisible = (Entered(t) & m.visible) == m.visible;
  if (allVisible) zEntEvent(p, t, eTriggerEvent_EnterAll);
  if (allVisible && !p->IsHidden()) zEntEvent(p, t, eTriggerEvent_EnterAllVisible);
  if ((Entered(t) & m.ai) == m.ai && p->IsAI()) zEntEvent(p, t, eTriggerEvent_EnterAllAI);
  if ((Entered(t) & m.nonAI) == m.nonAI && !p->IsAI()) zEntEvent(p, t, eTriggerEvent_EnterAllNonAI);
  for (const PairEvent& pair : kPairs)
    if ((b == pair.a || b == pair.b) && (Entered(t) & (pair.a | pair.b)) == (pair.a | pair.b))
      zEntEvent(p, t, pair.enter);

  if (!IsPlayerTrigger(t)) return;
  if (t->PlayerAsset()->IsKillTrigger()) {
    Vuva::EventAny kill(4);
    kill.SetU32(0, t->GetKillTriggerType());
    zEntEvent(t, p, eTriggerEvent_Kill, &kill);
  }
  if (t->PlayerAsset()->head.OneShot) xBaseDisable(t);
}

void TriggerExit(zNetPlayer* p, zTrigger* t, u32 b) {
  const PlayerMasks m = TakeMasks();
  if (b >= 0x40 && b <= 0x200) {
    zEntEvent(p, t, zTriggerExitEventOfPlayer(p->playerIndex));
    for (const PairEvent& pair : kPairs) {
      const u32 other = b == pair.a ? pair.b : b == pair.b ? pair.a : 0;
      if (other && !(Entered(t) & other)) zEntEvent(p, t, pair.exit);
    }
  } else if (b != 0x1) {
    zEntEvent(p, t, zTriggerExitEventOfPlayer(p->playerIndex));
  }
  zEntEvent(p, t, eTriggerEvent_ExitAny);
  SendReplies(t, p, eTriggerEvent_ExitReply);
  SetBit(t, b, false);

  if (Entered(t) == (m.visible & ~b)) zEntEvent(p, t, eTriggerEvent_ExitOne);
  if (!(Entered(t) & m.visible) && !p->IsHidden()) zEntEvent(p, t, eTriggerEvent_ExitAllVisible);
  if (!(Entered(t) & m.ai) && p->IsAI()) zEntEvent(p, t, eTriggerEvent_ExitAllAI);
  if (!(Entered(t) & m.nonAI) && !p->IsAI()) zEntEvent(p, t, eTriggerEvent_ExitAllNonAI);
  if (!(Entered(t) & m.all)) zEntEvent(p, t, eTriggerEvent_ExitAll);
}

}  // namespace

void zNetPlayer::CollideTrigger(xScene*) {
  if (IsDead() || hidden) return;
  const u32 b = PlayerBit(playerIndex);
  const xVec3 p = GetPosition();
  if (trigLastFramePos.x == kNoLastTest) trigLastFramePos = p;
  xVec3 last = trigLastFramePos;
  xVec3 d{p.x - last.x, p.y - last.y, p.z - last.z};
  if (d.x * d.x + d.y * d.y + d.z * d.z > kMaxStep2) {
    last = p;
    d = xVec3{0, 0, 0};
  }
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  const float len = d2 < 1e-10f ? 0.0f : std::sqrt(d2);
  const xVec3 dir = len > 0.0f ? xVec3{d.x / len, d.y / len, d.z / len} : GetMat()->at;
  const float len2 = len * len;
  trigLastFramePos = p;

  // The list is read afresh at each entry: an event may end the scene.
  for (int i = 0; zTrigger::gTriggerList && i < zTrigger::gTriggerListSize; ++i) {
    const zTriggerListEntry& e = zTrigger::gTriggerList[i];
    const bool inside = (e.entered & b) != 0;
    const float cx = last.x - e.center.x, cy = last.y - e.center.y, cz = last.z - e.center.z;
    if (e.radius2 > 0.0f && !inside && cx * cx + cy * cy + cz * cz > len2 + e.radius2) continue;
    zTrigger* t = e.trigger;
    if (!t || !xBaseIsEnabled(t)) continue;
    if (IsPlayerTrigger(t)) {
      const u32 team = t->PlayerAsset()->Team;
      if (team != 0 && team != GetTeam()) continue;
    }
    bool endInside = false;
    const bool hit = xRayHitsTrigger(t, last, p, dir, len, endInside);
    gThisPlayer = id;
    if (!inside && (hit || endInside) && DirectionPasses(t, dir)) TriggerEnter(this, t, b);
    if (((hit && !inside && !endInside) || (inside && !endInside)) && DirectionPasses(t, dir)) TriggerExit(this, t, b);
  }
  gThisPlayer = 0;
}
