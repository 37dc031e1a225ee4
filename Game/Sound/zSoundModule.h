// The sound module, "SoundModule": the game's one owner of the audio kit
// (Platform/FMOD/FMOD.h). The engine runs its render start-up (the kit is
// made over 5,767,168 bytes of secondary physical memory), its update once a
// frame before the game frame, and its shutdown. In between it offers the
// game sound categories by name, four master volumes, the master fade and
// dialogue ducking, a master pause that full-motion video can claim, the
// system-screen pause and resume, the 3-D listeners and the lookup and start
// of events by project name and index path.
//
//   zSoundModule& sound = GlobalGetSoundModule();
//   sound.SetMasterFade(1.0f, true, false);            // fade the game's sound in over a second
//   sound.SoundCategorySetPause("music", true);
//   FMOD::Event* e = sound.Play("SFXs", path, n, nullptr, nullptr, -1, false);
//
// While the program is being forced to exit (System::gSysForceExit) every
// operation that would talk to the kit returns at once: handles come back
// none, index lookups FMOD_ERR_UNINITIALIZED. The next update then shuts the
// module down and sets System::gSoundReadyToExit, which the game's shutdown
// callback waits for. Main thread only, except the four file callbacks.
#pragma once

#include "Engine/System/Module.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Platform/FMOD/FMOD.h"

#include <optional>

class zSoundAsset;

class zSoundModule : public System::Module {
 public:
  static constexpr u32 kSoundMemorySize = 0x580000;  // 5,767,168 bytes
  static constexpr int kMaxChannels = 384;
  static constexpr unsigned int kStreamBufferSize = 131072;
  static constexpr int kRegisteredBlock = 1024;

  zSoundModule();

  void RenderStartup(int phase) override;
  void Update(int phase) override;
  void Shutdown(int phase) override;

  void SetMediaPath(const char* path);
  // One 3-D listener (scene set-up).
  void SceneSetup();

  // --- Categories: by name; an unknown one is left alone ---------------------
  FMOD::EventCategory* SoundCategoryGetCategory(const char* name);
  void SoundCategorySetMute(const char* name, bool mute);
  void SoundCategorySetVolume(const char* name, float volume);
  void SoundCategorySetPause(const char* name, bool pause);
  void SoundCategoryStopAllEvents(const char* name);
  // "music", "dialog" and "SFX" to volume 0 and paused or resumed; the UI
  // categories keep playing.
  void SoundCategoryPauseUnpauseAllExceptUI(bool pause);
  void EndOfLevelMuteSound();
  void StartOfLevelUnmuteSound();

  // --- Master volumes: stored and applied at once ---------------------------
  void SetMasterVolumeMusic(float volume);
  void SetMasterVolumeSFX(float volume);
  void SetMasterVolumeDialog(float volume);
  void SetMasterVolumeCine(float volume);
  void ResetMasterVolumeMusic();
  void ResetMasterVolumeSFX();
  void ResetMasterVolumeDialog();
  void ResetMasterVolumeCine();

  // --- Fades and ducking --------------------------------------------------------
  void SetMasterFade(float seconds, bool fadeIn, bool force);
  // A 0.1 s fade-in from silence; the arguments are not used.
  void SetUnpauseFadeIn(float seconds, float level);
  void SetDialogDucking(float fraction);

  // --- The master pause -------------------------------------------------------------
  void PauseMaster(bool callByFMV);
  // A pause that full-motion video claimed is lifted only by full-motion video.
  void UnPauseMaster(bool callByFMV);
  // The console-requirements layer's sound pause and resume (system screens).
  static void TRCPauseMaster();
  static void TRCUnPauseMaster();

  // --- Listeners ---------------------------------------------------------------------
  void Set3DListenerAttributes(int numOfListener, int iListener, FMOD_VECTOR* pos, FMOD_VECTOR* vel,
                               FMOD_VECTOR* at, FMOD_VECTOR* up);

