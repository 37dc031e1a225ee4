/*
 * Holds movie requests in two fixed-pool queues and plays the full-screen ones in a loop that
 * returns once none is left or one has to wait. A request moves from the free list to the play
 * list, and when it is at the head it is copied into `playing`; commands, progress and end
 * callbacks work on that copy, which its play index ties to the list entry. Background requests
 * that end leave stop notices, which are passed from the render side's list to the update side's.
 * MovieRenderStartup must run before the first request, because it links the pool entries into the
 * free lists.
 */
#include "Engine/Graphics/Movie.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/Bink/Bink.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>

namespace Graphics {

MovieQueue movieQueueFullscreen;
MovieQueue movieQueueBackground;
// One counter serves both queues, so until it wraps no two requests share an index.
u32 MovieQueue::s_playIndex = 1;

MovieStopEvent rg_movieStopList[kMovieStopCapacity];
s32 rg_movieStopCount = 0;
MovieStopEvent ug_movieStopList[kMovieStopCapacity];
s32 ug_movieStopCount = 0;

BINK* hBinkBackgroundMovie = nullptr;

DTRMovie* DTR_MOVIES[kDTRMovieCapacity] = {};
s32 nDTR_MOVIES = 0;
bool enableDTRMovies = false;
u8 globalsNoMovies = 0;

namespace {

// Notices beyond the capacity are dropped.
void AddStopNotice(u64 dispatcherID, u32 playIndex, s32 percent) {
  if (rg_movieStopCount >= kMovieStopCapacity) return;
  rg_movieStopList[rg_movieStopCount++] = MovieStopEvent{dispatcherID, playIndex, percent};
}

void Reinit(MovieQueue::List& list) {
  list.head.next = list.head.prev = &list.head;
  list.size = 0;
}

// Gives the end of the report sentence "the name is ...", or null for an accepted name. An empty
// name passes here; FilePath refuses it separately.
const char* UnsafeNameReason(const char* name) {
  if (std::strlen(name) > static_cast<size_t>(kMovieNameLength)) return "too long";
  if (name[0] == '/' || name[0] == '\\') return "not relative";
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    // Only a whole path component counts: "a/../b" is refused, while "a..b" passes.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return "leaves its folder";
    p = *end ? end + 1 : end;
  }
  return nullptr;
}

}  // namespace

// --- Queues -----------------------------------------------------------------------------

void MovieQueue::Create() {
  Reinit(freeList);
  Reinit(playList);
  for (MovieData& m : mpool) {
    // This also wipes the entry's list node, so it has to come before PushBack links it.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    freeList.PushBack(&m);
  }
  std::memset(static_cast<void*>(&playing), 0, sizeof playing);
}

MovieData* MovieQueue::Add() {
  if (freeList.Empty()) return nullptr;
  MovieData* m = *freeList.Begin();
  freeList.Remove(m);
  playList.PushBack(m);
  m->playIndex = s_playIndex++;
  if (s_playIndex == 0) s_playIndex = 1;  // 0 means no movie
  return m;
}

void MovieQueue::RenderFrameStep() {
  if (playList.Empty()) {
    playing.playIndex = 0;
    return;
  }
  MovieData* head = *playList.Begin();
  // Copied only when the head changes, so that the countdown, progress and pending commands
  // written to `playing` last from frame to frame.
  if (head->playIndex != playing.playIndex) playing = *head;
}

// If ClearQueue has already taken the request off the list, no entry matches and only the index is
// reset.
void MovieQueue::PlayStopped() {
  for (MovieData* m : playList)
    if (m->playIndex == playing.playIndex) {
      playList.Remove(m);
      freeList.PushBack(m);
      // The removed entry's links now belong to the free list, so the walk cannot go on from it.
      break;
    }
  playing.playIndex = 0;
}

// `playing` keeps its old request until the next RenderFrameStep, which copies the new head or
// sets the index to 0.
void MovieQueue::ClearQueue(bool addEvents) {
  while (!playList.Empty()) {
    MovieData* m = *playList.Begin();
    if (addEvents && m->dispatcherID != 0) {
      const bool isPlaying = playing.playIndex != 0 && m->playIndex == playing.playIndex;
      // Progress is read from `playing`, since the list entry still has the 0 it was queued with;
      // requests that never started report 0.
      AddStopNotice(m->dispatcherID, m->playIndex, isPlaying ? static_cast<s32>(playing.percentComplete) : 0);
    }
    playList.Remove(m);
    freeList.PushBack(m);
  }
}

