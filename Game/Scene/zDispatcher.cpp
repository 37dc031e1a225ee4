/*
 * Carries out level-wide commands that arrive as events, from pausing and checkpoints to fog,
 * cameras and exercise sessions. ZDSP_elcb_event switches on the event id: short commands run in
 * the case itself, longer ones in a helper that reads the parameters through a typed record and
 * calls the scene, viewport, player or service layer. Parameters may be null, so they are tested
 * before they are read. Little state stays in the dispatcher; the effects land in globals and in
 * those layers. The level list at the end stands apart: zDispatcherParseINI fills it and the
 * lookups read it.
 */
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zDispatcherRecords.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xGroup.h"
#include "Core/x/xserializer.h"
#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xText.h"
#include "Core/x/xutil.h"
#include "Core/x/xSubtitles.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Math/Vector.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Camera/zCam.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zFMV.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zTeam.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIServices.h"

#include "Platform/GFx/GFxValue.h"

#include <cstdio>
#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kDispatcherFields[] = {
    SCHEMA_EMBED(zDispatcherAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zDispatcherAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kDispatcherRecord =
    SCHEMA_RECORD(zDispatcherAsset, "Dispatcher", kDispatcherFields, 8);
SCHEMA_REGISTER(kDispatcherRecord, Schema::kTypeTable | Schema::kWmlCase);

// The event records, each the case of the event that carries it (the links'
// typed slots hold the event's id).
#define DSP_RECORD(T, align, ...)                                      \
  constinit const Schema::Field k##T##Fields[] = {__VA_ARGS__};        \
  constinit const Schema::Record k##T##Record = SCHEMA_RECORD(T, #T, k##T##Fields, align)
#define DSP_VALUE(T, m) SCHEMA_VALUE(T, m)

namespace {
// Each use defines two constants named after the type, here kEventActionStoreCheckPointFields and
// kEventActionStoreCheckPointRecord. The second argument is the alignment: 8 for records that
// carry an object or asset uid, 4 for the others.
DSP_RECORD(EventActionStoreCheckPoint, 8, DSP_VALUE(EventActionStoreCheckPoint, paramWidgetAssetID));
DSP_RECORD(EventActionPortal, 8, DSP_VALUE(EventActionPortal, paramWidgetAssetID));
DSP_RECORD(EventActionDispatcher_SetPlayerCharacter, 8, DSP_VALUE(EventActionDispatcher_SetPlayerCharacter, param0),
           DSP_VALUE(EventActionDispatcher_SetPlayerCharacter, paramWidgetAssetID));
DSP_RECORD(EventActionSaveInfoToTextDepot, 4, DSP_VALUE(EventActionSaveInfoToTextDepot, param0),
           DSP_VALUE(EventActionSaveInfoToTextDepot, param1), DSP_VALUE(EventActionSaveInfoToTextDepot, param2),
           DSP_VALUE(EventActionSaveInfoToTextDepot, param3));
DSP_RECORD(EventActionPlayMovie, 8, DSP_VALUE(EventActionPlayMovie, param0),
           DSP_VALUE(EventActionPlayMovie, paramWidgetAssetID), DSP_VALUE(EventActionPlayMovie, paramSubtitles));
DSP_RECORD(EventActionSetZPlaneParams, 4, DSP_VALUE(EventActionSetZPlaneParams, Near),
           DSP_VALUE(EventActionSetZPlaneParams, Far));
DSP_RECORD(EventActionSetFogStartEnd, 4, DSP_VALUE(EventActionSetFogStartEnd, Start),
           DSP_VALUE(EventActionSetFogStartEnd, End), DSP_VALUE(EventActionSetFogStartEnd, fogMode));
DSP_RECORD(EventActionSetFogColor, 4, DSP_VALUE(EventActionSetFogColor, r), DSP_VALUE(EventActionSetFogColor, g),
           DSP_VALUE(EventActionSetFogColor, b));
DSP_RECORD(EventActionSwitchToBW, 4, DSP_VALUE(EventActionSwitchToBW, Time), DSP_VALUE(EventActionSwitchToBW, Reversed));
DSP_RECORD(EventActionSetDoF, 4, DSP_VALUE(EventActionSetDoF, Enabled), DSP_VALUE(EventActionSetDoF, Blur),
           DSP_VALUE(EventActionSetDoF, NearFocusPoint), DSP_VALUE(EventActionSetDoF, NearFocusFalloff),
           DSP_VALUE(EventActionSetDoF, FarFocusPoint), DSP_VALUE(EventActionSetDoF, FarFocusFalloff));
DSP_RECORD(EventActionLightKitScene, 8, DSP_VALUE(EventActionLightKitScene, LightKitAssetID),
           DSP_VALUE(EventActionLightKitScene, NPC), DSP_VALUE(EventActionLightKitScene, Player),
           DSP_VALUE(EventActionLightKitScene, Object), DSP_VALUE(EventActionLightKitScene, Environment));
DSP_RECORD(EventActionSetSplitScreenMode, 4, DSP_VALUE(EventActionSetSplitScreenMode, param0),
           DSP_VALUE(EventActionSetSplitScreenMode, param1), DSP_VALUE(EventActionSetSplitScreenMode, param2));
DSP_RECORD(EventActionCameraBobbingOn, 4, DSP_VALUE(EventActionCameraBobbingOn, PivotScale));
DSP_RECORD(EventActionSetNearFar, 4, DSP_VALUE(EventActionSetNearFar, UseNear), DSP_VALUE(EventActionSetNearFar, Near),
           DSP_VALUE(EventActionSetNearFar, UseFar), DSP_VALUE(EventActionSetNearFar, Far));
DSP_RECORD(EventActionAwardAchievement, 4, DSP_VALUE(EventActionAwardAchievement, type),
           DSP_VALUE(EventActionAwardAchievement, user));
DSP_RECORD(DTRControls, 8, DSP_VALUE(DTRControls, DTRMovie), DSP_VALUE(DTRControls, DTRCommand),
           DSP_VALUE(DTRControls, SkipFrames), SCHEMA_POINTER(DTRControls, NewMovie, Schema::Text()),
           DSP_VALUE(DTRControls, NewMovieFromMemory));
DSP_RECORD(EventActionOneString, 4, SCHEMA_POINTER(EventActionOneString, Text, Schema::Text()));
#undef DSP_VALUE
#undef DSP_RECORD

// A case registered under an event id that names no type.
struct EventCase {
  // Works by its constructor, so a static object is enough to register a case before main. The
  // record's address is handed over, so the record has to be a static one.
  EventCase(u32 event, const Schema::Record& record) { Schema::SetWmlCase(event, &record); }
};
}  // namespace

SCHEMA_REGISTER_AS(kEventActionStoreCheckPointRecord, "Dispatcher_StoreCheckPoint", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionDispatcher_SetPlayerCharacterRecord, "Dispatcher_SetPlayerCharacter",
                   Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSaveInfoToTextDepotRecord, "SaveInfoToTextDepot", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionPlayMovieRecord, "PlayMovie", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetZPlaneParamsRecord, "SetZPlaneParams", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetFogStartEndRecord, "SetFogStartEnd", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetFogColorRecord, "SetFogColor", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSwitchToBWRecord, "SwitchToBW", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetDoFRecord, "SetDoF", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionLightKitSceneRecord, "SetLightKitScene", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetSplitScreenModeRecord, "SetSplitScreenMode", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionCameraBobbingOnRecord, "CameraBobbingOn", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionSetNearFarRecord, "PlayerConstrainerSetNearFar", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kEventActionAwardAchievementRecord, "AwardAchievement", Schema::kWmlCase);
SCHEMA_REGISTER(kDTRControlsRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kEventActionOneStringRecord, Schema::kWmlCase);
// These two events are registered by id, while the ones above go by name. SetNextScene borrows the
// portal record because its one parameter is the uid of a portal.
static const EventCase gSetNextSceneCase(zDispatcherEvents::SetNextScene, kEventActionPortalRecord);
static const EventCase gUnlockMessageCase(zDispatcherEvents::UnlockMessage, kEventActionOneStringRecord);

World::Entity* zDispatcherAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zDispatcherData, zDispatcherAsset>(handle, asset);
}

