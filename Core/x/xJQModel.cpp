/*
 * Builds, shows, updates and destroys the game's model instances on top of the engine's graphics
 * models. A bridge object, registered during static initialisation, answers the game's model code
 * with the data of the article inside each model. Handles own the models, and weak pointers share
 * a counted record that is cut from its handle when the handle dies. Showing a model puts it on
 * its updater's list, and the default updater then carries its matrix to the renderables on each
 * pass. A world scene has to be set before showing has an effect on the graphics side.
 */
#include "Core/x/xJQModel.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace World {

namespace {

Graphics::Scene* gWorldScene = nullptr;

class NoUpdate : public xJQModelUpdater {
 public:
  void DoUpdate() override {}
};

// Valid only when a is a power of two: adding a - 1 steps past the next multiple unless v is
// already on one, and the mask cuts back to it. For v = 100 and a = 16, 115 is cut to 112.
u32 AlignUp(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }

// The engine's matrix of the game's: transposed, axes scaled when the
// model is scaled.
Math::Matrix43 EngineMatrix(const xModelInstance& m) {
  xVec3 axes[3] = {m.Mat.left, m.Mat.up, m.Mat.at};
  // A scale whose x is 0 counts as no scale at all, which is how Create leaves a new model.
  // Otherwise all three factors are used as they stand.
  if (m.Scale.x != 0.0f) {
    const float s[3] = {m.Scale.x, m.Scale.y, m.Scale.z};
    for (int k = 0; k < 3; ++k) axes[k] = {axes[k].x * s[k], axes[k].y * s[k], axes[k].z * s[k]};
  }
  Math::Matrix43 out;
  // Each pointer leads to three consecutive floats, so row r gathers component r of left, up, at
  // and pos. A position of (5, 6, 7) thus ends up as the fourth component of rows 0, 1 and 2.
  const float* col[4] = {&axes[0].x, &axes[1].x, &axes[2].x, &m.Mat.pos.x};
  for (int r = 0; r < 3; ++r) out.v[r] = Math::Vector4(col[0][r], col[1][r], col[2][r], col[3][r]);
  return out;
}

bool IsIdentity(const Math::Matrix43& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const float want = r == c ? 1.0f : 0.0f, got = m.v[r][c];
      // The diagonal is compared by value but the rest bit by bit, so a matrix with -0.0 off the
      // diagonal does not count as the identity.
      if (r == c ? got != want : std::memcmp(&got, &want, sizeof want) != 0) return false;
    }
  return true;
}

