// The game's network messages: one class per game event, each measuring,
// writing and reading its payload in one field order through the bit
// serialiser, and applying itself on the receiving side. No descriptor is
// registered and nothing sends or receives them in the game; they are
// complete so a session layer can carry them.
//
//   zNetworkMessages::UpdateTeamMessage m;
//   m.mPlayerIndex = 2, m.mTeam = 5;
//   std::vector<u8> bytes = zNetworkMessages::Write(m);    // 1 byte
//   zNetworkMessages::UpdateTeamMessage back;
//   zNetworkMessages::Read(back, bytes);
//
// The receive side calls the areas it reaches directly: explosions,
// destructibles, icons, counters and NPC networking. Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/IO/Network/Message.h"
#include "Platform/Types.h"

#include <vector>

class zNPCBase;

namespace zNetworkMessages {

using IO::Network::Message::BaseMessage;
using IO::Network::Message::MessageChannel;

// Declares what a message class must provide. It ends without a semicolon, which the use supplies.
// Reflect is a template defined in the .cpp, so outside that file a payload is reached through
// DoReflect, Write or Read.
#define ZNETWORK_MESSAGE_OPS                                                     \
  void DoReflect(IO::Serialize::SizeFinder* s) override;                         \
  void DoReflect(IO::Serialize::Writer* s) override;                             \
  void DoReflect(IO::Serialize::Reader* s) override;                             \
  void ReceiveMessage(Util::SmartWeakPtr<MessageChannel> channel) override;      \
  template <class S>                                                             \
  void Reflect(S* s)

// Common base of the messages. Each subclass hands its own message id to the BaseMessage
// constructor and keeps its payload in public fields with defaults, so a message can be created
// empty and then filled by Read.
class zNetworkMessage : public BaseMessage {
 public:
  // The values index the interval table in GetTimeInterval and travel in NPCUpdateMessage, so a
  // new one goes at the end, together with a table entry, and must stay below 8 to fit the 3 bits.
  enum eUpdateFrequency : u32 {
    eUpdateFrequency_10s = 0,
    eUpdateFrequency_1s = 1,
    eUpdateFrequency_Half = 2,
    eUpdateFrequency_Quarter = 3,
    eUpdateFrequency_Eighth = 4,
    // Roughly 1/15 of a second; the table holds 0.06666.
    eUpdateFrequency_Fifteenth = 5,
  };
  using BaseMessage::BaseMessage;
  // Seconds between updates of that frequency; 10 for an unknown one.
  static float GetTimeInterval(eUpdateFrequency f);
};

// Game-play messages that arrive before a scene runs are dropped;
// administrative ones never are.
bool ShouldIgnoreMessage(BaseMessage& message);

// Both the size of the uid tables and the highest count a reader accepts, so raising it on one
// side only makes the other refuse longer lists.
constexpr u32 kMaxPlayerUIDs = 8;

class ClientPlayerJoinRequestMessage : public zNetworkMessage {
 public:
  ClientPlayerJoinRequestMessage() : zNetworkMessage(eClientPlayerJoinRequestMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Number of leading playerUIDs in use, 0 to kMaxPlayerUIDs; only those are sent.
  u8 numPlayers = 0;
  u64 playerUIDs[kMaxPlayerUIDs] = {};
};

class ServerPlayersChangedNotificationMessage : public zNetworkMessage {
 public:
  struct PlayerData {
    u8 clientID = 0;
    u8 playerIndex = 0;
    u64 playerUID = 0;
  };
  ServerPlayersChangedNotificationMessage() : zNetworkMessage(eServerPlayersChangedNotificationMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Sent whole, without a count, unlike the uid lists of the join and remove messages.
  PlayerData playerData[8] = {};
};

class ServerPlayersRemoveMessage : public zNetworkMessage {
 public:
  ServerPlayersRemoveMessage() : zNetworkMessage(eServerPlayersRemoveMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u8 numPlayers = 0;
  u64 playerUIDs[kMaxPlayerUIDs] = {};
};

class ServerPortalToLevelMessage : public zNetworkMessage {
 public:
  ServerPortalToLevelMessage() : zNetworkMessage(eServerPortalToLevelMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Sent as 64 raw bytes. A path of up to 63 characters leaves room for the terminating zero,
  // which the default fill supplies.
  char levelPath[64] = {};
};

// Has no fields; its arrival is the whole content.
class ServerStartGameMessage : public zNetworkMessage {
 public:
  ServerStartGameMessage() : zNetworkMessage(eServerStartGameMessage) {}
  ZNETWORK_MESSAGE_OPS;
};

class ZCollectibleCollectMessage : public zNetworkMessage {
 public:
  ZCollectibleCollectMessage() : zNetworkMessage(eZCollectibleCollectMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mCollectibleAssetID = 0;
  u32 mCollectibleID = 0;
  // Sent in 3 bits, so 0 to 7.
  unsigned int mPlayerIndex = 0;
};

class ZCollectibleRequestMessage : public zNetworkMessage {
 public:
  ZCollectibleRequestMessage() : zNetworkMessage(eZCollectibleRequestMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mCollectibleAssetID = 0;
  u32 mCollectibleID = 0;
  unsigned int mPlayerIndex = 0;
};

class ZCollectibleSpawnMessage : public zNetworkMessage {
 public:
  ZCollectibleSpawnMessage() : zNetworkMessage(eZCollectibleSpawnMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u32 mCollectibleID = 0;
  xVec3 mLocation{0, 0, 0};
  xVec3 mScale{0, 0, 0};
  // In radians, sent as one byte and so rounded.
  float mInitialAngle = 0.0f;
  unsigned int mSpawnerIndex = 0;
  unsigned int mCollectibleIndex = 0;
  // Sent in 4 bits, at most 15. The spawner index above has 8 bits and the collectible index 3.
  unsigned int mCount = 0;
};

class ZExplosionExplodeMessage : public zNetworkMessage {
 public:
  ZExplosionExplodeMessage() : zNetworkMessage(eZExplosionExplodeMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mExplosionAssetID = 0;
  // Not exact after a round trip, since its rotation is sent as bytes; mHazardPos is sent as full
  // floats.
  xMat4x3 mMat{};
  xVec3 mHazardPos{0, 0, 0};
};

class NPCPoolSpawnMessage : public zNetworkMessage {
 public:
  // The fields of the pool's spawn descriptor the message carries.
  struct SpawnDescriptor {
    u64 spawnedNpcId = 0;
    u64 requester = 0;
    u64 npcTemplateToSpawn = 0;
    xVec3 position{0, 0, 0};
    xVec3 euler{0, 0, 0};
    u64 wallNetId = 0;
    u64 movepointId = 0;
    bool spawned = false;
  };
  NPCPoolSpawnMessage() : zNetworkMessage(eNPCPoolSpawnMessage) {}
  ZNETWORK_MESSAGE_OPS;
  SpawnDescriptor spawnDescriptor;
};

class NPCUpdateMessage : public zNetworkMessage {
 public:
  NPCUpdateMessage() : zNetworkMessage(eNPCUpdateMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Uid that ReceiveMessage resolves to an NPC; the update is dropped when none is found.
  u64 mNPCID = 0;
  xVec3 mPos{0, 0, 0};
  xVec3 mVel{0, 0, 0};
  // In radians, one byte when sent. Position and velocity keep full floats.
  float mYaw = 0.0f;
  // An eUpdateFrequency value, held as a plain unsigned int because it is serialised as bits.
  unsigned int mUpdateFrequency = 0;
  // Sent in 7 bits, like the next index, so tables are limited to entries 0 to 127.
  unsigned int mAnimTableIndex = 0;
  unsigned int mNextAnimTableIndex = 0;
  // Sent in 4 bits, so there are 16 levels, 0 to 15; it is not a 0 to 255 alpha.
  unsigned int mModelAlpha = 0;
  bool mVisible = false;
};

class NPCPlayFXMessage : public zNetworkMessage {
 public:
  NPCPlayFXMessage() : zNetworkMessage(eNPCPlayFXMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mNPCID = 0;
  bool mUseOverride = false;
  // The source takes 7 bits, the subtype 3 and the index 4: at most 127, 7 and 15.
  unsigned int mFXSource = 0;
  unsigned int mFXSourceSubType = 0;
  unsigned int mFXIndex = 0;
};

class NPCPlayHitFXMessage : public zNetworkMessage {
 public:
  NPCPlayHitFXMessage() : zNetworkMessage(eNPCPlayHitFXMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mNPCID = 0;
  unsigned int mFXSource = 0;
  unsigned int mFXSourceSubType = 0;
  xVec3 mFXOffset{0, 0, 0};
};

class NPCLookAtMessage : public zNetworkMessage {
 public:
  NPCLookAtMessage() : zNetworkMessage(eNPCLookAtMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mNPCID = 0;
  u64 mHeadTrackTargetID = 0;
};

class CounterUpdateMessage : public zNetworkMessage {
 public:
  CounterUpdateMessage() : zNetworkMessage(eCounterUpdateMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mCounterID = 0;
  // Signed and sent whole, so negative counts survive.
  s16 mCounterValue = 0;
  unsigned int mPlayerIndex = 0;
  bool mReportCountIs = false;
  bool mReportExpired = false;
};

class ZTeamStatsUpdateMessage : public zNetworkMessage {
 public:
  ZTeamStatsUpdateMessage() : zNetworkMessage(eZTeamStatsUpdateMessage) {}
  ZNETWORK_MESSAGE_OPS;
  unsigned int mTeam = 0;
  // Sent in 2 bits, which leaves room for four kinds of statistic, 0 to 3.
  unsigned int mStat = 0;
  unsigned int mCount = 0;
};

class ZTeamPlayerStatsUpdateMessage : public zNetworkMessage {
 public:
  ZTeamPlayerStatsUpdateMessage() : zNetworkMessage(eZTeamPlayerStatsUpdateMessage) {}
  ZNETWORK_MESSAGE_OPS;
  unsigned int mTeam = 0;
  unsigned int mPlayerIndex = 0;
  // Sent in 20 bits, like the damage below, so at most 1,048,575.
  unsigned int mScore = 0;
  unsigned int mVortexDamage = 0;
  bool mKill = false;
  bool mDeath = false;
  bool mAssist = false;
  bool mGUDG = false;
};

class EntitySimpleMessage : public zNetworkMessage {
 public:
  // These numbers go over the wire in mMessage, so existing ones must keep their value. At 8 bits
  // there is room up to 255.
  enum Command : u32 {
    kSpawnNPC = 0,
    kActivateNPC = 1,
    kDeactivateNPC = 2,
    kKillNPC = 3,
    kResetScene = 4,
    kRunScript = 5,
    kNothing = 6,
    kBreakDestructible = 7,
    kRestoreColors = 8,
  };
  EntitySimpleMessage() : zNetworkMessage(eEntitySimpleMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // The target's uid, except for kResetScene, which reads it as a flag and compares it with 1.
  u64 mEntID = 0;
  unsigned int mMessage = 0;
};

class EntSetColorMultiplierMessage : public zNetworkMessage {
 public:
  EntSetColorMultiplierMessage() : zNetworkMessage(eEntSetColorMultiplierMessage) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mEntID = 0;
  // One byte per channel, where 255 stands for a multiplier of 1. The defaults are 0, so a sender
  // has to set all four to keep a model's colour.
  u8 mRed = 0, mGreen = 0, mBlue = 0, mAlpha = 0;
};

class UISimpleMessage : public zNetworkMessage {
 public:
  UISimpleMessage() : zNetworkMessage(eUISimpleMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // 0 synchronises the screen, 1 the vote options and 2 resets the votes; other values do nothing.
  unsigned int mMessage = 0;
  // The screen number for message 0; for message 1 three level indices in the low three bytes.
  // Unused by message 2.
  u32 mMessageArg = 0;
};

class UIPlayerActionMessage : public zNetworkMessage {
 public:
  UIPlayerActionMessage() : zNetworkMessage(eUIPlayerActionMessage) {}
  ZNETWORK_MESSAGE_OPS;
  unsigned int mMessage = 0;
  u32 mMessageArg = 0;
  u64 mPlayerUid = 0;
};

class DestructibleAdvanceState : public zNetworkMessage {
 public:
  DestructibleAdvanceState() : zNetworkMessage(eDestructibleAdvanceState) {}
  ZNETWORK_MESSAGE_OPS;
  u64 mEntID = 0;
  // Sent as a full 32-bit value and passed on unchanged to the destructible code.
  u32 mNextState = 0;
};

class VoiceMessage : public zNetworkMessage {
 public:
  VoiceMessage() : zNetworkMessage(eVoiceMessage) {}
  ZNETWORK_MESSAGE_OPS;
};

class IconChangeAttachedMessage : public zNetworkMessage {
 public:
  IconChangeAttachedMessage() : zNetworkMessage(eIconChangeAttachedMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Uid of the icon itself; mAttachedToID is the object it is to follow.
  u64 mObjectiveID = 0;
  u64 mAttachedToID = 0;
  u8 mAttachedBoneID = 0;
};

class UpdateTeamMessage : public zNetworkMessage {
 public:
  UpdateTeamMessage() : zNetworkMessage(eUpdateTeamMessage) {}
  ZNETWORK_MESSAGE_OPS;
  // Sent in 4 bits, 0 to 15, one bit more than the team in the statistics messages.
  unsigned int mTeam = 0;
  unsigned int mPlayerIndex = 0;
};

#undef ZNETWORK_MESSAGE_OPS

// The payload of a message: measured, then written into a zeroed buffer of
// that size.
std::vector<u8> Write(BaseMessage& message);
// The message's fields from a payload.
void Read(BaseMessage& message, const std::vector<u8>& bytes);

}  // namespace zNetworkMessages
