/*
 * Keeps what a scene draws and turns it into sorted batches. Create carves all tables from one
 * caller-supplied buffer, so capacities are fixed and adding to a full table is refused.
 * Renderables are filed by visibility mask and by whether their geometry is dynamic; filing moves
 * other references about, and the per-frame list heads are taken afresh by UpdateRendLists. For a
 * frame, GetMaxBatchSize refreshes viewports and counts batches, and GetBatches sorts views and
 * lights and fills the batch and entry lists. Both walk the same combinations of view, space and
 * viewport.
 */
#include "Engine/Graphics/Scene.h"

#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/LineAA.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/Util/Sort.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <bit>
#include <new>
#include <cstddef>
#include <cstring>

namespace Graphics {

namespace {

// Rounds up to a multiple of 16: 17 becomes 32 and 32 stays 32.
constexpr int RoundUp16(std::size_t n) { return static_cast<int>((n + 15) & ~std::size_t{15}); }

// Takes aligned, unconstructed room for count objects from the stack; a negative count is treated
// as 0. Whoever uses the room must construct or assign an element before reading it.
template <typename T>
T* Carve(Memory::StackAllocator& sa, int count) {
  sa.PushAlign(16);
  void* p = sa.Push(RoundUp16(sizeof(T) * static_cast<std::size_t>(count > 0 ? count : 0)));
  return static_cast<T*>(p);
}

struct ViewOrder {
  s32 order;
  View* view;
};

struct LightKey {
  u32 key;
  LightPointSpot* lite;
};

// For zero and positive floats the bit patterns sort in the same order as the values: 1.0 is
// 0x3F800000 and 2.0 is 0x40000000. That lets distances be compared and sorted as unsigned
// integers.
u32 FloatBits(float f) { return std::bit_cast<u32>(f); }

}  // namespace

// --- Scene references --------------------------------------------------------------

void RenderableSceneRef::UpdateAll(u32 visibleMask, Renderable::RenderAttrib attrib, float alpha) {
  visibleRefFlags = visibleMask;
  const Geometry* g = rend->geom;
  const Material* m = g ? g->material : nullptr;
  u32 flags = (attrib.spaceFilter & SCENEREF_SPACE_FILTER) | (m ? static_cast<u32>(m->skipDepthFirst & 1) << 3 : 0u);
  if (m && (m->materialFlags & MATERIAL_DYNAMIC_LIGHTS)) flags |= SCENEREF_LIGHT_PER_VIEWPORT;
  if (rend->lodMax > 0) flags |= SCENEREF_LOD_BOUND;
  if (rend->xform == &RenderableTransform::g_identity) flags |= SCENEREF_IDENTITY_XFORM;
  if ((rend->projectShadowFlags & 0x30) && (attrib.spaceFilter & 1)) flags |= SCENEREF_SHADOW_RECEIVER;
  // InternalRemoveRenderable later reads this flag to learn which group the reference was filed
  // in, so it has to agree with the choice made on insertion.
  if (g && g->IsDynamic()) flags |= SCENEREF_NEEDS_BUILD;
  if (alpha != 1.0f) flags |= SCENEREF_ALPHA;
  // The flags are stored before the helpers below run, because those set or clear single bits in
  // them. The passes likewise have to be in place before UpdateTechnique, which ends in
  // UpdateOnePass.
  sceneRefFlags = flags;
  UpdateViewportFade(rend->hackViewportFade);
  rend->ComputeBoundSphere(boundSphere);
  lodData = rend->lodData;
  passes = m ? m->GetPasses() : nullptr;
  UpdateTechnique();
}

void RenderableSceneRef::UpdateViewAttrib(Renderable::RenderAttrib attrib) {
  sceneRefFlags = (sceneRefFlags & ~SCENEREF_SPACE_FILTER) | (attrib.spaceFilter & SCENEREF_SPACE_FILTER);
}

void RenderableSceneRef::UpdateIsAlpha(float alpha) {
  if (alpha != 1.0f)
    sceneRefFlags |= SCENEREF_ALPHA;
  else
    sceneRefFlags &= ~SCENEREF_ALPHA;
  // Alpha selects a different lookup entry, so the cached pass may no longer hold.
  UpdateOnePass();
}

void RenderableSceneRef::UpdateViewportFade(const float fades[4]) {
  if (fades[0] != 1.0f || fades[1] != 1.0f || fades[2] != 1.0f || fades[3] != 1.0f)
    sceneRefFlags |= SCENEREF_VIEWPORT_FADE;
  else
    sceneRefFlags &= ~SCENEREF_VIEWPORT_FADE;
}

void RenderableSceneRef::UpdateTechnique() {
  const Effect* e = rend->geom ? rend->geom->effect : nullptr;
  lodFeat = e && e->depotLodFeat ? e->depotLodFeat + rend->activeTechIndex : nullptr;
  UpdateOnePass();
}

void RenderableSceneRef::UpdateOnePass() {
  // Cleared first, so that an early return cannot leave an old pass index marked as valid.
  sceneRefFlags &= ~SCENEREF_ONE_PASS;
  if (!lodFeat || !passes || (sceneRefFlags & SCENEREF_LIGHT_PER_VIEWPORT)) return;
  const int featureSet = static_cast<int>((sceneRefFlags >> 16) & 3);
  const EffectLodFeatureLookup::Entry& e = lodFeat->GetEntry(0, featureSet, (sceneRefFlags & SCENEREF_ALPHA) ? 1 : 0);
  // An optional depth-first pass does not count. With an offset of 5 and two passes, the first
  // being optional, one pass is left and its index is 6.
  const int skip = (e.hasDepthFirst && !e.requireDepthFirst) ? 1 : 0;
  // The index is stored in a byte, so one above 255 is not cached either.
  if (e.count - skip != 1 || e.offset + skip > 0xFF) return;
  onePass = static_cast<u8>(e.offset + skip);
  sceneRefFlags |= SCENEREF_ONE_PASS;
}

// --- The holder ---------------------------------------------------------------------

void RenderableHolder::Init(RenderableSceneRef* block, int n3D, int nUI) {
  // The block holds the 3-D references first and the UI references after them. In both parts the
  // low group grows up from the start and the high group grows down from the end, so the two share
  // one free gap.
  reg_cast = QuadArray{};
  reg_cast.lo = block;
  reg_cast.hi = block + n3D;
  reg_cast.capacity = n3D;
  reg_cast.hiFilter = 0x4;
  reg_cast.loMask = 0x2FFF0009;
  reg_cast.hiMask = 0x2FFF000D;
  other_ui = QuadArray{};
  other_ui.lo = block + n3D;
  other_ui.hi = block + n3D + nUI;
  other_ui.capacity = nUI;
  other_ui.hiFilter = 0xFFF2;
  other_ui.loMask = 0xD0000000;
  other_ui.hiMask = 0xFFF2;
  // This is the union of the UI array's two masks and the exact complement of 0x2FFF000D, the 3-D
  // array's high mask. A mask bit therefore belongs to one array, and a renderable with bits for
  // both is filed under UI.
  otherUIMask = 0xD000FFF2;
}

// Copies a reference to another slot and repoints its renderable. Relocations must go through
// here, or the renderable would keep pointing at a slot that someone else takes.
void RenderableHolder::Move(RenderableSceneRef* to, RenderableSceneRef* from) {
  if (to == from) return;
  *to = *from;
  to->rend->sceneRef = to;
}

// Files a renderable so that dynamic references stay at the front of their group. Other references
// may move to make room, so a pointer to a reference must not be kept across this call or Remove.
// The new reference is blank apart from its renderable; callers follow with UpdateAll.
bool RenderableHolder::Insert(Renderable* rend, bool isDynamic) {
  QuadArray& a = (rend->viewportVisibleMask & otherUIMask) ? other_ui : reg_cast;
  if (a.loCount + a.hiCount >= a.capacity) return false;
  RenderableSceneRef* slot;
  if (rend->viewportVisibleMask & a.hiFilter) {
    --a.hi;
    if (isDynamic) {
      slot = a.hi;
      ++a.hiDyn;
    } else if (a.hiDyn > 0) {
      // The group has grown down by one slot, so the last dynamic reference moves to the new front
      // and its old slot becomes the first static one. With the front now at 9 and two dynamic
      // ones at 10 and 11, 11 moves to 9 and the new reference takes 11.
      Move(a.hi, a.hi + a.hiDyn);
      slot = a.hi + a.hiDyn;
    } else {
      slot = a.hi;
    }
    ++a.hiCount;
  } else {
    if (isDynamic) {
      // The first static reference moves to the end to free its slot. With two dynamic ones among
      // five, slot 2 moves to slot 5 and the new reference takes slot 2.
      if (a.loCount != a.loDyn) Move(a.lo + a.loCount, a.lo + a.loDyn);
      slot = a.lo + a.loDyn;
      ++a.loDyn;
    } else {
      slot = a.lo + a.loCount;
    }
    ++a.loCount;
  }
  slot = new (slot) RenderableSceneRef();
  slot->rend = rend;
  rend->sceneRef = slot;
  return true;
}

// Closes the gap with at most two moves and keeps the dynamic references in front. The flag must
// be the same as on insertion, otherwise the dynamic count goes wrong.
void RenderableHolder::Remove(Renderable* rend, bool isDynamic) {
  RenderableSceneRef* ref = rend->sceneRef;
  if (!ref) return;
  QuadArray* a;
  bool high;
  // The group follows from the address alone, since the four groups lie in ascending order in one
  // block.
  if (ref < reg_cast.hi)
    a = &reg_cast, high = false;
  else if (ref < other_ui.lo)
    a = &reg_cast, high = true;
  else if (ref < other_ui.hi)
    a = &other_ui, high = false;
  else
    a = &other_ui, high = true;
  RenderableSceneRef* hole = ref;
  if (high) {
    if (isDynamic) {
      --a->hiDyn;
    } else {
      // The first static reference fills the gap, and the first dynamic one then fills the slot
      // that leaves. With the front at 9 and two dynamic ones, removing slot 13 moves 11 to 13 and
      // 9 to 11, and the group starts at 10.
      Move(ref, a->hi + a->hiDyn);
      hole = a->hi + a->hiDyn;
    }
    Move(hole, a->hi);
    ++a->hi;
    --a->hiCount;
  } else {
    if (isDynamic) {
      // The last dynamic reference fills the gap, then the last of the group fills the slot behind
      // it. With three dynamic ones among five, removing slot 0 moves 2 to 0 and 4 to 2.
      Move(ref, a->lo + a->loDyn - 1);
      hole = a->lo + a->loDyn - 1;
      --a->loDyn;
    }
    --a->loCount;
    Move(hole, a->lo + a->loCount);
  }
  rend->sceneRef = nullptr;
}

// --- Creation -----------------------------------------------------------------------

int Scene::GetCreateSize(int maxViews, int maxRend3D, int maxRendUI, int maxLights) {
  maxLights = std::min(maxLights, kMaxLights);
  // The leading 16 bytes cover the alignment of a buffer that does not start on a 16-byte
  // boundary. The other terms match the Carve calls in Create one for one, so a table added there
  // needs its term here.
  return 16 + RoundUp16(sizeof(View*) * maxViews) + RoundUp16(sizeof(RenderableSceneRef) * (maxRend3D + maxRendUI)) +
         RoundUp16(sizeof(ShadowBSPColl) * kShadowBSPCapacity) + RoundUp16(sizeof(LightPointSpot*) * maxLights) * 2 +
         RoundUp16(sizeof(LightSortArray) * maxLights) + RoundUp16(sizeof(ScaleformToTexture*) * maxLights) +
         RoundUp16(sizeof(Renderable*) * kDebugRenderableCapacity) +
         RoundUp16(sizeof(Renderable*) * std::max(1, std::max(maxRend3D, maxRendUI))) + RoundUp16(sizeof(LineAA));
}

void Scene::SetInitialLightKit() {
  const Math::Vector4 zero(0, 0, 0, 0);
  initialKit.specColor = Math::Vector4(0.45f, 0.45f, 0.45f, 1.0f);
  // A direction of unit length: the squares are about 0.194, 0.031 and 0.775. The first light
  // vector takes it over, while the other three start at zero.
  initialKit.specDir = Math::Vector4(0.44022545f, 0.17609018f, -0.8804509f, 1.0f);
  initialKit.origVec[0] = Math::Vector(initialKit.specDir.x, initialKit.specDir.y, initialKit.specDir.z);
  for (int i = 1; i < 4; ++i) initialKit.origVec[i] = Math::Vector(0, 0, 0);
  for (Math::Vector4& v : initialKit.lookupVec) v = zero;
  for (Math::Vector4& v : initialKit.lookupColor) v = zero;
  initialKit.ambientColor = Math::Vector4(0.45f, 0.45f, 0.45f, 1.0f);
  initialKit.origColor[0] = Math::Vector4(0.45f, 0.45f, 0.45f, 0.0f);
  initialKit.origColor[1] = zero;
  // The default light-kit texture and gradient (none before the light
  // kits' start-up has made them).
  initialKit.lookup = LightKitData::g_defaultTex;
  initialKit.gradient[0] = initialKit.gradient[1] = LightKitData::g_defaultGradient;
  initialKit.lightKitID = 0;
  initialKit.camFollow = 0;
  initialKit.followNext = nullptr;
}

bool Scene::Create(void* buffer, int bufferSize, int maxViews, int maxRend3D, int maxRendUI, int maxLights) {
  if (maxLights > kMaxLights) {
    OSReport("Scene: %d lights asked for, the light tables hold %d\n", maxLights, kMaxLights);
    maxLights = kMaxLights;
  }
  // The size is checked before a member is written, so a refused buffer leaves the scene as it
  // was.
  const int need = GetCreateSize(maxViews, maxRend3D, maxRendUI, maxLights);
  if (!buffer || bufferSize < need) {
    OSReport("Scene: a buffer of %d bytes cannot hold the scene (%d needed)\n", bufferSize, need);
    return false;
  }
  Memory::StackAllocator sa(buffer, bufferSize);
  autoRefresh = needRefresh = true;
  sf2tAdded = false;
  rsceneCollider = nullptr;
  defaultShadowDir = Math::Vector(0, -1, 0);
  views.SetPool(Carve<View*>(sa, maxViews), maxViews);
  // A reference is made when a renderable takes its slot, and only taken
  // slots are read: the block (thousands of references) is not written here.
  rendurablez.Init(Carve<RenderableSceneRef>(sa, maxRend3D + maxRendUI), maxRend3D, maxRendUI);
  shadowBSPs.SetPool(Carve<ShadowBSPColl>(sa, kShadowBSPCapacity), kShadowBSPCapacity);
  lightsPointSpot.SetPool(Carve<LightPointSpot*>(sa, maxLights), maxLights);
  fxLightsPointSpot.SetPool(Carve<LightPointSpot*>(sa, maxLights), maxLights);
  lightSort = Carve<LightSortArray>(sa, maxLights);
  sf2texs.SetPool(Carve<ScaleformToTexture*>(sa, maxLights), maxLights);
  renderThreadDebugDraw.SetPool(Carve<Renderable*>(sa, kDebugRenderableCapacity), kDebugRenderableCapacity);
  // The room is at least one entry, even for a scene created without renderables.
  tempRenderableCapacity = std::max(1, std::max(maxRend3D, maxRendUI));
  tempRenderableList = Carve<Renderable*>(sa, tempRenderableCapacity);
  lineAAupdate = lineAArender = new (Carve<LineAA>(sa, 1)) LineAA();
  lineAAupdate->Create(false, 0);
  // The lists stay empty until UpdateRendLists fills them, so reading them before the first frame
  // finds nothing.
  for (int k = 0; k < 4; ++k) rendLists[k] = nullptr, rendCounts[k] = rendDyns[k] = 0, rendMasks[k] = 0;
  SetInitialLightKit();
  for (LightKitData& kit : kitArray) {
    kit = initialKit;
    // The manager is given the kit's address, so the scene must stay where it is in memory until
    // Destroy takes the kits out again.
    if (LightKitManager::g_instance) LightKitManager::g_instance->AddLightKit(&kit);
  }
  lightKitSceneApplied = 0;
  created = true;
  return true;
}

void Scene::Destroy() {
  // The kits are registered once by Create, and this keeps a second call from removing them twice.
  // The table buffer is not freed here; it came from the caller.
  if (!created) return;
  for (LightKitData& kit : kitArray)
    if (LightKitManager::g_instance) LightKitManager::g_instance->RemoveLightKit(&kit);
  created = false;
}

void Scene::AttachAll() {
  SceneGraph::AddUpdateScene(this);
  Attach();
}

void Scene::RenderAttach() { SceneGraph::AddRenderScene(this); }
void Scene::RenderDetach() { SceneGraph::RemoveRenderScene(this); }

bool Scene::AddView(View* view) {
  if (views.Full()) {
    OSReport("Scene: all %d views in use, view refused\n", views.Capacity());
    return false;
  }
  views.PushBack(view);
  return true;
}

// --- Renderables ----------------------------------------------------------------------

bool Scene::InternalAddRenderable(Renderable* rend) {
  // A renderable without geometry counts as static.
  const bool dynamic = rend->geom && rend->geom->IsDynamic();
  return rendurablez.Insert(rend, dynamic);
}

void Scene::InternalRemoveRenderable(Renderable* rend) {
  // The recorded flag is used instead of asking the geometry again, because that may have changed
  // since the reference was filed. The renderable must have a reference; both callers check or
  // rely on that.
  const bool dynamic = (rend->sceneRef->sceneRefFlags & SCENEREF_NEEDS_BUILD) != 0;
  rendurablez.Remove(rend, dynamic);
}

void Scene::AddRenderable(Renderable* rend) {
  // When the group's array is full the renderable is left untouched, without a scene or a
  // reference.
  if (!InternalAddRenderable(rend)) return;
  Geometry* g = rend->geom;
  // Marked before UpdateAll below, which computes the bounding sphere.
  if (g && g->GetType() == T_SkinGeometry && g->IsDynamic()) g->SetDirtyBound(true);
  rend->scene = this;
  rend->sceneRef->UpdateAll(rend->viewportVisibleMask, rend->viewAttrib, rend->localColorMul.w);
  if (rend->GetType() != T_Renderable) return;
  if (!rend->lightState.kit) {
    int k = 0;
    const Material* m = g ? g->material : nullptr;
    const u16 channels = rend->lightState.lightMask & 0xF;
    // The lowest set channel picks the kit after the default one: channels 0b0110 give 1 + 1 = 2,
    // and 0b0100 gives 3. Without a kit material or a channel it stays at kit 0.
    if (m && (m->materialFlags & MATERIAL_LIGHT_KIT) && channels) k = 1 + __builtin_ctz(channels);
    rend->lightState.kit = &kitArray[k];
  }
}

void Scene::RemoveRenderable(Renderable* rend) {
  if (!rend->sceneRef) return;
  InternalRemoveRenderable(rend);
  rend->scene = nullptr;
  if (rend->GetType() != T_Renderable) return;
  // Just a kit of this scene is dropped; one assigned from elsewhere stays with the renderable.
  if (rend->lightState.kit >= kitArray && rend->lightState.kit < kitArray + kLightKits) rend->lightState.kit = nullptr;
  RenderableLink& head = rend->links;
  // The list is a ring with its head inside the renderable, empty when the head points at itself.
  // The loop takes the front node again and again, so it relies on Clear unlinking that node.
  while (head.rendNext != &head) {
    RenderableLink* node = head.rendNext;
    if (node->rend) {
      node->Clear();
    } else {  // a node without a renderable only leaves the list
      node->rendPrev->rendNext = node->rendNext;
      node->rendNext->rendPrev = node->rendPrev;
    }
  }
}

void Scene::VisChangeRenderable(Renderable* rend) {
  if (!rend->sceneRef) return;
  // The visibility mask decides the array and the group, so a changed mask means filing anew. Room
  // is not certain even though a slot was just freed: a move from 3-D to a full UI array fails.
  InternalRemoveRenderable(rend);
  if (!InternalAddRenderable(rend)) {
    OSReport("Scene: no room to file the renderable again; it leaves the scene\n");
    rend->scene = nullptr;
    return;
  }
  rend->sceneRef->UpdateAll(rend->viewportVisibleMask, rend->viewAttrib, rend->localColorMul.w);
}

// --- Lights, collision, light kits ---------------------------------------------------

bool Scene::AddLightPointSpot(LightPointSpot* light) {
  // The scale selects the list here and again in RemoveLightPointSpot, so it must not change
  // between zero and non-zero while the light is in the scene.
  Util::PoolArray<LightPointSpot*>& list = light->projectScale == 0.0f ? lightsPointSpot : fxLightsPointSpot;
  if (list.Full()) {
    OSReport("Scene: all %d light slots in use, light refused\n", list.Capacity());
    return false;
  }
  light->scene = this;
  list.PushBack(light);
  return true;
}

void Scene::RemoveLightPointSpot(LightPointSpot* light) {
  Util::PoolArray<LightPointSpot*>& list = light->projectScale == 0.0f ? lightsPointSpot : fxLightsPointSpot;
  for (int i = 0; i < list.Size(); ++i)
    if (list[i] == light) {
      list.Remove(i, nullptr);
      light->scene = nullptr;
      return;
    }
}

void Scene::AddShadowBSP(const Math::CollKDTree* tree, const Math::Vector3& lower, const Math::Vector3& upper) {
  for (const ShadowBSPColl& c : shadowBSPs)
    if (c.tree == tree) return;
  if (shadowBSPs.Full()) {
    OSReport("Scene: all %d shadow collision records in use, tree refused\n", shadowBSPs.Capacity());
    return;
  }
  shadowBSPs.PushBack(ShadowBSPColl{Math::Vector(lower), upper, tree});
}

void Scene::RemoveShadowBSP(const Math::CollKDTree* tree) {
  for (int i = 0; i < shadowBSPs.Size(); ++i)
    if (shadowBSPs[i].tree == tree) {
      shadowBSPs.Remove(i, nullptr);
      return;
    }
}

void Scene::AddShadowBSP(const ModelPrototype* proto) {
  if (!proto->allCollTree) return;
  Math::Vector lower(0, 0, 0), upper(0, 0, 0);
  // The six big-endian floats are the lower corner followed by the upper one. Without them the
  // record gets an empty box at the origin.
  if (const BE<float>* box = proto->allCollAABB) {
    lower = Math::Vector(box[0], box[1], box[2]);
    upper = Math::Vector(box[3], box[4], box[5]);
  }
  AddShadowBSP(proto->allCollTree, lower, upper);
}

void Scene::RemoveShadowBSP(const ModelPrototype* proto) {
  if (proto->allCollTree) RemoveShadowBSP(proto->allCollTree);
}

void Scene::ApplyLightKitScene(const LightKitData* const kits[kLightKits]) {
  // Applications are counted: after two of them the first UnapplyLightKitScene leaves the kits
  // alone and the second restores the initial ones. A null entry keeps the kit in its place as it
  // is.
  ++lightKitSceneApplied;
  for (int i = 0; i < kLightKits; ++i)
    if (kits[i]) kitArray[i] = *kits[i];
}

void Scene::UnapplyLightKitScene() {
  // A removal without an application would leave the count below 0, and
  // the next scene's kit would then never be removed.
  if (lightKitSceneApplied <= 0) return;
  if (--lightKitSceneApplied == 0)
    for (LightKitData& kit : kitArray) kit = initialKit;
}

// --- Per frame ------------------------------------------------------------------------

void Scene::UpdateRendLists() {
  // Copies the group heads and counts for the frame. Insertion and removal shift them, so this has
  // to run again after either.
  const QuadArray& r = rendurablez.reg_cast;
  const QuadArray& u = rendurablez.other_ui;
  rendLists[0] = r.lo, rendCounts[0] = r.loCount, rendDyns[0] = r.loDyn, rendMasks[0] = r.loMask;
  rendLists[1] = r.hi, rendCounts[1] = r.hiCount, rendDyns[1] = r.hiDyn, rendMasks[1] = r.hiMask;
  // A reference lands here when it has one of the top UI bits and none of 0xFFF2, but it may carry
  // 3-D bits as well. The mask therefore joins both sets and comes to 0xFFFF000D.
  rendLists[2] = u.lo, rendCounts[2] = u.loCount, rendDyns[2] = u.loDyn, rendMasks[2] = u.loMask | r.hiMask;
  rendLists[3] = u.hi, rendCounts[3] = u.hiCount, rendDyns[3] = u.hiDyn, rendMasks[3] = u.hiMask;
}

void Scene::UpdateDynamicBounds() {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < rendDyns[k]; ++i) {
      RenderableSceneRef& ref = rendLists[k][i];
      Geometry* g = ref.rend->geom;
      if (g && g->GetType() == T_SkinGeometry && g->ComputeDynamicBound(*ref.rend, ref.boundSphere))
        ref.rend->lodBoundSphere = ref.boundSphere;
    }
}