// The render side over the model's article.
class Bridge : public xModelRenderSide {
 public:
  // Null stands for a model without a render side, and the callers below test for it. The cast
  // lets methods that take a const model share this one look-up.
  static Graphics::Model* ModelOf(const xJQModel& m) {
    return m.mModelArt.Valid() ? const_cast<Graphics::Model*>(&m.mModelArt.model) : nullptr;
  }
  const Graphics::Skeleton* GetSkeleton(const xJQModel& m) override {
    const Graphics::Model* model = ModelOf(m);
    return model ? model->modelProto->skeleton : nullptr;
  }
  // Every transform of the skeleton, groups and skin joints, as a clip
  // numbers them.
  int GetBoneCount(const xJQModel& m) override {
    const Graphics::Skeleton* s = GetSkeleton(m);
    return s ? s->totalTransformCount : 0;
  }
  int GetMorphCount(const xJQModel& m) override {
    const Graphics::Skeleton* s = GetSkeleton(m);
    return s ? s->GetMorphWeightTotal() : 0;
  }
  // A buffer freshly taken from the ring is handed to the skinned
  // geometries first, so they draw what is written into it.
  Math::Matrix43* NextJointMatrices(xJQModel& m) override {
    Graphics::Model* model = ModelOf(m);
    if (!model) return nullptr;
    bool fresh = false;
    Math::Matrix43* mats = model->NextJointMatrices(fresh);
    if (mats && fresh && model->modelProto->skeleton) model->modelProto->skeleton->AmendSkinMatrices(mats, *model);
    return mats;
  }
  void ApplyInverseBind(xJQModel& m, Math::Matrix43* mats) override {
    if (const Graphics::Skeleton* s = GetSkeleton(m); s && mats) s->ApplyInverseBind(mats);
  }
  bool GetLocalBoneMatrix(const xJQModel& m, int bone, xMat4x3* out) override {
    const Graphics::Model* model = ModelOf(m);
    const Graphics::Skeleton* s = model ? model->modelProto->skeleton : nullptr;
    // A negative bone, one past the skin joints or a model without a skeleton gives false and
    // leaves out untouched.
    if (!s || bone < 0 || bone >= s->GetSkinJointTotal()) return false;
    // A joint not yet evaluated stands in its bind pose.
    const Math::Matrix43* joints = model->GetJointMatrices();
    const Math::Matrix43 skin = joints ? joints[bone] : Math::_matIdentity;
    Math::Matrix43 local = skin;
    // The joint buffer holds matrices with the inverse bind already applied, so the bind matrix,
    // found by inverting that one, is multiplied back in. With the identity as skin matrix the
    // result is exactly the bind pose. A joint without an inverse bind keeps its matrix as it is.
    if (const Math::Matrix43POD* inv = s->GetInvBind(bone)) {
      Math::Matrix43 bind;
      Math::Invert(bind, Math::Matrix43(*inv), Math::HintOrthogonal);
      Math::Mul(local, bind, skin);
    }
    xMat4x3FromVQMatrix(out, &local);
    return true;
  }
  float* NextMorphWeights(xJQModel& m) override {
    Graphics::Model* model = ModelOf(m);
    if (!model) return nullptr;
    bool fresh = false;
    float* weights = model->NextMorphWeights(fresh);
    if (weights && fresh && model->modelProto->skeleton)
      model->modelProto->skeleton->AmendMorphWeights(weights, *model);
    return weights;
  }
  int GetRigidTransformCount(const xJQModel& m) override {
    const Graphics::Model* model = ModelOf(m);
    // Only a model without a skeleton reports rigid transforms; a skinned one gives 0, so a caller
    // can tell the two ways of posing apart.
    return model && !model->modelProto->skeleton ? model->modelProto->GetNonRefTransformCount() : 0;
  }
  void SetRigidTransform(xJQModel& m, int transform, const Math::Matrix43& local) override {
    Graphics::Model* model = ModelOf(m);
    // The transform is marked dirty only when SetChildTransform reports true. The world matrices
    // are brought up to date later, by CommitWorldTransforms, so several transforms can be set
    // before one commit.
    if (model && model->SetChildTransform(transform, local)) model->XformSetDirty(transform);
  }
  void CommitWorldTransforms(xJQModel& m) override {
    if (Graphics::Model* model = ModelOf(m)) model->CommitWorldTransformAttached();
  }
  void Show(xJQModel& m) override { m.Show(); }
  void Hide(xJQModel& m) override { m.Hide(); }
  void ShowPart(xJQModel& m, int part) override {
    if (Graphics::Model* model = ModelOf(m); model && gWorldScene) model->ShowPart(gWorldScene, part);
  }
  void HidePart(xJQModel& m, int part) override {
    if (Graphics::Model* model = ModelOf(m); model && gWorldScene) model->HidePart(gWorldScene, part);
  }
  // Left at the defaults: the collision filter (the prototype's collision
  // mesh is not resolved here, so there is none) and InvalidateEvaluation
  // (nothing of an evaluation is kept between calls: the joint and morph
  // buffers are taken afresh for each update frame).

  // Each slot's offset into the translation of its renderable's UV matrix
  // (the third float of each of its two rows).
  void SetLocatorUV(xJQModel& m) override {
    const xAnimLocatorUVInfo& uv = m.visModel.locUVInfo;
    // Entry 0 of uvMap is the number of slots in use, as LocatorUVAnimInit counts them, and not a
    // slot index like the other entries.
    for (int k = 0; k < uv.uvMap[0] && k < xAnimLocatorUVInfo::kSlots; ++k) {
      const xAnimLocatorUVInfo::UVAnim& e = uv.uvList[k];
      auto* rend = static_cast<Graphics::Renderable*>(e.rend);
      if (!rend) continue;
      // The handle is a byte offset: 8 skips two floats of the first row, and 24 skips the first
      // row's 16 bytes and two floats of the second.
      rend->AmendEffectParam<float>(static_cast<u16>(e.handle + 8), e.translate[0]);
      rend->AmendEffectParam<float>(static_cast<u16>(e.handle + 24), e.translate[1]);
    }
  }

  // A clip's texture merge: the factor on every renderable that blends, the
  // clip's textures given to them once (again only when the target changes).
  void SetTextureBlend(xJQModel& m, float factor) override {
    if (m.mModelArt.Valid()) m.mModelArt.textureBlend.SetTextureBlendFactor(factor);
  }
  void SetMergeTextures(xJQModel& m, u64 diffuse, u64 specular) override {
    ModelInstanceArticleTextureBlend& blend = m.mModelArt.textureBlend;
    if (m.mModelArt.Valid() && !blend.IsBlendingToTexture(diffuse)) blend.SetTextureParamFromUID(diffuse, specular, true);
  }
  // The sphere around the world-space spheres of the renderables, where
  // they were last placed; camera-relative renderables have no place.
  bool GetBoundCenter(const xJQModel& m, xVec3* center) override {
    const Graphics::Model* model = ModelOf(m);
    if (!model || !center) return false;
    bool any = false;
    Math::Vector4 all(0, 0, 0, 0);
    for (int r = 0; r < model->GetRenderableCount(); ++r) {
      const Graphics::Renderable* rend = model->GetRenderable(r);
      if (!rend->geom || rend->cameraRelativeFlags != 0) continue;
      Math::Vector4 s;
      rend->ComputeBoundSphere(s);
      // The first sphere is taken as it is. Enclosing it together with the zero start value would
      // pull the origin into the result.
      if (any)
        Enclose(all, s);
      else
        all = s;
      any = true;
    }
    if (any) *center = xVec3{all.x, all.y, all.z};
    // False means that no renderable had a place, and center is then left unwritten.
    return any;
  }

