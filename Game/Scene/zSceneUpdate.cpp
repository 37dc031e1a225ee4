/*
 * Sets up the current scene and steps it once a frame. zSceneSetup runs a fixed order: UI,
 * modules, groups, culling, move points, the object types, players, then saved state and
 * checkpoint. zSceneUpdate goes from input and cinematics through culling and the object pass of
 * zSceneUpdateWidgets to modules, fades and a pending portal. Both work on globals.sceneCur, whose
 * baseInfo lists give objects by type and whose update_list tells the object pass what to update.
 * The callbacks ActivateCB and DeactivateCB, handed to the culling at set-up, switch objects in
 * that list.
 */
#include "Game/Scene/zSceneUpdate.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEntMotion.h"
#include "Core/x/xEvent.h"
#include "Core/x/xFunctionGenerator.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xGroup.h"
#include "Core/x/xLight.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xRand.h"
#include "Core/x/xScreenFade.h"
#include "Core/x/xTRC.h"
#include "Core/x/xTimer.h"
#include "Core/x/xUpdateCull.h"
#include "Core/x/xutil.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zTracer.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zModuleMgr.h"
#include "Game/App/zServices.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Effects/zDecal.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zPlayerLocationEntConnector.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zSpeechRecognizer.h"
#include "Game/Scene/TriggerPhantom.h"
#include "Game/Scene/xNetProxy.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zViewportWrapper.h"
#include "Game/Scene/zEventSpy.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zTriggerEntity.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Sound/zSoundMask.h"
#include "Game/Sound/zSoundsNamed.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/Sound/zSoundSourcesPhysics.h"
#include "Game/Effects/zFog.h"
#include "Game/World/zAdvertisement.h"
#include "Game/World/zControlPoint.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zHazard.h"
#include "Game/World/zDirection.h"
#include "Game/World/zPolygonalVolume.h"
#include "Game/World/zObjectiveScreen.h"
#include "Game/UI/zIconTracker.h"
#include "Game/World/zVazUruvinLink.h"
#include "Game/UI/zButtonMasher.h"
#include "Game/World/zBreakawayPlatform.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zSkydome.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zIcon.h"
#include "Game/UI/zInteraction.h"
#include "Game/UI/zLetterbox.h"
#include "Game/UI/zUIFlashOnScreenText.h"
#include "Game/UI/ztextbox.h"
#include "Game/UI/zUIMgr.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zFloatingCollectible.h"
#include "Game/World/zCheckpoint.h"

#include <cmath>
#include <vector>

// True from the start of zSceneSetup to its last statement; a call without a current scene leaves
// it alone.
bool gInSceneSetup = false;
// The step of the last zSceneUpdate that did its work; a call with a zero step keeps the older
// value.
float gSceneUpdateTime = 0.0f;
bool uiHDREnabled = false;
// The screen adjustment in use. ScreenAdjust keeps both axes within -0.2 to 0.2.
float offsetx = 0.0f, offsety = 0.0f;
// The adjustment to go back to: stored by zSceneSetOldScreenAdj, restored by MISCACTION_C in
// ScreenAdjust.
float oldOffsetx = 0.0f, oldOffsety = 0.0f;
// Nonzero lets zSceneUpdate call ScreenAdjust; each scene set-up turns it off again.
int enableScreenAdj = 0;

namespace {

// Objects that zSceneSetup makes invisible when globals.dumpCutscene is set.
constexpr u64 kDumpCutsceneHidden[] = {0x8DABA968, 0xF5CA992D};
// The counter set to 0 by the first update after a set-up with clearXSerializer on.
constexpr u64 kSaveCounterID = 0x390001A0;
// The destination event that marks a group link as an update-culling link, see HasGroupUpdateLink.
constexpr u32 kGroupUpdateTogether = 0x6AF4C342;
constexpr float kCullDefaultSqr = 4900.0f;  // 70 units
constexpr int kUpdateGamePorts = 4;

void Run(zFrameStep step, float dt) { zFrameRunStep(step, dt); }

// Calls fn on each of the scene's players.
template <class Fn>
void ForEachScenePlayer(Fn&& fn) {
  // The player count is read once before the loop, and places without a player are skipped.
  for (int i = 0, n = zPlayerCount(); i < n; ++i)
    if (zNetPlayer* p = zPlayerAt(i)) fn(p);
}

// Calls fn on each screen fade of the current scene.
template <class Fn>
void ForEachFade(Fn&& fn) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  auto each = [&](xScreenFade* f) { fn(f); };
  scene->ForEach<xScreenFade>(xScreenFade::kBaseType, each);
}

bool SceneIsMenu(const zScene* scene) { return scene->sceneID == kMenuSceneID; }

// Walks the scene's list of exactly this type; derived types have lists of their own. The next
// object is read before fn runs, so fn may unlink the object it is given, but must not remove the
// one after it.
template <class Fn>
void ForEachOfType(zScene* scene, u32 type, Fn&& fn) {
  for (xBase* o = scene->baseInfo[type].entz.head; o;) {
    xBase* next = zSceneObjectList::Next(o);
    fn(o);
    o = next;
  }
}

// The pad at each game port whose console-requirements state is active.
template <class Fn>
void ForEachActivePad(Fn&& fn) {
  // A port whose state is active but which has no pad object is passed over, so fn gets no null
  // pointer.
  for (int port = 0; port < kUpdateGamePorts; ++port) {
    if (xTRCPadGetStatePort(port) != TRC_PadActive) continue;
    if (zPlayerInput* pad = zPlayerInputNS::padManager.GetPadAtGamePort(static_cast<u32>(port))) fn(pad);
  }
}

bool CinematicRuns() { return globals.runningCinematic != nullptr; }
// Whether a cinematic runs that lets that kind of object update.
bool CinematicLets(bool (zCinematic::*lets)() const) {
  // The member pointer picks the question, for example &zCinematic::PlatformsGetUpdated. Without a
  // running cinematic the answer is false, so callers can join it to !paused with a plain "or".
  const zCinematic* c = globals.runningCinematic;
  return c && (c->*lets)();
}

