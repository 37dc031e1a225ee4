/*
 * Builds FMOD over one memory block at start-up, ticks it once an update and tears it down when
 * the program is forced to exit. Volumes reach FMOD by category name: "music" and "SFX" get master
 * volume times fadeFraction times dialogDuckingFraction, so a change to any factor has to send the
 * product again. Events are found by walking an index path through a project's groups, then
 * started by Play. Assets sit in a dense list, each keeping its own slot number, and Update walks
 * that list for positions. FMOD reads its data through four callbacks that turn its requests into
 * aligned disc reads.
 */
#include "Game/Sound/zSoundModule.h"

#include "Core/x/xJQEntity.h"
#include "Core/x/xutil.h"
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundFollower.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

bool zSoundModule::muteByFMV = false;
FMOD::EventSystem* zSoundModule::fmodEventSystem = nullptr;
FMOD::System* zSoundModule::fmodSystem = nullptr;

namespace {

// Defined ahead of the registrator below: objects in one source file are constructed in order, so
// the module exists before its address is handed over.
zSoundModule soundModule;
System::ModuleRegistrator soundModuleReg(&soundModule, "SoundModule");

// The update's memory that it paused the master after a disc-error screen.
bool pausedAfterDiscError = false;

// The game's categories, which pauses, mutes and fades reach (the UI ones never).
constexpr const char* kGameCategories[] = {"music", "dialog", "SFX"};
constexpr char kMusicProject[] = "MUSCs";

// Event path bits.
constexpr int kGroupEntry = 0x8000;
// Marks a music entry. GetEvent strips it along with the other entry flag before it uses the
// index, while Play tests it on the unstripped path.
constexpr int kMusicEntry = 0x10000;
// Removed from an entry before it is read: 0x18002 becomes 0x8002, which is sub-group 2.
constexpr int kEntryFlags = 0x10000 | 0x20000;
// Stripped from event entries, so 0x01000005 means event 5 of the current group.
constexpr int kEventFlag = 0x01000000;

// Yields a handle for reading or setting an event's data, not an instance to play.
constexpr FMOD_EVENT_MODE kInfoMode = FMOD_EVENT_INFOONLY | FMOD_EVENT_ERROR_ON_DISKACCESS;  // 6
// With this flag FMOD fails a lookup that would have to load from disc instead of stalling the
// frame, so an event's bank data must be loaded before it is played.
constexpr FMOD_EVENT_MODE kPlayMode = FMOD_EVENT_ERROR_ON_DISKACCESS;                        // 2

// False while no scene is current, so callers then take their in-game path.
bool InMenuScene() { return globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID; }

// The remote speakers play nothing of the game's.
void NoRemoteSpeaker(int, bool) {}

// A disc file the kit reads, with the 32-byte buffer for a read's unaligned
// tail: the callbacks touch nothing but this record and the disc wrapper.
struct SoundFile : IO::FileHandleData {
  alignas(32) u8 scratch[32];
};

}  // namespace

zSoundModule& GlobalGetSoundModule() { return soundModule; }

zSoundModule::zSoundModule() {
  // Subscribes to the three events in stage 2 alone. The constructor runs during static
  // initialization, so it makes no FMOD call; that waits for RenderStartup.
  events.stage[2] = EventBit(EventType::Shutdown) | EventBit(EventType::Update) | EventBit(EventType::RenderStartup);
}

// Guards the calls that start or change something. It turns false as soon as a forced exit is
// requested, while the FMOD objects still exist until the next Update releases them.
bool zSoundModule::KitUsable() const { return !System::gSysForceExit && fmodEventSystem; }

// Looser than KitUsable: it stays true between the exit request and the actual release, so owners
// of running events can still stop them or drop their callbacks in that gap.
bool zSoundModule::EventsLive() { return fmodEventSystem && !System::gSoundReadyToExit; }

// --- Start-up, update and shutdown ---------------------------------------------------------

