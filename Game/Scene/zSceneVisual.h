// Scene-wide controls of the picture: the environment object and the
// scene's default shadow direction, depth planes, fog and level of detail of
// the 3-D viewports, the scene's light kit, the black-and-white switch, the full-screen fade with
// its callback, and the transparency control that platforms and simple
// objects embed to fade while they block the camera.
//
//   zSceneLightKitApply();                       // the scene's light-kit scene on the primary graphics scene
//   zSceneSetBWSwitchParams(2.0f, false, tint);  // to black and white over 2 s
//   zSceneFadeOut(OnBlack, true);                // OnBlack() once the screen is black
//   zSceneFadeIn();
//   helper.HandleEvent(0.0f, 1.0f, 0.5f, true);  // fade out after half a second
//   helper.Update(dt, ent);                      // each frame
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Math/Vector.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

struct BWSwitchParams;
namespace Graphics {
class Viewport;
}
namespace World {
class LightKitSceneEntity;
}
namespace Vuva {
enum FogInterpolationMode : int;

// The environment asset ("Env", placed from packs through type row 158).
// Only the fields the game reads are placed: the scene's shadow direction
// and the default camera's depth of field (laid out as a camera-parameter
// record's); the rest of the record (start camera, climate, bounds, SSAO and
// toon settings) belongs to other readers. Its links close it, as they close
// every scripted object's record.
struct xEnvAsset {
  xBaseAsset base;
  BE<u64> shadowDirection;  // uid of a direction marker, 0 for none
  u8 dofEnabled;
  u8 pad[3];
  BE<float> dofBlur;
  BE<float> dofNearFocusPoint;
  BE<float> dofNearFocusFalloff;
  BE<float> dofFarFocusPoint;
  BE<float> dofFarFocusFalloff;
  LinkAsset EventLinksNew;

  // The environment object (global heap, zeroed), initialised by zEnvInit.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xEnvAsset) == 56 && offsetof(xEnvAsset, dofEnabled) == 24 &&
              offsetof(xEnvAsset, dofFarFocusFalloff) == 44 && offsetof(xEnvAsset, EventLinksNew) == 48);

extern const Schema::Record kxEnvAssetRecord;
}  // namespace Vuva

// The scene's environment object; the first one of a scene is the scene's.
class zEnv : public World::xJQEntity {
 public:
  explicit zEnv(World::EntityHandleBase* handle) : World::xJQEntity(handle) {}
  const Vuva::xEnvAsset* envAsset = nullptr;
};

void zEnvInit(xBase* b, const Vuva::xEnvAsset* asset);

// Each applies the setting to every 3-D viewport of the screen view; nothing
// without one.
void zSceneSetZPlaneParams(float znear, float zfar);
void zSceneSetFogStartEnd(float start, float end, Vuva::FogInterpolationMode mode, float heightStart,
                          float heightEnd, Vuva::FogInterpolationMode heightMode);
void zSceneSetFogColor(float red, float green, float blue);
void zSceneToggleLOD(bool enable);

// The scene's light kit: the first light-kit scene entity the entity manager
// holds, applied to the primary graphics scene (World::WorldPrivate::
// primaryScene) at the scene's initialisation, removed at its exit, and
// removed, reset to its asset's kits and applied again at a reset. Set puts
// the kit uid into the flagged slots and applies the entity again. Each does
// nothing without a primary scene or a light-kit scene.
World::LightKitSceneEntity* zSceneLightKitScene();
void zSceneLightKitApply();
void zSceneLightKitUnapply();
void zSceneLightKitReset();
void zSceneLightKitSet(u64 uid, bool npc, bool player, bool object, bool environment);

// The black-and-white switch: the scene's blend settings and the game
// globals' switch parameters, applied to the whole primary graphics scene;
// the second forms work on the given settings and apply them to the viewport
// (the scene as a whole for null).
extern Graphics::BlackAndWhiteBlendSettings zSceneBlackAndWhite;
void zSceneResetBWSwitch();
void zSceneSetBWSwitchParams(float time, bool reversed, Math::Vector3 tint);
void zSceneBWSwitchUpdate(float dt);
void zSceneResetBWSwitch(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp);
void zSceneSetBWSwitchParams(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp,
                             float time, bool reversed, Math::Vector3 tint);
void zSceneBWSwitchUpdate(Graphics::BlackAndWhiteBlendSettings& bw, BWSwitchParams& params, Graphics::Viewport* vp,
                          float dt);

// The full-screen fade: each fade lasts 1.0 s.
enum eScreenFadeState {
  eScreenFadeStateOff = 0,
  eScreenFadeStateFadeDown = 1,
  eScreenFadeStateWait = 2,
  eScreenFadeStateFadeUp = 3,
};
namespace SceneFade {
extern xBase* movie;
extern void (*fadeOutCB)();
extern float timer;
extern eScreenFadeState state;
}  // namespace SceneFade

void zScreenFadeSetup();
void zSceneFadeIn();
void zSceneFadeOut(void (*cb)(), bool isFadeOutSound);
void zSceneFadeUpdate(float dt);
// True only while no fade runs and the screen is not held black.
bool zSceneIsNotFading();

// The transparency control of an entity that may block the camera: alpha
// moves at 1.0 per second towards its target, and never below 0.1 from
// camera collision.
struct zTransparentHelper {
  void Reset(World::xJQEntity* ent, bool goTransparent);
  void HandleEvent(float targetAlpha, float fadeTime, float delayTime, bool sendOffWhenDone);
  void Update(float dt, World::xJQEntity* ent);

  bool isGoTransparent = false;
  bool collidingWithCamera = false;  // set by the camera each frame
  bool isHandlingEvent = false;
  bool sendCollisionVisibleOffWhenEventDone = false;
  float CurrentMulAlpha = 1.0f;
  float eventTargetAlpha = 1.0f;
  float eventStartAlpha = 1.0f;
  float eventFadeTime = 0.0f;
  float eventDelayTime = 0.0f;
};

// The black-and-white settings, the fade and its movie back to the start
// (tests).
// The camera's part of the transparency, run by the viewports once their
// cameras have moved: every platform and simple object that fades while it
// blocks the camera (its helper's isGoTransparent) and whose model is drawn
// where the segment from the camera to what it follows passes (a drawn
// renderable's world box) is marked as colliding with the camera for its
// next update.
void zSceneMarkCameraBlockers(const Math::Vector& eye, const Math::Vector& target);

void zSceneVisualReset();
