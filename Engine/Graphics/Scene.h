// The collection the renderer draws: renderables filed into fixed-capacity
// reference arrays, point and spot lights, views, light kits, Flash-to-texture
// sources and shadow collision records. A scene lives in memory its creator
// provides and is drawn while it is registered with the scene graph.
//
//   int size = Graphics::Scene::GetCreateSize(8, 6656, 256, 32);
//   void* mem = Memory::AllocGlobalHeap(size, ...);
//   scene.Create(mem, size, 8, 6656, 256, 32);
//   scene.AttachAll();                           // update and render lists
//   scene.AmendAddRenderable(&rend);            // filed at once
#pragma once

#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Vector.h"
#include "Engine/Util/PoolArray.h"
#include "Engine/Util/Sort.h"

namespace Math {
class CollKDTree;
}
namespace World {
class LightKitSceneEntity;
}

namespace Graphics {

struct HDRSettings;
struct DoFEffectSettings;
struct BlackAndWhiteBlendSettings;
class View;
class Viewport;
class Space;
class RenderSceneCollider;
class ScaleformToTexture;
class DTRMovie;
class LineAA;
class ModelPrototype;
struct EffectLodFeatureLookup;
struct PassInfo;
struct RenderEntry;

// One renderable's entry in its scene.
struct RenderableSceneRef {
  // Re-derives the flags, feature table, spheres, LOD data and pass table from
  // the renderable.
  void UpdateAll(u32 visibleMask, Renderable::RenderAttrib attrib, float alpha);
  void UpdateViewAttrib(Renderable::RenderAttrib attrib);
  void UpdateIsAlpha(float alpha);
  void UpdateTechnique();
  // Whether any of the renderable's 3-D view fades is not 1: gathering reads
  // the renderable's fade only for a reference that says so.
  void UpdateViewportFade(const float fades[4]);
  // Whether the reference, unfaded and at level of detail 0, draws exactly
  // one pass, and which (SCENEREF_ONE_PASS, onePass): gathering then takes
  // that pass straight from the pass table, without the feature table. Run
  // by everything that changes the feature table, the pass table or the
  // flags the choice reads.
  void UpdateOnePass();

  u32 visibleRefFlags = 0;
  u32 sceneRefFlags = 0;
  Renderable* rend = nullptr;
  const EffectLodFeatureLookup* lodFeat = nullptr;
  Math::Vector4 boundSphere{0, 0, 0, 0};
  FrustumLodData lodData;
  // The pass drawn when SCENEREF_ONE_PASS is set (an index into passes).
  u8 onePass = 0;
  const PassInfo* passes = nullptr;
};

// Scene-reference flags.
enum : u32 {
  SCENEREF_SPACE_FILTER = 0x7,
  SCENEREF_SKIP_DEPTH_FIRST = 0x8,
  SCENEREF_LIGHT_PER_VIEWPORT = 0x40,
  SCENEREF_LIGHT_REFRESHED = 0x80,
  SCENEREF_NEEDS_BUILD = 0x100,
  SCENEREF_BUILD_QUEUED = 0x200,
  SCENEREF_ALPHA = 0x400,
  SCENEREF_IDENTITY_XFORM = 0x800,
  SCENEREF_SHADOW_RECEIVER = 0x1000,
  SCENEREF_VIEWPORT_FADE = 0x2000,
  // Never set with SCENEREF_LIGHT_PER_VIEWPORT, whose feature set changes
  // from one viewport to the next.
  SCENEREF_ONE_PASS = 0x4000,
  SCENEREF_LOD_BOUND = 0x8000,
  SCENEREF_FEATURE_SET = 0x30000,
};

// One block of references: a low part growing up from the start and a high
// part growing down from the end; in each part the dynamic references come
// first.
struct QuadArray {
  RenderableSceneRef* lo = nullptr;
  RenderableSceneRef* hi = nullptr;
  s32 loCount = 0, loDyn = 0, hiCount = 0, hiDyn = 0, capacity = 0;
  u32 hiFilter = 0, loMask = 0, hiMask = 0;
};

class RenderableHolder {
 public:
  void Init(RenderableSceneRef* block, int n3D, int nUI);
  // False when the renderable's array is full (it gets no reference).
  bool Insert(Renderable* rend, bool isDynamic);
  void Remove(Renderable* rend, bool isDynamic);

