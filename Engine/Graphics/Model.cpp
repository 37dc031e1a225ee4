/*
 * Turns a description of a model into instances laid out in one caller-supplied block, then keeps
 * an instance's world matrices and scene membership up to date. A prototype checks its index maps,
 * then measures an instance by running the same carving code that later splits the real block.
 * Matrix changes are recorded as dirty bits with two counts, and the commit walks parents before
 * children, hands results to the renderables and clears the marks. Instances read the prototype's
 * maps and builders throughout their life, so the prototype must outlive them.
 */
#include "Engine/Graphics/Model.h"

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <new>

namespace Graphics {

namespace {

// Shared by all models in the process. While it is null, EntityTexture returns null and swapping
// by texture id changes nothing.
EntityTextureFunction entityTexture = nullptr;

// The mask works only for a power-of-two align: 13 rounded to 8 gives 20 & ~7 = 16.
int RoundUpInt(int n, int align) { return (n + align - 1) & ~(align - 1); }
// One bit for the root plus one per child transform, in whole words: 31 children fit one word (63
// / 32), while 32 children need two (64 / 32).
int DirtyWords(int childTransformCount) { return (childTransformCount + 32) / 32; }

// The fixed blocks of one instance, in their order, carved by a carver:
// measuring (addresses unused) or from the instance's block.
struct InstanceBlocks {
  // Slot 0 is the root and slots 1 to nonRefTransformCount are the model's own transforms.
  // Reference transforms continue the numbering but live in refXforms, starting again at slot 0.
  RenderableTransform* xforms;
  RenderableTransform* refXforms;
  Math::Matrix43* childCopy;
  Math::Matrix43* jointMats;
  ModelJointBuffer* jointBuf;
  float* morphs;
  ModelMorphWeightBuffer* morphBuf;
  ModelXformBuffer* xformBuf;
  Geometry** geoms;
  Renderable** rends;
};

// Counts offsets from zero without touching memory, so its result holds only for a block whose
// start has the alignment reported with it. With size at 13, taking two 8-byte items aligned to 8
// moves it to 16 and then to 32.
struct SizeCarver {
  int size = 0;
  template <typename T>
  T* Take(int count) {
    size = RoundUpInt(size, alignof(T)) + count * static_cast<int>(sizeof(T));
    return nullptr;
  }
  void Align(int align) { size = RoundUpInt(size, align); }
};

// Hands out real addresses from the stack allocator. A failed push clears ok for good, so one test
// after a series of takes covers them all.
struct BlockCarver {
  Memory::StackAllocator& sa;
  bool ok = true;
  template <typename T>
  T* Take(int count) {
    sa.PushAlign(alignof(T));
    void* p = sa.Push(count * static_cast<int>(sizeof(T)));
    if (!p) ok = false;
    return static_cast<T*>(p);
  }
  void Align(int align) { sa.PushAlign(align); }
};

// Measuring and building both go through here, so the two cannot disagree on order or counts. A
// block added to an instance belongs here, or in both InitCreateModelSize and CreateModel at the
// same point of the sequence.
template <typename Carver>
InstanceBlocks CarveBlocks(const ModelPrototype& p, Carver& c) {
  // Value-initialised so that the optional blocks stay null; CreateModel tests those pointers to
  // decide what to set up.
  InstanceBlocks b{};
  b.xforms = c.template Take<RenderableTransform>(p.nonRefTransformCount + 1);
  b.refXforms = c.template Take<RenderableTransform>(p.refTransformCount);
  if (p.segmentedModel) b.childCopy = c.template Take<Math::Matrix43>(p.GetChildTransformCount());
  if (p.skeleton) {
    b.jointMats = c.template Take<Math::Matrix43>(p.skeleton->GetSkinJointTotal());
    b.jointBuf = c.template Take<ModelJointBuffer>(1);
    const int morphs = p.skeleton->GetMorphWeightTotal();
    if (morphs > 0) {
      b.morphs = c.template Take<float>(morphs);
      b.morphBuf = c.template Take<ModelMorphWeightBuffer>(1);
    }
  }
  b.xformBuf = c.template Take<ModelXformBuffer>(1);
  b.geoms = c.template Take<Geometry*>(p.geomCount);
  b.rends = c.template Take<Renderable*>(p.renderableCount);
  return b;
}

// Makes a ring of one buffer that points to itself. The frame mark starts at a value meant to
// differ from the running frame number, so the first request counts as a change.
template <typename T>
void InitRing(ModelFrameBuffer<T>* buf, T* data) {
  buf->data = data;
  buf->next = buf;
  buf->updateFrame = 0xFFFFFFFFu;
}

// Steps the ring at most once per update frame; later calls in that frame return the same array
// with changed false. In a ring of one, the step lands on the same buffer, so the array still
// holds the previous frame's values when changed is true.
template <typename T>
T* NextInRing(ModelFrameBuffer<T>*& ring, bool& changed) {
  changed = false;
  if (!ring) return nullptr;
  const u32 frame = Globals::ReadUpdateFrameNumber();
  if (ring->updateFrame != frame) {
    ring = ring->next;
    ring->updateFrame = frame;
    changed = true;
  }
  return ring->data;
}

}  // namespace

void SetEntityTextureFunction(EntityTextureFunction f) { entityTexture = f; }
Texture* EntityTexture(World::Entity* entity) { return entity && entityTexture ? entityTexture(entity) : nullptr; }

// --- Prototype ----------------------------------------------------------------------------

bool ModelPrototype::Create(Builder** builders_, const BE<u16>* renderableGeomMap_,
                            const Math::Matrix43POD* childTransforms_, const BE<u16>* childTransformParents_,
                            const BE<u16>* renderableTransformMap_, ReferenceModelEntry* refModelEntries_,
                            int geomCount_, int renderableCount_, int nonRefChildTransformCount, int refModelCount_,
                            int instanceParamCount_, const BE<u64>* instanceParamKey_,
                            const World::ModelInstanceParamData* instanceParamData_,
                            const World::ModelPartDefinition* modelPartDefinitions_, int modelPartCount_,
                            const World::ModelJointNameMap* jointNameMap_, int jointNameMapCount_,
                            const World::ModelConnectTri* connectTriList_, int connectTriCount_, Skeleton* skeleton_,
                            bool segmentedModel_) {
  builders = builders_;
  renderableGeomMap = renderableGeomMap_;
  childTransforms = childTransforms_;
  childTransformParents = childTransformParents_;
  renderableTransformMap = renderableTransformMap_;
  refModelEntries = refModelEntries_;
  geomCount = static_cast<u16>(geomCount_);
  renderableCount = static_cast<u16>(renderableCount_);
  nonRefTransformCount = static_cast<u16>(nonRefChildTransformCount);
  refModelCount = static_cast<u16>(refModelCount_);
  instanceParamCount = static_cast<u32>(instanceParamCount_);
  instanceParamKey = instanceParamKey_;
  instanceParamData = instanceParamData_;
  modelPartDefinitions = modelPartDefinitions_;
  modelPartCount = static_cast<u16>(modelPartCount_);
  jointNameMap = jointNameMap_;
  jointNameMapCount = static_cast<u16>(jointNameMapCount_);
  connectTriList = connectTriList_;
  connectTriCount = static_cast<u16>(connectTriCount_);
  skeleton = skeleton_;
  segmentedModel = segmentedModel_;
  int instances = 0, transforms = 0;
  // Each instance of a reference model gets its own set of transforms: 3 instances of a model with
  // 4 child transforms add 12. These totals must be ready before Check, which uses them as the
  // upper limit for transform indices.
  for (int i = 0; i < refModelCount; ++i) {
    instances += refModelEntries[i].numInstances;
    transforms += refModelEntries[i].numInstances * refModelEntries[i].numChildTransforms;
  }
  refInstanceCount = static_cast<u16>(instances);
  refTransformCount = static_cast<u16>(transforms);
  allCollTree = nullptr;
  allCollAABB = nullptr;
  allCollSphere = nullptr;
  valid = Check();
  // With both counts at zero, the measuring below never follows a missing builder or an index that
  // Check has just refused.
  if (!valid) geomCount = renderableCount = 0;
  InitCreateModelSize();
  return valid;
}

// Stops at the first problem and reports its kind and index. The methods below index these arrays
// without testing again, so any new map that they rely on needs its check here.
bool ModelPrototype::Check() const {
  const int C = GetChildTransformCount();
  const char* problem = nullptr;
  int at = 0;
  for (int g = 0; g < geomCount && !problem; ++g)
    if (!builders[g]) problem = "geometry without a builder", at = g;
  for (int j = 0; j < renderableCount && !problem; ++j) {
    // The limits differ because geometry indices run from 0 to geomCount - 1, while transform
    // indices run from 0, the root, up to and including C.
    if (renderableGeomMap[j] >= geomCount) problem = "renderable names a geometry past the count", at = j;
    else if (renderableTransformMap[j] > C) problem = "renderable hangs on a transform past the count", at = j;
  }
  // Transform i keeps its parent at entry i - 1, and that parent must be lower than i: transform 2
  // may hang on 0 or 1. This order lets one forward pass compute the whole tree.
  for (int i = 1; i <= C && !problem; ++i)
    if (childTransformParents[i - 1] >= i) problem = "transform whose parent does not come before it", at = i;
  for (int k = 0; k < modelPartCount && !problem; ++k) {
    const World::ModelPartDefinition& d = modelPartDefinitions[k];
    if (d.rendStartIndex + d.rendCount > renderableCount) problem = "part past the renderables", at = k;
  }
  if (problem) OSReport("ModelPrototype: refused: %s (entry %d)\n", problem, at);
  return !problem;
}

// Replays the sequence of CreateModel: fixed blocks, geometries, renderables, then dirty words.
// Each builder returns its byte count and sets the alignment it needs. createAlign ends as the
// largest of those alignments, and at least 16.
void ModelPrototype::InitCreateModelSize() {
  SizeCarver c;
  CarveBlocks(*this, c);
  int align = 16;
  for (int g = 0; g < geomCount; ++g) {
    int a = 1;
    const int n = builders[g]->GetCreateGeometrySize(a);
    c.Align(a);
    c.size += n;
    align = std::max(align, a);
  }
  for (int j = 0; j < renderableCount; ++j) {
    int a = 1;
    const int n = builders[renderableGeomMap[j]]->GetCreateRenderableSize(a);
    c.Align(a);
    c.size += n;
    align = std::max(align, a);
  }
  // Only the size matters here; the words come last because CreateModel also takes them last.
  c.template Take<u32>(DirtyWords(GetChildTransformCount()));
  createSize = c.size;
  createAlign = align;
}

// The block is checked against the measured size and alignment before anything is written to it.
// The caller's child matrices are kept by pointer, not copied, so they must live as long as the
// model.
bool ModelPrototype::CreateModel(Model& model, void* memory, int size, const Math::Matrix43& rootTransform,
                                 bool temporary, Math::Matrix43* childTransformsArg) {
  if (!valid) {
    OSReport("ModelPrototype: a refused prototype makes no instances\n");
    return false;
  }
  if (size < createSize || (reinterpret_cast<uintptr_t>(memory) & static_cast<uintptr_t>(createAlign - 1)) != 0) {
    OSReport("ModelPrototype: instance block %p of %d bytes refused (needs %d, aligned to %d)\n", memory, size,
             createSize, createAlign);
    return false;
  }
  Memory::StackAllocator sa(memory, size);
  BlockCarver c{sa};
  InstanceBlocks b = CarveBlocks(*this, c);
  if (!c.ok) return false;
  const int C = GetChildTransformCount();
  for (int i = 0; i <= nonRefTransformCount; ++i) new (&b.xforms[i]) RenderableTransform();
  for (int i = 0; i < refTransformCount; ++i) new (&b.refXforms[i]) RenderableTransform();
  // A segmented model gets a private, writable copy of the prototype's matrices, which replaces
  // whatever the caller passed. Otherwise a null argument leaves the model reading the prototype's
  // matrices.
  if (b.childCopy) {
    for (int i = 0; i < C; ++i) b.childCopy[i] = Math::Matrix43(childTransforms[i]);
    childTransformsArg = b.childCopy;
  }
  if (b.jointBuf) {
    // Identity matrices give the joint buffer defined contents before anything has asked for it
    // through NextJointMatrices.
    for (int i = 0; i < skeleton->GetSkinJointTotal(); ++i) b.jointMats[i] = Math::_matIdentity;
    InitRing(b.jointBuf, b.jointMats);
  }
  if (b.morphBuf) {
    const int n = skeleton->GetMorphWeightTotal();
    for (int i = 0; i < n; ++i) b.morphs[i] = static_cast<float>(i) / static_cast<float>(n);
    InitRing(b.morphBuf, b.morphs);
  }
  InitRing(b.xformBuf, b.xforms);
  for (int g = 0; g < geomCount; ++g) {
    int align = 1;
    // Called for the alignment alone. The padding must match what InitCreateModelSize counted, or
    // later pieces would run past the measured size.
    builders[g]->GetCreateGeometrySize(align);
    sa.PushAlign(align);
    b.geoms[g] = builders[g]->CreateGeometry(sa);
    if (!b.geoms[g]) {
      OSReport("ModelPrototype: geometry %d did not fit the instance block\n", g);
      return false;
    }
    if (temporary)
      builders[g]->AttachTemporaryGeometry(b.geoms[g], nullptr);
    else
      builders[g]->AttachGeometry(b.geoms[g]);
  }
  // Geometries come first because a renderable is built from its geometry, and several renderables
  // may name the same one.
  for (int j = 0; j < renderableCount; ++j) {
    const int g = renderableGeomMap[j];
    int align = 1;
    builders[g]->GetCreateRenderableSize(align);
    sa.PushAlign(align);
    b.rends[j] = builders[g]->CreateRenderable(sa, b.geoms[g], nullptr);
    if (!b.rends[j]) {
      OSReport("ModelPrototype: renderable %d did not fit the instance block\n", j);
      return false;
    }
  }
  u32* dirty = c.template Take<u32>(DirtyWords(C));
  if (!dirty) return false;
  model.Create(this, b.geoms, b.rends, rootTransform, b.xformBuf, b.refXforms, b.jointBuf, b.morphBuf, dirty,
               childTransformsArg);
  return true;
}

// A binary search finds the first key not below id, then a scan counts the equal ones, so the keys
// must be in ascending order. For keys 3, 5, 5, 9 and id 5, lo ends at 1 and end at 3: the result
// is 2, with data at entry 1. When nothing matches, data is left as it was.
int ModelPrototype::InstanceParamLookup(u64 id, const World::ModelInstanceParamData*& data) const {
  u32 lo = 0, hi = instanceParamCount;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (static_cast<u64>(instanceParamKey[mid]) < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  u32 end = lo;
  while (end < instanceParamCount && static_cast<u64>(instanceParamKey[end]) == id) ++end;
  if (end == lo) return 0;
  data = &instanceParamData[lo];
  return static_cast<int>(end - lo);
}

void ModelPrototype::SetAllCollTree(const Math::CollKDTree* tree, const BE<float>* aabb, const BE<float>* sphere) {
  allCollTree = tree;
  allCollAABB = aabb;
  allCollSphere = sphere;
}

// --- Model --------------------------------------------------------------------------------

void Model::Create(ModelPrototype* proto, Geometry** geoms_, Renderable** renderables_,
                   const Math::Matrix43& rootTransform_, ModelXformBuffer* xformBuf, RenderableTransform* refChildXforms,
                   ModelJointBuffer* jointBuf, ModelMorphWeightBuffer* morphBuf, u32* dirtyBits,
                   Math::Matrix43* childTransforms_) {
  modelProto = proto;
  geoms = geoms_;
  renderables = renderables_;
  rootTransform = rootTransform_;
  xforms = xformBuf;
  refModelInstanceChildXforms = refChildXforms;
  joints = jointBuf;
  morphWeights = morphBuf;
  xformDirtyBits = dirtyBits;
  childTransforms = childTransforms_;
  childTransformParents = proto->childTransformParents;
  renderableTransformMap = proto->renderableTransformMap;
  childTransformCount = static_cast<u16>(proto->GetChildTransformCount());
  renderableCount = proto->renderableCount;
  for (int j = 0; j < renderableCount; ++j) renderables[j]->ResetShowScene();
  visibleCount = 0;
  renderCustomizerCount = 0;
  // Comes last because it needs the prototype, the transform count and the bit array set above. It
  // also gives the bit words their first values and makes the first commit compute every
  // transform.
  DirtyTransformBitsSet();
}

// Renderables go before geometries because each one finds its builder through its geometry. A
// shadow tree registered by Show is not withdrawn here; that is done by Hide, which therefore
// comes first.
void Model::Destroy() {
  for (int j = 0; j < renderableCount; ++j) {
    Renderable* r = renderables[j];
    // A renderable still in a scene leaves it first.
    if (r->scene) r->scene->RemoveRenderable(r);
    r->geom->builder->DestroyRenderable(r);
  }
  for (int g = 0; g < modelProto->geomCount; ++g) modelProto->builders[g]->DestroyGeometry(geoms[g]);
  renderableCount = 0;
  visibleCount = 0;
}

void Model::SetRootTransform(const Math::Matrix43& mat) {
  // The comparison is with the stored matrix, not the last one passed in. A slow drift is thus
  // ignored only until its total exceeds the tolerance, and then taken over whole.
  if (Math::Equal4(rootTransform.v[0], mat.v[0], 1e-5f) && Math::Equal4(rootTransform.v[1], mat.v[1], 1e-5f) &&
      Math::Equal4(rootTransform.v[2], mat.v[2], 1e-5f))
    return;
  rootTransform = mat;
  XformSetDirty(0);
}

// Index 37 is bit 5 of word 1. A bit already set returns early, so a transform is counted once
// however often it is marked. The root belongs to neither count; its own bit tells the commit
// about it.
void Model::XformSetDirty(int i) {
  u32& word = xformDirtyBits[i >> 5];
  const u32 bit = 1u << (i & 31);
  if (word & bit) return;
  word |= bit;
  if (i == 0) return;
  if (i <= modelProto->nonRefTransformCount)
    ++dirtyNonRefChildTransformCount;
  else
    ++dirtyRefChildTransformCount;
}

void Model::DirtyTransformBitsSet() {
  const int words = DirtyWords(childTransformCount);
  // Bits beyond the last transform are set too, which is harmless because no index reaches them.
  for (int w = 0; w < words; ++w) xformDirtyBits[w] = 0xFFFFFFFFu;
  dirtyRefChildTransformCount = modelProto->refTransformCount;
  dirtyNonRefChildTransformCount = modelProto->nonRefTransformCount;
}

void Model::DirtyTransformBitsClean() {
  const int words = DirtyWords(childTransformCount);
  for (int w = 0; w < words; ++w) xformDirtyBits[w] = 0;
  dirtyRefChildTransformCount = dirtyNonRefChildTransformCount = 0;
}

Math::Matrix43 Model::GetChildTransform(int i) const {
  return childTransforms ? childTransforms[i - 1] : modelProto->GetChildTransform(i);
}

// Marks nothing dirty: the new matrix takes effect in a commit only once XformSetDirty(i) has been
// called as well.
bool Model::SetChildTransform(int i, const Math::Matrix43& local) {
  if (!childTransforms || i < 1 || i > childTransformCount) return false;
  childTransforms[i - 1] = local;
  return true;
}

// Maps one index range onto two arrays. With 3 non-reference transforms, index 3 is slot 3 of the
// ring buffer and index 4 is slot 0 of the reference array.
RenderableTransform& Model::Committed(int i) const {
  const int N = modelProto->nonRefTransformCount;
  return i <= N ? xforms->data[i] : refModelInstanceChildXforms[i - N - 1];
}

const RenderableTransform& Model::GetWorldTransform(int i) const { return Committed(i); }

void Model::CommitWorldTransformAttached() {
  const int N = modelProto->nonRefTransformCount, C = childTransformCount;
  RenderableTransform* T = xforms->data;
  const bool rootDirty = XformIsDirty(0);
  // Everything hangs below the root, so a moved root marks all transforms and sets both counts to
  // their totals.
  if (rootDirty) DirtyTransformBitsSet();
  if (!rootDirty && dirtyNonRefChildTransformCount == 0 && dirtyRefChildTransformCount == 0) return;
  const bool nonRefChanged = dirtyNonRefChildTransformCount != 0;
  const bool refChanged = dirtyRefChildTransformCount != 0;
  // The root flag is tested separately because a model without child transforms has both counts at
  // zero even when its root moved.
  if (nonRefChanged || rootDirty) {
    T[0].worldMat = rootTransform;
    T[0].RefreshScale();
  }
  if (nonRefChanged) {
    // Marks spread downwards during the walk. In a chain 1, 2, 3 with only 1 marked, reaching 2
    // finds its parent dirty and marks it, and 3 follows in turn; each parent's matrix is already
    // fresh when its child multiplies by it.
    for (int i = 1; i <= N; ++i) {
      const int p = ParentOf(i);
      if (XformIsDirty(p)) XformSetDirty(i);
      if (!XformIsDirty(i)) continue;
      Math::Mul(T[i].worldMat, GetChildTransform(i), T[p].worldMat);
      T[i].RefreshScale();
    }
  }
  if (refChanged) {
    // The whole range is walked: a child is marked only when it is reached,
    // so stopping after the last marked transform would leave its
    // descendants stale.
    for (int i = N + 1; i <= C; ++i) {
      const int p = ParentOf(i);
      if (XformIsDirty(p)) XformSetDirty(i);
      if (!XformIsDirty(i)) continue;
      RenderableTransform& r = Committed(i);
      Math::Mul(r.worldMat, GetChildTransform(i), Committed(p).worldMat);
      r.RefreshScale();
    }
  }
  for (int j = 0; j < renderableCount; ++j) {
    const int g = renderableTransformMap[j];
    // A change in the non-reference range refreshes all renderables hanging on that range, without
    // a test per transform. In the reference range, only those on a marked transform are
    // refreshed.
    if ((nonRefChanged || rootDirty) && g <= N) {
      if (g == 0 && rootTransform.IsIdentity())
        renderables[j]->AmendTransform(&RenderableTransform::g_identity, false);
      else
        renderables[j]->AmendTransform(&T[g], false);
    } else if (refChanged && g > N && XformIsDirty(g)) {
      renderables[j]->AmendTransform(&Committed(g), false);
    }
  }
  // Must follow the renderable loop, which still reads the dirty bits.
  DirtyTransformBitsClean();
}

// Needs room for childTransformCount + 1 matrices. Unmarked transforms come from the last commit.
// Marks added here on the way down are left standing, so the next commit still sees the changes.
void Model::CalcWorldChildTransforms(Math::Matrix43* out) {
  if (XformIsDirty(0)) DirtyTransformBitsSet();
  out[0] = rootTransform;
  for (int i = 1; i <= childTransformCount; ++i) {
    const int p = ParentOf(i);
    if (XformIsDirty(p)) XformSetDirty(i);
    if (XformIsDirty(i))
      Math::Mul(out[i], GetChildTransform(i), out[p]);
    else
      out[i] = Committed(i).worldMat;
  }
}

// --- Showing ------------------------------------------------------------------------------

void Model::ShowRenderable(Scene* scene, Renderable* r) {
  if (r->showScene == scene) return;
  if (r->showScene) {
    // Shown elsewhere: it leaves that scene first.
    r->showScene->RemoveRenderable(r);
    --visibleCount;
  }
  r->showScene = scene;
  scene->AmendAddRenderable(r);
  ++visibleCount;
}

void Model::HideRenderable(Renderable* r) {
  if (!r->showScene) return;
  Scene* s = r->showScene;
  r->showScene = nullptr;
  s->AmendRemoveRenderable(r);
  --visibleCount;
}

void Model::Show(Scene* scene) {
  for (int j = 0; j < renderableCount; ++j) ShowRenderable(scene, renderables[j]);
  if (modelProto->allCollTree) scene->AddShadowBSP(modelProto);
}

// Renderables leave whichever scene they are shown in; the argument serves only the shadow tree,
// and a null scene skips that step.
void Model::Hide(Scene* scene) {
  for (int j = 0; j < renderableCount; ++j) HideRenderable(renderables[j]);
  if (modelProto->allCollTree && scene) scene->RemoveShadowBSP(modelProto);
}

int Model::GetPartCount() const { return modelProto->modelPartCount; }

// Scans for the part number, so the definitions may stand in any order.
const World::ModelPartDefinition* Model::FindPart(int part) const {
  if (part < 0 || part >= modelProto->modelPartCount) return nullptr;
  for (int k = 0; k < modelProto->modelPartCount; ++k)
    if (static_cast<int>(modelProto->modelPartDefinitions[k].partIndex) == part)
      return &modelProto->modelPartDefinitions[k];
  return nullptr;
}

// Check has made sure that the part's range ends within the renderables. The whole-model shadow
// tree is not touched by showing or hiding parts.
void Model::ShowPart(Scene* scene, int part) {
  if (const World::ModelPartDefinition* d = FindPart(part))
    for (int j = d->rendStartIndex; j < d->rendStartIndex + d->rendCount; ++j) ShowRenderable(scene, renderables[j]);
}

void Model::HidePart(Scene*, int part) {
  if (const World::ModelPartDefinition* d = FindPart(part))
    for (int j = d->rendStartIndex; j < d->rendStartIndex + d->rendCount; ++j) HideRenderable(renderables[j]);
}

// --- Level of detail, buffers, textures --------------------------------------------------

void Model::AmendLODScale(float s) {
  for (int j = renderableCount - 1; j >= 0; --j) {
    const Geometry* g = renderables[j]->geom;
    renderables[j]->AmendLOD(s * g->offDist, s * g->vertLodDist);
  }
}

// The geometry keeps its own distances, so AmendLODScale(1) brings them back.
void Model::DisableLOD() {
  for (int j = 0; j < renderableCount; ++j) renderables[j]->AmendLOD(0.0f, 1e19f);
}

Math::Matrix43* Model::NextJointMatrices(bool& changed) { return NextInRing(joints, changed); }
float* Model::NextMorphWeights(bool& changed) { return NextInRing(morphWeights, changed); }

void Model::SwapTexture(TextureSwapType type, Texture* texture, u64 materialId) {
  if (type != TEXTURE_SWAP_DIFFUSE) return;
  for (int j = 0; j < renderableCount; ++j) {
    Renderable* r = renderables[j];
    const Material* m = r->geom ? r->geom->material : nullptr;
    // A renderable without a material is skipped even when materialId is 0.
    if (!m || (materialId != 0 && m->originalMatID != materialId)) continue;
    const Effect* e = r->geom->effect;
    // Looked up for each renderable because effects may differ and number their parameters
    // differently; 0xFFFF stands for an effect without this parameter.
    const u16 handle = e ? e->FindParam(EXPOSURE_RENDERABLE, "diffuseMap") : 0xFFFF;
    if (handle == 0xFFFF || !r->paramData) continue;
    // The whole sampler is read, given the new texture and written back, so its other settings are
    // carried over.
    Sampler s = r->paramData->Get<Sampler>(handle);
    s.SetTexture(texture);
    r->SetEffectParam<Sampler>(handle, s);
  }
}

// A missing manager, handle, entity or texture ends in a null texture, and the current textures
// then stay in place.
void Model::SwapTexture(TextureSwapType type, u64 textureId, u64 materialId) {
  World::EntityManager* manager = World::GetEntityManager();
  World::EntityHandleBase* h = manager ? manager->FindHandle(textureId) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  Texture* t = EntityTexture(e);
  if (t) SwapTexture(type, t, materialId);
}

}  // namespace Graphics
