/*
 * Builds one FMOD geometry from the occluding polygons of a scene's masks. The scene overload of
 * zSoundMask_SceneSetup collects the masks from the scene's object list and passes them to the
 * array overload, which counts the polygons, creates the geometry and fills it. The result is kept
 * in the static FmodGeometry until zSoundMask_SceneExit releases it. Set-up needs the sound
 * module's FMOD system to exist, and the exit has to come before the next set-up, which overwrites
 * the pointer.
 */
#include "Game/Sound/zSoundMask.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/zSoundModule.h"

#include <vector>
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
using namespace Schema;
// The vertex data is sized from vertexCount at 12 bytes each, so 5 vertices take 60 bytes even
// though four are used.
constinit const Field kPolygonFields[] = {
    SCHEMA_VALUE(zSoundMaskPolygon, vertexCount),
    SCHEMA_POINTER(zSoundMaskPolygon, vertices, Data(12, SCHEMA_COUNT(zSoundMaskPolygon, vertexCount), 4)),
    SCHEMA_VALUE(zSoundMaskPolygon, directOcclusion),
    SCHEMA_VALUE(zSoundMaskPolygon, reverbOcclusion),
};
}  // namespace

constinit const Record kSoundMaskPolygonRecord =
    SCHEMA_RECORD(zSoundMaskPolygon, "SoundMaskPolygon", kPolygonFields, 4);

namespace {
constinit const Field kSoundMaskFields[] = {
    SCHEMA_EMBED(zSoundMaskAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundMaskAsset, polygonCount),
    SCHEMA_POINTER(zSoundMaskAsset, polygons, Items(kSoundMaskPolygonRecord, SCHEMA_COUNT(zSoundMaskAsset, polygonCount))),
};
}  // namespace

constinit const Record kSoundMaskRecord = SCHEMA_RECORD(zSoundMaskAsset, "SoundMask", kSoundMaskFields, 8);
SCHEMA_REGISTER(kSoundMaskRecord, kTypeTable | kWmlCase);

World::Entity* zSoundMaskAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundMask, zSoundMaskAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSoundMaskRegistrar(Util::RTTID_SoundMask, nullptr, &zSoundMaskAsset::Create);

}  // namespace Vuva

FMOD::Geometry* zSoundMask::FmodGeometry = nullptr;

zSoundMask::zSoundMask(World::EntityHandleBase* handle, const Vuva::zSoundMaskAsset* a) : xJQEntity(handle) {
  xBaseInit(this, &a->base);
  asset = a;
}

void zSoundMask_SceneSetup(const zSoundMask* const* masks, int count) {
  FMOD::System* system = zSoundModule::fmodSystem;
  if (count <= 0 || !masks || !system) return;
  int polygons = 0;
  // An upper bound, as polygons skipped below are counted too.
  for (int i = 0; i < count; ++i) polygons += static_cast<int>(static_cast<u32>(masks[i]->asset->polygonCount));
  FMOD::Geometry* g = nullptr;
  // Three polygons, for example, reserve room for 4 polygons and 16 vertices.
  if (system->createGeometry(polygons + 1, zSoundMask::kVerticesPerPolygon * (polygons + 1), &g) != FMOD_OK || !g)
    return;
  // Stored before the filling, so the early return below still leaves the geometry where
  // zSoundMask_SceneExit can release it.
  zSoundMask::FmodGeometry = g;
  for (int i = 0; i < count; ++i) {
    const Vuva::zSoundMaskAsset& a = *masks[i]->asset;
    for (u32 p = 0; p < a.polygonCount; ++p) {
      const Vuva::zSoundMaskPolygon& poly = a.polygons.Get()[p];
      if (poly.vertexCount < static_cast<u32>(zSoundMask::kVerticesPerPolygon) || !poly.vertices.Get()) {
        OSReport("zSoundMask: polygon %u of mask %016llx has %u vertices, fewer than 4; skipped\n", p,
                 static_cast<unsigned long long>(masks[i]->id), static_cast<u32>(poly.vertexCount));
        continue;
      }
      FMOD_VECTOR v[zSoundMask::kVerticesPerPolygon];
      const BE<float>* f = poly.vertices.Get();
      // The floats lie flat, three to a vertex: vertex 2 is read from 6, 7 and 8.
      for (int k = 0; k < zSoundMask::kVerticesPerPolygon; ++k) v[k] = FMOD_VECTOR{f[3 * k], f[3 * k + 1], f[3 * k + 2]};
      int index = 0;
      // The 1 makes the polygon double-sided, so it occludes from either side whatever its
      // winding.
      if (g->addPolygon(poly.directOcclusion, poly.reverbOcclusion, 1, zSoundMask::kVerticesPerPolygon, v, &index) !=
          FMOD_OK)
        return;
    }
  }
  g->setActive(1);
}

void zSoundMask_SceneSetup(zScene* scene) {
  if (!scene) return;
  std::vector<const zSoundMask*> masks;
  for (xBase* o = scene->baseInfo[Util::RTTID_SoundMask].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* m = dynamic_cast<const zSoundMask*>(o)) masks.push_back(m);
  // Without masks the count is 0 and the call returns before using the pointer.
  zSoundMask_SceneSetup(masks.data(), static_cast<int>(masks.size()));
}

void zSoundMask_SceneExit() {
  if (!zSoundMask::FmodGeometry) return;
  zSoundMask::FmodGeometry->release();
  // Cleared so that a repeated exit does nothing.
  zSoundMask::FmodGeometry = nullptr;
}
