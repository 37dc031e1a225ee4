/*
 * Draws an image element as one textured quad and keeps the state that changes its look.
 * LoadingScreenSetup finds the prototype and creates the geometry buffer that the later steps
 * need. Each DoUpdate then places an attached image and prepares the brightened render mode, and
 * DoRender builds the corners from the asset, applies scroll, tint and the UV callback, and hands
 * them to zUIDrawQuad. The render mode lives in update-frame memory, so it is made anew with each
 * update. Movies take a separate path, in which MovieRequest works out the file and rectangle and
 * PlayMovie queues them.
 */
#include "Game/UI/zUIImage.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kUIVertexFields[] = {
    SCHEMA_VALUE(UIVertex, uCoordinate),
    SCHEMA_VALUE(UIVertex, vCoordinate),
    SCHEMA_VALUE(UIVertex, color),
};
constinit const Record kUIVertexRecord = SCHEMA_RECORD(UIVertex, "UIVertex", kUIVertexFields, 4);

constinit const Field kUICornersFields[] = {
    SCHEMA_EMBED(UICorners, upperLeft, kUIVertexRecord),
    SCHEMA_EMBED(UICorners, lowerLeft, kUIVertexRecord),
    SCHEMA_EMBED(UICorners, lowerRight, kUIVertexRecord),
    SCHEMA_EMBED(UICorners, upperRight, kUIVertexRecord),
};

constinit const Field kUIImageFields[] = {
    SCHEMA_EMBED(UI_Image, ui, kzUIRecord),
    SCHEMA_EMBED(UI_Image, ImmediateData, World::kImmediateInstanceAssetRecord),
    SCHEMA_EMBED(UI_Image, corners, kUICornersRecord),
    SCHEMA_EMBED(UI_Image, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

// Defined outside the unnamed namespace because the header declares it extern; that declaration
// also lets kUIImageFields refer to it above.
constinit const Record kUICornersRecord = SCHEMA_RECORD(UICorners, "UICorners", kUICornersFields, 4);
constinit const Record kUIImageRecord = SCHEMA_RECORD(UI_Image, "UI_Image", kUIImageFields, 8);
SCHEMA_REGISTER(kUIImageRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* UI_Image::Create(World::EntityHandleBase* handle, void* asset) {
  auto* image = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIImage(handle);
  // The ui part is the first member of UI_Image, so its address is also that of the whole asset.
  // Asset() relies on this when it casts the stored pointer back.
  zUI_Init(image, &static_cast<const UI_Image*>(asset)->ui);
  return image;
}

namespace {
const Util::RTTID_Registrar gUIImage(Util::RTTID_UI_Image, nullptr, &UI_Image::Create);
}  // namespace

}  // namespace Vuva

// --- Shared by the drawn kinds -------------------------------------------------------------------

namespace {

constexpr u16 kNoParam = 0xFFFF;

// The type check is what permits the static_cast. Null covers a missing handle, a handle without
// an entity and an entity of another type, so callers need a single test.
World::ImmediatePrototypeEntity* Prototype(World::EntityHandleBase* h) {
  World::Entity* e = h ? h->GetEntity() : nullptr;
  return e && e->typeID == Util::RTTID_ImmediateModel ? static_cast<World::ImmediatePrototypeEntity*>(e) : nullptr;
}

ImmediateRenderUIImage::Corner Corner(const Vuva::UIVertex& v) {
  return ImmediateRenderUIImage::Corner{v.color, v.uCoordinate, v.vCoordinate};
}

// Each channel c of the corner becomes trunc(element channel / 255 x c).
u32 Tint(u32 corner, u32 element) {
  // An element channel of 255 leaves the corner's channel as it is, and 0 clears it. Two channels
  // of 128 give 128 / 255 x 128 = 64.25, stored as 64.
  u32 out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const float e = static_cast<float>((element >> shift) & 0xFF);
    const float c = static_cast<float>((corner >> shift) & 0xFF);
    out |= static_cast<u32>(static_cast<u8>(e / 255.0f * c)) << shift;
  }
  return out;
}

}  // namespace

Graphics::RenderMode* zUIBrightRenderMode(const Graphics::Material* material, u8 brightness) {
  const Graphics::RenderMode* base = material ? material->renderMode : nullptr;
  if (!base || !base->renderStates || base->renderStateCount <= 0) return nullptr;
  const int n = base->renderStateCount;
  // If the blend factor occurs more than once, the last entry is the one changed.
  int blend = -1;
  for (int i = 0; i < n; ++i)
    if (base->renderStates[i].id == Graphics::RS_BLENDFACTOR) blend = i;
  if (blend < 0) return nullptr;
  // The copy is 16-byte aligned: one spare element of slack.
  void* raw = Memory::AllocUpdateFrame(static_cast<int>(sizeof(Graphics::RenderState::StateDelta)) * (n + 2));
  // The 16 extra bytes leave room to round the address up to a multiple of 16 below.
  void* node = Memory::AllocUpdateFrame(static_cast<int>(sizeof(Graphics::RenderMode)) + 16);
  if (!raw || !node) return nullptr;
  // Adding 15 and clearing the low four bits rounds up: an address ending in 0x4 moves on to the
  // next one ending in 0x0, and an aligned one stays.
  auto* states = reinterpret_cast<Graphics::RenderState::StateDelta*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  // The states are copied because the material's own render mode must stay unchanged for whatever
  // else draws with it.
  std::memcpy(states, base->renderStates, sizeof(Graphics::RenderState::StateDelta) * n);
  // Brightness 128 gives -128, stored as 0xFFFFFF80: the low byte holds the brightness and the
  // upper bits are all ones. The detour through s32 keeps the subtraction signed.
  states[blend].value = static_cast<u32>(static_cast<s32>(brightness) - 256);
  auto* mode = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(node) + 15) & ~uintptr_t{15}))
      Graphics::RenderMode();
  mode->Create(base->spaceLayer, base->sortOrder, states, n);
  mode->AttachTemporary(nullptr);
  return mode;
}

