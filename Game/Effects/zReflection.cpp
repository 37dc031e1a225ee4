/*
 * Keeps a list of mirror entities and drives one shared reflection view from them. At scene set-up
 * each entity looks up its model, picks a renderable by material and stores three of its vertex
 * positions in model space. Each frame those points are moved to world space to give the mirror
 * plane, viewport 0's camera is reflected in it, and the view renders its texture onto the
 * renderable. Set-up has to run before the frame step, since an entity without a renderable is
 * passed over there. The list is threaded through the entities themselves, so construction links
 * and destruction unlinks.
 */
#include "Game/Effects/zReflection.h"

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/ReflectionView.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Scene/zViewport.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kReflectionFields[] = {
    SCHEMA_EMBED(Reflection, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Reflection, EntityRef),
    SCHEMA_VALUE(Reflection, Material),
};
}  // namespace

constinit const Record kReflectionRecord = SCHEMA_RECORD(Reflection, "Reflection", kReflectionFields, 8);
SCHEMA_REGISTER(kReflectionRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Reflection::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zReflection, Reflection>(handle, asset);
}

static const Util::RTTID_Registrar gReflectionRegistrar(Util::RTTID_Reflection, nullptr, &Reflection::Create);

}  // namespace Vuva

zReflection* zReflection::sFirst = nullptr;

// Pushes itself on the front of the list, so walks from sFirst meet the newest entity first.
zReflection::zReflection(World::EntityHandleBase* handle, const Vuva::Reflection* a) : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  next = sFirst;
  sFirst = this;
}

