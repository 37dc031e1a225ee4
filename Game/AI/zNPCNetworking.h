// The NPC networking component: applies the NPC update messages of an NPC
// simulated elsewhere (position as a velocity towards it, or a teleport
// after a jump; yaw; the animation stream; fade; visibility). No part of the
// game sends these messages; the send timer is kept for a sender.
//
//   zNetworkMessages::NPCUpdateMessage msg;          // as received
//   npc->npcNetworking->ProcessUpdateMessage(msg);   // false: dropped
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Game/AI/zNPCEntity.h"

namespace zNetworkMessages {
class NPCUpdateMessage;
}

class zNPCNetworking : public zNPCComponent {
 public:
  static constexpr s32 kNoAnimation = -1;
  static constexpr s32 kNoNextAnimation = 127;
  static constexpr float kTeleportOffset = 5.0f;
  static constexpr u32 kFrequencyCodes = 6;

  void Attached(const zNPCStatus* status) override;
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  // Every event ends here.
  bool SystemEvent(xBase*, xBase*, unsigned int, Vuva::EventAny*) override { return true; }

  void SendUpdateNextFrame() { mServerTimeSinceLastSend = 10.0f; }
  // Applies a received message; a frequency code without an interval (6,
  // 7) or an animation index outside the NPC's table (127 is allowed as the
  // next index's "none") drops it whole (false).
  bool ProcessUpdateMessage(const zNetworkMessages::NPCUpdateMessage& msg);
  // Plays the animation the messages ask for: on the current one's stop the
  // next index takes over (127 replays the current), otherwise a changed
  // index starts at once.
  void UpdateAnimation();

  float mServerTimeSinceLastSend = 0.0f;
  float mServerTargetAlpha = 1.0f;
  float mTimeSinceLastMessage = 0.0f;
  float mStartYaw = 0.0f;
  float mYawLargeDelta = 0.0f;
  float mCurrYaw = 0.0f;
  xVec3 mLastMessagePos{0, 0, 0};
  float mCurrAlpha = 1.0f;
  float mTargetAlpha = 1.0f;
  s32 mAnimListIdx = kNoAnimation;
  s32 mNextAnimListIdx = kNoNextAnimation;
};