 private:
  // Grows a so that it holds b as well.
  static void Enclose(Math::Vector4& a, const Math::Vector4& b) {
    // The w component is the radius. If one sphere already holds the other, the larger is kept;
    // otherwise the result spans both far sides. For radius 1 at x = 0 and radius 1 at x = 4, d is
    // 4, r is 3 and t is 0.5, which gives radius 3 at x = 2.
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d + b.w <= a.w) return;
    if (d + a.w <= b.w) {
      a = b;
      return;
    }
    const float r = 0.5f * (d + a.w + b.w);
    // The distance cannot be 0 here: with equal centres one sphere holds the other, and one of the
    // two tests above has returned.
    const float t = (r - a.w) / d;
    a = Math::Vector4(a.x + dx * t, a.y + dy * t, a.z + dz * t, r);
  }
};

Bridge gBridge;

// The bridge is the render side from start-up on.
struct RegisterBridge {
  // gBridge is defined above this object in the same file, so it is constructed before its address
  // is handed out.
  RegisterBridge() { xModelSetRenderSide(&gBridge); }
} gRegisterBridge;

}  // namespace

xJQModelUpdater g_modelUpdateDefault;
NoUpdate gNoUpdate;
// A model switched to this updater is still linked and counted while visible, but a pass over the
// list does not call UpdateRender for it.
xJQModelUpdater& g_modelUpdateNone = gNoUpdate;

// The pointer is borrowed, not owned. While it is null, Show skips the graphics side, and the
// bridge's ShowPart and HidePart do nothing.
void xJQModelSetWorldScene(Graphics::Scene* scene) { gWorldScene = scene; }
Graphics::Scene* xJQModelWorldScene() { return gWorldScene; }
xModelRenderSide& xJQModelRenderSide() { return gBridge; }

// --- Updaters --------------------------------------------------------------------------------

void xJQModelUpdater::DoUpdate() {
  for (xJQModel* m = head; m;) {
    // Read before the update because Unlink clears updateNext: a model that left the list during
    // its own update would otherwise end the walk early.
    xJQModel* next = m->updateNext;
    m->UpdateRender();
    m = next;
  }
}

// Appends at the tail, so models are updated in the order they were linked. A model has a single
// pair of link pointers and can therefore be on one list at a time; updateLinked turns a second
// call into a no-op instead of a broken chain.
void xJQModelUpdater::Link(xJQModel* m) {
  if (m->updateLinked) return;
  m->updatePrev = tail;
  m->updateNext = nullptr;
  (tail ? tail->updateNext : head) = m;
  tail = m;
  m->updateLinked = true;
  ++count;
}

// Has to be called on the updater whose list holds the model, because a model at either end moves
// this object's head or tail. A model that is not linked is left alone.
void xJQModelUpdater::Unlink(xJQModel* m) {
  if (!m->updateLinked) return;
  (m->updatePrev ? m->updatePrev->updateNext : head) = m->updateNext;
  (m->updateNext ? m->updateNext->updatePrev : tail) = m->updatePrev;
  m->updatePrev = m->updateNext = nullptr;
  m->updateLinked = false;
  --count;
}

// --- Creation and destruction ----------------------------------------------------------------

