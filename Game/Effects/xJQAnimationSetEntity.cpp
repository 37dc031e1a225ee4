/*
 * Describes the animation set asset for the loader and builds runtime animation tables from it.
 * Reading a set first makes one entry per listed animation, holding a file built from its clips
 * and its effect lists, then has a table created for the set's type and fills that table's states
 * by name hash. States left without a clip borrow one from another state. The entries and the
 * asset stay in use after that, because the states point into them; Deactivate removes the table
 * before it frees the entries. Springboard and breakaway tables come from a replaceable object
 * shared by all sets.
 */
#include "Game/Effects/xJQAnimationSetEntity.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Scene/zEnt.h"
#include "Platform/OS/OS.h"

#include <vector>

namespace Vuva {

namespace {

using Schema::FieldRef;
using Schema::Scalar;
using Schema::Scope;

// The grid of a type-4 animation list: its sizes are the first three bytes
// of the word the count reads, and X * Y * Z uids must lie in the blob.
bool CheckGrid(const u8*, u32 avail, u32 count, u32* extent) {
  // 0x03020100 gives 3 * 2 * 1 = 6 cells and an extent of 48 bytes. The largest sizes, 255 each,
  // give 132,651,000 bytes, which still fits in a u32. A size of 0 passes with an extent of 0, and
  // ListSize then reports no clips.
  const u32 cells = (count >> 24) * ((count >> 16) & 0xFF) * ((count >> 8) & 0xFF);
  *extent = cells * 8;
  return *extent <= avail;
}
constinit const Schema::Special kGridSpecial = {"animation grid", 0, &CheckGrid, nullptr, {}, 0};

constexpr FieldRef kAnimationType = {Scope::Self, Scalar::S8, static_cast<u16>(offsetof(AnimData, AnimationType)), 0};
constexpr FieldRef kGridSizes = {Scope::Self, Scalar::U32, static_cast<u16>(offsetof(AnimData, GridX)), 0};

// A state's sound object and what entering the state sends it.
constinit const Schema::Field kAnimSoundFXMFields[] = {
    SCHEMA_VALUE(AnimSoundFXM, SoundFX),
    SCHEMA_VALUE(AnimSoundFXM, eSendEvent),
};
constinit const Schema::Record kAnimSoundFXMRecord =
    SCHEMA_RECORD(AnimSoundFXM, "AnimSoundFXM", kAnimSoundFXMFields, 8);

constinit const Schema::Field kAnimDataFields[] = {
    SCHEMA_POINTER(AnimData, Name, Schema::Text()),
    SCHEMA_POINTER(AnimData, SubState, Schema::Text()).When(Schema::NonZero(SCHEMA_COUNT(AnimData, SubState))),
    SCHEMA_VALUE(AnimData, AnimStateFlags),
    SCHEMA_VALUE(AnimData, UserAnimStateFlags),
    SCHEMA_VALUE(AnimData, RandomizeLoopStart),
    SCHEMA_VALUE(AnimData, SpeedMultiplier),
    SCHEMA_VALUE(AnimData, AnimationType),
    // The clip uids of the list types 0 to 3 (1, 2, 3 or 6 of them) share
    // their bytes with the grid's sizes and pointer of type 4.
    ::Schema::ValueField<BE<u64>[6]>("ClipUids", offsetof(AnimData, GridX)),
    SCHEMA_POINTER(AnimData, GridAnims, Schema::SpecialOf(kGridSpecial, kGridSizes, 8))
        .When(Schema::Equals(kAnimationType, 4)),
    SCHEMA_VALUE(AnimData, AnimFileFlags),
    SCHEMA_ARRAY(AnimData, Sounds, Schema::Items(kAnimSoundRecord)),
    SCHEMA_ARRAY(AnimData, VFX, Schema::Items(kAnimVFXRecord)),
    SCHEMA_ARRAY(AnimData, SoundFXMs, Schema::Items(kAnimSoundFXMRecord)),
    SCHEMA_VALUE(AnimData, WriteShared),
    SCHEMA_ARRAY(AnimData, ClothTransitions, Schema::Opaque()),
    SCHEMA_ARRAY(AnimData, OneLiners, Schema::Items(kAnimOneLinerRecord)),
};

constinit const Schema::Field kAnimationSetFields[] = {
    SCHEMA_VALUE(AnimationSet::Asset, AnimSetType),
    SCHEMA_ARRAY(AnimationSet::Asset, Animations, Schema::Items(kAnimDataRecord)),
};

}  // namespace

constinit const Schema::Record kAnimDataRecord = SCHEMA_RECORD(AnimData, "AnimData", kAnimDataFields, 8);
constinit const Schema::Record kAnimationSetRecord =
    SCHEMA_RECORD(AnimationSet::Asset, "AnimationSet", kAnimationSetFields, 8);
SCHEMA_REGISTER(kAnimationSetRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* AnimationSet::Create(World::EntityHandleBase* handle, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_xJQEntity)
      xJQAnimationSetEntity(handle, static_cast<const AnimationSet::Asset*>(asset));
}

static const Util::RTTID_Registrar gAnimationSetRegistrar(Util::RTTID_AnimationSet, nullptr, &AnimationSet::Create);

}  // namespace Vuva

