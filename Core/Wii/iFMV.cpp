/*
 * Plays Bink movies either in a blocking loop that owns the screen or as one step per rendered
 * frame. Both ways start in iFMVPlayStartInternal, which borrows the memory block, opens the
 * movie, builds its textures and computes the scale. Both end in the same order: textures freed,
 * movie closed, block given back. They share one allocator, one texture set in bg and one scale,
 * so there is room for a single movie at a time. The system-message handler records a flag, which
 * the next background step turns into a pause.
 */
#include "Core/Wii/iFMV.h"

#include "Core/x/xGameHost.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xstransvc.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/System/Module.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/World/Entity.h"
#include "Platform/AX/AX.h"
#include "Platform/Bink/Bink.h"
#include "Platform/DVD/DVD.h"
#include "Platform/GX/GX.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kBinkMemory = 0x240000;  // 2.25 MB borrowed for one movie
// Bink keeps no frame buffers of its own here: the texture set supplies them and
// BinkRegisterFrameBuffers hands them over.
constexpr u32 kOpenFlags = BINKSNDTRACK | BINKNOFRAMEBUFFERS;
constexpr int kOpenTries = 100;
// With the terminator this fills the 64-byte path buffers. ".BIK" takes four characters, so a name
// given to iFMVPlay may have 59.
constexpr int kMaxPath = 63;
constexpr float kSkipAfter = 0.3f;         // seconds before a release skips
constexpr float kNarrowHeight = 0.7895f;  // a 4:3 television's height scale
constexpr int kPadPorts = 4;
constexpr int kHomeButton = 0x20000;
constexpr int kAButton = 0x1000;
constexpr u32 kMovieFinished = 0x0638F016;  // "DTRBackgroundMovieFinished"
constexpr OSTime kFailWait = 200;

// The borrowed block, handed out from its top in multiples of 32 bytes.
Memory::StackAllocator binkStack;
// Non-null only while the block is on loan, so a second BinkDestroyAlloc does not restore it
// twice.
Domains::MemVolume* lender = nullptr;

bool sysMsgVisible = false;
bool skipMessage = false;
iFMVScale scale;
float alphaLevel = 1.0f;

// The background movie.
struct Background {
  // Null while no background movie is open.
  BINK* movie = nullptr;
  BINKTEXTURESET textures{};
  // The request number last acted on; 0 means that none is wanted. A different number in the queue
  // starts, replaces or stops the movie.
  u32 playIndex = 0;
  // Restarted on every paused step, so the subtitles do not jump ahead by the length of a pause.
  OSTime lastFrameTime = 0;
  // The pause state last applied for a system message. Comparing it with sysMsgVisible limits
  // BinkPause to the changes.
  bool trcPaused = false;
} bg;

// Bink's allocator. Sizes are rounded up to 32 bytes so that the next block stays aligned: 33
// bytes take 64. A request for 0 bytes, or for more than is left, gets null.
void* MemAlloc(u32 bytes) {
  const int size = static_cast<int>((bytes + 31u) & ~31u);
  if (size <= 0 || binkStack.Free() < size) return nullptr;
  return binkStack.Push(size);
}
// Single blocks are not given back. BinkClearAlloc empties the whole stack, and BinkDestroyAlloc
// drops it with the loan.
void MemFree(void*) {}

bool BinkBorrowAlloc() {
  Domains::DynaMemMgr* mgr = Domains::GetDynaMemMgr();
  lender = mgr ? mgr->GetVolume(Domains::MEMVOL_IDX_MAIN) : nullptr;
  void* block = lender ? lender->BorrowMemory(kBinkMemory) : nullptr;
  if (!block) {
    lender = nullptr;
    OSReport("FMV: the movie's %d bytes could not be borrowed\n", kBinkMemory);
    return false;
  }
  binkStack = Memory::StackAllocator(block, kBinkMemory);
  // The first block must start on a 32-byte boundary; MemAlloc's rounded sizes then keep the later
  // ones there.
  binkStack.PushAlign(32);
  return true;
}
// Starts again on the same loan. Whatever Bink got from the stack becomes invalid, so the movie
// must be closed first.
void BinkClearAlloc() {
  binkStack = Memory::StackAllocator(binkStack.buffer, kBinkMemory);
  binkStack.PushAlign(32);
}
// Must follow BinkClose, since the movie's own memory lies in the block being returned.
void BinkDestroyAlloc() {
  if (lender) lender->RestoreMemory();
  lender = nullptr;
  binkStack = Memory::StackAllocator();
}

