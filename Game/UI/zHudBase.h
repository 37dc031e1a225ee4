// The scene's heads-up display: one scene object that owns one Flash movie
// entity per player, shows and hides the HUD movies with the scene and with
// the HUD events, forwards ActionScript calls to them, builds movie-clip paths
// of HUD parts, and turns a player's pause button into the pause menu.
// Exactly one HUD exists at a time; it is reached through Hud::Get. The
// fitness layer's exercise HUD derives from zHudBase and fills its hooks (the
// movies, the events it consumes, its per-frame work).
//
//   class MyHud : public zHudBase { ... bool DoHandleEvent(...) override; };
//   Hud::Setup();                              // the scene's set-up
//   Hud::Update(dt);                           // every frame the game is not paused
//   GFxValue n(3.0);
//   Hud::Get()->Call("SetRepsCounter", 1, &n, 0);   // movie 0, when it plays
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"

class GFxValue;
class zScaleform;
namespace Vuva {
class EventAny;
}

namespace Hud {

enum eMovieClipType : int {
  eMovieClipType_Icon = 0,
  eMovieClipType_ScreenFx = 1,
  eMovieClipType_Reticle = 2,
  eMovieClipType_Scope = 3,
  eMovieClipType_HealthBar = 4,
  eMovieClipType_Weapon = 5,
  eMovieClipType_Grenade = 6,
  eMovieClipType_SpecialGrenade = 7,
  eMovieClipType_MutliplayerStats = 8,
  eMovieClipType_BossMeter0 = 9,
  eMovieClipType_BossMeter1 = 10,
  eMovieClipType_VortexMeter = 11,
  eMovieClipType_EnergyMeter = 12,
  eMovieClipType_RepairMeter = 13,
  eMovieClipType_AnalogWiggle = 14,
  eMovieClipType_InteractionHint = 15,
  eMovieClipType_PointFeedback = 16,
  eMovieClipType_MoneyPickup = 17,
  eMovieClipType_Timer = 18,
  eMovieClipType_Medal = 19,
  eMovieClipType_Curtain = 20,
  eMovieClipType_InventoryPickup = 21,
  eMovieClipType_GrenadeIndicator = 22,
  eMovieClipType_DamageIndicator = 23,
  eMovieClipType_WeaponWheel = 24,
  eMovieClipType_StaminaGlow = 25,
  eMovieClipType_MultiplayerStatsScreen = 26,
};

// The events the HUD base answers.
namespace Events {
constexpr u32 Visible = 0x27858BA2;
constexpr u32 Invisible = 0xAE72E9E5;
constexpr u32 SceneBegin = 0xD576CA21;
constexpr u32 ShowHUD = 0xC99468AA;
constexpr u32 SceneEnd = 0x2DE3146B;
constexpr u32 HideHUD = 0x3DEBB769;
constexpr u32 SceneReset = 0xEE555197;
// First parameter word: 1 a pad is present again; 2 to 5 a pad went missing
// during gameplay, a cutscene, the main menu or a movie.
constexpr u32 PadStatus = 0x39F4742A;
}  // namespace Events

}  // namespace Hud

class zHudBase : public World::xJQEntity {
 public:
  // Members to their first values, the event function that reaches
  // HandleEvent, and this HUD the current one.
  zHudBase(World::EntityHandleBase* handle, u64 uid);
  // No longer the current HUD.
  ~zHudBase() override;

  // "_root.<clip name>" for a negative instance, else "_root.<clip name><instance>";
  // out holds at least 64 bytes. The player is not used.
  virtual bool GetMovieClipPath(Hud::eMovieClipType type, int player, char* out, int instance);
  // A derived HUD answers true for the events it consumed.
  virtual bool DoHandleEvent(xBase* /*from*/, u32 /*event*/, Vuva::EventAny* /*params*/) { return false; }
  virtual void doPreUpdate(float /*dt*/) {}
  virtual void doPostUpdate(float /*dt*/) {}
  virtual void doPreSetup() {}
  virtual void doShutdown() {}
  virtual void doSceneReset() {}
  // At the end of every Show that got past the menu-scene test.
  virtual void doShow(bool /*shown*/) {}
  // The clip name of a type; "" for types without one.
  virtual const char* GetMovieClipNameFromType(Hud::eMovieClipType type);

  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Setup();
  void Update(float dt);
  void Shutdown() { doShutdown(); }
  void Show();
  void Hide();
  void SetAllVisible();
  void SetAllInvisible();
  // Calls an ActionScript function of the HUD movies: index -1 every playing
  // movie in array order, any other index that movie alone when it exists
  // and plays.
  void Call(const char* function, unsigned int argc, const GFxValue* args, int index);

  float mBossMeterFillPercent = 1.0f;
  int mNumPlayers = 0;
  zScaleform** mPlayers = nullptr;
  u64 mHudUID = 0;
  bool mShown = false;
  bool mGlobalVisibility = true;
  bool deferShow = false;

  static zHudBase* sHud;

 private:
  // Every movie made visible again or cleared; the icon tracker hidden.
  void SetVisibility(bool visible);
};

namespace Hud {

zHudBase* Get();
// An event to the current HUD, when there is one.
void SendEvent(u32 event);
// The scene's set-up of the current HUD.
void Setup();
// The current HUD's update, then each human player's pause press.
void Update(float dt);
// The scene's own pause menu (the scene parameters' pause-menu uid); 0 when
// the scene names none.
u64 ScenePauseMenuUID();
// Opens the pause menu for a player: menuUID 0 takes the scene's pause
// menu, else the object named "PauseMenuUIDRef".
void PauseGame(int player, bool takeUI, u64 menuUID);
// The HUD's event function: (from, to, event, parameters) to to's HandleEvent.
void zHudBaseEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
// A clip's path as the HUD base writes it (zHudBase::GetMovieClipPath), for
// movies that hold HUD clips in a scene without a HUD.
void BaseMovieClipPath(Hud::eMovieClipType type, char* out, int instance);

}  // namespace Hud
