/*
 * Ties a surface of the scene to the engine's advertisement manager. Init binds the record and the
 * event routine; Setup then names the zone, registers the two delivery callbacks, looks up the
 * renderable and its texture parameter, and subscribes the object. A delivery comes back through a
 * plain function that casts the subscriber pointer and calls the matching static swap callback.
 * The texture callback relies on the renderable and parameter handle that Setup stored, while the
 * video callback looks its movie up by uid at each delivery.
 */
#include "Game/World/zAdvertisement.h"

#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/Advertisement/AdvertisementManager.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <cstdio>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kAdvertisementFields[] = {
    SCHEMA_EMBED(zAdvertisementAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zAdvertisementAsset, AdvertisementType.type),
    // Declared with the texture form's words; the video form's movie
    // texture shares the model's place.
    SCHEMA_VALUE(zAdvertisementAsset, AdvertisementType.Texture.ModelID),
    SCHEMA_VALUE(zAdvertisementAsset, AdvertisementType.Texture.MaterialID),
    SCHEMA_VALUE(zAdvertisementAsset, type),
    SCHEMA_VALUE(zAdvertisementAsset, Transform),
    SCHEMA_POINTER(zAdvertisementAsset, ZoneElementName, Text()).When(NonZero(SCHEMA_COUNT(zAdvertisementAsset, ZoneElementName))),
};

}  // namespace

constinit const Record kAdvertisementRecord =
    SCHEMA_RECORD(zAdvertisementAsset, "Advertisement", kAdvertisementFields, 8);
SCHEMA_REGISTER(kAdvertisementRecord, kTypeTable | kWmlCase);

World::Entity* zAdvertisementAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zAdvertisement, zAdvertisementAsset>(handle, asset);
}

static const Util::RTTID_Registrar gAdvertisementRegistrar(Util::RTTID_Advertisement, nullptr,
                                                           &zAdvertisementAsset::Create);

}  // namespace Vuva

namespace {

// The static cast relies on Init installing this routine on zAdvertisement objects.
void AdvertisementEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zAdvertisement*>(to)->HandleEvent(from, event, params);
}

// The manager's callback forms. Its video callback carries no loop flag:
// an advertisement's video loops on its surface.
void TextureDelivered(void* subscriber, void* texture) {
  zAdvertisement::TextureSwapCallback(static_cast<zAdvertisement*>(subscriber), static_cast<GXTexObj*>(texture),
                                      nullptr);
}
void VideoDelivered(void* subscriber, const char* videoName) {
  zAdvertisement::VideoSwapCallback(static_cast<zAdvertisement*>(subscriber), const_cast<char*>(videoName), true);
}

// Gives null for uid 0, without an entity manager and for an unknown uid. The callers pass the
// result straight to dynamic_cast, which keeps null as null, so one check afterwards covers all
// these cases.
World::Entity* EntityOf(u64 uid) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
  return h ? h->GetEntity() : nullptr;
}

}  // namespace