namespace {

xAnimSetObjectTables gNoObjectTables;
// Never null: it starts at the default object, and the setter puts that back when given null, so
// the table code calls through it without a test.
xAnimSetObjectTables* gObjectTables = &gNoObjectTables;

const u32 kUnnecessaryEndCap = xStrHash("UNNECESSARY_END_CAP");
constexpr u32 kUserFlagBit26 = 1u << 26;
constexpr u32 kUserFlagBit28 = 1u << 28;

// Types 43 to 47 hold no table.
bool TablelessKind(u32 type) { return type >= 43 && type <= 47; }
// Relies on the order of the enum: a type numbered up to PLAYER_TYPE_MENU gets no table, so a new
// type that needs one has to come after it and outside 43 to 47.
bool GivesNoTable(u32 type) { return type <= Vuva::AnimationSet::PLAYER_TYPE_MENU || TablelessKind(type); }

// The clip count of an entry's animation list and its grid; 0 for a type
// that has none.
u32 ListSize(const Vuva::AnimData& d, int* x, int* y, int* z) {
  *x = *y = *z = 1;
  // For types 0 to 4 the grid multiplies out to the returned count: type 3 gives 3 * 2 * 1 = 6. An
  // unknown type gives 0, which leaves the entry without a clip file but does not stop the others.
  switch (d.AnimationType) {
    case 0:
      return 1;
    case 1:
      *x = 2;
      return 2;
    case 2:
      *x = 3;
      return 3;
    case 3:
      *x = 3;
      *y = 2;
      return 6;
    case 4:
      *x = d.GridX;
      *y = d.GridY;
      *z = d.GridZ;
      return static_cast<u32>(*x * *y * *z);
    default:
      return 0;
  }
}

u64 ListUid(const Vuva::AnimData& d, u32 i) {
  if (d.AnimationType == 4) return d.GridAnims.Get()[i];
  return d.ListUid(i);
}

template <class T>
T* HeapArray(u32 count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(mallocWrapper(static_cast<u32>(sizeof(T) * count), eMemMgrTag_Anim));
}

}  // namespace

void xAnimSetSetObjectTables(xAnimSetObjectTables* tables) { gObjectTables = tables ? tables : &gNoObjectTables; }
xAnimSetObjectTables& xAnimSetGetObjectTables() { return *gObjectTables; }

World::ComboAnimBlobAssetV2* GetAnimationData(u64 uid) {
  if (uid == 0) return nullptr;
  const World::EntityManager* mgr = World::GetEntityManager();
  const void* blob = mgr ? mgr->FindAsset(uid) : nullptr;
  return static_cast<World::ComboAnimBlobAssetV2*>(const_cast<void*>(blob));
}

u32 xAnimSetSubStateID(const char* subState) {
  if (!subState || subState[0] == '\0' || subState[0] == ' ') return 0;
  // "/@12" gives 12 and "/@12b" also 12, as reading stops at the first non-digit. "/@" alone gives
  // 0, which the caller takes as no sub-state, the same as an empty name or one that starts with a
  // blank.
  if (subState[0] == '/' && subState[1] == '@') {
    u32 n = 0;
    for (const char* c = subState + 2; *c >= '0' && *c <= '9'; ++c) n = n * 10 + static_cast<u32>(*c - '0');
    return n;
  }
  return xStrHash(subState);
}

// --- The entity -----------------------------------------------------------------------------------

xJQAnimationSetEntity::xJQAnimationSetEntity(World::EntityHandleBase* handle, const Vuva::AnimationSet::Asset* asset)
    : xJQEntity(handle) {
  Read(asset);
}

u64 xJQAnimationSetEntity::Uid() const { return GetAssetID(); }

xJQAnimationSetEntity* xJQAnimationSetEntity::Find(u64 uid) { return zAnimEntityOf<xJQAnimationSetEntity>(uid); }

void xJQAnimationSetEntity::Read(const Vuva::AnimationSet::Asset* asset) {
  animationSet = asset;
  FillData();
  xAnimTable* tables[1] = {};
  const int n = CreateTables(tables);
  for (int i = 0; i < n; ++i) FillTable(tables[i], false, true);
}