xJQModel* xJQModel::Create(const ModelInstanceAsset& asset, eShadow shadow, ModelInstanceArticle* templateArticle) {
  // The simple-shadow textures, looked up once.
  static const u64 roundShadow = xUIDMgrFindUID(xStrHash("Simple_Shadow_Texture"));
  static const u64 squareShadow = xUIDMgrFindUID(xStrHash("Simple_Shadow_Square_Texture"));
  ModelInstanceArticle::CreateInfo info;
  eShadow kind = shadow;
  // The total goes in as the size of the model itself and is read back below as the size of the
  // whole block, with the article and the shadow cache included.
  int total = static_cast<int>(sizeof(xJQModel));
  ModelInstanceArticle::GetCreateInfo(info, asset, nullptr, nullptr, &total, &kind, templateArticle);
  // Without a prototype the model has no render side: its article stays
  // invalid and the block holds the model alone.
  const u32 align = static_cast<u32>(info.memAlign > 0 ? info.memAlign : 1);
  // The block itself is aligned to at least align, so an aligned offset is also an aligned
  // address. A model of 1000 bytes with an alignment of 16 would put its article at 1008.
  const u32 articleAt = AlignUp(sizeof(xJQModel), align);
  const u32 size = static_cast<u32>(total);
  u8* block = static_cast<u8*>(
      Memory::AllocGlobalHeap(size, Memory::GlobalHeap, align > 16 ? align : 16, eMemMgrTag_xJQEntModel, false));
  // Built in place inside the larger block, so it must not be deleted in the ordinary way: Destroy
  // runs the destructor by hand and frees the block.
  auto* m = new (block) xJQModel();
  m->Mat.left = {1, 0, 0};
  m->Mat.up = {0, 1, 0};
  m->Mat.at = {0, 0, 1};
  m->Mat.pos = {0, 0, 0};
  m->Scale = {0, 0, 0};
  m->updater = &g_modelUpdateDefault;
  // Keeps the kind that was asked for, not the local copy handed to GetCreateInfo. SwapRenderModel
  // creates the replacement from this value.
  m->castShadow = shadow;
  m->mMemSize = static_cast<int>(size);
  m->mModelArt.Create(block + articleAt, info, asset, false);
  // The shadow cache in what is left of the block.
  const u32 cacheAt = articleAt + static_cast<u32>(info.memSize);
  Memory::StackAllocator rest(block + cacheAt, static_cast<int>(size - cacheAt));
  Graphics::Model& model = m->mModelArt.model;
  // The first renderable alone decides between the two textures; a model with no renderables takes
  // the round one.
  const bool square = m->mModelArt.Valid() && model.GetRenderableCount() > 0 &&
                      (model.GetRenderable(0)->projectShadowFlags & 0x2000);
  m->mModelArt.ShadowCacheFill(kind, square ? squareShadow : roundShadow, rest, !square);
  m->LocatorUVAnimInit();
  return m;
}

void xJQModel::LocatorUVAnimInit() {
  xAnimLocatorUVInfo& uv = visModel.locUVInfo;
  // A model without skeleton poses its rigid transforms from the first
  // slots: its locators come after them.
  int first = xModelGetBoneCount(this);
  if (first == 0) first = xModelRender().GetRigidTransformCount(*this);
  uv.Clear(first);
  if (!mModelArt.Valid()) return;
  Graphics::Model& model = mModelArt.model;
  for (int r = 0; r < model.GetRenderableCount() && uv.uvMap[0] < xAnimLocatorUVInfo::kSlots; ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    const Graphics::Effect* fx = rend->geom ? rend->geom->effect : nullptr;
    const u16 h = fx ? fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "uvMatrix1") : Graphics::kNoParam;
    // Two rows of four floats, inside the renderable's block.
    if (h == Graphics::kNoParam || !rend->paramData || h + 32 > fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE))
      continue;
    float f[8];
    rend->paramData->GetFloats(h, f, 8);
    // The fourth float of the first row names a locator from 1 to 7; written this way round, the
    // test also turns away a NaN. If the second accepted renderable holds 3, it gets slot 1,
    // uvMap[3] becomes 1 and uvMap[0] becomes 2. When two renderables name the same locator, both
    // keep a slot but the map leads to the later one.
    if (!(f[3] >= 1.0f && f[3] <= 7.0f)) continue;
    const int slot = uv.uvMap[0]++;
    xAnimLocatorUVInfo::UVAnim& e = uv.uvList[slot];
    e.translate[0] = e.translate[1] = 0.0f;
    e.rend = rend;
    e.handle = h;
    e.frameAnim = f[7] != 0.0f ? 1 : 0;
    e.pad = 0;
    uv.uvMap[static_cast<int>(f[3])] = static_cast<u8>(slot);
    // Bit 2 records that some slot has a non-zero fourth float in its second row, bit 1 that some
    // slot has zero there; both can be set.
    uv.flags |= e.frameAnim ? 2 : 1;
  }
}

// Frees the memory this object lives in, so neither this function nor its caller may touch a
// member afterwards. The article goes first, while the model around it is still whole.
void xJQModel::Destroy() {
  mModelArt.DeferDestroy();
  xJQModel* self = this;
  self->~xJQModel();
  Memory::FreeGlobalHeap(self, Memory::GlobalHeap);
}

void xJQModel::DeferDestroy() {
  Hide();
  mModelArt.Detach();
  // Hide unlinks the model only when nothing of it is visible any more. This call covers the
  // remaining cases, so the list cannot keep a pointer to freed memory.
  if (updater) updater->Unlink(this);
  if (Anim) {
    xAnimPoolFree(Anim);
    Anim = nullptr;
  }
  // The frame is drawn on this thread: nothing of the model is in use once
  // it is detached, so it goes at once.
  Destroy();
}

// --- Handles and weak pointers -------------------------------------------------------------------

xJQModelRefPtr::xJQModelRefPtr(xJQModelRef::RefData* d) : mData(d) {
  if (mData) ++mData->mRefCount;
}