// --- Set-up ---------------------------------------------------------------------------------------

// The per-type set-ups of step 8, in their order.
constexpr u32 kSetupTypes[] = {
    89,  271, 119, 112, 113, 131, 134, 123, 121, 130, 151, 238, 78,  80,  135, 142, 144,
    246, 289, 139, 76,  79,  146, 180, 181, 183, 191, 190, 189, 179, 187, 235, 236, 277,
    283, 223, 174, 169, 170, 177, 244, 258, 260, 295, 248, 163, 82,  140, 261, 233,
};
// Guards the table against a lost or doubled entry when it is edited; a wanted change of the list
// has to change this number too.
static_assert(sizeof kSetupTypes / sizeof kSetupTypes[0] == 50);

// Sets up all objects of one type, each through the set-up of its class. Where a dynamic_cast is
// used, an object of another class under that type number is skipped; the static_cast cases rely
// on the type number alone. Types without a case go to the hook registered for the scene set-up
// phase.
void SetUpType(zScene* scene, u32 type) {
  ForEachOfType(scene, type, [type, scene](xBase* o) {
    switch (type) {
      case Util::RTTID_GesturePiece:
        static_cast<zGesturePiece*>(o)->Setup();
        break;
      case Util::RTTID_GestureRate:
        static_cast<zGestureRate*>(o)->Setup();
        break;
      case Util::RTTID_EventSpy:
        if (auto* spy = dynamic_cast<zEventSpy*>(o)) spy->Setup();
        break;
      case Util::RTTID_GestureCombo:
        static_cast<zGestureCombo*>(o)->Setup();
        break;
      case Util::RTTID_GestureSubChain:
        static_cast<zGestureSubChain*>(o)->Setup();
        break;
      case Util::RTTID_GestureOrientation:
        static_cast<zGestureOrientation*>(o)->Reset();
        break;
      case Util::RTTID_TemplateInst:
        if (auto* t = dynamic_cast<World::TemplateEntity*>(o)) t->Setup();
        break;
      case Util::RTTID_Direction:
        if (auto* d = dynamic_cast<zDirection*>(o)) d->Setup();
        break;
      case Util::RTTID_PolygonalVolume:
        if (auto* v = dynamic_cast<zPolygonalVolume*>(o)) v->Setup();
        break;
      case Util::RTTID_TriggerEnt:
        if (auto* t = dynamic_cast<zTriggerEntity*>(o)) t->DoSetup();
        break;
      case Util::RTTID_TriggerPhantom:
        if (auto* t = dynamic_cast<TriggerPhantom*>(o)) t->Setup();
        break;
      case Util::RTTID_SpeechRecognizer:
        if (auto* r = dynamic_cast<zSpeechRecognizer*>(o)) r->Setup();
        break;
      case Util::RTTID_ViewportWrapperAsset:
        if (auto* w = dynamic_cast<zViewportWrapper*>(o)) w->Setup();
        break;
      case Util::RTTID_CinematicPlayer:
        if (auto* c = dynamic_cast<zCinematic*>(o)) c->Setup();
        break;
      case Util::RTTID_Player_Location_Ent_Connector:
        if (auto* c = dynamic_cast<zPlayerLocationEntConnector*>(o)) c->Setup();
        break;
      case Util::RTTID_Decal:
        if (auto* d = dynamic_cast<zDecal*>(o)) d->Setup();
        break;
      case Util::RTTID_Icon:
      case Util::RTTID_Objective:
        if (auto* icon = dynamic_cast<zIcon*>(o)) icon->Setup();
        break;
      case Util::RTTID_UI_Flash_On_Screen_Text:
        if (auto* box = dynamic_cast<zUIFlashOnScreenText*>(o)) box->Setup();
        break;
      case Util::RTTID_FXSpawn:
      case Util::RTTID_FXInstance:
        if (auto* spawn = dynamic_cast<FX::zFXSpawn*>(o)) spawn->Setup();
        break;
      case Util::RTTID_DamageVFXTable:
        if (auto* table = dynamic_cast<FX::zFXDamageTable*>(o)) table->Setup();
        break;
      case Util::RTTID_Interaction:
        if (auto* w = dynamic_cast<zInteraction*>(o)) w->Setup();
        break;
      case Util::RTTID_ControlPoint:
        if (auto* point = dynamic_cast<zControlPoint*>(o)) point->Setup();
        break;
      case Util::RTTID_Advertisement:
        if (auto* zone = dynamic_cast<zAdvertisement*>(o)) zone->Setup();
        break;
      case Util::RTTID_BreakawayPlatform:
        if (auto* p = dynamic_cast<zBreakawayPlatform*>(o)) p->Setup();
        break;
      case Util::RTTID_Platform:
        // Platforms and skydomes share this free function, which needs the scene as well; that is
        // why the lambda captures it.
        if (auto* p = dynamic_cast<zPlatform*>(o)) zPlatform_Setup(p, scene);
        break;
      case Util::RTTID_Skydome:
        if (auto* sky = dynamic_cast<zSkydome*>(o)) zPlatform_Setup(sky, scene);
        break;
      case Util::RTTID_CollectibleSpawner:
        if (auto* spawner = dynamic_cast<zCollectibleSpawner*>(o)) spawner->Setup();
        break;
      case Util::RTTID_FloatingCollectible:
        if (auto* c = dynamic_cast<zFloatingCollectible*>(o)) c->Setup(nullptr);
        break;
      case Util::RTTID_SimpleObjectJQ:
        if (auto* simple = dynamic_cast<zEntSimpleObj*>(o)) zEntSimpleObj_Setup(simple);
        break;
      case Util::RTTID_HazardPlaced:
        if (auto* h = dynamic_cast<zHazardPlaced*>(o)) h->Setup();
        break;
      case Util::RTTID_ScaleformPlayer:
        // A Flash player was set up (DoSetup) by the UI manager's start
        // earlier in this set-up (zUIMgrInit collects every object of this
        // type), and what its set-up reads cannot change before this point:
        // its asset and the objects it finds by uid stay as they were, since
        // no pack loads during the set-up. A second DoSetup would give the
        // same answers and only forget a play begun since (its play count
        // back to 0 while its movie plays on), so the type's place in the
        // order runs nothing.
        break;
      case Util::RTTID_NetProxy:
        if (auto* proxy = dynamic_cast<xNetProxy*>(o)) proxy->Setup();
        break;
      default:
        // NavMarker and NavLink, which zSceneSetup passes in by name, have no case above and
        // arrive here.
        zSceneRunTypeHook(eSceneTypePhase_SceneSetup, type, o, o->GetHandle());
        break;
    }
  });
}