// The outputs are written only after the last check has passed, so on false the caller's handle
// and sampler keep their earlier values.
bool zUITextureOverride(World::EntityHandleBase* prototype, World::EntityHandleBase* texture, u16& paramHandle,
                        Graphics::Sampler& sampler) {
  World::Entity* t = texture ? texture->GetEntity() : nullptr;
  World::ImmediatePrototypeEntity* p = Prototype(prototype);
  World::ImmediateGeometryEntity* g = p ? p->GetImmediateGeometry(0) : nullptr;
  Graphics::Effect* effect = g ? g->GetEffect() : nullptr;
  if (!t || t->typeID != Util::RTTID_Texture || !effect) return false;
  const u16 param = effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap");
  if (param == kNoParam) return false;
  Graphics::ParamData* block = nullptr;
  // The geometry must report the same handle as the effect and supply a parameter block, since the
  // sampler is read from that block by this handle.
  if (g->FindParam("diffuseMap", &block) != param || !block) return false;
  paramHandle = param;
  // Starting from the geometry's own sampler keeps its other settings; only the texture is
  // replaced.
  sampler = block->Get<Graphics::Sampler>(param);
  sampler.SetTexture(static_cast<World::TextureResourceEntity*>(t)->GetTexture());
  return true;
}

World::ImmediateInstanceArticle* zUICreateArticle(World::EntityHandleBase* handle,
                                                  const World::ImmediateInstanceAsset& data,
                                                  Graphics::Material*& material) {
  // Cleared first so that a null handle cannot leave an old material with the caller.
  material = nullptr;
  if (!handle) return nullptr;
  World::ImmediateInstanceArticle::CreateInfo info = World::ImmediateInstanceArticle::GetCreateInfo(data);
  // The caller owns the buffer and must release it with BufferDestroy. It can exist while material
  // is null, in which case the element draws without brightening.
  World::ImmediateInstanceArticle* article = World::ImmediateInstanceArticle::BufferCreate(handle, data, info);
  World::ImmediatePrototypeEntity* p = Prototype(handle);
  World::ImmediateGeometryEntity* g = p ? p->GetImmediateGeometry(0) : nullptr;
  material = g ? g->GetMaterial() : nullptr;
  return article;
}

