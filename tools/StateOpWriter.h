// Writes state-op tables as a generic shader's asset holds them: packed
// big-endian records, each a 4-byte header (type, pad, size) and its payload
// (Engine/Graphics/StateOp.h).
//
//   Tools::StateOpTableWriter ops;
//   ops.Shader(flags, 0, 1, 1, 0x01).Record(Graphics::STATEOP_FOG_PARAMS, {0, 0, 0, 0});
//   std::vector<u8> bytes = ops.Bytes();
#pragma once

#include "Engine/Graphics/StateOp.h"

#include <vector>

namespace Tools {

// Every role unbound (255).
World::Wii_MaterialSettings NoMaterialSettings();
// An absent attribute (offset 255), and an indexed one.
Graphics::ChannelInfo NoChannel();
Graphics::ChannelInfo IndexedChannel(u8 type, u8 frac, u8 buffer, u8 count, u8 indexFormat, u8 offset, u8 stride);

class StateOpTableWriter {
 public:
  StateOpTableWriter& Shader(u64 flags, u8 matSource, u8 channelCount, u8 streamCount, u8 uvMapping);
  StateOpTableWriter& Material(const World::Wii_MaterialSettings& mat, u8 flags);
  StateOpTableWriter& Geometry(const World::Wii_MaterialSettings& mat, const Graphics::ChannelInfo& pos,
                               const Graphics::ChannelInfo& norm, const Graphics::ChannelInfo& color,
                               const Graphics::ChannelInfo uv[3], u8 posMtx, u8 texMtxCount);
  // Any record: the header and the payload as given.
  StateOpTableWriter& Record(u8 type, const std::vector<u8>& payload);

  const std::vector<u8>& Bytes() const { return bytes; }

 private:
  std::vector<u8> bytes;
};

}  // namespace Tools
