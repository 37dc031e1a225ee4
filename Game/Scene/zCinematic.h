// Cinematic players: a scene object that plays one engine cinematic (the
// animated camera and models cut into clips) together with one sound event.
// "Play" starts it; while it runs it is globals.runningCinematic, keeps the
// video and the game clock in step with its sound and says which kinds of
// objects go on updating. When it ends, by itself or because it was stopped
// or skipped, it hands the camera back and sends "CinematicDone" to itself
// and to whoever started it.
//
//   zEntEvent(script, player, zCinematicEvents::Play);   // "CinematicDone" comes back to script
//   if (zCinematic* c = globals.runningCinematic) c->Timestep(dt);   // the scene update
//   zCinematic_Save(&s, 0);                              // the seen table, 64 uids
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Entities/Blobs/CinematicBlobEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/xCam.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/World/zPIDController.h"

class xSerial;
struct zCam;

namespace Graphics {
class Viewport;
}

namespace World {
struct ClipsTableEntry;
}

namespace Vuva {

enum eUpdatableObjects : u32 { eUpdatable_None = 0, eUpdatable_All = 1, eUpdatable_Custom = 2 };

struct ObjectTypesToUpdate {
  u8 HavokWorld;
  u8 SimpleObjects;
  u8 Platforms;
  u8 Players;
  u8 FX;
  u8 pad[3];
};
static_assert(sizeof(ObjectTypesToUpdate) == 8);

struct zCinematicAsset {
  xBaseAsset base;
  BE<u64> CinematicVQ;  // the engine cinematic's uid
  SoundBankSource source;
  u8 padSource[4];
  BE<u32> objectsType;  // eUpdatableObjects
  u8 pad0[4];
  ObjectTypesToUpdate objectsToUpdate;  // read only with eUpdatable_Custom
  BE<u32> OnCinematicDone;              // 1: the game camera blends in from the last view
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zCinematicAsset) == 72 && offsetof(zCinematicAsset, source) == 24 &&
              offsetof(zCinematicAsset, objectsType) == 40 && offsetof(zCinematicAsset, objectsToUpdate) == 48 &&
              offsetof(zCinematicAsset, OnCinematicDone) == 56 && offsetof(zCinematicAsset, EventLinksNew) == 60);

extern const Schema::Record kzCinematicAssetRecord;

}  // namespace Vuva

namespace zCinematicEvents {
constexpr u32 Play = 0x0ACC48B8;
constexpr u32 Pause = 0x85151A66;
constexpr u32 Stop = 0x0B3550F2;
constexpr u32 Reset = 0xA8B93047;
constexpr u32 DebugReset = 0x389E01C0;
constexpr u32 CinematicDone = 0x1F8336DF;
}  // namespace zCinematicEvents

struct zCinematicSyncTableEntry {
  float regionStart;  // seconds of sound time
  float regionEnd;
  float offset;
};
struct zCinematicSyncTable {
  u32 cinematicUID;
  const zCinematicSyncTableEntry* tableEntries;
  int tableSize;
};

// What the cinematic reads of its sound event. 0: none usable (no event or
// an error), 1: started but not audible yet, 2: audible.
int zCinematicSoundStatus(FMOD::Event* event);
// The play position of the event's sound in seconds: channel 0 of the
// deepest first child group of the event's channel group; 0 without one.
float zCinematicSoundTime(FMOD::Event* event);

// The built-in sync table of a cinematic uid, or null (uids above 32 bits
// have none).
const zCinematicSyncTable* zCinematicFindSyncTable(u64 uid);
// The offset of the table's first region holding t; 0 without a table or region.
float zCinematicSyncOffset(const zCinematicSyncTable* table, float t);
// A controller output made a multiplier: clamped to [0.75, 1.33].
float zCinematicClampMultiplier(float output);
// The clip frame f (1-based) falls in: the first clip covers frames 0 to its
// frame count n, and each next clip starts one past the end of the one
// before (10- and 5-frame clips: f 1 to 10 clip 0, 11 to 16 clip 1). False
// when f lies past every clip.
bool zCinematicClipAt(const World::ClipsTableEntry* clips, u32 clipCount, u32 f, u64& clipID, u32& index);

// The still camera the game camera blends in from when a cinematic hands
// its last view on: every update puts back the held matrix and field of view.
struct zSimpleCinematicCam : xCam {
  void update(xScene& scene, float dt) override;

  xMat4x3 heldMat{};
  float heldFov = 0.0f;  // radians, vertical
};
extern zSimpleCinematicCam simpleCinematicCam;