// Refuses absolute paths, a colon anywhere and a component that is exactly "..": "FMV/../A.BIK" is
// refused, while "FMV/A..B.BIK" passes.
bool UnsafePath(const char* path) {
  if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return true;
  for (const char* p = path; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

void MovieFinishedToMovies() { xGameGetHost().EventToAllMovies(kMovieFinished); }

const GXRenderModeObj* RenderMode() { return Graphics::displayRenderMode; }
// Width and height fall back to 640 x 480 while no render mode is set.
float FrameWidth() { return RenderMode() ? RenderMode()->fbWidth : 640.0f; }
float FrameHeight() { return RenderMode() ? RenderMode()->efbHeight : 480.0f; }

// The smaller ratio is taken so that the whole picture fits. A 640 x 360 movie on a 640 x 480
// frame has the ratios 1.0 and 1.33, and 1.0 is used. The height correction is kept apart in
// heightScale.
void ComputeScale(const BINK* movie) {
  const float w = FrameWidth() / static_cast<float>(movie->Width);
  const float h = FrameHeight() / static_cast<float>(movie->Height);
  scale.videoAdjust = w < h ? w : h;
  scale.widthScale = 1.0f;
  scale.heightScale = SCGetAspectRatio() == 1 ? 1.0f : kNarrowHeight;
}

// Sets up a projection in pixels with the origin at the top left, replacing whatever matrices,
// viewport and culling the earlier drawing left behind.
void SetupViewportBeforeRender() {
  const float w = FrameWidth(), h = FrameHeight();
  GXSetCullMode(GX_CULL_NONE);
  Mtx44 ortho;
  C_MTXOrtho(ortho, 0.0f, h, 0.0f, w, 0.0f, -100.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
  GXSetScissor(0, 0, static_cast<u32>(w), static_cast<u32>(h));
  GXInvalidateVtxCache();
  // The decoder rewrites the same texture memory for each frame; texels still cached would show
  // parts of the previous picture.
  GXInvalidateTexAll();
}

void Show_frame(BINK* movie, BINKTEXTURESET* set) {
  SetupViewportBeforeRender();
  const float sx = scale.widthScale * scale.videoAdjust;
  const float sy = scale.heightScale * scale.videoAdjust;
  // Half the unused space goes on each side. A 640 x 360 movie at scale 1 on a 640 x 480 frame
  // starts at x 0, y 60; with the 4:3 height scale it is about 284 lines high and starts near y
  // 98.
  const float x = (FrameWidth() - static_cast<float>(movie->Width) * sx) / 2.0f;
  const float y = (FrameHeight() - static_cast<float>(movie->Height) * sy) / 2.0f;
  Draw_Bink_textures(set, movie->Width, movie->Height, x, y, sx, sy, alphaLevel);
}

// Shows the buffer just copied and waits for the retrace before making the other one the next
// target, so the next copy does not land in the buffer on screen.
void SwapFrameBuffer() {
  VISetNextFrameBuffer(Graphics::WiiCurrentBuffer);
  // iFMVPlayStartInternal sets the counter to 1, so the first swap of a full-screen movie brings
  // it to 0 and turns the screen on.
  if (Graphics::WiiBlankFrames > 0) {
    // The cleared picture into both buffers, twice, then the screen on.
    for (int i = 0; i < 2; ++i) {
      GXCopyDisp(Graphics::WiiFrameBuffer1, GX_TRUE);
      GXCopyDisp(Graphics::WiiFrameBuffer2, GX_TRUE);
    }
    if (--Graphics::WiiBlankFrames == 0) VISetBlack(FALSE);
  }
  VIFlush();
  VIWaitForRetrace();
  Graphics::WiiCurrentBuffer = Graphics::OtherFrameBuffer(Graphics::WiiCurrentBuffer);
}

void CopyToFrameBuffer(bool swap) {
  GXSetZMode(GX_FALSE, GX_LEQUAL, GX_FALSE);
  GXSetColorUpdate(GX_TRUE);
  GXCopyDisp(Graphics::WiiCurrentBuffer, GX_TRUE);
  // The graphics processor must finish the copy before the swap can put this buffer on screen.
  GXDrawDone();
  if (swap) SwapFrameBuffer();
}

// Decodes the current frame, catching up with the frames Bink says are late;
// answers how many frames were decoded.
int DecodeFrame(BINK* movie) {
  // The current frame counts even when none is late. With two late frames the answer is 3, by
  // which the full-screen player moves its subtitles on.
  int decoded = 1;
  BinkDoFrame(movie);
  while (BinkShouldSkip(movie)) {
    BinkNextFrame(movie);
    BinkDoFrame(movie);
    ++decoded;
  }
  return decoded;
}

// The blocking player holds up the normal frame loop, so it has to step the pads itself or the
// buttons would never change.
void RunPadModules() {
  if (System::Module* pads = System::ModuleRegistrator::Find("IO::PadModule")) {
    pads->StepBegin(0);
    pads->Update(0);
  }
}

// Closes the movie and clears the shared handle so that the renderer is not left with a closed
// movie. The request queue, bg.playIndex and the home menu are left to the caller. Does nothing
// when no movie is open.
void EndBackground() {
  if (!bg.movie) return;
  Free_Bink_textures(&bg.textures);
  BinkClose(bg.movie);
  bg.movie = nullptr;
  Graphics::hBinkBackgroundMovie = nullptr;
  xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(nullptr));
  xGameGetHost().SetBackgroundMoviePlaying(false);
  BinkDestroyAlloc();
}

int PlayWithTrack(const char* path, u32 track, bool skippable) {
  xGameHost& host = xGameGetHost();
  host.SetPadStatusUpdates(false);
  BINK* movie = iFMVPlayStartInternal(path, track);
  if (!movie) {
    OSSleepTicks(kFailWait);
    host.SetPadStatusUpdates(true);
    MovieFinishedToMovies();
    return 1;
  }
  BINKTEXTURESET& set = bg.textures;  // the full-screen player uses the same texture slot
  host.SetAllowUIInput(false);
  const OSTime start = OSGetTime();
  const float frameRate = host.CinematicFrameRate();
  // A may still be held from the press that started the movie. Only after a sample with A up does
  // a release count as a skip; the one flag serves all four ports.
  bool aSeenUp = false, skipped = false, aborted = false;
  for (;;) {
    if (skipped || aborted || TRC::IsShutdownInProgress()) break;
    if (TRC::DVDStateCheckDelayedError(nullptr, true) != TRC::WiiDVD_Ready) {
      TRC::SetWasFMVPlaying(true);
      aborted = true;
      break;
    }
    RunPadModules();
    // Measured by the clock from the start, so time spent in the home menu counts too.
    const float elapsed = static_cast<float>(OSGetTime() - start) / static_cast<float>(OS_TIMER_CLOCK);
    bool home = false;
    for (int port = 0; port < kPadPorts; ++port) {
      IO::Pad* pad = IO::GetPadFromPort(static_cast<unsigned>(port));
      if (!pad || !pad->istate.Connected()) continue;  // no sample this step: nothing to read
      const int flags = pad->istate.flags, changed = pad->istate.changed;
      // A changed bit that is now set is a press; one that is now clear is a release. Home acts on
      // the press, A on the release.
      if ((changed & kHomeButton) && (flags & kHomeButton)) home = true;
      if (!aSeenUp) {
        if (!(flags & kAButton)) aSeenUp = true;
      } else if (skippable && elapsed >= kSkipAfter && (changed & kAButton) && !(flags & kAButton)) {
        skipped = true;
      }
    }
    if (home) {
      // Picture and sound stand still while the home menu runs. A shutdown begun there ends the
      // movie as aborted.
      BinkPause(movie, 1);
      HomeMenu::homeMenuModule.forceActivate = true;
      HomeMenu::UpdateHomeMenu();
      BinkPause(movie, 0);
      if (TRC::IsShutdownInProgress()) {
        TRC::SetWasFMVPlaying(true);
        aborted = true;
        break;
      }
    }
    // The graphics processor may still be reading the textures that the decoder is about to
    // overwrite.
    Wait_for_Bink_textures(&set);
    const int decoded = DecodeFrame(movie);
    Show_frame(movie, &set);
    while (BinkWait(movie)) VIWaitForRetrace();
    // Subtitles advance by frames decoded, not by the clock, so they keep to the picture when
    // frames are dropped: 3 frames at 30 a second add 0.1 s. A rate of 0 or less is taken as 30.
    xSubTitlesUpdate(static_cast<float>(decoded) / (frameRate > 0.0f ? frameRate : 30.0f));
    if (Scaleform::scaleformModule) Scaleform::scaleformModule->DisplayCustomTextsOnly();
    xFMVRenderSkipMessage();
    CopyToFrameBuffer(true);
    // Bink counts frames from 1, so equality means the last one has been shown. The test comes
    // before BinkNextFrame, which would wrap round to the first frame.
    if (movie->FrameNum >= movie->Frames) break;
    BinkNextFrame(movie);
  }
  Free_Bink_textures(&set);
  iFMVClose(movie);
  BinkDestroyAlloc();
  xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(nullptr));
  host.SetPadStatusUpdates(true);
  MovieFinishedToMovies();
  host.SetAllowUIInput(true);
  return skipped || aborted ? 2 : 0;
}

}  // namespace