void zSoundModule::RenderStartup(int phase) {
  // soundMemory is tested as well because a start that failed after the allocation leaves the
  // block held with no event system; Shutdown frees it here.
  if (fmodEventSystem || soundMemory) Shutdown(phase);  // a second start begins from nothing
  // fadeFraction is not set here. On a first start it is 0, so a music or SFX volume set before
  // any fade is sent to FMOD as 0.
  masterVolumeMusic = masterVolumeSFX = masterVolumeCine = masterVolumeDialog = 1.0f;
  masterVolumeChanged = false;
  IsAllSoundbanksPreloaded = false;

  registeredSoundAssetList.reset();
  registeredSoundAssetList.emplace(Memory::GlobalHeap, eMemMgrTag_Utils, kRegisteredBlock);
  g_soundEventManager.Init();

  soundMemory = Memory::AllocPhysicalMemory(kSoundMemorySize, eMemMgrTag_Sound, 16, Memory::PHYS_MEM_SECONDARY);
  // FMOD must be given its memory pool before any of its objects is created, since the event
  // system is allocated from it.
  FMOD_RESULT r = FMOD_Memory_Initialize(soundMemory, static_cast<int>(kSoundMemorySize), nullptr, nullptr, nullptr,
                                         FMOD_MEMORY_ALL);
  FMOD::EventSystem* es = nullptr;
  if (r == FMOD_OK) r = FMOD_EventSystem_Create(&es);
  // Both handles stay null on this path, so KitUsable answers false and later calls fall through
  // without sound.
  if (r != FMOD_OK || !es) {
    OSReport("sound: the audio kit did not start (result %d); the game plays no sound\n", r);
    return;
  }
  fmodEventSystem = es;
  es->getSystemObject(&fmodSystem);
  IO::PadNative::SetWiimoteSpeakerCB(NoRemoteSpeaker);

  if (fmodSystem) {
    // The speaker mode has to be chosen before init, because FMOD fixes its output format there.
    switch (SCGetSoundMode()) {
      case SC_SOUND_MODE_MONO:
        fmodSystem->setSpeakerMode(FMOD_SPEAKERMODE_MONO);
        break;
      case SC_SOUND_MODE_STEREO:
        fmodSystem->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
        break;
      case SC_SOUND_MODE_SURROUND:
        fmodSystem->setSpeakerMode(FMOD_SPEAKERMODE_PROLOGIC);
        break;
      default:
        break;  // the kit's own default
    }
  }
  FMOD_WII_INFO info{};
  info.dvdreadpriority = 1;
  info.muteremotespeakerifnosound = 1;
  info.audiolibsinitialized = 0;
  info.nmicrecording = 0;
  r = es->init(kMaxChannels, FMOD_INIT_NORMAL, &info, FMOD_EVENT_INIT_NORMAL);
  if (r != FMOD_OK) OSReport("sound: the audio kit's init answered %d\n", r);
  if (fmodSystem) {
    // The buffer size applies to streams opened from here on, and the callbacks to files opened
    // from here on, so both are set before any bank is loaded.
    fmodSystem->setStreamBufferSize(kStreamBufferSize, FMOD_TIMEUNIT_RAWBYTES);
    fmodSystem->setFileSystem(myopen, myclose, myread, myseek, nullptr, nullptr, -1);
  }

  const System::StartupConfig* config = System::config;
  char path[256];
  // Without a start-up configuration this gives "./media".
  std::snprintf(path, sizeof path, "%s%c%s", config ? config->io.mediaIO.contentRoot : ".",
                config ? config->io.mediaIO.pathDelim : '/', "media");
  SetMediaPath(path);
  TRC::SetSoundControlCallbacks(TRCPauseMaster, TRCUnPauseMaster);

  FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
  if (fmodSystem) fmodSystem->getSpeakerMode(&mode);
  OSReport("sound: the audio kit is up over %u bytes, speaker mode %d, media \"%s\"\n", kSoundMemorySize,
           static_cast<int>(mode), mediaPath);
}

void zSoundModule::Update(int) {
  if (System::gSoundReadyToExit) return;

  // Sound comes back after a disc-error screen once no stream lacks data.
  if (!TRC::IsShutdownInProgress()) {
    // The pause is taken with false, so it never claims the master for video. If video already
    // holds the claim, both this pause and the release below do nothing and the video's own pause
    // stands.
    if (TRC::RestorePreviousMasterVolume()) {
      PauseMaster(false);
      pausedAfterDiscError = true;
    }
    if (pausedAfterDiscError && !zSoundAsset_IsStarving()) {
      UnPauseMaster(false);
      pausedAfterDiscError = false;
    }
  }

  const float dt = Globals::ReadDT();
  // The count moves only while the flag is up, and the sixth such update lowers it. A fade that
  // finishes in between sets the count back to 0, which keeps the flag up longer.
  if (globals.unpauseFromSystem && ++unPauseFromSystemCount > 5) {
    unPauseFromSystemCount = 0;
    globals.unpauseFromSystem = false;
  }

  // fadeCurrentTime is the time left, so 0 means no fade is running and the category volumes are
  // left as they were last set.
  if (fadeCurrentTime > 0.0f) {
    if (beforeFadeInTime > 0.0f) {
      beforeFadeInTime -= dt;
    } else {
      fadeCurrentTime -= dt;
      // The step may overshoot, so the end value is set outright. Landing exactly on 0 goes
      // through the formula below, which gives the same 1 or 0.
      if (fadeCurrentTime < 0.0f) {
        unPauseFromSystemCount = 0;
        beforeFadeInTime = 0.0f;
        fadeCurrentTime = 0.0f;
        fadeFraction = isFadeIn ? 1.0f : 0.0f;
      } else {
        // With a total of 1 s and 0.25 s left, a fade-in stands at 0.75 and a fade-out at 0.25.
        // fadeTotalTime is never 0: it starts at 1 and is set only to positive values.
        fadeFraction = isFadeIn ? (fadeTotalTime - fadeCurrentTime) / fadeTotalTime : fadeCurrentTime / fadeTotalTime;
      }
      // A finished fade-out ends the dialogue events themselves, so a line does not run on
      // unheard. Music and SFX are only brought to volume 0 and keep running.
      if (fadeFraction == 0.0f && !isFadeIn)
        SoundCategoryStopAllEvents("dialog");
      else
        SoundCategorySetVolume("dialog", fadeFraction * masterVolumeDialog);
      ApplyMusicAndSFX();
    }
  }

  // Positions are written before FMOD's own update below, which is where it applies new 3-D
  // attributes; the other way round they would lag by one update.
  zSoundAsset_Update();
  g_soundEventManager.UpdateSoundPositions();
  if (!(globals.NoMusic && globals.NoSoundFX) && fmodEventSystem) {
    if (fmodSystem) fmodSystem->update();
    fmodEventSystem->update();
  }
  // Cleared at the end, so what ran earlier in this update could still see that a master volume
  // had changed since the last one.
  masterVolumeChanged = false;

  if (System::gSysForceExit && !System::gSoundReadyToExit) {
    // The ready flag goes up after the release, because whoever waits for it may then take the
    // system down. From the next update on, the test at the top returns at once.
    Shutdown(2);
    System::gSoundReadyToExit = true;
    OSReport("sound: the audio kit is shut down for the exit\n");
  }
}

