// Effect spawners: an effect script (an FXSpawn record) lists timed entries,
// each naming an effect resource (a particle system, a light, a rumble
// emitter, a model, ...) with an offset, an orientation, start and stop
// times with variance, a chance and a sound. A spawner starts and stops each
// entry on its own timeline, keeps the running effects on the spawner's
// place, attach target, model bone or a caller's position, and ends, loops
// or hands itself back to its pool when the script is done.
//
//   placed:  the FXSpawn / FXInstance rows build zFXSpawnObject / zFXInstance;
//            the scene sets them up (Setup) and updates them (Update)
//   pooled:  FX::zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("hit");
//            s->Init(placed, target, nullptr, -1, nullptr, nullptr, &pos, nullptr, true, nullptr, 0);
//            // the manager updates it and takes it back once it is done
//
// Each resource kind is one entry of the kind table (zFXSpawnKinds.cpp):
// how its per-entry record is built, started, moved, stopped, asked whether
// it is finished, shown and released. A kind without operations is inert:
// its entries never have an instance, count as finished and play no sound.
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Effects/zFXParticleSystem.h"
#include "Game/Effects/zNumberPool.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/World/zDirection.h"

#include <algorithm>

namespace Vuva {

// The culling of a script (12 bytes: the packed form of CullingData).
struct FXCulling {
  BE<float> cullDistance;
  BE<float> cullDistanceTopDown;
  BE<s32> cullPriority;
};
static_assert(sizeof(FXCulling) == 12);

struct FXTiming {
  BE<float> playTime;
  BE<float> cycleTime;
  u8 loop;
  u8 pad[3];
  BE<float> chance;
};
static_assert(sizeof(FXTiming) == 16);

struct FXAttachEntity {
  BE<u64> entity;
  BE<float> velScale;
  BE<s16> bone;
  u8 pad0[2];
  BE<float> Offset[3];
  Rotation3 Rotation;
  u8 volumeScale;
  u8 pad1[7];
};
static_assert(sizeof(FXAttachEntity) == 48);

struct FXSpawn {
  struct FXWidget {
    BE<u64> Generator;
    BE<float> Offset[3];
    Rotation3 Orientation;
    u8 WorldSpaceOrientation;
    u8 pad[3];
    BE<float> velScale;
    struct {
      BE<float> Start;
      BE<float> Stop;
      struct {
        BE<float> Start;
        BE<float> Stop;
        BE<float> Chance;
      } Variance;
    } Timing;
    SoundBankSource Sound;
  };

  xBaseAsset base;
  u8 autoStart;
  u8 pad[3];
  BE<float> position[3];
  Rotation3 orientation;
  FXCulling Culling;
  FXTiming Timing;
  FXAttachEntity Entity;
  Schema::Array<FXWidget> ScriptEvents;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(FXSpawn::FXWidget) == 72 && offsetof(FXSpawn::FXWidget, velScale) == 36 &&
              offsetof(FXSpawn::FXWidget, Timing) == 40 && offsetof(FXSpawn::FXWidget, Sound) == 60);
static_assert(sizeof(FXSpawn) == 128 && offsetof(FXSpawn, position) == 20 && offsetof(FXSpawn, Culling) == 44 &&
              offsetof(FXSpawn, Timing) == 56 && offsetof(FXSpawn, Entity) == 72 &&
              offsetof(FXSpawn, ScriptEvents) == 120);

struct FXInstance {
  xBaseAsset base;
  BE<u64> SpawnID;
  u8 autoStart;
  u8 pad[3];
  BE<float> position[3];
  Rotation3 orientation;
  FXCulling Culling;
  FXTiming Timing;
  FXAttachEntity Entity;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(FXInstance) == 128 && offsetof(FXInstance, autoStart) == 24 &&
              offsetof(FXInstance, position) == 28 && offsetof(FXInstance, Culling) == 52 &&
              offsetof(FXInstance, Timing) == 64 && offsetof(FXInstance, Entity) == 80);

struct DamageVFXTable {
  struct DamageAndVFX {
    BE<u32> hitSource;         // eHitSource
    BE<u32> hitSourceSubType;  // eHitSourceSubType
    BE<u64> spawn;             // a placed spawner
  };
  xBaseAsset base;
  Schema::Array<DamageAndVFX> DamageVFXMap;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(DamageVFXTable::DamageAndVFX) == 16 && sizeof(DamageVFXTable) == 24);

extern const Schema::Record kFXWidgetRecord;
extern const Schema::Record kFXSpawnRecord;
extern const Schema::Record kFXInstanceRecord;
extern const Schema::Record kDamageVFXTableRecord;

}  // namespace Vuva

