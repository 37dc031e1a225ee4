// What the pipe reads of a vertex: the bytes of an attribute's value in a
// vertex format, the bytes of an index by descriptor, the primitives, and
// which display-list command bytes are draws. The pipe lays its display-list vertices out by
// these; code that checks data before the pipe reads it (a geometry's
// display list and vertex streams, at load) measures with the same rules.
//
//   u32 components;
//   const u32 bytes = Platform::GX::AttrValueBytes(GX_VA_POS, GX_POS_XYZ, GX_F32, &components);  // 12
#pragma once

#include "Platform/GX/GX.h"

namespace Platform::GX {

// Bytes of one component of a type (GXCompType).
inline u32 ComponentBytes(u32 type) {
  switch (type) {
    case GX_U8:
    case GX_S8:
      return 1;
    case GX_U16:
    case GX_S16:
      return 2;
    default:
      return 4;
  }
}

// Components and bytes of the value of attribute attr in a format of the
// given component count and type (as GXSetVtxAttrFmt takes them, a normal's
// count saying whether binormal and tangent come with it); 0 bytes for a
// format the pipe cannot read.
inline u32 AttrValueBytes(u32 attr, u32 count, u32 type, u32* components) {
  if (attr == GX_VA_PNMTXIDX || (attr >= GX_VA_TEX0MTXIDX && attr <= GX_VA_TEX7MTXIDX)) {
    *components = 1;
    return 1;
  }
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    *components = 1;
    switch (type) {
      case GX_RGB565:
      case GX_RGBA4:
        return 2;
      case GX_RGB8:
      case GX_RGBA6:
        return 3;
      case GX_RGBX8:
      case GX_RGBA8:
        return 4;
      default:
        return 0;
    }
  }
  if (type > GX_F32) return 0;
  u32 n;
  if (attr == GX_VA_POS)
    n = count == GX_POS_XY ? 2 : 3;
  else if (attr == GX_VA_NRM)
    n = count == GX_NRM_XYZ ? 3 : 9;
  else
    n = count == GX_TEX_S ? 1 : 2;
  *components = n;
  return n * ComponentBytes(type);
}

// Bytes of one index of an attribute sent by index (descriptor GX_INDEX8,
// or any other that is not direct: 16 bits).
inline u32 IndexBytes(u32 descriptor) { return descriptor == GX_INDEX8 ? 1 : 2; }

// The normal, binormal and tangent sent with three indices (format
// GX_NRM_NBT3, by index) read three entries of the normal array, each of a
// third of the value; every other indexed attribute reads its whole value at
// one index.
inline bool ThreeIndices(u32 attr, u32 count, u32 descriptor) {
  return attr == GX_VA_NRM && count == GX_NRM_NBT3 && descriptor != GX_DIRECT;
}

// Whether p is one of the pipe's primitives (GXPrimitive).
inline bool IsPrimitive(u32 p) {
  switch (p) {
    case GX_QUADS:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS:
      return true;
    default:
      return false;
  }
}

// Vertices of one primitive of a list primitive (quads 4, triangles 3,
// lines 2): a draw of these sends a multiple of it. 1 for the strips, fans
// and points, which take any count.
inline u32 PrimitiveVertices(u32 p) {
  switch (p) {
    case GX_QUADS:
      return 4;
    case GX_TRIANGLES:
      return 3;
    case GX_LINES:
      return 2;
    default:
      return 1;
  }
}

// Whether a display-list command byte starts a draw (primitive in the high
// five bits, vertex format in the low three).
inline bool IsListDraw(u32 op) { return IsPrimitive(op & 0xF8); }

}  // namespace Platform::GX