void zSoundModule::Shutdown(int) {
  if (fmodEventSystem) {
    // Projects are unloaded first, then the event system is released, which also ends the
    // low-level system it owns. Only after that may the memory block go, since FMOD's objects live
    // inside it.
    fmodEventSystem->unload();
    fmodEventSystem->release();
  }
  fmodEventSystem = nullptr;
  fmodSystem = nullptr;
  if (soundMemory) {
    Memory::FreePhysicalMemory(soundMemory, kSoundMemorySize, eMemMgrTag_Sound, Memory::PHYS_MEM_SECONDARY);
    soundMemory = nullptr;
  }
  g_soundEventManager.DeInit();
}

void zSoundModule::SetMediaPath(const char* path) {
  // FMOD receives the whole path, while the module's own copy is cut to 255 characters.
  if (!KitUsable() || !path) return;
  fmodEventSystem->setMediaPath(path);
  std::snprintf(mediaPath, sizeof mediaPath, "%s", path);
}

void zSoundModule::SceneSetup() {
  if (KitUsable() && fmodSystem) fmodSystem->set3DNumListeners(1);
}

void zSoundModule::ResetForTests() {
  // Comes first, while the handles and the memory block are still known, so that both are given
  // back before the fields are cleared. The master volumes return to 0 here, not to the 1 that
  // RenderStartup sets.
  Shutdown(2);
  masterVolumeChanged = false;
  mediaPath[0] = '\0';
  IsAllSoundbanksPreloaded = false;
  masterVolumeMusic = masterVolumeSFX = masterVolumeCine = masterVolumeDialog = 0.0f;
  fadeFraction = 0.0f;
  fadeCurrentTime = 0.0f;
  fadeTotalTime = 1.0f;
  isFadeIn = false;
  beforeFadeInTime = 0.0f;
  unPauseFromSystemCount = 0;
  dialogDuckingFraction = 1.0f;
  registeredSoundAssetList.reset();
  muteByFMV = false;
  pausedAfterDiscError = false;
  zSoundBank_ResetForTests();
}

// --- Categories ----------------------------------------------------------------------------

FMOD::EventCategory* zSoundModule::SoundCategoryGetCategory(const char* name) {
  if (!KitUsable()) return nullptr;
  FMOD::EventCategory* category = nullptr;
  const FMOD_RESULT r = fmodEventSystem->getCategory(name, &category);
  // A lookup can fail because of the disc, so the result is checked for that before the failure
  // becomes a null category.
  CheckDirtyDisc(r);
  return r == FMOD_OK ? category : nullptr;
}

void zSoundModule::SoundCategorySetMute(const char* name, bool mute) {
  if (FMOD::EventCategory* c = SoundCategoryGetCategory(name)) c->setMute(mute);
}

void zSoundModule::SoundCategorySetVolume(const char* name, float volume) {
  if (FMOD::EventCategory* c = SoundCategoryGetCategory(name)) c->setVolume(volume);
}

void zSoundModule::SoundCategorySetPause(const char* name, bool pause) {
  if (FMOD::EventCategory* c = SoundCategoryGetCategory(name)) c->setPaused(pause);
}

void zSoundModule::SoundCategoryStopAllEvents(const char* name) {
  if (FMOD::EventCategory* c = SoundCategoryGetCategory(name)) c->stopAllEvents();
}

// The volumes go to 0 for a resume as well as for a pause. Resumed categories therefore stay
// silent until something raises them again, such as a running fade in Update or a master volume
// setter.
void zSoundModule::SoundCategoryPauseUnpauseAllExceptUI(bool pause) {
  for (const char* name : kGameCategories) SoundCategorySetVolume(name, 0.0f);
  for (const char* name : kGameCategories) SoundCategorySetPause(name, pause);
}

