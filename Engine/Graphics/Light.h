// Lights as the scene and the viewports hold them: the light kits every lit
// renderable of a scene shares, the manager that numbers the live kits each
// frame, and the placed point and spot lights.
//
//   Graphics::LightKitManager::g_instance->AddLightKit(&kit);
//   scene.AmendAddLightPointSpot(&light);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Math/Vector.h"

namespace Graphics {

class Scene;
class Texture;
class LightGradient;

struct LightKitData {
  LightKitData() = default;
  // Copies everything but the manager's links and index; followNext becomes null.
  LightKitData& operator=(const LightKitData& o);

  // The texture-coordinate matrix of the lookup texture: rows
  // (0.4375 a, 0.53125), (0.4375 b, 0.53125), (0, 0, 0, 1), so a unit
  // normal's dot products with a and b land in 0.09375 to 0.96875.
  static void GetLookupMatrix(float mtx[3][4], const Math::Vector4& a, const Math::Vector4& b);
  // Loads the texture's texture object into a texture map; nothing for null.
  static void EnableLookupTexture(const Texture* texture, u32 map);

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

class LightPointSpot : public Node {
 public:
  LightPointSpot() : Node(T_LightPointSpot) {}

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

}  // namespace Graphics

namespace Graphics {

// The lights baked with a piece of static geometry: the shape of each light
// that reaches it, matched every frame to the scene's live lights.
class LightSectorData : public Node {
 public:
  LightSectorData() : Node(T_LightSectorData) {}
  // Every scene index becomes 255 (no live light).
  void ClearIndices();
  bool Empty() const { return pointCount == 0 && spotCount == 0; }

  u16 pointCount = 0;
  u16 spotCount = 0;
  u8* sceneIndex = nullptr;               // pointCount + spotCount entries
  const Math::Vector4* pointBound = nullptr;  // (position, radius) per point slot
  const Math::Vector4* spotBound = nullptr;   // (position, radius), (direction, cos outer) per spot slot
  LightSectorData* nextSector = nullptr;
};

// The registered light sectors.
class LightSectorManager {
 public:
  static void Register(LightSectorData* sector);
  static void Unregister(LightSectorData* sector);
  static void ClearAllIndices();
  // Gives scene index i to the first matching slot of every sector; true
  // when a sector took the light.
  static bool SectorLightPoint(const LightPointSpot& light, int i);
  static bool SectorLightSpot(const LightPointSpot& light, int i);

  static LightSectorData* head;
};

}  // namespace Graphics
