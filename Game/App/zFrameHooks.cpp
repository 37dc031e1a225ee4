#include "Game/App/zFrameHooks.h"

#include "Core/x/xMath3.h"
#include "Engine/Util/RTTID.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"

namespace {

constexpr u32 kTypes = Util::RTTID_Reserved308 + 1;

zFrameStepFn gSteps[eFrameStep_Count] = {};
zFrameUpdateFn gUpdates[kTypes] = {};
std::vector<zFrameStep> gTrace;
bool gTracing = false;

const char* const kStepNames[eFrameStep_Count] = {
#define ZFRAME_STEP(name, own, call) #name,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
};

const bool kStepOwn[eFrameStep_Count] = {
#define ZFRAME_STEP(name, own, call) own != 0,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
};

bool Valid(zFrameStep step) { return step >= 0 && step < eFrameStep_Count; }

zFrameServices fallback;
zFrameServices* current = nullptr;

}  // namespace

void zFrameSetStepHook(zFrameStep step, zFrameStepFn fn) {
  if (Valid(step)) gSteps[step] = fn;
}

void zFrameMark(zFrameStep step) {
  if (gTracing && Valid(step)) gTrace.push_back(step);
}

void zFrameRunStep(zFrameStep step, float dt) {
  if (!Valid(step)) return;
  zFrameMark(step);
  if (gSteps[step]) gSteps[step](dt);
}

const char* zFrameStepName(zFrameStep step) { return Valid(step) ? kStepNames[step] : "?"; }
bool zFrameStepIsOwn(zFrameStep step) { return Valid(step) && kStepOwn[step]; }

void zFrameSetUpdateHook(u32 type, zFrameUpdateFn fn) {
  if (type < kTypes) gUpdates[type] = fn;
}

zFrameUpdateFn zFrameGetUpdateHook(u32 type) { return type < kTypes ? gUpdates[type] : nullptr; }

void zFrameTraceStart() {
  gTrace.clear();
  gTracing = true;
}

void zFrameTraceStop() { gTracing = false; }

const std::vector<zFrameStep>& zFrameTrace() { return gTrace; }

void zFrameClearHooks() {
  for (zFrameStepFn& f : gSteps) f = nullptr;
  for (zFrameUpdateFn& f : gUpdates) f = nullptr;
  gTracing = false;
  gTrace.clear();
}

// --- The game's players --------------------------------------------------------------------------

bool zFrameServices::PlayerIsActive(zNetPlayer* player) { return player && player->IsActive(); }

void zFrameServices::PlayerUpdate(zNetPlayer* player, zScene* scene, float dt) {
  if (player) zPlayerUpdate(player, scene, dt);
}

bool zFrameServices::PlayerPosition(zNetPlayer* player, xVec3& pos) {
  if (!player) return false;
  pos = player->GetPosition();
  return true;
}

void zFrameServices::PlacePlayer(zNetPlayer* player, const xVec3& pos, float yaw) {
  // Without a model the player has no matrix of its own to write.
  if (!player || !player->jqModel.data) return;
  xMat4x3* m = player->GetMat();
  xMat3x3Euler(m, yaw, 0.0f, 0.0f);
  m->pos = pos;
}

bool zFrameServices::AllControlOff() { return zNetPlayer::AllControlOff(); }
bool zFrameServices::PlayerHidden(zNetPlayer* player) { return player && player->IsHidden(); }
bool zFrameServices::PlayerCheating(zNetPlayer* player) { return player && player->IsCheating(); }

namespace zServices {
zFrameServices& Frame() { return current ? *current : fallback; }
void Register(zFrameServices* services) { current = services; }
}  // namespace zServices