// Counts the enabled links that answer SceneBegin with kGroupUpdateTogether. The number matters as
// well as the answer, since BuildUpdateCull enters the group once per link. An object without
// links gives 0 and false.
bool HasGroupUpdateLink(const xBase* o, int* count) {
  int n = 0;
  if (o->linkArray)
    for (u32 i = 0; i < o->linkArray->EventLinksArray.count; ++i) {
      const Vuva::LinkAssetBaseNew& link = o->linkArray->EventLinksArray.data.Get()[i];
      if (!link.disabled && static_cast<u32>(link.srcEvent.type.Get()) == zSceneEvent::SceneBegin &&
          static_cast<u32>(link.dstEvent.type.Get()) == kGroupUpdateTogether)
        ++n;
    }
  *count = n;
  return n > 0;
}

// The squared switch-off distance of a model's first renderable; negative
// for a model without a valid instance or without renderables.
float ModelOffDistSqr(const World::xJQModel& model) {
  // Only renderable 0 is asked, and it stands for the whole model. The negative result cannot be
  // mixed up with a real squared distance, so BuildUpdateCull tests for >= 0.
  const World::ModelInstanceArticle& art = model.mModelArt;
  if (!art.Valid() || art.model.GetRenderableCount() == 0) return -1.0f;
  const Graphics::Renderable* r = art.model.GetRenderable(0);
  return r ? r->GetLodData().offDistSqr : -1.0f;
}

// Collects what distance culling handles, creates the manager and gives each object its distance
// limit. It has to run after the groups' Setup, because the groups are handed over here, and
// before the first zSceneUpdate, which drives the manager.
void BuildUpdateCull(zScene* scene) {
  std::vector<void*> ents;
  ents.reserve(scene->SubTypeCount(Util::RTTID_xSceneObj));
  // Goes through every type number and keeps those that count as xSceneObj, so derived types are
  // found without being listed.
  for (u32 t = 0; t < kSceneBaseTypes; ++t) {
    if (!Util::IsType(t, Util::RTTID_xSceneObj)) continue;
    ForEachOfType(scene, t, [&](xBase* o) {
      // An entity takes part only if it has model data; TriggerJQ objects take part without that
      // condition.
      auto* jq = dynamic_cast<World::xJQEntity*>(o);
      if ((jq && jq->jqModel.data) || o->baseType == Util::RTTID_TriggerJQ) ents.push_back(o);
    });
  }
  std::vector<xGroup*> groups;
  ForEachOfType(scene, Util::RTTID_Group, [&](xBase* o) {
    int links = 0;
    // A group with two matching links is entered twice, one with none is left out.
    if (HasGroupUpdateLink(o, &links))
      for (int i = 0; i < links; ++i) groups.push_back(static_cast<xGroup*>(o));
  });
  globals.updateMgr = xUpdateCull_Init(ents.data(), static_cast<u32>(ents.size()), groups.data(),
                                       static_cast<u32>(groups.size()));
  // Without a manager nothing is culled by distance; zSceneUpdate tests the same pointer before
  // updating it.
  if (!globals.updateMgr) return;
  globals.updateMgr->activateCB = ActivateCB;
  globals.updateMgr->deactivateCB = DeactivateCB;
  for (void* e : ents) {
    // The pointers were stored as xBase*, so they have to come back from void* as xBase* before
    // the dynamic_cast can find the entity part.
    auto* o = static_cast<xBase*>(e);
    auto* jq = dynamic_cast<World::xJQEntity*>(o);
    float limit = kCullDefaultSqr;
    // Floating collectibles keep the default of 70 units even when their model has a switch-off
    // distance of its own.
    if (jq && jq->jqModel.data && o->baseType != Util::RTTID_FloatingCollectible) {
      const float offSqr = ModelOffDistSqr(*jq->jqModel.data);
      if (offSqr >= 0.0f) {
        // The limit lies 10 units beyond the distance at which the model is switched off, so the
        // object goes on updating a little past that point. The margin must be added to the root,
        // not to the square: offDistSqr 900 is 30 units, which gives 40 and a limit of 1600.
        const float d = 10.0f + std::sqrt(offSqr);
        limit = d * d;
      }
    }
    xUpdateCull_SetCB(globals.updateMgr, o, xUpdateCull_DistanceSquaredCB, xUpdateCull_DistanceData(limit));
  }
}

// --- The frame's own duties ---------------------------------------------------------------------

