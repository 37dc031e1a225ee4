// The coordinator's movie views: playing, stopping, pausing and feeding
// them on behalf of their owners.
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/CommandHandlers.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/OS/OS.h"

#include <new>

namespace Scaleform {

namespace {

// Movie blobs play, stop and ask about their owners' movies through this.
class BlobMovieHost : public World::ScaleformMovieHost {
 public:
  // Each call looks the coordinator up anew through GetCoord, so the host object holds no state
  // and needs no order of construction with the coordinator.
  void PlayMovie(const char* filename, World::ScaleformJQAsset* owner, const char* name, u64 viewnum,
                 const Graphics::Rect2D& rect, bool persist) override {
    Coordinator::GetCoord()->PlayMovie(filename, owner, name, viewnum, rect, persist);
  }
  void StopMovie(World::ScaleformJQAsset* owner) override { Coordinator::GetCoord()->StopMovie(owner); }
  bool IsDyingMovie(World::ScaleformJQAsset* owner) override { return Coordinator::GetCoord()->IsDyingMovie(owner); }
  bool IsDeadMovie(World::ScaleformJQAsset* owner) override { return Coordinator::GetCoord()->IsDeadMovie(owner); }
};
BlobMovieHost gBlobMovieHost;

// Plain functions, because the render side takes function pointers; each finds the coordinator at
// the time of the call.
void PlayHook(ViewNode* view) { Coordinator::GetCoord()->GraphicsPlayMovie(view); }
void StopHook(ViewNode* view) { Coordinator::GetCoord()->GraphicsStopMovie(view); }
void ReleasesHook() { Coordinator::GetCoord()->StopMoviesReleases(); }

// The overloads let QueueCall turn any of its argument types into kit values. Numbers are stored
// as doubles, so an int 3 becomes 3.0. The caller's out array must have room for n values.
void SetNumbers(GFxValue* out, unsigned n, const float* in) {
  for (unsigned i = 0; i < n; ++i) out[i].SetNumber(in[i]);
}
void SetNumbers(GFxValue* out, unsigned n, const int* in) {
  for (unsigned i = 0; i < n; ++i) out[i].SetNumber(static_cast<double>(in[i]));
}
void SetNumbers(GFxValue* out, unsigned n, const GFxValue* in) {
  for (unsigned i = 0; i < n; ++i) out[i] = in[i];
}

}  // namespace

// The render side's hooks are replaced outright, but the movie host is set only when there is
// none, so a host registered earlier stays in charge.
void Coordinator::InstallViewHooks() {
  Graphics::FlashHostHooks h;
  h.graphicsPlayMovie = PlayHook;
  h.graphicsStopMovie = StopHook;
  h.stopMoviesReleases = ReleasesHook;
  Graphics::SetFlashHostHooks(h);
  if (!World::GetScaleformMovieHost()) World::SetScaleformMovieHost(&gBlobMovieHost);
}

// Default hooks clear the render side's pointers. The host is taken back only if it is still this
// one, so another's registration survives.
void Coordinator::RemoveViewHooks() {
  Graphics::SetFlashHostHooks(Graphics::FlashHostHooks());
  if (World::GetScaleformMovieHost() == &gBlobMovieHost) World::SetScaleformMovieHost(nullptr);
}

// --- Finding views ---------------------------------------------------------------------------

ViewNode* Coordinator::GetNextMovie(eSFBufferType) {
  // The walk ends at the tail or on a cursor that was never placed, and nothing is walked while
  // firstMovie holds. The type is ignored, since both sides move the same cursor.
  if (firstMovie || viewIterRend == viewTail || viewIterRend.node == nullptr) return nullptr;
  ViewNode* v = *viewIterRend;
  // The cursor moves on before the view is handed out, so the next call continues from the
  // following view.
  ++viewIterRend;
  return v;
}

// Needed before each full walk: the cursor otherwise stays where the last walk left it.
void Coordinator::ResetViewIter(eSFBufferType) {
  if (!firstMovie) viewIterRend = pMovieViews.Begin();
}

ViewNode* Coordinator::GetMovie(const GFxMovieView* movieView) {
  // A null argument must be turned away here, or it would match the first view that has no movie
  // view yet.
  if (firstMovie || !movieView) return nullptr;
  for (ViewNode* v : pMovieViews)
    if (v->pMovieUpd == movieView) return v;
  return nullptr;
}

ViewNode* Coordinator::GetMovieByAsset(const World::ScaleformJQAsset* owner) {
  // Released views stay in the list with a null owner, so a null owner would otherwise find one of
  // them. Views marked destroyed are still found; LiveView filters those out.
  if (firstMovie || !owner) return nullptr;
  for (ViewNode* v : pMovieViews)
    if (v->curJQAsset == owner) return v;
  return nullptr;
}

ViewNode* Coordinator::LiveView(World::ScaleformJQAsset* owner) {
  ViewNode* v = GetMovieByAsset(owner);
  return v && !v->destroyed ? v : nullptr;
}

// --- Playing and stopping ------------------------------------------------------------------------

void Coordinator::PlayMovie(const char* filename, World::ScaleformJQAsset* owner, const char*,
                            unsigned long long viewnum, const Graphics::Rect2D& dispRect, bool persist) {
  // One view per owner. A stopped view counts until its owner is cleared by GraphicsStopMovie, so
  // a play asked for in between is ignored.
  if (!owner || GetMovieByAsset(owner)) return;
  if (pMovieViews.Full()) {
    OSReport("Scaleform::Coordinator: %d movie views already; \"%s\" is not played\n", kMaxMovieViews,
             filename ? filename : "");
    return;
  }
  const int layer = owner->GetDisplayLayer();
  auto* view = new (Memory::GlobalHeap, eMemMgrTag_Scaleform) ViewNode;
  view->left = dispRect.x;
  view->top = dispRect.y;
  view->width = dispRect.w;
  view->height = dispRect.h;
  view->dispLayer = layer;
  view->curJQAsset = owner;
  view->viewnum = viewnum;
  // The result is not checked here: a view without a movie or definition still joins the list, and
  // GraphicsPlayMovie then returns before making anything for it.
  view->movie = GetMovieByFilename(filename);
  view->SetPersist(persist);
  // Skips views of the same or a higher layer, so equal layers keep the order they were played in.
  // With layers 5, 3, 3, 1 a new 3 goes in front of the 1.
  auto before = pMovieViews.Begin();
  while (before != pMovieViews.End() && (*before)->dispLayer >= layer) ++before;
  *pMovieViews.Insert(before) = view;
  // Comes last, since GraphicsPlayMovie reads the movie, size and viewnum filled in above.
  sfIntEnt->GraphicsPlayMovie(view);
}

void Coordinator::GraphicsPlayMovie(ViewNode* view) {
  if (!view || !view->movie || !view->movie->data) return;
  GFxMovieDef::MemoryParams params;
  params.Desc = GMemoryHeap::HeapDesc(0, 16, 0x2000, 0x2000, 0xFFFFFFFF, 0, 0, 0);
  params.HeapLimitMultiplier = 0.25f;
  // Both collection limits are as high as their type allows, so in practice neither a count of
  // roots nor of frames sets off a collection; ForceGarbageCollect asks for one directly.
  params.MaxCollectionRoots = 0xFFFFFFFF;
  params.FramesBetweenCollections = 0xFFFFFFFF;
  // The false leaves the first frame uninitialised at creation; firstUpdate is raised below for
  // the view's first update.
  GFxMovieView* mv = view->movie->data->CreateInstance(params, false);
  if (!mv) return;
  view->pMovieUpd = mv;
  mv->SetFSCommandHandler(fsHandler);
  mv->SetExternalInterface(eiHandler);
  mv->SetBackgroundAlpha(0.0f);
  mv->SetControllerCount(4);
  mv->SetMouseCursorCount(4);
  mv->SetViewScaleMode(GFxMovie::SM_NoScale);
  mv->SetViewAlignment(GFxMovie::Align_Center);
  // A view with a zero width or height is drawn only for viewnum 0 or 4, and then has its viewport
  // refreshed. So 0 by 480 with viewnum 2 is not drawn, while 640 by 480 is drawn whatever its
  // viewnum and keeps its rectangle.
  if (view->width == 0 || view->height == 0) {
    view->renderMovie = view->viewnum == 0 || view->viewnum == 4;
    view->refreshViewport = view->renderMovie;
  } else {
    view->renderMovie = true;
    view->refreshViewport = false;
  }
  view->RefreshViewport();
  view->loaded = true;
  view->firstUpdate = true;
  view->markedForRelease = false;
  // Lets the next StopAllMovies do its work again.
  moviesStopped = false;
}

// First half of a stop: the movie is hidden and the view marked destroyed, but it keeps its owner,
// so IsDyingMovie is true and queued calls are refused. GraphicsStopMovie does the second half.
void Coordinator::StopMovie(World::ScaleformJQAsset* owner) {
  ViewNode* view = GetMovieByAsset(owner);
  if (!view) return;
  if (view->pMovieUpd) view->pMovieUpd->SetVisible(false);
  owner->StopMovie();
  view->destroyed = true;
}

void Coordinator::GraphicsStopMovie(ViewNode* view) {
  if (!view) return;
  view->ReleaseMovieView();
  // The saved calls are filed under the owner, so they must go before the owner is cleared. After
  // that IsDeadMovie is true for it.
  backupStringEvents.Remove(view->curJQAsset);
  view->curJQAsset = nullptr;
}

void Coordinator::StopAllMovies() {
  // A repeated call does nothing until GraphicsPlayMovie has started another movie.
  if (moviesStopped || firstMovie) return;
  ChangeSFPlayerState(eState_Unloading);
  moviesStopped = true;
  Graphics::SceneGraph::ToggleRendering(true);
  for (ViewNode* v : pMovieViews) {
    // Persistent views play on untouched. The others are only hidden and marked here;
    // StopMoviesReleases frees their movies later.
    if (v->persist) continue;
    v->loaded = false;
    v->markedForRelease = true;
    if (v->pMovieUpd) v->pMovieUpd->SetVisible(false);
    if (v->curJQAsset) v->curJQAsset->StopMovie();
  }
  if (!pMovieViews.Empty()) sfIntEnt->StopMoviesReleases();
}

void Coordinator::StopMoviesReleases() {
  for (ViewNode* v : pMovieViews) {
    if (!v->markedForRelease) continue;
    // Clips are cleaned up while the movie view still exists, and the saved calls are removed
    // while the owner is still known.
    v->CleanupMovieClips();
    v->ReleaseMovieView();
    backupStringEvents.Remove(v->curJQAsset);
    v->curJQAsset = nullptr;
  }
  // Puts the shared cursor at the end, so GetNextMovie gives null until ResetViewIter.
  viewIterRend = viewTail;
}

// Must use the heap PlayMovie allocates the view from.
void Coordinator::DestroyView(ViewNode* view) { Memory::Delete(Memory::GlobalHeap, view); }

void Coordinator::PauseMovie(World::ScaleformJQAsset* owner) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->paused = true;
}
void Coordinator::UnpauseMovie(World::ScaleformJQAsset* owner) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->paused = false;
}
// Kept apart from the paused flag, so lifting one kind of pause leaves the other in force.
void Coordinator::SetPausedByTRC(World::ScaleformJQAsset* owner, bool trcPause) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->pausedByTRC = trcPause;
}
void Coordinator::ClearMovie(World::ScaleformJQAsset* owner) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->cleared = true;
}
void Coordinator::UnclearMovie(World::ScaleformJQAsset* owner) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->cleared = false;
}
// Acts at once rather than through the event queue, and does nothing before the movie view exists.
void Coordinator::ForceGarbageCollect(World::ScaleformJQAsset* owner) {
  ViewNode* v = GetMovieByAsset(owner);
  if (v && v->pMovieUpd) v->pMovieUpd->ForceCollectGarbage();
}

