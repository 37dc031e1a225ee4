/*
 * Turns a texture file already in memory into texture objects the pipe can load. A file is checked
 * in full before any state changes. The palette is then bound in place, and one heap block
 * receives the texture objects followed by their palette objects, which loading later sends to a
 * texture map. Ownership runs through two fields: ownTex says whether that block is this texture's
 * to free, and freeFile says how the file is given back. Samplers add address modes, which they
 * take from the texture's tile values.
 */
#include "Engine/Graphics/Texture.h"

#include "Engine/Graphics/DynamicEnvMap.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"
#include "Platform/TPL/TPL.h"

#include <cmath>
#include <cstring>

namespace Graphics {

u32 currentTextures[16] = {};

void SamplerState::InvalidateCache() { std::memset(currentTextures, 0, sizeof currentTextures); }

// --- Checking a texture file ---------------------------------------------------------

namespace {

// Written as a subtraction so that the test cannot wrap: with offset 0xFFFFFFF0 and 0x20 bytes, a
// sum would come to 0x10 and pass, whereas here the first comparison fails. For size 100 and
// offset 96, at most 4 bytes fit.
bool Fits(u32 offset, u32 bytes, u32 size) { return offset <= size && bytes <= size - offset; }

bool KnownFormat(u32 f) {
  switch (f) {
    case GX_TF_I4:
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
    case GX_TF_CMPR:
      return true;
    default:
      return false;
  }
}

// The number of palette entries an index can name: 4, 8 or 14 bits. Every other format gets the
// last value, so ask only after TPLIsIndexFormat.
u32 PaletteReach(u32 format) { return format == GX_TF_C4 ? 16u : format == GX_TF_C8 ? 256u : 16384u; }

constexpr u32 kMaxTextureSize = 1024;
// 1024 halves to 1 in ten steps, so a full chain has levels 0 to 10.
constexpr u32 kMaxLevels = 11;

}  // namespace

// Answers null for a usable file, otherwise the reason for refusal. Each record is tested for
// range and alignment before its fields are read, so the order of the tests matters. Offsets
// inside the palette count from the palette's start, after the file header, and are compared with
// palSize.
const char* CheckTextureFile(const void* file, u32 size) {
  if (!file || size < sizeof(WiiTextureFileHeader) + sizeof(TPLPalette)) return "shorter than its headers";
  // Its records are read in place: the file starts on a word boundary.
  if (reinterpret_cast<uintptr_t>(file) & 3u) return "not on a 4-byte boundary";
  const auto* h = static_cast<const WiiTextureFileHeader*>(file);
  const int count = h->numTextures;
  if (count < 1) return "no images";
  // All entries are tested whatever the image count, because the cast to GXAnisotropy later takes
  // them unchecked.
  for (int i = 0; i < Texture::kCubeImages; ++i)
    if (h->max_aniso[i] < GX_ANISO_1 || h->max_aniso[i] > GX_ANISO_4) return "an anisotropy the pipe does not have";
  const u8* pal = static_cast<const u8*>(file) + sizeof(WiiTextureFileHeader);
  const u32 palSize = size - static_cast<u32>(sizeof(WiiTextureFileHeader));
  const auto* p = reinterpret_cast<const TPLPalette*>(pal);
  if (p->versionNumber != kTPLVersion) return "not a texture palette of this version";
  const u32 images = p->numDescriptors;
  if (images == 0) return "a palette without images";
  // This limit keeps the object-filling loop inside its allocation: SetImageFromFileInMemory sizes
  // the arrays by the same rule, with a cube count widened to kCubeTextures.
  const u32 room = count == Texture::kCubeImages ? Texture::kCubeTextures : static_cast<u32>(count);
  if (images > room) return "more images than the header counts";
  if (!Fits(p->descriptorArray, images * static_cast<u32>(sizeof(TPLDescriptor)), palSize))
    return "an image table past the end of the file";
  // The table and headers are read in place: each on a word boundary.
  if (p->descriptorArray % 4u != 0) return "an image table not on a 4-byte boundary";
  for (u32 i = 0; i < images; ++i) {
    const auto* d = reinterpret_cast<const TPLDescriptor*>(pal + p->descriptorArray + i * sizeof(TPLDescriptor));
    if (!Fits(d->textureHeader, sizeof(TPLHeader), palSize)) return "an image header past the end of the file";
    if (d->textureHeader % 4u != 0) return "an image header not on a 4-byte boundary";
    const auto* t = reinterpret_cast<const TPLHeader*>(pal + d->textureHeader);
    const u32 format = t->format, w = t->width, hgt = t->height;
    if (!KnownFormat(format)) return "a texel format the pipe does not have";
    if (w == 0 || hgt == 0 || w > kMaxTextureSize || hgt > kMaxTextureSize) return "an image size the pipe cannot draw";
    if (t->minLOD > t->maxLOD || t->maxLOD >= kMaxLevels) return "levels out of order";
    if (t->wrapS > GX_MIRROR || t->wrapT > GX_MIRROR || t->minFilter > GX_LIN_MIP_LIN || t->magFilter > GX_LINEAR)
      return "a wrap mode or filter the pipe does not have";
    // The pipe turns the bias into a whole number of sixteenths of a level.
    if (!std::isfinite(t->LODBias.Get())) return "a level-of-detail bias that is not a number";
    // The texture object mipmaps when the last level is past the first, and
    // the pipe then reads every level from 0 to the last (or to 1 x 1, where
    // the chain ends, as the buffer size counts too): all of them must be here.
    const bool mipmap = t->maxLOD > t->minLOD;
    // Levels are counted from 0, not from minLOD: a range of 1 to 4 needs five levels of texels.
    // Equal limits need just the base image.
    const u32 levels = mipmap ? t->maxLOD + 1u : 1u;
    const u32 bytes = GXGetTexBufferSize(static_cast<u16>(w), static_cast<u16>(hgt), format,
                                         mipmap ? GX_TRUE : GX_FALSE, static_cast<u8>(levels));
    if ((t->data & 31u) != 0) return "texels not on a 32-byte boundary";
    if (!Fits(t->data, bytes, palSize)) return "texels past the end of the file";
    if (TPLIsIndexFormat(format)) {
      if (d->CLUTHeader == 0u) return "a colour-index image without a palette";
      if (!Fits(d->CLUTHeader, sizeof(TPLClutHeader), palSize)) return "a palette header past the end of the file";
      if (d->CLUTHeader % 4u != 0) return "a palette header not on a 4-byte boundary";
      const auto* c = reinterpret_cast<const TPLClutHeader*>(pal + d->CLUTHeader);
      if (c->format > GX_TL_RGB5A3) return "a palette format the pipe does not have";
      // For example, 17 entries are refused for a C4 image, whose indices stop at 15.
      if (c->numEntries == 0 || c->numEntries > PaletteReach(format)) return "a palette size the format cannot use";
      if (!Fits(c->data, 2u * c->numEntries, palSize)) return "palette entries past the end of the file";
      // The pipe loads palettes, like texels, in 32-byte blocks.
      if ((c->data & 31u) != 0) return "palette entries not on a 32-byte boundary";
    }
  }
  return nullptr;
}

// --- Texture ----------------------------------------------------------------------------

Texture::Texture() : Node(T_Texture) {}

Texture::~Texture() { ReleaseOwned(); }

// A cube map's objects leave the environment map with them, so it never draws
// through released objects.
void Texture::ReleaseOwned() {
  if (numTextures == kCubeTextures) WiiDynamicEnvMap::Unregister(this);
  // The palette objects lie in the same block as tex, so one free covers both. An object given to
  // Create is not owned and stays untouched.
  if (ownTex && tex) Memory::FreeGlobalHeap(tex, Memory::GlobalHeap);
  if (ownTex) tex = nullptr, tluts = nullptr;
  ownTex = false;
}

void Texture::RenderDetach() { ReleaseOwned(); }

// A refused file leaves the present texture as it was, since nothing is released before the check
// passes. The file is used in place, not copied: header, file and the texture objects point into
// it, so it must outlive them.
bool Texture::SetImageFromFileInMemory(const void* fileIn, int size, bool) {
  if (const char* problem = CheckTextureFile(fileIn, size > 0 ? static_cast<u32>(size) : 0u)) {
    OSReport("Texture: texture file at %p (%d bytes) refused: %s\n", fileIn, size, problem);
    return false;
  }
  ReleaseOwned();
  const auto* h = static_cast<const WiiTextureFileHeader*>(fileIn);
  ownTex = true;
  width = height = 0;
  numTextures = h->numTextures == kCubeImages ? kCubeTextures : static_cast<s32>(h->numTextures);
  const u32 bytes = static_cast<u32>(numTextures) * (sizeof(GXTexObj) + sizeof(GXTlutObj));
  tex = static_cast<GXTexObj*>(
      Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, 32, eMemMgrTag_Texture, false));
  // A file may hold fewer images than numTextures; the objects without an image stay zero.
  std::memset(tex, 0, bytes);
  tluts = reinterpret_cast<GXTlutObj*>(tex + numTextures);
  // The pipe reads texels and palettes from main memory, so whatever the processor still holds in
  // its cache must be written out first.
  DCFlushRange(const_cast<void*>(fileIn), static_cast<u32>(size));
  header = h;
  file = fileIn;
  alphaScale = h->alphaScale;
  auto* pal = reinterpret_cast<TPLPalette*>(const_cast<u8*>(static_cast<const u8*>(fileIn)) + sizeof *h);
  TPLBind(pal);
  const TPLHeader* first = TPLGetHeader(pal, 0);
  width = first->width;
  height = first->height;
  const u32 images = pal->numDescriptors;
  for (u32 i = 0; i < images; ++i) {
    GXTexObj& obj = tex[i];
    // Palette slot 0 is only a placeholder here; LoadTexture names the real slot once the texture
    // map is known.
    if (TPLIsIndexFormat(TPLGetHeader(pal, i)->format))
      TPLGetGXTexObjFromPaletteCI(pal, &obj, &tluts[i], 0, i);
    else
      TPLGetGXTexObjFromPalette(pal, &obj, i);
    // The header has anisotropy entries for the first kCubeImages images only; later ones get 1.
    const GXAnisotropy aniso =
        i < static_cast<u32>(kCubeImages) ? static_cast<GXAnisotropy>(h->max_aniso[i]) : GX_ANISO_1;
    // Repeats the filters and level range already in the object, in order to set bias clamping,
    // edge level-of-detail and anisotropy.
    GXInitTexObjLOD(&obj, static_cast<GXTexFilter>(obj.minFilter), static_cast<GXTexFilter>(obj.magFilter), obj.minLod,
                    obj.maxLod, obj.lodBias, GX_TRUE, GX_TRUE, aniso);
  }
  // Registered last, when every object is filled in.
  if (numTextures == kCubeTextures) WiiDynamicEnvMap::Register(this);
  return true;
}

