// Sound masks: occluding polygons placed in the content. At scene set-up all
// masks of the scene become one geometry object of the audio kit, which
// occludes sound passing through them; at scene exit it is released.
//
//   zSoundMask_SceneSetup(masks, n);   // one geometry for every mask's polygons
//   zSoundMask_SceneExit();            // released
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

namespace Vuva {

// One polygon: its vertex list (count and offset of 12-byte positions; only
// the first four are used) and its two occlusion factors.
struct zSoundMaskPolygon {
  BE<u32> vertexCount;
  Pointer32<const BE<float>> vertices;  // x, y, z per vertex
  BE<float> directOcclusion;
  BE<float> reverbOcclusion;
};
static_assert(sizeof(zSoundMaskPolygon) == 16);

struct zSoundMaskAsset {
  xBaseAsset base;
  BE<u32> polygonCount;
  Pointer32<const zSoundMaskPolygon> polygons;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSoundMaskAsset) == 24);

extern const Schema::Record kSoundMaskPolygonRecord;
extern const Schema::Record kSoundMaskRecord;

}  // namespace Vuva

struct zScene;

class zSoundMask : public World::xJQEntity {
 public:
  static constexpr int kVerticesPerPolygon = 4;

  zSoundMask(World::EntityHandleBase* handle, const Vuva::zSoundMaskAsset* asset);

  const Vuva::zSoundMaskAsset* asset = nullptr;
  // The kit geometry of the current scene, or none.
  static FMOD::Geometry* FmodGeometry;
};

// Builds the scene's geometry from its masks: room for every polygon plus
// one, four vertices each; a polygon of fewer than four vertices is skipped
// with a report; the first failing call ends the building, and only a
// geometry whose every call succeeded is switched on. Nothing without masks.
void zSoundMask_SceneSetup(const zSoundMask* const* masks, int count);
// The same for the masks on the scene's list.
void zSoundMask_SceneSetup(zScene* scene);
void zSoundMask_SceneExit();