  QuadArray reg_cast;
  QuadArray other_ui;
  u32 otherUIMask = 0;

 private:
  static void Move(RenderableSceneRef* to, RenderableSceneRef* from);
};

struct ShadowBSPColl {
  Math::Vector lower;
  Math::Vector3 upper;
  const Math::CollKDTree* tree;
};

struct LightSortArray {
  u32 key;
  LightPointSpot* lite;
};

// One (viewport, space) pair of a view with its sorted render entries.
struct ViewBatch {
  Viewport* viewport = nullptr;
  Space* space = nullptr;
  class Scene* scene = nullptr;
  RenderEntry* entryList = nullptr;
  s32 entryCount = 0;
};

class Scene : public Node {
 public:
  static constexpr int kShadowBSPCapacity = 128;
  static constexpr int kDebugRenderableCapacity = 2000;
  static constexpr int kMaxLights = 64;  // the per-frame light tables
  static constexpr int kLightKits = 5;

  Scene() : Node(T_Scene) {}

  static int GetCreateSize(int maxViews, int maxRend3D, int maxRendUI, int maxLights);
  // Builds the scene over the caller's buffer; false (with a report) when the
  // buffer is too small. More than kMaxLights lights are capped.
  bool Create(void* buffer, int bufferSize, int maxViews, int maxRend3D, int maxRendUI, int maxLights);
  void Destroy();
  void AttachAll();
  void RenderAttach() override;
  void RenderDetach() override;

  // Views.
  bool AddView(View* view);
  void AmendAddView(View* view) { AddView(view); }
  int GetViewCount() const { return views.Size(); }
  View* GetView(int i) const { return views[i]; }

  // Renderables.
  void AddRenderable(Renderable* rend);
  void AmendAddRenderable(Renderable* rend) { AddRenderable(rend); }
  void RemoveRenderable(Renderable* rend);
  void AmendRemoveRenderable(Renderable* rend) { RemoveRenderable(rend); }
  void VisChangeRenderable(Renderable* rend);

  // Lights.
  bool AddLightPointSpot(LightPointSpot* light);
  void AmendAddLightPointSpot(LightPointSpot* light) { AddLightPointSpot(light); }
  void RemoveLightPointSpot(LightPointSpot* light);
  void AmendRemoveLightPointSpot(LightPointSpot* light) { RemoveLightPointSpot(light); }

  // Shadow collision.
  void AddShadowBSP(const Math::CollKDTree* tree, const Math::Vector3& lower, const Math::Vector3& upper);
  void RemoveShadowBSP(const Math::CollKDTree* tree);
  // A model prototype's whole-model collision tree with its box.
  void AddShadowBSP(const ModelPrototype* proto);
  void RemoveShadowBSP(const ModelPrototype* proto);

  // Light kits. Applications are counted: the kits go back to the initial
  // kit when the last one is removed; a removal with none applied changes
  // nothing. The amend forms take a light-kit scene entity's kits (its empty
  // slots keep theirs).
  void ApplyLightKitScene(const LightKitData* const kits[kLightKits]);
  void UnapplyLightKitScene();
  void AmendApplyLightKitScene(const World::LightKitSceneEntity* kits);
  void AmendUnapplyLightKitScene() { UnapplyLightKitScene(); }

  // The direction shadows fall in where a caster names none.
  void SetDefaultShadowDir(const Math::Vector& dir) { defaultShadowDir = dir; }

  // A copy of the settings to the post-process of every viewport of every
  // view; null for the settings' defaults.
  void AmendGlobalHDR(const HDRSettings* settings);
  void AmendGlobalBW(const BlackAndWhiteBlendSettings* settings);

  // Flash-to-texture sources drawn by every frame. Add and remove report
  // (and do nothing) when the list is full or the source is not in it;
  // removing a source releases its texture target. The amend forms record
  // the scene in the source and take only a source of no scene, or of this one.
  bool AddScaleformToTexture(ScaleformToTexture* s);
  void RemoveScaleformToTexture(ScaleformToTexture* s);
  void AmendAddScaleformToTexture(ScaleformToTexture* s);
  void AmendRemoveScaleformToTexture(ScaleformToTexture* s);

