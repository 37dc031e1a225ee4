/*
 * Sets up a player whose hit points and capsule sizes come from its template, registers its
 * actions, and routes the stick. The idle action supplies its own animation state and the
 * transitions into it, and its Reset forces that state directly. AbsControl works out a direction
 * and a magnitude, but hands them on only in cheat mode; otherwise just the time step is passed.
 */
#include "Game/Player/zMenuPlayer.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"

#include <cmath>
#include <new>

// --- The idle action -----------------------------------------------------------------------------

void zMenuPlayerIdle::AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                                         xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags,
                                         u32 userFlags, SpecialActions) {
  // The state name has to match the one AddStates registers and Reset looks up.
  AddActionTransition(table, source, "Idle01", nullptr, check, callback, priority, blendTime, flags, userFlags);
}

void zMenuPlayerIdle::AddStates(xAnimTable* table) {
  xAnimTableNewState(table, "Idle01", kAnimStateEndLoop, 0x2000000, 1.0f, nullptr, 0.0f, nullptr, this,
                     xAnimDefaultBeforeEnter, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

void zMenuPlayerIdle::Reset() {
  World::xJQModel* model = player ? player->jqModel.data : nullptr;
  xAnimPlay* play = model ? model->Anim : nullptr;
  // The state is set only when a first single animation and a table exist; without them the action
  // still becomes the current one.
  if (play && play->NumSingle > 0 && play->Table)
    xAnimPlaySetState(&play->Single[0], xAnimTableGetStateByName(play->Table, "Idle01"), 0.0f);
  manager->SetCurrentAction(this);
}

// --- The player ----------------------------------------------------------------------------------

void zMenuPlayer::Init(const Vuva::xEntAsset* a) {
  zNetCommonPlayer::Init(a);
  // Comes after the base Init so that the template's hit points are the ones that stay.
  TakeTemplateHitPoints();
}

void zMenuPlayer::TakeTemplateHitPoints() {
  if (!combat) return;
  // Without a template the player gets 1 hit point, not 0.
  const float hp = m_playerTemplate ? m_playerTemplate->combatParams.hitPoints : 1.0f;
  combat->maximumHitPoints = hp;
  combat->currentHitPoints = hp;
}

void zMenuPlayer::InitActions() {
  // An existing list means the actions were already added, so a repeated call does not add them
  // twice.
  if (actionManager.actionList) return;
  actionManager.Init(10);
  actionManager.AddNew<zMenuPlayerWalk>(this);
  actionManager.AddNew<zMenuPlayerRun>(this);
  actionManager.AddNew<zMenuPlayerJump>(this);
  actionManager.AddNew<zMenuPlayerFall>(this);
  actionManager.AddNew<zMenuPlayerLand>(this);
  actionManager.AddNew<zMenuPlayerHit>(this);
  actionManager.AddNew<zMenuPlayerDefeated>(this);
  actionManager.AddNew<zMenuPlayerFallToDeath>(this);
  actionManager.AddNew<zMenuPlayerIdle>(this);
}

// This and the getters below answer 0 while no template is set, so callers must cope with a
// capsule of no size.
float zMenuPlayer::GetCharacterProxyYOffset() const {
  return m_playerTemplate ? m_playerTemplate->GetCapsuleYOffset() : 0.0f;
}

u64 zMenuPlayer::GetBehaviorSetID() const { return m_playerTemplate ? m_playerTemplate->GetAIBehaviorSetID() : 0; }

float zMenuPlayer::GetCapsuleHeight() const { return m_playerTemplate ? m_playerTemplate->GetCapsuleHeight() : 0.0f; }

float zMenuPlayer::GetCapsuleRadius() const { return m_playerTemplate ? m_playerTemplate->GetCapsuleRadius() : 0.0f; }

void zMenuPlayer::AbsControl(float x, float z, float dt) {
  // Without an input the stick has no magnitude.
  const float magnitude = playerInput ? playerInput->GetStickMag(0, zPlayerInputNS::PADTYPE_GAME) : 0.0f;
  // The camera-relative direction of the stick: no viewport camera exists
  // yet, so the stick's own axes stand for the camera's.
  xVec3 dir{x, 0.0f, z};
  const float l = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  // Only the direction is kept, as the strength travels separately in magnitude: x 0.3 and z 0.4
  // have length 0.5 and become 0.6 and 0.8. A centred stick skips the division by zero and leaves
  // a zero direction.
  if (l > 0.0f) dir /= l;
  if (cheatMode)
    CheatControl(magnitude, dir, dt);
  else
    NoMoveControl(dt);
}

void zMenuPlayer::NoMoveControl(float dt) { NoMoveStep(dt); }

void zMenuPlayer::CheatControl(float magnitude, const xVec3& dir, float dt) { FlyStep(magnitude, dir, dt); }