void zUIDrawQuad(const zUIQuadSource& source, const zUIImageCorners& corners, const Math::Matrix43& matrix,
                 u32 viewportMask) {
  World::EntityHandleBase* h = source.protoHandle;
  if (!h) return;
  // Activation comes before the buffer check and the entity lookup, so an inactive prototype is
  // requested even when nothing can be drawn this time.
  if (!h->Active()) h->Activate(Util::Referrer(h));
  if (!source.article) return;
  World::ImmediatePrototypeEntity* p = Prototype(h);
  if (!p) return;
  // The builder's order: lower-left, upper-left, lower-right, upper-right.
  const ImmediateRenderUIImage::Corner quad[4] = {corners.lowerLeft, corners.upperLeft, corners.lowerRight,
                                                  corners.upperRight};
  ImmediateRenderUIImage image(p);
  Graphics::Renderable* r = image.Build(source.article, quad, &matrix, viewportMask);
  if (!r) return;
  // Parameter and render mode are set on this renderable alone, so other quads of the same
  // prototype keep their own look.
  if (source.overrideTexture && source.overrideSampler)
    r->SetEffectParam(source.textureParamHandle, *source.overrideSampler);
  if (source.brightRenderMode) r->SetInstRenderMode(source.brightRenderMode);
  image.AddToScene(World::xJQModelWorldScene(), r);
}

// --- The image -------------------------------------------------------------------------------------

zUIImage::~zUIImage() { DoExit(); }

// Images that share a prototype get equal keys. The key is 0 while no asset is set.
u64 zUIImage::GetSortKey() { return asset ? static_cast<u64>(Asset()->ImmediateData.immediatePrototypeID) : 0; }

void zUIImage::DoInit() {
  zUI::DoInit();
  // Set after the base call so that the image's own link list is the one that stays.
  linkArray = &Asset()->EventLinksNew;
}

// May run more than once: an existing geometry buffer is kept together with its material. It drops
// the UV callback and the texture override, so SetUVCallback and SetTexture must come after it.
void zUIImage::LoadingScreenSetup() {
  customUVCallback = nullptr;
  customUVCallbackData = nullptr;
  brightRenderMode = nullptr;
  overrideTexture = false;
  cachedImmediateProtoHandle = World::GetEntityManager()->FindHandle(Asset()->ImmediateData.immediatePrototypeID);
  // Without a prototype there is nothing to draw the buffer with, so it is released and the
  // material forgotten.
  if (!cachedImmediateProtoHandle) {
    if (cachedImmediateArticle) cachedImmediateArticle->BufferDestroy();
    cachedImmediateArticle = nullptr;
    material = nullptr;
  } else if (!cachedImmediateArticle) {
    cachedImmediateArticle = zUICreateArticle(cachedImmediateProtoHandle, Asset()->ImmediateData, material);
  }
}

void zUIImage::DoReset() {
  zUI::DoReset();
  currentID = 0;
  DetachFrom3D();
}

void zUIImage::DoResetMotion() {
  zUI::DoResetMotion();
  // Returns the scroll to zero; startMovementImage keeps its value until the next DoInitMotion.
  currentImage = ImageState{};
}

void zUIImage::DoInitMotion() {
  zUI::DoInitMotion();
  // Records where the scroll stands when a motion starts, as the base for DoApplyMotionFrame.
  startMovementImage = currentImage;
}

void zUIImage::DoApplyMotionFrame(const zUIMotionFrame& frame) {
  zUI::DoApplyMotionFrame(frame);
  // Frame offsets count from the start of the motion and do not add up from frame to frame. From a
  // start of 0.25, frames of 0.1 and then 0.2 give 0.35 and then 0.45.
  currentImage.offsetU = startMovementImage.offsetU + frame.offsetU;
  currentImage.offsetV = startMovementImage.offsetV + frame.offsetV;
}

// Called by the destructor as well, so the pointer is cleared to make a second call do nothing.
void zUIImage::DoExit() {
  if (cachedImmediateArticle) cachedImmediateArticle->BufferDestroy();
  cachedImmediateArticle = nullptr;
}

void zUIImage::SetTexture(u64 textureUID) { SetTexture(World::GetEntityManager()->FindHandle(textureUID)); }

void zUIImage::SetTexture(World::EntityHandleBase* texture) {
  // The parameter is searched for in the cached prototype, so setup must have run. On failure an
  // earlier override stays in force.
  if (zUITextureOverride(cachedImmediateProtoHandle, texture, textureParamHandle, overrideSamplerData))
    overrideTexture = true;
}

void zUIImage::AttachTo3D(World::xJQEntity* entity, int bone, const xVec3* offset) {
  // Only the pointer is kept, so the entity must outlive the attachment or be detached first. A
  // null entity amounts to no attachment.
  attachedTo3D = entity;
  attachedToBone3D = bone;
  attachedTo3DWorldOffset = offset ? *offset : xVec3{0, 0, 0};
}