static const Util::RTTID_Registrar gDispatcherRegistrar(Util::RTTID_Dispatcher, nullptr, &zDispatcherAsset::Create);

}  // namespace Vuva

namespace zDispatcherNS {
// Entries below maxLevel are filled by zDispatcherParseINI; the rest stay zeroed, and
// zDispatcher_FindLevelIDByIndex relies on that.
LevelRecord levels[kMaxLevels] = {};
// Number of levels read, from 0 to kMaxLevels; the last valid index is one less.
short maxLevel = 0;
short currentWorld = 0, currentTask = 0, currentPointer = 0;
u8 worlds[1240] = {};
}  // namespace zDispatcherNS

using namespace zDispatcherEvents;
using namespace zDispatcherNS;

namespace {

constexpr int kViewports = 12;
constexpr u32 kNoCollisionFlag = 0x40;
constexpr int kAchievementTypes = 50;
constexpr int kUsers = 4;
constexpr int kSaveSlots = 3;

// fn(T*) for each object of the current scene of a base type that is a T.
template <class T, class Fn>
void ForEachOfType(u32 type, Fn&& fn) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[type].entz.head; o;) {
    // The next link is read before fn runs, so fn may take the current object out of the list. It
    // must not remove the one that follows.
    xBase* next = zSceneObjectList::Next(o);
    if (T* t = dynamic_cast<T*>(o)) fn(t);
    o = next;
  }
}

template <class Fn>
void ForEachPlayer(Fn&& fn) {
  // Empty player slots are skipped, but i remains the slot number, so fn can use it to ask about
  // that player elsewhere.
  for (int i = 0; i < zPlayerCount(); ++i)
    if (zNetPlayer* player = zPlayerAt(i)) fn(player, i);
}

void ToEachPlayer(xBase* from, u32 event) {
  ForEachPlayer([&](zNetPlayer* p, int) { zEntEvent(from, p, event); });
}

void ToPlayer0(xBase* from, u32 event, Vuva::EventAny* p) {
  if (zNetPlayer* player = zPlayerAt(0)) zEntEvent(from, player, event, p);
}

void OnGameStateSwitch(const Vuva::EventAny* p) {
  if (!p) return;
  const u32 s = p->U32(0);
  // The first-time state turns automatic saving off and, lying in the range below, still goes on
  // to the state switch.
  if (s == Vuva::eState_Game_FirstTime) globals.autoSaveFeature = false;
  // Two ranges of the combined states are accepted, title and game; a value outside both is
  // dropped without a switch.
  if (s <= Vuva::eState_Title_Attract || (s >= Vuva::eState_Game_FirstTime && s <= Vuva::eState_Game_Exit))
    zGameStateSwitchEvent(static_cast<Vuva::eGameStateCombined>(s));
}

