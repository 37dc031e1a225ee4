/*
 * Plays user-interface movies as scene objects: each one resolves its asset's ids at set-up,
 * starts and stops a view of its movie, and feeds it pad and pointer input. Events arrive through
 * a wrapper installed at initialisation and become plays, stops or script calls into the movie.
 * Plays are counted, so a view ends only when its last play is matched by a stop. Movies loaded on
 * demand go through a load state that the frame update moves on, and a play that cannot start yet
 * is kept and tried again there. The save request, the music and session names and the temporary
 * strings are shared between movies and cleared when a scene starts.
 */
#include "Game/UI/zScaleform.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <cstdio>
#include <cstring>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kzScaleformFields[] = {
    SCHEMA_EMBED(zScaleformAsset, ui, kzUIRecord),
    SCHEMA_VALUE(zScaleformAsset, scaleformVQ),
    SCHEMA_VALUE(zScaleformAsset, dispatcher),
    SCHEMA_VALUE(zScaleformAsset, sounds),
    SCHEMA_VALUE(zScaleformAsset, rumbleEmitter),
    SCHEMA_VALUE(zScaleformAsset, pointers),
    SCHEMA_ARRAY(zScaleformAsset, subScreens, Data(8, {}, 4)),
    SCHEMA_VALUE(zScaleformAsset, viewnum),
    SCHEMA_VALUE(zScaleformAsset, dtrTexture),
    SCHEMA_VALUE(zScaleformAsset, renderLayer),
    SCHEMA_VALUE(zScaleformAsset, padInput),
    SCHEMA_VALUE(zScaleformAsset, pointerInput),
    SCHEMA_VALUE(zScaleformAsset, natalInternalPointer),
    SCHEMA_VALUE(zScaleformAsset, gesturesEnabled),
    SCHEMA_VALUE(zScaleformAsset, voiceEnabled),
    SCHEMA_VALUE(zScaleformAsset, stopRendering),
    SCHEMA_VALUE(zScaleformAsset, ignoreGlobalStop),
    SCHEMA_VALUE(zScaleformAsset, movieType),
    SCHEMA_EMBED(zScaleformAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kzScaleformAssetRecord =
    SCHEMA_RECORD(zScaleformAsset, "ScaleformPlayer", kzScaleformFields, 8);
SCHEMA_REGISTER(kzScaleformAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

// The movie is built on the global heap first, then zUI_Init gets the ui part embedded in the
// asset, not the whole asset.
World::Entity* zScaleformAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* movie = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zScaleform(handle);
  zUI_Init(movie, &static_cast<const zScaleformAsset*>(asset)->ui);
  return movie;
}

namespace {
// Constructing this static object registers Create for the movie type id, so it has to stay linked
// in although nothing refers to it by name.
const Util::RTTID_Registrar gScaleformPlayer(Util::RTTID_ScaleformPlayer, nullptr, &zScaleformAsset::Create);
}  // namespace

}  // namespace Vuva

using namespace zScaleformEvents;

namespace {

constexpr int kScaleformPorts = 4;
constexpr u32 kAllPorts = 0xF;
constexpr u32 kFollowUIPads = 0x80;
constexpr u32 kEveryPort = 0x40;
constexpr u32 kAllPointers = 15;
constexpr u32 kViewFullscreen = 4;
constexpr u32 kViewTexture = 5;
constexpr float kStickThreshold = 0.5f;
// Subtracting one from a single-bit value leaves a mask of the bits below it, so the sample bit
// and those above it are dropped from the flags.
constexpr int kButtonBits = IO::PAD_SAMPLE_BIT - 1;

Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }

bool FullscreenVideo() { return Graphics::Movie::HasFullscreen(false); }

// A port mask of curPads or curPointers: bit 0x80 follows the UI's active
// pads, bit 0x40 takes every port.
u32 Widen(u32 mask) {
  // With activeUIPads at 0x4, a mask of 0x81 gives 0x1 | 0x4 = 0x5, while 0x40 gives 0xF whatever
  // else is set. The result never holds a bit above port 3.
  u32 out = mask & kAllPorts;
  if (mask & kFollowUIPads) out |= UIMgr::activeUIPads & kAllPorts;
  if (mask & kEveryPort) out = kAllPorts;
  return out;
}

bool NunchukOnUIPort() {
  return TRC::trcModule &&
         TRC::trcModule->trcPadManager.CheckAccessoryActivity(globals.playerUI, TRC::TRCPadManager::AccessoryType_Nunchuk);
}

// The game is listening for a Start press to bind a controller: the index.
bool ListeningForFirstPlayer() {
  const int i = globals.nextPadIndex;
  return i == 0 || i == 1 || i == 4;
}