void CameraBobbing(float dt) {
  // cameraBobbingTime counts down through one cycle, and cameraBobbingPeriod serves as an angular
  // rate in radians, not as a duration. Their product is the phase, which runs from 2 pi down to
  // 0. The results are left in the two delta fields of globals.
  zGlobals& g = globals;
  if (!g.cameraBobbingOn) return;
  g.cameraBobbingTime -= dt;
  if (g.cameraBobbingTime < 0.0f) {
    // The cycle is over. Bobbing ends here only if it was being turned off and not turned on again
    // meanwhile; otherwise a new cycle starts below.
    if (g.cameraBobbingTurningOff && !g.cameraBobbingTurningOn) {
      g.cameraBobbingTime = 0.0f;
      g.cameraBobbingOn = false;
      g.cameraBobbingTurningOff = false;
      g.cameraBobingDeltaPosition = g.cameraBobingDeltaRotation = 0.0f;
      return;
    }
    g.cameraBobbingTurningOff = false;
    // Each cycle draws a new range and rate. With xurand at 0.5 the range is 0.15, the rate 1.25
    // and the cycle lasts 6.283 / 1.25, about 5.03.
    g.cameraBobbingRange = 0.1f + 0.1f * xurand();
    g.cameraBobbingPeriod = 1.0f + 0.5f * xurand();
    g.cameraBobbingTime = x2PI / g.cameraBobbingPeriod;
  }
  // 4.712389 is three quarters of 2 pi. As the phase falls from 2 pi, turning on ends after the
  // first quarter of the cycle: at rate 1.25 once the time left is below about 3.77.
  if (g.cameraBobbingTurningOn && g.cameraBobbingTime * g.cameraBobbingPeriod < 4.712389f && !g.cameraBobbingTurningOff)
    g.cameraBobbingTurningOn = false;
  // Fades what is left in a straight line to reach 0 when the cycle ends. The time was already
  // lowered by dt, so time + dt is what remained before this step: 0.1 with 0.9 left and dt 0.1
  // drops to 0.09, then to 0.08.
  if (g.cameraBobbingTurningOff) {
    g.cameraBobingDeltaPosition -= g.cameraBobingDeltaPosition * dt / (g.cameraBobbingTime + dt);
    g.cameraBobingDeltaRotation -= g.cameraBobingDeltaRotation * dt / (g.cameraBobbingTime + dt);
    return;
  }
  const float phase = g.cameraBobbingPeriod * g.cameraBobbingTime;
  // The sine is 0 at both ends of the cycle, so the position does not jump when the next cycle
  // brings another range.
  g.cameraBobingDeltaPosition = g.cameraBobbingRange * std::sin(phase);
  const float r = g.cameraBobbingPivotScale * 0.05f * std::cos(phase);
  if (g.cameraBobbingTurningOn)
    g.cameraBobingDeltaRotation = (r - g.cameraBobingDeltaRotation) * (x2PI - phase) / 1.5707964f;
  else
    g.cameraBobingDeltaRotation = r;
}

// The dead zone of the stick's offset, and the largest step past it.
float StickStep(float v) {
  // The dead zone is subtracted, so the step grows from 0 at its edge instead of jumping: 60 gives
  // 15, -60 gives -15, 45 gives 0 and 200 is held at 90.
  if (v > 45.0f) return std::fmin(v - 45.0f, 90.0f);
  if (v < -45.0f) return std::fmax(v + 45.0f, -90.0f);
  return 0.0f;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Moves the picture by the active pads. Each pad is applied in turn to the same offsets, so two
// pads pushing the same way add up within a frame. The steps are per call and do not depend on the
// frame's dt.
void ScreenAdjust() {
  using namespace zPlayerInputNS;
  ForEachActivePad([](zPlayerInput* pad) {
    // Restoring comes before clearing, so with both pressed in one frame the cleared offsets win.
    // Stick and direction buttons still act on the result afterwards.
    if (pad->Pressed(MISCACTION_C, false, true)) {
      offsetx = oldOffsetx;
      offsety = oldOffsety;
    }
    if (pad->Pressed(MISCACTION_B, false, true)) offsetx = offsety = 0.0f;
    const xVec2 stick = pad->GetStickOffset(0, PADTYPE_GAME);
    const float dx = StickStep(stick.x);
    const float dy = StickStep(stick.y);
    // Each held direction moves 0.001 per call, and opposite directions cancel out. Up lowers
    // offsety, down raises it.
    if (pad->On(MISCACTION_UP, false, true)) offsety -= 0.001f;
    if (pad->On(MISCACTION_DOWN, false, true)) offsety += 0.001f;
    if (pad->On(MISCACTION_LEFT, false, true)) offsetx -= 0.001f;
    if (pad->On(MISCACTION_RIGHT, false, true)) offsetx += 0.001f;
    // A full stick step of 90 moves 0.0054 per call. The clamp also runs without any input, so
    // offsets that came from elsewhere are drawn back into the range.
    offsetx = Clamp(offsetx + 0.00006f * dx, -0.2f, 0.2f);
    offsety = Clamp(offsety + 0.00006f * dy, -0.2f, 0.2f);
  });
}

// Once a pad has answered yes, the short circuit keeps the remaining pads from being asked.
bool AnyActivePadPressed(u32 action) {
  bool pressed = false;
  ForEachActivePad([&](zPlayerInput* pad) { pressed = pressed || pad->Pressed(action, false, true); });
  return pressed;
}

// Stops the running cinematic, the camera fly or both on one press. It runs before zSceneUpdate
// reads the two pointers for their time steps, so one that the stop event clears is not stepped in
// the same frame.
void CutsceneSkip() {
  if (!globals.skippableCutscenes || (!CinematicRuns() && !globals.runningCameraFly)) return;
  if (!AnyActivePadPressed(zPlayerInputNS::MISCACTION_A)) return;
  if (zCinematic* c = globals.runningCinematic) zEntEvent(c, zCinematicEvents::Stop);
  if (zCameraFly* fly = globals.runningCameraFly) fly->HandleEvent(nullptr, eEvent_Stop, nullptr);
}

// Lets MISCACTION_R1 skip the current exercise. The conditions are tested again for each pad that
// pressed, so a state change caused by one pad's skip already counts for the next.
void MasterCheats() {
  if (!globals.bAllowMasterCheats) return;
  zFitnessFrameServices& f = zServices::FitnessFrame();
  ForEachActivePad([&](zPlayerInput* pad) {
    if (!pad->Pressed(zPlayerInputNS::MISCACTION_R1, false, true)) return;
    if (zSceneInMainMenu() || gGameMode == eGameMode_Pause || f.ProgramManagerState() != 4) return;
    f.SkipCurrentExercise();
  });
}

// Starts the state switch for a portal that was asked for earlier. While the save system is busy
// or a movie plays it just returns; the portal stays pending and is tried again in a later frame.
void PendingPortal(zScene* scene, int paused) {
  if (TRC::trcModule && TRC::trcModule->saveLoad.IsSaveSystemBusy()) return;
  if (globals.fmvPlaying || paused || !scene->pendingPortal.IsPending()) return;
  // A portal to the start menu leaves the game state, any other destination switches the scene
  // within it.
  zGameStateSwitch(scene->pendingPortal.GetSceneID() == SCENE_ID_MNU_START ? Vuva::eState_Game_Exit
                                                                              : Vuva::eState_Game_SceneSwitch);
}

// Without a camera fly, an unpaused script runs, even during a cinematic. Paused with neither
// cinematic nor fly, it needs runWhenPaused. During a fly, or when paused in a cinematic, it needs
// runInCinematic, and runWhenPaused alone is not enough.
bool ScriptRuns(const zScript* script, int paused) {
  const bool fly = globals.runningCameraFly != nullptr;
  return (!paused && !fly) || (!CinematicRuns() && !fly && script->runWhenPaused) ||
         ((CinematicRuns() || fly) && script->runInCinematic);
}

// A type without a registered update hook is simply not updated.
void RunUpdateHook(u32 type, xBase* o, zScene* scene, float dt) {
  if (zFrameUpdateFn fn = zFrameGetUpdateHook(type)) fn(o, scene, dt);
}

}  // namespace