BINK* iFMVOpen(const char* path, u32 flags) {
  // The memory and sound hooks must be in place before BinkOpen, which allocates and opens the
  // sound through them.
  BinkSetMemory(MemAlloc, MemFree);
  if (!AIIsInit()) AIInit(nullptr);
  if (!AXIsInit()) AXInit();
  BinkSetSoundSystem(BinkOpenAX, 0);
  // A file that is not on the disc fails at once, so the retries below are spent only on files
  // that exist.
  if (DVDConvertPathToEntrynum(path) < 0) return nullptr;
  for (int i = 0; i < kOpenTries; ++i) {
    if (BINK* movie = BinkOpen(path, flags)) return movie;
    IO::DVDWrap::ForceTestReadDelayedError(path);
    if (TRC::IsShutdownInProgress()) break;
  }
  return nullptr;
}

void iFMVClose(BINK* movie) {
  if (movie) BinkClose(movie);
}

// On success the caller holds the textures, the open movie and the loan, and must release them in
// that order. On null all three have been released already.
BINK* iFMVPlayStartInternal(const char* path, u32 track) {
  if (!BinkBorrowAlloc()) {
    MovieFinishedToMovies();
    return nullptr;
  }
  BinkSetSoundTrack(1, &track);
  BINK* movie = iFMVOpen(path, kOpenFlags);
  if (movie) {
    bool has = false;
    // The open can succeed without the wanted track, so the movie's own track list is searched
    // afterwards.
    for (u32 i = 0; i < movie->NumTracks; ++i) has = has || movie->trackIDs[i] == track;
    if (!has) {
      iFMVClose(movie);
      // MemFree gives nothing back, so without this the second open would have only what the first
      // one left of the block.
      BinkClearAlloc();
      const u32 first = 0;
      BinkSetSoundTrack(1, &first);
      movie = iFMVOpen(path, kOpenFlags);
    }
  }
  if (!movie) {
    BinkDestroyAlloc();
    MovieFinishedToMovies();
    return nullptr;
  }
  BinkSetVolume(movie, track, xFMVGetBinkCompliantVolume());
  BINKTEXTURESET& set = bg.textures;
  std::memset(&set, 0, sizeof set);
  // Bink first describes the buffers it needs, Create_Bink_textures provides them, and registering
  // hands them to the movie. No frame can be decoded before that.
  BinkGetFrameBuffersInfo(movie, &set.bink_buffers);
  if (!Create_Bink_textures(&set)) {
    iFMVClose(movie);
    BinkDestroyAlloc();
    return nullptr;
  }
  BinkRegisterFrameBuffers(movie, &set.bink_buffers);
  ComputeScale(movie);
  Graphics::WiiBlankFrames = 1;
  return movie;
}

