// Textures: one or more console texture objects, either loaded from a
// texture file in memory or wrapping an existing texture object (a render
// target's, a light-kit lookup, an advertisement image). A sampler pairs a
// texture with its addressing context; texture parameters of effects hold
// samplers.
//
//   Graphics::Texture t;
//   if (t.SetImageFromFileInMemory(file, size, false))   // file stays the caller's
//     Graphics::LoadTexture(t, 0, GX_TEXMAP0);
//   Graphics::Sampler s;
//   s.Assign(&t, Graphics::SamplerContext{});             // u, v, w from the texture
#pragma once

#include "Engine/Graphics/Node.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

struct GXTexObj;
struct GXTlutObj;

namespace Graphics {

// The 32-byte header of a texture file, followed by the texture palette
// file that holds the images (Platform/TPL/TPL.h; tools/TextureWriter.h
// writes both).
struct WiiTextureFileHeader {
  BE<s32> textureType;  // 4: the image count is an environment count
  BE<float> alphaScale;
  BE<s16> numTextures;  // images; 6 for a cube map
  s8 max_aniso[6];      // maximum anisotropy of images 0 to 5 (GXAnisotropy)
  BE<u32> origWidth;
  BE<u32> origHeight;
  BE<u32> userDataSize;
  BE<u32> pad;
};
static_assert(sizeof(WiiTextureFileHeader) == 32);

// What a texture calls when it gives up the file image it was given.
class IFreeObjCallback {
 public:
  virtual ~IFreeObjCallback() = default;
  virtual void Release(const void* object) = 0;
};

class Texture : public Node {
 public:
  static constexpr int kCubeImages = 6;
  static constexpr int kCubeTextures = 7;  // the six faces and the sphere map

  Texture();
  ~Texture() override;
  void RenderDetach() override;

  // Loads the images of a texture file of size bytes; the file must stay
  // alive while the texture uses it. A file whose header, palette or images
  // do not fit its size, or that holds more images than its header counts
  // (one more for a cube map), is refused with a report and the texture is
  // left as it was. The flag is unused.
  bool SetImageFromFileInMemory(const void* file, int size, bool flag);
  // The update side's form: the previous file image goes back through its
  // callback, then the file is loaded at once.
  bool AmendImageFromFileInMemory(const void* file, int size, bool flag, IFreeObjCallback* release);
  // Wraps an existing texture object, re-initialised from its own size,
  // wrap modes, format and data without mipmaps and with linear filtering;
  // null leaves the texture without an object.
  void Create(GXTexObj* obj);
  // Releases what the texture built and gives its file image back.
  void Destroy();
  float GetAlphaScale() const { return alphaScale; }
  int GetTextureType() const { return header->textureType; }
  // The palette object of a colour-index sub-texture, or null.
  const GXTlutObj* GetTlut(int i) const;

  GXTexObj* tex = nullptr;
  s32 numTextures = 0;
  const WiiTextureFileHeader* header = &dummyHeader;
  WiiTextureFileHeader dummyHeader{};
  s32 width = 0, height = 0;
  bool ownTex = false;
  s8 tileX = 0, tileY = 0, tileZ = 0;
  float alphaScale = 0.0f;
  u64 texID = ~0ull;

 protected:
  void ReleaseOwned();

 private:
  GXTlutObj* tluts = nullptr;  // with owned objects: one per sub-texture
  const void* file = nullptr;
  IFreeObjCallback* freeFile = nullptr;
};

// Checks a texture file before anything uses it; null when it is sound,
// otherwise what is wrong with it: every table, header, texel block and
// palette inside the file and on its boundary (headers and tables 4 bytes,
// texels and palette entries 32), known formats, sizes, levels, modes and
// filters, and a level-of-detail bias that is a finite number.
const char* CheckTextureFile(const void* file, u32 size);

// Loads sub-texture i of a texture into a texture map of the pipe (with its
// palette, for a colour-index image, into the palette slot of that map).
void LoadTexture(const Texture& t, int i, u32 map);

// Addressing modes: 0 clamp, 1 repeat, 2 mirror (the pipe's wrap modes).
enum SamplerStateAddress : s8 { ADDRESS_CLAMP = 0, ADDRESS_WRAP = 1, ADDRESS_MIRROR = 2 };

struct SamplerContext {
  u32 wad = 0;  // addressing modes: u bits 0-2, v bits 3-5, w bits 6-8
  float mipmaplodbias = 0.0f;

  void SetAddressU(u32 mode) { wad = (wad & ~0x7u) | (mode & 7); }
  void SetAddressV(u32 mode) { wad = (wad & ~0x38u) | ((mode & 7) << 3); }
  void SetAddressW(u32 mode) { wad = (wad & ~0x1C0u) | ((mode & 7) << 6); }
  u32 GetAddressU() const { return wad & 7; }
  u32 GetAddressV() const { return (wad >> 3) & 7; }
  u32 GetAddressW() const { return (wad >> 6) & 7; }
  void SetMipmapLODBias(float bias) { mipmaplodbias = bias; }
};

struct Sampler {
  Texture* texture = nullptr;
  SamplerContext context;

  // context = c, texture = t; with a texture, its u, v and w modes.
  void Assign(Texture* t, const SamplerContext& c);
  void SetTexture(Texture* t);
};

// A sampler as a parameter block holds it: the texture's 32-bit address and
// the context, big-endian (12 bytes).
struct SamplerParam {
  Pointer32<Texture> texture;
  BE<u32> wad;
  BE<float> mipmaplodbias;

  Sampler Get() const;
  void Set(const Sampler& s);
};
static_assert(sizeof(SamplerParam) == 12);

// Bound-texture state; SamplerState::InvalidateCache clears it.
extern u32 currentTextures[16];

class SamplerState {
 public:
  static void InvalidateCache();
};

}  // namespace Graphics