xJQModelRefPtr::xJQModelRefPtr(const xJQModelRefPtr& o) : xJQModelRefPtr(o.mData) {}

xJQModelRefPtr& xJQModelRefPtr::operator=(const xJQModelRefPtr& o) {
  // Assigning the same record returns before any counting. Otherwise the new record is counted
  // before the old one is released.
  if (o.mData == mData) return *this;
  xJQModelRef::RefData* d = o.mData;
  if (d) ++d->mRefCount;
  Release();
  mData = d;
  return *this;
}

xJQModelRefPtr& xJQModelRefPtr::operator=(xJQModelRef& ref) { return *this = ref.GetWeakPtr(); }

// Drops one reference and deletes the record, not the model, when it was the last. The pointer is
// empty afterwards, so a second call does nothing.
void xJQModelRefPtr::Release() {
  if (!mData) return;
  xJQModelRef::RefData* d = mData;
  mData = nullptr;
  if (--d->mRefCount == 0) delete d;
}

xJQModelRefPtr xJQModelRef::GetWeakPtr() {
  // The ref's own reference keeps the record until the ref goes.
  if (!autoptr) autoptr = new RefData{this, 1};
  return xJQModelRefPtr(autoptr);
}

xJQModelHandle::~xJQModelHandle() {
  if (autoptr) {
    RefData* d = autoptr;
    autoptr = nullptr;
    // Weak pointers may outlive the handle. Clearing the parent before the model is destroyed
    // tells them it is gone, and the record stays until the last of them lets go.
    d->mParent = nullptr;
    if (--d->mRefCount == 0) delete d;
  }
  Destroy();
}

xJQModel* xJQModelHandle::Create(const ModelInstanceAsset& asset, eShadow shadow) {
  // The former model goes before the new one is made, so any pointer to it is dead after this
  // call. The returned model still belongs to the handle.
  Destroy();
  data = xJQModel::Create(asset, shadow, nullptr);
  return data;
}

void xJQModelHandle::Destroy() {
  if (!data) return;
  xJQModel* m = data;
  // Cleared first, so that nothing reaching the handle during the teardown finds the dying model.
  data = nullptr;
  m->DeferDestroy();
}

// --- Swapping the render model ----------------------------------------------------------------

void xJQModel::SwapXModel(xJQModel& other) {
  // Moves the game-side state over from other. The animation is handed on, not shared: it gets a
  // new owner here and other loses its pointers at the end.
  Mat = other.Mat;
  Scale = other.Scale;
  Anim = other.Anim;
  AnimTree = other.AnimTree;
  Flags = other.Flags;
  renderCustomizerMask = other.renderCustomizerMask;
  // The records only: the UV animation slots name the other model's
  // renderables.
  std::memcpy(visModel.visParts, other.visModel.visParts, sizeof visModel.visParts);
  visModel.visCount = other.visModel.visCount;
  visModel.disableVisibilityAnim = other.visModel.disableVisibilityAnim;
  if (Anim) {
    Anim->ModelInst = this;
    const int bones = xModelGetBoneCount(this);
    // The new model can have a different skeleton, so the counts are taken anew. Bones are capped
    // at 255: a skeleton of 300 is recorded as 255.
    Anim->BoneCount = static_cast<u16>(bones < 255 ? bones : 255);
    Anim->MorphCount = static_cast<u16>(xModelGetMorphCount(this));
  }
  // Without this, destroying other would return to the pool an animation that this model now
  // plays.
  other.Anim = nullptr;
  other.AnimTree = nullptr;
}

void xJQModelHandle::SwapRenderModel(const ModelInstanceAsset& asset) {
  xJQModel* old = data;
  if (!old) return;
  const bool oldDrawn = old->mModelArt.Valid();
  // The replacement is made while the old model still exists, because the old article, when valid,
  // serves as its template.
  xJQModel* m = xJQModel::Create(asset, old->castShadow, oldDrawn ? &old->mModelArt : nullptr);
  if (old->lodScale != 0.0f) m->SetLODScale(old->lodScale);
  m->SwapXModel(*old);
  m->colorMultiplier = old->colorMultiplier;
  m->ApplyColorMultiplier();
  Graphics::Scene* scene = nullptr;
  if (oldDrawn) {
    const Graphics::Model& from = old->mModelArt.model;
    m->mModelArt.SetTransform(from.rootTransform);
    // The first renderable that is shown anywhere supplies the scene. If none is, scene stays null
    // and the new model stays hidden like the old one.
    for (int r = 0; r < from.GetRenderableCount() && !scene; ++r) scene = from.GetRenderable(r)->GetShowScene();
  }
  if (scene && m->mModelArt.Valid()) m->mModelArt.model.Show(scene);
  m->ResetPartsVis();
  m->LocatorUVAnimInit();
  m->UpdaterCheckShow();
  m->UpdaterCheckHide();
  // Only now has everything been read from the old model: its state, colour, transform and scene.
  // Destroying it earlier would leave those reads on freed memory.
  old->DeferDestroy();
  data = m;
}