void OnReleasePlayerPad() {
  globals.firstStartPressed = false;
  // -1 marks each of these as unassigned. They are cleared before player 0's own pad is
  // disconnected, and other players keep theirs.
  globals.playerPort[0] = globals.playerKinectUser[0] = globals.playerKinectPrevUser[0] = -1;
  globals.playerKinectEnrollment[0] = -1;
  if (zNetPlayer* player = zPlayerAt(0)) player->DisConnectPad();
}

void OnResetPadStatus(const Vuva::EventAny* p) {
  const u32 v = p ? p->U32(0) : 0;
  // Values 1 to 4 name one player, so 2 resets player index 1. Anything else, and missing
  // parameters too, resets all pads.
  if (v >= 1 && v <= kUsers) {
    const int player = static_cast<int>(v) - 1;
    zUI::SetAllowPadActivationThisFrame(xTRCPadGetPortWithPortPlayerMap(player), false);
    xTRCResetPadStateToInserted(player);
  } else {
    xTRCResetAllPadStateToInserted();
  }
}

void OnSetPlayerCharacter(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& r = zDispatcherRecord<Vuva::EventActionDispatcher_SetPlayerCharacter>(*p);
  // Both numbers are 1-based in the data: param0 of 1 with a counter at 3 gives player 0 character
  // 2. If the uid does not lead to a counter, nothing changes.
  if (auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(r.paramWidgetAssetID)))
    zPlayerResourcesSetPlayerCharacterAsset(r.param0 - 1, counter->GetCount(0) - 1);
}

// The depot entries of a save slot's name, percent and time.
void OnSaveInfoToTextDepot(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& r = zDispatcherRecord<Vuva::EventActionSaveInfoToTextDepot>(*p);
  const u32 slot = r.param0;
  // The depot entries are authored from 1 and stored from 0, so a parameter of 5 writes entry 4.
  const int name = static_cast<int>(r.param1) - 1, percent = static_cast<int>(r.param2) - 1,
            time = static_cast<int>(r.param3) - 1;
  const TRC::SaveDataHeader* h = nullptr;
  // h stays null for a slot outside 1 to 3 or when there is no TRC module, and the entries then
  // read "N/A" just as for an empty save.
  if (slot >= 1 && slot <= kSaveSlots && TRC::trcModule) h = TRC::trcModule->saveLoad.GetSaveDesc(static_cast<int>(slot), 0);
  if (!h || h->empty) {
    for (int entry : {name, percent, time}) gTextDepot.SetString(entry, "N/A");
    return;
  }
  char key[32];
  // The title's text key ends in the tag of the scene that the save's level index stands for: tag
  // "AB12" makes "UI_TXT_TITLE_AB12". The buffer has ample room for a four-letter tag.
  std::snprintf(key, sizeof key, "UI_TXT_TITLE_%s", xUtil_idtag2string(zDispatcher_FindLevelIDByIndex(h->sceneIdx), 0));
  const char* title = xTextFindString(xStrHash(key));
  // When there is no text under the key, the key itself is shown. percentComplete of 45 becomes
  // "45%" below.
  gTextDepot.SetString(name, title ? title : key);
  char text[16];
  std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(h->percentComplete));
  gTextDepot.SetString(percent, text);
  gTextDepot.SetString(time, "Unknown (TODO)");
}

void OnCameraBobbingOn(const Vuva::EventAny* p) {
  zGlobals& g = globals;
  // Bobbing that is already on and not turning off keeps its flags. The pivot scale below is taken
  // in every case, so the event can also be sent just to change it.
  if (!g.cameraBobbingOn) {
    g.cameraBobbingOn = g.cameraBobbingTurningOn = true;
  } else if (g.cameraBobbingTurningOff) {
    g.cameraBobbingTurningOn = true;
  }
  if (p) g.cameraBobbingPivotScale = zDispatcherRecord<Vuva::EventActionCameraBobbingOn>(*p).PivotScale;
}

void OnCameraBobbingOff() {
  zGlobals& g = globals;
  // Nothing to turn off. Otherwise cameraBobbingOn stays set here, and the turning-off flag and
  // the time of 1.0 are what mark the way out.
  if (!g.cameraBobbingOn) return;
  g.cameraBobbingTurningOn = false;
  g.cameraBobbingTurningOff = true;
  g.cameraBobbingTime = 1.0f;
}

void CameraCollision(const Vuva::EventAny* p, bool on) {
  if (!p) return;
  const int vp = p->S16(0);
  // The viewport number is checked before it is used for the lookup; 0 to 11 are accepted.
  if (vp < 0 || vp >= kViewports) return;
  // The group's primary camera drops (collision on) or takes (off) the flag.
  const int bit = static_cast<int>(kNoCollisionFlag);
  // SetFlags takes the bits to set first and the bits to clear second, so on passes (0, flag) and
  // off passes (flag, 0).
  zCam* cam = zViewportGetCamera(vp);
  if (cam && cam->primary) cam->primary->SetFlags(on ? 0 : bit, on ? bit : 0);
}

void OnSetDoF(const Vuva::EventAny* p) {
  if (!p) return;
  // The camera's record takes each focus point and its falloff in the
  // settings' start and end places.
  const auto& r = zDispatcherRecord<Vuva::EventActionSetDoF>(*p);
  const Graphics::DoFEffectSettings s{r.Enabled != 0,    r.Blur,          r.NearFocusPoint,
                                      r.NearFocusFalloff, r.FarFocusPoint, r.FarFocusFalloff};
  // The settings go to every viewport that has a camera, and there to both the default and the
  // primary camera, so the two agree whichever is in use.
  for (int vp = 0; vp < kViewports; ++vp) {
    zCam* cam = zViewportGetCamera(vp);
    if (!cam) continue;
    if (xCam* fallback = cam->zCamGetDefault()) fallback->SetDOFParams(s);
    if (cam->primary) cam->primary->SetDOFParams(s);
  }
}