// Mute is separate from volume and pause: fades may go on changing the volumes underneath, and
// StartOfLevelUnmuteSound then reveals whatever they have reached.
void zSoundModule::EndOfLevelMuteSound() {
  for (const char* name : kGameCategories) SoundCategorySetMute(name, true);
}

void zSoundModule::StartOfLevelUnmuteSound() {
  for (const char* name : kGameCategories) SoundCategorySetMute(name, false);
}

// --- Master volumes --------------------------------------------------------------------------

void zSoundModule::ApplyMusicAndSFX() {
  // With ducking 0.5, fade 0.8 and master 1.0 the category gets 0.4. SetMasterVolumeMusic,
  // SetMasterVolumeSFX and SetDialogDucking send the same product and must stay in step with it.
  SoundCategorySetVolume("music", dialogDuckingFraction * (fadeFraction * masterVolumeMusic));
  SoundCategorySetVolume("SFX", dialogDuckingFraction * (fadeFraction * masterVolumeSFX));
}

void zSoundModule::SetMasterVolumeMusic(float volume) {
  masterVolumeMusic = volume;
  masterVolumeChanged = true;
  SoundCategorySetVolume("music", dialogDuckingFraction * (volume * fadeFraction));
  // The UI categories take the plain master volume, so neither fades nor ducking lower them.
  SoundCategorySetVolume("UImusic", volume);
}

void zSoundModule::SetMasterVolumeSFX(float volume) {
  masterVolumeSFX = volume;
  masterVolumeChanged = true;
  SoundCategorySetVolume("UI", volume);
  SoundCategorySetVolume("SFX", dialogDuckingFraction * (volume * fadeFraction));
}

void zSoundModule::SetMasterVolumeDialog(float volume) {
  masterVolumeDialog = volume;
  masterVolumeChanged = true;
  // The menu scene ignores the fade here, so dialogue stays audible while fadeFraction is 0.
  // Dialogue is never multiplied by the ducking fraction, which exists to lower the other two
  // beneath it.
  SoundCategorySetVolume("dialog", InMenuScene() ? volume : volume * fadeFraction);
  SoundCategorySetVolume("UIdialog", volume);
}

void zSoundModule::SetMasterVolumeCine(float volume) {
  masterVolumeCine = volume;
  SoundCategorySetVolume("UIcine", volume);
}

void zSoundModule::ResetMasterVolumeMusic() { SetMasterVolumeMusic(1.0f); }

void zSoundModule::ResetMasterVolumeSFX() {
  // Leaves the stored volume and the changed flag untouched during a forced exit, where the setter
  // would still have altered both.
  if (System::gSysForceExit) return;
  SetMasterVolumeSFX(1.0f);
}

void zSoundModule::ResetMasterVolumeDialog() { SetMasterVolumeDialog(1.0f); }

void zSoundModule::ResetMasterVolumeCine() { SetMasterVolumeCine(1.0f); }

// --- Fades and ducking --------------------------------------------------------------------------

void zSoundModule::SetMasterFade(float seconds, bool fadeIn, bool force) {
  // isFadeIn stays true after a fade-in has finished, so an unforced repeat is dropped and does
  // not throw audible sound back to silence.
  if (fadeIn && isFadeIn && !force) return;
  beforeFadeInTime = 0.0f;
  isFadeIn = fadeIn;
  if (seconds > 0.0f) {
    // Only the state is set here; the category volumes first move in the next Update. A caller
    // that needs silence straight away must set them itself, as zSoundLevelStart does for "SFX".
    fadeCurrentTime = fadeTotalTime = seconds;
    fadeFraction = fadeIn ? 0.0f : 1.0f;
    return;
  }
  // No time: silent at once, in either direction.
  fadeCurrentTime = 0.0f;
  // With no time left Update skips its fade block, so the silence has to be sent to the categories
  // directly below.
  fadeTotalTime = 1.0f;
  fadeFraction = 0.0f;
  SoundCategoryStopAllEvents("dialog");
  SoundCategorySetVolume("music", 0.0f);
  SoundCategorySetVolume("SFX", 0.0f);
}

// At 60 updates a second the 0.1 s ramp lasts about six updates, long enough to hide the jump from
// silence to full volume.
void zSoundModule::SetUnpauseFadeIn(float, float) {
  beforeFadeInTime = 0.0f;
  fadeCurrentTime = fadeTotalTime = 0.1f;
  isFadeIn = true;
  fadeFraction = 0.0f;
}

// Takes effect at once and is remembered, so later fade steps and volume changes keep the ducking
// until another fraction is set.
void zSoundModule::SetDialogDucking(float fraction) {
  dialogDuckingFraction = fraction;
  SoundCategorySetVolume("music", fraction * (fadeFraction * masterVolumeMusic));
  SoundCategorySetVolume("SFX", fraction * (fadeFraction * masterVolumeSFX));
}

// --- The master pause -----------------------------------------------------------------------------