// Banking of moving objects leans against the current scene's gravity.
const bool gMotionGravity = (xEntMotionSetGravitySource([] { return globals.sceneCur ? globals.sceneCur->gravity : 0.0f; }),
                             true);

// Runs four passes over all move points. Every point completes a step before any point starts the
// next, so a step that looks at neighbouring points finds them equally far along. Merging the
// passes into one loop would lose that.
void xSceneMovePointSetup(zScene* scene) {
  auto pass = [&](void (xMovePoint::*step)()) {
    auto each = [&](xMovePoint* mp) { (mp->*step)(); };
    scene->ForEach<xMovePoint>(Util::RTTID_MovePoint, each);
  };
  pass(&xMovePoint::SetupChildren);
  pass(&xMovePoint::SetupParents);
  pass(&xMovePoint::SplinePreSetup);
  pass(&xMovePoint::SplineSetup);
}

// --- zSceneSetup ------------------------------------------------------------------------------------

void zSceneSetup() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  zFrameMark(eFrameStep_SetupBegin);
  // Raised before the first set-up call and lowered after the last, so whatever is called in
  // between can tell that the scene is still being built.
  gInSceneSetup = true;
  globals.isCameraTopDown = false;
  // The bobbing state lives in globals and outlasts a scene, so a cycle left running by the
  // previous one is cancelled here.
  globals.cameraBobbingOn = globals.cameraBobbingTurningOn = globals.cameraBobbingTurningOff = false;
  globals.cameraBobbingRange = globals.cameraBobbingPeriod = globals.cameraBobbingTime = 0.0f;
  globals.cameraBobingDeltaPosition = globals.cameraBobingDeltaRotation = 0.0f;
  globals.cameraBobbingPivotScale = 1.0f;
  // The scene's HDR settings would go to the primary graphics scene here;
  // where they lie in the scene's parameter record is not known
  // (Vuva::Scene), so the graphics scene keeps its own.

  zFrameMark(eFrameStep_LetterboxSceneSetup);
  zLetterbox::SceneSetup();
  zFrameMark(eFrameStep_ScreenFadesSceneInit);
  xScreenFade::SceneInit();
  zFrameMark(eFrameStep_UIMgrInit);
  // Has to come before the type set-ups: SetUpType does nothing for ScaleformPlayer because this
  // call has set those objects up.
  zUIMgrInit(globals.sceneCur);
  if (globals.dumpCutscene) {
    zFrameMark(eFrameStep_DumpCutsceneHide);
    for (u64 id : kDumpCutsceneHidden) zEntEvent(id, eEvent_Invisible, nullptr);
  }

  zFrameMark(eFrameStep_ModulesScenePostInit);
  // Gravity is set before the modules' ScenePostInit, so they and the banking source registered
  // above read this scene's value and not an earlier one.
  scene->gravity = globals.settings.Gravity;
  scene->flags = 1;
  zModule::Mgr_ScenePostInit();
  zFrameMark(eFrameStep_GroupsSetup);
  ForEachOfType(scene, Util::RTTID_Group, [](xBase* o) { static_cast<xGroup*>(o)->Setup(); });

  zFrameMark(eFrameStep_UpdateCullInit);
  // Follows the groups' Setup just above, as it passes those groups to the culling manager.
  BuildUpdateCull(scene);

  zFrameMark(eFrameStep_MovePointsSetup);
  xSceneMovePointSetup(scene);
  zFrameMark(eFrameStep_TriggersSetup);
  zSceneSetupTriggers();
  zFrameMark(eFrameStep_SoundModuleSceneSetup);
  GlobalGetSoundModule().SceneSetup();
  zFrameMark(eFrameStep_NamedSoundsSceneSetup);
  zSoundsNamed::SceneSetup();
  zObjectiveScreen::Get()->SceneSetup();
  zIconTracker::Get()->SceneSetup();
  zFrameMark(eFrameStep_LightsSceneSetup);
  xLightSceneSetup();

  zFrameMark(eFrameStep_TypeSetups);
  // The table's order is the set-up order: all objects of one type are done before the next type
  // begins.
  for (u32 type : kSetupTypes) SetUpType(scene, type);
  // Network proxies are set up with the scene like any placed entity,
  // though the order above does not name their type: after every type it
  // names, so that their order holds.
  SetUpType(scene, Util::RTTID_NetProxy);

  zFrameMark(eFrameStep_HudSetup);
  Hud::Setup();
  zFrameMark(eFrameStep_PlayersSceneSetup);
  // Players come after the placed objects of the table, so their SceneSetup finds those already
  // set up.
  ForEachScenePlayer([](zNetPlayer* p) { p->SceneSetup(); });
  zFrameMark(eFrameStep_LateTypeSetups);
  // These types pass through SetUpType after the players' SceneSetup, so here their set-ups meet
  // players that are ready.
  for (u32 type : {Util::RTTID_FXSpawn, Util::RTTID_FXInstance, Util::RTTID_Decal, Util::RTTID_FloatingCollectible,
                   Util::RTTID_TemplateInst})
    SetUpType(scene, type);

  zFrameMark(eFrameStep_SoundOcclusionSetup);
  zSoundMask_SceneSetup(scene);

  zFrameMark(eFrameStep_PadsSceneSetup);
  zPlayerInputSceneSetup();
  zFrameMark(eFrameStep_NPCPoolInit);
  zNPCGenericPool::OneTimeInit();
  // Reads the save buffer for player 0, global options included, since preserveGlobal is false.
  // With clearXSerializer set the buffer is ignored; the flag stays up for the first zSceneUpdate,
  // which clears it. The load comes after the objects' and players' set-ups, which would otherwise
  // run over the restored state.
  if (!globals.clearXSerializer && zPlayerCount() > 0) {
    zFrameMark(eFrameStep_SetupSceneLoad);
    zSceneMark(eSceneStep_SceneLoad);
    zSceneLoad(globals.sceneCur, 0, false);
  }
  zFrameMark(eFrameStep_SetupVisitedMarks);
  zSceneMark(eSceneStep_VisitedMarksApply);
  // Runs whether or not the load above took place, and after it, so the flags it sets are not
  // overwritten by that load.
  zSceneApplyVisitedMarks();
  zFrameMark(eFrameStep_NavSetup);
  // A scene starts outside the adjustment mode; the offsets themselves are kept.
  enableScreenAdj = 0;
  // Markers are finished before links. Both reach their set-up through the type hooks.
  SetUpType(scene, Util::RTTID_NavMarker);
  SetUpType(scene, Util::RTTID_NavLink);

  zFrameMark(eFrameStep_ModulesSceneSetup);
  // From here on the modules see the scene with its saved state already applied, unlike in
  // ScenePostInit above.
  zModule::Mgr_SceneSetup();
  zFrameMark(eFrameStep_SimpleObjectsMgrInit);
  zEntSimpleObj_MgrInit();
  zFrameMark(eFrameStep_ModulesScenePostSetup);
  zModule::Mgr_ScenePostSetup();
  uiHDREnabled = false;
  zFrameMark(eFrameStep_SetupCheckpointReset);
  zSceneMark(eSceneStep_CheckpointSceneReset);
  zCheckpoint::SceneReset(scene);
  zFrameMark(eFrameStep_ReverbInit);
  ReverbManager::Instance().Init();
  ReverbManager::Instance().FadeAmbientTo(static_cast<u32>(-1), 0.5f);

  if (!SceneIsMenu(scene)) {
    zFrameMark(eFrameStep_ScreenFadeSetup);
    zScreenFadeSetup();
  }
  zFrameMark(eFrameStep_GameInterfaceSceneSetup);
  xGameInterface_SceneSetup();
  zFrameMark(eFrameStep_StartOfLevelUnmute);
  GlobalGetSoundModule().StartOfLevelUnmuteSound();

  // Outside the menu a starting count above 1 is brought back to 1; the menu scene leaves the
  // number as it is.
  if (!SceneIsMenu(scene) && globals.startingPlayerCount > 1) {
    zFrameMark(eFrameStep_StartingPlayerCount);
    globals.startingPlayerCount = 1;
  }
  zFrameMark(eFrameStep_NPCSpawnerSetup);
  zNPCSpawner::SystemSetup();
  gInSceneSetup = false;
}