// --- Render-side settings ---------------------------------------------------------------------

Graphics::ModelPrototype* xJQModel::GetPrototype() const {
  return mModelArt.Valid() ? &mModelArt.protoEnt->modelProto : nullptr;
}

// --- Show and hide -----------------------------------------------------------------------------

void xJQModel::Show() {
  if (lodScale == 0.0f) AutoLODScale();
  ModelVisibility& vis = visModel;
  // With remembering on, the records lose only their shown and hidden bits and keep the show and
  // hide requests. Otherwise all records are dropped.
  if (rememberPartsVisibilities) {
    for (int i = 0; i < vis.visCount; ++i)
      vis.visParts[i].stateMask = static_cast<u8>(vis.visParts[i].stateMask & ~(kPartVisShown | kPartVisHidden));
  } else {
    vis.visCount = 0;
  }
  // The article comes first because UpdaterCheckShow and UpdateRender both look at visibleCount.
  // The direct update gives the renderables the current matrix without waiting for the updater's
  // next pass.
  if (mModelArt.Valid() && gWorldScene) mModelArt.model.Show(gWorldScene);
  UpdaterCheckShow();
  UpdateRender();
}

void xJQModel::Hide() {
  if (mModelArt.Valid()) mModelArt.model.Hide(gWorldScene);
  UpdaterCheckHide();
}

// Only records a request, unlike the bridge's ShowPart, which acts on the graphics model. A part
// has at most one open request, since asking to show clears the hide bit and HidePart does the
// reverse. Without a record for the part the request is lost.
void xJQModel::ShowPart(int part) {
  AutoLODScale();
  if (ModelVisibility::PartsVisibility* rec = visModel.GetPartVisibility(part))
    rec->stateMask = static_cast<u8>((rec->stateMask | kPartVisShowRequest) & ~kPartVisHideRequest);
  UpdaterCheckShow();
}

void xJQModel::HidePart(int part) {
  if (ModelVisibility::PartsVisibility* rec = visModel.GetPartVisibility(part))
    rec->stateMask = static_cast<u8>((rec->stateMask | kPartVisHideRequest) & ~kPartVisShowRequest);
  UpdaterCheckHide();
}

int xJQModel::GetPartCount() const { return mModelArt.Valid() ? mModelArt.model.GetPartCount() : 0; }

void xJQModel::ShowAllParts() {
  for (int i = 0, n = GetPartCount(); i < n; ++i) ShowPart(i);
}

void xJQModel::HideAllParts() {
  for (int i = 0, n = GetPartCount(); i < n; ++i) HidePart(i);
}

// Together with UpdaterCheckHide this limits the list to models with something visible. Both go by
// visibleCount at the moment of the call, so they belong after whatever changes it.
void xJQModel::UpdaterCheckShow() {
  if (updater && !updateLinked && mModelArt.Valid() && mModelArt.model.visibleCount != 0) updater->Link(this);
}

void xJQModel::UpdaterCheckHide() {
  if (updater && updateLinked && (!mModelArt.Valid() || mModelArt.model.visibleCount == 0)) updater->Unlink(this);
}

void xJQModel::UpdaterSwitch(xJQModelUpdater* to, xJQModel* parent) {
  // Has to happen before updater is replaced, as the links belong to the old list. A null target
  // leaves the model without an updater, and a hidden model joins the new list only once it is
  // shown.
  if (updater) updater->Unlink(this);
  updater = to;
  updateParent = parent;
  UpdaterCheckShow();
}

// --- The render update -------------------------------------------------------------------------