void zSoundModule::PauseMaster(bool callByFMV) {
  // Ignoring further pauses keeps the claim: after PauseMaster(true), a system screen calling
  // PauseMaster(false) would otherwise reset muteByFMV, and its resume would bring the sound back
  // during the video.
  if (muteByFMV) return;
  SoundCategorySetPause("master", true);
  muteByFMV = callByFMV;
}

void zSoundModule::UnPauseMaster(bool callByFMV) {
  // Without a claim either caller may lift the pause. With one, only a call with true gets past
  // this line and clears it.
  if (muteByFMV && !callByFMV) return;
  SoundCategorySetPause("master", false);
  muteByFMV = false;
}

void zSoundModule::TRCPauseMaster() { GlobalGetSoundModule().PauseMaster(false); }

void zSoundModule::TRCUnPauseMaster() {
  zSoundModule& m = GlobalGetSoundModule();
  globals.unpauseFromSystem = true;
  m.SetUnpauseFadeIn(0.0f, 0.0f);
  // The volumes are brought to 0 before the pause is lifted, so nothing sounds at its old level
  // until Update takes the fade-in's first step.
  for (const char* name : kGameCategories) m.SoundCategorySetVolume(name, 0.0f);
  m.UnPauseMaster(false);
}

// --- Listeners ----------------------------------------------------------------------------------------

void zSoundModule::Set3DListenerAttributes(int numOfListener, int iListener, FMOD_VECTOR* pos, FMOD_VECTOR* vel,
                                           FMOD_VECTOR* at, FMOD_VECTOR* up) {
  if (!KitUsable() || !fmodSystem) return;
  int count = 0;
  // The number of listeners is corrected before the attributes are sent, so that iListener is
  // within the range FMOD accepts.
  if (fmodSystem->get3DNumListeners(&count) == FMOD_OK && count != numOfListener)
    fmodSystem->set3DNumListeners(numOfListener);
  fmodSystem->set3DListenerAttributes(iListener, pos, vel, at, up);
}

void zSoundAsset_Update3DListener() {
  // In the menu scene the listeners and the published positions keep their last values.
  if (InMenuScene()) return;
  const int count = zViewportGetActiveCount();
  globals.sound3DListenerCount = static_cast<u32>(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) {
    const zCam* cam = zViewportGetCamera(i);
    // A viewport without a camera is skipped but still counted, so the listeners after it keep
    // their viewport's number.
    if (!cam) continue;
    const xMat4x3& m = cam->mat;
    FMOD_VECTOR pos{m.pos.x, m.pos.y, m.pos.z};
    // A zero velocity means camera movement adds no Doppler shift.
    FMOD_VECTOR vel{0.0f, 0.0f, 0.0f};
    FMOD_VECTOR at{m.at.x, m.at.y, m.at.z};
    // FMOD gets the camera's up axis with the sign of each component turned.
    FMOD_VECTOR up{-m.up.x, -m.up.y, -m.up.z};
    GlobalGetSoundModule().Set3DListenerAttributes(count, i, &pos, &vel, &at, &up);
    // The published array has a fixed size; listeners beyond it still reach FMOD but are not
    // published.
    if (i < zGlobals::kSoundListenerPositions) globals.sound3DListenerPosition[i] = m.pos;
  }
}

// --- Events ------------------------------------------------------------------------------------------------

void zSoundModule::CheckDirtyDisc(FMOD_RESULT result) {
  // FMOD_ERR_EVENT_NOTFOUND is not among these, so GetEvent can try several names without raising
  // the disc-error screen.
  switch (result) {
    case FMOD_ERR_FILE_BAD:
    case FMOD_ERR_FILE_COULDNOTSEEK:
    case FMOD_ERR_FILE_EOF:
    case FMOD_ERR_FILE_NOTFOUND:
      TRC::ShowDiscError(IO::DISC_ACCESS_OPEN, nullptr);
      break;
    default:
      break;
  }
}

FMOD_RESULT zSoundModule::GetEventByIndex(FMOD::EventGroup* group, int index, FMOD_EVENT_MODE mode,
                                          FMOD::Event** event) {
  if (!KitUsable()) return FMOD_ERR_UNINITIALIZED;
  if (!group || !event) return FMOD_ERR_INVALID_PARAM;
  const FMOD_RESULT r = group->getEventByIndex(index, mode, event);
  CheckDirtyDisc(r);
  return r;
}

FMOD_RESULT zSoundModule::GetGroupByIndex(FMOD::EventGroup* group, int index, bool cacheEvents,
                                          FMOD::EventGroup** out) {
  if (!KitUsable()) return FMOD_ERR_UNINITIALIZED;
  if (!group || !out) return FMOD_ERR_INVALID_PARAM;
  const FMOD_RESULT r = group->getGroupByIndex(index, cacheEvents, out);
  CheckDirtyDisc(r);
  return r;
}