void Scene::UpdateLightArrays() {
  // Entry i of the tables describes light i of the list, so reordering the list makes another run
  // necessary.
  for (int i = 0; i < lightsPointSpot.Size(); ++i) {
    const LightPointSpot* l = lightsPointSpot[i];
    PointSpotData& d = pointSpotData[i];
    d.color = l->data.color;
    d.posInvRadius = l->data.posInvRadius;
    const Math::Vector4& dir = l->data.spotDirection;
    const float w = l->data.color.w;
    // The direction is reversed and scaled by the colour's w: (0, -1, 0) with w 0.5 becomes (0,
    // 0.5, 0). The fourth component passes through unchanged.
    d.spotDirection = Math::Vector4(-dir.x * w, -dir.y * w, -dir.z * w, dir.w);
    pointSpotMask[i] = l->flags.lightMask;
    float k[3];
    // Fills the three coefficients that the radius calculation on the next line needs.
    l->WiiDistAtten(k, 0.4f, 0.4f);
    wiiPointSpotRad[i] = l->WiiCullRadius(k, 8.0f / 255.0f);
  }
}

// Counts the viewport and space combinations that will draw; two spaces shown by three viewports
// give 6. On the way it refreshes the viewports and uses up the dirty flags, so it is more than a
// query.
void Scene::GetMaxBatchSize(int& viewBatchSize) {
  viewBatchSize = 0;
  bool anyPostProcDirty = false;
  for (View* view : views) {
    if (!view->ready) continue;
    anyPostProcDirty |= view->postProcDirty;
    view->postProcDirty = false;
    if (view->spaces.Empty() || view->viewports.Empty()) continue;
    for (auto s = view->spaces.Begin(); s != view->spaces.End(); ++s) {
      Space* space = Space::GetSpace(*s);
      if (!space->target) continue;
      space->target->FrameHook();
      for (auto v = view->viewports.Begin(); v != view->viewports.End(); ++v) {
        Viewport* vp = Viewport::GetViewport(*v);
        if (!vp->GetRendering(space)) continue;
        vp->Refresh(space->target);
        // The compound assignment calls the resize check even when the flag is already true, so no
        // viewport misses it.
        if (space->GetType() == T_MaterialDepotSpace) anyPostProcDirty |= vp->CheckPostProcResize();
        anyPostProcDirty |= vp->postProcDirty;
        vp->postProcDirty = false;
        ++viewBatchSize;
      }
    }
  }
  if (anyPostProcDirty) {
    // The first pass resets the post processes of all ready views to size 0 before the second
    // allocates for the ones that draw, so no allocation meets a post process that has not been
    // reset.
    ReallocPostProcess(true);
    ReallocPostProcess(false);
  }
}