namespace FX {

class zFXSpawn;

// The resource kinds, in the order of the scene tables.
enum eFXKind : u32 {
  eFXKindParticles,
  eFXKindObjects,
  eFXKindBlend,
  eFXKindLight,
  eFXKindDecal,
  eFXKindRibbon,
  eFXKindShrapnel,
  eFXKindModel,
  eFXKindScreenWarp,
  eFXKindRumble,
  eFXKindCount
};

// One resource kind: its type index, its scene table's size for pooled
// spawners and the operations on one entry's record (rec, recordSize bytes
// in the kind's array). A kind whose create is null is inert.
struct zFXKind {
  s32 typeIndex;
  const char* name;
  u32 tableSize;
  u32 recordSize;
  // Builds the record in place for the generator's handle; false leaves the
  // entry without an instance (nothing to release).
  bool (*create)(zFXSpawn& s, u32 entry, void* rec, World::EntityHandleBase* generator);
  // Whether the entry ends by itself (a burst, a one-shot decal), asked at
  // set-up for entries without a stop time.
  bool (*stopsByItself)(const void* rec);
  // Started; true when the entry goes straight to finishing.
  bool (*start)(zFXSpawn& s, u32 entry, void* rec);
  // Placed at the entry's world matrix; emits when doEmit.
  void (*move)(zFXSpawn& s, u32 entry, void* rec, const xMat4x3& world, bool doEmit);
  void (*stop)(void* rec, bool immediate, bool force);
  bool (*finished)(const void* rec);
  // Where the entry's sound plays; false: nowhere (its sound never plays).
  bool (*soundPos)(const zFXSpawn& s, const void* rec, xVec3& out);
  void (*show)(void* rec, bool visible);
  // A preload step of dt (particle and object systems).
  void (*preload)(void* rec, float dt);
  // Destroys the record.
  void (*release)(void* rec);
  // Moved even while nothing is attached and the move is not forced.
  bool movesUnattached;
};

// The kind of a type index, or null (an inert entry).
const zFXKind* zFXKindOf(s32 typeIndex);
const zFXKind& zFXKindAt(eFXKind k);

enum eFXState : u32 { eNotStarted = 0, eRunning = 1, eFinishing = 2, eStopped = 3 };

class zFXSpawn : public World::xJQEntity {
 public:
  static constexpr u32 kPooledEntries = 16;

  enum : u32 {
    eFlag_Running = 0x001,
    eFlag_SetUp = 0x002,
    eFlag_Started = 0x004,
    eFlag_AutoRelease = 0x008,
    eFlag_CallerPlaced = 0x010,
    eFlag_Pooled = 0x020,
    eFlag_Parsed = 0x040,
    eFlag_Paused = 0x080,
    eFlag_BSPHidden = 0x100,
    eFlag_Cleaned = 0x200,
    eFlag_OwnDPos = 0x400,
    eFlag_Finishing = 0x800,
  };

  struct VarianceValues {
    static constexpr s32 kNotDrawn = 0x7FFFFFFF;
    s32 mStart = kNotDrawn;
    s32 mStop = kNotDrawn;
    bool Drawn() const { return mStart != kNotDrawn; }
  };

  struct _AssetData {
    xVec3 position{0, 0, 0};
    xVec3 orientation{0, 0, 0};  // yaw, pitch, roll
    Vuva::FXCulling Culling{};
    Vuva::FXTiming Timing{};
    Vuva::FXAttachEntity Entity{};
    bool autoStart = false;
    bool volumeScale = false;
  };

  explicit zFXSpawn(World::EntityHandleBase* handle);
  ~zFXSpawn() override;
  zFXSpawn(const zFXSpawn&) = delete;
  zFXSpawn& operator=(const zFXSpawn&) = delete;

  // Scene phases of every spawner: the pooled spawners' scene tables.
  static void SceneInit();
  static void SceneExit();
  // The scene's placed spawners (types 302 and 303) stopped, cleaned and
  // freed; SceneExit starts with it.
  static void ClearPlacedOnSceneExit();
  // How many numbers of a kind's scene table are out.
  static u32 SceneTableInUse(eFXKind k);

  void Construct(const Vuva::FXSpawn* asset);
  void ConstructPooled();
  void AllocateFXMem(u32 count);
  void FreeFXMem();

  // Scene set-up of a placed spawner.
  void Setup();
  void Update(float dt);
  // (Re)starts a pooled spawner as a copy of a placed one.
  void Init(zFXSpawn* inFxSpawnToCopy, xEffectAttachIntf* inDriver, World::xJQModelRef* inModel, int inAttachBone,
            xVec3* inDriverPos, xVec3* inDriverDPos, const xVec3* inPos, const xMat3x3* inRot, bool inAutoRelease,
            const World::xJQModelRef* inSpawnedFromModel, u64 lightKitID);

