/*
 * Looks up message descriptors by id in one static table and classifies messages through it.
 */
#include "Engine/IO/Network/Message.h"

namespace IO::Network::Message {

MessageDescriptor MessageDescriptor::descriptors[NUM_NETWORK_MESSAGES];

MessageDescriptor* MessageDescriptor::GetDescriptor(eNetworkMessage id) {
  // The bounds test comes first because UNINITIALIZED_MESSAGE_TYPE is -1 and would index before
  // the table.
  if (id < 0 || id >= NUM_NETWORK_MESSAGES) return nullptr;
  MessageDescriptor* d = &descriptors[id];
  return d->initialized ? d : nullptr;
}

BaseMessage::~BaseMessage() = default;

MessageClassification BaseMessage::GetClassification() const {
  const MessageDescriptor* d = MessageDescriptor::GetDescriptor(messageId);
  return d ? d->messageClassification : GAME_PLAY;
}

}  // namespace IO::Network::Message