// Walks the current scene's list for the movie type id and does nothing without a scene. The next
// link is read after fn returns, so fn must not take the object out of the list.
template <class Fn>
void ForEachMovieOfScene(Fn&& fn) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[Util::RTTID_ScaleformPlayer].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* movie = dynamic_cast<zScaleform*>(o)) fn(movie);
}

}  // namespace

// --- Construction and scene phases ------------------------------------------------------------

zScaleform::zScaleform(World::EntityHandleBase* handle) : zUI(handle) {}

zScaleform::~zScaleform() {
  if (!World::GetScaleformMovieHost()) return;  // no host: no views
  Scaleform::Coordinator* c = Coord();
  // The view is looked up before the stop because it is still needed afterwards, to stop its
  // graphics and mark it as not loaded.
  Scaleform::ViewNode* view = c->GetMovieByAsset(this);
  if (!view) return;
  c->StopMovie(this);
  c->GraphicsStopMovie(view);
  view->loaded = false;
}

void zScaleform::DoInit() {
  zUI::DoInit();
  vqScaleform = nullptr;
  // Events sent to this object reach DoHandleEvent through this wrapper.
  eventFunc = &zScaleformNS::ScaleformEventWrapper;
  status = eStatus_Stopped;
  overrideDtrTextureID = 0;
  // The links are used in place inside the asset, so the asset must stay in memory as long as this
  // object handles events.
  linkArray = &MovieAsset()->EventLinksNew;
}

// Turns the asset's ids into pointers and puts the play state back to stopped. An id that finds no
// object, or one of another type, leaves vqScaleform or pointers null, and the play and stop code
// tests for that.
void zScaleform::DoSetup() {
  const Vuva::zScaleformAsset* a = MovieAsset();
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr->FindHandle(a->scaleformVQ);
  vqScaleform = h ? dynamic_cast<World::ScaleformBlobEntity*>(h->GetEntity()) : nullptr;
  if (LoadOnDemand()) LoadOnDemandReset();
  dispatcher = a->dispatcher ? mgr->FindAsset(a->dispatcher) : nullptr;
  soundArray = a->sounds ? mgr->FindAsset(a->sounds) : nullptr;
  if (a->rumbleEmitter) rumbleEmitter = zSceneFindObject(a->rumbleEmitter);
  pointers = a->pointers ? dynamic_cast<zScaleform*>(zSceneFindObject(a->pointers)) : nullptr;
  // These are working copies of the asset's masks. RegularStop copies them again, so a change made
  // during a play lasts until the final stop.
  curPads = a->padInput;
  curPointers = a->pointerInput;
  moviePlaying = deferPlayMovie = disableGameRendering = false;
  stoppedMovieCounter = 0;
  playRefCount = 0;
  pointerActiveLastFrame = 0;
}

void zScaleform::DoReset() {
  zUI::DoReset();
  visible = true;
  overrideDtrTextureID = 0;
}

void zScaleform::DoExit() {
  // The pointer overlay starts its count at zero and is raised by EnablePointers events from other
  // movies; the other kinds start at one, with pointers on.
  mPointerEnabled = Kind() == Vuva::MovieTypePointers ? 0 : 1;
  Scaleform::SFWrap_StopAllMovies();
}

// --- Playing and stopping ---------------------------------------------------------------------

bool zScaleform::LoadOnDemand() const { return vqScaleform && vqScaleform->asset && vqScaleform->asset->loadOnDemand; }

// Passes on just the sub-screens that resolve to a blob whose asset loads on demand. An empty list
// leaves uids null, so the loop does not run.
template <class Fn>
void zScaleform::ForEachOnDemandSubScreen(Fn&& fn) {
  const auto& list = MovieAsset()->subScreens;
  const BE<u64>* uids = list.count ? list.data.Get() : nullptr;
  for (u32 i = 0; uids && i < list.count; ++i) {
    World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uids[i]);
    auto* blob = h ? dynamic_cast<World::ScaleformBlobEntity*>(h->GetEntity()) : nullptr;
    if (blob && blob->asset && blob->asset->loadOnDemand) fn(blob);
  }
}

bool zScaleform::Play() {
  // Sub-screen loads are requested before the movie itself starts, and StopMovie unloads the same
  // set.
  ForEachOnDemandSubScreen([](World::ScaleformBlobEntity* b) { b->Load(); });
  return LoadOnDemand() ? LoadOnDemandPlay() : RegularPlay();
}

// The flag matters for a regular movie only: LoadOnDemandStop always passes true, so an on-demand
// movie runs its stop links either way.
void zScaleform::Stop(bool inActivateLinks) {
  if (LoadOnDemand())
    LoadOnDemandStop();
  else
    RegularStop(inActivateLinks);
}

