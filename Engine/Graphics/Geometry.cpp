#include "Engine/Graphics/Geometry.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/StateOp.h"
#include "Platform/GX/GXVertexFormat.h"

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

// One attribute of a display-list vertex as the pipe state lays it out for
// an indexed geometry (StateOpTable::WiiPipeState::LayOut).
struct ListField {
  const char* name;
  u32 bytes;       // in the list
  u32 indices;     // read from the list: 0 for a value sent directly
  u32 indexBytes;  // of each
  u32 readBytes;   // of the stream at each index
};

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

  // The vertex as the list holds it: the position-matrix index, the
  // texture-matrix indices, then the position and the present normal,
  // colour and texture-coordinate channels.
  ListField fields[1 + 8 + 6];
  int fieldCount = 0;
  u32 vertexBytes = 0;
  if (rec->posMtx) fields[fieldCount++] = ListField{"position matrix", 1, 0, 0, 0};
  for (int m = 0; m < rec->texMtxCount && m < 8; ++m)
    fields[fieldCount++] = ListField{"texture matrix", 1, 0, 0, 0};
  const struct {
    const ChannelInfo& ch;
    const char* name;
    u32 attr;
    bool always;
  } channels[] = {{rec->pos, "position", GX_VA_POS, true},  {rec->norm, "normal", GX_VA_NRM, false},
                  {rec->color, "colour", GX_VA_CLR0, false}, {rec->uv[0], "uv 0", GX_VA_TEX0, false},
                  {rec->uv[1], "uv 1", GX_VA_TEX1, false},  {rec->uv[2], "uv 2", GX_VA_TEX2, false}};
  for (const auto& c : channels) {
    if ((!c.always && !c.ch.Present()) || c.ch.ifmt == GX_NONE) continue;
    u32 components = 0;
    const u32 value = Platform::GX::AttrValueBytes(c.attr, c.ch.vcmp, c.ch.vtype, &components);
    if (value == 0)
      return fail("its %s channel is in a format the pipe cannot read (count %u, type %u)", c.name, c.ch.vcmp,
                  c.ch.vtype);
    ListField f{c.name, value, 0, 0, 0};
    if (c.ch.ifmt != GX_DIRECT) {
      const bool three = Platform::GX::ThreeIndices(c.attr, c.ch.vcmp, c.ch.ifmt);
      f.indices = three ? 3 : 1;
      f.indexBytes = Platform::GX::IndexBytes(c.ch.ifmt);
      f.bytes = f.indices * f.indexBytes;
      f.readBytes = three ? value / 3 : value;
      // Every vertex's value inside the stream the channel names.
      if (c.ch.vindex >= vertexBufferCount || !vertexBuffers || !vertexBuffers[c.ch.vindex].handle)
        return fail("its %s channel reads vertex stream %u, of %d with vertices", c.name, c.ch.vindex,
                    vertexBufferCount);
      if (vertexCount > 0) {
        const u64 end = u64{c.ch.voffset} + u64{c.ch.vstride} * static_cast<u64>(vertexCount - 1) + f.readBytes;
        if (end > streamBytes[c.ch.vindex])
          return fail("its %s channel (offset %u, stride %u) reaches byte %llu of stream %u, which holds %u",
                      c.name, c.ch.voffset, c.ch.vstride, static_cast<unsigned long long>(end), c.ch.vindex,
                      streamBytes[c.ch.vindex]);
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
