// Scenes: one loaded level or menu, a set of packs whose assets become the
// game objects of the current scene (globals.sceneCur; at most one at a time).
//
// The game's scene entry (Game/App/zGame.h) calls zSceneInit once per engine
// step until it answers 1: the player's content, extra-domain set 0, the
// scene's packs (its base pack first, Game/Scene/zSceneDependency.h), set 1, the
// customisation loads, then the object lists. zSceneExit tears the scene down
// and unloads what the initialisation loaded, in the opposite order.
//
//   while (!zSceneInit(id, 0, "jorv/levels/lv01")) WaitForNextStep();
//   zScene* s = globals.sceneCur;
//   u32 timers = s->TypeCount(Util::RTTID_Timer);
//   s->ForEach<xTimer>(Util::RTTID_Timer, visit);   // visit(xTimer*)
//   zSceneExit(0);
//
//   u32 id = zScenePathToID("/jorv/global_scenes/mnus");   // 'MNUS' = 0x4D4E5553
//
// Main thread only.
#pragma once

#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zPortal.h"
#include "Platform/Types.h"

struct xBase;
struct zEnv;
namespace World {
class Entity;
}

// The first four characters of a text packed big-endian, as they are; a
// shorter text packs its terminating zero and zeros after it.
u32 zSceneFourCharacterID(const char* text);

// The first four characters of the path's last component (after the last
// '/', or the whole path), upper-cased and packed big-endian; a shorter
// component packs its terminating zero and zeros after it. Null gives 0.
u32 zScenePathToID(const char* path);

namespace Vuva {

// The scene's parameter asset (type Scene, 248 bytes). The record's layout
// after the header is not known yet: the fields the defaults set are placed
// here in the order they are named, and nothing reads a loaded record's
// fields so far (its pause-menu uid and HDR settings among them).
struct Scene {
  xBaseAsset base;
  BE<u32> MaxBombs;
  BE<u32> ExtraIdleDelay;
  BE<u32> DefaultMusic;
  BE<u32> flags;
  BE<float> LODFadeDistance;
  u8 rest[212];
};
static_assert(sizeof(Scene) == 248 && offsetof(Scene, LODFadeDistance) == 32);

}  // namespace Vuva

// The game core's part of a scene.
struct xScene {
  u32 sceneID = 0;
  u16 flags = 0;  // 1 once set up
  float gravity = 0.0f;
  xMemPool mempool;  // animation players
};

// The scene's objects of one base type, linked through each object's
// jqSceneNode (previous, next).
struct zSceneObjectList {
  xBase* head = nullptr;
  xBase* tail = nullptr;
  u32 count = 0;

  void Append(xBase* obj);
  // Nothing when the object is not on this list.
  void Remove(xBase* obj);
  // Whether the object is on this list (an object is only ever on the list
  // of its own base type).
  bool Holds(const xBase* obj) const;
  // Every object off the list (their nodes cleared), the list empty.
  void Release();
  static xBase* Next(const xBase* obj);
};

struct BaseInfo {
  zSceneObjectList entz;
};

// The objects the scene updates each frame and one update bit each: object k
// owns bit k mod 32 (least significant first) of word k / 32, and keeps k in
// its jqUpdateIdx.
struct JQUpdateList {
  static constexpr int kObjectsPerBlock = 256;
  static constexpr int kWordsPerBlock = 1024;

  // Both arrays with one block from global heap 1.
  JQUpdateList();

  int Count() const { return count; }
  xBase* Object(int k) { return objList[k]; }
  bool ShouldUpdate(int k);
  void Append(xBase* obj);
  // The object's bit: cleared when base flag 0x40 is set, or 0x200 without
  // 0x80; set otherwise. Nothing for an object on no list.
  void UpdateShouldUpdate(xBase* obj);
  // Every object off the list (jqUpdateIdx -1); both arrays back to one block.
  void Clear();

  Util::BlockAllocatorArray<xBase*> objList;
  Util::BlockAllocatorArray<u32> updFlags;
  int count = 0;
};

constexpr u32 kSceneBaseTypes = Util::RTTID_Reserved308 + 1;  // 309