void xJQModel::UpdateRender() {
  if (!mModelArt.Valid()) return;
  Graphics::Model& model = mModelArt.model;
  if (model.visibleCount == 0) return;
  const Math::Matrix43 m = EngineMatrix(*this);
  bool moved = false;
  // The comparison is with the last matrix applied, not the last one seen, so slow drift adds up
  // instead of being lost. Near the origin, steps of 0.000004 are skipped twice and applied at the
  // third, when the difference reaches 0.000012.
  for (int r = 0; r < 3 && !moved; ++r)
    for (int c = 0; c < 4 && !moved; ++c) moved = std::fabs(m.v[r][c] - model.rootTransform.v[r][c]) > 1e-5f;
  bool push = false;
  if (!moved) {
    // Child transforms can change while the root stands still, so they are committed here too.
    // Dirty bits left in the first word after that still cause the root to be pushed below.
    if (model.childTransformCount) model.CommitWorldTransformAttached();
    push = model.xformDirtyBits && model.xformDirtyBits[0] != 0;
  } else {
    model.rootTransform = m;
    if (model.childTransformCount) {
      // With child transforms the commit carries the new root matrix on, so the push below is
      // needed only for models without them.
      model.XformSetDirty(0);
      model.CommitWorldTransformAttached();
    } else {
      push = true;
    }
  }
  if (push && model.xforms) {
    Graphics::RenderableTransform& xf = model.xforms->data[0];
    xf.worldMat = model.rootTransform;
    xf.RefreshScale();
    // An unmoved, unscaled model at the origin points its renderables at the shared identity
    // transform; its own entry is filled in all the same.
    Graphics::RenderableTransform* use = IsIdentity(model.rootTransform) ? &Graphics::RenderableTransform::g_identity : &xf;
    for (int r = 0; r < model.GetRenderableCount(); ++r) model.GetRenderable(r)->AmendTransform(use, true);
    // Left set, these bits would make the next update push the same matrix again although nothing
    // had moved.
    if (model.xformDirtyBits) model.xformDirtyBits[0] = 0;
  }
  // From here on the work is done on every update of a visible model, whether it moved or not.
  if (model.renderCustomizerCount) mModelArt.ApplyRenderCustomizers(renderCustomizerMask);
  mModelArt.textureBlend.UpdateTextureBlend();
}

// --- Settings ------------------------------------------------------------------------------------

void xJQModel::SetLODScale(float s) {
  const float current = lodScale == 0.0f ? 1.0f : lodScale;
  // The first call goes through even with 1, since lodScale is still 0 and that means not set.
  // After that a repeated value is dropped.
  if (s == current && lodScale != 0.0f) return;
  lodScale = s;
  if (mModelArt.Valid()) mModelArt.model.AmendLODScale(s);
}

void xJQModel::AutoLODScale() {
  if (lodScale != 0.0f) return;
  // Works on squared lengths to need a single root. Starting from 1 means that a shrunken model
  // keeps a scale of 1; an axis of length 2 gives 4 and so a scale of 2.
  float largest = 1.0f;
  for (const xVec3* a : {&Mat.left, &Mat.up, &Mat.at}) {
    const float sq = a->x * a->x + a->y * a->y + a->z * a->z;
    if (sq > largest) largest = sq;
  }
  float s = std::sqrt(largest);
  // Absorbs the rounding error of ordinary rotation matrices, whose axes are rarely exactly 1
  // long.
  if (s < 1.0001f) s = 1.0f;
  SetLODScale(s);
}

void xJQModel::ApplyColorMultiplier() {
  for (int r = 0; mModelArt.Valid() && r < mModelArt.model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = mModelArt.model.GetRenderable(r);
    if (rend->HasColorMultiplier()) rend->AmendColorMultiplier(colorMultiplier);
  }
}

// A component outside 0 to 1 leaves that channel as it was, so -1 can be passed for "keep". The
// values (-1, 0.5, 2, 1) change green and alpha only.
void xJQModel::SetColorMultiplier(float r, float g, float b, float a) {
  const float given[4] = {r, g, b, a};
  for (int k = 0; k < 4; ++k)
    if (given[k] >= 0.0f && given[k] <= 1.0f) colorMultiplier[k] = given[k];
  ApplyColorMultiplier();
}

void xJQModel::SetColorMulAlpha(float a) {
  // Unlike SetColorMultiplier, this returns without touching the renderables when the value is out
  // of range or already set.
  if (a < 0.0f || a > 1.0f || a == colorMultiplier.w) return;
  colorMultiplier.w = a;
  for (int r = 0; mModelArt.Valid() && r < mModelArt.model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = mModelArt.model.GetRenderable(r);
    if (rend->HasColorMultiplier()) rend->AmendColorMulAlpha(a);
  }
}

