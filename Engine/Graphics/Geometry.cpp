#include "Engine/Graphics/Geometry.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Graphics/WiiPipeConfig.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Platform/GX/GXVertexFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Graphics {

void Geometry::Create(Builder* b, Effect* e, Material* m, ParamData* params, void** contexts,
                      PrimitiveType prim, int vertices, int prims, int tris, int indices, VertexBuffer* buffers,
                      int bufferCount, u8 flagsIn, u32 sector) {
  builder = b;
  effect = e;
  material = m;
  paramData = params;
  shaderContextList = contexts;
  primType = prim;
  vertexCount = vertices;
  indexInfo.primCount = prims;
  indexInfo.triCount = tris;
  indexInfo.indexCount = indices;
  indexInfo.vertCount = vertices;
  vertexBuffers = buffers;
  vertexBufferCount = bufferCount;
  geomFlags = flagsIn;
  sectorLight = sector;
  degenerateBound = true;
  offDist = 0.0f;
  vertLodDist = 1e19f;
  lodIndex = lodMax = 0;
  wiiDirect = false;
  wiiIndexStride = wiiLineAAWidth = wiiIndexSkin = 0;
  wiiGeomStateOp = e ? e->GetWiiGeomStateOp() : nullptr;
}

void Geometry::SetBroadBound(const BroadBound& box, const Math::Vector4& sphere, const Math::Vector4& lodSphere) {
  bbound = box;
  boundSphere = sphere;
  lodBoundSphere = lodSphere;
  degenerateBound = false;
}

namespace {

// One attribute of a display-list vertex of an indexed geometry, as the
// check reads it.
struct ListField {
  const char* name;
  u32 bytes;       // in the list
  u32 indices;     // read from the list: 0 for a value sent directly
  u32 indexBytes;  // of each
  u32 readBytes;   // of the stream at each index
};

const char* ChannelName(const ChannelInfo& ch, const World::Wii_GeometryStateOp& rec) {
  if (&ch == &rec.pos) return "position";
  if (&ch == &rec.norm) return "normal";
  if (&ch == &rec.color) return "colour";
  if (&ch == &rec.uv[0]) return "uv 0";
  return &ch == &rec.uv[1] ? "uv 1" : "uv 2";
}

// The list vertex as the pipe lays it out (LayOutListVertex) over
// streamCount streams, with as many texture-matrix indices as a
// configuration can place for the record.
void LayOutCheckedVertex(const World::Wii_GeometryStateOp& rec, int streamCount, ListVertexLayout& vertex) {
  u32 texMtxAttrs[WiiPipeConfig::kMaxTexCoords];
  const int texMtxCount = std::min<int>(rec.texMtxCount, MostTexMtxIndices());
  for (int k = 0; k < texMtxCount; ++k) texMtxAttrs[k] = GX_VA_TEX0MTXIDX + k;
  LayOutListVertex(streamCount, rec, texMtxAttrs, texMtxCount, vertex);
}

}  // namespace

