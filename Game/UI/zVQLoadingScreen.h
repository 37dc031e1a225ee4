// The loading screen: what keeps the screen alive while the game loads (main
// initialisation, the front end's game initialisation, scene
// initialisation). It shows either a Flash loading movie (handing over to a
// second movie that fades the first out), or a slide show of full-screen
// textured quads and full-screen videos together with 2-D UI elements and
// groups built from the screen's asset. While it runs, the HOME menu, the
// controller status updates and the console-requirement controller checks
// are off.
//
//   gVQLoadingScreen.Start(asset, 0, 0);   // the scene service starts it
//   gVQLoadingScreen.Step();               // once per loading frame
//   gVQLoadingScreen.Stop();               // loading is over
//   gVQLoadingScreen.Cleanup();            // the clear colour back, once
//
// The slide show's elements and groups live in one fixed 10240-byte buffer
// (no heap while loading); an element that no longer fits is skipped with
// a report. Main thread only.
#pragma once

#include "Core/x/xEvent.h"
#include "Engine/Basic/Color.h"
#include "Engine/System/Time.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Engine/Schema/BaseAsset.h"

class zUI;
class zUIGroup;
class zScaleform;
struct xBase;
namespace World {
class ImmediateInstanceArticle;
class EntityHandleBase;
}  // namespace World

namespace Vuva {

enum AspectRatioAdjust : u32 { Crop = 0, CropLeft = 1, CropRight = 2, CropTop = 3, CropBottom = 4, Scale = 5 };

// One slide (32 bytes): its quad's immediate instance, and a video id (not
// 0: the slide is the full-screen video "V<id>").
struct LoadingScreenSlide {
  World::ImmediateInstanceAsset ImmediateData;
  BE<u32> videoID;
  u8 pad[12];
};
static_assert(sizeof(LoadingScreenSlide) == 32 && offsetof(LoadingScreenSlide, videoID) == 16);

struct LoadingScreenHint {
  Pointer32<char> text;
};
static_assert(sizeof(LoadingScreenHint) == 4);

// The loading screen's asset (80 bytes).
struct LoadingScreen {
  xBaseAsset base;
  Schema::Array<BE<u64>> uiElements;
  Pointer32<char> stringLoading;
  Schema::Array<LoadingScreenHint> stringHints;
  Schema::Array<LoadingScreenSlide> elements;
  BE<u32> clearColor;  // red in the top byte
  BE<float> delay;     // seconds per slide
  BE<u32> aspectRatioAdjustment;
  u8 random;
  u8 trivia;
  u8 pad[6];
  BE<u64> scaleformPlayerId;  // a movie entity's asset; 0: a slide show
  LinkAsset EventLinksNew;
};
static_assert(sizeof(LoadingScreen) == 80 && offsetof(LoadingScreen, uiElements) == 16 &&
              offsetof(LoadingScreen, stringLoading) == 24 && offsetof(LoadingScreen, stringHints) == 28 &&
              offsetof(LoadingScreen, elements) == 36 && offsetof(LoadingScreen, clearColor) == 44 &&
              offsetof(LoadingScreen, delay) == 48 && offsetof(LoadingScreen, aspectRatioAdjustment) == 52 &&
              offsetof(LoadingScreen, random) == 56 && offsetof(LoadingScreen, scaleformPlayerId) == 64 &&
              offsetof(LoadingScreen, EventLinksNew) == 72);

extern const Schema::Record kLoadingScreenSlideRecord;
extern const Schema::Record kLoadingScreenRecord;

}  // namespace Vuva

enum eScreenStateUI : s32 { eScreenStateUI_Default = 0 };

class zVQLoadingScreen {
 public:
  static constexpr u32 kMemoryBufferSize = 10240;

  void Start(const Vuva::LoadingScreen* asset, unsigned previousSceneID, unsigned nextSceneID);
  void Step();
  // One step of dt seconds (Step measures dt on the system clock).
  void StepBy(float dt);
  void Stop();
  void Cleanup();
  bool IsActive() const { return mAsset != nullptr; }
  void SetUseTransitionToNextLoadingScreen(bool use) { useTransitionToNextLoadingScreen = use; }
  // The screen's UI element, else its UI group, with that uid.
  xBase* GetUIElement(u64 uid);
  // Delivers an event between the screen's own elements and groups (a
  // group's links fire after its handler).
  void CustomSignal(xBase* from, u64 uid, u32 event, Vuva::EventAny* params);

  // The screen and every static of it back to the start (tests).
  void ResetForTests();

  bool useTransitionToNextLoadingScreen = false;
  eScreenStateUI screenStateUI = eScreenStateUI_Default;
  const Vuva::LoadingScreen* mAsset = nullptr;
  const void* mSfAsset = nullptr;
  zScaleform* mSfObj = nullptr;           // the primary movie entity
  zScaleform* mSfObjSecondary = nullptr;  // the one the next screen hands over to
  bool mIsFlash = false;
  u32 currentIndex = 0;
  u64 nextLoadingScreenID = 0;
  u64 nextSecondaryLoadingScreenID = 0;
  float width = 1280.0f, height = 720.0f;
  float xPos = 0.0f, yPos = 0.0f;
  Basic::ColorF oldBackgroundColor{0, 0, 0, 1};
  bool cleaned = true;
  World::EntityHandleBase* immediatePrototypePointer = nullptr;
  World::ImmediateInstanceArticle* immediateArticlePointer = nullptr;
  zUI** uiElements = nullptr;
  zUIGroup** uiGroups = nullptr;
  u32 uiElementCount = 0, uiGroupCount = 0;
  float timer = 0.0f;
  System::Time thisTime, lastTime;
  bool showingFMV = false;

 private:
  void StartFlash();
  void StartSlideShow();
  void BuildElements();
  void ChooseSlides();
  void DrawSlide(bool chosen);
  zScaleform* MakeMovie(zScaleform*& slot);
  int signalDepth = 0;
};

extern zVQLoadingScreen gVQLoadingScreen;

// While a slide show runs: the UI elements' custom signal hook, and the UI
// groups' uid lookup and event delivery.
void CustomSignalHandler(zUI* from, u64 to, u32 event, Vuva::EventAny* params, void* context);
xBase* UIGroupUIDLookup(u64 uid);
void UIGroupEventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