zAdvertisement::zAdvertisement(World::EntityHandleBase* handle, const Vuva::zAdvertisementAsset* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

void zAdvertisement::Init(const Vuva::zAdvertisementAsset* a) {
  asset = a;
  xBaseInit(this, &a->base);
  eventFunc = AdvertisementEventWrapper;
}

void zAdvertisement::Setup() {
  if (!asset) return;
  const u32 scene = globals.sceneCur ? globals.sceneCur->sceneID : 0;
  // The scene id is read as four characters from the most significant byte down: 0x48423031 gives
  // "HB01". The fifth byte of zoneName holds the terminator. Without a current scene the id is 0
  // and the name is empty.
  std::snprintf(zoneName, sizeof zoneName, "%c%c%c%c", static_cast<char>(scene >> 24), static_cast<char>(scene >> 16),
                static_cast<char>(scene >> 8), static_cast<char>(scene));
  AdvertisementManager* manager = AdvertisementManager::GetAdvertisementManager();
  manager->EnterZone(zoneName);
  AdvertisementManager::SetTextureCallbackFunction(TextureDelivered);
  AdvertisementManager::SetVideoCallbackFunction(VideoDelivered);

  // A unit square centred on the origin in the plane z = 0, as x, y, z for each of its four
  // corners in order round the edge.
  static constexpr float kCorners[12] = {-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0};
  float transform[12];
  // The record holds big-endian floats, so they are converted one by one rather than copied as a
  // block.
  for (int i = 0; i < 12; ++i) transform[i] = asset->Transform[i];

  // A video zone skips this search: rend stays null and textureParamHandle stays kNoParam, which
  // makes TextureSwapCallback stop before it touches a renderable.
  if (static_cast<u32>(asset->AdvertisementType.type) == Vuva::eAdvertisementTypeTexture) {
    const u64 material = asset->AdvertisementType.Texture.MaterialID;
    auto* owner = dynamic_cast<World::xJQEntity*>(EntityOf(asset->AdvertisementType.Texture.ModelID));
    World::xJQModel* model = owner ? owner->jqModel.data : nullptr;
    // The search runs once, here. If the model's art is not valid at this moment, the zone is
    // still subscribed below but has no renderable to change.
    if (model && model->mModelArt.Valid()) {
      Graphics::Model& m = model->mModelArt.model;
      for (int i = 0; i < m.GetRenderableCount(); ++i) {
        Graphics::Renderable* r = m.GetRenderable(i);
        const Graphics::Geometry* g = r ? r->GetGeometry() : nullptr;
        const Graphics::Material* mat = g ? g->GetMaterial() : nullptr;
        // The loop does not stop at a match, so when several renderables use the material, the
        // last one is kept.
        if (!mat || mat->originalMatID != material) continue;
        rend = r;
        const Graphics::Effect* fx = mat->GetEffect();
        textureParamHandle = fx ? fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap") : kNoParam;
      }
    }
  }
  manager->Add3DSubscriber(this, asset->ZoneElementName.Get(), transform, kCorners);
}

void zAdvertisement::SceneExit() { AdvertisementManager::GetAdvertisementManager()->EnterZone(zoneName); }

void zAdvertisement::HandleEvent(xBase*, u32 id, Vuva::EventAny*) {
  if (id == eEvent_Enable)
    xBaseEnable(this);
  else if (id == eEvent_Disable)
    xBaseDisable(this);
}

void zAdvertisement::TextureSwapCallback(World::Entity* zone, GXTexObj* delivered, void*) {
  auto* ad = dynamic_cast<zAdvertisement*>(zone);
  if (!ad) return;
  // The wrapper of the previous delivery goes first, since the same texture member is used for
  // each one.
  ad->texture.Destroy();
  ad->texture.Create(delivered);
  Graphics::Renderable* r = ad->rend;
  const u16 h = ad->textureParamHandle;
  // Without a surface the delivered texture stays wrapped in the zone, and no renderable is
  // changed.
  if (h == kNoParam || !r || !r->paramData) return;
  // The sampler is a local copy; the renderable sees the change through AmendEffectParam.
  Graphics::Sampler s = r->paramData->Get<Graphics::Sampler>(h);
  // The texture with its addressing modes in the sampler's mode bits.
  s.Assign(&ad->texture, s.context);
  r->AmendEffectParam<Graphics::Sampler>(h, s);
}

void zAdvertisement::VideoSwapCallback(World::Entity* zone, void* videoName, bool) {
  auto* ad = dynamic_cast<zAdvertisement*>(zone);
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  if (!ad || !ad->asset || !scene) return;
  // The record's type is not tested. In a texture zone these bytes are the model's uid, and the
  // cast to DTRMovie rejects an entity of another kind.
  auto* movie = dynamic_cast<Graphics::DTRMovie*>(EntityOf(ad->asset->AdvertisementType.Video.MovieTextureID));
  if (!movie) return;
  // The name is copied (not from memory): the manager's string need not
  // outlive the call. The engine's load takes no loop flag.
  scene->AmendLoadAndPlayMovie(movie, 0, static_cast<const char*>(videoName), false);
}
