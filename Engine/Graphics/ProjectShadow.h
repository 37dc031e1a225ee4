// Projected shadows: each frame the nearest and most important casters get a
// bucket, one colour channel of one tile of the shadow texture; casters that
// get none may fall back to a simple shadow. Buckets keep the receiving
// cache their shadow had last frame, so its collected triangles are reused.
//
//   Graphics::ProjectShadowView::Bucket buckets[12];
//   Graphics::ProjectShadowView::TileBuckets(buckets, 2, 512, 0, 0);
//   view.Create(&scene, 512, buckets, 12);
//   view.Attach(); scene.AmendAddView(&view);   // drawn before every other view
//   // each frame its space gathers the casters, which are drawn channel by
//   // channel into their tiles; the collider collides the volumes and the 3-D
//   // viewports draw the received shadows with DrawReceivers.
#pragma once

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/SimpleShadow.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"

namespace World {
class ModelInstanceArticle;
}

namespace Graphics {

struct LightKitData;
class Model;
class Scene;
class Viewport;

// The model of a model instance, registered by the entity layer that owns
// instances; without one, large casters darken no renderable as a whole.
using InstanceModelFunction = const Model* (*)(const World::ModelInstanceArticle* instance);
void SetInstanceModelFunction(InstanceModelFunction f);
// The instance's model through the registered function; null without one
// or without an instance.
const Model* InstanceModel(const World::ModelInstanceArticle* instance);

// One shadow of a model instance; renderables of the instance point at the
// instance's list.
struct ProjectShadowData {
  static constexpr u32 kNoCache = 0xFFFFFFFF;

  // The defaults; other fields are left alone.
  void Init();
  void SetPriority(u8 p) { shadowPriority = p; }
  void SetCastStartDepth(float d) { shadowCastStartDepth = d; }
  void SetBlurRadius(float r) { shadowBlurRadius = r; }
  void SetMinBlur(u16 px) { shadowMinBlur = px; }
  void SetMaxBlur(u16 px) { shadowMaxBlur = px; }
  void SetDirectionType(u8 t) { shadowDirectionType = t; }
  void SetHeightRange(float r) { shadowHeightRange = r; }
  void SetHeightScale(float s) { shadowHeightScale = s; }

  // The cache this shadow had last frame; while casters are gathered, the
  // smallest squared viewer distance of the renderables sharing it.
  u32 projectShadowCache = kNoCache;
  float shadowCastDepth = 10.0f;
  float shadowCastStartDepth = 1.0f;
  float shadowBlurRadius = 2.0f;
  Math::Vector4 shadowColor{0, 0, 0, 1};
  Math::Vector shadowVec{0, -1, 0};
  u16 shadowMinBlur = 256, shadowMaxBlur = 256;
  float shadowCastBlurDepth = 0.0f;
  u8 shadowPriority = 0;
  u8 shadowDirectionType = 0;
  bool shadowDynamicLit = false;
  float shadowMaxPitchSin = 0.0f;
  float shadowHeightRange = 0.0f, shadowHeightScale = 0.0f;
};

// Caster flags of a renderable's projectShadowFlags.
enum : u32 {
  SHADOW_CAST_MASK = 0x1 | 0x2 | 0x8,
  SHADOW_CAST_ON_BUILT = 0x4,
  SHADOW_RECEIVE_MASK = 0x10 | 0x20,
  SHADOW_LARGE_CASTER = 0x80,
  // Tested against large casters' shadows (unless 0x200 is set too); 0x400
  // while it lies wholly inside one and is darkened as a whole.
  SHADOW_TEST_UNDER_LARGE = 0x100,
  SHADOW_NO_TEST_UNDER_LARGE = 0x200,
  SHADOW_UNDER_LARGE = 0x400,
  SHADOW_USE_SIMPLE = 0x800,
  SHADOW_SIMPLE_IF_NEEDED = 0x1000,
  SHADOW_CULL_FRONT = 0x8000,
};

class ProjectShadowView;

// Five vertical rays up from a renderable's world box (its centre and its
// four corners in x and z) through world-space triangles: bit k of hitFlags
// is set when ray k meets a triangle above the box's top (bit 0 the centre).
// Faces within about 85 degrees of vertical are skipped; the query stops
// once every ray has hit.
struct StaticReceiverRayCaster {
  static constexpr u32 kAllHit = 0x1F;