  void Run();
  void Stop() { StopAllFX(false, false); }
  void ForceStop() { StopAllFX(false, true); }
  void Kill() { StopAllFX(true, false); }
  void StopAllFX(bool inImmediate, bool doForceStop);
  void StartFX(u32 i);
  void StopFX(u32 inEventIdx, bool inImmediate, bool doForceStop);
  // Runs the script inSeconds ahead in steps of 1/30 s; more than
  // kMaxPreloadSeconds (or not a number) is refused with a report.
  static constexpr float kMaxPreloadSeconds = 60.0f;
  void Preload(float inSeconds);
  void SetMat(const xMat4x3& m);
  // Places entry i at its world matrix (always when inForceUpdate, else only
  // while something is followed or the kind moves unattached).
  void UpdateAttachedFX(u32 i, bool inForceUpdate, bool doEmit);
  void SetAutoRelease() { mFlags |= eFlag_AutoRelease; }
  void ScaleEmitRate(float x);
  // Every object-system entry's objects age at that rate (1/lifetime).
  void SetForcedAgeRate(float x);
  void SetVisible(bool v);
  void SetPaused(bool p);
  void SetBSPVisible(bool v);

  bool IsRunning() const { return mFlags & eFlag_Running; }
  bool IsFinishing() const { return mFlags & eFlag_Finishing; }
  bool IsPaused() const { return mFlags & eFlag_Paused; }
  bool IsBSPPaused() const { return mFlags & eFlag_BSPHidden; }
  bool IsCleaned() const { return mFlags & eFlag_Cleaned; }
  bool IsUpdateable() const { return (mFlags & (eFlag_Running | eFlag_SetUp)) == (eFlag_Running | eFlag_SetUp); }
  bool IsSpawnReturnable() const {
    return (mFlags & eFlag_AutoRelease) && (mFlags & (eFlag_SetUp | eFlag_Started));
  }
  bool IsFinished(u32 i) const;
  bool IsFinished() const;
  bool HasSound(u32 i) const;

  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);
  static void EventCB(xBase* from, xBase* to, u32 id, Vuva::EventAny* params);

  void Cleanup();
  void ReleasePtrs();
  void ClearOnSceneExit();
  void Reset();

  // The entry's record, or null when it has none.
  void* Record(u32 i) const;
  // The entry's kind, or null for an inert entry.
  const zFXKind* KindOf(u32 i) const;
  const Vuva::FXSpawn::FXWidget& Widget(u32 i) const { return mAsset->ScriptEvents.data.Get()[i]; }
  // The entry's velocity scale (its own, or the attach entity's when negative).
  float VelScale(u32 i) const;
  // The entries whose per-entry arrays exist.
  u32 Entries() const { return std::min(mNumEvents, memAllocedSize); }
  // The per-frame motion effects with a velocity scale inherit (null: none).
  const xVec3* DriverDPos() const { return mDriverDPos; }

  bool toFree = false;
  bool isFree = false;
  s32 FXPoolIndex = 0;
  _AssetData AssetData;
  u32 memAllocedSize = 0;
  u32 mFlags = eFlag_Cleaned;
  u32 mNumEvents = 0;
  eFXState* mFxState = nullptr;
  VarianceValues* mVarianceData = nullptr;
  float* mStopTimes = nullptr;
  s32* mLookupList = nullptr;
  s32* mResourceList = nullptr;
  zSoundEvent* mSoundEvents = nullptr;
  // The per-kind instance arrays: the spawner's own (placed) or the scene
  // tables (pooled).
  u8* mKindArrays[eFXKindCount] = {};
  u32 mNumEmittersThatStop = 0;
  const Vuva::FXSpawn* mAsset = nullptr;
  xMat4x3 mBaseTransform;
  xVec3 mScaleBounds{1, 1, 1};
  xVec3 mLocalDPos{0, 0, 0};
  xVec3 mLocalLastPos{0, 0, 0};
  xVec3* mDriverPos = nullptr;
  xVec3* mDriverDPos = nullptr;
  xEffectAttachIntf* mDriver = nullptr;
  World::xJQModelRefPtr mModel;
  World::xJQModelRefPtr mSpawnedFromModel;
  s32 mAttachBone = -1;
  float mTime = 0;
  u32 mIterations = 0;
  u64 lightKitUID = 0;

