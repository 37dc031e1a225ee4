/*
 * Builds a sky as a platform and then changes how its model is drawn. Create runs the platform
 * set-up on the record first, turns the two lock bytes into one camera-relative mode and hands
 * that mode to each renderable of the model. At scene exit the current scene's skydome list is
 * walked and each sky gets its own exit call.
 */
#include "Game/World/zSkydome.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

namespace Vuva {

namespace {

using namespace Schema;

// The platform's record first, then the locks.
constinit const Field kSkydomeFields[] = {
    EmbedField("platform", 0, kPlatformRecord, 1, sizeof(xPlatformAsset)),
    ValueField<u8>("lockY", sizeof(xPlatformAsset)),
    ValueField<u8>("lockXZ", sizeof(xPlatformAsset) + 1),
};

}  // namespace

constinit const Record kSkydomeRecord = SCHEMA_RECORD(xSkydomeAsset, "Skydome", kSkydomeFields, 8);
SCHEMA_REGISTER(kSkydomeRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xSkydomeAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* sky = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zSkydome(handle);
  const auto* a = static_cast<const xSkydomeAsset*>(asset);
  // Without a record the caller gets a constructed sky that has had no platform set-up and no
  // camera mode.
  if (!a) return sky;
  zPlatform_Init(sky, &a->ent);
  // Comes after the platform set-up because the mode is written to the renderables of the model
  // held in jqModel.data.
  zSkydome_SetCameraRelative(sky->jqModel.data, a->lockY != 0, a->lockXZ != 0);
  return sky;
}

static const Util::RTTID_Registrar gSkydomeRegistrar(Util::RTTID_Skydome, nullptr, &xSkydomeAsset::Create);

}  // namespace Vuva

s32 zSkydome_CameraRelativeMode(bool lockY, bool lockXZ) {
  // The test for both locks has to come first: with both set, the lockY test would match as well
  // and give 512 instead of 2048.
  if (lockY && lockXZ) return Graphics::CAMERARELATIVE_TranslateLockXYZ;
  if (lockY) return Graphics::CAMERARELATIVE_TranslateLockY;
  if (lockXZ) return Graphics::CAMERARELATIVE_TranslateLockXZ;
  return 0;
}

void zSkydome_SetCameraRelative(World::xJQModel* model, bool lockY, bool lockXZ) {
  if (!model || !model->mModelArt.Valid()) return;
  Graphics::Model& m = model->mModelArt.model;
  const s32 mode = zSkydome_CameraRelativeMode(lockY, lockXZ);
  for (int i = 0; i < m.GetRenderableCount(); ++i) m.GetRenderable(i)->AmendCameraRelative(mode);
  // The model's scale is fixed first: showing a model whose scale is not yet
  // set would set it, and with it the level of detail again.
  model->AutoLODScale();
  m.DisableLOD();
}

void zSkydome_SceneExit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  // The next entry is read from o after its SceneExit has run, so SceneExit must leave the object
  // and its list link intact.
  for (xBase* o = scene->baseInfo[Util::RTTID_Skydome].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* sky = dynamic_cast<zSkydome*>(o)) sky->SceneExit();
}