  explicit StaticReceiverRayCaster(const BroadBound& box);
  // The tree query's triangle action.
  bool CollideLeaf(const Math::CollKDTree& tree, const Math::CollKDTree::Triangle* first, Renderable* owner);
  // One triangle in world space; false once all five rays have hit.
  bool Leaf(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c);

  float centreX, centreZ, halfX, halfZ, top;
  u32 hitFlags = 0;
  // The lowest height above the top met by the centre ray (1e38 when none).
  float nearestHeight = 1e38f;
};

// The shadow view's space: its batches are this frame's casters.
class ProjectShadowSpace : public Space {
 public:
  ProjectShadowSpace() : Space(T_ProjectShadowSpace) {}
  // The casters are chosen (once a frame) and each placed caster gets an
  // entry drawing it with its shadow-casting shader, sorted by channel; then
  // the face-cull entries.
  void GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                  Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask, u32 flagClearMask) override;

  ProjectShadowView* parent = nullptr;
};

class ProjectShadowView : public View {
 public:
  static constexpr int kCaches = 12;

  struct Bucket {
    u32 fbMask = 0;  // 1 red, 2 green, 4 blue
    u32 cacheIndex = ProjectShadowData::kNoCache;
    u32 tempCasterIndex = 0, tempRendIndex = 0, tempCasterCount = 0;
    Math::Vector4 component{0, 0, 0, 0};
    Math::Vector4 receiveRangeBase{0, 0, 1, 1}, receiveRange{0, 0, 1, 1};
    Math::Matrix43 receiveMatrix = Math::_matIdentity;
    Math::Vector4 receiveColor{0, 0, 0, 0};
    int scissorRect[4] = {0, 0, 0, 0};
    Math::Vector4 castRange{0, 0, 0, 0};
    Math::Matrix43 castMatrix = Math::_matIdentity;
    Math::Vector basisAt, basisLeft, basisUp;
    Math::Matrix43 basisMatrix = Math::_matIdentity;
    BroadBound casterBound;
    float heightModulateOffset = 0;
    int renderRect[4] = {0, 0, 0, 0};
    float shadowCastDepth = 0, shadowCastStartDepth = 0, shadowBlurDepth = 0, shadowHeightRange = 0,
          shadowHeightScale = 0;
    u8 priority = 0;
    u8 shadowDirectionType = 0;
    bool shadowDynamicLit = false;
    float shadowMaxPitchSin = 0;
    const LightKitData* lightKit = nullptr;
    u32 casterFlags = 0;
    float blurRadius = 0;
    u32 minPixels = 0, maxPixels = 0;
    Bucket* nextCaster = nullptr;
  };

  struct ShadowPoly {
    Math::Vector3 v0, v1, v2;
  };
  // The receiving side of one bucket, kept across frames: the static
  // triangles inside its shadow volume and the other renderables it falls on.
  struct ShadowCache {
    static constexpr int kMaxPolys = 256;
    static constexpr int kMaxReceivers = 32;

    // The tree query's triangle action (through LeafCapsule).
    bool CollideLeaf(const Math::CollKDTree& tree, const Math::CollKDTree::Triangle* first, Renderable* owner);
    // One candidate triangle (in the owner's frame): kept when it meets the
    // shadow volume and faces the light within 85 degrees; false when the
    // triangle array is full.
    bool LeafCapsule(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, Renderable* owner);
    // Adds a receiver once; false when the list is full.
    bool AddReceiver(Renderable* r, float depth);
    // The volume's frame: world point to (left, up, at) relative to the centre.
    Math::Vector ToVolume(const Math::Vector& p) const;
    // Unused: no owner, triangles or receivers (its links out of their lists).
    void Reset();
    // The five rays down the volume (centre and the four quarter points)
    // take the triangle's depth where they meet it nearer than before.
    void RayCheck(const Math::Vector v[3]);
    // The middle of the sorted ray depths (1e38 while no ray hit).
    float MiddleRayDepth() const;
    // The renderables this cache's large caster darkened lose the darkening
    // (flag 0x400 and their colour multiplier) before it collides again.
    void Undarken();