void Scene::ReallocPostProcess(bool createOnly) {
  PostProcess* previous = nullptr;
  for (View* view : views) {
    if (!view->ready) continue;
    for (auto v = view->viewports.Begin(); v != view->viewports.End(); ++v) {
      Viewport* vp = Viewport::GetViewport(*v);
      PostProcess* pp = vp->GetPostProcess();
      if (!pp) continue;
      if (createOnly) {
        pp->CreateTextures(0, 0, nullptr);
        continue;
      }
      for (auto s = view->spaces.Begin(); s != view->spaces.End(); ++s) {
        Space* space = Space::GetSpace(*s);
        if (space->GetType() != T_MaterialDepotSpace || !space->target || !vp->GetRendering(space)) continue;
        vp->Refresh(space->target);
        // The previous post process is handed on, also from one view to the next, so the order of
        // views and viewports matters here.
        vp->PostProcAlloc(previous);
        previous = pp;
      }
    }
  }
}

namespace {
// Reaches the post processes that exist at the time of the call. The settings are not kept in the
// scene, so a view added later does not receive them.
template <typename Fn>
void ForEachPostProcess(Scene& scene, Fn fn) {
  for (int i = 0; i < scene.GetViewCount(); ++i) {
    View* view = scene.GetView(i);
    for (auto v = view->viewports.Begin(); v != view->viewports.End(); ++v)
      if (PostProcess* pp = Viewport::GetViewport(*v)->GetPostProcess()) fn(*pp);
  }
}
}  // namespace

