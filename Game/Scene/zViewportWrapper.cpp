/*
 * Turns viewport assets into entities that claim, show and hide shared viewport records. Setup
 * resolves the asset's ids into camera, direction and target pointers and settles cameraType, so
 * it has to run before Show, which takes the record at currentViewportIndex and remembers it in
 * viewport. Hide, Reset and SetViewportPosition then act through that pointer. Model group events
 * take another path: they work out flag bits from the wrapper's index and kind and write them to
 * renderables. The viewport texture entity keeps its asset and answers the two reset events.
 */
#include "Game/Scene/zViewportWrapper.h"

#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Util/RTTID.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Scene/zEvent.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zDirection.h"

namespace Vuva {

namespace {
// The rectangle and ViewportEntity are listed at one union offset: the entity uid covers the same
// eight bytes as Left and Top, and RenderType tells which reading holds.
constinit const Schema::Field kViewportWrapperFields[] = {
    SCHEMA_EMBED(ViewportWrapperAsset, base, kxBaseAssetRecord),
    ::Schema::ValueField<BE<float>>("Left", offsetof(ViewportWrapperAsset, RenderTypeUnion) + 0),
    ::Schema::ValueField<BE<float>>("Top", offsetof(ViewportWrapperAsset, RenderTypeUnion) + 4),
    ::Schema::ValueField<BE<float>>("Right", offsetof(ViewportWrapperAsset, RenderTypeUnion) + 8),
    ::Schema::ValueField<BE<float>>("Bottom", offsetof(ViewportWrapperAsset, RenderTypeUnion) + 12),
    ::Schema::ValueField<BE<u64>>("ViewportEntity", offsetof(ViewportWrapperAsset, RenderTypeUnion)),
    SCHEMA_VALUE(ViewportWrapperAsset, CameraID),
    SCHEMA_VALUE(ViewportWrapperAsset, ProjectionType),
    SCHEMA_VALUE(ViewportWrapperAsset, NearPlane),
    SCHEMA_VALUE(ViewportWrapperAsset, FarPlane),
    SCHEMA_VALUE(ViewportWrapperAsset, ViewportIdx),
    SCHEMA_VALUE(ViewportWrapperAsset, RenderType),
    SCHEMA_VALUE(ViewportWrapperAsset, TrackCamera),
    SCHEMA_VALUE(ViewportWrapperAsset, EnableSorting),
    SCHEMA_EMBED(ViewportWrapperAsset, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kViewportTextureFields[] = {
    SCHEMA_EMBED(ViewportTexture, base, kxBaseAssetRecord),
    SCHEMA_VALUE(ViewportTexture, Location),
    SCHEMA_VALUE(ViewportTexture, Direction),
    SCHEMA_VALUE(ViewportTexture, FOV),
    SCHEMA_VALUE(ViewportTexture, AspectRatio),
    SCHEMA_VALUE(ViewportTexture, NearPlane),
    SCHEMA_VALUE(ViewportTexture, FarPlane),
    SCHEMA_VALUE(ViewportTexture, Texture),
    SCHEMA_VALUE(ViewportTexture, ViewportTextureOnlyGroup),
    SCHEMA_VALUE(ViewportTexture, DefaultAndViewportTextureGroup),
    SCHEMA_EMBED(ViewportTexture, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kViewportWrapperRecord =
    SCHEMA_RECORD(ViewportWrapperAsset, "ViewportWrapperAsset", kViewportWrapperFields, 8);
SCHEMA_REGISTER(kViewportWrapperRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kViewportTextureRecord =
    SCHEMA_RECORD(ViewportTexture, "ViewportTexture", kViewportTextureFields, 8);
SCHEMA_REGISTER(kViewportTextureRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* ViewportWrapperAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zViewportWrapper, ViewportWrapperAsset>(handle, asset);
}
World::Entity* ViewportTexture::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zViewportTexture, ViewportTexture>(handle, asset);
}

static const Util::RTTID_Registrar gViewportWrapperRegistrar(Util::RTTID_ViewportWrapperAsset, nullptr,
                                                             &ViewportWrapperAsset::Create);
static const Util::RTTID_Registrar gViewportTextureRegistrar(Util::RTTID_ViewportTexture, nullptr,
                                                             &ViewportTexture::Create);

}  // namespace Vuva

namespace {

constexpr u32 kEvDebugReset = 0x389E01C0, kEvReset = 0xA8B93047, kEvVisible = 0x27858BA2,
              kEvInvisible = 0xAE72E9E5, kEvSetViewportPosition = 0x1DCD8149,
              kEvSetModelGroupVisibility = 0x45F36EDA, kEvSwitch = 0x8CEBAE88;
constexpr u32 kStaticCameraType = 95, kDirectionType = 131;
constexpr int kViewportCamFlag = 0x20000;

void WrapperEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zViewportWrapper*>(to)->HandleEvent(from, event, params);
}
void TextureEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zViewportTexture*>(to)->HandleEvent(from, event, params);
}

void StopRendering(zViewport& r) {
  zViewportShowRecord(r, false);
  r.SetActive(false);
}

// Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++, so such a bit
// number yields an empty mask: Bit(3) is 8, Bit(32) is 0.
u32 Bit(int n) { return n >= 0 && n < 32 ? 1u << n : 0u; }

}  // namespace

// --- Wrapper --------------------------------------------------------------------------------------------

zViewportWrapper::zViewportWrapper(World::EntityHandleBase* handle, const Vuva::ViewportWrapperAsset* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

zViewportWrapper::~zViewportWrapper() {
  // Scans the whole record array and not just viewport, because Hide nulls that pointer while the
  // record still names this wrapper.
  for (zViewport& r : zViewportNS::viewports)
    if (r.wrapper == this) r.wrapper = nullptr;
}

void zViewportWrapper::Init(const Vuva::ViewportWrapperAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  linkArray = &a->EventLinksNew;
  eventFunc = WrapperEvent;
}

bool zViewportWrapper::IsRenderToTexture() const {
  return static_cast<u32>(asset->RenderType) == Vuva::eViewportRenderType_RenderToTexture;
}

void zViewportWrapper::Setup() {
  // The asset counts records from 1: ViewportIdx 3 picks record 2, and 0 becomes -1, which Show
  // turns down.
  currentViewportIndex = asset->ViewportIdx - 1;
  dtrViewport = nullptr;
  if (IsRenderToTexture()) {
    dtrViewport = dynamic_cast<World::DTRViewportEntity*>(
        zSceneFindObject(static_cast<u64>(asset->RenderTypeUnion.ViewportEntity)));
    if (dtrViewport) dtrViewport->viewportWrapper = this;
  }
  // Cleared before the early returns below, so a second Setup from DebugReset keeps nothing of the
  // earlier asset's camera.
  cameraType = 0;
  cameraAsset = nullptr;
  direction = nullptr;
  const u64 cameraId = asset->CameraID;
  if (cameraId == 0) return;
  // A tracked camera is not looked up here: Show sends the switch event to CameraID itself, and
  // cameraAsset stays null.
  if (asset->TrackCamera) {
    cameraType = 2;
    return;
  }
  xBase* cam = zSceneFindObject(cameraId);
  if (!cam) return;
  // CameraID may name a direction object as well as a camera. Type 1 is set only if the cast gave
  // a pointer, so type 1 implies a non-null direction.
  if (cam->baseType == kDirectionType) {
    direction = dynamic_cast<zDirection*>(cam);
    cameraType = direction ? 1 : 0;
  } else if (cam->baseType == kStaticCameraType) {
    const World::EntityManager* mgr = World::GetEntityManager();
    const auto* camAsset = mgr ? static_cast<const Vuva::xCamAsset*>(mgr->FindAsset(cameraId)) : nullptr;
    // A static camera with a TargetMode other than 0, or one whose asset is not found, leaves
    // cameraType at 0.
    if (camAsset && static_cast<u32>(camAsset->TargetMode) == 0) {
      cameraAsset = camAsset;
      cameraType = 2;
    }
  }
}

void zViewportWrapper::Show() {
  // Render-to-texture needs a camera to switch on, so a direction or no camera ends here; a
  // picture-in-picture goes on with whatever cameraType it has.
  if (cameraType != 2 && IsRenderToTexture()) return;
  if (currentViewportIndex < 0 || currentViewportIndex >= zViewportNS::kViewportCount) return;
  const int index = currentViewportIndex;
  zViewport& r = zViewportNS::viewports[index];
  viewport = &r;
  r.wrapper = this;
  if (IsRenderToTexture()) {
    r.SetOffscreen(true);
  } else {
    const auto& rect = asset->RenderTypeUnion.PictureInPicture;
    r.SetOffscreen(false);
    r.left = rect.Left;
    r.top = rect.Top;
    r.right = rect.Right;
    r.bottom = rect.Bottom;
    r.viewportUI.SetVisibleMask(Bit(Graphics::Viewport::VISIBILITY_MASK_UI_VIEW_BEGIN_BIT_INDEX + index));
    r.viewport3D.SetVisibleMask(Bit(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW_BEGIN_BIT_INDEX + index));
    for (Graphics::Viewport* v : {&r.viewport3D, &r.viewportUI}) v->SetRelativeCorner(r.left, r.top, r.right, r.bottom);
    zViewportShowRecord(r, true);
    r.SetActive(true);
  }
  if (cameraType == 2) {
    // The switch event's layout: a viewport number counted from 1 in bytes 0 to 3, then a bool at
    // 4. Record 2 is sent as 3.
    Vuva::EventAny p(8);
    p.SetU32(0, static_cast<u32>(index + 1));
    p.SetBool(4, true);
    zEntEvent(static_cast<u64>(asset->CameraID), kEvSwitch, &p);
    // Read after the event is sent, so that a camera which the event put in primary is the one to
    // get the flag; an empty primary is skipped.
    if (r.zcam.primary) r.zcam.primary->SetFlags(kViewportCamFlag, 0);
  }
  Scaleform::SFWrap_RefreshViewports();
}

// A null viewport means there is no record to stop, so a second Hide does nothing. The pointer is
// cleared last because StopRendering still needs the record.
void zViewportWrapper::Hide() {
  if (!viewport) return;
  StopRendering(*viewport);
  Scaleform::SFWrap_RefreshViewports();
  viewport = nullptr;
}

// Stops the view but keeps viewport, so a later Hide or SetViewportPosition still reaches the
// record.
void zViewportWrapper::Reset() {
  xBaseReset(this, &asset->base);
  currentViewportIndex = asset->ViewportIdx - 1;
  if (viewport) StopRendering(*viewport);
}

// Fetches the asset again by id; if none is found the old one stays in use. Setup comes before
// Reset so that pointers and index come from the asset just fetched.
void zViewportWrapper::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::ViewportWrapperAsset*>(mgr->FindAsset(id)) : nullptr) {
    asset = a;
    linkArray = &a->EventLinksNew;
  }
  Setup();
  Reset();
}

// Moves the live viewports and not the stored rectangle, so the next Show puts the asset's corners
// back. Without a record nothing happens.
void zViewportWrapper::SetViewportPosition(float left, float top, float right, float bottom) {
  if (!viewport) return;
  viewport->viewport3D.SetRelativeCorner(left, top, right, bottom);
  viewport->viewportUI.SetRelativeCorner(left, top, right, bottom);
}

void zViewportWrapper::SetModelGroupVisibility(const Vuva::SetModelGroupVisibility* params) {
  if (!params) return;
  // The event numbers its actions differently from the enum: 0 is Overwrite and 3 is Clear, while
  // in the enum Clear is 0. Casting the number directly would pick the wrong action.
  static constexpr RenderableFlagAction kActions[] = {RenderableFlagAction_Overwrite, RenderableFlagAction_Add,
                                                      RenderableFlagAction_Remove, RenderableFlagAction_Clear};
  if (params->actionType >= 4) return;
  // A null group is not an error: OverwriteModelGroup then applies the action to the scene's whole
  // render lists.
  xGroup* group = params->group ? dynamic_cast<xGroup*>(zSceneFindObject(params->group)) : nullptr;
  OverwriteModelGroup(kActions[params->actionType], group, params->shadowsFlag);
}

const BE<u64>* zViewportWrapper::GetModelGroupUIDs(xGroup* group, unsigned int& count) const {
  count = group && group->asset ? static_cast<u16>(group->asset->itemCount) : 0;
  return count ? group->asset->Items() : nullptr;
}

// A picture-in-picture view on record 2 with shadows gives Bit(18), 0x40000, plus the shadow mask.
// A render-to-texture view gives the cloud mask, its record's bit if a camera is switched on, and
// the target's cloudKey bit in extraFlags.
void zViewportWrapper::GetModelGroupFlags(unsigned int& vizFlags, unsigned int& extraFlags, bool shadowsFlag) const {
  vizFlags = extraFlags = 0;
  const int index = currentViewportIndex;
  if (cameraType == 2) vizFlags |= Bit(16 + index);
  if (IsRenderToTexture()) {
    vizFlags |= Graphics::Viewport::VISIBILITY_MASK_CLOUD;
    if (dtrViewport) extraFlags |= Bit(dtrViewport->cloudKey);
  } else {
    vizFlags |= Bit(16 + index);
  }
  if (shadowsFlag) vizFlags |= Graphics::Viewport::VISIBILITY_MASK_SHADOW;
}

void zViewportWrapper::UpdateRenderableFlag(RenderableFlagAction action, Graphics::Renderable* rend,
                                            unsigned int vizFlags, unsigned int extraFlags) {
  if (!rend) return;
  switch (action) {
    case RenderableFlagAction_Clear:
      rend->AmendViewportVisibleMask(0);
      rend->AmendExtraData(0);
      break;
    case RenderableFlagAction_Overwrite:
      // Overwrite writes extraFlags even when 0, which drops an earlier key; Add and Remove leave
      // extra data alone in that case.
      rend->AmendViewportVisibleMask(vizFlags);
      rend->AmendExtraData(extraFlags);
      break;
    case RenderableFlagAction_Add:
      rend->SetViewportExtraAddVisibleMask(vizFlags);
      if (extraFlags) rend->SetExtraDataAdd(extraFlags);
      break;
    case RenderableFlagAction_Remove:
      rend->SetViewportExtraRemoveVisibleMask(vizFlags);
      if (extraFlags) rend->SetExtraDataRemove(extraFlags);
      break;
  }
}

// Works in two passes: first the scene's render lists, then the renderables of the group's own
// models, which may not be in those lists. A renderable met in both gets the same flags again.
void zViewportWrapper::OverwriteModelGroup(RenderableFlagAction action, xGroup* group, bool shadowsFlag) {
  unsigned int count = 0;
  const BE<u64>* uids = GetModelGroupUIDs(group, count);
  unsigned int vizFlags = 0, extraFlags = 0;
  GetModelGroupFlags(vizFlags, extraFlags, shadowsFlag);
  if (Graphics::Scene* scene = World::WorldPrivate::primaryScene) {
    for (int k = 0; k < 4; ++k)
      for (int i = 0; scene->rendLists[k] && i < scene->rendCounts[k]; ++i) {
        Graphics::Renderable* rend = scene->rendLists[k][i].rend;
        if (!rend) continue;
        if (!group) {
          UpdateRenderableFlag(action, rend, vizFlags, extraFlags);
          continue;
        }
        // Membership is tested by comparing parentInstance with the model of each group entity.
        // The uids are resolved anew for each renderable: 500 renderables and 10 items mean 5000
        // look-ups.
        for (unsigned int u = 0; u < count; ++u) {
          auto* ent = dynamic_cast<World::xJQEntity*>(zSceneFindObject(static_cast<u64>(uids[u])));
          if (ent && ent->jqModel.data && rend->parentInstance == &ent->jqModel.data->mModelArt)
            UpdateRenderableFlag(action, rend, vizFlags, extraFlags);
        }
      }
  }
  if (!group) return;
  for (u32 i = 0; i < group->GetNumItems(); ++i) {
    xBase* item = group->GetItem(i);
    auto* ent = dynamic_cast<World::xJQEntity*>(item);
    if (!ent || !ent->jqModel.data) continue;
    if (!Util::IsType(item->baseType, Util::RTTID_xEnt) && !xBaseIsNPC(item)) continue;
    Graphics::Model& model = ent->jqModel.data->mModelArt.model;
    for (int r = 0; r < model.GetRenderableCount(); ++r)
      UpdateRenderableFlag(action, model.GetRenderable(r), vizFlags, extraFlags);
  }
}

void zViewportWrapper::HandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case kEvDebugReset:
      DebugReset();
      break;
    case kEvReset:
      Reset();
      break;
    case kEvVisible:
      Show();
      break;
    case kEvInvisible:
      Hide();
      break;
    case kEvSetViewportPosition:
      // The event stores top, left, bottom, right; the method takes left, top, right, bottom.
      // Floats 0.1, 0.2, 0.5, 0.6 thus become left 0.2, top 0.1, right 0.6, bottom 0.5.
      if (params) SetViewportPosition(params->F32(4), params->F32(0), params->F32(12), params->F32(8));
      break;
    case kEvSetModelGroupVisibility:
      if (params) {
        Vuva::SetModelGroupVisibility p;
        p.actionType = params->U32(0);
        p.group = params->U64(8);
        p.shadowsFlag = params->Bool(16);
        SetModelGroupVisibility(&p);
      }
      break;
    default:
      break;
  }
}

// --- Viewport texture -----------------------------------------------------------------------------------

zViewportTexture::zViewportTexture(World::EntityHandleBase* handle, const Vuva::ViewportTexture* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

void zViewportTexture::Init(const Vuva::ViewportTexture* a) {
  xBaseInit(this, &a->base);
  mAsset = a;
  linkArray = &a->EventLinksNew;
  eventFunc = TextureEvent;
}

void zViewportTexture::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  // As in the wrapper, a failed look-up keeps the old asset; there are no further ids to resolve
  // here.
  if (const auto* a = mgr ? static_cast<const Vuva::ViewportTexture*>(mgr->FindAsset(id)) : nullptr) {
    mAsset = a;
    linkArray = &a->EventLinksNew;
  }
  xBaseReset(this, &mAsset->base);
}

void zViewportTexture::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == kEvDebugReset)
    DebugReset();
  else if (event == kEvReset)
    xBaseReset(this, &mAsset->base);
}
