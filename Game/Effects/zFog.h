// Fog entities: at most one of a scene's fogs is current. Activating another
// blends the fog colour, distances and height fog from the current fog's own
// settings to the new one's over the given time; the blended values go to
// every 3-D viewport of the main screen view each frame, and the target
// settings keep being applied after the blend has ended.
//
//   zFog_SceneInit();                          // scene start: no fog, the viewports' fog off
//   zEntEvent(fog, zFogEvents::ActivateFog, &seconds);   // first parameter: the blend time (float)
//   zFog_Update(dt);                           // the scene update, after the lights
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

struct xBase;
namespace Vuva {
class EventAny;
}

namespace Vuva {

// The fog's record (52 bytes of fields; the colour's low byte is unused).
struct zFogAsset {
  xBaseAsset base;
  BE<u32> color;  // red in the top byte, then green, then blue
  BE<float> start;
  BE<float> end;
  BE<s32> mode;  // FogInterpolationMode
  BE<float> heightStart;
  BE<float> heightEnd;
  BE<s32> heightMode;  // FogInterpolationMode
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(zFogAsset, color) == 16 && offsetof(zFogAsset, mode) == 28 &&
              offsetof(zFogAsset, heightMode) == 40 && offsetof(zFogAsset, EventLinksNew) == 44);

extern const Schema::Record kzFogAssetRecord;

}  // namespace Vuva

namespace zFogEvents {
constexpr u32 ActivateFog = 0x2F3D9667;
}

class zFog : public World::xJQEntity {
 public:
  zFog(World::EntityHandleBase* handle, const Vuva::zFogAsset* asset);
  ~zFog() override;
  zFog(const zFog&) = delete;
  zFog& operator=(const zFog&) = delete;

  void Reset();
  void DebugReset();
  void Setup() {}
  void Update(float) {}
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  static void EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // Makes this fog current, blending to it over seconds (see the header).
  void Activate(float seconds);
  // Without a running blend, this fog's settings applied at once.
  void Refresh();

  const Vuva::zFogAsset* asset;
};

// The blend between the current fog and the one before it.
namespace zFogNS {
extern zFog* currFogWidget;
extern float transitionTime, timePassed;
extern u8 srcR, srcG, srcB, dstR, dstG, dstB;
extern float srcStart, srcEnd, dstStart, dstEnd, srcHeightStart, srcHeightEnd, dstHeightStart, dstHeightEnd;
}  // namespace zFogNS

void zFog_SceneInit();
void zFog_Update(float dt);