zReflection::~zReflection() {
  // The view lets go of the mirror with the object that gave it.
  Graphics::ReflectionView& view = Reflection::View();
  // The view is cleared only if it still holds this entity's renderable; another entity may have
  // handed over its own since.
  if (reflectionRenderable && view.space.reflectionRenderable == reflectionRenderable)
    view.SetReflectionTextureRenderable(nullptr);
  // Walks the links rather than the nodes, so removing the head updates sFirst through the same
  // assignment as removing a middle entry.
  for (zReflection** p = &sFirst; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
}

namespace {

// Reads one big-endian component. The scale applies to the integer formats only: an s16 of 384
// with 8 fraction bits is 384 * 1/256 = 1.5, while a float is returned as stored.
float Component(const u8* p, u32 type, float scale) {
  switch (type) {
    case GX_U8:
      return static_cast<float>(p[0]) * scale;
    case GX_S8:
      return static_cast<float>(static_cast<s8>(p[0])) * scale;
    case GX_U16:
      return static_cast<float>(Platform::LoadBE<u16>(p)) * scale;
    case GX_S16:
      return static_cast<float>(Platform::LoadBE<s16>(p)) * scale;
    default:
      return Platform::LoadBE<float>(p);
  }
}

// Relies on the order of the GX component types: the 8-bit ones come first, then the 16-bit ones,
// then float.
u32 ComponentBytes(u32 type) { return type <= GX_S8 ? 1 : type <= GX_S16 ? 2 : 4; }

xVec3 ToVec(const Math::Vector& v) { return {v.x, v.y, v.z}; }
Math::Vector3 ToMath(const xVec3& v) { return {v.x, v.y, v.z}; }

xVec3 Normalised(xVec3 v) {
  v.NormalizeSafe();
  return v;
}

// The reflection of a direction in the plane with unit normal n.
xVec3 Mirror(const xVec3& d, const xVec3& n) { return d - n * (2.0f * d.dot(n)); }

}  // namespace

// The vertex range is tested by subtraction, after first is known not to be negative, so a large
// first + count cannot overflow. Nothing is written to out on failure.
bool zReflectionReadPositions(const Graphics::Geometry& g, xVec3* out, int count, int first) {
  const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(g.wiiGeomStateOp);
  if (!rec || g.wiiDirect || !rec->pos.Present() || rec->pos.vindex >= g.vertexBufferCount || !g.vertexBuffers ||
      first < 0 || count < 0 || g.vertexCount - first < count)
    return false;
  const u8* base = reinterpret_cast<const u8*>(g.vertexBuffers[rec->pos.vindex].handle);
  if (!base) return false;
  // The mask keeps the shift below 32, where it is defined.
  const float scale = 1.0f / static_cast<float>(1u << (rec->pos.vfrac & 31));
  const u32 size = ComponentBytes(rec->pos.vtype);
  const int components = rec->pos.vcmp == GX_POS_XY ? 2 : 3;
  // Read only inside the stream as its builder bound it, whatever the
  // channel's offset and stride (a channel the pipe does not read by index
  // is not bounded when the geometry is made): the last vertex asked for
  // ends inside it.
  if (count > 0) {
    // Without a builder the size counts as 0, so the read is refused. Example: offset 0, stride
    // 12, three s16 components and vertices 0 to 2 end at 0 + 12 * 2 + 2 * 3 = 30 bytes. The sum
    // is 64-bit so that it cannot wrap and pass the test.
    const u32 streamBytes = g.builder ? g.builder->StreamBytes(g, rec->pos.vindex) : 0u;
    const u64 end = u64{rec->pos.voffset} + u64{rec->pos.vstride} * static_cast<u64>(first + count - 1) +
                    u64{size} * static_cast<u64>(components);
    if (end > streamBytes) return false;
  }
  base += rec->pos.voffset + static_cast<size_t>(first) * rec->pos.vstride;
  for (int i = 0; i < count; ++i) {
    const u8* v = base + static_cast<size_t>(i) * rec->pos.vstride;
    // Two-component positions keep z at 0.
    float c[3] = {0, 0, 0};
    for (int k = 0; k < components; ++k) c[k] = Component(v + k * size, rec->pos.vtype, scale);
    out[i] = {c[0], c[1], c[2]};
  }
  return true;
}

// The normal's sign, and so the winding of the three points, does not matter: n enters each
// reflection twice. With the plane y = 0 and the camera at (0, 5, 0), the distance is 5 and the
// result (0, 5, 0) - (0, 10, 0) = (0, -5, 0).
Math::Matrix43 zReflectionCamera(const xVec3 (&P)[3], const Math::Matrix43& camera) {
  const xVec3 n = Normalised((P[1] - P[0]).cross(P[2] - P[0]));
  const xVec3 c = ToVec(camera.GetPos());
  const xVec3 f = Normalised(ToVec(camera.GetRow(2)));
  const xVec3 at = Normalised(Mirror(f, n));
  const xVec3 p = c - n * (2.0f * (c - P[0]).dot(n));
  // World Y as up; looking straight along it, the mirrored camera's up.
  xVec3 hint = {0.0f, 1.0f, 0.0f};
  // A hint parallel to the view direction would give a zero cross product and no right axis. This
  // happens, for example, when looking straight down at a level floor.
  if (std::fabs(at.dot(hint)) > 0.99999f) hint = Normalised(Mirror(ToVec(camera.GetRow(1)), n));
  if (std::fabs(at.dot(hint)) > 0.99999f) hint = {0.0f, 0.0f, 1.0f};
  // Right, up and forward are built by cross products into a proper rotation, so the matrix itself
  // carries no mirror flip.
  const xVec3 right = Normalised(hint.cross(at));
  const xVec3 up = at.cross(right);
  Math::Matrix43 m;
  m.MakeIdentity();
  m.SetRow(0, ToMath(right));
  m.SetRow(1, ToMath(up));
  m.SetRow(2, ToMath(at));
  m.SetPos(ToMath(p));
  return m;
}

void zReflection::Setup(Graphics::ReflectionView& view) {
  // Cleared first, so every early return leaves the entity without a mirror.
  reflectionRenderable = nullptr;
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && asset->EntityRef != 0u ? mgr->FindHandle(asset->EntityRef) : nullptr;
  auto* owner = h ? dynamic_cast<World::xJQEntity*>(h->GetEntity()) : nullptr;
  World::xJQModel* model = owner ? owner->jqModel.data : nullptr;
  if (!model || !model->mModelArt.Valid()) return;
  Graphics::Model& m = model->mModelArt.model;
  for (int i = 0; i < m.GetRenderableCount() && !reflectionRenderable; ++i) {
    Graphics::Renderable* r = m.GetRenderable(i);
    const Graphics::Geometry* g = r ? r->GetGeometry() : nullptr;
    const Graphics::Material* mat = g ? g->GetMaterial() : nullptr;
    if (mat && mat->originalMatID == asset->Material) reflectionRenderable = r;
  }
  if (!reflectionRenderable) return;
  // The first three vertices stand for the whole plane, so they must not lie on one line.
  if (!zReflectionReadPositions(*reflectionRenderable->GetGeometry(), reflectionVerts, 3)) {
    OSReport("reflection %016llx: the mirror's positions cannot be read; it reflects nothing\n",
             static_cast<unsigned long long>(id));
    reflectionRenderable = nullptr;
    return;
  }
  view.SetReflectionTextureRenderable(reflectionRenderable);
}

void zReflection::Update(Graphics::ReflectionView& view) {
  if (!reflectionRenderable) return;
  const zViewport* vp = zViewportGet3DViewport(0);
  if (!vp) return;
  xMat4x3 world;
  const Math::Matrix43 w = reflectionRenderable->GetWorldMatrix();
  xMat4x3FromVQMatrix(&world, &w);
  xVec3 P[3];
  // Transformed anew each frame, so the plane follows the renderable when it moves.
  for (int i = 0; i < 3; ++i) xMat4x3ToWorld(&P[i], &world, &reflectionVerts[i]);

  const Graphics::Viewport& v = vp->viewport3D;
  float fovy = 0.0f, aspect = 0.0f;
  Graphics::Viewport::ConvertWidthHeightToFovyAspect(fovy, aspect, v.width, v.height);
  // The reflection's own near and far planes stay as they are.
  view.SetPerspProjection(fovy, aspect, view.viewport.znear, view.viewport.zfar);
  view.SetReflectionCameraMatrix(zReflectionCamera(P, v.GetCameraMatrix()));
  // Comes last, once the projection and camera for this frame are in place.
  view.RenderReflectionTextureToRenderable();
}

namespace Reflection {

Graphics::ReflectionView& View() {
  static Graphics::ReflectionView view;
  return view;
}

void OnSceneSetup() {
  Graphics::ReflectionView& view = View();
  // Drops whatever renderable the view still held before the entities offer theirs.
  view.SetReflectionTextureRenderable(nullptr);
  bool mirror = false;
  for (zReflection* r = zReflection::sFirst; r; r = r->next) {
    r->Setup(view);
    mirror |= r->reflectionRenderable != nullptr;
  }
  // The view joins the game's render scene with the first mirror.
  if (mirror && !view.parentScene) {
    // Done only while the view has no parent scene, so later set-ups reuse it as it is.
    view.Create(&EngineJQ::TheScene);
    view.Attach();
    EngineJQ::TheScene.AmendAddView(&view);
  }
}

void OnSceneUpdate(float) {
  for (zReflection* r = zReflection::sFirst; r; r = r->next) r->Update(View());
}

}  // namespace Reflection
