// The movie entity: the scene object that owns one Flash movie (a menu, a
// HUD, a pop-up, a loading screen, the pointer overlay, a movie drawn into a
// texture). It is a UI element (Game/UI/zUI.h) that the UI manager collects,
// updates and draws with the others, and the movie owner the Flash host
// talks to (World::ScaleformJQAsset). Plays nest by a count: only the stop
// that balances the first play stops the host's movie. A movie whose blob
// loads on demand is loaded by its first play and unloaded after its stop.
// Each frame the playing movie receives the controllers' buttons, sticks and
// pointers.
//
//   zScaleform* menu = ...;                     // made by the scene from its asset (type 258)
//   menu->Play();                               // true: running (or loading)
//   menu->Stop(true);                           // its "Stop" links fire
//   zScaleform::PauseMoviesForMenu(true);       // normal movies pause in the host
//
// Main thread only.
#pragma once

#include "Engine/Graphics/Viewport.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Game/UI/zUI.h"

namespace World {
class ScaleformBlobEntity;
}
namespace Graphics {
class Texture;
class ScaleformToTexture;
}  // namespace Graphics

namespace Vuva {

enum MovieType : s32 {
  MovieTypeNormal = 0,
  MovieTypePointers = 1,
  MovieTypeSystem = 2,
  MovieTypeLoadScreen = 3,
  MovieTypePause = 4,
  MovieTypeReticle = 5,
};

// The movie entity's asset (256 bytes).
struct zScaleformAsset {
  zUI ui;
  BE<u64> scaleformVQ;  // the movie blob
  BE<u64> dispatcher;   // 0: none
  BE<u64> sounds;       // named-sound asset, 0: none
  BE<u64> rumbleEmitter;
  BE<u64> pointers;     // the pointer-overlay movie object, 0: none
  Schema::Array<BE<u64>> subScreens;  // movie blobs this movie needs besides its own
  u8 viewnum;  // 0-3 a player's UI viewport, 4 the full-screen UI viewport, 5 a texture
  u8 pad0[7];
  BE<u64> dtrTexture;  // the target texture for view number 5
  u8 renderLayer;
  u8 padInput;      // initial curPads
  u8 pointerInput;  // initial curPointers
  u8 natalInternalPointer;
  u8 gesturesEnabled;
  u8 voiceEnabled;
  u8 stopRendering;     // while playing, the 3-D game scenes are not drawn
  u8 ignoreGlobalStop;  // the movie survives the host's stop-all
  BE<s32> movieType;    // MovieType
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zScaleformAsset) == 256 && offsetof(zScaleformAsset, scaleformVQ) == 168 &&
              offsetof(zScaleformAsset, subScreens) == 208 && offsetof(zScaleformAsset, viewnum) == 216 &&
              offsetof(zScaleformAsset, dtrTexture) == 224 && offsetof(zScaleformAsset, renderLayer) == 232 &&
              offsetof(zScaleformAsset, ignoreGlobalStop) == 239 && offsetof(zScaleformAsset, movieType) == 240 &&
              offsetof(zScaleformAsset, EventLinksNew) == 244);

extern const Schema::Record kzScaleformAssetRecord;

}  // namespace Vuva

// The events a movie entity answers besides those of every UI element.
namespace zScaleformEvents {
constexpr u32 Play = 0x0ACC48B8;
constexpr u32 Stop = 0x0B3550F2;
constexpr u32 Pause = 0x85151A66;
constexpr u32 Unpause = 0x26B1D67D;
constexpr u32 EnablePause = 0x5D13683F;
constexpr u32 DisablePause = 0x48DE9A7E;
constexpr u32 SaveSucceeded = 0x715338DA;
constexpr u32 SaveFailed = 0xC46D20ED;
constexpr u32 SaveDisabled = 0x3FECFE14;
constexpr u32 SlotInfoRefreshed = 0x611F16F2;
constexpr u32 EnablePointers = 0xCB5A45D5;
constexpr u32 DisablePointers = 0x59DCA4FA;
constexpr u32 HidePointers = 0x31D838EC;
constexpr u32 SignInChanged = 0xB91F39D5;
constexpr u32 GuideClosed = 0x80AEA888;
constexpr u32 ClearInput = 0x8E652991;
constexpr u32 DTRBackgroundMovieFinished = 0x0638F016;
constexpr u32 UnpressButton = 0x99F7FD6C;
}  // namespace zScaleformEvents

enum eScaleformStatus { eStatus_Stopped = 0, eStatus_Paused = 1, eStatus_Playing = 2 };
enum eDynLoadState {
  DLS_Loading = 0,
  DLS_Loaded = 1,
  DLS_WaitingForRefCount = 2,
  DLS_Unloading = 3,
  DLS_Unloaded = 4,
};

class zScaleform : public zUI, public World::ScaleformJQAsset {
 public:
  explicit zScaleform(World::EntityHandleBase* handle);
  // A movie still held by the host (one that survives the global stop, or
  // was never stopped) is let go, so the host never calls a gone owner.
  ~zScaleform() override;