    u32* projectShadowCachePtr = nullptr;  // the owning shadow's cache word
    bool inUse = false;
    bool identityRend = false;
    bool rayCheck = false;
    bool skinned = false;
    u16 dirtyPriority = 0;  // kMustRecollide: collide this frame
    u16 polyCount = 0;
    u16 bucketIndex = 0;
    float polyRayDepth[5] = {1e38f, 1e38f, 1e38f, 1e38f, 1e38f};
    float rasterSize = 0;
    Math::Vector boundCenter, boundHalf, boundQuarter;
    Math::Vector basisLeft, basisUp, basisAt;
    Math::Vector4 capsuleStart{0, 0, 0, 0};
    Math::Vector capsuleEnd;
    BroadBound capsuleBound, polyBound;
    ShadowPoly poly[kMaxPolys];
    float polyDepth[kMaxPolys] = {};
    // Each receiver's link: the receiver knows the shadows that fall on it.
    RenderableLink receiverLink[kMaxReceivers];
    u16 entCount = 0;
    Renderable* receiver[kMaxReceivers] = {};
    float receiverDepth[kMaxReceivers] = {};
    World::ModelInstanceArticle* parentInst = nullptr;
    // The renderables darkened as a whole by this cache's large caster.
    u16 darkCount = 0;
    Renderable* darkened[kMaxReceivers] = {};
    // The owner's world matrix while a tree in its frame is queried.
    const Math::Matrix43* queryWorld = nullptr;
  };
  static constexpr u16 kMustRecollide = 10000;

  // One caster of a frame.
  struct CasterRecord {
    float distanceSqr;
    bool largeCaster;
    bool simpleIfNeeded;
    u8 pslistIndex;
    int rendIndex;
    u32 cacheIdx;
    ProjectShadowData* data;
    u32 priority;
  };

  // count buckets (all n x n tiles when count is 0) from tile first: three
  // per tile, one per colour channel, with the tile in pixels and in
  // normalised coordinates.
  static void TileBuckets(Bucket* buckets, int n, int size, int first, int count);

  ProjectShadowView();
  ~ProjectShadowView() override;

  // Keeps the buckets; the smallest and largest bucket in pixels; every
  // cache cleared; the space, orthographic viewport and target linked in.
  void Create(Scene* scene, int renderTargetSize, Bucket* buckets, int bucketCount);
  void Destroy();
  // The shadow textures (four tiles, or one texture for a single tile).
  void RenderAttach() override;
  void RenderDetach() override;
  // Casters: every tile cleared, then drawn with source alpha into their
  // colour channel only, without culling (but for the face-cull entries).
  void Start(Scene* scene, RenderTarget* target, Space* space) override;
  // The tiles copied into the shadow textures.
  void Finish() override;

  // One draw of a caster with its shadow-casting shader: the next bucket of
  // its chain gives the matrix (world to tile), the channel and the alpha.
  static void ApplyCaster(Renderable& rend, const Viewport& viewport);
  // The receiving set-up: the frame buffer multiplied by the shadow colour
  // where the tile's channel (swap table 1 to 3) is set.
  static void ApplyMaterialForReceivedShadow();
  // The same for renderables drawn again with their normals: one white
  // directional light from below in the viewport's view space, so that
  // faces turned away from a light coming from above stay unshadowed (the
  // lit colour replaces the shadow colour register).
  static void ApplyMaterialForReceivedShadowWithNormals(const Viewport& viewport);
  // The shadow texture of a bucket's tile.
  Texture* TileTexture(const Bucket& b);
  // Texture matrix of a bucket: world point to the tile texture (s, t) and
  // the channel's depth band.
  static void ComputeMatrices(Bucket& b, const ShadowCache& c, float pixels, int renderTargetSize);