// --- A movie refused at load -------------------------------------------------------------------

namespace {

// The run's end that a refused movie asked for: the save it waits for, then
// the power button (pressed once).
enum class RefusedMovieEnd { kNone, kSaving, kPressed };
// One state serves all movies. It moves from kNone to kSaving to kPressed and is not set back
// here, so the power button is pressed at most once.
RefusedMovieEnd gRefusedMovieEnd = RefusedMovieEnd::kNone;

}  // namespace

// The game asks for a movie whose bytes were refused at load (said then):
// what the movie would have done (its menu, its save, its end) cannot be done,
// so the run ends at once rather than wait for it. What the player did is
// kept first: with the save armed (saving on, an auto-save slot chosen) the
// game saves, and presses the power button once the save is written.
void zScaleform::EndForRefusedMovie(const char* movie) {
  if (gRefusedMovieEnd != RefusedMovieEnd::kNone) return;
  const bool armed = zSaveFacade().saveEnabled && globals.autoSaveSlot[0] != 0 && !globals.resettingSave;
  OSReport("zScaleform: %s was refused at load: the game cannot go on as it would lead; %s\n", movie,
           armed ? "it saves what the player did, then presses the power button" : "it presses the power button");
  // Raising needAutoSave asks for the save, and the step below waits until that flag has dropped
  // and the save system is idle.
  if (armed) globals.needAutoSave = true;
  gRefusedMovieEnd = RefusedMovieEnd::kSaving;
  // Stepping at once means that with no save pending the button is pressed within this same call;
  // otherwise DoUpdate repeats the step each frame.
  EndForRefusedMovieStep();
}

void zScaleform::EndForRefusedMovieStep() {
  if (gRefusedMovieEnd != RefusedMovieEnd::kSaving || globals.needAutoSave || zSaveFacade().IsSaveSystemBusy()) return;
  gRefusedMovieEnd = RefusedMovieEnd::kPressed;
  Platform::PressPowerButton();
}

bool zScaleform::RegularPlay() {
  // A movie blob its record's checks refused has no entity: the run ended
  // at its load.
  if (!vqScaleform) return false;
  if (const char* name = vqScaleform->GetMovieName(); name && Coord()->IsRefused(name)) {
    char movie[160];
    std::snprintf(movie, sizeof movie, "the movie \"%s\"", name);
    EndForRefusedMovie(movie);
  }
  // An earlier view of this movie is still closing, so the play is noted and DoUpdate tries again.
  // playRefCount is untouched, so the retry counts as the first play.
  if (vqScaleform->IsDying(this)) {
    visible = true;
    deferPlayMovie = true;
    return false;
  }
  // Only the first play starts a view. Two plays bring the count to 2, so the first stop leaves
  // the movie running and the second one ends it.
  if (++playRefCount > 1) return true;
  const Vuva::zScaleformAsset* a = MovieAsset();
  moviePlaying = true;
  visible = true;
  zUIMgrSignalActive();
  // A view left from an earlier play must not carry over: a null dtrTexture is what makes the Play
  // call below pass the view number.
  dtrTexture = nullptr;
  dtrTextureID = 0;
  s2t = nullptr;

  Graphics::Rect2D rect{};
  if (a->viewnum == kViewFullscreen) {
    rect = zViewportGetFullscreenUIViewport()->GetRect();
  } else if (a->viewnum == kViewTexture) {
    World::EntityManager* mgr = World::GetEntityManager();
    // An override texture is tried first; if its id finds no handle, the asset's own texture is
    // used.
    World::EntityHandleBase* h = overrideDtrTextureID ? mgr->FindHandle(overrideDtrTextureID) : nullptr;
    if (!h) h = mgr->FindHandle(a->dtrTexture);
    auto* tex = h ? dynamic_cast<World::TextureResourceEntity*>(h->GetEntity()) : nullptr;
    if (tex && tex->GetTexture()) {
      dtrTexture = tex->GetTexture();
      dtrTextureID = h->blobUID;
      s2t = Graphics::ScaleformToTexture::Create(dtrTexture, dtrTextureID);
      // The scene holds s2t while the movie plays, and RegularStop takes it out again before the
      // object is destroyed.
      if (Graphics::Scene* scene = World::WorldPrivate::primaryScene) scene->AmendAddScaleformToTexture(s2t);
      rect = Graphics::Rect2D{0, 0, dtrTexture->width, dtrTexture->height};
    }
  } else if (Graphics::Viewport* vp = zViewportGetUIViewport(a->viewnum)) {
    rect = vp->GetRect();
  }
  keyboardPending = false;
  // The third argument is the texture's id when the movie draws into a texture and the view number
  // otherwise. The rectangle stays empty if neither a texture nor a viewport was found.
  vqScaleform->Play(this, xSTGetLocalizationCode(), dtrTexture ? dtrTextureID : a->viewnum, rect,
                    a->ignoreGlobalStop != 0);
  // Hands the pads' present state to the new view with initState set, ahead of the first regular
  // read in DoUpdate.
  ReadInput(true);
  if (a->stopRendering || disableGameRendering) Graphics::SceneGraph::ToggleRendering(false);
  if (Kind() == Vuva::MovieTypePointers && NunchukOnUIPort()) IO::PadNative::DPDOn();
  // The overlay is played before it gets the event, so its view exists when the event makes it
  // call ShowMask with 15, one bit for each of the four ports.
  if (pointers) {
    pointers->Play();
    Vuva::EventAny all(4);
    all.SetU32(0, kAllPointers);
    zEntEvent(this, pointers, EnablePointers, &all);
  }
  pointerActiveLastFrame = 0;
  // The overlay is left out because its count belongs to the movies that enable it; resetting it
  // here would lose their requests.
  if (Kind() != Vuva::MovieTypePointers) mPointerEnabled = 1;
  buttonInputEnabled = true;
  return true;
}

