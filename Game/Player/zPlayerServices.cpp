#include "Game/Player/zPlayerServices.h"

#include "Game/App/zServiceSlot.h"

#include "Core/x/xMath3.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"

// The frame's bodies drive the game's own players.

bool zPlayerFrameServices::PlayerIsActive(zNetPlayer* player) { return player && player->IsActive(); }

void zPlayerFrameServices::PlayerUpdate(zNetPlayer* player, zScene* scene, float dt) {
  if (player) zPlayerUpdate(player, scene, dt);
}

bool zPlayerFrameServices::PlayerPosition(zNetPlayer* player, xVec3& pos) {
  if (!player) return false;
  pos = player->GetPosition();
  return true;
}

void zPlayerFrameServices::PlacePlayer(zNetPlayer* player, const xVec3& pos, float yaw) {
  // Without a model the player has no matrix of its own to write.
  if (!player || !player->jqModel.data) return;
  xMat4x3* m = player->GetMat();
  xMat3x3Euler(m, yaw, 0.0f, 0.0f);
  m->pos = pos;
}

bool zPlayerFrameServices::PlayerIsDead(zNetPlayer* player) { return player && player->IsDead(); }

Z_SERVICE_SLOT(zPlayerServices, Players)
Z_SERVICE_SLOT(zPlayerFrameServices, PlayerFrame)