const char* CheckDrawReads(const DrawReads& d, char* why, size_t whySize) {
  const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(d.geomStateOp);
  // A direct geometry's values are all in its list; without a record nothing
  // is laid out.
  if (!rec || d.direct) return nullptr;
  auto fail = [&](const char* format, auto... args) {
    std::snprintf(why, whySize, format, args...);
    return why;
  };

  // The vertex as the pipe lays it out (LayOutListVertex), with as many
  // texture-matrix indices as a configuration can place for the record: a
  // draw whose configuration places fewer reads the list otherwise, and the
  // pipe itself leaves out any of its vertices that names an entry past the
  // geometry's vertices (the arrays are sent with their number).
  ListVertexLayout vertex;
  LayOutCheckedVertex(*rec, d.streams ? d.streamCount : 0, vertex);
  // A channel naming a stream the geometry does not have, direct or indexed,
  // is left out of the pipe's layout: the geometry is not drawn as made.
  if (vertex.leftOutCount > 0) {
    const ChannelInfo& ch = *vertex.leftOut[0];
    return fail("its %s channel reads vertex stream %u, of %d with vertices", ChannelName(ch, *rec), ch.vindex,
                d.streamCount);
  }
  ListField fields[sizeof vertex.attrs / sizeof vertex.attrs[0]];
  int fieldCount = 0;
  u32 vertexBytes = 0;
  for (int i = 0; i < vertex.count; ++i) {
    const u32 attr = vertex.attrs[i].attr;
    if (!vertex.attrs[i].ch) {
      fields[fieldCount++] = ListField{attr == GX_VA_PNMTXIDX ? "position matrix" : "texture matrix", 1, 0, 0, 0};
      continue;
    }
    const ChannelInfo& ch = *vertex.attrs[i].ch;
    const char* name = ChannelName(ch, *rec);
    // Every channel of the layout has its array sent over its stream,
    // whatever it reads of it.
    const StreamExtent& stream = d.streams[ch.vindex];
    if (!stream.held) return fail("its %s channel reads vertex stream %u, which has no vertices", name, ch.vindex);
    if (ch.ifmt == GX_NONE) continue;
    u32 components = 0;
    const u32 value = Platform::GX::AttrValueBytes(attr, ch.vcmp, ch.vtype, &components);
    if (value == 0)
      return fail("its %s channel is in a format the pipe cannot read (count %u, type %u)", name, ch.vcmp, ch.vtype);
    ListField f{name, value, 0, 0, 0};
    if (ch.ifmt != GX_DIRECT) {
      const bool three = Platform::GX::ThreeIndices(attr, ch.vcmp, ch.ifmt);
      f.indices = three ? 3 : 1;
      f.indexBytes = Platform::GX::IndexBytes(ch.ifmt);
      f.bytes = f.indices * f.indexBytes;
      f.readBytes = three ? value / 3 : value;
      // Every vertex's value inside the stream the channel names.
      if (d.vertexCount > 0) {
        const u64 end = u64{ch.voffset} + u64{ch.vstride} * static_cast<u64>(d.vertexCount - 1) + f.readBytes;
        if (end > stream.bytes)
          return fail("its %s channel (offset %u, stride %u) reaches byte %llu of stream %u, which holds %u", name,
                      ch.voffset, ch.vstride, static_cast<unsigned long long>(end), ch.vindex, stream.bytes);
      }
    }
    fields[fieldCount++] = f;
  }
  for (int i = 0; i < fieldCount; ++i) vertexBytes += fields[i].bytes;

  // The list as the pipe runs it: only from a 32-byte boundary, whole
  // 32-byte blocks.
  const u8* list = d.list;
  const u32 size = list ? d.listBytes : 0;
  if (size > 0 && ((reinterpret_cast<std::uintptr_t>(list) & 31u) != 0 || (size & 31u) != 0))
    return fail("its display list of %u bytes is not one the pipe runs (32-byte aligned, whole 32-byte blocks)",
                size);
  // Each part: no-operation bytes and draws, each draw's vertices inside the
  // part, making whole primitives, and naming vertices the geometry has.
  u32 partStart = 0;
  for (int part = 0; part <= d.partCount; ++part) {
    u32 partEnd = size;
    if (part < d.partCount) {
      const u64 end = u64{partStart} + 32u * u64{d.parts[part].drawCallSize};
      if (end > size) return fail("its palette %d runs past the end of its display list (%u bytes)", part, size);
      partEnd = static_cast<u32>(end);
    }
    u32 at = partStart;
    while (at < partEnd) {
      const u32 op = list[at];
      if (op == 0) {
        ++at;
        continue;
      }
      if (!Platform::GX::IsListDraw(op))
        return fail("its display list holds a command the pipe does not run from a list (0x%02x) at byte %u", op, at);
      if (partEnd - at < 3) return fail("its display list ends inside the draw command at byte %u", at);
      const u32 count = (u32{list[at + 1]} << 8) | list[at + 2];
      const u32 from = at + 3;
      if (count == 0) {
        at = from;
        continue;
      }
      if ((op & 7) != 0)
        return fail("its display list draws in vertex format %u at byte %u; its record describes format 0", op & 7,
                    at);
      const u32 whole = Platform::GX::PrimitiveVertices(op & 0xF8);
      if (whole > 1 && count % whole != 0)
        return fail("its display list's draw at byte %u has %u vertices, not whole primitives of %u", at, count, whole);
      if (u64{count} * vertexBytes > partEnd - from)
        return fail("its display list's draw at byte %u of %u vertices (%llu bytes) runs past the end at byte %u", at,
                    count, static_cast<unsigned long long>(u64{count} * vertexBytes), partEnd);
      at = from;
      for (u32 v = 0; v < count; ++v)
        for (int i = 0; i < fieldCount; ++i) {
          const ListField& f = fields[i];
          for (u32 k = 0; k < f.indices; ++k) {
            const u8* p = list + at + k * f.indexBytes;
            const u32 index = f.indexBytes == 1 ? p[0] : (u32{p[0]} << 8) | p[1];
            if (static_cast<s64>(index) >= d.vertexCount)
              return fail("its display list names %s vertex %u at byte %u, of %d vertices", f.name, index,
                          static_cast<u32>(p - list), d.vertexCount);
          }
          at += f.bytes;
        }
    }
    partStart = partEnd;
  }
  return nullptr;
}

