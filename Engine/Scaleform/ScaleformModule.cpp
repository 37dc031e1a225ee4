/*
 * Drives the movies from the module callbacks and the frame's Flash hook. Startup fetches the
 * coordinator, listens for player state and installs the drawing and save hooks. Update then walks
 * the views, settles each one's viewport, feeds its waiting calls into the kit view and advances
 * it, and hands the movie switch to the graphics channel. Display later draws the views whose
 * viewnum matches the requested target. The two halves meet in the view's flags: loaded,
 * firstUpdate, renderMovie and cleared, as Update leaves them, decide what Display may draw.
 */
#include "Engine/Scaleform/ScaleformModule.h"

#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/System/Globals.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Platform/GFx/GFxPlayer.h"

namespace Scaleform {

namespace {

ScaleformModule sfMod;
System::ModuleRegistrator sfModReg(&sfMod, "ScaleformModule");

void FlashDisplay(u64 mask) { scaleformModule->Display(mask); }

// The save data's space check tells every movie whether the slot's file is
// there.
static_assert(int{TRC::eSaveCheckEvent_Successful} == int{eSFEvent_CheckSaveSuccessful} &&
              int{TRC::eSaveCheckEvent_Failed} == int{eSFEvent_CheckSaveFailed});
void BroadcastSaveEvent(int event) { SFWrap_BroadcastEvent(static_cast<eSFEventType>(event)); }

bool IsTrue(const GFxValue& v) {
  if (v.IsBool()) return v.GetBool();
  return v.IsNumber() && v.GetNumber() != 0.0;
}

// The display index of a UI visibility mask; a texture uid stays itself.
u64 DisplayIndex(u64 viewNum) {
  // Single mask bits map to fixed indices, so 0x40 gives 2. Other values below 2^32, combined
  // masks included, give 4: 0x30 is 4, not 0 or 1. Larger values pass through and are matched
  // against a view's viewnum as texture uids.
  switch (viewNum) {
    case 0x10: return 0;
    case 0x20: return 1;
    case 0x40: return 2;
    case 0x80: return 3;
    case 0x10000000: return 5;
    default: return viewNum < (u64{1} << 32) ? 4 : viewNum;
  }
}

// Each path through Update that gets past its first check posts this once, including those that
// advance no view.
void PostSwitch(Coordinator* c) {
  Graphics::Channel::AutoMemberCommand<Coordinator>(c, &Coordinator::SwitchMovies);
}

// The driver's entry points that events call or set.
struct DriverCall {
  eSFEventType e;
  const char* set;   // set to argument 0 when available (null: none)
  const char* call;  // called when available (null: none)
};
// The first row with the event's type is used. TextboxSetMinutes, for example, stores argument 0
// in timerMinutes and then calls currentTimeChanged without arguments.
constexpr DriverCall kDriverCalls[] = {
    {eSFEvent_SetPlayerInControl, "_root.driver.playerWithControl", nullptr},
    {eSFEvent_SavingStarted, nullptr, "_root.driver.autosavingStart"},
    {eSFEvent_SavingFinished, nullptr, "_root.driver.autosavingStop"},
    {eSFEvent_TextboxOn, nullptr, "_root.driver.talkboxOn"},
    {eSFEvent_TextboxOff, nullptr, "_root.driver.talkboxOff"},
    {eSFEvent_TextboxRetract, nullptr, "_root.driver.talkboxRetract"},
    {eSFEvent_TextboxExpand, nullptr, "_root.driver.talkboxExpand"},
    {eSFEvent_TextboxSetString, "_root.driver.talkboxString", "_root.driver.talkboxStringUpdate"},
    {eSFEvent_TextboxSetCounter, "_root.driver.currentCounterNum", "_root.driver.currentCounterChanged"},
    {eSFEvent_TextboxSetTotalCounter, "_root.driver.totalCounterNum", "_root.driver.totalCounterChanged"},
    {eSFEvent_TextboxSetMinutes, "_root.driver.timerMinutes", "_root.driver.currentTimeChanged"},
    {eSFEvent_TextboxSetSeconds, "_root.driver.timerSeconds", "_root.driver.currentTimeChanged"},
    {eSFEvent_TextboxSetAnimationType, "_root.driver.tutorialAnimationsNum", nullptr},
    {eSFEvent_Initialize, nullptr, "_root.driver.initialize"},
    {eSFEvent_MovieFinished, nullptr, "_root.driver.movieFinished"},
    {eSFEvent_MovieCancelled, nullptr, "_root.driver.movieCancelled"},
};

// The switch takes the events whose arguments need their own treatment; the rest go to the table,
// and a type found in neither does nothing.
void ApplyEvent(GFxMovieView* mv, const SFEventNode& ev) {
  const bool hasArg = ev.numArgs > 0;
  switch (ev.e) {
    case eSFEvent_InvokeASFunc: mv->Invoke(ev.str, nullptr, ev.arg, ev.numArgs); return;
    case eSFEvent_SetASVar:
      if (hasArg) mv->SetVariable(ev.str, ev.arg[0], GFxMovie::SV_Sticky);
      return;
    case eSFEvent_SetASArray:
      mv->SetVariableArray(GFxMovie::SA_Value, ev.str, 0, ev.arg, ev.numArgs, GFxMovie::SV_Sticky);
      return;
    case eSFEvent_TextboxSetType:  // set even where the driver has no such variable yet
      if (hasArg) mv->SetVariable("_root.driver.talkboxType", ev.arg[0], GFxMovie::SV_Sticky);
      return;
    case eSFEvent_SetUserLoggedIn:
      if (hasArg && mv->IsAvailable("_root.driver.profileDetected")) {
        GFxValue flags[4];
        // Four flags are written whatever the argument count. With two arguments, flags 2 and 3
        // are false, and the index test keeps the read inside arg.
        for (unsigned i = 0; i < 4; ++i) flags[i].SetBoolean(i < ev.numArgs && IsTrue(ev.arg[i]));
        mv->SetVariableArray(GFxMovie::SA_Value, "_root.driver.profileDetected", 0, flags, 4, GFxMovie::SV_Sticky);
      }
      return;
    case eSFEvent_SetStorageDeviceSelected:
      if (hasArg && mv->IsAvailable("_root.driver.storageDeviceDetected"))
        mv->SetVariable("_root.driver.storageDeviceDetected", GFxValue(IsTrue(ev.arg[0])), GFxMovie::SV_Sticky);
      return;
    case eSFEvent_CheckSaveSuccessful:
    case eSFEvent_CheckSaveFailed:
      if (mv->IsAvailable("_root.driver.setSavedDataDetected")) {
        const GFxValue found(ev.e == eSFEvent_CheckSaveSuccessful);
        mv->Invoke("_root.driver.setSavedDataDetected", nullptr, &found, 1);
      }
      return;
    default: break;
  }
  for (const DriverCall& d : kDriverCalls) {
    if (d.e != ev.e) continue;
    if (d.set) {
      // Leaves before the call below, so the driver is not told of a change that carried no value.
      if (!hasArg) return;  // nothing to set
      // The variable is set before the call so that the called function finds the new value. The
      // two paths are tested separately, as a driver may have just one of them.
      if (mv->IsAvailable(d.set)) mv->SetVariable(d.set, ev.arg[0], GFxMovie::SV_Sticky);
    }
    if (d.call && mv->IsAvailable(d.call)) mv->Invoke(d.call, nullptr, nullptr, 0);
    return;
  }
}

}  // namespace

ScaleformModule* scaleformModule = &sfMod;

ScaleformModule::ScaleformModule() {
  events.stage[2] = EventBit(EventType::Startup) | EventBit(EventType::RenderStartup) | EventBit(EventType::SwapUpdate);
  events.stage[3] = EventBit(EventType::Update);
}

void ScaleformModule::Startup(int) {
  coordinator = Coordinator::GetCoord();
  // From here on curState follows the player through SFPlayerStateChanged; until a state arrives
  // it stays stopped and Update does nothing.
  coordinator->AddListener(this);
  // The current hooks are read, changed and written back, so hooks set by others survive.
  Graphics::FrameHooks hooks = Graphics::GetFrameHooks();
  hooks.flashDisplay = FlashDisplay;
  Graphics::SetFrameHooks(hooks);
  TRC::SetSaveEventBroadcast(BroadcastSaveEvent);
}

void ScaleformModule::SwapUpdate(int) {
  if (curState != eState_Stopped) firstFrame = false;
}

void ScaleformModule::Update(int) {
  if (curState == eState_Stopped || !coordinator || !coordinator->IsEnabled()) return;
  Coordinator* c = coordinator;
  // While this count is not zero the step goes to the cleanup alone: no view is walked, and queued
  // calls stay where they are.
  if (c->numUpdULMovies) {
    c->CleanupMovies();
    PostSwitch(c);
    return;
  }
  if (firstFrame) {
    PostSwitch(c);
    return;
  }
  bool collect = c->forceGarbageCollect;
  // Counts the steps that reach the walk. A forced collection comes when the count passes 54000,
  // unless one was requested earlier.
  if (++c->forceGarbageCollectFrames > kFramesBetweenCollections) collect = true;
  // The state is tested before each view, so a change to unloading ends the walk at the next one.
  while (curState != eState_Unloading) {
    ViewNode* v = c->GetNextMovie(eSFBuffer_Update);
    if (!v) break;
    // Clearing loaded makes the stop happen once and keeps Display away from the view.
    if (v->destroyed && v->loaded) {
      c->GetSFGraphics()->GraphicsStopMovie(v);
      v->loaded = false;
      continue;
    }
    // A paused view is left here or just below, before its events are touched, so calls already
    // queued wait until it resumes. Running again clears pauseCaughtUp.
    if (!v->loaded || (v->paused && v->pauseCaughtUp) || !v->pMovieUpd) continue;
    if (v->paused) {
      v->pauseCaughtUp = true;
      continue;
    }
    if (v->pausedByTRC) continue;
    v->pauseCaughtUp = false;
    GFxMovieView* mv = v->pMovieUpd;
    // The zero-time advance brings up the movie's first frame before queued calls look for its
    // variables; Display skips the view until then.
    if (v->firstUpdate) {
      mv->Advance(0.0f, 0);
      v->firstUpdate = false;
    }
    if (v->refreshViewport) {
      // A view without an owner, or whose owner reports an empty size, is not set up yet. If it
      // already renders, the request stays for the next step; otherwise it is dropped.
      const Graphics::Rect2D r = v->curJQAsset ? v->curJQAsset->RefreshViewport() : Graphics::Rect2D{};
      if (r.w != 0 && r.h != 0) {
        v->refreshViewport = false;
        v->renderMovie = true;
        v->RefreshViewport();
        mv->Advance(0.0f, 0);
        mv->SetVisible(true);
      } else {
        v->refreshViewport = v->renderMovie;
      }
    }
    // Comes after the refresh check above, so the refresh happens at the next update and not in
    // this one.
    if (v->refreshNextFrame) {
      v->refreshNextFrame = false;
      v->refreshViewport = true;
    }
    // Events are applied, freed and followed by the display-object changes before the advance, so
    // the new frame shows them. A cleared view still takes its calls but its time stands still.
    if (v->renderMovie) {
      ApplyEvents(v);
      v->CleanupPendingEvents();
      DirectAccess::UpdateDisplayObjects(v);
      if (!v->cleared) mv->Advance(Globals::ReadDT(), 2);
      if (collect) mv->ForceCollectGarbage();
    }
  }
  PostSwitch(c);
  // Reset only after a full walk; a request made before one of the early returns stays set for a
  // later step.
  if (collect) {
    c->forceGarbageCollect = false;
    c->forceGarbageCollectFrames = 0;
  }
}

// Replays the string calls first, because they were made before the kit view existed. The queued
// events are only read here; the caller must free them afterwards or they would be applied again.
void ScaleformModule::ApplyEvents(ViewNode* view) {
  GFxMovieView* mv = view->pMovieUpd;
  if (!mv) return;
  SFEventStringBackupList& backup = coordinator->backupStringEvents;
  while (SFEventStringBackupNode* b = backup.Get(view->curJQAsset)) {
    GFxValue args[SFEventStringBackupNode::kMaxArgs];
    for (int i = 0; i < b->numStringArgs; ++i) {
      if (b->funcStringArgs[i]) mv->CreateString(&args[i], b->funcStringArgs[i]);
      else args[i].SetNull();
    }
    mv->Invoke(b->funcString, nullptr, args, static_cast<unsigned>(b->numStringArgs));
    backup.Remove(b);
  }
  for (SFEventNode* ev : view->pendingEvents) ApplyEvent(mv, *ev);
}

void ScaleformModule::Display(unsigned long long viewNum) {
  if (!coordinator || !coordinator->IsEnabled()) return;
  const u64 dispIndex = DisplayIndex(viewNum);
  // With the player stopped or unloading, no movie is drawn, but the engine's own text still
  // appears over the full-screen UI, index 4.
  if (curState == eState_Stopped || curState == eState_Unloading) {
    if (dispIndex == 4) coordinator->DisplayCustomText();
    return;
  }
  bool drew = false;
  firstFrame = false;
  while (ViewNode* v = coordinator->GetNextMovie(eSFBuffer_Render)) {
    if (!v->loaded || !v->curJQAsset || !v->renderMovie || v->cleared || v->firstUpdate || v->viewnum != dispIndex ||
        !v->pMovieUpd)
      continue;
    if (v->viewportOffsetEnabled) {
      GViewport vp;
      v->pMovieUpd->GetViewport(&vp);
      // Computed from the stored left and top, not from the viewport just read, so the offset does
      // not add up over frames: left 100 and offset 20 give 120 at each draw.
      vp.Left = v->left + v->offsetX;
      vp.Top = v->top + v->offsetY;
      v->pMovieUpd->SetViewport(vp);
    }
    v->pMovieUpd->Display();
    drew = true;
  }
  // Rewinds the render walk for the next call, which may ask for another viewport or texture.
  coordinator->ResetViewIter(eSFBuffer_Render);
  if (dispIndex == 4) {
    coordinator->DisplayCustomText();
    drew = true;
  }
  // Drawing changes the hardware state behind the engine's back, so the defaults are set again and
  // the cached state is dropped.
  if (drew) {
    Graphics::RenderState::WiiSetDefaultStates(true);
    Graphics::RenderState::InvalidateCache(false);
  }
}

void ScaleformModule::DisplayCustomTextsOnly() {
  if (coordinator && coordinator->IsEnabled()) coordinator->DisplayCustomText();
}

}  // namespace Scaleform