void xJQAnimationSetEntity::FillData() {
  nAnimations = animationSet ? static_cast<u32>(animationSet->Animations.count) : 0;
  const Vuva::AnimData* data = animationSet ? animationSet->Animations.data.Get() : nullptr;
  // The count drops to 0 whenever the list or the entry array is missing, so the loops here, in
  // FillTable and in Deactivate never touch a null array.
  if (!data) nAnimations = 0;
  animSetEntries = HeapArray<AnimSetEntry>(nAnimations);
  if (!animSetEntries) nAnimations = 0;
  // Room for the blobs of the largest list.
  u32 largest = 0;
  for (u32 i = 0; i < nAnimations; ++i) {
    int x, y, z;
    largest = std::max(largest, ListSize(data[i], &x, &y, &z));
  }
  std::vector<World::ComboAnimBlobAssetV2*> blobs(largest);
  // Drops sounds and one-liners only; visual effects and the SoundFXM events still go in.
  const bool quiet = globals.NoSoundFX;

  for (u32 i = 0; i < nAnimations; ++i) {
    const Vuva::AnimData& d = data[i];
    AnimSetEntry& e = animSetEntries[i];
    const char* name = d.Name.Get();
    e = AnimSetEntry{};
    int x, y, z;
    const u32 count = ListSize(d, &x, &y, &z);
    bool complete = count > 0;
    // All or nothing: if the third of six clips is missing, the loop stops there, the entry gets
    // no file and FillTable skips it.
    for (u32 k = 0; complete && k < count; ++k) complete = (blobs[k] = GetAnimationData(ListUid(d, k))) != nullptr;
    if (complete)
      e.animFile = xAnimFileNewBilinear(blobs.data(), name, xStrHash(name), d.AnimFileFlags, nullptr, x, y, z, nullptr);
    e.stateID = xStrHash(name);

    const u32 vfx = d.VFX.count;
    const u32 sounds = quiet ? 0 : static_cast<u32>(d.Sounds.count);
    // Only a report; the arrays below still take the full lists.
    if (vfx > kAnimPairSlots || sounds > kAnimPairSlots)
      OSReport("animation set: \"%s\" lists %u sounds and %u visual effects; the first %d of each run\n", name,
               sounds, vfx, kAnimPairSlots);
    e.fx.VFXEffects = HeapArray<xAnimVFX_Effect>(vfx);
    e.fx.mNumVFXEffects = e.fx.VFXEffects ? vfx : 0;
    for (u32 k = 0; k < e.fx.mNumVFXEffects; ++k) {
      const Vuva::AnimVFX& r = d.VFX.data.Get()[k];
      e.fx.VFXEffects[k] = {r.StartTime, r.EndTime, &r};
    }
    e.fx.SoundEffects = HeapArray<xAnimSoundEffect>(sounds);
    e.fx.mNumSoundEffects = e.fx.SoundEffects ? sounds : 0;
    for (u32 k = 0; k < e.fx.mNumSoundEffects; ++k) {
      const AnimSound& r = d.Sounds.data.Get()[k];
      e.fx.SoundEffects[k] = {r.StartTime, r.EndTime, &r.Sound};
    }
    e.fx.mNumOneLiners = quiet ? 0 : static_cast<u32>(d.OneLiners.count);
    // Points straight into the asset, unlike the two arrays above, so Deactivate must not free it.
    e.fx.OneLiners = quiet ? nullptr : d.OneLiners.data.Get();
  }
}

int xJQAnimationSetEntity::CreateTables(xAnimTable** tables) {
  const u32 type = SetType();
  xAnimTable* table = nullptr;
  if (GivesNoTable(type))
    return 0;
  else if (type == Vuva::AnimationSet::OBJ_TYPE_SPRINGBOARD)
    table = xAnimSetGetObjectTables().CreateSpringboardTable(Uid());
  else if (type == Vuva::AnimationSet::OBJ_TYPE_BREAKAWAY)
    table = xAnimSetGetObjectTables().CreateBreakawayTable(Uid());
  else
    table = zNPCManager::_CreateAnimTable(static_cast<Vuva::AnimationSet::eAnimSetType>(type), Uid());
  tables[0] = table;
  return table ? 1 : 0;
}

void xJQAnimationSetEntity::Unload() {
  // Has to mirror CreateTables: a table created through one branch is removed through the matching
  // one, under the same uid.
  const u32 type = SetType();
  if (type == Vuva::AnimationSet::OBJ_TYPE_SPRINGBOARD)
    xAnimSetGetObjectTables().RemoveSpringboardTable(Uid());
  else if (type == Vuva::AnimationSet::OBJ_TYPE_BREAKAWAY)
    xAnimSetGetObjectTables().RemoveBreakawayTable(Uid());
  else if (type != Vuva::AnimationSet::TYPE_NONE && type != Vuva::AnimationSet::PLAYER_TYPE_MENU &&
           !TablelessKind(type))
    zNPCManager::_DestroyAnimTable(static_cast<Vuva::AnimationSet::eAnimSetType>(type), Uid());
}