void SceneLocal::SetGlobalHDR(const HDRSettings& settings) { AmendGlobalHDR(&settings); }

void SceneLocal::SetGlobalDoF(const DoFEffectSettings& settings) {
  ForEachPostProcess(*this, [&](PostProcess& pp) { pp.SetDoF(settings); });
}

void SceneLocal::SetGlobalBW(const BlackAndWhiteBlendSettings& settings) { AmendGlobalBW(&settings); }

void Scene::AmendGlobalHDR(const HDRSettings* settings) {
  HDRSettings s;
  if (settings)
    s = *settings;
  else
    s.SetDefaults();
  ForEachPostProcess(*this, [&](PostProcess& pp) { pp.SetHDR(s); });
}

void Scene::AmendGlobalBW(const BlackAndWhiteBlendSettings* settings) {
  BlackAndWhiteBlendSettings s;
  if (settings)
    s = *settings;
  else
    s.SetDefaults();
  ForEachPostProcess(*this, [&](PostProcess& pp) { pp.SetBW(s); });
}

void Scene::GetBatches(Util::PoolArray<ViewBatch>& viewBatchList, Util::PoolArray<RenderEntry>& renderEntries,
                       Util::PoolArray<Renderable*>& dynamicList) {
  // With neither flag set the output lists are left as they were passed in.
  if (!needRefresh && !autoRefresh) return;

  Util::StackPoolArray<ViewOrder> sorted(views.Size(), eMemMgrTag_Utils);
  for (View* v : views) sorted.PushBack(ViewOrder{v->hackRenderOrder, v});
  Util::QuickSortInt(sorted.Begin(), sorted.Size(), sizeof(ViewOrder), offsetof(ViewOrder, order));

  // Calls fn(view, space, viewport) for every viewport that draws a space,
  // views in render order.
  auto forEachPair = [&](auto fn) {
    for (ViewOrder& o : sorted) {
      View* view = o.view;
      if (!view->ready || view->spaces.Empty() || view->viewports.Empty()) continue;
      for (auto s = view->spaces.Begin(); s != view->spaces.End(); ++s) {
        Space* space = Space::GetSpace(*s);
        if (!space->target) continue;
        for (auto v = view->viewports.Begin(); v != view->viewports.End(); ++v) {
          Viewport* vp = Viewport::GetViewport(*v);
          if (vp->GetRendering(space)) fn(view, space, vp);
        }
      }
    }
  };

  // Lights nearest to any 3-D camera first.
  const int lightCount = lightsPointSpot.Size();
  Util::StackPoolArray<LightKey> keys(lightCount, eMemMgrTag_Utils);
  // The start value of 1e38 stands for very far away. A light keeps it when no 3-D viewport draws,
  // and then sorts behind those with a measured distance.
  for (LightPointSpot* l : lightsPointSpot) keys.PushBack(LightKey{FloatBits(1e38f), l});
  int lastCategory[2] = {-1, -1};
  int viewportCount = 0;
  forEachPair([&](View*, Space*, Viewport* vp) {
    ++viewportCount;
    // Combinations are numbered from 1 and the last number per category is kept. The second walk
    // counts the same way, so both must visit the same combinations in the same order.
    lastCategory[vp->GetCategory()] = viewportCount;
    if (vp->GetViewportIndex() != Viewport::VIEWPORT_3D) return;
    const Math::Vector cam = vp->cameraMat.GetPos();
    // The smallest distance over all 3-D cameras wins: 5 from one and 2 from another leave the
    // bits of 2.0, 0x40000000.
    for (LightKey& k : keys) k.key = std::min(k.key, FloatBits(k.lite->DistanceTo(cam)));
  });
  Util::QuickSortUint(keys.Begin(), keys.Size(), sizeof(LightKey), offsetof(LightKey, key));
  for (int i = 0; i < keys.Size(); ++i) {
    lightsPointSpot[i] = keys[i].lite;
    lightSort[i] = LightSortArray{keys[i].key, keys[i].lite};
  }
  // The list has just been reordered, so the tables indexed like it are rebuilt before a viewport
  // reads them.
  UpdateLightArrays();

  int viewportCur = 0;
  forEachPair([&](View*, Space* space, Viewport* vp) {
    vp->UpdateLightArrays(this);
    // Counted before the batch list can turn out to be full, so the numbering keeps in step with
    // the first walk.
    ++viewportCur;
    if (!viewBatchList.PushBack(ViewBatch{vp, space, this, nullptr, 0})) {
      OSReport("Scene: no room for another view batch\n");
      return;
    }
    ViewBatch& batch = viewBatchList.Back();
    const int start = renderEntries.Size();
    // The last combination of a category gets a mask without bits 7 and 9 (0x280). For categories
    // 0, 0, 1 those are the second and the third.
    const u32 flagClearMask = lastCategory[vp->GetCategory()] == viewportCur ? 0xFFFFFD7Fu : 0xFFFFFFFFu;
    space->GetBatches(*vp, renderEntries, dynamicList, *this, vp->visibleMask, flagClearMask);
    const int n = renderEntries.Size() - start;
    if (n > 0) {
      static_assert(offsetof(RenderEntry, bucketKey) == 0);
      // Sorts just the entries this batch added, so the ranges of earlier batches stay put. The
      // batch then points into the entry array, whose storage must not move while the batches are
      // in use.
      Util::QuickSortUint64(&renderEntries[start], n, sizeof(RenderEntry), offsetof(RenderEntry, bucketKey));
      batch.entryList = &renderEntries[start];
      batch.entryCount = n;
    } else if (space->GetType() == T_CloudSpace) {
      // A cloud space without entries loses its batch again. Other spaces keep theirs with a null
      // list and a count of 0.
      viewBatchList.size--;
    }
  });
}

