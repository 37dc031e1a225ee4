// Advertisement zones: a surface of the scene (a texture slot of a model's
// material, or a movie texture) that announces itself to the engine's
// advertisement manager at scene set-up, with the zone name (the scene's
// id), the surface transform and its quad's corners, and registers the two
// callbacks through which a manager could hand it a texture or a video.
// The engine's manager serves no content and never calls them, so a zone
// changes nothing on screen. Main thread (set-up); the callbacks run on
// whatever thread a manager uses.
//
//   made from its record by the type row's create routine
//   zone->Setup();       // scene set-up
//   zone->SceneExit();   // scene exit
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

namespace Graphics {
class Renderable;
}

namespace Vuva {

enum eAdvertisementTypes : u32 { eAdvertisementTypeTexture = 0, eAdvertisementTypeVideo = 1 };

struct zAdvertisementAsset {
  xBaseAsset base;
  // The kind, then its parameters: a texture zone's model entity and the
  // material replaced in it; a video zone's movie texture (in the model's
  // place).
  struct {
    BE<u32> type;  // eAdvertisementTypes
    u8 pad[12];
    union {
      struct {
        BE<u64> ModelID;
        BE<u64> MaterialID;
      } Texture;
      struct {
        BE<u64> MovieTextureID;
        u8 pad[8];
      } Video;
    };
  } AdvertisementType;
  u8 type;
  u8 pad0[15];
  BE<float> Transform[12];  // three rows of four
  Pointer32<const char> ZoneElementName;
  u8 pad1[12];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zAdvertisementAsset) == 128 && offsetof(zAdvertisementAsset, AdvertisementType) == 16 &&
              offsetof(zAdvertisementAsset, AdvertisementType.Texture.ModelID) == 32 &&
              offsetof(zAdvertisementAsset, AdvertisementType.Texture.MaterialID) == 40 &&
              offsetof(zAdvertisementAsset, AdvertisementType.Video.MovieTextureID) == 32 &&
              offsetof(zAdvertisementAsset, type) == 48 && offsetof(zAdvertisementAsset, Transform) == 64 &&
              offsetof(zAdvertisementAsset, ZoneElementName) == 112);

extern const Schema::Record kAdvertisementRecord;

}  // namespace Vuva

struct GXTexObj;

class zAdvertisement : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 82;
  static constexpr u16 kNoParam = 0xFFFF;

  zAdvertisement(World::EntityHandleBase* handle, const Vuva::zAdvertisementAsset* asset);

  void Init(const Vuva::zAdvertisementAsset* a);
  // The zone named, the callbacks registered, the surface found and
  // subscribed.
  void Setup();
  void SceneExit();
  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);

  // A delivered texture: the zone's texture wraps it and, when the zone has
  // its material's "diffuseMap", the renderable samples it.
  static void TextureSwapCallback(World::Entity* zone, GXTexObj* texture, void*);
  // A delivered video: loaded and played on the zone's movie texture.
  static void VideoSwapCallback(World::Entity* zone, void* videoName, bool loop);

  const Vuva::zAdvertisementAsset* asset = nullptr;
  Graphics::Texture texture;
  Graphics::Renderable* rend = nullptr;
  u16 textureParamHandle = kNoParam;
  char zoneName[5] = {};
};