  // --- Events ---------------------------------------------------------------------------
  // indicesTree[0] is the project's entry (not used here); entries 1 to
  // indicesCount - 1 walk the project's groups (bit 0x8000: a sub-group) to
  // an event, or end in a group whose event is then taken by name
  // (eventName, altEventName, then "default").
  FMOD::Event* GetEvent(const char* rootGroupName, const int* indicesTree, int indicesCount, FMOD_VECTOR* initialPos,
                        bool infoOnly, const char* eventName, const char* altEventName);
  // Looks the event up and, unless infoOnly, starts it with the callback,
  // routed to the remote's speaker for a controller of -1 to 3.
  FMOD::Event* Play(const char* rootGroupName, const int* indicesTree, int indicesCount, FMOD_EVENT_CALLBACK callback,
                    void* callbackData, int controllerID, bool infoOnly);
  FMOD::Event* Play(zSoundAsset* asset, int controllerID, bool infoOnly);
  void Stop(FMOD::Event* event);
  void Pause(FMOD::Event* event);
  FMOD_RESULT GetEventByIndex(FMOD::EventGroup* group, int index, FMOD_EVENT_MODE mode, FMOD::Event** event);
  FMOD_RESULT GetGroupByIndex(FMOD::EventGroup* group, int index, bool cacheEvents, FMOD::EventGroup** out);
  // A kit result that means the disc could not be read shows the disc-error
  // screen.
  static void CheckDirtyDisc(FMOD_RESULT result);

  // --- Projects ----------------------------------------------------------------------
  // The loaded project's index; 0 when it is not loaded, -1 while force-exiting.
  int GetGroupIndex(const char* project);
  void FreeGroupData(const char* project);
  void FreeEventDataForAllProject();

  // --- Registered sound assets ----------------------------------------------------
  void RegisterSoundAsset(zSoundAsset* asset);
  void UnregisterSoundAsset(zSoundAsset* asset);
  zSoundAsset* GetRegisteredSoundAsset(int index);
  int GetRegisteredSize() const;
  void ClearRegisteredList();

  // --- The audio kit's file access (the kit calls these) ---------------------------
  // Files are disc files read through IO::DVDWrap in 32-byte units.
  static FMOD_RESULT myopen(const char* name, int unicode, unsigned int* filesize, void** handle, void** userdata);
  static FMOD_RESULT myclose(void* handle, void* userdata);
  static FMOD_RESULT myread(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread,
                            void* userdata);
  static FMOD_RESULT myseek(void* handle, unsigned int pos, void* userdata);

  // Back to the state after construction, the kit released if it was up (tests).
  void ResetForTests();

  bool masterVolumeChanged = false;
  char spuProgram[256] = {};
  char spuProgramMpeg[256] = {};
  char mediaPath[256] = {};
  bool IsAllSoundbanksPreloaded = false;
  void* soundMemory = nullptr;
  float masterVolumeMusic = 0.0f;
  float masterVolumeSFX = 0.0f;
  float masterVolumeCine = 0.0f;
  float masterVolumeDialog = 0.0f;
  float fadeFraction = 0.0f;
  float fadeCurrentTime = 0.0f;
  float fadeTotalTime = 1.0f;
  bool isFadeIn = false;
  float beforeFadeInTime = 0.0f;
  s32 unPauseFromSystemCount = 0;
  float dialogDuckingFraction = 1.0f;
  std::optional<Util::BlockAllocatorArray<zSoundAsset*>> registeredSoundAssetList;

  // The master pause was claimed by full-motion video.
  static bool muteByFMV;
  // The kit's event system and low-level system, from render start-up to shutdown.
  static FMOD::EventSystem* fmodEventSystem;
  static FMOD::System* fmodSystem;
  // The kit is up and not shut down for the exit: the events it handed out
  // can still be told something.
  static bool EventsLive();

 private:
  bool KitUsable() const;
  // "music" and "SFX" at their ducked, faded master volumes.
  void ApplyMusicAndSFX();
};

zSoundModule& GlobalGetSoundModule();

// Per-frame work of the registered sound assets.
void zSoundAsset_Update();
// Whether some registered asset's event lacks stream data.
bool zSoundAsset_IsStarving();
// The viewports' cameras become the kit's listeners and the published
// listener positions (scene update).
void zSoundAsset_Update3DListener();

// The level start (the game's scene set-up): "SFX" silent, "master"
// unmuted, a forced fade-in of a second.
void zSoundLevelStart();

// Registers the module's hooks of the scene's sound objects and the
// entities' leaving hook (Game/Sound/zSoundFollower.h) (game start-up).
void zSoundRegisterServices();