  // A command to a movie on a texture of the world, or without one to the
  // background movie (eMovieCommand values).
  void SetMovieCommand(DTRMovie* entity, int command, int skip, const char* name, u64 subtitleUID, bool fromMemory,
                       u64 dispatcherID);
  void AmendMovieCommand(DTRMovie* entity, int command, int skip, const char* name, u64 subtitleUID,
                         bool fromMemory, u64 dispatcherID) {
    SetMovieCommand(entity, command, skip, name, subtitleUID, fromMemory, dispatcherID);
  }
  // LoadAndPlay of the named movie; a name not from memory is copied first.
  void AmendLoadAndPlayMovie(DTRMovie* entity, int index, const char* name, bool fromMemory);

  void SetRenderSceneCollider(RenderSceneCollider* c) { rsceneCollider = c; }
  RenderSceneCollider* GetRenderSceneCollider() const { return rsceneCollider; }

  // Step hooks. The scene forwards them to its components; the system
  // gives it none, so they have no effect.
  void StepBegin() {}
  void Update() {}
  void StepEnd() {}
  void RenderFrameBegin() {}
  void RenderFrame() {}
  void RenderFrameEnd() {}

  // Per frame, render side.
  void UpdateRendLists();
  void UpdateDynamicBounds();
  void UpdateLightArrays();
  void GetMaxBatchSize(int& viewBatchSize);
  void GetBatches(Util::PoolArray<ViewBatch>& viewBatchList, Util::PoolArray<RenderEntry>& renderEntries,
                  Util::PoolArray<Renderable*>& dynamicList);
  void ReallocPostProcess(bool createOnly);
  // Room of the run list the frame hands to shaders.
  int TempRenderableCapacity() const { return tempRenderableCapacity; }

  bool autoRefresh = false;
  bool needRefresh = false;
  bool sf2tAdded = false;
  Util::PoolArray<View*> views;
  Util::PoolArray<LightPointSpot*> lightsPointSpot;
  Util::PoolArray<LightPointSpot*> fxLightsPointSpot;
  LightSortArray* lightSort = nullptr;
  Util::PoolArray<ScaleformToTexture*> sf2texs;
  Space* hackWorldSpace = nullptr;
  RenderSceneCollider* rsceneCollider = nullptr;
  Math::Vector defaultShadowDir{0, -1, 0};
  LineAA* lineAAupdate = nullptr;
  LineAA* lineAArender = nullptr;
  RenderableHolder rendurablez;
  void* refreshBitBuffer = nullptr;
  Renderable** tempRenderableList = nullptr;
  s32 tempRenderableCapacity = 0;
  Util::PoolArray<ShadowBSPColl> shadowBSPs;
  RenderableSceneRef* rendLists[4] = {nullptr, nullptr, nullptr, nullptr};
  s32 rendCounts[4] = {0, 0, 0, 0};
  s32 rendDyns[4] = {0, 0, 0, 0};
  u32 rendMasks[4] = {0, 0, 0, 0};
  Util::PoolArray<Renderable*> renderThreadDebugDraw;
  s32 lightKitSceneApplied = 0;
  LightKitData initialKit;
  LightKitData kitArray[kLightKits];
  struct PointSpotData {
    Math::Vector4 color, posInvRadius, spotDirection;
  } pointSpotData[kMaxLights];
  u16 pointSpotMask[kMaxLights] = {};
  float wiiPointSpotRad[kMaxLights] = {};
  u32 cullViewportCount = 0;
  bool created = false;

 private:
  bool InternalAddRenderable(Renderable* rend);
  void InternalRemoveRenderable(Renderable* rend);
  void SetInitialLightKit();
};

// The scene with the scene-wide post-process setters.
class SceneLocal : public Scene {
 public:
  // A copy of the settings to the post-process of every viewport of every
  // view.
  void SetGlobalHDR(const HDRSettings& settings);
  void SetGlobalDoF(const DoFEffectSettings& settings);
  void SetGlobalBW(const BlackAndWhiteBlendSettings& settings);
};

}  // namespace Graphics