  // The frame's caster choice over the scene's casting references, seen by
  // the given viewports: simple shadows listed, up to bucketCount shadows
  // placed in buckets (large casters, then priority, then distance), caches
  // kept or handed out, and the caches to collide this frame listed.
  void GatherCasters(Viewport* const* viewports, int viewportCount);

  // Before the collider's walk: the slots of the simple shadows, and the
  // listed caches emptied with their volumes' bound.
  void PreProcessCaches();
  // One scene reference against every listed cache: static geometry gives
  // the triangles inside the volume, other renderables become receivers; a
  // renderable never receives its own shadow. Under a large caster, a
  // renderable asking for the test (0x100) that lies wholly inside the
  // shadow is darkened as a whole (0x400, postColorMul = the shadow colour
  // scaled by its alpha, plus 1) and receives nothing more.
  void CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask);
  // Each listed cache: ray depths sorted, its bucket's height offset, its
  // receivers linked, its triangles clipped to the volume for their bound;
  // then every used bucket's matrices sized by the distance to the receiving
  // surface.
  void PostProcessCaches();
  // The cached triangles clipped to the bucket's volume: the bound of what
  // remains (empty when nothing does).
  static void CachePolyClip(BroadBound& capsuleBound, BroadBound& polyBound, const Bucket& bucket,
                            const ShadowCache& cache);

  // Every simple shadow listed this frame is updated and unlisted.
  void FlushQueueSimple(u32 anyVisibleMask);
  // Before and after the collider's walk: the two collision slots of the
  // simple shadows.
  void PreProcess() { PreProcessCaches(); }
  void PostProcess() { PostProcessCaches(); }
  // Draws the received shadows of this frame: the simple shadows, the
  // collected triangles of static receivers, then every other receiver
  // drawn again with its effect's shadow-receiving shader.
  void DrawReceivers(const Viewport* viewport);

  // Shadows this frame: bucket, cache and the caches to collide.
  int GetBucketUsed() const { return static_cast<int>(bucketUsed); }
  // The light direction of a bucket by its direction type.
  Math::Vector LightDirection(const Bucket& b) const;
  // A dynamically lit shadow's direction bent away from the scene's point
  // lights of mask bit 0x8000, each by its distance falloff at the caster,
  // its horizontal share then held to shadowMaxPitchSin.
  Math::Vector BendTowardsLights(const Bucket& b, const Math::Vector& at) const;

  Bucket* bucketList = nullptr;
  int bucketCount = 0;
  TextureRenderTargetWii myRenderTarget;
  ProjectShadowSpace mySpace;
  Viewport myViewport{Viewport::VIEWPORT_PROJECTSHADOW};
  // The collider viewports this frame's casters were chosen for (the
  // space's gathering runs before the collider's step).
  bool gatheredThisFrame = false;
  float minBucketPixels = 0, maxBucketPixels = 0;
  Scene* parentScene = nullptr;
  SimpleShadow mySimpleShadows;
  int renderTargetSize = 0;
  ShadowCache caches[kCaches];
  u32 bucketUsed = 0;
  u32 cacheCount = 0;
  ShadowCache* cacheList[kCaches] = {};
  ShadowSimpleCache* simpleCacheList = nullptr;
  BroadBound cacheAllBound;

  static int tileCount;
  // The frame's counters the game reads.
  static int g_shadowBucketUsed, g_numShadowBuckets, g_largeShadowCasterCount;
  static constexpr int g_shadowCachesPerFrame = 3;
  static constexpr float g_gutter = 6.0f;

 private:
  void ListSimple(Renderable* rend);
  void PlaceBucket(Bucket& b, const CasterRecord* first, int count, u32 firstIndex);
  // The light frame of a bucket and the volume of its cache.
  void SetVolume(Bucket& b, ShadowCache& c) const;
  // Whether the renderable lies wholly under the large caster of the cache:
  // five rays up from its box all meet the caster model's whole-model
  // collision tree (world space) above the box.
  static bool UnderLargeCaster(const ShadowCache& c, const Bucket& b, Renderable& rend);
};

}  // namespace Graphics