// Undoes RegularPlay once the last play is released. A stop with no play outstanding returns at
// once, so the count never goes negative.
void zScaleform::RegularStop(bool inActivateLinks) {
  if (playRefCount == 0) return;
  if (--playRefCount > 0) return;
  const Vuva::zScaleformAsset* a = MovieAsset();
  // Drops this movie's claim on a running save, so that neither record names a stopped movie.
  if (zSaveDataNS::requestorID == id) zSaveDataNS::requestorID = 0;
  if (globals.autoSaveRequestor == this) globals.autoSaveRequestor = nullptr;
  if (Kind() == Vuva::MovieTypePointers && NunchukOnUIPort()) IO::PadNative::DPDOff();
  if (pointers) {
    // A movie whose pointers are already off has sent its DisablePointers, and a second one would
    // lower the overlay's count for another movie.
    if (mPointerEnabled) {
      Vuva::EventAny all(4);
      all.SetU32(0, kAllPointers);
      zEntEvent(this, pointers, DisablePointers, &all);
    }
    pointers->Stop(true);
  }
  moviePlaying = false;
  visible = false;
  if (a->stopRendering || disableGameRendering) Graphics::SceneGraph::ToggleRendering(true);
  vqScaleform->Stop(this);
  curPads = a->padInput;
  curPointers = a->pointerInput;
  // Links run after the view is stopped and the masks are restored, so a link that plays this
  // movie again finds playRefCount at zero.
  if (inActivateLinks) zEntProcessLinks(this, 0, this, zScaleformEvents::Stop, nullptr);
  if (s2t) {
    // The scene lets go of s2t first, and the destruction itself is deferred.
    if (Graphics::Scene* scene = World::WorldPrivate::primaryScene) scene->AmendRemoveScaleformToTexture(s2t);
    s2t->DeferDestroy();
    s2t = nullptr;
  }
}

void zScaleform::StopMovie() {
  moviePlaying = false;
  ForEachOnDemandSubScreen([](World::ScaleformBlobEntity* b) { b->Unload(); });
}

void zScaleform::Pause() { Scaleform::SFWrap_Pause(this); }
void zScaleform::Unpause() { Scaleform::SFWrap_Unpause(this); }

void zScaleform::Clear() {
  zUI::Invisible();
  if (vqScaleform) Scaleform::SFWrap_Clear(this);
}

void zScaleform::Unclear() {
  zUI::Visible();
  Scaleform::SFWrap_Unclear(this);
}

bool zScaleform::IsStopped() {
  // A pending load counts as not stopped, because the movie will play as soon as the load
  // completes.
  if (loadState == DLS_Loading) return false;
  return !vqScaleform || vqScaleform->IsDead(this);
}

bool zScaleform::IsLoaded() {
  if (!vqScaleform) return false;
  if (!LoadOnDemand()) return true;
  // The lookup goes by file name, so objects that use the same movie file share one answer. A node
  // without data is still loading or already emptied.
  const Scaleform::MovieNode* movie = Coord()->GetMovieByFilename(vqScaleform->GetMovieName());
  return movie && movie->data;
}

Graphics::Rect2D zScaleform::RefreshViewport() {
  const u32 view = MovieAsset()->viewnum;
  if (view == kViewFullscreen) return zViewportGetFullscreenUIViewport()->GetRect();
  Graphics::Viewport* vp = zViewportGetUIViewport(static_cast<int>(view));
  return vp ? vp->GetRect() : Graphics::Rect2D{};
}