// --- zSceneUpdate ----------------------------------------------------------------------------------

void zSceneUpdate(float dt) {
  zScene* scene = globals.sceneCur;
  // A zero step skips the whole frame, including movie events and the drawing of fades, not only
  // the parts that depend on time.
  if (dt == 0.0f || !scene) return;
  // Read once for the whole frame, so a pause that begins midway does not split it: the tests
  // below keep this answer until the next call. Whether a cinematic runs is asked anew at each
  // test.
  const int paused = zGameIsPaused();

  zFrameMark(eFrameStep_MovieStopEvents);
  // Delivered first and also while paused, so objects learn of a stopped movie before anything
  // else in the frame updates.
  zSceneMovieStopEvents();
  if (!paused) {
    zFrameMark(eFrameStep_CameraBobbing);
    CameraBobbing(dt);
  }
  zFrameMark(eFrameStep_ReverbUpdate);
  ReverbManager::Instance().Update(dt);

  // Acts once after a set-up that skipped the load. In the menu, or with a portal pending, the
  // counter is left alone, but the flag is dropped all the same, so the next set-up loads again.
  if (globals.clearXSerializer) {
    zFrameMark(eFrameStep_ClearSerializerCounter);
    if (!SceneIsMenu(scene) && !scene->pendingPortal.IsPending())
      if (auto* c = dynamic_cast<xCounter*>(zSceneFindObject(kSaveCounterID))) c->SetCount(0, 0);
    globals.clearXSerializer = false;
  }

  gSceneUpdateTime = dt;
  zFrameMark(eFrameStep_CombatFrameStart);
  zCombatSystemFrameStart();
  if (enableScreenAdj) {
    zFrameMark(eFrameStep_ScreenAdjust);
    ScreenAdjust();
  }
  zFrameMark(eFrameStep_CutsceneSkip);
  CutsceneSkip();
  zFrameMark(eFrameStep_MasterCheats);
  MasterCheats();

  zFrameMark(eFrameStep_TextBoxesUpdate);
  if (scene) ztextbox::update_all(*scene, dt);
  zFrameMark(eFrameStep_UIMgrUpdate);
  zUIMgrUpdate(dt);
  // Fetched only now, after CutsceneSkip and the UI had their chance to stop or start a cinematic.
  if (zCinematic* c = globals.runningCinematic) {
    zFrameMark(eFrameStep_CinematicTimestep);
    c->Timestep(dt);
  }
  if (zCameraFly* fly = globals.runningCameraFly) {
    zFrameMark(eFrameStep_CameraFlyTimestep);
    fly->Timestep(dt);
  }
  if (!paused || CinematicRuns()) {
    zFrameMark(eFrameStep_FloatingCollectibles);
    zFloatingCollectibleUpdate(dt);
  }
  // Culling goes before the object pass: the callbacks change update_list, and the pass below then
  // works with this frame's result.
  if (globals.updateMgr) {
    zFrameMark(eFrameStep_UpdateCull);
    xUpdateCull_Update(globals.updateMgr, 5);
  }
  zFrameMark(eFrameStep_EntityPass);
  zSceneUpdateWidgets(dt, scene, paused);

  zFrameMark(eFrameStep_CombatDOTUpdate);
  zCombatDOTSystem::Update(dt);
  Run(eFrameStep_ProgramManagerUpdate, dt);
  if (!paused) {
    zFrameMark(eFrameStep_HudUpdate);
    Hud::Update(dt);
  }
  // While paused, simple objects move only if the running cinematic allows it; a cinematic by
  // itself is not enough, unlike for floating collectibles and fades.
  if (!paused || CinematicLets(&zCinematic::SimpleObjectsGetUpdated)) {
    zFrameMark(eFrameStep_SimpleObjectsUpdate);
    zEntSimpleObj_MgrCustomUpdate(scene, dt);
  }

  Run(eFrameStep_ChallengeListUpdate, dt);
  zFrameMark(eFrameStep_SoundListenerUpdate);
  zSoundAsset_Update3DListener();
  zFrameMark(eFrameStep_ModulesTimestep);
  // Modules are stepped in a pause too and are given the paused value to decide for themselves.
  zModule::Mgr_Timestep(dt, paused);
  zFrameMark(eFrameStep_DrivenLinksUpdate);
  zVazUruvinLink::ProcessMoves(dt);

  if (!paused) {
    zFrameMark(eFrameStep_TriggersUpdate);
    zTriggerSceneUpdateAll(dt);
    zFrameMark(eFrameStep_SleepingNPCsUpdate);
    zNPCGenericPool::SleepingNpcListUpdate(dt);
    zFrameMark(eFrameStep_NPCSpawnersUpdate);
    zNPCSpawner::SystemUpdate(dt);
  }
  if (!paused || CinematicRuns()) {
    zFrameMark(eFrameStep_ScreenFadesUpdate);
    ForEachFade([dt](xScreenFade* f) { f->update(dt); });
  }
  zFrameMark(eFrameStep_ButtonMashersUpdate);
  zButtonMasherController::UpdateAll(dt);

  if (!paused) {
    zFrameMark(eFrameStep_LightsUpdate);
    xLightUpdateAll(dt);
    zFrameMark(eFrameStep_FogUpdate);
    zFog_Update(dt);
    zFrameMark(eFrameStep_HazardsUpdate);
    if (zHazardMgr* hazards = zHazardNS::hazardMgr) hazards->Update(dt);
    zFrameMark(eFrameStep_OneLinersUpdate);
    zOneLinerSystem::Update(dt);
    zFrameMark(eFrameStep_PhysicsSoundsUpdate);
    zSoundSourcesPhysics::UpdatePhysicsSounds(dt);
    zFrameMark(eFrameStep_TracersUpdate);
    zTracerPool::Get().Update(dt);
    zFrameMark(eFrameStep_PendingPortal);
    // Comes after the updates of this block, so the objects have had their full step before a
    // state switch is requested.
    PendingPortal(scene, paused);
  }

  zFrameMark(eFrameStep_ScreenFadesRender);
  // Drawing is not tied to the pause, so a fade that stands still while paused stays on the
  // screen.
  ForEachFade([](xScreenFade* f) { f->render(); });
  if (!paused) {
    zFrameMark(eFrameStep_SceneFadeUpdate);
    zSceneFadeUpdate(dt);
  }
  zFrameMark(eFrameStep_BWSwitchUpdate);
  zSceneBWSwitchUpdate(dt);

  zFrameMark(eFrameStep_GestureMatchClear);
  // Cleared after the object pass, in which the gesture objects update, so they run before this
  // frame's state is reset.
  zGestureRecognizer::GetInstance()->Reset();
  Run(eFrameStep_AccomplishmentsUpdate, dt);
}