// --- Flash-to-texture sources and movie commands ----------------------------------------

bool Scene::AddScaleformToTexture(ScaleformToTexture* s) {
  if (sf2texs.Size() >= sf2texs.Capacity()) {
    OSReport("Scene: Flash-to-texture list full (%d), source refused\n", sf2texs.Capacity());
    return false;
  }
  sf2texs.PushBack(s);
  // The flag is raised on removal too, so it marks a change of the list in either direction.
  sf2tAdded = true;
  return true;
}

void Scene::RemoveScaleformToTexture(ScaleformToTexture* s) {
  for (int i = 0; i < sf2texs.Size(); ++i)
    if (sf2texs[i] == s) {
      sf2texs.Remove(i, nullptr);
      sf2tAdded = true;
      s->DestroyTexture();
      return;
    }
  OSReport("Scene: Flash-to-texture source to remove is not in the scene\n");
}

void Scene::AmendAddScaleformToTexture(ScaleformToTexture* s) {
  // A source that already belongs to a scene, this one or another, is ignored. Its scene pointer
  // is set after the list has accepted it, so a refused source can be added again later.
  if (s->scene) return;
  if (AddScaleformToTexture(s)) s->scene = this;
}

void Scene::AmendRemoveScaleformToTexture(ScaleformToTexture* s) {
  if (s->scene != this) return;
  s->scene = nullptr;
  RemoveScaleformToTexture(s);
}

void Scene::SetMovieCommand(DTRMovie* entity, int command, int skip, const char* name, u64 subtitleUID,
                            bool fromMemory, u64 dispatcherID) {
  if (entity)
    entity->SetMovieCommand(command, skip, name, fromMemory);
  else
    BackgroundMovieCommand(command, skip, name, subtitleUID, fromMemory, dispatcherID);
}

void Scene::AmendLoadAndPlayMovie(DTRMovie* entity, int, const char* name, bool fromMemory) {
  // The static buffer keeps the name valid after this call returns. It holds one name of up to 255
  // characters, which the next call overwrites; a name marked as from memory is passed on as it
  // is.
  static char copy[256];
  if (!fromMemory && name) {
    std::strncpy(copy, name, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    name = copy;
  }
  SetMovieCommand(entity, eMovieLoadAndPlay, 0, name, 0, fromMemory, 0);
}

}  // namespace Graphics
