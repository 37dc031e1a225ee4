// Screen fades: a scripted object that, when started, covers the screen with
// a colour that fades in, holds and fades out again, telling its links
// "Fade Down Done" and "Fade Up Done". A shared counter of fades in progress
// lets the console-requirement checks and the UI hold back while the screen
// is covered. The scene steps and draws every fade once per frame.
//
//   xScreenFade::SceneInit();                 // scene set-up: finds the fade quad's geometry
//   zEntEvent(fade, eEvent_StartFade);        // Off -> FadeDown -> Wait -> FadeUp -> Off
//   fade->update(dt); fade->render();         // each frame, for every fade of the scene
//   if (xScreenFade_FadeInProgress()) ...
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace World {
class EntityHandleBase;
}

namespace Vuva {

struct ScreenFade {
  xBaseAsset base;
  BE<u32> color;  // red in the high byte, then green, blue, alpha
  BE<float> Fade_down_time;
  BE<float> Wait_time;
  BE<float> Fade_up_time;  // negative: the colour holds until stopped
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ScreenFade) == 40 && offsetof(ScreenFade, color) == 16 &&
              offsetof(ScreenFade, EventLinksNew) == 32);

extern const Schema::Record kScreenFadeRecord;

}  // namespace Vuva

enum eScreenFadeObjState : u8 {
  eScreenFadeObjOff = 0,
  eScreenFadeObjFadeDown = 1,
  eScreenFadeObjWait = 2,
  eScreenFadeObjFadeUp = 3,
};

class xScreenFade : public World::xJQEntity {
 public:
  static constexpr u32 kBaseType = 269;

  xScreenFade(World::EntityHandleBase* handle, const Vuva::ScreenFade* asset);

  // Takes the asset: links, state Off, negative fade-down and wait times
  // replaced by 2 seconds.
  void load(const Vuva::ScreenFade* asset);
  void StartFade();
  void CompleteFadeDownNow();
  void Off();
  void reset();
  void update(float dt);
  void render();

  // The fade quad's geometry, found through the uid map at scene set-up.
  static void SceneInit();
  // The fade quad's immediate geometry (null: fades run but draw nothing).
  static World::EntityHandleBase* sFadeEntity;
  // A quad over the rectangle in the colour, at depth 2000, for this frame.
  static void DrawBox(float x1, float y1, float x2, float y2, u32 color, bool unused);
  // a + (b - a) * t, truncated toward zero.
  static int InterpCol(float t, int a, int b);

  const Vuva::ScreenFade* asset = nullptr;
  eScreenFadeObjState state = eScreenFadeObjOff;
  u32 current_color = 0;
  float time_passed = 0;
  xBase* owner = nullptr;
  bool enableRenderingOnPause = false;
  // The asset's times after the load's replacements.
  float fadeDown = 0, wait = 0, fadeUp = 0;
};

// Fades between start and end, shared by all fades.
namespace ScreenFade::GlobalData {
extern int cnt_fadesInProgress;
}

bool xScreenFade_FadeInProgress();
void xScreenFadeEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