FMOD::Event* zSoundModule::GetEvent(const char* rootGroupName, const int* indicesTree, int indicesCount,
                                    FMOD_VECTOR* initialPos, bool infoOnly, const char* eventName,
                                    const char* altEventName) {
  if (!KitUsable() || !rootGroupName) return nullptr;
  if (globals.NoMusic && std::strcmp(rootGroupName, kMusicProject) == 0) return nullptr;
  FMOD::EventProject* project = nullptr;
  if (fmodEventSystem->getProject(rootGroupName, &project) != FMOD_OK || !project) return nullptr;
  FMOD::EventGroup* group = nullptr;
  // The walk starts in the project's first group, which is why the loop below begins at entry 1.
  FMOD_RESULT r = project->getGroupByIndex(0, true, &group);
  CheckDirtyDisc(r);
  if (r != FMOD_OK || !group) return nullptr;

  FMOD::Event* event = nullptr;
  bool endsInGroup = false;
  // The path {x, 0x8003, 0x01000005} goes to sub-group 3 and then to its event 5. With a null path
  // or fewer than two entries the loop does not run and the result is null.
  for (int i = 1; indicesTree && i < indicesCount; ++i) {
    int entry = indicesTree[i] & ~kEntryFlags;
    if (entry & kGroupEntry) {
      FMOD::EventGroup* sub = nullptr;
      if (GetGroupByIndex(group, entry & ~kGroupEntry, true, &sub) != FMOD_OK || !sub) return nullptr;
      group = sub;
      endsInGroup = true;
      continue;
    }
    entry &= ~kEventFlag;
    endsInGroup = false;
    // The position is set on the info handle before the playable event is requested below. With
    // infoOnly set, this handle is itself the result.
    if (infoOnly || initialPos) {
      if (GetEventByIndex(group, entry, kInfoMode, &event) != FMOD_OK || !event) return nullptr;
      event->set3DAttributes(initialPos, nullptr, nullptr);
    }
    if (!infoOnly && (GetEventByIndex(group, entry, kPlayMode, &event) != FMOD_OK || !event)) return nullptr;
  }
  if (!endsInGroup) return event;

  // The group's event by name: the one asked for, its alternative, "default".
  for (const char* name : {eventName, altEventName, "default"}) {
    if (!name) continue;
    r = group->getEvent(name, kInfoMode, &event);
    CheckDirtyDisc(r);
    // Only an unknown name moves on to the next candidate; any other failure ends the search,
    // since a different name would not cure it.
    if (r == FMOD_ERR_EVENT_NOTFOUND) continue;
    if (r != FMOD_OK || !event) return nullptr;
    if (infoOnly) return event;
    event->set3DAttributes(initialPos, nullptr, nullptr);
    r = group->getEvent(name, kPlayMode, &event);
    CheckDirtyDisc(r);
    return r == FMOD_OK ? event : nullptr;
  }
  return nullptr;
}

FMOD::Event* zSoundModule::Play(const char* rootGroupName, const int* indicesTree, int indicesCount,
                                FMOD_EVENT_CALLBACK callback, void* callbackData, int controllerID, bool infoOnly) {
  // No position or names are passed, so a path that ends in a group plays that group's "default"
  // event.
  FMOD::Event* event = GetEvent(rootGroupName, indicesTree, indicesCount, nullptr, infoOnly, nullptr, nullptr);
  if (!event || infoOnly) return event;
  // Set before start, so the callback is in place for anything the start itself triggers.
  event->setCallback(callback, callbackData);
  // A controller outside -1 to 3 leaves the event's own speaker setting alone.
  if (controllerID >= -1 && controllerID <= 3)
    event->setPropertyByIndex(FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS, &controllerID);
  event->start();
  // While the fly camera has music of its own, a music event is started but held paused, so the
  // caller still gets a live handle to resume later.
  if (indicesCount > 1 && (indicesTree[1] & kMusicEntry) && CameraFlyHasMusic())
    event->setPaused(true);
  return event;
}

FMOD::Event* zSoundModule::Play(zSoundAsset* asset, int controllerID, bool infoOnly) {
  if (!KitUsable() || !asset) return nullptr;
  // An empty root name marks an asset not yet prepared for lookup, so its name and path are read
  // only after zSoundAsset_Fix.
  if (!asset->rootGroupName[0]) zSoundAsset_Fix(asset);
  return Play(asset->rootGroupName, asset->indicesTree, asset->indicesCount, asset->userCallback,
              asset->userCallbackData, controllerID, infoOnly);
}

void zSoundModule::Stop(FMOD::Event* event) {
  // False lets the event play its authored fade-out instead of cutting off.
  if (KitUsable() && event) event->stop(false);
}

void zSoundModule::Pause(FMOD::Event* event) {
  if (KitUsable() && event) event->setPaused(true);
}

// --- Projects -------------------------------------------------------------------------------------------------

int zSoundModule::GetGroupIndex(const char* project) {
  if (!KitUsable()) return -1;
  FMOD::EventProject* p = nullptr;
  if (fmodEventSystem->getProject(project, &p) != FMOD_OK || !p) return 0;
  FMOD_EVENT_PROJECTINFO info{};
  return p->getInfo(&info) == FMOD_OK ? info.index : 0;
}