// Replaces the file and hands the old one back through its own callback. On failure the old file
// and callback stay, and release is not kept, so the new file remains the caller's. Passing the
// same pointer again swaps only the callback, as releasing it would free the file in use.
bool Texture::AmendImageFromFileInMemory(const void* fileIn, int size, bool flag, IFreeObjCallback* release) {
  const void* previous = file;
  IFreeObjCallback* previousRelease = freeFile;
  if (!SetImageFromFileInMemory(fileIn, size, flag)) return false;
  if (previous && previousRelease && previous != fileIn) previousRelease->Release(previous);
  freeFile = release;
  return true;
}

// Borrows the caller's object, which must outlive its use here, and rewrites it as a single-level,
// linearly filtered texture. Null leaves the texture with no images.
void Texture::Create(GXTexObj* obj) {
  ReleaseOwned();
  tex = obj;
  numTextures = obj ? 1 : 0;
  width = height = 0;
  alphaScale = 0.0f;
  if (!obj) return;
  // The initialisation overwrites the object its own arguments come from, so they are read from a
  // copy.
  const GXTexObj copy = *obj;
  GXInitTexObj(obj, reinterpret_cast<void*>(static_cast<uintptr_t>(copy.image)), copy.width, copy.height,
               static_cast<GXTexFmt>(copy.format), static_cast<GXTexWrapMode>(copy.wrapS),
               static_cast<GXTexWrapMode>(copy.wrapT), GX_FALSE);
  GXInitTexObjLOD(obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  width = copy.width;
  height = copy.height;
  tileX = static_cast<s8>(copy.wrapS);
  tileY = static_cast<s8>(copy.wrapT);
}

void Texture::Destroy() {
  ReleaseOwned();
  // Cleared after ReleaseOwned, which reads the count to decide whether a cube map must be
  // unregistered. With zero images LoadTexture returns early, even if a borrowed object is still
  // in tex.
  numTextures = 0;
  header = &dummyHeader;
  // Given back only after the owned objects pointing into it are gone.
  if (file && freeFile) freeFile->Release(file);
  file = nullptr;
  freeFile = nullptr;
}

const GXTlutObj* Texture::GetTlut(int i) const {
  if (!tluts || i < 0 || i >= numTextures || !TPLIsIndexFormat(tex[i].format)) return nullptr;
  return &tluts[i];
}

// Sends image i to a texture map; a missing object or an index out of range sends nothing.
void LoadTexture(const Texture& t, int i, u32 map) {
  if (!t.tex || i < 0 || i >= t.numTextures) return;
  if (const GXTlutObj* tlut = t.GetTlut(i)) {
    // Each map uses the palette slot of its own number: on map 3 the palette goes to slot 3 and
    // the object names slot 3. Changing a copy lets one texture sit on several maps at once.
    GXTexObj obj = t.tex[i];
    obj.tlut = static_cast<u8>(map);
    GXLoadTlut(tlut, map);
    GXLoadTexObj(&obj, static_cast<GXTexMapID>(map));
    return;
  }
  GXLoadTexObj(&t.tex[i], static_cast<GXTexMapID>(map));
}

// --- Samplers -------------------------------------------------------------------------

void Sampler::Assign(Texture* t, const SamplerContext& c) {
  // The context comes first because SetTexture then replaces its address modes with the texture's.
  // With a null texture the modes in c stand.
  context = c;
  SetTexture(t);
}

void Sampler::SetTexture(Texture* t) {
  texture = t;
  if (!t) return;
  context.SetAddressU(static_cast<u32>(t->tileX));
  context.SetAddressV(static_cast<u32>(t->tileY));
  context.SetAddressW(static_cast<u32>(t->tileZ));
}

// Only the texture, wad and the level bias are stored, so the remaining context fields come back
// at their defaults. The texture is assigned directly, without taking over its tile modes.
Sampler SamplerParam::Get() const {
  Sampler s;
  s.texture = texture.Get();
  s.context.wad = wad;
  s.context.mipmaplodbias = mipmaplodbias;
  return s;
}

void SamplerParam::Set(const Sampler& s) {
  texture = s.texture;
  wad = s.context.wad;
  mipmaplodbias = s.context.mipmaplodbias;
}

// --- The sampler module ------------------------------------------------------------------

namespace {

// Takes part in the render start-up (after the render states) and the
// start of each render frame, with nothing to do in either.
class SamplerModule : public System::Module {
 public:
  SamplerModule() { events.stage[0] = EventBit(EventType::RenderStartup) | EventBit(EventType::RenderFrameBegin); }
  const System::RelativePriority* GetPriority(int& count) const override {
    // Looked up once, on the first call. If the render-state module is not found then, the count
    // is 0 and no order is asked for.
    static System::RelativePriority rel[1] = {
        {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Graphics::RenderStateModule"),
         EventBit(EventType::RenderStartup)}};
    count = rel[0].associate ? 1 : 0;
    return rel;
  }
};

// Defined before the registrator, which takes its address: objects in one source file are
// constructed in order of definition.
SamplerModule samplerModule;
System::ModuleRegistrator samplerModuleReg(&samplerModule, "Sampler");

}  // namespace

}  // namespace Graphics