// The light-kit scene of the scene (the first entity of its type) takes the
// new kit in the flagged slots, and the primary graphics scene applies it
// again.
void OnSetLightKitScene(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& r = zDispatcherRecord<Vuva::EventActionLightKitScene>(*p);
  const u64 uid = r.LightKitAssetID;
  // uid 0 names no kit and leaves the current kits alone.
  if (!uid) return;
  zSceneLightKitSet(uid, r.NPC != 0, r.Player != 0, r.Object != 0, r.Environment != 0);
}

void ResetFloorMount() {
  // The centre is taken once, before the loop, so all players get the same floor position.
  const xVec3 center = zPlayerConstrainer::GetPlayerCenter();
  ForEachPlayer([&](zNetPlayer* p, int) { p->floor_pos = center; });
}

void OnPlayerVisible(xBase* from) {
  ForEachPlayer([&](zNetPlayer* p, int i) {
    // Unlike the invisible event, which goes to every player, this one passes over slots that
    // nobody is playing, so an unused player does not appear.
    if (zPlayerInputNS::padManager.isPlayerPlaying(i)) zEntEvent(from, p, eEvent_Visible);
  });
}

// The session start: a recommended programme continues; otherwise an empty
// custom session is filled from the scene's exercises first.
void OnSessionStart() {
  zFitnessServices& f = zServices::Fitness();
  if (f.SessionType() == kSessionTypeRecommendedProgram) {
    f.SessionContinue();
  } else {
    // A custom session that already has exercises is started as it stands; the filling runs for an
    // empty one.
    if (f.SessionExerciseCount() == 0) {
      // The order counts: setup is begun, the exercises are added, and the session is prepared for
      // the portal before SessionStart is called.
      f.SessionSetupBegin(false);
      ForEachOfType<xBase>(Util::RTTID_Exercise2, [&](xBase* o) {
          u64 exercise = 0;
          int part2 = 0;
          // Objects for which the service gives no exercise are left out, since the two outputs
          // would hold just their zero defaults.
          if (f.Exercise2Exercise(o, exercise, part2)) f.AddExerciseToSession(exercise, 1, part2, 0);
      });
      f.PrepareForPortal();
    }
    f.SessionStart(false);
  }
  // Done for both kinds of session, after the session has been continued or started.
  f.SetupHUD();
  f.SetState(kExerciseStateSetup);
}

// The rate, combo and orientation widgets in an exercise action paused, or
// resumed (the rate and combo widgets restarting when asked).
void GestureWidgets(bool pause, bool restart) {
  ForEachOfType<zGestureRate>(Util::RTTID_GestureRate, [&](zGestureRate* r) {
    // Widgets outside an exercise action are left alone on both calls, so a resume does not wake
    // one that was never running. The state looked at is that of index 0.
    if (!r->State(0).isInExerciseAction) return;
    if (pause)
      r->PauseRateWidget(0);
    else
      r->UnpauseRateWidget(0, restart);
  });
  ForEachOfType<zGestureCombo>(Util::RTTID_GestureCombo, [&](zGestureCombo* c) {
    if (!c->State(0).isInExerciseAction) return;
    if (pause)
      c->PauseComboWidget(0);
    else
      c->UnpauseComboWidget(0, restart);
  });
  // The orientation widget has no per-player state here and takes no restart choice, so restart
  // has no bearing on it.
  ForEachOfType<zGestureOrientation>(Util::RTTID_GestureOrientation, [&](zGestureOrientation* o) {
    if (!o->inPlayerAction) return;
    if (pause)
      o->PauseOrientationWidget();
    else
      o->UnpauseOrientationWidget();
  });
}

// A widget's authored place and heading (degrees in the asset), for a
// checkpoint record; an object without an entity asset gives the origin.
void WidgetPlace(xBase* widget, zPlayerCheckPoint& record) {
  const auto* ent = dynamic_cast<xEnt*>(widget);
  // Returning early keeps the record as the caller zeroed it, which is where the origin comes
  // from. The null widget of a missing group item ends here too, since the cast of null gives
  // null.
  if (!ent || !ent->asset) return;
  record.position = ent->asset->GetPos();
  // Converts degrees to radians: 90 becomes about 1.5708.
  record.rotation = ent->asset->Orientation[0] * (3.1415927f / 180.0f);
}

// One record per player from the widget (item i of it, a group, with more
// than one player), stored as the players' checkpoint.
void OnStoreCheckPoint(zDispatcherData* d, const Vuva::EventAny* p) {
  xBase* widget = p ? zSceneFindObject(zDispatcherRecord<Vuva::EventActionStoreCheckPoint>(*p).paramWidgetAssetID)
                    : nullptr;
  if (!widget) return;
  const int players = zPlayerCount();
  // Zeroed at the start, so slots beyond the player count, and players without a usable widget,
  // are stored as the origin with no rotation.
  zPlayerCheckPoint records[kUsers] = {};
  auto* group = dynamic_cast<xGroup*>(widget);
  for (int i = 0; i < players && i < kUsers; ++i) {
    // With several players the widget has to be a group, one item for each: two players and a
    // group of one item leave the second record at the origin. A single player takes the widget's
    // own place.
    if (players > 1)
      WidgetPlace(group && static_cast<u32>(i) < group->GetNumItems() ? group->GetItem(static_cast<u32>(i)) : nullptr,
                  records[i]);
    else
      WidgetPlace(widget, records[i]);
  }
  if (d->last_checkpoint_hit != widget) d->last_checkpoint_hit = widget;
  zSceneStoreCheckPoint(records, 0);
}

