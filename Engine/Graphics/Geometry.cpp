#include "Engine/Graphics/Geometry.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Graphics/WiiPipeConfig.h"
#include "Platform/GX/GXVertexFormat.h"

#include <algorithm>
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

}  // namespace

const char* Geometry::CheckStreamReads(const u32* streamBytes, char* why, size_t whySize) const {
  const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(wiiGeomStateOp);
  // A direct geometry's values are all in its list; without a record nothing
  // is laid out.
  if (!rec || wiiDirect) return nullptr;
  auto fail = [&](const char* format, auto... args) {
    std::snprintf(why, whySize, format, args...);
    return why;
  };

  // The vertex as the pipe lays it out (LayOutListVertex), with as many
  // texture-matrix indices as a configuration can place for the record: a
  // draw whose configuration places fewer reads the list otherwise, and the
  // pipe itself leaves out any of its vertices that names an entry past the
  // geometry's vertices (the arrays are sent with their number).
  u32 texMtxAttrs[WiiPipeConfig::kMaxTexCoords];
  const int texMtxCount = std::min<int>(rec->texMtxCount, MostTexMtxIndices());
  for (int k = 0; k < texMtxCount; ++k) texMtxAttrs[k] = GX_VA_TEX0MTXIDX + k;
  ListVertexLayout vertex;
  LayOutListVertex(*this, *rec, texMtxAttrs, texMtxCount, vertex);
  // A channel naming a stream the geometry does not have, direct or indexed,
  // is left out of the pipe's layout: the geometry is not drawn as made.
  if (vertex.leftOutCount > 0) {
    const ChannelInfo& ch = *vertex.leftOut[0];
    return fail("its %s channel reads vertex stream %u, of %d with vertices", ChannelName(ch, *rec), ch.vindex,
                vertexBufferCount);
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
      if (!vertexBuffers[ch.vindex].handle)
        return fail("its %s channel reads vertex stream %u, which has no vertices", name, ch.vindex);
      if (vertexCount > 0) {
        const u64 end = u64{ch.voffset} + u64{ch.vstride} * static_cast<u64>(vertexCount - 1) + f.readBytes;
        if (end > streamBytes[ch.vindex])
          return fail("its %s channel (offset %u, stride %u) reaches byte %llu of stream %u, which holds %u", name,
                      ch.voffset, ch.vstride, static_cast<unsigned long long>(end), ch.vindex,
                      streamBytes[ch.vindex]);
      }
    }
    fields[fieldCount++] = f;
  }
  for (int i = 0; i < fieldCount; ++i) vertexBytes += fields[i].bytes;

  // The list as the pipe runs it: no-operation bytes skipped, draws read
  // vertex by vertex, and the run ended where the pipe ends it (a command
  // that is not a draw, a list ending inside a draw).
  const u8* list = indexInfo.indexBuffer.handle.displayList;
  const u32 size = list ? indexInfo.indexBuffer.handle.GetSize() : 0;
  u32 at = 0;
  while (at < size) {
    const u32 op = list[at++];
    if (op == 0) continue;
    if (!Platform::GX::IsListDraw(op) || size - at < 2) break;
    const u32 count = (u32{list[at]} << 8) | list[at + 1];
    at += 2;
    if (count == 0) continue;
    if ((op & 7) != 0)
      return fail("its display list draws in vertex format %u at byte %u; its record describes format 0", op & 7,
                  at - 3);
    if (u64{size - at} < u64{count} * vertexBytes) break;
    for (u32 v = 0; v < count; ++v)
      for (int i = 0; i < fieldCount; ++i) {
        const ListField& f = fields[i];
        for (u32 k = 0; k < f.indices; ++k) {
          const u8* p = list + at + k * f.indexBytes;
          const u32 index = f.indexBytes == 1 ? p[0] : (u32{p[0]} << 8) | p[1];
          if (static_cast<s64>(index) >= vertexCount)
            return fail("its display list names %s vertex %u at byte %u, of %d vertices", f.name, index,
                        static_cast<u32>(p - list), vertexCount);
        }
        at += f.bytes;
      }
  }
  return nullptr;
}

}  // namespace Graphics