void zUIImage::DetachFrom3D() {
  attachedTo3D = nullptr;
  attachedToBone3D = 0;
  attachedTo3DWorldOffset = xVec3{0, 0, 0};
}

// The caller has checked attachedTo3D. An entity without a model leaves the image at its last
// position.
void zUIImage::FollowAttachment() {
  World::xJQModel* model = attachedTo3D->jqModel.data;
  if (!model) return;
  xMat4x3 m;
  // Bone 0 and negative numbers stand for the model's own matrix.
  if (attachedToBone3D > 0)
    xModelGetBoneMatNoScale(&m, model, attachedToBone3D);
  else
    m = model->Mat;
  // The offset is added along the world axes and does not turn with the bone or the model.
  const xVec3 p{m.pos.x + attachedTo3DWorldOffset.x, m.pos.y + attachedTo3DWorldOffset.y,
                m.pos.z + attachedTo3DWorldOffset.z};
  xVec2 screen{0, 0};
  float depth = 0.0f;
  const Graphics::Viewport* ui = zViewportGetUIViewport(0);
  if (ui && zViewportWorldToScreen(0, p, screen, depth, true)) {
    // Element positions count from the screen centre, so a projected x of 0.5 on a viewport 1280
    // wide becomes 0.5 x 0.5 x 1280 = 320.
    SetX(screen.x * 0.5f * ui->width);
    SetY(screen.y * 0.5f * ui->height);
  } else {
    // When the point cannot be projected, the image is moved far below the centre; its visible
    // flag is left alone.
    SetX(0.0f);
    SetY(-1000.0f);
  }
}

void zUIImage::DoUpdate(float dt) {
  // Done before the base update so that the update already works with the new position.
  if (attachedTo3D) FollowAttachment();
  zUI::DoUpdate(dt);
  // The old mode was made in an earlier update's frame memory and must not be used again.
  // Brightness 0 leaves it null, which draws with the material's normal mode.
  brightRenderMode = nullptr;
  if (visible && brighten && current.brightness != 0)
    brightRenderMode = zUIBrightRenderMode(material, current.brightness);
}

void zUIImage::DoRender() {
  zUIImageCorners c;
  // Each draw starts from the asset's corners, so scroll and tint are applied once and never pile
  // up.
  const Vuva::UICorners& a = Asset()->corners;
  c.upperLeft = Corner(a.upperLeft);
  c.lowerLeft = Corner(a.lowerLeft);
  c.lowerRight = Corner(a.lowerRight);
  c.upperRight = Corner(a.upperRight);
  for (ImmediateRenderUIImage::Corner* k : {&c.upperLeft, &c.lowerLeft, &c.lowerRight, &c.upperRight}) {
    k->u += currentImage.offsetU;
    k->v += currentImage.offsetV;
    k->color = Tint(k->color, current.color);
  }
  // Runs last, so the callback sees scrolled and tinted corners and its changes are what gets
  // drawn.
  if (customUVCallback) customUVCallback(customUVCallbackData, c);
  Math::Matrix43 m;
  GetTransform(m);
  zUIDrawQuad(zUIQuadSource{cachedImmediateProtoHandle, cachedImmediateArticle, overrideTexture, textureParamHandle,
                            &overrideSamplerData, brightRenderMode},
              c, m, UIViewportMask);
}

void zUIImage::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  using namespace zUIImageEvents;
  switch (event) {
    case UIChangeTexture:
      // The uid takes 8 bytes, so a shorter event is ignored.
      if (params && params->Size() >= 8) SetTexture(params->U64(0));
      break;
    // The qualifier is needed: inside this class the bare name finds the member function
    // PlayMovie.
    case zUIImageEvents::PlayMovie:
      // The uid occupies bytes 8 to 15, hence the minimum of 16.
      if (params && params->Size() >= 16) {
        u32 size = 0;
        const void* record = World::GetEntityManager()->FindAsset(params->U64(8), &size);
        PlayMovie(record, size);
      }
      break;
    case DetachUIImage: DetachFrom3D(); break;
    // A uid that finds nothing, or an object that is not an xJQEntity, leaves the current
    // attachment as it is.
    case AttachUIImage:
      if (params && params->Size() >= 8)
        if (auto* e = dynamic_cast<World::xJQEntity*>(zSceneFindObject(params->U64(0))))
          AttachTo3D(e, params->S32(8), nullptr);
      break;
    default: zUI::DoHandleEvent(from, event, params); break;
  }
}