// --- Load on demand ---------------------------------------------------------------------------

bool zScaleform::LoadOnDemandPlay() {
  // An on-demand movie stays visible from the request to play until its unload completes, not just
  // while it plays.
  visible = true;
  if (!IsLoaded()) vqScaleform->Load();
  // Checked again because Load may complete at once; if it does not, LoadOnDemandUpdate starts the
  // play later.
  if (IsLoaded()) {
    loadState = DLS_Loaded;
    RegularPlay();
  } else {
    loadState = DLS_Loading;
  }
  return true;
}

void zScaleform::UnloadWhenDone() {
  if (IsLoaded()) vqScaleform->Unload();
  // As with loading, the data may go at once or later, and in the second case the update waits in
  // DLS_Unloading.
  if (IsLoaded()) {
    loadState = DLS_Unloading;
  } else {
    loadState = DLS_Unloaded;
    visible = false;
  }
}

void zScaleform::LoadOnDemandStop() {
  RegularStop(true);
  // RegularStop has just hidden the movie on its last release; it is shown again until the unload
  // is complete.
  visible = true;
  // A count above one means the file has another user, so the unload waits until this movie's
  // reference is the last.
  if (Coord()->GetRefCount(vqScaleform->GetMovieName()) > 1)
    loadState = DLS_WaitingForRefCount;
  else
    UnloadWhenDone();
}

void zScaleform::LoadOnDemandUpdate(float) {
  // The comparison relies on the enum's order: the states numbered after DLS_Loaded are the ones
  // in which sub-screens are updated. This runs even if the movie itself does not load on demand.
  if (loadState > DLS_Loaded) ForEachOnDemandSubScreen([](World::ScaleformBlobEntity* b) { b->Update(); });
  if (!LoadOnDemand()) return;
  switch (loadState) {
    case DLS_Loading:
      if (IsLoaded()) {
        loadState = DLS_Loaded;
        RegularPlay();
      }
      break;
    case DLS_WaitingForRefCount:
      if (Coord()->GetRefCount(vqScaleform->GetMovieName()) <= 1) UnloadWhenDone();
      break;
    case DLS_Unloading:
      if (!IsLoaded()) {
        loadState = DLS_Unloaded;
        visible = false;
      }
      break;
    default: break;
  }
}

// --- Update and input -------------------------------------------------------------------------

void zScaleform::DoUpdate(float dt) {
  // Placed ahead of the early returns below, so the wait for the save goes on during a return to
  // the title or a fullscreen video.
  EndForRefusedMovieStep();
  LoadOnDemandUpdate(dt);
  if (UIMgr::returningToTitle) {
    const Vuva::eGameStateCombined state = zGameStateGet();
    // Being in the menu scene ends the return. Until then each update asks for the menu again,
    // except in the exit and TRC pause states, and the rest of the update is skipped.
    if (globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID) {
      UIMgr::returningToTitle = false;
    } else if (state != Vuva::eState_Game_Exit && state != Vuva::eState_Pause_TRC) {
      zGameStateSwitch(Vuva::eState_Game_Playing);
      if (globals.sceneCur)
        for (const zGlobalPack& p : kGlobalPacks)
          if (p.id == kMenuSceneID) globals.sceneCur->pendingPortal.Set(p.path);
    } else if (state == Vuva::eState_Pause_TRC && Kind() == Vuva::MovieTypeSystem) {
      // During a TRC pause the system movie alone keeps its input, so its message can still be
      // answered.
      ReadInput(false);
    }
    return;
  }
  if (deferPlayMovie) {
    if (!FullscreenVideo()) {
      // Cleared before Play because RegularPlay sets it again when the old view is still closing;
      // clearing it afterwards would lose the retry.
      deferPlayMovie = false;
      Play();
    }
    return;
  }
  if (!bAllowInput || FullscreenVideo()) return;
  // However many stops were counted, the dispatcher gets one Stop event and the counter returns to
  // zero.
  if (stoppedMovieCounter) {
    if (dispatcher) zEntEvent(static_cast<u64>(MovieAsset()->dispatcher), zScaleformEvents::Stop, nullptr);
    stoppedMovieCounter = 0;
  }
  if (moviePlaying) {
    const Vuva::MovieType kind = Kind();
    // Leaves the whole update, so a playing reticle movie neither reads input nor opens the
    // keyboard.
    if (kind == Vuva::MovieTypeReticle) return;
    // While a system message is up or the game is paused, only the pause, pointer and system
    // movies go on reading input.
    const bool restricted = globals.inSystemMessage || (globals.gameCur && zGameIsPaused());
    if (!restricted || kind == Vuva::MovieTypePause || kind == Vuva::MovieTypePointers ||
        kind == Vuva::MovieTypeSystem)
      ReadInput(false);
  }
  if (keyboardPending) {
    zScaleformNS::virtualKeyboardCallback.owner = this;
    // The flag stays up while Show returns true, so the call is repeated each frame until it
    // returns false.
    if (!IO::VirtualKeyboard_Show(&zScaleformNS::virtualKeyboardCallback)) keyboardPending = false;
  }
}

