/*
 * Builds a table of state-op records in one growing byte vector, one record per call and in call
 * order. Each record starts with a header giving its type and its full size, header included. The
 * methods return the writer so that calls can be chained, and the free functions make the settings
 * and channel values passed to them.
 */
#include "tools/StateOpWriter.h"

#include <cstring>

namespace Tools {

namespace {

template <typename T>
void Append(std::vector<u8>& out, const T& record) {
  const auto* p = reinterpret_cast<const u8*>(&record);
  out.insert(out.end(), p, p + sizeof record);
}

}  // namespace

World::Wii_MaterialSettings NoMaterialSettings() {
  World::Wii_MaterialSettings m;
  // Fills every byte with 255, then puts the padding back to zero; the other order would leave the
  // padding at 255.
  std::memset(&m, 255, sizeof m);
  std::memset(m.pad, 0, sizeof m.pad);
  return m;
}

Graphics::ChannelInfo NoChannel() { return Graphics::ChannelInfo{0, 0, 0, 0, 0, 255, 0, 0}; }

Graphics::ChannelInfo IndexedChannel(u8 type, u8 frac, u8 buffer, u8 count, u8 indexFormat, u8 offset, u8 stride) {
  return Graphics::ChannelInfo{type, frac, buffer, count, indexFormat, offset, stride, 0};
}

StateOpTableWriter& StateOpTableWriter::Shader(u64 flags, u8 matSource, u8 channelCount, u8 streamCount,
                                               u8 uvMapping) {
  Graphics::Wii_ShaderStateOp r{};
  r.header.type = Graphics::STATEOP_WII_SHADER;
  r.header.size = sizeof r;
  // The 64-bit flags are stored as two halves, high first: 0x0000000500000002 gives 5 and 2.
  r.flagsHigh = static_cast<u32>(flags >> 32);
  r.flagsLow = static_cast<u32>(flags);
  r.matSource = matSource;
  r.channelCount = channelCount;
  r.streamCount = streamCount;
  r.uvMapping = uvMapping;
  Append(bytes, r);
  return *this;
}

StateOpTableWriter& StateOpTableWriter::Material(const World::Wii_MaterialSettings& mat, u8 flags) {
  Graphics::Wii_MaterialStateOp r{};
  r.header.type = Graphics::STATEOP_WII_MATERIAL;
  r.header.size = sizeof r;
  r.mat = mat;
  r.flags = flags;
  Append(bytes, r);
  return *this;
}

StateOpTableWriter& StateOpTableWriter::Geometry(const World::Wii_MaterialSettings& mat,
                                                 const Graphics::ChannelInfo& pos, const Graphics::ChannelInfo& norm,
                                                 const Graphics::ChannelInfo& color,
                                                 const Graphics::ChannelInfo uv[3], u8 posMtx, u8 texMtxCount) {
  World::Wii_GeometryStateOp r{};
  r.header.type = Graphics::STATEOP_WII_GEOMETRY;
  r.header.size = sizeof r;
  r.mat = mat;
  r.pos = pos;
  r.norm = norm;
  r.color = color;
  // The parameter is really a pointer, so the caller must pass three channels.
  for (int i = 0; i < 3; ++i) r.uv[i] = uv[i];
  r.posMtx = posMtx;
  r.texMtxCount = texMtxCount;
  Append(bytes, r);
  return *this;
}

StateOpTableWriter& StateOpTableWriter::Record(u8 type, const std::vector<u8>& payload) {
  Graphics::StateOp h{};
  h.type = type;
  // The size is 16 bits wide, so header and payload together must stay within 65535 bytes. An
  // empty payload gives a record of the header alone.
  h.size = static_cast<u16>(sizeof h + payload.size());
  Append(bytes, h);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return *this;
}

}  // namespace Tools
