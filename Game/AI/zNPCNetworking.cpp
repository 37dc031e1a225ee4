/*
 * Applies network update messages to an NPC. Attached resets the state; ProcessUpdateMessage then
 * checks a message, derives the velocity and turn towards the sent pose, teleports the NPC if it
 * has strayed too far, and stores the animation indices that UpdateAnimation turns into a state
 * change.
 */
#include "Game/AI/zNPCNetworking.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Scene/zNetworkMessages.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace {

// Makes a yaw difference take the short way round: from 3.0 to -3.0 the raw difference is -6.0,
// which becomes about 0.28. It corrects by one turn at most, so the input must lie within three
// half turns of zero.
float Wrapped(float a) {
  if (a > xPI) return a - x2PI;
  if (a < -xPI) return a + x2PI;
  return a;
}

// The table the NPC's model plays from, or null.
const xAnimTable* PlayedTable(const zNPCBase* npc) {
  const World::xJQModel* model = npc->jqModel.data;
  return model && model->Anim ? model->Anim->Table : nullptr;
}

// Whether index names a state of the NPC's table.
bool InTable(const zNPCBase* npc, s32 index) {
  const xAnimTable* table = PlayedTable(npc);
  return table && index >= 0 && xAnimTableGetStateByIndex(table, index) != nullptr;
}

}  // namespace

void zNPCNetworking::Attached(const zNPCStatus*) {
  mServerTargetAlpha = 1.0f;
  mServerTimeSinceLastSend = 0.0f;
  mAnimListIdx = kNoAnimation;
  mTargetAlpha = mCurrAlpha = 1.0f;
  SendUpdateNextFrame();
}

bool zNPCNetworking::ProcessUpdateMessage(const zNetworkMessages::NPCUpdateMessage& msg) {
  zNPCBase* npc = owner;
  if (!npc) return false;
  const s32 index = static_cast<s32>(msg.mAnimTableIndex);
  const s32 next = static_cast<s32>(msg.mNextAnimTableIndex);
  // All checks come before the first change, so a dropped message leaves the NPC as it was.
  if (msg.mUpdateFrequency >= kFrequencyCodes || !InTable(npc, index) ||
      (next != kNoNextAnimation && !InTable(npc, next))) {
    OSReport("zNPCNetworking: NPC %016llx: an update with frequency %u, animations %d and %d is dropped\n",
             static_cast<unsigned long long>(npc->id), msg.mUpdateFrequency, index, next);
    return false;
  }
  World::xJQModel* model = npc->jqModel.data;
  // Only the first accepted message after Attached gets here, so this must precede the assignment
  // of mAnimListIdx below.
  if (mAnimListIdx == kNoAnimation && model) model->SetColorMulAlpha(1.0f);
  mTimeSinceLastMessage = 0.0f;
  const float interval =
      zNetworkMessages::zNetworkMessage::GetTimeInterval(static_cast<zNetworkMessages::zNetworkMessage::eUpdateFrequency>(
          msg.mUpdateFrequency));
  mStartYaw = npc->GetYaw();
  mYawLargeDelta = Wrapped(msg.mYaw - mStartYaw);
  const xVec3 pos = npc->GetPosition();
  // Closes the gap in one send interval: 2 units at 0.1 s give a speed of 20.
  if (npc->frame) npc->frame->vel = (msg.mPos - pos) * (1.0f / interval);
  // Measures how far the NPC is from the previous message's position, so it must run before
  // mLastMessagePos is overwritten. A long jump in the new message alone does not teleport.
  const xVec3 d = mLastMessagePos - pos;
  const float offset = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  mLastMessagePos = msg.mPos;
  if (offset > kTeleportOffset) {
    OSReport("NPC '%016llx' teleporting. Offset %f   Threshold %f\n", static_cast<unsigned long long>(npc->id),
             static_cast<double>(offset), static_cast<double>(kTeleportOffset));
    xMat4x3 m;
    xMat4x3Identity(&m);
    const float c = std::cos(msg.mYaw), s = std::sin(msg.mYaw);
    m.left = {c, 0.0f, -s};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {s, 0.0f, c};
    m.pos = msg.mPos;
    npc->TeleportComplete(m);
    // The teleport already set the final facing, so no turn may remain.
    mStartYaw = msg.mYaw;
    mYawLargeDelta = 0.0f;
  }
  mAnimListIdx = index;
  mNextAnimListIdx = next;
  UpdateAnimation();
  mTargetAlpha = static_cast<float>(msg.mModelAlpha) / 15.0f;
  if (xEntIsVisible(npc) != msg.mVisible) npc->SetVisible(msg.mVisible);
  return true;
}

void zNPCNetworking::UpdateAnimation() {
  zNPCBase* npc = owner;
  if (!npc || mAnimListIdx == kNoAnimation) return;
  const xAnimTable* table = PlayedTable(npc);
  if (!table) return;
  const int current = npc->GetCurAnimTableIndex();
  const u32 currentID = current >= 0 ? xAnimTableGetIDByTableIndex(table, current) : 0;
  // A stopped animation gives way to the next one, or is set again if there is none. One still
  // playing under the wanted index is left alone, so repeated messages do not restart it.
  if (current >= 0 && npc->IsAnimationStopped(currentID)) {
    if (mNextAnimListIdx != kNoNextAnimation) mAnimListIdx = mNextAnimListIdx;
  } else if (mAnimListIdx == current) {
    return;
  }
  npc->SetAnimState(xAnimTableGetIDByTableIndex(table, mAnimListIdx), 0.2f, 0.0f, nullptr);
}