void OnLoadSavedGame() {
  // The backup buffer is loaded before the current scene is, and the request to clear the
  // serializer is raised after both.
  xSerialLoadBackUpBuffer(0, 0);
  zSceneLoad(globals.sceneCur, 0, false);
  globals.clearXSerializer = true;
}

void OnSetNextScene(const Vuva::EventAny* p) {
  // Records the portal's target scene as the next one; the portal itself is sent nothing, whereas
  // EndOfLevel sends its object TeleportPlayer. A uid that leads to no portal changes nothing.
  if (auto* portal = dynamic_cast<zPortal*>(
          p ? zSceneFindObject(zDispatcherRecord<Vuva::EventActionPortal>(*p).paramWidgetAssetID) : nullptr))
    zPlayerResourcesSetNextScene(zPortalGetSceneID(portal->passet));
}

void OnPlayMovie(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& r = zDispatcherRecord<Vuva::EventActionPlayMovie>(*p);
  // Zeroed first, so that a number for which no file name is filled in leaves an empty string, and
  // the test below stops before playing.
  char name[16] = {};
  zFMVFileGetName(name, r.param0);
  if (!name[0]) return;
  // Static, so the address passed twice to RenderMovie stays valid after this function returns.
  static const Graphics::D3DRECT kFullScreen = {0, 0, 640, 480};
  Graphics::RenderMovie(PlayMovieTemp, name, r.paramSubtitles, true, true, &kFullScreen, &kFullScreen, 0, nullptr,
                        zFMVSaveSystemBusy, 0);
}

void OnAwardAchievement(xBase* dispatcher, const Vuva::EventAny* p) {
  if (!p) return;
  const auto& r = zDispatcherRecord<Vuva::EventActionAwardAchievement>(*p);
  const u32 type = r.type, user = r.user;
  // Both values are 1-based. The type is passed on as it is, the user one lower: type 50 for user
  // 4 goes to player index 3, and a 0 in either is ignored.
  if (type < 1 || type > kAchievementTypes || user < 1 || user > kUsers) return;
  zAchievementsMgr::Award(static_cast<eAchievementType>(type), dispatcher, static_cast<int>(user) - 1);
}


void OnSetZPlaneParams(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& z = zDispatcherRecord<Vuva::EventActionSetZPlaneParams>(*p);
  const float nearZ = z.Near, farZ = z.Far;
  // The planes are taken as a pair or not at all: 0.1 and 500 are accepted, while a negative value
  // or a near plane beyond the far one leaves the old pair in force.
  if (nearZ >= 0.0f && farZ >= 0.0f && nearZ <= farZ) zSceneSetZPlaneParams(nearZ, farZ);
}

void OnSetFogStartEnd(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& f = zDispatcherRecord<Vuva::EventActionSetFogStartEnd>(*p);
  // Equal distances are allowed; a start beyond the end is ignored.
  if (f.Start <= f.End)
    zSceneSetFogStartEnd(f.Start, f.End, static_cast<Vuva::FogInterpolationMode>(f.fogMode.Get()), 0.0f, 0.0f,
                         static_cast<Vuva::FogInterpolationMode>(0));
}

void OnSetSplitScreenMode(const Vuva::EventAny* p) {
  if (!p) return;
  const auto& m = zDispatcherRecord<Vuva::EventActionSetSplitScreenMode>(*p);
  // A non-zero param2 makes the event do nothing.
  if (!m.param2)
    zViewportSetSplitScreenMode(static_cast<int>(m.param0), static_cast<eSplitScreenOrientation>(m.param1.Get()));
}

// The subtitles asset of the uid shows; uid 0, no parameters or no
// subtitles of that uid show nothing.
void OnSubtitlesOn(const Vuva::EventAny* p) {
  const u64 uid = p ? p->U64(0) : 0;
  if (!uid) return;
  // The cast sorts out entities of other types, so a wrong uid leaves the subtitles on screen as
  // they were.
  if (auto* subtitles = dynamic_cast<xSubtitles*>(zSceneFindEntity(uid))) xSubTitlesRender(subtitles->asset);
}

// The message movie plays (when stopped) and shows the unlock text.
void OnUnlockMessage(const Vuva::EventAny* p) {
  xBase* movie = zSceneFindObject(kDispatcherUnlockMovie);
  if (!movie) return;
  // The movie is started before its function is invoked, and one that is already playing is not
  // started again, so a second message does not restart it.
  if (!zUIMovieIsPlaying(movie)) zUIMoviePlay(movie);
  // The text can be missing in two ways, no parameters or a null pointer in them; both become an
  // empty string, as GFxValue is given a real string each time.
  const char* text = p ? zDispatcherRecord<Vuva::EventActionOneString>(*p).Text.Get() : nullptr;
  const GFxValue arg(text ? text : "");
  zUIMovieInvoke(movie, kDispatcherUnlockFunction, &arg, 1);
}