void zSoundModule::FreeGroupData(const char* project) {
  if (!KitUsable()) return;
  FMOD::EventProject* p = nullptr;
  if (fmodEventSystem->getProject(project, &p) == FMOD_OK && p) p->release();
}

void zSoundModule::FreeEventDataForAllProject() {
  if (!KitUsable()) return;
  int projects = 0;
  fmodEventSystem->getNumProjects(&projects);
  for (int i = 0; i < projects; ++i) {
    FMOD::EventProject* p = nullptr;
    if (fmodEventSystem->getProjectByIndex(i, &p) != FMOD_OK || !p) continue;
    int groups = 0;
    p->getNumGroups(&groups);
    for (int j = 0; j < groups; ++j) {
      FMOD::EventGroup* g = nullptr;
      // A null event means the whole group's event data is freed. The projects stay loaded, unlike
      // in FreeGroupData, which releases the project itself.
      if (p->getGroupByIndex(j, true, &g) == FMOD_OK && g) g->freeEventData(nullptr, true);
    }
  }
}

// --- Registered sound assets ---------------------------------------------------------------------------------

void zSoundModule::RegisterSoundAsset(zSoundAsset* asset) {
  if (System::gSoundReadyToExit) {
    ClearRegisteredList();
    return;
  }
  // A registeredIndex of 0 or more means the asset is already listed; adding it again would leave
  // two slots for one stored index.
  if (!asset || asset->registeredIndex >= 0 || !registeredSoundAssetList) return;
  asset->registeredIndex = registeredSoundAssetList->Size();
  registeredSoundAssetList->PushBack(asset);  // a block is added when the array is full
}

void zSoundModule::UnregisterSoundAsset(zSoundAsset* asset) {
  if (System::gSoundReadyToExit) {
    ClearRegisteredList();
    return;
  }
  if (!asset || !registeredSoundAssetList) return;
  Util::BlockAllocatorArray<zSoundAsset*>& list = *registeredSoundAssetList;
  const int index = asset->registeredIndex;
  // The slot must really hold this asset, because the last element is about to be written over it
  // and a stale index would drop somebody else's entry.
  if (index < 0 || index >= list.Size() || list[index] != asset) return;
  // Removal takes constant time by moving the last asset into the gap: with five entries, removing
  // slot 1 moves the asset from slot 4 there. The order of the list is therefore not kept.
  zSoundAsset* last = list.Back();
  list[index] = last;
  last->registeredIndex = index;
  list.PopBack();  // a trailing block left empty goes, the first stays
  // Must follow the move above: if the asset was itself the last one, that step has just written
  // its old index back.
  asset->registeredIndex = -1;
}

zSoundAsset* zSoundModule::GetRegisteredSoundAsset(int index) {
  if (!registeredSoundAssetList || index < 0 || index >= registeredSoundAssetList->Size()) return nullptr;
  return (*registeredSoundAssetList)[index];
}

int zSoundModule::GetRegisteredSize() const { return registeredSoundAssetList ? registeredSoundAssetList->Size() : 0; }

void zSoundModule::ClearRegisteredList() {
  if (registeredSoundAssetList) registeredSoundAssetList->Clear();
}

void zSoundAsset_Update() {
  zSoundModule& m = GlobalGetSoundModule();
  if (System::gSoundReadyToExit) {
    m.ClearRegisteredList();
    return;
  }
  // The size is read again on each pass, so the loop stays in bounds if the list shrinks while an
  // asset is updated.
  for (int i = 0; i < m.GetRegisteredSize(); ++i) {
    zSoundAsset* a = m.GetRegisteredSoundAsset(i);
    if (a && a->event) a->Update3DPosition();
  }
}

bool zSoundAsset_IsStarving() {
  if (System::gSoundReadyToExit) return false;
  zSoundModule& m = GlobalGetSoundModule();
  for (int i = 0; i < m.GetRegisteredSize(); ++i) {
    zSoundAsset* a = m.GetRegisteredSoundAsset(i);
    FMOD_EVENT_STATE state = 0;
    // One starving stream is enough to keep the sound paused after a disc error. Assets without an
    // event, or whose state cannot be read, do not hold it up.
    if (a && a->event && a->event->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_STARVING)) return true;
  }
  return false;
}

// --- File access for the kit ---------------------------------------------------------------------------------

FMOD_RESULT zSoundModule::myopen(const char* name, int, unsigned int* filesize, void** handle, void**) {
  if (!name) return FMOD_ERR_INVALID_PARAM;
  void* block = FMOD_Memory_Alloc(sizeof(SoundFile), FMOD_MEMORY_NORMAL);
  if (!block) return FMOD_ERR_MEMORY;
  // The record is built in memory from FMOD's pool, so it is destroyed by hand and then freed
  // through FMOD, both here on failure and in myclose.
  SoundFile* file = ::new (block) SoundFile();
  if (!IO::DVDWrap::Open(name, file)) {
    file->~SoundFile();
    FMOD_Memory_Free(block, FMOD_MEMORY_NORMAL);
    return FMOD_ERR_FILE_NOTFOUND;
  }
  // The size is reported in whole 32-byte units: a file of 100 bytes is given as 128. myread still
  // stops at the true length.
  if (filesize) *filesize = (file->length + 31) & ~31u;
  if (handle) *handle = file;
  return FMOD_OK;
}