const char* CheckFrameWrites(const FrameWrites& w, char* why, size_t whySize) {
  const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(w.geomStateOp);
  if (!rec) return nullptr;
  auto fail = [&](const char* format, auto... args) {
    std::snprintf(why, whySize, format, args...);
    return why;
  };
  u32 components = 0;
  if (!w.indexed) {
    // Sent directly: the position, then each channel present, one after the
    // other (the pipe's direct layout).
    const ChannelInfo* channels[] = {&rec->pos, &rec->norm, &rec->color, &rec->uv[0], &rec->uv[1], &rec->uv[2]};
    const u32 attrs[] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2};
    u32 bytes = 0;
    for (int i = 0; i < 6; ++i) {
      const ChannelInfo& ch = *channels[i];
      if (i > 0 && !ch.Present()) continue;
      const u32 value = Platform::GX::AttrValueBytes(attrs[i], ch.vcmp, ch.vtype, &components);
      if (value == 0)
        return fail("its %s channel is in a format the pipe cannot read (count %u, type %u)", ChannelName(ch, *rec),
                    ch.vcmp, ch.vtype);
      bytes += value;
    }
    if (bytes != w.vertexSize)
      return fail("its channels sent directly make vertices of %u bytes in the display list, which holds vertices "
                  "of %u",
                  bytes, w.vertexSize);
    return nullptr;
  }
  ListVertexLayout vertex;
  LayOutCheckedVertex(*rec, 1, vertex);
  if (vertex.leftOutCount > 0) {
    const ChannelInfo& ch = *vertex.leftOut[0];
    return fail("its %s channel reads vertex stream %u; the vertices are stream 0", ChannelName(ch, *rec),
                ch.vindex);
  }
  int indices = 0;
  for (int i = 0; i < vertex.count; ++i) {
    const u32 attr = vertex.attrs[i].attr;
    if (!vertex.attrs[i].ch)
      return fail("its list vertex holds a %s index, which is not written",
                  attr == GX_VA_PNMTXIDX ? "position-matrix" : "texture-matrix");
    const ChannelInfo& ch = *vertex.attrs[i].ch;
    const char* name = ChannelName(ch, *rec);
    if (ch.ifmt != GX_INDEX16)
      return fail("its %s channel is read by descriptor %u, not by a 16-bit index as written", name, ch.ifmt);
    if (Platform::GX::ThreeIndices(attr, ch.vcmp, ch.ifmt))
      return fail("its %s channel is read at three indices; one is written", name);
    const u32 value = Platform::GX::AttrValueBytes(attr, ch.vcmp, ch.vtype, &components);
    if (value == 0)
      return fail("its %s channel is in a format the pipe cannot read (count %u, type %u)", name, ch.vcmp, ch.vtype);
    if (ch.vstride != w.vertexSize)
      return fail("its %s channel reads vertices %u bytes apart; they are %u", name, ch.vstride, w.vertexSize);
    if (u32{ch.voffset} + value > w.vertexSize)
      return fail("its %s channel (offset %u, %u bytes) reaches past the %u-byte vertex", name, ch.voffset, value,
                  w.vertexSize);
    ++indices;
  }
  if (indices != w.indexCopies)
    return fail("its list vertex holds %d indices; %d are written (its shader's channel count)", indices,
                w.indexCopies);
  return nullptr;
}

}  // namespace Graphics
