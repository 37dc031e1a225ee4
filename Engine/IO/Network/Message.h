// The ids, descriptors and base class of the game's network messages.
//
// Each message kind has one descriptor; a descriptor is unset until its kind
// is registered, and the look-up answers null for unset ones.
//
//   if (const auto* d = IO::Network::Message::MessageDescriptor::GetDescriptor(eNPCUpdateMessage)) ...
#pragma once

#include "Platform/Types.h"

namespace IO::Serialize {
class SizeFinder;
class Writer;
class Reader;
}  // namespace IO::Serialize

namespace Util {
template <class T>
class SmartWeakPtr;
}

enum eNetworkMessage : s32 {
  UNINITIALIZED_MESSAGE_TYPE = -1,
  eClientPlayerJoinRequestMessage = 0,
  eServerPlayersChangedNotificationMessage = 1,
  eServerPlayersRemoveMessage = 2,
  eServerPortalToLevelMessage = 3,
  eServerStartGameMessage = 4,
  eZCollectibleCollectMessage = 5,
  eZCollectibleRequestMessage = 6,
  eZCollectibleSpawnMessage = 7,
  eZExplosionExplodeMessage = 8,
  eNPCPoolSpawnMessage = 9,
  eNPCUpdateMessage = 10,
  eNPCPlayFXMessage = 11,
  eNPCPlayHitFXMessage = 12,
  eNPCLookAtMessage = 13,
  eCounterUpdateMessage = 14,
  eZTeamStatsUpdateMessage = 15,
  eZTeamPlayerStatsUpdateMessage = 16,
  eEntitySimpleMessage = 17,
  eEntSetColorMultiplierMessage = 18,
  eUISimpleMessage = 19,
  eUIPlayerActionMessage = 20,
  eDestructibleAdvanceState = 21,
  eVoiceMessage = 22,
  eIconChangeAttachedMessage = 23,
  eUpdateTeamMessage = 24,
  eSessionRequestMessage = 25,
  eSessionAcceptMessage = 26,
  eClientToServerConnectInformActiveMsg = 27,
  eClientToServerConnectInformPassiveMsg = 28,
  eClientInfoPassiveMessage = 29,
  eClientConnectMsg = 30,
  eClientToClientConnectInformMsg = 31,
  eClientToClientDisconnectInformMsg = 32,
  eClientGameInfoChangedMsg = 33,
  eServerGameInfoChangedMsg = 34,
  eMessageChannelErrorMessage = 35,
  NUM_NETWORK_MESSAGES = 36,
};

namespace IO::Network::Message {

enum MessageClassification : s32 {
  GAME_PLAY = 0,
  ADMINISTRATIVE = 1,
};

class BaseMessage;
class MessageChannel;

struct MessageDescriptor {
  bool initialized = false;
  MessageClassification messageClassification = GAME_PLAY;
  eNetworkMessage id = UNINITIALIZED_MESSAGE_TYPE;
  const char* name = nullptr;
  int size = 0;
  BaseMessage* staticMessage = nullptr;
  bool encrypted = false;

  // The descriptor of a registered kind; null for an unset one or an id
  // outside the kinds.
  static MessageDescriptor* GetDescriptor(eNetworkMessage id);

  static MessageDescriptor descriptors[NUM_NETWORK_MESSAGES];
};

// Base of every network message: measures, writes and reads its payload
// through the bit serialiser in one field order, and applies itself on the
// receiving side.
class BaseMessage {
 public:
  explicit BaseMessage(eNetworkMessage id) : messageId(id) {}
  virtual ~BaseMessage();

  virtual void DoReflect(IO::Serialize::SizeFinder* serialiser) = 0;
  virtual void DoReflect(IO::Serialize::Writer* serialiser) = 0;
  virtual void DoReflect(IO::Serialize::Reader* serialiser) = 0;
  virtual void ReceiveMessage(Util::SmartWeakPtr<MessageChannel> channel) = 0;

  // The classification of the message's kind; GAME_PLAY while the kind is
  // not registered.
  MessageClassification GetClassification() const;

  eNetworkMessage messageId;
};

}  // namespace IO::Network::Message