// The first registered movie on a texture whose settings have this uid.
Graphics::DTRMovie* RegisteredMovieTexture(u64 uid) {
  for (int i = 0; i < Graphics::nDTR_MOVIES; ++i) {
    // The list holds movies of more than one kind, so the cast picks out the texture entities, and
    // one without a handle is passed over.
    auto* e = dynamic_cast<World::DTRMovieEntity*>(Graphics::DTR_MOVIES[i]);
    if (e && e->GetHandle() && e->GetHandle()->blobUID == uid) return e;
  }
  return nullptr;
}

// A movie command on the primary scene: uid 0 to the background movie (on
// the dispatcher's behalf), else to a registered movie on a texture.
void OnDTRControls(const zDispatcherData* d, const Vuva::EventAny* p) {
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  if (!p || !scene) return;
  const auto& c = zDispatcherRecord<Vuva::DTRControls>(*p);
  const u64 uid = c.DTRMovie;
  Graphics::DTRMovie* movie = uid ? RegisteredMovieTexture(uid) : nullptr;
  // A null movie stands for the background movie below, so a uid that finds nothing has to stop
  // here, or its command would reach the background instead.
  if (uid && !movie) return;
  scene->AmendMovieCommand(movie, c.DTRCommand, c.SkipFrames, c.NewMovie.Get(), 0, c.NewMovieFromMemory != 0,
                           uid ? 0 : d->id);
}
}  // namespace

zDispatcherData::zDispatcherData(World::EntityHandleBase* handle, const Vuva::zDispatcherAsset* asset)
    : xJQEntity(handle) {
  ZDSP_instInit(this, asset);
  // Set here and not in ZDSP_instInit, which a reset runs again; the last checkpoint therefore
  // survives a reset.
  last_checkpoint_hit = nullptr;
}

// Runs at construction and again on each reset, so it has to stay repeatable: it just stores
// pointers and allocates nothing itself.
void ZDSP_instInit(zDispatcherData* d, const Vuva::zDispatcherAsset* asset) {
  xBaseInit(d, &asset->base);
  d->rawass = asset;
  d->eventFunc = ZDSP_elcb_event;
  d->linkArray = &asset->EventLinksNew;
}

void ZDSP_instReset(zDispatcherData* d, zScene* /*scene*/) {
  // The base is reset first, then the whole setup is run again from the asset kept in rawass,
  // which restores the event function and the links.
  xBaseReset(d, &d->rawass->base);
  d->placeholder = 0;
  ZDSP_instInit(d, d->rawass);
}

