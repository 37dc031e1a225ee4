// Polygonal volumes: vertical prisms, a polygon in the horizontal plane
// raised by a height from its lowest point. Triggers use them as shapes.
//
//   if (volume->IsPointInVolume(&playerPos)) ...
//   bool endInside;
//   if (volume->RayHitsVolume(from, to, endInside)) ...
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct PVPoint {
  BE<float> x, y, z;
};
static_assert(sizeof(PVPoint) == 12);

struct PVBounds {
  Schema::Array<PVPoint> Points;
};

struct zPolygonalVolumeAsset {
  xBaseAsset base;
  PVBounds Bounds;
  BE<float> Height;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(zPolygonalVolumeAsset, Bounds) == 16 && offsetof(zPolygonalVolumeAsset, Height) == 24);

extern const Schema::Record kPolygonalVolumeRecord;

}  // namespace Vuva

class zPolygonalVolume : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 135;

  zPolygonalVolume(World::EntityHandleBase* handle, const Vuva::zPolygonalVolumeAsset* asset);
  ~zPolygonalVolume() override;

  virtual void Init(const Vuva::zPolygonalVolumeAsset* a);
  // The height from the asset, then Reset.
  virtual void Setup();
  // The polygon from the asset's points, flattened to its lowest point.
  virtual void Reset();
  // The asset again (by the object's id when the scene holds a newer one).
  virtual void DebugReset();
  virtual void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);

  // Inside the prism, floor and top included; the polygon's edges count by
  // the half-open crossing rule.
  bool IsPointInVolume(const xVec3* p) const;
  // Whether the segment touches the prism; end_inside when its end lies in it.
  bool RayHitsVolume(const xVec3& start, const xVec3& end, bool& end_inside) const;
  // The point where the segment p0-p1 crosses the plane through pr with
  // normal n; false when it runs parallel or stops short.
  static bool LineSegmentIntersectsPlane(const xVec3& p0, const xVec3& p1, const xVec3& n, const xVec3& pr,
                                         xVec3& out);

  const Vuva::zPolygonalVolumeAsset* asset = nullptr;
  int vertexCount = 0;
  xVec3* vertices = nullptr;
  float minY = 0.0f;
  float height = 0.0f;
  xVec3 upper{};
  xVec3 lower{};

 private:
  void Allocate(int count);
  int capacity_ = 0;
};