 protected:
  void Parse();
  void SetupLocal();
  void ResetMat();
  void InitLocalDPos();
  void UpdateLocalDPos();
  void MatrixUpdate(xMat4x3* outMat, const xMat4x3& inMatTrans, bool inWorldOrient) const;
  bool GetSoundPos(u32 i, xVec3& out) const;
  // One update step; the remainder of a cycle that ended (0 for none).
  float UpdateStep(float dt);
  void FreeKindArrays();
  // The entry's world matrix.
  void EntryMatrix(u32 i, xMat4x3& out) const;
};

// A placed spawner (type 302).
class zFXSpawnObject : public zFXSpawn {
 public:
  zFXSpawnObject(World::EntityHandleBase* handle, const Vuva::FXSpawn* asset);
};

// A placed instance of a spawn script (type 303), with its own placement,
// culling, timing and attachment.
class zFXInstance : public zFXSpawn {
 public:
  zFXInstance(World::EntityHandleBase* handle, const Vuva::FXInstance* asset);
  const Vuva::FXInstance* mInstanceAsset;
};

// Hit source and sub-type to a placed spawner (type 233).
class zFXDamageTable : public World::xJQEntity {
 public:
  struct VFXSpawnHitStruct {
    u32 hitSource;
    u32 hitSourceSubType;
    zFXSpawn* vfxSpawn;
  };

  zFXDamageTable(World::EntityHandleBase* handle, const Vuva::DamageVFXTable* asset);
  void Setup();
  // The spawner of the first matching entry; null for an unknown pair.
  zFXSpawn* GetFXSpawn(u32 hitSource, u32 hitSourceSubType) const;
  int GetMapEntryIndex(u32 hitSource, u32 hitSourceSubType) const;

  struct {
    s32 size = 0;
    VFXSpawnHitStruct* pool = nullptr;
    s32 poolSize = 0;
  } mDamageVFXMap;
  const Vuva::DamageVFXTable* mAsset;
};

}  // namespace FX

// The scene's pooled spawners: lent to game code for one-off effects,
// updated every frame and taken back once their effects are done.
class zFXScriptSpawnPtMgr {
 public:
  static constexpr u32 kSlots = 512;

  struct SpawnSlot {
    World::EntityHandleBase dummyHandle{};
    FX::zFXSpawn spawnPt{&dummyHandle};
  };

  // Scene initialisation: the 512 slots; the manager usable.
  static void Setup();
  // A pooled spawner, or null (no scene, or all lent and none releasable).
  static FX::zFXSpawn* GetNewPoolSpawnPoint(const char* name);
  // The borrower is done: the effects finish, then the slot comes back.
  static void ReturnPoolSpawnPoint(FX::zFXSpawn* spawn);
  // Back at once, killed.
  static void ImmediateReturnPoolSpawnPoint(FX::zFXSpawn* spawn);
  static void UpdateAll(float dt);
  static void Reset();
  static void SceneExit();
  // How many slots are lent out (0 without a scene).
  static u32 LentCount();
  static FX::zFXSpawn* SlotSpawner(u32 slot);

  SpawnSlot slotsStorage[kSlots];
  NumberPool mNumPool;

 private:
  void TakeBack(SpawnSlot& slot, bool kill);
};

// The NPC effects' spawner (Game/AI/zNPCFX.h) answered by the pool: at
// start-up.
void zFXRegisterNPCSpawner();

// What game code asks of pooled spawners (players, animation effects, damage
// over time, locators, NPC hits and events), over the manager above.
namespace FX {

// A copy of source (a placed spawner or instance; nothing for anything else)
// started on spawn: on attach when given (offset and orientation then
// relative to it, else the script's own attach offset), else in the world at
// offset with orientation; with bone >= 0 on that bone of attach's model.
// False when nothing was started.
bool StartPooled(zFXSpawn* spawn, xBase* source, xEffectAttachIntf* attach, const xVec3* offset,
                 const xMat3x3* orientation, int bone = -1);
// Whether a pooled spawner still plays (running, or finishing its effects).
bool PooledRunning(const zFXSpawn* spawn);
// The placed spawner a damage table (a scene object of type 233) gives a hit
// source and sub-type; null for anything else or an unknown pair.
zFXSpawn* DamageEffect(xBase* table, u32 hitSource, u32 hitSourceSubType);
// A pooled copy of the damage table's effect for the hit, started in the
// world at pos with rot and given back once done; null when the table has
// none or no spawner is free.
zFXSpawn* SpawnHitFX(xBase* table, u32 hitSource, u32 hitSourceSubType, const xVec3& pos, const xMat3x3& rot);

}  // namespace FX
