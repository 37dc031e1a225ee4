// Rain: streaks drawn in screen space, one set per split-screen viewport,
// and an optional splash effect that follows viewport 0's camera. A rain
// control (built from its record) turns the rain on and off per player
// viewport and sets its look; the scene's entry, the effects' frame step and
// the scene's exit run the simulation and build each viewport's streaks.
// There is one rain per scene: all of its state is the module's.
//
//   Rain::OnSceneEnter();                  // off, no streaks
//   zEntEvent(control, Rain::kEventOnForPlayer, &player);   // s16 player number, from 1
//   Rain::OnSceneUpdate(dt);               // each frame: amount, look, streaks, drawing
//   Rain::OnSceneExit();                   // the splash effect given back
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

struct xBase;
namespace Vuva {
class EventAny;
}
namespace Graphics {
class Texture;
}
namespace World {
class ImmediatePrototypeEntity;
}

namespace Vuva {

struct FloatColorRGBA {
  BE<float> r, g, b, a;
};
static_assert(sizeof(FloatColorRGBA) == 16);

// The streaks' look.
struct _ScreenEffect {
  BE<float> speed;   // screen units a second
  BE<float> life;    // seconds
  BE<float> length;
  BE<float> width;
  FloatColorRGBA color;
  BE<u64> texture;  // texture resource
  BE<float> minDist, maxDist;
  BE<float> nearFadeRange, farFadeRange;
  BE<float> bottomFadeStart, bottomFadeEnd;
};
static_assert(sizeof(_ScreenEffect) == 64 && offsetof(_ScreenEffect, texture) == 32 &&
              offsetof(_ScreenEffect, minDist) == 40);

struct RainControl {
  xBaseAsset base;
  BE<float> intensity;  // the amount the rain fades to, 0 to 1
  BE<float> fadeIn, fadeOut;  // seconds
  BE<float> direction[3];     // fall direction, world space
  BE<u64> SplashFX;           // effect resource of the splash that follows the camera
  _ScreenEffect ScreenEffect;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(RainControl) == 112 && offsetof(RainControl, direction) == 28 &&
              offsetof(RainControl, SplashFX) == 40 && offsetof(RainControl, ScreenEffect) == 48);

extern const Schema::Record kRainControlRecord;

}  // namespace Vuva

namespace Rain {

// The control's events (the player number is the s16 at the start of the
// parameters, counted from 1).
constexpr u32 kEventOnForPlayer = 0x0AAA874A;
constexpr u32 kEventOffForPlayer = 0x742EF78E;
constexpr u32 kEventRainRestore = 0xA8AAF72A;
constexpr u32 kEventRainOff = 0xC9BE89E7;

class zRainControl : public World::xJQEntity {
 public:
  zRainControl(World::EntityHandleBase* handle, const Vuva::RainControl* asset);
  zRainControl(const zRainControl&) = delete;
  zRainControl& operator=(const zRainControl&) = delete;

  // The control's record applied to the rain (look, rates, distances,
  // splash and texture).
  void Setup();
  void HandleEvent(u32 id, Vuva::EventAny* params);

  const Vuva::RainControl* asset;
};

void OnSceneEnter();
void OnSceneUpdate(float dt);
void OnSceneExit();
void SetEnabled(bool on);

namespace Local {

constexpr int kMaxLines = 256;
constexpr int kVariations = 10;
constexpr int kMaxViewports = 4;  // the split-screen viewports
constexpr float kNoPose = 1e38f;

struct Info {
  xVec3 mDir;
  float mSpeed, mLifetime, mLength, mWidth;
  u8 mColor[4];  // r, g, b, a (a unused)
};

struct Line {
  float x, y, z, age;
};

extern bool sEnabled, sWasEnabled;
extern float sCurrentAmount, sTransitionAmount;
extern Info sInfo, sTargetInfo;
extern float sFadeInRate, sFadeOutRate;
extern float sIntensity, sMinDist, sMaxDist, sNearFadeDist, sFarFadeDist, sBottomAlphaFadeStart, sBottomAlphaFadeEnd;
extern xVec3 dirVariation[kVariations];
extern xVec3 sScreenDirection[kMaxViewports][kVariations];
extern Line sScreenLines[kMaxLines];
extern int sNumScreenLines[kMaxViewports];
extern s8 randomPickedIndex[kMaxLines];
extern xVec3 sCamPosPrevFrame[kMaxViewports];
extern float sCamYawPrevFrame[kMaxViewports], sCamPitchPrevFrame[kMaxViewports];
extern u32 viewportEnableFlags;
extern Graphics::Texture* sRainTexture;
extern xBase* sSpawnResource;
extern void* sSpawnPt;
extern World::ImmediatePrototypeEntity* sScreenImmProto;

void EventWrapper(xBase* from, xBase* to, u32 id, Vuva::EventAny* params);
// One viewport's streaks for a step (the simulation of the frame update).
void SimulateViewport(int v, int viewportCount, float dt);
// The alpha (0 to 255) of a streak of viewport v, from its four fades.
int StreakAlpha(int v, const Line& line);
// Its four corners' screen positions and depth, as the vertex program gets them.
void StreakCorners(int v, const Line& line, xVec3 (&out)[4]);

}  // namespace Local

// The camera-following splash effect, a spawner taken from the script
// spawn-point pool as a copy of the resource (none when the resource is no
// effect spawner or the pool has none free).
namespace Splash {
void* Take(const char* name, xBase* resource);
void Place(void* spawnPoint, const xMat4x3& at, float emitScale);
void Return(void* spawnPoint);
}  // namespace Splash

}  // namespace Rain