// Collects buttons, stick and pointers from the ports the masks allow and passes them to the
// movie. The overlay is sent port masks to show or hide instead of pointer positions. initState
// goes unchanged to the button call.
void zScaleform::ReadInput(bool initState) {
  using namespace zPlayerInputNS;
  const u32 padMask = Widen(curPads);
  const bool listening = globals.nextPadIndex != -1;
  u32 pointerMask = Widen(curPointers);
  // While a first controller is awaited, the bound port alone may point: port 2 gives 1 << 2 = 4.
  // The & 3 keeps the shift within the four ports.
  if (ListeningForFirstPlayer() && globals.playerPort[0] != -1) pointerMask = 1u << (globals.playerPort[0] & 3);

  const bool overlay = Kind() == Vuva::MovieTypePointers;
  if (overlay) {
    const u32 disabled = zUIMgrGetPointerDisabled();
    // pointerActiveLastFrame records which ports the overlay was last told to show, so a message
    // goes out only on a change. With shown 0xF and disabled 0x2, DisableMask gets 2 and 0xD is
    // kept; once nothing is disabled, EnableMask gets 2.
    const u32 shown = static_cast<u32>(pointerActiveLastFrame);
    if (disabled & shown) {
      InvokeNumber("DisableMask", static_cast<float>(disabled & shown));
      pointerActiveLastFrame = static_cast<s32>(shown & ~disabled);
    } else if (const u32 show = kAllPorts & ~(disabled | shown)) {
      InvokeNumber("EnableMask", static_cast<float>(show));
      pointerActiveLastFrame = static_cast<s32>(shown | show);
    }
  } else if (zUIMgrIsPointerDisabled(padMask)) {
    pointerMask = 0;
  }

  int words[kScaleformPorts] = {};
  const bool escapable = TRC::trcModule && TRC::trcModule->trcPadManager.CheckEscapable();
  for (int p = 0; p < kScaleformPorts; ++p) {
    IO::Pad* pad = IO::GetAttachedPadFromPort(static_cast<unsigned>(p));
    // Port 0 is read even outside the mask while CheckEscapable holds.
    if (!pad || !((padMask & (1u << p)) || (p == 0 && escapable))) continue;
    int w = pad->istate.flags & kButtonBits;
    if (!zUIMgrIsStickDisabled(padMask)) {
      // The stick is turned into direction bits, and a diagonal sets two of them. The comparison
      // is strict, so a deflection of exactly 0.5 sets none.
      const Math::Vector2& stick = pad->istate.stick[0].off;
      int dirs = 0;
      if (stick.x < -kStickThreshold) dirs |= PADBUTTON_LEFT;
      if (stick.x > kStickThreshold) dirs |= PADBUTTON_RIGHT;
      if (stick.y < -kStickThreshold) dirs |= PADBUTTON_DOWN;
      if (stick.y > kStickThreshold) dirs |= PADBUTTON_UP;
      w |= dirs;
    }
    // A direction from either the buttons or the stick restarts this port's pointer timer.
    if (w & (PADBUTTON_LEFT | PADBUTTON_RIGHT | PADBUTTON_UP | PADBUTTON_DOWN)) zUIMgrResetDisabledPointerTimer(p);
    words[p] = w;
  }

  if (!overlay) {
    float x[kScaleformPorts], y[kScaleformPorts];
    int click[kScaleformPorts] = {};
    // A port without a valid reading keeps -10 for both coordinates and is still reported, so the
    // movie does not hold on to an old position.
    for (int p = 0; p < kScaleformPorts; ++p) x[p] = y[p] = -10.0f;
    if (mPointerEnabled && pointerMask) {
      for (int p = 0; p < kScaleformPorts; ++p) {
        IO::Pad* pad = IO::GetAttachedPadFromPort(static_cast<unsigned>(p));
        if (!pad || !(pointerMask & (1u << p))) continue;
        // The click is taken before the position is checked, so a confirm press counts even when
        // the pointer has no valid reading.
        if (pad->istate.flags & PADBUTTON_CONFIRM) click[p] = 1;
        if (pad->istate.irPointer.status == IO::PadIRData::VALID_2) {
          x[p] = pad->istate.irPointer.x;
          y[p] = pad->istate.irPointer.y;
        }
      }
    }
    for (int p = 0; p < kScaleformPorts; ++p)
      if (pointerMask & (1u << p))
        Scaleform::SFWrap_SetMouseState(this, listening ? 0u : static_cast<unsigned>(p), x[p], y[p], click[p]);
  }

  // Cleared after the pads are read, so blocked buttons still restart the pointer timers above.
  if (!buttonInputEnabled)
    for (int& w : words) w = 0;
  int w = words[0];
  // Buttons and stick can disagree, so opposite directions are reduced to one: left with right
  // leaves right, up with down leaves down.
  if ((w & PADBUTTON_LEFT) && (w & PADBUTTON_RIGHT)) w &= ~PADBUTTON_LEFT;
  if ((w & PADBUTTON_UP) && (w & PADBUTTON_DOWN)) w &= ~PADBUTTON_UP;
  Scaleform::SFWrap_SetButtonState(this, 0, w, initState);
}