struct zScene : xScene {
  BaseInfo baseInfo[kSceneBaseTypes];
  JQUpdateList update_list;
  u32 num_global_persistant = 0;
  xBase** global_persistant = nullptr;
  zEnv* zen = nullptr;
  const Vuva::Scene* parameters = nullptr;
  zPortalPending pendingPortal;

  // The objects of a base type.
  u32 TypeCount(u32 baseType) const;
  // The objects of every base type whose chain of parents reaches baseType.
  u32 SubTypeCount(u32 baseType) const;
  // cb(T*) for each object of the base type, in list order.
  template <class T, class Callback>
  void ForEach(int baseType, Callback& cb) {
    if (baseType < 0 || static_cast<u32>(baseType) >= kSceneBaseTypes) return;
    for (xBase* o = baseInfo[baseType].entz.head; o; o = zSceneObjectList::Next(o)) cb(static_cast<T*>(o));
  }
  // Every object, type by type.
  template <class Callback>
  void ForEachObject(Callback&& cb) {
    for (BaseInfo& b : baseInfo)
      for (xBase* o = b.entz.head; o;) {
        xBase* next = zSceneObjectList::Next(o);
        cb(o);
        o = next;
      }
  }
};

enum eSceneInitState {
  eSceneInit = 0,
  eLoadingPlayer = 1,
  eLoadingPlayerExtra = 2,
  eLoadingScenes = 3,
  eLoadingScenesExtra = 4,
  eLoadingPlayerCustomization = 5,
  eLoadingDone = 6,
  eInitObjects = 7,
};

// True while a scene initialises or resets.
extern bool gInSceneResetOrInit;
// The id of the scene being loaded.
extern u32 gTransitionSceneID;
// Resets of the current scene since gameplay started.
extern int gSceneResetCount;

// The game core's half of a scene's start: flags cleared, the animation
// system initialised and the scene's pool of animation players made.
void xSceneInit(xScene* scene);
// One step of scene initialisation: 1 when the scene is ready for set-up, 0
// when it must be called again next step.
int zSceneInit(unsigned int theSceneID, int reloadInProgress, const char* fullSceneName);
eSceneInitState zSceneGetInitState();
// Tears the current scene down (the game passes 0).
void zSceneExit(int beginReload);
// Restarts the current scene in place.
void zSceneReset(bool fireSceneEnterEvent);

// The entity registered under the uid (or the uid a name's hash maps to), or
// null.
World::Entity* zSceneFindEntity(unsigned long long uid);
World::Entity* zSceneFindEntity(const char* name);
// The scripted object with that name (zSceneFindObject(u64) is the game
// core's, Core/x/xBase.h).
xBase* zSceneFindObject(const char* name);

// Starts loading a pack: by its path when one is given, else by its id.
// False when the preload fails and (options & 3) is not 0.
bool zSceneLoadPackFile(unsigned int id, int options, bool noLocalized, const char* filename);
bool zSceneLoadPackFile(unsigned int id, int options, bool noLocalized, const char* filename, u16 localization);
// True once every queued load has finished (the pack is then disconnected).
// A pack whose content did not load ends the run at once (status 15): the
// power button is pressed.
bool zSceneLoadPackFileStep(unsigned int id, int options);

void zSceneStartLoadingScreen(unsigned int previousSceneID, unsigned int nextSceneID);

// The front-end menu's scene id ('MNUS').
constexpr u32 kMenuSceneID = 0x4D4E5553;
// A scene exists and is the front-end menu ('MNUS' or 'AMNU').
bool zSceneInMainMenu();
// A scene exists and its set-up is complete (the save data loaded into it):
// only then does it hold the player's whole state. Until then the serial
// buffer holds it, as the last scene exit stored it.
bool zSceneIsSetUp();
// The programme manager's session type is 0, 4 or 5.
bool zSceneIsMultiplayerLevel();
// The pending portal leads to a scene whose first letter differs.
bool zSceneLeavingLevel();

// Builds the update list of the current scene from its object lists.
void zScene_UpdateListInit();
// Sends the event to every object of the current scene, type by type.
void zSceneSendEventToAll(u32 event, ForceEvent force);

// The scene's state back to the start (tests): init state, marks, flags.
void zSceneResetStatics();
