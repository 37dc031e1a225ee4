// Lights as the scene and the viewports hold them: the light kits every lit
// renderable of a scene shares (with their lookup textures built from two
// gradients), the manager that numbers the live kits each frame, the placed
// point and spot lights, and the light sectors baked with static geometry.
//
//   kit.Create(asset, uid, lookupTexture, gradientA, gradientB);
//   kit.Attach();                                   // numbered with the live kits
//   light.Create(pointSpotAsset);
//   scene.AmendAddLightPointSpot(&light);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Math/Vector.h"
#include "Engine/World/Assets/LightAsset.h"

namespace Graphics {

class Scene;
class Texture;
class LightGradient;
struct LightKitTextureData;

struct LightKitData {
  LightKitData() = default;
  // Copies everything but the manager's links and index; followNext becomes null.
  LightKitData& operator=(const LightKitData& o);

  // The kit from its asset: the specular light and the two lookup lights
  // from the first four directions, the ambient colour, the lookup texture
  // (the default one when null) and the two gradients.
  void Create(const World::LightKitAsset& asset, u64 id, Texture* lookupTexture, LightGradient* gradientA,
              LightGradient* gradientB);

  // The texture-coordinate matrix of the lookup texture: rows
  // (0.4375 a, 0.53125), (0.4375 b, 0.53125), (0, 0, 0, 1), so a unit
  // normal's dot products with a and b land in 0.09375 to 0.96875.
  static void GetLookupMatrix(float mtx[3][4], const Math::Vector4& a, const Math::Vector4& b);
  // Loads the texture's texture object into a texture map; nothing for null.
  static void EnableLookupTexture(const Texture* texture, u32 map);

  // The default gradient and lookup texture and the pool of kit textures
  // (the scene-graph module's start-up; nothing when already done).
  static void Startup();
  // Attaches the default texture.
  static void RenderStartup();
  // Detaches and frees the default texture and every kit texture not in
  // use; textures in use stay.
  static void RenderShutdown();

  Math::Vector4 specColor;
  Math::Vector4 specDir;
  Math::Vector4 lookupVec[3];
  Math::Vector4 lookupColor[2];
  Math::Vector4 ambientColor;
  Math::Vector4 origColor[2];
  Texture* lookup = nullptr;
  LightGradient* gradient[2] = {nullptr, nullptr};
  Math::Vector origVec[4];
  u64 lightKitID = 0;
  u8 camFollow = 0;
  LightKitData* followNext = nullptr;
  LightKitData* next = nullptr;
  LightKitData* prev = nullptr;
  u8 index = 0;

  static LightGradient* g_defaultGradient;
  static LightKitTextureData* g_defaultData;
  static Texture* g_defaultTex;
};

// The live light kits in a list; each frame numbers them in list order.
class LightKitManager {
 public:
  void AddLightKit(LightKitData* kit);
  void RemoveLightKit(LightKitData* kit);
  void RefreshLightKitList();
  // Empty list (tests and start-up).
  void Reset() { head = tail = nullptr, count = 0; }

  LightKitData* head = nullptr;
  LightKitData* tail = nullptr;
  u8 count = 0;

  static LightKitManager* g_instance;
};

// A light kit as a render node: attached, its data is one of the live kits.
class LightKit : public Node {
 public:
  LightKit() : Node(T_LightKit) {}
  void Create(const World::LightKitAsset& asset, u64 id, Texture* lookupTexture, LightGradient* gradientA,
              LightGradient* gradientB) {
    data.Create(asset, id, lookupTexture, gradientA, gradientB);
  }
  void RenderAttach() override;
  void RenderDetach() override;

  LightKitData data;
};

// 64 colours that a kit's lookup texture is built from.
class LightGradient : public Node {
 public:
  LightGradient();
  World::LightGradientBufferWii data;  // a copy of the asset's 64 colours
};

class LightPointSpot : public Node {
 public:
  // The four vectors a light is described by, in this order.
  struct Contents {
    Math::Vector4 color;          // rgb = colour x intensity, w = angular coefficient A
    Math::Vector4 posInvRadius;   // position, w = 1 / radius
    Math::Vector4 spotDirection;  // direction, w = angular coefficient B
    Math::Vector4 boundData;      // radius, cos and sin of the outer cone, w 1 point / 0 spot
  };

  LightPointSpot() : Node(T_LightPointSpot) {}