void xJQAnimationSetEntity::Deactivate() {
  // The table goes first because its states hold pointers to the effect arrays freed below.
  Unload();
  for (u32 i = 0; i < nAnimations; ++i) {
    freeWrapper(animSetEntries[i].fx.SoundEffects);
    freeWrapper(animSetEntries[i].fx.VFXEffects);
  }
  freeWrapper(animSetEntries);
  animSetEntries = nullptr;
  nAnimations = 0;
  xJQEntity::Deactivate();
}

void xJQAnimationSetEntity::FillTable(xAnimTable* table, bool, bool fillFX) {
  if (!table) return;
  // Clears what an earlier fill left behind. Null Data marks a state as not filled in this pass,
  // which the borrowing loop at the end depends on.
  for (xAnimState* s = table->StateList; s; s = s->Next) {
    s->Data = nullptr;
    if (s->MultiFile) s->MultiFile->Count = 0;
  }
  const Vuva::AnimData* data = animationSet ? animationSet->Animations.data.Get() : nullptr;
  for (u32 i = 0; i < nAnimations; ++i) {
    const AnimSetEntry& e = animSetEntries[i];
    if (!e.animFile) continue;
    xAnimState* state = xAnimTableGetStateByID(table, e.stateID);
    if (!state) {
      const Vuva::AnimData& d = data[i];
      // kAnimStateEndLoop needs a value of exactly 1, whereas the user flags are tested bit by
      // bit: a value of 3 sets bits 26 and 28, 0x14000000.
      const u32 flags = (d.AnimStateFlags == 1 ? kAnimStateEndLoop : 0u) |
                        (d.RandomizeLoopStart ? kAnimStateRandomStart : 0u);
      const u32 user = ((d.UserAnimStateFlags & 1) ? kUserFlagBit26 : 0u) |
                       ((d.UserAnimStateFlags & 2) ? kUserFlagBit28 : 0u);
      state = xAnimTableNewState(table, d.Name.Get(), flags, user, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0, 0);
    }
    FillAnimStateFromSourceIndex(state, i, fillFX);
  }
  // The lender is the first state in list order that has its own clip and is not the one named by
  // kUnnecessaryEndCap. It is picked before the loop below, so a borrowed clip is never lent on.
  const xAnimState* fallback = table->StateList;
  while (fallback && (!fallback->Data || fallback->ID == kUnnecessaryEndCap)) fallback = fallback->Next;
  for (xAnimState* s = table->StateList; s; s = s->Next) {
    if (s->Data) {
      s->UserFlags &= ~kAnimStateUserBorrowedFile;
      continue;
    }
    s->Data = fallback ? fallback->Data : nullptr;
    if (s->MultiFile) s->MultiFile->Count = 0;
    s->UserFlags |= kAnimStateUserBorrowedFile;
  }
}

void xJQAnimationSetEntity::FillAnimStateFromSourceIndex(xAnimState* state, u32 index, bool fillFX) {
  if (!state || index >= nAnimations) return;
  const Vuva::AnimData& d = animationSet->Animations.data.Get()[index];
  const AnimSetEntry& e = animSetEntries[index];
  // Entries with a sub-state add their file to the state's set, so several entries of one name can
  // share a state; without one, the last entry's file wins.
  const u32 sub = xAnimSetSubStateID(d.SubState.Get());
  if (sub != 0)
    xAnimStateAddFile(state, e.animFile, sub, xAnimMultiFile::kMaxEntries);
  else
    state->Data = e.animFile;
  state->Speed = d.SpeedMultiplier;
  // Copies the pointers, not the lists: the entry still owns its arrays. Without fillFX the
  // state's old effects are wiped.
  state->FXData = fillFX ? e.fx : xAnimFX{};
  // A list of 6 uses its first 4. Slots past the given ones are zeroed, so a refilled state keeps
  // no event from before.
  const u32 given = fillFX ? std::min<u32>(d.SoundFXMs.count, 4) : 0;
  for (u32 k = 0; k < 4; ++k) {
    const bool set = k < given;
    state->SoundFXMultipleUID[k] = set ? static_cast<u64>(d.SoundFXMs.data.Get()[k].SoundFX) : 0;
    state->SoundFXMultipleEvent[k] = set ? d.SoundFXMs.data.Get()[k].eSendEvent : 0;
  }
}
