/*
 * Puts a 3-D model into the UI as an element. DoInit creates the model from the asset, gives its
 * renderables the UI viewport's mask and then has InitModel attach the animations, which needs
 * both the model and the current scene. In an update the element moves first, then the model's
 * pose and matrix follow. Without an animation list or table the model is still shown, just not
 * animated.
 */
#include "Game/UI/zUIModel.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zScene.h"

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kUIModelFields[] = {
    SCHEMA_EMBED(UI_Model, ui, kzUIRecord),
    SCHEMA_EMBED(UI_Model, ModelInstance, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(UI_Model, animationList),
    SCHEMA_EMBED(UI_Model, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kUIModelRecord = SCHEMA_RECORD(UI_Model, "UI_Model", kUIModelFields, 8);
SCHEMA_REGISTER(kUIModelRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* UI_Model::Create(World::EntityHandleBase* handle, void* asset) {
  auto* m = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIModel(handle);
  // The element is given ui, the first member of the asset; Asset() relies on that place when it
  // casts back to the whole UI_Model.
  zUI_Init(m, &static_cast<const UI_Model*>(asset)->ui);
  return m;
}

namespace {
const Util::RTTID_Registrar gUIModel(Util::RTTID_UI_Model, nullptr, &UI_Model::Create);
}  // namespace

}  // namespace Vuva

namespace {

// The animation events, handled as for any animated object.
constexpr u32 kAnimEvents[] = {
    0x6A66E1C9,  // AnimPlay
    0xDD8D2820,  // AnimPlayRandom
    0xBF6E4B2F,  // AnimPlayMaybe
    0x8E0B3921,  // AnimPlayLoop
    0x2946B62E,  // AnimResume
    0x7BE98441,  // AnimTogglePause
    0x71316E19,  // AnimPause
    0x6ACFEA03,  // AnimStop
};

bool IsAnimEvent(u32 event) {
  for (u32 e : kAnimEvents)
    if (e == event) return true;
  return false;
}

}  // namespace

// Models of one prototype get equal keys, which groups them at a shared depth; key 0, without an
// asset, sorts last there.
u64 zUIModel::GetSortKey() { return asset ? static_cast<u64>(Asset()->ModelInstance.modelPrototypeID) : 0; }

void zUIModel::DoInit() {
  World::xJQModel* model = jqModel.Create(Asset()->ModelInstance, World::eDontCastShadow);
  if (model && model->mModelArt.Valid()) {
    Graphics::Model& m = model->mModelArt.model;
    for (int i = 0; i < m.GetRenderableCount(); ++i)
      if (Graphics::Renderable* r = m.GetRenderable(i)) r->SetViewportVisibleMask(Graphics::Viewport::VISIBILITY_MASK_UI);
  }
  zUI::DoInit();
  // Set after zUI::DoInit, so that this asset's own links stand.
  linkArray = &Asset()->EventLinksNew;
  InitModel();
}

void zUIModel::InitModel() {
  // Cleared first, so that a return before the new table is found leaves none from an earlier
  // set-up.
  atbl = nullptr;
  World::xJQModel* model = jqModel.data;
  const u64 list = Asset()->animationList;
  if (!list || !model) return;
  auto* animList = dynamic_cast<zAnimList*>(zSceneFindObject(list));
  if (!animList || !animList->atbl) return;
  atbl = animList->atbl;
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  // The animation player is taken from the scene's pool, so it must not be used beyond that pool's
  // life.
  model->Anim = xAnimPoolAlloc(&scene->mempool, this, atbl, model);
  if (!model->Anim) return;
  if (xAnimState* stop = xAnimTableGetStateByName(atbl, "stop00")) xAnimPlaySetState(model->Anim->Single, stop, 0.0f);
}

void zUIModel::DoUpdate(float dt) {
  zUI::DoUpdate(dt);
  World::xJQModel* model = jqModel.data;
  if (!model) return;
  // Time advances before the pose is evaluated; the other way round the pose would lag one update
  // behind.
  xModelUpdate(model, dt);
  xModelEval(model);
  Math::Matrix43 m;
  GetTransform(m);
  xMat4x3FromVQMatrix(&model->Mat, &m);
  model->Show();
}

void zUIModel::DoExit() { jqModel.Destroy(); }

void zUIModel::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  // Animation events end here and do not reach zUI.
  if (IsAnimEvent(event)) {
    zEntAnimEventCore(jqModel.data, atbl, event, params, nullptr);
    return;
  }
  zUI::DoHandleEvent(from, event, params);
  if (event == zUIEvents::UIResetMotion) {
    World::xJQModel* model = jqModel.data;
    // Restarts whichever state the model is in from time 0; it does not return to "stop00".
    if (model && model->Anim && model->Anim->Single && model->Anim->Single->State)
      xAnimPlaySetState(model->Anim->Single, model->Anim->Single->State, 0.0f);
  }
}
