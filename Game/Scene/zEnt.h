// Game entities: entities that can play the animations of a scene
// animation list. An animation list turns each of its (up to 40) animations
// into a one-shot state stopNN and a looping state loopNN of one animation
// table, shared by every entity that names the list; entities play those
// states on animation events, or follow the animation of a player.
//
//   zEntInit(ent, asset, mat, 4);             // the class's init step
//   zEntSetup(ent);                           // scene set-up
//   zEntReset(ent);                           // "stop00" again, follows no player
//   Vuva::EventAny p(16); p.SetU32(0, 3);     // list number 3 ...
//   zEntAnimEvent(ent, zEntEvents::AnimPlayLoop, &p);   // ... plays "loop02"
//
// The tables, states and sound records live in the watermark memory and go
// with their level. Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Engine/Schema/Schema.h"
#include "Game/Sound/zSoundBankSource.h"

struct xAnimPlay;
struct xAnimState;
struct xAnimTable;
class xSerial;

// A sound of a list entry (20 bytes): a sound-bank source from start to end.
struct AnimSound {
  BE<float> StartTime;
  BE<float> EndTime;
  Vuva::SoundBankSource Sound;
};
static_assert(sizeof(AnimSound) == 20);

// A one-liner of a list entry (16 bytes).
struct AnimOneLiner {
  BE<float> StartTime;
  u8 pad[4];
  BE<u64> OneLiner;
};
static_assert(sizeof(AnimOneLiner) == 16 && offsetof(AnimOneLiner, OneLiner) == 8);

struct zAnimListAssetEntry {
  BE<u64> Anim;  // the raw animation asset
  BE<u32> AnimFileFlags;
  Schema::Array<AnimSound> Sounds;
  Schema::Array<AnimOneLiner> OneLiners;
  u8 HasPhysics;
  u8 Randomize;   // the looping state starts at a random time
  u8 AutoToIdle;  // the one-shot state returns to "stop00" when it ends
  u8 pad;
  BE<u32> MatchedPlayerState;  // the player state id this entry answers to
  BE<float> AnimationRetargetingScale;
};
static_assert(sizeof(zAnimListAssetEntry) == 40 && offsetof(zAnimListAssetEntry, Sounds) == 12 &&
              offsetof(zAnimListAssetEntry, OneLiners) == 20 && offsetof(zAnimListAssetEntry, Randomize) == 29 &&
              offsetof(zAnimListAssetEntry, MatchedPlayerState) == 32);

class zAnimList;

namespace Vuva {

struct AnimList {
  Schema::Array<zAnimListAssetEntry> EntryList;

  // The asset type's factory: the list built as an entity.
  static World::Entity* Create(World::EntityHandleBase* handle, AnimList* asset);
};
static_assert(sizeof(AnimList) == 8);

extern const Schema::Record kAnimListRecord;
// The sound and one-liner records, which the animation sets' entries share.
extern const Schema::Record kAnimSoundRecord;
extern const Schema::Record kAnimOneLinerRecord;

// The header of a model blob with parameters; NumModelInst records of 56
// bytes follow, then the parameter area.
struct xModelAssetInfo {
  BE<u32> Magic;  // kModelAssetInfoMagic
  BE<u32> NumModelInst;
  BE<u32> AnimTableID;
  BE<u32> CombatID;
  BE<u32> BrainID;
};
static_assert(sizeof(xModelAssetInfo) == 20);

}  // namespace Vuva

constexpr u32 kModelAssetInfoMagic = 0x464E494D;
constexpr u32 kModelAssetInstSize = 56;

// One model parameter (8 bytes).
struct xModelAssetParam {
  BE<u32> HashID;
  u8 WordLength;
  u8 String[3];
};
static_assert(sizeof(xModelAssetParam) == 8);

// The most entries a list plays; the state names "stop00".."stop39" then
// "loop00".."loop39".
constexpr int kAnimListMaxEntries = 40;
extern const char* const astnames[2 * kAnimListMaxEntries];

// The five states of a model whose table is named "xEntAutoEventSimple".
constexpr int kAutoAnimStates = 5;
extern const char* const g_strz_xentanim[kAutoAnimStates];
extern const u32 g_hash_xentanim[kAutoAnimStates];

// miscflags bits of a game entity.
enum : u8 {
  kEntMiscAutoAnim = 0x01,        // animation events go to the automatic handler
  kEntMiscCheckpointHack = 0x08,  // the check-point model
};

class zAnimList : public World::xJQEntity {
 public:
  zAnimList(World::EntityHandleBase* handle, const Vuva::AnimList* asset);
  const Vuva::AnimList* GetAsset() const { return asset; }

  xAnimTable* atbl = nullptr;  // null when the list has no usable first entry
  s32 anused = 0;              // entries whose animation was found

 private:
  const Vuva::AnimList* asset;
};

class zEnt : public xEnt {
 public:
  explicit zEnt(World::EntityHandleBase* handle) : xEnt(handle) {}
  ~zEnt() override = default;

  // One step of following player animSyncPlayer's animation (dt unused).
  void UpdateSyncPlayerAnim(float dt);

  xAnimTable* atbl = nullptr;
  zAnimList* animList = nullptr;
  s32 animSyncPlayer = -1;  // the followed player, -1 for none
};

// The list number NN of a state name ("stop07" and "LOOP07" give 7); -1 for
// a name that is no list state.
int zAnimListGetAnimIndex(const char* name);

void zEntInit(zEnt* ent, const Vuva::xEntAsset* asset, xMat4x3& mat, unsigned char collType);
void zEntSetup(zEnt* ent);
void zEntReset(zEnt* ent);
void zEntDebugReset(zEnt* ent);
void zEntSave(zEnt* ent, xSerial* s);
void zEntLoad(zEnt* ent, xSerial* s);
// miscflags bit 0x08 when the asset's model uid is the check-point model's.
void checkpoint_collision_hack(zEnt* ent);
// The list's sounds and one-liners onto the table's state pairs, once per
// table.
void zEntAnimEffectsCreate(zEnt* ent, const Vuva::AnimList* list, unsigned long long uid);

// The animation part of an entity's event handling.
void zEntAnimEvent(zEnt* ent, unsigned int event, Vuva::EventAny* params);
// List states played on any model with a table (ent unused).
void zEntAnimEventCore(World::xJQModel* model, xAnimTable* atbl, unsigned int event, Vuva::EventAny* params,
                       xEnt* ent);
void zEntAnimEvent_AutoAnim(zEnt* ent, unsigned int event, Vuva::EventAny* params);
// The player to the state, blended over blendTime when above 0 (at once when
// no temporary transition is left).
void zEntTransitionToState(xAnimPlay* play, xAnimState* state, float blendTime);

// The event to every scene object of a type below xSceneObj, groups left
// out.
void zEntEventAll(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params);
// The event to every object of exactly the given type.
void zEntEventAllOfType(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params,
                        unsigned int type, ForceEvent force);
void zEntEventAllOfType(unsigned int toEvent, unsigned int type);

// The parameter area of the model blob of uid and its size in bytes; null
// (size 0) for a blob without the header, null (size unchanged) for one
// without parameters.
const xModelAssetParam* zEntGetModelParams(unsigned long long uid, unsigned short* size);