void xJQModel::ResetColorMultiplier(const ModelInstanceAsset& asset, bool alphaOnly) {
  // Done before the validity test, so a model without a render side gets its multiplier reset as
  // well.
  colorMultiplier = Math::Vector4(1, 1, 1, 1);
  if (!mModelArt.Valid()) return;
  Graphics::Model& model = mModelArt.model;
  // A renderable's colour is its parameter times the model's multiplier:
  // the parameter takes the value and the multiplier (now 1) is applied, so
  // the renderable ends with the value itself.
  auto give = [&](Graphics::Renderable* rend, const Math::Vector4& v) {
    if (alphaOnly) {
      // Alpha is the fourth float of the colour, 3 * 4 = 12 bytes past its start; red, green and
      // blue keep their values.
      rend->paramData->Set<float>(static_cast<u16>(rend->colorMulHandle + 12), v.w);
      rend->AmendColorMulAlpha(colorMultiplier.w);
    } else {
      rend->paramData->Set<Math::Vector4>(rend->colorMulHandle, v);
      rend->AmendColorMultiplier(colorMultiplier);
    }
  };
  bool any = false;
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    if (!rend->HasColorMultiplier() || !rend->paramData) continue;
    any = true;
    // The default: the geometry's own renderable parameters.
    const Graphics::Builder* b = rend->geom ? rend->geom->builder : nullptr;
    const Graphics::ParamData* defaults = b ? b->rendParamData : nullptr;
    // Where the geometry has no defaults, the renderable's present parameter is read and written
    // back.
    give(rend, (defaults ? defaults : rend->paramData)->Get<Math::Vector4>(rend->colorMulHandle));
  }
  if (!any) return;
  // Then each instance parameter that names a renderable's colour multiplier.
  const Graphics::ModelPrototype& proto = *model.modelProto;
  ForEachInstanceParamRecord(asset, [&](const InstanceParamRecord& rec) {
    if (rec.d < 3) return;
    const ModelInstanceParamData* first = nullptr;
    // One key can stand for several parameters on different renderables; first leads to n
    // consecutive entries. These come after the defaults, so a value from the asset wins.
    const int n = proto.InstanceParamLookup(rec.key, first);
    for (int j = 0; j < n; ++j) {
      if (first[j].rendIndex >= model.GetRenderableCount()) continue;
      Graphics::Renderable* rend = model.GetRenderable(first[j].rendIndex);
      const Graphics::Effect* fx = rend->geom ? rend->geom->effect : nullptr;
      if (!fx || !rend->HasColorMultiplier() || !rend->paramData) continue;
      const Graphics::ParamFormatTable& table = fx->params[Graphics::EXPOSURE_RENDERABLE];
      const u16 index = first[j].paramIndex;
      // Compares offsets to pick out the colour multiplier: a record for another parameter of the
      // same renderable is passed over.
      if (index >= table.count || table.formats[index].offset != rend->colorMulHandle) continue;
      float f[4];
      // The asset's words are stored big-endian and are converted one at a time.
      for (int k = 0; k < 4; ++k) f[k] = Platform::LoadBE<float>(&rec.words[k]);
      give(rend, Math::Vector4(f[0], f[1], f[2], f[3]));
    }
  });
}

void xJQModel::SetViewportAlphaFade(u32 mask, float alpha) {
  // Bits 16 to 19 select entries 0 to 3, so a mask of 0x50000 sets entries 0 and 2. The
  // renderables below receive the whole mask.
  for (int i = 0; i < 4; ++i)
    if (mask & (0x10000u << i)) viewportAlphaFade[i] = alpha;
  for (int r = 0; mModelArt.Valid() && r < mModelArt.model.GetRenderableCount(); ++r)
    mModelArt.model.GetRenderable(r)->SetViewportAlphaFade(mask, alpha);
}

namespace {

// Every renderable of a shadow-casting model into (out of) the shadow
// viewport; its other views stay as they are.
void ShadowViews(xJQModel& m, bool on) {
  if (m.castShadow == eDontCastShadow || !m.mModelArt.Valid()) return;
  constexpr u32 kShadow = Graphics::Viewport::VISIBILITY_MASK_SHADOW;
  for (int r = 0; r < m.mModelArt.model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = m.mModelArt.model.GetRenderable(r);
    rend->AmendViewportVisibleMask(on ? rend->viewportVisibleMask | kShadow : rend->viewportVisibleMask & ~kShadow);
  }
}

}  // namespace

// Leaves castShadow alone, so EnableShadow can bring the shadow back later.
void xJQModel::DisableShadow() { ShadowViews(*this, false); }
void xJQModel::EnableShadow() { ShadowViews(*this, true); }

}  // namespace World

void xModelSetLightKit(World::xJQModel* model, Graphics::LightKit* lightKit) {
  if (!model || !model->mModelArt.Valid()) return;
  Graphics::Model& m = model->mModelArt.model;
  // The kit's data is passed by address, so the test keeps a null kit from being dereferenced.
  for (int r = 0; r < m.GetRenderableCount(); ++r) m.GetRenderable(r)->SetLightKit(lightKit ? &lightKit->data : nullptr);
}

void XModelAmendViewportVisibleMask(World::xJQModel* model, u32 mask) {
  if (model) model->mModelArt.AmendViewportVisibleMask(mask);
}

namespace xJQRenderHelper {

World::ModelPrototypeEntity* GetModelPrototypeEntity(const World::ModelInstanceAsset* asset) {
  if (!asset || static_cast<u64>(asset->modelPrototypeID) == 0) return nullptr;
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(asset->modelPrototypeID) : nullptr;
  // The type is checked first because static_cast itself checks nothing. A missing asset, a zero
  // id, no manager, an unknown id and a handle of another type all end in null.
  return h && Util::IsType(h->typeID, Util::RTTID_Model) ? static_cast<World::ModelPrototypeEntity*>(h->GetEntity())
                                                         : nullptr;
}

}  // namespace xJQRenderHelper