FMOD_RESULT zSoundModule::myclose(void* handle, void*) {
  if (!handle) return FMOD_ERR_INVALID_PARAM;
  SoundFile* file = static_cast<SoundFile*>(handle);
  IO::DVDWrap::Close(file);
  file->~SoundFile();
  FMOD_Memory_Free(file, FMOD_MEMORY_NORMAL);
  return FMOD_OK;
}

FMOD_RESULT zSoundModule::myread(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void*) {
  if (!handle) return FMOD_ERR_INVALID_PARAM;
  SoundFile* file = static_cast<SoundFile*>(handle);
  unsigned int dummy = 0;
  unsigned int& read = bytesread ? *bytesread : dummy;
  // Zeroed before the checks below, so an early failure never leaves an old count with the caller.
  read = 0;
  const s32 length = static_cast<s32>(file->length);
  if (file->curPos >= length) return FMOD_ERR_FILE_EOF;
  // The disc hardware writes to 32-byte aligned addresses only, and the first part is read
  // straight into this buffer.
  if (reinterpret_cast<uintptr_t>(buffer) & 31) return FMOD_ERR_FILE_BAD;

  const s32 start = file->curPos;
  const u32 size = sizebytes < static_cast<u32>(length - start) ? sizebytes : static_cast<u32>(length - start);
  // A request of 100 bytes splits into 96 read directly and a tail of 4. A request below 32 bytes
  // has no direct part and goes through the scratch buffer alone.
  const u32 first = size & ~31u;
  const u32 tail = size & 31u;
  s32 got = 0;
  if (first > 0) {
    got = IO::DVDWrap::ReadPrio(file, buffer, static_cast<s32>(first), start, 1);
    if (got < 0) return FMOD_ERR_FILE_BAD;
    if (static_cast<u32>(got) < first) {  // the disc gave less than its whole part: no tail behind a gap
      read = static_cast<u32>(got);
      return FMOD_ERR_FILE_EOF;
    }
  }
  if (tail == 0) {
    read = static_cast<u32>(got);
    return read == sizebytes ? FMOD_OK : FMOD_ERR_FILE_EOF;
  }
  // The tail: 32 bytes at the new position into the record's own buffer.
  const s32 tailAt = start + static_cast<s32>(first);
  // Disc reads come in multiples of 32 bytes, so a whole unit is fetched into the scratch buffer.
  // Reading it straight to the caller could write up to 31 bytes past the space asked for.
  const s32 more = IO::DVDWrap::ReadPrio(file, file->scratch, 32, tailAt, 1);
  if (more < 0) return FMOD_ERR_FILE_BAD;
  // A short read may return fewer bytes than the tail; only those actually received are copied and
  // counted.
  const u32 kept = static_cast<u32>(more) < tail ? static_cast<u32>(more) : tail;
  std::memcpy(static_cast<u8*>(buffer) + first, file->scratch, kept);
  file->curPos = tailAt + static_cast<s32>(kept);  // past what the caller got, not the whole 32
  read = first + kept;
  return kept == tail ? FMOD_OK : FMOD_ERR_FILE_EOF;
}

FMOD_RESULT zSoundModule::myseek(void* handle, unsigned int pos, void*) {
  if (!handle) return FMOD_ERR_INVALID_PARAM;
  // The position is absolute. One at or past the end of the file is answered by the next myread
  // with FMOD_ERR_FILE_EOF.
  IO::DVDWrap::Seek(static_cast<SoundFile*>(handle), static_cast<s32>(pos), false);
  return FMOD_OK;
}

// --- The game's frame and scene steps ------------------------------------------------------------------

void zSoundLevelStart() {
  // SetMasterFade with a positive time changes no volume itself, so "SFX" is silenced first;
  // otherwise effects could sound at their old level until the next Update.
  soundModule.SoundCategorySetVolume("SFX", 0.0f);
  soundModule.SoundCategorySetMute("master", false);
  // Forced because isFadeIn may still be true from the last fade-in, in which case an unforced
  // call would be ignored.
  soundModule.SetMasterFade(1.0f, true, true);
}

void zSoundRegisterServices() {
  zSoundFXRegisterHooks();
  // A bank whose pack joins the running scene loads its data as the scene's
  // banks did at the scene's preload: without it nothing of its project plays.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_SoundBankWrap, [](xBase*, World::EntityHandleBase* h) {
    if (h) zSoundBank_LoadDataOf(h->blobUID);
  });
  // An entity that goes, or that a pool takes back, takes its sounds along.
  xJQEntitySetLeavesHook(&zSoundEntityLeaves);
}