  // Movies sort by the uid of their asset.
  u64 GetSortKey() override { return asset ? static_cast<u64>(asset->base.id) : 0; }
  void DoInit() override;
  void DoSetup() override;
  void DoReset() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoRender() override {}  // the host draws the movie
  void DoUpdate(float dt) override;
  void DoExit() override;

  // The owner operations: commands and external-interface calls reach the
  // movie-call dispatchers
  // (Game/UI/zScaleformCalls.h).
  void SendEvent(void* view, const char* eventName, const char* params) override;
  void ExternalInterface(GFxValue* result, void* view, const char* name, const GFxValue* args,
                         unsigned int count) override;
  Graphics::Rect2D RefreshViewport() override;
  void StopMovie() override;
  void MovieStopped() override { stoppedMovieCounter = 1; }
  int GetDisplayLayer() override { return MovieAsset()->renderLayer; }
  Graphics::Texture* GetDTRTexture() override { return dtrTexture; }
  bool GetDTRTextureHasAlpha() override { return true; }
  int GetCloudKey() override { return cloudKey; }

  // True when the movie runs or loads; false without a blob, or while its
  // previous run still shuts down (the update starts it later).
  bool Play();
  void Stop(bool inActivateLinks);
  void Pause();
  void Unpause();
  void Clear();
  void Unclear();
  bool IsStopped();
  bool IsLoaded();
  bool IsPlaying() const { return moviePlaying; }
  void ReadInput(bool initState);

  const Vuva::zScaleformAsset* MovieAsset() const { return reinterpret_cast<const Vuva::zScaleformAsset*>(asset); }
  Vuva::MovieType Kind() const { return static_cast<Vuva::MovieType>(static_cast<s32>(MovieAsset()->movieType)); }

  static bool IsPauseMoviePlaying();
  static void PauseMoviesForMenu(bool pause);
  static void PauseMoviesForTRC(bool pause);

  u32 curPads = 0;
  u32 curPointers = 0;
  World::ScaleformBlobEntity* vqScaleform = nullptr;
  const void* dispatcher = nullptr;  // the dispatcher asset
  const void* soundArray = nullptr;  // the named-sound asset
  xBase* rumbleEmitter = nullptr;
  zScaleform* pointers = nullptr;
  u32 playerPort = 0;
  u32 stoppedMovieCounter = 0;
  bool moviePlaying = false;
  eScaleformStatus status = eStatus_Stopped;
  s32 destinedMenu = 0;
  s32 playRefCount = 0;
  s32 pointerActiveLastFrame = 0;
  bool deferPlayMovie = false;
  bool disableGameRendering = false;
  Graphics::Texture* dtrTexture = nullptr;
  u64 dtrTextureID = 0;
  u64 overrideDtrTextureID = 0;
  Graphics::ScaleformToTexture* s2t = nullptr;
  s32 cloudKey = -1;
  bool buttonInputEnabled = true;
  s32 mPointerEnabled = 0;
  bool keyboardPending = false;
  eDynLoadState loadState = DLS_Unloaded;

 private:
  bool RegularPlay();
  // A movie refused at load asked for: the run ends (after the save, when
  // one is armed).
  void EndForRefusedMovie(const char* movie);
  static void EndForRefusedMovieStep();
  void RegularStop(bool inActivateLinks);
  bool LoadOnDemand() const;
  void LoadOnDemandReset() { loadState = DLS_Unloaded; }
  bool LoadOnDemandPlay();
  void LoadOnDemandStop();
  void LoadOnDemandUpdate(float dt);
  void UnloadWhenDone();
  // The blobs of the sub-screens that load on demand, each given to fn.
  template <class Fn>
  void ForEachOnDemandSubScreen(Fn&& fn);
  void Invoke(const char* function);
  void InvokeNumber(const char* function, float value);
};

// Shared state of the movie calls.
namespace zScaleformNS {
constexpr int kTempStrSize = 40;
extern char gMusicPlaying[128];
extern char gSessionName[20];
extern s32 sMenuStartScreen;
namespace TempStr {
extern s32 kNumStrAlloc;
extern char* idStr;
// At least n slots of 40 bytes: a new block of the next power of two from
// the scene's memory when fewer exist (the old block stays with the scene).
void AllocIfNeeded(int n);
char* Get(int i);
}  // namespace TempStr
// At every scene initialisation: the save requestors cleared, the music and
// session names emptied, the string slots forgotten.
void SceneInit();
// The one software-keyboard request; the typed text, or the cancel, goes to
// the movie that asked.
class VirtualKeyboardCallback : public IO::VirtualKeyboardShowContext {
 public:
  void Closed(IO::CloseType type) override;
  zScaleform* owner = nullptr;
};
extern VirtualKeyboardCallback virtualKeyboardCallback;
void ScaleformEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
}  // namespace zScaleformNS

// Player 0's profile in the player database "Main".
namespace zScaleformKWOBNS {
bool IsGenderMale();
s16 GetPlayerAge();
}  // namespace zScaleformKWOBNS