void MovieRenderStartup() {
  movieQueueFullscreen.Create();
  movieQueueBackground.Create();
}

bool RenderMovie(MovieEndCallback cb, const char* movieName, u64 subtitlesID, bool fullScreen, bool skippable,
                 const D3DRECT* rect, const D3DRECT* dstRect, s32 startFrameSmall, BINK* hBink,
                 MovieDelayCallback delayCB, u64 dispatcherID) {
  const char* name = movieName ? movieName : "";
  if (const char* why = UnsafeNameReason(name)) {
    OSReport("Movie: \"%s\" refused: the name is %s\n", name, why);
    return false;
  }
  MovieQueue& queue = fullScreen ? movieQueueFullscreen : movieQueueBackground;
  MovieData* m = queue.Add();
  if (!m) {
    OSReport("Movie: the %s queue is full (%d movies); \"%s\" refused\n", fullScreen ? "full-screen" : "background",
             MovieQueue::kPoolSize, name);
    return false;
  }
  m->cbFn = cb;
  // The zeroed array supplies the terminator that the copy below leaves out.
  std::memset(m->movie, 0, sizeof m->movie);
  std::memcpy(m->movie, name, std::strlen(name));
  m->fullscreen = fullScreen;
  m->subtitlesID = subtitlesID;
  m->dispatcherID = dispatcherID;
  m->rect = rect ? *rect : D3DRECT{};
  m->dstRect = dstRect ? *dstRect : D3DRECT{};
  m->startFrameSmall = startFrameSmall;
  m->hBink = hBink;
  m->last = false;
  m->surfaceIndex = -1;
  // PlayFullscreenMovies spends one pass lowering this to 0, so the screen is cleared twice before
  // the end callback runs.
  m->startCountdown = 1;
  m->delaycbFn = delayCB;
  m->setPause = -1;
  m->setFrame = -1;
  m->setFrameType = 0;
  m->percentComplete = 0;
  m->skippable = skippable;
  return true;
}

void ClearMovieQueue(bool fullscreen) {
  if (fullscreen)
    movieQueueFullscreen.ClearQueue(false);
  else
    movieQueueBackground.ClearQueue(true);
}

void DoMovieStartCountdown(MovieData* movie) {
  movie->startCountdown = movie->startCountdown >= 2 ? movie->startCountdown - 1 : 0;
}

// --- Background commands ----------------------------------------------------------------

void BackgroundMovieCommand(int command, int n, const char* name, u64 subtitleUID, bool, u64 dispatcherID) {
  MovieData& m = movieQueueBackground.playing;
  const s32 current = hBinkBackgroundMovie ? static_cast<s32>(hBinkBackgroundMovie->FrameNum) : 1;
  switch (command) {
    case eMoviePlay:
      m.setPause = 0;
      break;
    case eMoviePause:
      m.setPause = 1;
      break;
    case eMovieStop:
      m.setPause = 1;
      m.setFrame = 1;
      m.setFrameType = 0;
      break;
    case eMovieRewind:
      // Kept at frame 1 or later: from frame 10, n = 4 gives 6 and n = 20 gives 1.
      m.setFrame = current - n > 1 ? current - n : 1;
      m.setFrameType = 0;
      break;
    case eMovieForward:
      m.setFrame = current + n;
      m.setFrameType = 1;
      break;
    case eMovieLoadAndPlay: {
      movieQueueBackground.ClearQueue(true);
      if (name && name[0]) {
        const D3DRECT screen{0, 0, 640, 480};
        RenderMovie(nullptr, name, subtitleUID, false, false, &screen, &screen, 0, nullptr, nullptr, dispatcherID);
      }
      // Stepping at once puts the new request in `playing`, so commands that follow reach it; with
      // no name, or a refused one, the list is empty and nothing plays.
      movieQueueBackground.RenderFrameStep();
      break;
    }
    default:
      break;
  }
}

void ApplyBackgroundMovieCommand() {
  BINK* bink = hBinkBackgroundMovie;
  // Commands stay pending in `playing` until a movie is open, unless a new head overwrites them
  // first.
  if (!bink) return;
  MovieData& m = movieQueueBackground.playing;
  // A resume comes before the jump and a pause after it, so a stop, which sets both, goes to frame
  // 1 and then pauses.
  if (m.setPause == 0) BinkPause(bink, 0);
  if (m.setFrame > 0) {
    const u32 key = BinkGetKeyFrame(bink, static_cast<u32>(m.setFrame), m.setFrameType);
    BinkGoto(bink, key, 0);
  }
  if (m.setPause == 1) BinkPause(bink, 1);
  m.setPause = -1;
  m.setFrame = -1;
}

