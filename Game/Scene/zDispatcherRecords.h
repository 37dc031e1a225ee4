// The parameter records of the dispatcher's events, as a link carries them
// (big-endian, naturally aligned). Each is a case of the typed-slot fix-up
// under the id of the event that carries it, so a link written by field
// loads with it; the two that hold text have their text pointer fixed.
//
//   const auto& fog = zDispatcherRecord<Vuva::EventActionSetFogColor>(params);
//   zSceneSetFogColor(fog.r / 255.0f, fog.g / 255.0f, fog.b / 255.0f);
#pragma once

#include "Core/x/xEvent.h"
#include "Engine/Schema/Schema.h"

namespace Vuva {

struct EventActionStoreCheckPoint {
  BE<u64> paramWidgetAssetID;
};
static_assert(sizeof(EventActionStoreCheckPoint) == 8);

struct EventActionPortal {
  BE<u64> paramWidgetAssetID;
};
static_assert(sizeof(EventActionPortal) == 8);

struct EventActionDispatcher_SetPlayerCharacter {
  BE<u32> param0;  // the player, counted from 1
  u8 pad[4];
  BE<u64> paramWidgetAssetID;  // a counter
};
static_assert(sizeof(EventActionDispatcher_SetPlayerCharacter) == 16 &&
              offsetof(EventActionDispatcher_SetPlayerCharacter, paramWidgetAssetID) == 8);

// The save slot and the text depot entries of its name, percent and time,
// each counted from 1.
struct EventActionSaveInfoToTextDepot {
  BE<u32> param0;
  BE<u32> param1;
  BE<u32> param2;
  BE<u32> param3;
};
static_assert(sizeof(EventActionSaveInfoToTextDepot) == 16);

struct EventActionPlayMovie {
  BE<u32> param0;  // the movie number
  u8 pad[4];
  BE<u64> paramWidgetAssetID;
  BE<u64> paramSubtitles;
};
static_assert(sizeof(EventActionPlayMovie) == 24 && offsetof(EventActionPlayMovie, paramSubtitles) == 16);

struct EventActionSetZPlaneParams {
  BE<float> Near;
  BE<float> Far;
};
static_assert(sizeof(EventActionSetZPlaneParams) == 8);

struct EventActionSetFogStartEnd {
  BE<float> Start;
  BE<float> End;
  BE<s32> fogMode;  // FogInterpolationMode
};
static_assert(sizeof(EventActionSetFogStartEnd) == 12);

struct EventActionSetFogColor {
  BE<u32> r;
  BE<u32> g;
  BE<u32> b;
};
static_assert(sizeof(EventActionSetFogColor) == 12);

struct EventActionSwitchToBW {
  BE<float> Time;
  u8 Reversed;
  u8 pad[3];
};
static_assert(sizeof(EventActionSwitchToBW) == 8);

struct EventActionSetDoF {
  u8 Enabled;
  u8 pad[3];
  BE<float> Blur;
  BE<float> NearFocusPoint;
  BE<float> NearFocusFalloff;
  BE<float> FarFocusPoint;
  BE<float> FarFocusFalloff;
};
static_assert(sizeof(EventActionSetDoF) == 24 && offsetof(EventActionSetDoF, FarFocusFalloff) == 20);

struct EventActionLightKitScene {
  BE<u64> LightKitAssetID;
  u8 NPC;
  u8 Player;
  u8 Object;
  u8 Environment;
  u8 pad[4];
};
static_assert(sizeof(EventActionLightKitScene) == 16 && offsetof(EventActionLightKitScene, Environment) == 11);

struct EventActionSetSplitScreenMode {
  BE<u32> param0;  // the viewport count
  BE<u32> param1;  // eSplitScreenOrientation
  u8 param2;       // set: nothing changes
  u8 pad[3];
};
static_assert(sizeof(EventActionSetSplitScreenMode) == 12);

struct EventActionCameraBobbingOn {
  BE<float> PivotScale;
};
static_assert(sizeof(EventActionCameraBobbingOn) == 4);

struct EventActionSetNearFar {
  u8 UseNear;
  u8 pad0[3];
  BE<float> Near;
  u8 UseFar;
  u8 pad1[3];
  BE<float> Far;
};
static_assert(sizeof(EventActionSetNearFar) == 16 && offsetof(EventActionSetNearFar, Far) == 12);

struct EventActionAwardAchievement {
  BE<u32> type;  // 1 to 50
  BE<u32> user;  // 1 to 4
};
static_assert(sizeof(EventActionAwardAchievement) == 8);

// A command to a movie on a texture of the world (DTRMovie names its
// settings' entity), or with uid 0 to the background movie.
struct DTRControls {
  BE<u64> DTRMovie;
  BE<s32> DTRCommand;  // Graphics::eMovieCommand
  BE<s32> SkipFrames;
  Pointer32<const char> NewMovie;
  u8 NewMovieFromMemory;
  u8 pad[3];
};
static_assert(sizeof(DTRControls) == 24 && offsetof(DTRControls, NewMovie) == 16 &&
              offsetof(DTRControls, NewMovieFromMemory) == 20);

// One text: the unlock message's.
struct EventActionOneString {
  Pointer32<const char> Text;
};
static_assert(sizeof(EventActionOneString) == 4);

}  // namespace Vuva

// A parameter record read in place: the bytes an event's parameters do not
// have read as zero. R must fit the parameters' buffer.
template <class R>
const R& zDispatcherRecord(const Vuva::EventAny& params) {
  static_assert(sizeof(R) <= Vuva::EventAny::kCapacity && alignof(R) <= 8);  // the buffer is 8-aligned
  return *reinterpret_cast<const R*>(params.Bytes());
}