bool Coordinator::IsDyingMovie(World::ScaleformJQAsset* owner) {
  ViewNode* v = GetMovieByAsset(owner);
  return v && v->destroyed;
}

// Also true for an owner that never played, or whose play was refused because the list was full.
bool Coordinator::IsDeadMovie(World::ScaleformJQAsset* owner) { return GetMovieByAsset(owner) == nullptr; }

void Coordinator::RefreshViewports() {
  // Only raises a flag on each view; no viewport changes during this call.
  for (ViewNode* v : pMovieViews) v->refreshNextFrame = true;
}

void Coordinator::SetButtonState(World::ScaleformJQAsset* owner, unsigned char portNum, int buttonState,
                                 bool initState) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->SetButtonState(portNum, buttonState, initState);
}

void Coordinator::SetMouseState(World::ScaleformJQAsset* owner, unsigned int portNum, float x, float y,
                                int mouseButtonState) {
  if (ViewNode* v = GetMovieByAsset(owner)) v->SetMouseState(portNum, x, y, mouseButtonState);
}

// --- Queued calls ------------------------------------------------------------------------------------

template <class T>
void Coordinator::QueueCall(World::ScaleformJQAsset* owner, eSFEventType e, const char* path, unsigned numArgs,
                            const T* args) {
  // A call for an owner without a view, or with a dying one, is dropped without a report, as is
  // one whose event cannot be made.
  ViewNode* view = LiveView(owner);
  if (!view) return;
  SFEventNode* event = SFEventNode::Create(e, numArgs, path);
  if (!event) return;
  // Numbers are converted before returning, so the caller's array need not outlive the call;
  // SetASVariable relies on this when it passes the address of its own parameter.
  SetNumbers(event->arg, numArgs, args);
  view->AddPendingEvent(event);
}