// --- Events -----------------------------------------------------------------------------------

void zScaleform::Invoke(const char* function) {
  // The cast gives the null argument list a type, which a bare nullptr would lack for choosing the
  // overload.
  Scaleform::SFWrap_InvokeASFunc(this, function, 0, static_cast<const char**>(nullptr));
}

void zScaleform::InvokeNumber(const char* function, float value) {
  Scaleform::SFWrap_InvokeASFunc(this, function, 1, &value);
}

void zScaleform::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  // Comes before the video check, so the button state is read afresh even while a fullscreen video
  // runs.
  if (moviePlaying && event == UnpressButton) ReadInput(true);
  // During a fullscreen video a play is put off to DoUpdate, and other events go straight to the
  // base class.
  if (FullscreenVideo()) {
    if (event == zScaleformEvents::Play) deferPlayMovie = true;
    zUI::DoHandleEvent(from, event, params);
    return;
  }
  const bool overlay = Kind() == Vuva::MovieTypePointers;
  // Script calls take numbers as floats; port masks up to 15 convert exactly. An event without
  // parameters gives a mask of 0.
  const float first = params ? static_cast<float>(params->U32(0)) : 0.0f;
  switch (event) {
    case zScaleformEvents::Play: Play(); break;
    // Passing false keeps a regular movie from running its own Stop links in answer to a Stop
    // event.
    case zScaleformEvents::Stop: Stop(false); break;
    case zScaleformEvents::Pause: Pause(); break;
    case zScaleformEvents::Unpause:
      Unpause();
      // An autosave may have ended while the movie was paused, so it is told to end its autosave
      // display unless the save system is still busy.
      if (!zSaveFacade().IsSaveSystemBusy()) Invoke("_root.driver.autosavingStop");
      break;
    case zUIEvents::Invisible: Clear(); break;
    case zUIEvents::Visible: Unclear(); break;
    case EnablePause: zUIMgrEnablePause(true); break;
    case DisablePause: zUIMgrEnablePause(false); break;
    case SaveSucceeded: Invoke("_root.mainMenu.SaveLoadDone"); break;
    case SaveFailed: Invoke("_root.mainMenu.SaveLoadFailed"); break;
    case SaveDisabled: Invoke("_root.mainMenu.SaveLoadDisabled"); break;
    case SlotInfoRefreshed: Invoke("_root.mainMenu.SaveLoadRefresh"); break;
    case EnablePointers:
      // Requests are counted: from 1, an enable gives 2, the next disable gives 1 and changes
      // nothing on screen, and the one after reaches 0 and hides the pointers.
      ++mPointerEnabled;
      if (overlay)
        InvokeNumber("ShowMask", first);
      else if (pointers)
        zEntEvent(this, pointers, event, params);
      break;
    case DisablePointers:
      if (--mPointerEnabled > 0) break;
      // Extra disables are held at zero, so one later enable is enough to turn the pointers on
      // again.
      mPointerEnabled = 0;
      if (overlay)
        InvokeNumber("HideMask", first);
      else if (pointers)
        zEntEvent(this, pointers, event, params);
      break;
    case HidePointers:
      if (overlay) InvokeNumber("HideMask", first);
      break;
    case SignInChanged: Invoke("SignInChanged"); break;
    case GuideClosed:
      ReadInput(true);
      Invoke("GuideClosed");
      break;
    case ClearInput: Scaleform::SFWrap_SetButtonState(this, 0, 0, false); break;
    case DTRBackgroundMovieFinished: Invoke("DTRBackgroundMovieFinished"); break;
    default: break;
  }
  zUI::DoHandleEvent(from, event, params);
}

// --- Pause classes ----------------------------------------------------------------------------

