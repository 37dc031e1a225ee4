// Full-motion video requests. Two queues of at most 8 requests each: the
// full-screen movies, which the frame plays one after another before it
// draws anything else (each request's end callback plays its movie), and
// the background movies, which the game's movie player draws behind the UI
// and which commands pause, stop, rewind or forward. When a background
// movie with a dispatcher id stops, a stop notice is recorded on the render
// side; at the end of the render half the notices are handed to the update
// side (ug_movieStopList), where the game tells the objects.
//
//   Graphics::RenderMovie(PlayIt, "intro", 0, true, true, &rect, &rect, 0, nullptr, nullptr, 0);
//   Graphics::BackgroundMovieCommand(Graphics::eMoviePause, 0, nullptr, 0, false, 0);
//   for (int i = 0; i < Graphics::ug_movieStopCount; ++i) Tell(Graphics::ug_movieStopList[i].dispatcherID);
#pragma once

#include "Shared/Container/EmbeddedList.h"
#include "Platform/Types.h"

#include <cstddef>

struct BINK;

namespace Graphics {

struct D3DRECT {
  s32 x, y, w, h;
};

enum movieEndCode : s32 { eMovieEnd = 0, eMovieAborted = 1, eMovieAbortAll = 2 };

struct MovieData;
using MovieEndCallback = movieEndCode (*)(MovieData*);
using MovieDelayCallback = bool (*)();

// Longest movie name a request holds (it is kept whole and terminated): the
// longest path the movie player opens, so a UI image's movie path
// ("FMV\NTSC\<code>\<name>") and a background movie's name fit.
constexpr int kMovieNameLength = 63;

struct MovieData {
  char movie[kMovieNameLength + 1];
  BINK* hBink;
  MovieEndCallback cbFn;
  D3DRECT rect;
  D3DRECT dstRect;
  s32 surfaceIndex;
  s32 startFrameSmall;
  s32 startCountdown;
  u64 subtitlesID;
  u64 dispatcherID;
  bool fullscreen;
  bool skippable;
  bool last;
  u32 playIndex;  // 0: no movie
  u32 percentComplete;
  MovieDelayCallback delaycbFn;
  s32 setPause;      // pending background commands, -1: none
  s32 setFrame;
  s32 setFrameType;  // key-frame search: 0 backwards, 1 forwards
  EmbeddedListNode lnode;
};

class MovieQueue {
 public:
  static constexpr int kPoolSize = 8;
  using List = EmbeddedList<MovieData, offsetof(MovieData, lnode)>;

  // Every pool entry free, nothing playing.
  void Create();
  // The next free request, appended to the play list with a new play
  // index; null when all 8 are pending.
  MovieData* Add();
  // `playing` follows the head of the play list.
  void RenderFrameStep();
  // The request being played leaves the play list; nothing plays.
  void PlayStopped();
  // Every pending request leaves the play list, with a stop notice for each
  // with a dispatcher id when addEvents is set.
  void ClearQueue(bool addEvents);
  bool HasMovieRender() const { return playing.playIndex != 0; }
  bool HasMovieUpdate() const { return !playList.Empty(); }

  MovieData mpool[kPoolSize];
  List freeList;
  List playList;
  MovieData playing;

  static u32 s_playIndex;
};

extern MovieQueue movieQueueFullscreen;
extern MovieQueue movieQueueBackground;

struct MovieStopEvent {
  u64 dispatcherID;
  u32 playIndex;
  s32 percentComplete;
};

constexpr int kMovieStopCapacity = 8;
extern MovieStopEvent rg_movieStopList[kMovieStopCapacity];
extern s32 rg_movieStopCount;
extern MovieStopEvent ug_movieStopList[kMovieStopCapacity];
extern s32 ug_movieStopCount;

// The background movie's open movie, kept by the game's movie player while
// it plays one (null otherwise).
extern BINK* hBinkBackgroundMovie;

// Both queues empty (the render module's start-up).
void MovieRenderStartup();

// Queues a request: on the full-screen queue when fullScreen, else on the
// background one. Refused, with a report, when the queue already holds 8
// requests or the name is unsafe (a ".." folder, a leading '/' or '\') or
// longer than kMovieNameLength; a null name is taken as empty.
bool RenderMovie(MovieEndCallback cb, const char* movieName, u64 subtitlesID, bool fullScreen, bool skippable,
                 const D3DRECT* rect, const D3DRECT* dstRect, s32 startFrameSmall, BINK* hBink,
                 MovieDelayCallback delayCB, u64 dispatcherID);
// Empties the full-screen queue (no notices) or the background one (with notices).
void ClearMovieQueue(bool fullscreen);
// A countdown of 2 or more decreases by 1; any other value becomes 0.
void DoMovieStartCountdown(MovieData* movie);

// A command to the background movie (eMovieCommand values; others do nothing).
void BackgroundMovieCommand(int command, int n, const char* name, u64 subtitleUID, bool fromMemory,
                            u64 dispatcherID);
// Applies the pending pause, resume and key-frame jump to the background
// movie's open movie and clears them; nothing without an open movie.
void ApplyBackgroundMovieCommand();

namespace Movie {

void StepFullscreen();
void StepBackground();
void StopFullscreen();
void StopBackground();
void QueueClearedFullscreen();
MovieData* GetFullscreen();
MovieData* GetBackground();
// true: whether a full-screen movie plays now; false: whether one is pending.
bool HasFullscreen(bool render);
// Lets the game's player release the background movie while a full-screen
// movie plays, remembering its frame so that it resumes there later.
void DeallocBackground();
// false only for a viewport other than the UI one while a background movie plays.
bool BackgroundCheck(int viewportIndex);
// The render side's stop notices become the update side's.
void PropagateStopEvents();
// The frame's first step: the queues follow their heads, and the
// full-screen movies play until none is left or one must wait.
void PlayFullscreenMovies();

// Whether a movie name may be queued (see RenderMovie).
bool IsSafeName(const char* name);
// The file of a movie: the content root, "FMV/", the name and ".BIK".
// False (with a report, out empty) for an unsafe name or a path longer than
// the buffer.
bool FilePath(const char* name, char* out, int size);

}  // namespace Movie

}  // namespace Graphics