// Updates the objects in update_list, each by the rule of its type: most cases stop in a pause,
// while timers, scripts, platforms, effects and UI groups have rules of their own. The caller
// passes paused in so that this pass agrees with the rest of its frame.
void zSceneUpdateWidgets(float dt, zScene* scene, int paused) {
  if (!scene) return;
  JQUpdateList& list = scene->update_list;
  const bool cinematic = CinematicRuns();
  // Count is asked again on each round, so the loop follows a list whose length changes during an
  // update.
  for (int k = 0; k < list.Count(); ++k) {
    // Leaves out objects the list has switched off; ActivateCB and DeactivateCB have that answer
    // renewed when culling changes an object.
    if (!list.ShouldUpdate(k)) continue;
    xBase* o = list.Object(k);
    const u32 type = o->baseType;
    switch (type) {
      case Util::RTTID_Advertisement:
      case Util::RTTID_Platform:
      case Util::RTTID_Skydome:
        // Skydomes and advertisements take the platform update, which skips
        // whatever is no platform.
        if (!paused || CinematicLets(&zCinematic::PlatformsGetUpdated)) zPlatform_Update(dynamic_cast<xEnt*>(o), scene, dt);
        break;
      case Util::RTTID_BSP:
      case Util::RTTID_Springboard:
        if (!paused)
          if (xEnt* ent = xBaseAsEnt(o)) xEntUpdate(ent, scene, dt);
        break;
      case Util::RTTID_Timer:
        // Only a timer is updated as one, whatever else carries its row.
        if (auto* timer = dynamic_cast<xTimer*>(o); timer && (!paused || timer->runsInPause))
          xTimerUpdate(o, scene, dt);
        break;
      case Util::RTTID_Script:
        if (auto* script = dynamic_cast<zScript*>(o); script && ScriptRuns(script, paused))
          zScriptUpdate(script, scene, dt);
        break;
      case Util::RTTID_FXSpawn:
      case Util::RTTID_FXInstance:
        // Effects are called in every frame. Paused without a cinematic they get a step of 0, so
        // Update still runs but no time passes for them.
        if (auto* spawn = dynamic_cast<FX::zFXSpawn*>(o)) spawn->Update(!paused || cinematic ? dt : 0.0f);
        break;
      case Util::RTTID_Function_Generator:
        if (!paused) static_cast<xFunctionGenerator*>(o)->Update(dt);
        break;
      case Util::RTTID_UI_Group:
        // Unlike SoundFX and KWOBGestureHUD below, UI groups have their hook called during a pause
        // as well.
        RunUpdateHook(type, o, scene, dt);
        break;
      case Util::RTTID_GesturePiece:
        if (!paused) static_cast<zGesturePiece*>(o)->Update(dt);
        break;
      case Util::RTTID_GestureRate:
        if (!paused) static_cast<zGestureRate*>(o)->Update(dt);
        break;
      case Util::RTTID_GestureCombo:
        if (!paused) static_cast<zGestureCombo*>(o)->Update(dt);
        break;
      case Util::RTTID_GestureOrientation:
        if (!paused) static_cast<zGestureOrientation*>(o)->Update(dt);
        break;
      case Util::RTTID_Player_Location_Ent_Connector:
        if (auto* c = dynamic_cast<zPlayerLocationEntConnector*>(o); c && !paused) c->Update(dt);
        break;
      case Util::RTTID_SpeechRecognizer:
        if (auto* r = dynamic_cast<zSpeechRecognizer*>(o); r && !paused) r->Update(dt);
        break;
      case Util::RTTID_UI_Flash_On_Screen_Text:
        if (auto* box = dynamic_cast<zUIFlashOnScreenText*>(o); box && !paused) box->Update(dt);
        break;
      case Util::RTTID_BreakawayPlatform:
        if (auto* p = dynamic_cast<zBreakawayPlatform*>(o); p && !paused) p->Update(dt);
        break;
      case Util::RTTID_SoundFX:
      case Util::RTTID_KWOBGestureHUD:
        if (!paused) RunUpdateHook(type, o, scene, dt);
        break;
      case Util::RTTID_HazardPlaced:
        if (auto* h = dynamic_cast<zHazardPlaced*>(o); h && !paused) h->Update(dt);
        break;
      case Util::RTTID_ControlPoint:
        if (auto* point = dynamic_cast<zControlPoint*>(o); point && !paused) point->Update(dt);
        break;
      case Util::RTTID_Interaction:
        if (auto* w = dynamic_cast<zInteraction*>(o); w && !paused) w->Update(dt);
        break;
      case Util::RTTID_CollectibleSpawner:
        if (auto* spawner = dynamic_cast<zCollectibleSpawner*>(o); spawner && !paused) spawner->Update(dt);
        break;
      case Util::RTTID_NetProxy:
        if (auto* proxy = dynamic_cast<xNetProxy*>(o); proxy && !paused) proxy->Update(dt);
        break;
      // Other types get nothing in this pass; simple objects and floating collectibles, for
      // example, have their own calls in zSceneUpdate.
      default:
        break;
    }
  }
}