// --- Full-motion video into the image ---------------------------------------------------------

namespace {

constexpr u32 kMovieNameOffset = 64;

// The base name a movie record holds at byte 64: it must end inside the
// record and be a plain name.
const char* MovieBaseName(const void* record, u32 size) {
  // A record of 64 bytes or fewer has no room for a name.
  if (!record || size <= kMovieNameOffset) return nullptr;
  const char* name = static_cast<const char*>(record) + kMovieNameOffset;
  // The terminator is searched for within the record first, because the string functions below
  // would otherwise run on past its end.
  const void* end = std::memchr(name, 0, size - kMovieNameOffset);
  if (!end || end == name) return nullptr;
  // Separators, a drive colon or ".." could lead out of the movie folder that MovieRequest puts in
  // front of the name.
  if (std::strpbrk(name, "\\/:") || std::strstr(name, "..")) return nullptr;
  return name;
}

bool ImageSaveSystemBusy() { return TRC::IsSaveSystemBusy(); }

}  // namespace

// Only computes and queues nothing. dst is written on success alone, while path may already hold
// text when false is returned.
bool zUIImage::MovieRequest(const void* movieRecord, u32 size, int screenW, int screenH, char* path, int pathSize,
                            Graphics::D3DRECT& dst) const {
  if (!movieRecord || !path || pathSize <= 0) return false;
  const char* name = MovieBaseName(movieRecord, size);
  if (!name) {
    OSReport("zUIImage: the movie record of image %016llx names no playable movie\n",
             static_cast<unsigned long long>(id));
    return false;
  }
  const char* mode = gVidMode == 0 ? "FMV\\NTSC\\" : gVidMode == 1 ? "FMV\\PAL\\" : nullptr;
  if (!mode) return false;
  const int n = std::snprintf(path, static_cast<std::size_t>(pathSize), "%s%s\\%s", mode, zMainGetLocalizationCode(), name);
  // snprintf returns the length the full text needs, so a result of pathSize or more means the
  // path was cut off.
  if (n <= 0 || n >= pathSize) return false;

  const float hs = static_cast<float>(screenH);
  const float ws = static_cast<float>(screenW);
  // Elements are laid out for a height of 720. The same factor scales both axes, which keeps the
  // proportions; the screen width only serves to centre the result.
  const float m = hs / 720.0f;
  const float x = current.position.x, y = current.position.y, w = current.scale.x, h = current.scale.y;
  s32 left = static_cast<s32>((x - w / 2) * m + ws / 2);
  s32 right = static_cast<s32>((x + w / 2) * m + ws / 2);
  // Element y grows upward and pixel y downward, hence the minus sign. On a 1080-line screen, y
  // 100 and height 200 give a top of (-100 - 100) x 1.5 + 540 = 240 and a bottom of 540.
  s32 top = static_cast<s32>((-y - h / 2) * m + hs / 2);
  s32 bottom = static_cast<s32>((-y + h / 2) * m + hs / 2);
  // Left and top round up to multiples of 32, right and bottom down to multiples of 8, so no edge
  // moves outward. At 1920 x 1080, an image centred at x 0 and 500 wide spans 585 to 1335, which
  // becomes 608 to 1328, a width of 720.
  left = (left + 31) & ~31;
  top = (top + 31) & ~31;
  right &= ~7;
  bottom &= ~7;
  dst = Graphics::D3DRECT{left, top, right - left, bottom - top};
  return true;
}

void zUIImage::PlayMovie(const void* movieRecord, u32 size) {
  char path[256];
  Graphics::D3DRECT dst{};
  // The real screen size goes in here, and a path of more than 255 characters is refused along
  // with the other cases in which nothing plays.
  if (!MovieRequest(movieRecord, size, Graphics::Display::GetScreenWidth(), Graphics::Display::GetScreenHeight(), path,
                    sizeof path, dst))
    return;
  const Graphics::D3DRECT src{0, 0, 0, 0};
  Graphics::RenderMovie(nullptr, path, 0, false, false, &src, &dst, 0, nullptr, &ImageSaveSystemBusy, 0);
}