void Coordinator::InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                               const float* args) {
  QueueCall(owner, eSFEvent_InvokeASFunc, funcName, numArgs, args);
}

void Coordinator::InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                               const int* args) {
  QueueCall(owner, eSFEvent_InvokeASFunc, funcName, numArgs, args);
}

void Coordinator::InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                               const GFxValue* args) {
  QueueCall(owner, eSFEvent_InvokeASFunc, funcName, numArgs, args);
}

void Coordinator::InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                               const char** args) {
  ViewNode* view = LiveView(owner);
  if (!view) return;
  SFEventNode* event = SFEventNode::Create(eSFEvent_InvokeASFunc, numArgs, funcName);
  if (!event) return;
  // Only the movie view can make the strings, while nulls need none. Without a movie, {null, "a"}
  // sets the null, then drops the event at "a" and saves all the arguments; a call with nulls
  // alone is queued as usual.
  for (unsigned i = 0; i < numArgs; ++i) {
    if (!args[i]) {
      event->arg[i].SetNull();
      continue;
    }
    if (!view->pMovieUpd) {  // the movie is not there yet: the whole call waits
      SFEventNode::Destroy(event);
      backupStringEvents.Add(owner, funcName, args, numArgs);
      return;
    }
    view->pMovieUpd->CreateString(&event->arg[i], args[i]);
  }
  view->AddPendingEvent(event);
}