bool zScaleform::IsPauseMoviePlaying() {
  bool playing = false;
  ForEachMovieOfScene([&](zScaleform* m) { playing |= m->moviePlaying && m->Kind() == Vuva::MovieTypePause; });
  return playing;
}

void zScaleform::PauseMoviesForMenu(bool pause) {
  // Only normal movies are touched, so the pause menu, the pointer overlay and system messages
  // keep running over the halted game.
  ForEachMovieOfScene([pause](zScaleform* m) {
    if (m->Kind() != Vuva::MovieTypeNormal) return;
    if (pause)
      Coord()->PauseMovie(m);
    else
      Coord()->UnpauseMovie(m);
  });
}

void zScaleform::PauseMoviesForTRC(bool pause) {
  if (!globals.sceneCur) return;
  zUI** list = nullptr;
  int count = 0;
  // This goes through the UI manager's list and not the scene's, and that list may hold null
  // entries and other element types.
  zUIMgrGetUIElementList(list, count);
  for (int i = 0; i < count; ++i) {
    if (!list[i] || list[i]->baseType != Util::RTTID_ScaleformPlayer) continue;
    auto* m = dynamic_cast<zScaleform*>(list[i]);
    // A failed cast is treated as the pointer kind, so the test below skips it and a null movie
    // never reaches the coordinator.
    const Vuva::MovieType kind = m ? m->Kind() : Vuva::MovieTypePointers;
    if (kind == Vuva::MovieTypePointers || kind == Vuva::MovieTypeSystem || kind == Vuva::MovieTypeLoadScreen) continue;
    Coord()->SetPausedByTRC(m, pause);
  }
}

// --- Shared state -----------------------------------------------------------------------------

namespace zScaleformNS {

char gMusicPlaying[128] = {};
char gSessionName[20] = {};
s32 sMenuStartScreen = 0;

namespace TempStr {
s32 kNumStrAlloc = 0;
char* idStr = nullptr;

// Rounds the request up to a power of two, so 5 strings take 8 slots. Growing takes a new block
// and does not copy the old strings, so pointers from Get must be fetched again and the text
// rewritten.
void AllocIfNeeded(int n) {
  if (n <= kNumStrAlloc) return;
  int slots = 1;
  while (slots < n) slots <<= 1;
  idStr = static_cast<char*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(slots * kTempStrSize), 0,
                                       eMemMgrTag_Scaleform));
  // A failed allocation leaves the count at zero, so Get returns null and the next call tries
  // again.
  kNumStrAlloc = idStr ? slots : 0;
}

char* Get(int i) { return idStr && i >= 0 && i < kNumStrAlloc ? idStr + i * kTempStrSize : nullptr; }
}  // namespace TempStr

void SceneInit() {
  globals.autoSaveRequestor = nullptr;
  zSaveDataNS::requestorID = 0;
  gMusicPlaying[0] = '\0';
  gSessionName[0] = '\0';
  // With the pointer and the count both cleared, the first AllocIfNeeded of the new scene takes a
  // fresh block.
  TempStr::idStr = nullptr;
  TempStr::kNumStrAlloc = 0;
}

VirtualKeyboardCallback virtualKeyboardCallback;

void VirtualKeyboardCallback::Closed(IO::CloseType type) {
  // DoUpdate sets the owner just before showing the keyboard; without one there is no movie to
  // answer.
  if (!owner) return;
  if (type == IO::CloseType_Success) {
    const char* text[] = {resultText};
    Scaleform::SFWrap_InvokeASFunc(owner, "_root.KeyboardString", 1, text);
  } else {
    Scaleform::SFWrap_InvokeASFunc(owner, "_root.KeyboardCancelled", 0, static_cast<const char**>(nullptr));
  }
}

void ScaleformEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast is unchecked. It holds because DoInit installs this wrapper on zScaleform objects,
  // and it must not be given to another type.
  static_cast<zScaleform*>(to)->DoHandleEvent(from, event, params);
}

}  // namespace zScaleformNS

// --- The player's profile ---------------------------------------------------------------------

namespace zScaleformKWOBNS {

bool IsGenderMale() {
  constexpr s32 kMale = 2;
  s32 gender = 0;
  s16 age = 0;
  // A missing profile also gives false, so false does not by itself mean that the player is
  // female.
  return zServices::Fitness().PlayerProfile(0, &gender, &age) && gender == kMale;
}

s16 GetPlayerAge() {
  s32 gender = 0;
  s16 age = 0;
  // Zero stands for no profile, so callers should not take it as a real age.
  return zServices::Fitness().PlayerProfile(0, &gender, &age) ? age : 0;
}

}  // namespace zScaleformKWOBNS