// The 3-D viewport the engine cinematic's camera draws through: viewport 0
// of the main screen view, when the view and that viewport are attached.
Graphics::Viewport* zCinematicViewport();
// The still camera set to that viewport's view (matrix, vertical field of
// view, Cartesian position and Euler angles), and the group cut to it.
void zCinematicHandCameraOn(const Graphics::Viewport& view, zCam& group);
// The group's camera put back at pos; its console camera, when it has one,
// given the group's field of view and the matrix it shows (shaken, else
// kicked back, else plain).
void zCinematicPutCameraBack(zCam& group, const xVec3& pos);

class zCinematic : public World::xJQEntity, public World::IHackCinematicCallbackSink {
 public:
  enum eCinematicStatus : int {
    eStatus_Stopped = 0,
    eStatus_Started_WaitingOnSound = 1,
    eStatus_Started_PlayingNoSound = 2,
    eStatus_Started_Playing = 3,
  };
  static constexpr unsigned kRTTID = 144;
  static constexpr int kSoundTries = 2;
  static constexpr int kSoundWaitFrames = 10;
  // Restarts of a sound that stays inaudible before the video goes on without it.
  static constexpr int kInaudibleRestarts = 10;
  static constexpr float kMinMultiplier = 0.75f;
  static constexpr float kMaxMultiplier = 1.33f;

  zCinematic(World::EntityHandleBase* handle, const Vuva::zCinematicAsset* asset);
  ~zCinematic() override;

  virtual void Init(const Vuva::zCinematicAsset* asset);
  virtual void Play(xBase* caller);
  virtual void Pause();
  virtual void Unpause();
  virtual void Stop();
  virtual void StopPostponed();
  virtual void Reset();
  virtual void Timestep(float dt);
  // Scene set-up: the sound, the engine cinematic and its total time.
  virtual void Setup();
  virtual void HandleEvent(xBase* from, unsigned event, Vuva::EventAny* params);
  void Stopped(bool flag) override;

  bool CanPlay() const;

  bool AllObjectsGetUpdated() const { return Type() == Vuva::eUpdatable_All; }
  bool CustomObjectsGetUpdated() const { return Type() == Vuva::eUpdatable_Custom; }
  bool HavokWorldGetsUpdated() const { return Lets(&Vuva::ObjectTypesToUpdate::HavokWorld); }
  bool SimpleObjectsGetUpdated() const { return Lets(&Vuva::ObjectTypesToUpdate::SimpleObjects); }
  bool PlatformsGetUpdated() const { return Lets(&Vuva::ObjectTypesToUpdate::Platforms); }
  bool PlayersGetUpdated() const { return Lets(&Vuva::ObjectTypesToUpdate::Players); }
  bool FXGetUpdated() const { return Lets(&Vuva::ObjectTypesToUpdate::FX); }

  // The current scene is one of the five whose skips stop the sound at once.
  static bool IsSpecialCinematic();

  zSoundAsset assetSound;
  const Vuva::zCinematicAsset* asset = nullptr;
  World::CinematicBlobEntity* vqCinematic = nullptr;
  xBase* caller = nullptr;
  bool skippable = false;
  float totalTime = 0.0f;
  float runningTime = 0.0f;
  u32 runningFrame = 0;
  u32 currentClipIdx = 0;
  bool fadingAtEnd = false;
  xVec3 gameCamPos{0.0f, 0.0f, 0.0f};
  // The game camera's whole matrix when the cinematic started: a camera that
  // does not aim itself each frame gets its view back, not only its place.
  xMat4x3 gameCamMat{};
  eCinematicStatus status = eStatus_Stopped;
  int tryNumber = 0;
  int soundLoadingWaitCounter = 0;
  int inaudibleRestarts = 0;
  const zCinematicSyncTable* cinematicSyncTable = nullptr;
  zPIDController soundVideoSyncPID;
  zPIDController soundGameTimeSyncPID;
  float gameTimeMultiplier = 1.0f;

 private:
  u32 Type() const;
  bool Lets(u8 Vuva::ObjectTypesToUpdate::*flag) const;
  bool StartSound();
  void StartVideo();
  void SetupClip(u32 index, u64 clipID);
  void SendDone(xBase* to, bool withFlag, bool flag);
};

// Scene initialisation: the seen table cleared.
void zCinematic_SceneInit();
// The seen table as 64 unsigned 64-bit values (the int is not used).
void zCinematic_Save(xSerial* s, int);
void zCinematic_Load(xSerial* s, int);
// The seen table (0: a free entry).
constexpr int kCineSkipEntries = 64;
extern u64 gCineSkipTable[kCineSkipEntries];
