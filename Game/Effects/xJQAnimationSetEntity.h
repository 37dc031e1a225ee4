// Animation sets: for one kind of object, the named animations with their
// combo clips, playback flags, speed and timed sounds, visual effects and
// one-liners. The set's entity turns each entry into an animation file and
// an effect set, obtains the animation table for its set type (the NPC
// manager's, or a springboard's or breakaway platform's) and fills the
// table's states from the entries; a state no entry gives a file borrows the
// table's first file and carries user flag bit 30.
//
//   World::Entity* e = Vuva::AnimationSet::Create(handle, asset);   // the type's factory
//   static_cast<xJQAnimationSetEntity*>(e)->FillTable(playerTable, false, true);
//
// The files live on the watermark stack; the effect arrays and the entry
// array on the global heap until the entity is deactivated. Main thread only.
#pragma once

#include "Core/x/xAnimFX.h"
#include "Core/x/xJQEntity.h"
#include "Engine/Schema/Schema.h"
#include "Game/AI/zNPCType.h"
#include "Game/Effects/zAnimFX.h"

struct AnimSound;
struct AnimOneLiner;
namespace World {
struct ComboAnimBlobAssetV2;
}
struct xAnimFile;
struct xAnimState;
struct xAnimTable;

namespace Vuva {

struct AnimVFX;

// One animation of a set (120 bytes).
struct AnimData {
  Pointer32<const char> Name;      // the state's name; its id is xStrHash(Name)
  Pointer32<const char> SubState;  // optional sub-state name
  s8 AnimStateFlags;               // 1: the state loops
  s8 UserAnimStateFlags;           // 1, 2, 3: user flag bit 26, bit 28, both
  u8 RandomizeLoopStart;
  u8 pad0;
  BE<float> SpeedMultiplier;
  s8 AnimationType;  // the layout of the animation list below
  u8 pad1[7];
  // The animation list (48 bytes). Types 0 to 3: 1, 2, 3 or 6 clip uids
  // from its start (ListUid); type 4: the grid's sizes in its first three
  // bytes and its X * Y * Z uids at GridAnims.
  u8 GridX, GridY, GridZ;
  u8 listPad0[5];
  Pointer32<BE<u64>> GridAnims;
  u8 listRest[36];
  BE<u32> AnimFileFlags;
  Schema::Array<AnimSound> Sounds;
  Schema::Array<AnimVFX> VFX;
  Schema::Array<AnimSoundFXM> SoundFXMs;
  u8 WriteShared;
  u8 pad2[3];
  Schema::Array<u8> ClothTransitions;
  Schema::Array<AnimOneLiner> OneLiners;

  // Clip uid i of a list of type 0 to 3.
  u64 ListUid(u32 i) const { return Platform::LoadBE<u64>(&GridX + 8 * i); }
};
static_assert(sizeof(AnimData) == 120 && offsetof(AnimData, SpeedMultiplier) == 12 &&
              offsetof(AnimData, AnimationType) == 16 && offsetof(AnimData, GridX) == 24 &&
              offsetof(AnimData, GridAnims) == 32 && offsetof(AnimData, AnimFileFlags) == 72 &&
              offsetof(AnimData, Sounds) == 76 && offsetof(AnimData, VFX) == 84 &&
              offsetof(AnimData, SoundFXMs) == 92 && offsetof(AnimData, WriteShared) == 100 &&
              offsetof(AnimData, ClothTransitions) == 104 && offsetof(AnimData, OneLiners) == 112);

namespace AnimationSet {

// The set record.
struct Asset {
  BE<u32> AnimSetType;  // eAnimSetType
  Schema::Array<AnimData> Animations;
};
static_assert(sizeof(Asset) == 12);

// The type's factory: the entity, which reads the asset at once.
World::Entity* Create(World::EntityHandleBase* handle, void* asset);

}  // namespace AnimationSet

extern const Schema::Record kAnimDataRecord;
extern const Schema::Record kAnimationSetRecord;

}  // namespace Vuva

// The animation tables of springboards and breakaway platforms (one per
// animation-set uid), which the world objects register; until then such a
// set has no table.
class xAnimSetObjectTables {
 public:
  virtual ~xAnimSetObjectTables() = default;
  virtual xAnimTable* CreateSpringboardTable(u64 /*uid*/) { return nullptr; }
  virtual void RemoveSpringboardTable(u64 /*uid*/) {}
  virtual xAnimTable* CreateBreakawayTable(u64 /*uid*/) { return nullptr; }
  virtual void RemoveBreakawayTable(u64 /*uid*/) {}
};
void xAnimSetSetObjectTables(xAnimSetObjectTables* tables);  // null: none
xAnimSetObjectTables& xAnimSetGetObjectTables();

// A set entry: the state it fills, its file (null when a clip is missing)
// and its effects.
struct AnimSetEntry {
  u32 stateID;
  xAnimFile* animFile;
  xAnimFX fx;
};

// The user flag a state gets when it borrows the table's default file.
constexpr u32 kAnimStateUserBorrowedFile = 1u << 30;

class xJQAnimationSetEntity : public World::xJQEntity {
 public:
  xJQAnimationSetEntity(World::EntityHandleBase* handle, const Vuva::AnimationSet::Asset* asset);

  // Entries, tables, then each table filled.
  void Read(const Vuva::AnimationSet::Asset* asset);
  // The table for the set type, or none; the number of tables (0 or 1).
  int CreateTables(xAnimTable** tables);
  // The matching release of the table.
  void Unload();
  // Unload, the effect and entry arrays freed, then the entity's own end.
  void Deactivate() override;
  // Every state cleared and refilled from the entries (with effects when
  // fillFX); a state without a file takes the default file and bit 30.
  void FillTable(xAnimTable* table, bool unused, bool fillFX);
  void FillAnimStateFromSourceIndex(xAnimState* state, u32 index, bool fillFX);

  // The animation set entity of a loaded asset, or null.
  static xJQAnimationSetEntity* Find(u64 uid);

  u32 SetType() const { return animationSet ? static_cast<u32>(animationSet->AnimSetType) : 0; }

  const Vuva::AnimationSet::Asset* animationSet = nullptr;
  u32 nAnimations = 0;
  AnimSetEntry* animSetEntries = nullptr;

 private:
  void FillData();
  u64 Uid() const;
};

// The sub-state id a sub-state name gives: 0 for none or one starting with a
// space, the decimal number after "/@", else the name's hash.
u32 xAnimSetSubStateID(const char* subState);

// The clip blob of an animation uid; null for 0 or one not loaded.
World::ComboAnimBlobAssetV2* GetAnimationData(u64 uid);