  // No scene, seen by viewport 1, then Reset.
  void Create(const Vuva::LightPointSpotAsset& asset);
  // Mask, effect-light strength, colour, position, direction and bounds
  // from the asset.
  void Reset(const Vuva::LightPointSpotAsset& asset);
  // The asset's values again (the radius at least 0.001), handed back in
  // contents as well.
  void AmendAsset(const Vuva::LightPointSpotAsset& asset, Contents& contents);
  // The angular coefficients and direction of an asset's light: a point
  // light has none and faces +Z; a spot light falls to 0 at its outer cone
  // and peaks at g_spotRingPeak inside it.
  static void CalcTypeValues(float& A, float& B, Math::Vector& dir, const Vuva::LightPointSpotAsset& asset);

  // A light in a scene moves between the scene's ordinary and effect
  // lights when its strength turns to or from 0.
  void SetProjectScale(float s);
  void AmendProjectScale(float s) { SetProjectScale(s); }
  void SetLightMask(u16 mask) { flags.lightMask = mask; }
  void AmendLightMask(u16 mask) { SetLightMask(mask); }
  void SetViewportVisibleMask(u32 mask) { flags.viewportVisibleMask = mask; }
  void AmendViewportVisibleMask(u32 mask) { SetViewportVisibleMask(mask); }
  void SetContents(const Contents& c);
  void AmendContents(const Contents& c) { SetContents(c); }
  // The colour's rgb (already times the intensity); the angular
  // coefficient stays.
  void SetColor(const Math::Vector& c);
  void AmendColor(const Math::Vector& c) { SetColor(c); }
  void SetPosition(const Math::Vector& p);
  void AmendPosition(const Math::Vector& p) { SetPosition(p); }
  void SetDirection(const Math::Vector& d);
  void AmendDirection(const Math::Vector& d) { SetDirection(d); }
  // A radius below 0.0001 stores 0 as the inverse radius.
  void SetRadius(float r);
  void AmendRadius(float r) { SetRadius(r); }

  // A spot light's bound record has w 0, a point light's w 1.
  bool IsSpot() const { return boundData.w == 0.0f; }
  // Distance from a point to the lit volume.
  float DistanceTo(const Math::Vector& p) const;
  // The pipe's distance attenuation (k0, k1, k2) and the radius at which the
  // brightest channel falls to threshold.
  void WiiDistAtten(float k[3], float k0, float frac) const;
  float WiiCullRadius(const float k[3], float threshold) const;

  Scene* scene = nullptr;
  u16 sceneIndex = 0;
  struct Flags {
    u32 viewportVisibleMask = 1;
    u16 lightMask = 0;
  } flags;
  float projectScale = 0.0f;
  struct Data {
    Math::Vector4 color;         // rgb = colour x intensity, w = angular coefficient A
    Math::Vector4 posInvRadius;  // position, w = 1 / radius
    Math::Vector4 spotDirection;  // direction, w = angular coefficient B
  } data;
  Math::Vector4 boundData;  // radius, cos and sin of the outer cone, w 1 point / 0 spot
};

// Where a spot light's ring peaks inside its cone (at least 1).
extern float g_spotRingPeak;

// The lights baked with a piece of static geometry: the shape of each light
// that reaches it, matched every frame to the scene's live lights.
class LightSectorData : public Node {
 public:
  LightSectorData() : Node(T_LightSectorData) {}
  // Registered with g_lightSectorManager while attached.
  void RenderAttach() override;
  void RenderDetach() override;
  // Every scene index becomes 255 (no live light).
  void ClearIndices();
  bool Empty() const { return pointCount == 0 && spotCount == 0; }

  u16 pointCount = 0;
  u16 spotCount = 0;
  u8* sceneIndex = nullptr;                   // pointCount + spotCount entries
  const Math::Vector4* pointBound = nullptr;  // (position, radius) per point slot
  const Math::Vector4* spotBound = nullptr;   // (position, radius), (direction, cos outer) per spot slot
};

// The registered light sectors, 128 at most.
class LightSectorManager {
 public:
  static constexpr int kMaxData = 128;

  // Ignored when all 128 places are taken.
  void AddData(LightSectorData* d);
  // The last entry takes the removed one's place.
  void RemoveData(LightSectorData* d);
  void ClearAllIndices();
  // Gives scene index i to the first matching slot of every sector; true
  // when a sector took the light.
  bool SectorLightPoint(const LightPointSpot& light, int i);
  bool SectorLightSpot(const LightPointSpot& light, int i);

  int dataCount = 0;
  LightSectorData* dataList[kMaxData] = {};
};

extern LightSectorManager g_lightSectorManager;

}  // namespace Graphics