void Coordinator::SetASVariable(World::ScaleformJQAsset* owner, const char* varName, float varValue) {
  QueueCall(owner, eSFEvent_SetASVar, varName, 1, &varValue);
}

// Unlike a string call, this never goes to the backup list: without a movie view the event carries
// its own text and is queued directly.
void Coordinator::SetASVariableString(World::ScaleformJQAsset* owner, const char* varName, const char* varValue) {
  ViewNode* view = LiveView(owner);
  if (!view) return;
  SFEventNode* event = SFEventNode::Create(eSFEvent_SetASVar, 1, varName);
  if (!event) return;
  if (!varValue) event->arg[0].SetNull();
  else if (view->pMovieUpd) view->pMovieUpd->CreateString(&event->arg[0], varValue);
  else event->SetOwnedString(0, varValue);  // the caller's text need not outlive the call
  view->AddPendingEvent(event);
}

void Coordinator::SetASArray(World::ScaleformJQAsset* owner, const char* varName, unsigned int numArgs,
                             const GFxValue* args) {
  QueueCall(owner, eSFEvent_SetASArray, varName, numArgs, args);
}

void Coordinator::BroadcastEvent(eSFEventType toEvent) {
  for (ViewNode* v : pMovieViews) {
    if (v->destroyed) continue;
    // Each view gets an event node of its own, as it goes into that view's queue. If one cannot be
    // made, only that view misses the event.
    if (SFEventNode* e = SFEventNode::Create(toEvent, 0, nullptr)) v->AddPendingEvent(e);
  }
}

}  // namespace Scaleform