// --- The frame's movie steps ------------------------------------------------------------

namespace Movie {

void StepFullscreen() { movieQueueFullscreen.RenderFrameStep(); }
void StepBackground() { movieQueueBackground.RenderFrameStep(); }
void StopFullscreen() { movieQueueFullscreen.PlayStopped(); }

void StopBackground() {
  const MovieData& m = movieQueueBackground.playing;
  // The notice must be taken before PlayStopped, which zeroes the play index.
  if (m.playIndex != 0 && m.dispatcherID != 0)
    AddStopNotice(m.dispatcherID, m.playIndex, static_cast<s32>(m.percentComplete));
  movieQueueBackground.PlayStopped();
}

void QueueClearedFullscreen() { movieQueueFullscreen.ClearQueue(false); }
MovieData* GetFullscreen() { return &movieQueueFullscreen.playing; }
MovieData* GetBackground() { return &movieQueueBackground.playing; }

bool HasFullscreen(bool render) {
  return render ? movieQueueFullscreen.HasMovieRender() : movieQueueFullscreen.HasMovieUpdate();
}

void DeallocBackground() {
  MovieData& m = movieQueueBackground.playing;
  if (m.playIndex == 0 || !hBinkBackgroundMovie) return;
  // The frame is saved as a pending jump before the hook runs, as the hook may release the movie.
  m.setFrame = static_cast<s32>(hBinkBackgroundMovie->FrameNum);
  m.setFrameType = 0;
  const u32 index = m.playIndex;
  // The hook sees no background movie while the index is 0. Restoring it afterwards keeps
  // RenderFrameStep from copying the request afresh and losing the saved frame.
  m.playIndex = 0;
  if (GetFrameHooks().playBackgroundMovie) GetFrameHooks().playBackgroundMovie();
  m.playIndex = index;
}

bool BackgroundCheck(int viewportIndex) {
  return !(movieQueueBackground.playing.playIndex != 0 && viewportIndex != Viewport::VIEWPORT_UI);
}

void PropagateStopEvents() {
  // The update side's previous notices are replaced, not added to, so they have to be read before
  // the next call.
  std::memcpy(ug_movieStopList, rg_movieStopList, sizeof ug_movieStopList);
  ug_movieStopCount = rg_movieStopCount;
  rg_movieStopCount = 0;
}

void PlayFullscreenMovies() {
  StepFullscreen();
  StepBackground();
  // This points at `playing` itself, so each StepFullscreen below changes what the loop sees.
  MovieData* m = GetFullscreen();
  if (m->playIndex != 0) DeallocBackground();
  while (m->playIndex != 0) {
    Display::ClearForFMV();
    if (m->startCountdown != 0) {
      DoMovieStartCountdown(m);
      continue;
    }
    // A waiting movie stays at the head with its countdown at 0, so the next call asks the delay
    // callback again straight away.
    if (m->delaycbFn && m->delaycbFn()) break;
    const movieEndCode end = m->cbFn ? m->cbFn(m) : eMovieEnd;
    // Any other code, eMovieAborted included, drops just this request and the next one plays.
    if (end == eMovieAbortAll)
      QueueClearedFullscreen();
    else
      StopFullscreen();
    // Needed after clearing the queue too: only this step sets the index to 0 and ends the loop.
    StepFullscreen();
  }
}

bool IsSafeName(const char* name) { return name && !UnsafeNameReason(name); }

bool FilePath(const char* name, char* out, int size) {
  if (size > 0) out[0] = 0;
  const char* why = name ? UnsafeNameReason(name) : "missing";
  if (!why && !name[0]) why = "empty";
  if (why) {
    OSReport("Movie: no file for \"%s\": the name is %s\n", name ? name : "", why);
    return false;
  }
  const char* root = System::config->io.mediaIO.contentRoot;
  const int n = std::snprintf(out, static_cast<size_t>(size), "%s/FMV/%s.BIK", root, name);
  // snprintf returns the full length without the terminator: root "data" and name "intro" give 18
  // characters, so a size of 18 fails and 19 fits.
  if (n < 0 || n >= size) {
    OSReport("Movie: the file name of \"%s\" does not fit %d characters\n", name, size - 1);
    if (size > 0) out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace Movie

}  // namespace Graphics