void ZDSP_elcb_event(xBase* /*from*/, xBase* to, u32 event, Vuva::EventAny* p) {
  // The callback is installed on dispatchers by ZDSP_instInit, which is what makes this unchecked
  // cast valid.
  auto* d = static_cast<zDispatcherData*>(to);
  switch (event) {
    // Object, scene and game state.
    case Reset:
    case DebugReset: ZDSP_instReset(d, globals.sceneCur); break;
    case ForceSceneReset: zSceneReset(false); break;
    case GameStateSwitch: OnGameStateSwitch(p); break;
    case SetPauseType:
      if (p) zUISetPauseType(static_cast<Vuva::ePauseType>(p->U32(0)));
      break;
    case PauseGame: zGamePause(Vuva::eState_Pause_Pause); break;
    case PauseGameIfAllowed:
      // Asks first whether a pause is allowed; the plain PauseGame above does not.
      if (zGameOkToPause()) zGamePause(Vuva::eState_Pause_Pause);
      break;
    case SetSubGameType:
      // Widened with its sign before it becomes unsigned, so -1 is stored as 0xFFFFFFFF and reads
      // as -1 again when cast back to int.
      if (p) globals.subGameType = static_cast<u32>(static_cast<s32>(p->S16(0)));
      break;
    // Takes the number of levels, not the last index: a list of 12 stores 12.
    case GameFinished: globals.maxLevelUnlocked = maxLevel; break;
    case EnableAutoSave: globals.autoSaveFeature = true; break;
    case DisableAutoSave: globals.autoSaveFeature = false; break;
    // Raises a request; nothing is saved at this point.
    case AutoSave: globals.needAutoSave = true; break;
    // Missing parameters count as false here, while AllowDeviceLostSelection below leaves its flag
    // untouched without them.
    case AllowAllPadActiveOnPressStart: globals.allowPadActiveOnStart = p && p->Bool(0); break;
    case AllowDeviceLostSelection:
      if (p) globals.allowDeviceLostTRC = p->Bool(0);
      break;
    case SystemMessageOn: globals.inSystemMessage = true; break;
    case SystemMessageOff: globals.inSystemMessage = false; break;
    case ReleasePlayerPad: OnReleasePlayerPad(); break;
    case ResetPadStatus: OnResetPadStatus(p); break;
    case ScreenAdjustOn:
      enableScreenAdj = 1;
      zSceneSetOldScreenAdj();
      break;
    case ScreenAdjustOff: enableScreenAdj = 0; break;

    // Levels.
    case EndOfLevel:
      // The uid names the object that does the teleporting, and the dispatcher is the sender. An
      // unknown object gets no event, so the level does not end.
      if (xBase* o = p ? zSceneFindObject(p->U64(0)) : nullptr) zEntEvent(d, o, TeleportPlayer);
      break;
    case SetPlayerCharacter: OnSetPlayerCharacter(p); break;
    case LoadSavedGame: OnLoadSavedGame(); break;
    case StoreCheckPoint: OnStoreCheckPoint(d, p); break;
    case SetNextScene: OnSetNextScene(p); break;
    case PlayMovie: OnPlayMovie(p); break;
    case SaveInfoToTextDepot: OnSaveInfoToTextDepot(p); break;

    // Presentation.
    case SetZPlaneParams: OnSetZPlaneParams(p); break;
    case SetFogStartEnd: OnSetFogStartEnd(p); break;
    case SetFogColor:
      if (p) {
        const auto& c = zDispatcherRecord<Vuva::EventActionSetFogColor>(*p);
        // Brings colours authored from 0 to 255 into the range 0 to 1: 51 becomes 0.2.
        zSceneSetFogColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
      }
      break;
    case SwitchToBW:
      if (p) {
        const auto& bw = zDispatcherRecord<Vuva::EventActionSwitchToBW>(*p);
        zSceneSetBWSwitchParams(bw.Time, bw.Reversed != 0, Math::Vector3(1.0f, 1.0f, 1.0f));
      }
      break;
    case ResetBW: zSceneResetBWSwitch(); break;
    case SetDoF: OnSetDoF(p); break;
    case SetLightKitScene: OnSetLightKitScene(p); break;
    case SetSplitScreenMode: OnSetSplitScreenMode(p); break;
    case ScaleformFadeIn: zSceneFadeIn(); break;
    case ScaleformFadeOut: zSceneFadeOut(nullptr, p && p->Bool(0)); break;
    case HideTeamStatsScreen: zTeamStatsScreenHide(); break;
    case IconTrackerHide: zIconTracker::Get()->CategoryEnabledFlags |= zIconTracker::kCategoryNameTags; break;
    case IconTrackerShow: zIconTracker::Get()->CategoryEnabledFlags &= ~zIconTracker::kCategoryNameTags; break;
    case EndOfLevelMute: GlobalGetSoundModule().EndOfLevelMuteSound(); break;
    case UISendCheatIndex: break;
    case SubtitlesOn: OnSubtitlesOn(p); break;
    // Turning subtitles off is rendering a null asset; the cast gives the null the asset's pointer
    // type.
    case SubtitlesOff: xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(nullptr)); break;
    case UnlockMessage: OnUnlockMessage(p); break;
    case zDispatcherEvents::DTRControls: OnDTRControls(d, p); break;

    // Camera.
    case CameraBobbingOn: OnCameraBobbingOn(p); break;
    case CameraBobbingOff: OnCameraBobbingOff(); break;
    case CameraControlOff: globals.cameraControlOff = true; break;
    case CameraControlOn: globals.cameraControlOff = false; break;
    case CameraCollisionOn: CameraCollision(p, true); break;
    case CameraCollisionOff: CameraCollision(p, false); break;
    case CameraYTrackingOn:
    case CameraYTrackingReset:
      // Both events share this line: the comparison gives true for On and false for Reset. Camera
      // 0 alone is affected.
      if (zCam* cam = zViewportGetCamera(0)) cam->sYTrackingBelowFloorEnabled = event == CameraYTrackingOn;
      break;
    case SetCameraStartOrientation:
      // The event carries a uid, but the camera is given the id of the object found, so an object
      // missing from the scene leaves the start orientation alone.
      if (zCam* cam = zViewportGetCamera(0); cam && p)
        if (xBase* o = zSceneFindObject(p->U64(0))) cam->zCamSetStartOrientation(o->id);
      break;
    case CameraTopDownOn:
      ForEachPlayer([&](zNetPlayer* player, int) { player->CameraTopDownOn(p ? p->U64(0) : 0); });
      break;
    case CameraTopDownOff: ForEachPlayer([](zNetPlayer* player, int) { player->CameraTopDownOff(); }); break;
    case CameraTopDownSetOrientation:
      ForEachPlayer([&](zNetPlayer* player, int) {
        // The accessors take byte offsets, so the second float lies at 4. Missing parameters set
        // both angles to 0.
        player->CameraTopDownSetOrientation(p ? p->F32(0) : 0.0f, p ? p->F32(4) : 0.0f);
      });
      break;
    case ResetPlayerCameraFloorMount: ResetFloorMount(); break;
    case PlayerConstrainerSetTether:
      if (p) zPlayerConstrainer::SetTether(p->F32(0));
      break;
    case PlayerConstrainerSetNearFar:
      if (p) {
        const auto& nf = zDispatcherRecord<Vuva::EventActionSetNearFar>(*p);
        // Each limit has its own switch, so an event can move one and leave the other.
        if (nf.UseNear) zPlayerConstrainer::SetConstraintsNear(nf.Near);
        if (nf.UseFar) zPlayerConstrainer::SetConstraintsFar(nf.Far);
      }
      break;

    // Players.
    case PlayerControlOn: ToEachPlayer(d, zEntEvents::ControlOn); break;
    case PlayerControlOff: ToEachPlayer(d, zEntEvents::ControlOff); break;
    case PlayerCollisionOn: ToEachPlayer(d, eEvent_CollisionOn); break;
    case PlayerCollisionOff: ToEachPlayer(d, eEvent_CollisionOff); break;
    case PlayerVisible: OnPlayerVisible(d); break;
    case PlayerInvisible: ToEachPlayer(d, eEvent_Invisible); break;
    case DamagePlayer:
      // Marks the parameters in place before they are passed on, so the sender's own block is
      // changed as well. Without parameters the event is still forwarded.
      if (p) p->SetU8(16, 1);
      ToPlayer0(d, event, p);
      break;
    case PlayerFatigue:
    // These ids are passed to player 0 with id and parameters unchanged, so the player has to know
    // them too.
    case 0x4CCD7CE1:
    case 0xD2783353:
    case 0x5A391815: ToPlayer0(d, event, p); break;
    // Forwarded like the ones above, but without its parameters.
    case 0xE01C5AF5: ToPlayer0(d, event, nullptr); break;

    // Exercise flow.
    case GesturePieceGroupActivate:
      if (p) {
        const World::EntityManager* mgr = World::GetEntityManager();
        // Both a missing entity manager and an unknown uid end as a null group, and then nothing
        // is activated.
        if (const void* group = mgr ? mgr->FindAsset(p->U64(0)) : nullptr)
          zGesturePiece::ActivateGesturePiecesFromGroup(static_cast<const Vuva::GesturePieceGroup*>(group), p->U64(0));
      }
      break;
    case GesturePieceGroupDeactivate: zGesturePiece::DeactivateGesturePieces(); break;
    case ExerciseStart: zServices::Fitness().ExerciseStart(); break;
    // The lower bound of INT32_MIN + 1 leaves room for the subtraction: even the smallest value
    // less 1 is INT32_MIN and does not overflow.
    case ExerciseEnd:
      // The 1-based player, 0-based; the word read signed, as the fitness layer takes it.
      if (p) zServices::Fitness().ExerciseDone(p->S32Within(0, INT32_MIN + 1, INT32_MAX) - 1, p->Bool(4), false);
      break;
    case SessionStart: OnSessionStart(); break;
    case GestureRatePause: GestureWidgets(true, false); break;
    // The flag asks the rate and combo widgets to restart; without parameters they resume where
    // they were.
    case GestureRateUnpause: GestureWidgets(false, p && p->Bool(0)); break;
    case ShowHideModelPart:
      if (p) zServices::Fitness().ShowHideTrainerParts(p->U32(0), p->U32(4));
      break;
    case AwardAchievement: OnAwardAchievement(d, p); break;
    default: break;
  }
}

