/*
 * Reads texture palette files in place and fills texture objects from them. Each lookup goes from
 * the palette to the descriptor table, then to a header and on to its texels or entries, turning
 * file offsets into addresses on the way. Nothing is written to the palette, and the objects point
 * into it, so it must stay in memory while they are in use.
 */
#include "Platform/TPL/TPL.h"

#include "Platform/OS/OS.h"

namespace {

const u8* Base(TPLPalettePtr palette) { return reinterpret_cast<const u8*>(palette); }

template <typename T>
const T* At(TPLPalettePtr palette, u32 offset) {
  return reinterpret_cast<const T*>(Base(palette) + offset);
}

void* Address(TPLPalettePtr palette, u32 offset) { return const_cast<u8*>(Base(palette) + offset); }

void InitFromHeader(TPLPalettePtr palette, GXTexObj* obj, const TPLHeader& h, u32 tlut) {
  const u32 format = h.format;
  // More than one level makes a mipmap: minLOD 0 with maxLOD 3 does, 0 with 0 does not.
  const GXBool mipmap = h.maxLOD > h.minLOD ? GX_TRUE : GX_FALSE;
  void* image = Address(palette, h.data);
  if (TPLIsIndexFormat(format))
    GXInitTexObjCI(obj, image, h.width, h.height, static_cast<GXTexFmt>(format), static_cast<GXTexWrapMode>(u32(h.wrapS)),
                   static_cast<GXTexWrapMode>(u32(h.wrapT)), mipmap, tlut);
  else
    GXInitTexObj(obj, image, h.width, h.height, static_cast<GXTexFmt>(format), static_cast<GXTexWrapMode>(u32(h.wrapS)),
                 static_cast<GXTexWrapMode>(u32(h.wrapT)), mipmap);
  GXInitTexObjLOD(obj, static_cast<GXTexFilter>(u32(h.minFilter)), static_cast<GXTexFilter>(u32(h.magFilter)),
                  static_cast<f32>(h.minLOD), static_cast<f32>(h.maxLOD), h.LODBias, GX_FALSE,
                  h.edgeLODEnable ? GX_TRUE : GX_FALSE, GX_ANISO_1);
}

}  // namespace

extern "C" {

void TPLBind(TPLPalettePtr palette) {
  if (palette->versionNumber != kTPLVersion)
    OSReport("TPL: palette at %p has version 0x%08X, not 0x%08X\n", static_cast<void*>(palette),
             static_cast<u32>(palette->versionNumber), kTPLVersion);
}

const TPLDescriptor* TPLGet(TPLPalettePtr palette, u32 id) {
  // Ids count from 0, so an id equal to the count is already past the table.
  if (id >= palette->numDescriptors) return nullptr;
  return At<TPLDescriptor>(palette, palette->descriptorArray + id * sizeof(TPLDescriptor));
}

const TPLHeader* TPLGetHeader(TPLPalettePtr palette, u32 id) {
  const TPLDescriptor* d = TPLGet(palette, id);
  return d ? At<TPLHeader>(palette, d->textureHeader) : nullptr;
}

const TPLClutHeader* TPLGetClutHeader(TPLPalettePtr palette, u32 id) {
  const TPLDescriptor* d = TPLGet(palette, id);
  // Offset 0 is the palette's own head, so it can stand for "no palette".
  return d && d->CLUTHeader != 0u ? At<TPLClutHeader>(palette, d->CLUTHeader) : nullptr;
}

// A colour-index image gets palette slot 0 here; an id past the table leaves obj as it was.
void TPLGetGXTexObjFromPalette(TPLPalettePtr palette, GXTexObj* obj, u32 id) {
  if (const TPLHeader* h = TPLGetHeader(palette, id)) InitFromHeader(palette, obj, *h, 0);
}

void TPLGetGXTexObjFromPaletteCI(TPLPalettePtr palette, GXTexObj* obj, GXTlutObj* tlutObj, u32 tlut, u32 id) {
  const TPLHeader* h = TPLGetHeader(palette, id);
  if (!h) return;
  InitFromHeader(palette, obj, *h, tlut);
  if (const TPLClutHeader* c = TPLGetClutHeader(palette, id))
    GXInitTlutObj(tlutObj, Address(palette, c->data), static_cast<GXTlutFmt>(u32(c->format)), c->numEntries);
}

}  // extern "C"