// Updates and draws in one call, all icons before all objectives. During a pause it returns at
// once, so nothing is drawn from here either. zSceneUpdate does not call it; the caller has to
// place it in the frame.
void zSceneUpdateIcons(float dt) {
  zScene* scene = globals.sceneCur;
  if (!scene || zGameIsPaused()) return;
  for (u32 type : {Util::RTTID_Icon, Util::RTTID_Objective})
    ForEachOfType(scene, type, [&](xBase* o) {
      if (auto* icon = dynamic_cast<zIcon*>(o)) icon->UpdateAndRender(dt);
    });
}

void zSceneMovieStopEvents() {
  // Bounded by the capacity as well as the count, so a count beyond the array's size cannot lead
  // to a read past its end.
  for (int i = 0; i < Graphics::ug_movieStopCount && i < Graphics::kMovieStopCapacity; ++i) {
    const Graphics::MovieStopEvent& e = Graphics::ug_movieStopList[i];
    xBase* obj = zSceneFindObject(e.dispatcherID);
    // The object that started the movie may no longer be in the scene; its event is then skipped.
    if (!obj) continue;
    Vuva::EventAny param(4);
    // Slot 0 carries the play index, which lets the receiver tell which play has stopped. The
    // object is both sender and receiver.
    param.SetU32(0, e.playIndex);
    zEntEvent(obj, obj, eEvent_MovieStopped, &param);
  }
}

void zSceneSetOldScreenAdj() {
  oldOffsetx = offsetx;
  oldOffsety = offsety;
}

// Called by the culling when an object comes back into range. The flag is changed first and the
// list asked afterwards, so that its new answer can take the flag into account. Without a current
// scene only the flag changes.
void ActivateCB(xBase* obj) {
  obj->baseFlags &= static_cast<u16>(~eBaseFlag_DistanceCulled);
  if (globals.sceneCur) globals.sceneCur->update_list.UpdateShouldUpdate(obj);
}

// The counterpart of ActivateCB for an object going out of range, with the same order of flag and
// list.
void DeactivateCB(xBase* obj) {
  obj->baseFlags |= eBaseFlag_DistanceCulled;
  if (globals.sceneCur) globals.sceneCur->update_list.UpdateShouldUpdate(obj);
}

// Puts this file's global variables back to their starting values, the stored old offsets
// included. State kept in globals, such as the camera bobbing, is left to zSceneSetup.
void zSceneUpdateReset() {
  gInSceneSetup = false;
  gSceneUpdateTime = 0.0f;
  uiHDREnabled = false;
  offsetx = offsety = oldOffsetx = oldOffsety = 0.0f;
  enableScreenAdj = 0;
}