// Answers go out through result, which must point at an int or be null. Commands without a case
// leave it unwritten, so the caller should give it a value first.
void ZDSP_injectCmd(zDispatcherData* /*d*/, en_DISPATCH_COMMAND cmd, void* /*indata*/, void* /*inxtra*/, void* result) {
  switch (cmd) {
    case ZDSP_CMD_CTRL_CFGGET:
    case ZDSP_CMD_CTRL_CFGSET:
      if (result) *static_cast<int*>(result) = 0;
      break;
    case ZDSP_CMD_GSTATE_GET:
      if (result) *static_cast<int*>(result) = zGameStateGet();
      break;
    case ZDSP_CMD_GMODE_GET:
      if (result) *static_cast<int*>(result) = zGameModeGet();
      break;
    default:
      break;
  }
}

void ZDSP_injectCmd(zDispatcherData* d, en_DISPATCH_COMMAND cmd, int value) {
  // Passes the address of this call's own parameter, which is gone once the call returns, so a
  // command must not keep it.
  ZDSP_injectCmd(d, cmd, &value, nullptr, nullptr);
}

// --- Level progression ------------------------------------------------------------------------------

void zDispatcherParseINI(const xIniFile* ini) {
  // Everything is cleared before the null test, so a missing file leaves an empty list instead of
  // the previous one.
  std::memset(worlds, 0, sizeof worlds);
  currentWorld = currentTask = currentPointer = 0;
  maxLevel = 0;
  std::memset(levels, 0, sizeof levels);
  if (!ini) return;
  int idx = 0;
  while (idx >= 0) {
    const char* value = xIniGetString(ini, "LevelProgression", nullptr, idx);
    if (!value) break;
    // Entries past the limit are read but not stored, which keeps maxLevel within the array.
    if (maxLevel >= kMaxLevels) continue;
    LevelRecord& r = levels[maxLevel];
    // A long path is cut to the size of the record. The id below is taken from the full value, so
    // the cut does not affect it.
    std::snprintf(r.path, sizeof r.path, "%s", value);
    const std::size_t len = std::strlen(value);
    // The scene id is the last four characters in upper case, packed with the first in the highest
    // byte: "levels/mn01" gives "MN01", or 0x4D4E3031. A shorter value is used whole and filled up
    // with zero bytes, so "ab" gives 0x41420000.
    const char* tail = len >= 4 ? value + len - 4 : value;
    u32 id = 0;
    for (int i = 0; i < 4; ++i) {
      char c = i < static_cast<int>(len < 4 ? len : 4) ? tail[i] : 0;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      id = (id << 8) | static_cast<u8>(c);
    }
    r.sceneID = id;
    // Raised last, once the record is complete.
    ++maxLevel;
  }
}

int zDispatcher_GetNumLevels() { return maxLevel; }

// Returns the first match, so a scene listed twice is known by its earlier position; -1 means that
// it is not in the list.
int zDispatcher_FindLevelIndex(unsigned int sceneId) {
  for (int i = 0; i < maxLevel; ++i)
    if (levels[i].sceneID == sceneId) return i;
  return -1;
}

unsigned int zDispatcher_FindLevelIDByIndex(int index) {
  // An index between maxLevel and kMaxLevels passes this test but reads a zeroed entry, so it
  // gives 0 like the indices rejected here.
  if (maxLevel == 0 || index < 0 || index >= kMaxLevels) return 0;
  return levels[index].sceneID;
}

const char* zDispatcher_FindLevelStrByIndex(int index) {
  // Checked against maxLevel, so an unused entry gives null and not an empty path. The pointer
  // returned leads into levels, and the next parse overwrites what it shows.
  if (maxLevel == 0 || index < 0 || index >= maxLevel) return nullptr;
  return levels[index].path;
}
