// Sphere maps from cube maps. The pipe cannot sample cube maps, so each cube
// texture (six faces) that registers gets a seventh texture object: a
// 256 x 256 RGB565 sphere map that Update redraws for the current camera
// before every 3-D viewport draws, by projecting each face through a
// precomputed hemisphere mesh. At most two cube textures have sphere maps;
// their images lie in the last 256 KB of the screen target's shared buffer.
//
//   Graphics::WiiDynamicEnvMap::Init(30);              // the display's start-up
//   Graphics::WiiDynamicEnvMap::Register(&cube);       // a cube map was loaded
//   Graphics::WiiDynamicEnvMap::Update(&viewport);     // start of a 3-D viewport
//   Graphics::WiiDynamicEnvMap::Unregister(&cube);
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/Types.h"

namespace Graphics {

class Texture;
class Viewport;

class WiiDynamicEnvMap {
 public:
  static constexpr int kSlots = 2;
  static constexpr u32 SPHERE_MAP_SIZE = 256;
  static constexpr u32 SPHERE_MAP_FMT = GX_TF_RGB565;
  static constexpr u32 SPHERE_MAP_TEXSIZE = SPHERE_MAP_SIZE * SPHERE_MAP_SIZE * 2;
  static constexpr u32 kImagesBytes = 0x40000;  // both slots' images
  static constexpr int CubeFaceStart = 0;
  static constexpr int CubeFaceEnd = 6;
  static constexpr u32 kBorderSize = 128;
  static constexpr int kVertexFormat = GX_VTXFMT7;

  // Builds the mesh of n x n cells as a display list; a list that would not
  // fit its allocation stops the program.
  static void Init(u16 n);
  // Frees the mesh and forgets the registered textures (tests, shutdown).
  static void Shutdown();
  // The first free slot points the cube texture's seventh object at its
  // image; nothing when both are taken or the shared buffer cannot hold the
  // images (reported). A texture registered again keeps its slot.
  static void Register(Texture* texture);
  static void Unregister(Texture* texture);
  // Redraws every registered sphere map for the viewport's camera.
  static void Update(Viewport* viewport);

  // The slot's image in the shared buffer, or null.
  static u8* SlotImage(int slot);

  static Texture* texList[kSlots];
  static u8* displayList;
  static u32 displayListSize;  // allocated bytes (a multiple of 32)
  static u32 displayListUsed;  // bytes of draw commands before the padding
  static GXTexObj borderLookup;
  static u8 s_borderLookupPixels[kBorderSize * kBorderSize / 2];
  static const float angle1[6];
  static const char axis1[6];
};

// The sphere normal at (u, v) of the sphere map; points beyond radius 0.99
// are pulled in to it.
void SphereMapPosToNormal(float& x, float& y, float& z, float u, float v);

}  // namespace Graphics
