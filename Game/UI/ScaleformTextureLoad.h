// The engine textures a scene's Flash movies show besides their own art
// (photographs, icons, box art): the scene lists them in a "Scaleform
// Textures" asset (type 308), and the loader made from it registers each
// with the Flash host under the name the movies use, or, for an entry
// without one, under its uid written "%#llx" (lower-case hexadecimal with
// "0x"). The host loads them at its next SFWrap_LoadTextures; the loader's
// deactivation unloads them under the same names and deletes it.
//
//   (made by the scene from its asset; nothing to call)
//   Scaleform::SFWrap_LoadTextures();     // the movies' users load what was queued
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

namespace Vuva {

// The asset (8 bytes): the texture list.
struct ScaleformTextures {
  struct TextureData {
    Pointer32<const char> Linkage;  // the name the movies use; null or empty: none
    u8 pad[4];
    BE<u64> Texture;                // the engine texture's uid
  };
  Schema::Array<TextureData> TextureList;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ScaleformTextures) == 8 && sizeof(ScaleformTextures::TextureData) == 16 &&
              offsetof(ScaleformTextures::TextureData, Texture) == 8);

extern const Schema::Record kScaleformTexturesRecord;

}  // namespace Vuva

namespace ScaleformTextureLoad {

// A name made for an entry without linkage (32 bytes on the console).
struct GenerateNameList {
  char name[28];
  GenerateNameList* next;
};

class Loader : public World::xJQEntity {
 public:
  static constexpr int kNameSize = 28;

  // Registers every listed texture.
  Loader(World::EntityHandleBase* handle, const Vuva::ScaleformTextures* asset);
  // Unregisters the textures, last entry first, and deletes the loader.
  void Deactivate() override;

  // A new node at the front of the names, holding the uid as "%#llx"; from
  // the scene's memory, released with it.
  GenerateNameList* GenerateNameForUID(u64 uid);

  GenerateNameList* generateNamesFront = nullptr;
  const Vuva::ScaleformTextures* mAsset = nullptr;
};

}  // namespace ScaleformTextureLoad