int iFMVPlay(const char* name, u32, float, bool skippable) {
  char path[kMaxPath + 1];
  const int n = name ? std::snprintf(path, sizeof path, "%s.BIK", name) : -1;
  // snprintf answers the length it wanted to write, so a value above 63 reveals a truncated path.
  if (n < 0 || n > kMaxPath || UnsafePath(path)) {
    OSReport("FMV: refused the movie \"%s\": the path is unsafe or longer than %d characters\n",
             name ? name : "(null)", kMaxPath);
    return 1;
  }
  // Checked before the host is touched, so a missing movie leaves sound and game state as they
  // were.
  if (DVDConvertPathToEntrynum(path) < 0) return 1;
  xGameHost& host = xGameGetHost();
  xFMVPauseSound(true);
  // The former value is put back whatever the result, a failed start included.
  const int ostrich = host.GetOstrich();
  host.SetOstrich(1);
  const int result = PlayWithTrack(path, xSTGetLocalizationEnum(), skippable);
  host.SetOstrich(ostrich);
  xFMVPauseSound(false);
  return result;
}

// One step of the background movie: take up a changed request, match the pause state, decode and
// draw, then end or move on. It does not swap buffers, as the picture is part of the renderer's
// frame.
void iFMVPlayBackground() {
  Graphics::MovieData* request = Graphics::Movie::GetBackground();
  xGameHost& host = xGameGetHost();
  // Comparing numbers instead of names also notices the same movie being requested again.
  if (request->playIndex != bg.playIndex) {
    if (bg.movie) {
      EndBackground();
      HomeMenu::homeMenuModule.Allow(true);
    }
    bg.playIndex = request->playIndex;
    if (bg.playIndex != 0) {
      char path[kMaxPath + 1];
      const int n = std::snprintf(path, sizeof path, "FMV/%s.BIK", request->movie);
      BINK* movie = n > 0 && n <= kMaxPath && !UnsafePath(path)
                        ? iFMVPlayStartInternal(path, xSTGetLocalizationEnum())
                        : nullptr;
      if (!movie) {
        Graphics::Movie::StopBackground();
        // Adopts the queue's number after the stop; otherwise the next frame could see a
        // difference and try the failed movie again.
        bg.playIndex = Graphics::Movie::GetBackground()->playIndex;
        return;
      }
      bg.movie = movie;
      Graphics::hBinkBackgroundMovie = movie;
      // The home menu stays barred while a background movie plays; replacing, stopping or
      // finishing the movie allows it again.
      HomeMenu::homeMenuModule.Allow(false);
      const void* subtitles =
          request->subtitlesID ? World::GetEntityManager()->FindAsset(request->subtitlesID) : nullptr;
      xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(subtitles));
      host.SetBackgroundMoviePlaying(true);
      bg.lastFrameTime = OSGetTime();
    }
  }
  BINK* movie = bg.movie;
  if (!movie) return;
  if (sysMsgVisible != bg.trcPaused) {
    BinkPause(movie, sysMsgVisible ? 1 : 0);
    bg.trcPaused = sysMsgVisible;
  }
  Wait_for_Bink_textures(&bg.textures);
  // Comes before movie->Paused is read, so a pause or resume made here counts in this step.
  Graphics::ApplyBackgroundMovieCommand();
  if (movie->Paused)
    bg.lastFrameTime = OSGetTime();
  else
    DecodeFrame(movie);
  // A paused movie is drawn too, from the textures of its last decoded frame.
  Show_frame(movie, &bg.textures);
  const u32 percent = movie->Frames ? movie->FrameNum * 100 / movie->Frames : 100;
  // A started movie reports at least 1: frame 1 of 300 works out at 0 and becomes 1, frame 150
  // gives 50. A movie without frames reports 100.
  request->percentComplete = percent < 1 ? 1 : percent;
  if (movie->FrameNum >= movie->Frames) {
    EndBackground();
    Graphics::Movie::StopBackground();
    bg.playIndex = Graphics::Movie::GetBackground()->playIndex;
    MovieFinishedToMovies();
    HomeMenu::homeMenuModule.Allow(true);
    return;
  }
  // Unlike the full-screen player this does not wait: while the next frame is not due, the step
  // ends and the same picture is drawn again next time.
  if (!movie->Paused && !BinkWait(movie)) {
    BinkNextFrame(movie);
    const OSTime now = OSGetTime();
    xSubTitlesUpdate(static_cast<float>(now - bg.lastFrameTime) / static_cast<float>(OS_TIMER_CLOCK));
    bg.lastFrameTime = now;
  }
}

void iFMVRegisterBackground() {
  // Starts from the hooks already set, so registering this one leaves the others in place.
  Graphics::FrameHooks hooks = Graphics::GetFrameHooks();
  hooks.playBackgroundMovie = iFMVPlayBackground;
  Graphics::SetFrameHooks(hooks);
}

// The movie itself pauses at the next background step. The full-screen player does not read this
// flag.
void iFMVHandleSystemMsg(bool visible) {
  sysMsgVisible = visible;
  if (visible) xSubTitlesHide();
}

bool iFMVSystemMsgVisible() { return sysMsgVisible; }

void xFMVPauseSound(bool) { (void)xGameGetHost().GameIsPaused(); }

int xFMVGetBinkCompliantVolume() {
  // Half volume, 0.5, gives 16384.
  return static_cast<int>(32768.0f * xGameGetHost().CinematicMasterVolume());
}

void xFMVSetSkipMessageEnabled(bool on) { skipMessage = on; }
bool xFMVSkipMessageEnabled() { return skipMessage; }
void xFMVRenderSkipMessage() {
  // The message shows only while speech recognition is active; it never is.
}

iFMVScale iFMVGetScale() { return scale; }
