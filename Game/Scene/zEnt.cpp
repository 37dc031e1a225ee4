/*
 * Turns each scene animation list into one table of named states and plays those states on entity
 * models. A list entity builds its table when constructed; an entity finds the list through its
 * asset, borrows the table and takes a player from the scene's pool, so states and sound records
 * are shared while time and speed belong to the entity. Animation events go to the list handler
 * or, once a reset has marked the entity, to the handler of the five-state automatic table. The
 * rest sends events to many scene objects and reads model parameters.
 */
#include "Game/Scene/zEnt.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"

#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kAnimSoundFields[] = {
    SCHEMA_VALUE(AnimSound, StartTime),
    SCHEMA_VALUE(AnimSound, EndTime),
    SCHEMA_EMBED(AnimSound, Sound, Vuva::kSoundBankSourceRecord),
};
constinit const Schema::Field kAnimOneLinerFields[] = {
    SCHEMA_VALUE(AnimOneLiner, StartTime),
    SCHEMA_VALUE(AnimOneLiner, OneLiner),
};
}  // namespace

constinit const Schema::Record kAnimSoundRecord = SCHEMA_RECORD(AnimSound, "AnimSound", kAnimSoundFields, 4);
constinit const Schema::Record kAnimOneLinerRecord =
    SCHEMA_RECORD(AnimOneLiner, "AnimOneLiner", kAnimOneLinerFields, 8);

namespace {

// One line for each member of the 40-byte entry except the pad byte at offset 31. Sounds and
// OneLiners name their own item records, so those have to be defined above.
constinit const Schema::Field kAnimListEntryFields[] = {
    SCHEMA_VALUE(zAnimListAssetEntry, Anim),
    SCHEMA_VALUE(zAnimListAssetEntry, AnimFileFlags),
    SCHEMA_ARRAY(zAnimListAssetEntry, Sounds, Schema::Items(kAnimSoundRecord)),
    SCHEMA_ARRAY(zAnimListAssetEntry, OneLiners, Schema::Items(kAnimOneLinerRecord)),
    SCHEMA_VALUE(zAnimListAssetEntry, HasPhysics),
    SCHEMA_VALUE(zAnimListAssetEntry, Randomize),
    SCHEMA_VALUE(zAnimListAssetEntry, AutoToIdle),
    SCHEMA_VALUE(zAnimListAssetEntry, MatchedPlayerState),
    SCHEMA_VALUE(zAnimListAssetEntry, AnimationRetargetingScale),
};
constinit const Schema::Record kAnimListEntryRecord =
    SCHEMA_RECORD(zAnimListAssetEntry, "zAnimListAssetEntry", kAnimListEntryFields, 8);

constinit const Schema::Field kAnimListFields[] = {
    SCHEMA_ARRAY(AnimList, EntryList, Schema::Items(kAnimListEntryRecord)),
};
}  // namespace

constinit const Schema::Record kAnimListRecord = SCHEMA_RECORD(AnimList, "AnimList", kAnimListFields, 8);
SCHEMA_REGISTER(kAnimSoundRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAnimListRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* AnimList::Create(World::EntityHandleBase* handle, AnimList* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zAnimList(handle, asset);
}

// The registrar wants a factory that takes a void pointer, so this only restores the asset's type.
static World::Entity* CreateAnimList(World::EntityHandleBase* handle, void* asset) {
  return AnimList::Create(handle, static_cast<AnimList*>(asset));
}
static const Util::RTTID_Registrar gAnimListRegistrar(Util::RTTID_AnimList, nullptr, &CreateAnimList);

}  // namespace Vuva

// The order is a rule: NN is the one-shot state and 40 + NN the looping one of the same entry.
// StopName, LoopName and zAnimListGetAnimIndex all count on it.
const char* const astnames[2 * kAnimListMaxEntries] = {
    "stop00", "stop01", "stop02", "stop03", "stop04", "stop05", "stop06", "stop07", "stop08", "stop09",
    "stop10", "stop11", "stop12", "stop13", "stop14", "stop15", "stop16", "stop17", "stop18", "stop19",
    "stop20", "stop21", "stop22", "stop23", "stop24", "stop25", "stop26", "stop27", "stop28", "stop29",
    "stop30", "stop31", "stop32", "stop33", "stop34", "stop35", "stop36", "stop37", "stop38", "stop39",
    "loop00", "loop01", "loop02", "loop03", "loop04", "loop05", "loop06", "loop07", "loop08", "loop09",
    "loop10", "loop11", "loop12", "loop13", "loop14", "loop15", "loop16", "loop17", "loop18", "loop19",
    "loop20", "loop21", "loop22", "loop23", "loop24", "loop25", "loop26", "loop27", "loop28", "loop29",
    "loop30", "loop31", "loop32", "loop33", "loop34", "loop35", "loop36", "loop37", "loop38", "loop39",
};

const char* const g_strz_xentanim[kAutoAnimStates] = {"Idle01", "Anim02", "Anim03", "Anim04", "Anim05"};
// Parallel to the names above. The automatic handler finds its states by these ids, and entry 0 is
// the one AnimStop goes back to.
const u32 g_hash_xentanim[kAutoAnimStates] = {0x6C9F2581, 0x3FA1188B, 0x3FA1188C, 0x3FA1188D, 0x3FA1188E};

namespace {

constexpr u32 kCheckpointModelUID = 0x8D398D0C;
// Seconds of blend when an event's record gives 0, and for every play or stop on the automatic
// table.
constexpr float kDefaultBlend = 0.2f;

const char* StopName(int n) { return astnames[n]; }
const char* LoopName(int n) { return astnames[kAnimListMaxEntries + n]; }

// The condition of the transitions from a one-shot state to "stop00": nothing holds the return
// back.
u32 AlwaysHolds(xAnimTransition*, xAnimSingle*, xBase*) { return 1; }

xAnimState* NewListState(xAnimTable* t, const char* name, u32 flags, u64 uid) {
  return xAnimTableNewState(t, name, flags, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, xAnimDefaultBeforeEnter, nullptr,
                            nullptr, nullptr, nullptr, uid, 0);
}

// The loaded animation of an entry, or null.
World::ComboAnimBlobAssetV2* EntryAnimation(const zAnimListAssetEntry& e) {
  // An entry may carry uid 0 for no animation; that, a missing manager and an asset that is not
  // found all give null, and the list skips the entry.
  const u64 uid = e.Anim;
  if (uid == 0) return nullptr;
  const World::EntityManager* mgr = World::GetEntityManager();
  const void* blob = mgr ? mgr->FindAsset(uid) : nullptr;
  return static_cast<World::ComboAnimBlobAssetV2*>(const_cast<void*>(blob));
}

World::xJQModel* ModelOf(const xEnt* ent) { return ent ? ent->jqModel.data : nullptr; }

// "stop00" at time 0 at speed 1.0, the model evaluated.
void PlayStop00(zEnt* ent) {
  World::xJQModel* model = ModelOf(ent);
  xAnimState* stop00 = ent->atbl ? xAnimTableGetStateByName(ent->atbl, StopName(0)) : nullptr;
  if (!model || !model->Anim || model->Anim->NumSingle == 0 || !stop00) return;
  xAnimPlaySetState(&model->Anim->Single[0], stop00, 0.0f);
  model->Anim->Single[0].CurrentSpeed = 1.0f;
  xModelEval(model);
}

// The list registered under the asset's list uid, when it has entries.
zAnimList* FindList(const zEnt* ent) {
  // The cast turns away a uid that belongs to another kind of entity. The count matters too: a
  // list makes its table before it looks up animations, so a table alone does not prove that it
  // has states.
  const u64 uid = ent->asset ? static_cast<u64>(ent->asset->animListHolderID) : 0;
  if (uid == 0) return nullptr;
  auto* list = dynamic_cast<zAnimList*>(zSceneFindEntity(uid));
  return list && list->anused > 0 ? list : nullptr;
}

// Takes the list and its table; with "stop00" its effects are attached and
// it plays. Without a list both are cleared.
void TakeList(zEnt* ent, zAnimList* list, bool makePlayer) {
  if (!list) {
    ent->atbl = nullptr;
    ent->animList = nullptr;
    return;
  }
  ent->animList = list;
  ent->atbl = list->atbl;
  World::xJQModel* model = ModelOf(ent);
  // Only zEntInit asks for a player; a debug reset keeps the one the model has. This must come
  // before PlayStop00, which does nothing on a model without a player.
  if (makePlayer && model && globals.sceneCur)
    model->Anim = xAnimPoolAlloc(&globals.sceneCur->mempool, ent, ent->atbl, model);
  if (ent->atbl && xAnimTableGetStateByName(ent->atbl, StopName(0))) {
    zEntAnimEffectsCreate(ent, list->GetAsset(), 0);
    PlayStop00(ent);
  }
}

// Reset steps 3 and 4: the automatic event animation once, the check-point
// model, no followed player.
void ResetTail(zEnt* ent) {
  World::xJQModel* model = ModelOf(ent);
  const u64 modelUID = ent->asset ? static_cast<u64>(ent->asset->modelInstance.modelPrototypeID) : 0;
  // The flag is both the latch and the switch: while it is set, later resets leave the animation
  // alone, and zEntAnimEvent sends its events to the automatic handler.
  if (!(ent->miscflags & kEntMiscAutoAnim) && modelUID != 0 && model && model->Anim && model->Anim->Table &&
      model->Anim->Table->Name && std::strcmp(model->Anim->Table->Name, "xEntAutoEventSimple") == 0 &&
      model->Anim->NumSingle > 0) {
    xAnimPlaySetState(&model->Anim->Single[0], model->Anim->Table->StateList, 0.0f);
    ent->miscflags |= kEntMiscAutoAnim;
  }
  checkpoint_collision_hack(ent);
  ent->animSyncPlayer = -1;
}

void AdvanceAndEval(xAnimPlay* play) {
  // A step of zero seconds followed by an evaluation brings the new state into the pose now,
  // without moving time on.
  xAnimPlayUpdate(play, 0.0f, true);
  xAnimPlayEval(play, nullptr);
}

// Below 0 at once, 0 the default blend, above 0 that blend.
float BlendOf(float blend) { return blend < 0.0f ? 0.0f : (blend == 0.0f ? kDefaultBlend : blend); }

// The player's current state's list number, or -1.
int ListIndexOf(const xAnimState* s) { return s && s->Name ? zAnimListGetAnimIndex(s->Name) : -1; }

}  // namespace

zAnimList::zAnimList(World::EntityHandleBase* handle, const Vuva::AnimList* a) : xJQEntity(handle), asset(a) {
  // An asset without entries, or whose first entry names no animation, ends the constructor early
  // with a null table and a count of 0, which FindList treats as no list.
  xBaseInit(this, handle);
  atbl = nullptr;
  anused = 0;
  if (!asset) return;
  const u32 count = asset->EntryList.count;
  const zAnimListAssetEntry* entries = asset->EntryList.data.Get();
  if (count == 0 || !entries || static_cast<u64>(entries[0].Anim) == 0) return;
  // State names exist for 40 entries only, so a list of 45 plays its first 40 and reports the
  // rest.
  const u32 used = count < static_cast<u32>(kAnimListMaxEntries) ? count : kAnimListMaxEntries;
  if (count > used) OSReport("animation list: %u entries, the first %u are played\n", count, used);

  atbl = xAnimTableNew("", 0, nullptr, nullptr);
  bool firstFound = false;
  for (u32 n = 0; n < used; ++n) {
    const zAnimListAssetEntry& e = entries[n];
    World::ComboAnimBlobAssetV2* raw = EntryAnimation(e);
    // A skipped entry leaves a gap and the others keep their numbers: if entry 2 is not found,
    // entry 3 is still "stop03". Events and MatchedPlayerState lookups rely on the number being
    // the entry's index.
    if (!raw) continue;
    // One file serves both states of the pair; they differ in their flags, not in their animation.
    xAnimFile* file = xAnimFileNew(raw, StopName(static_cast<int>(n)), e.AnimFileFlags, nullptr, nullptr);
    if (!file) continue;
    const u32 loopFlags = kAnimStateEndLoop | (e.Randomize ? kAnimStateRandomStart : 0u);
    // Entry 0 is the resting animation, so even its "stop" state loops. It is also the only state
    // given the animation's uid.
    if (n == 0) {
      xAnimStateAddFile(NewListState(atbl, StopName(0), loopFlags, e.Anim), file, 0, 0);
      xAnimStateAddFile(NewListState(atbl, LoopName(0), loopFlags, 0), file, 0, 0);
      firstFound = true;
    } else {
      // The return needs "stop00" to exist. Entry 0 is handled first, so firstFound is settled
      // before any other entry asks.
      const bool back = firstFound && e.AutoToIdle;
      xAnimState* stop = NewListState(atbl, StopName(static_cast<int>(n)), back ? kAnimStateEndDefault : 0u, 0);
      if (back)
        xAnimTableNewTransition(atbl, StopName(static_cast<int>(n)), StopName(0), nullptr, AlwaysHolds, nullptr,
                                kAnimTranDefault, 0, 0.0f, 0.0f, 0, 0, 0.0f, nullptr);
      xAnimStateAddFile(stop, file, 0, 0);
      xAnimStateAddFile(NewListState(atbl, LoopName(static_cast<int>(n)), loopFlags, 0), file, 0, 0);
    }
    // Counts the entries that got states, not the highest number: with only entries 0 and 5 found
    // it is 2, so it must not be used as a bound for list numbers.
    ++anused;
  }
}

int zAnimListGetAnimIndex(const char* name) {
  if (!name) return -1;
  // The second half of the names folds back onto the first: "loop07" is found at 47 and gives 7,
  // the same as "stop07". Case is ignored.
  for (int p = 0; p < 2 * kAnimListMaxEntries; ++p)
    if (strcasecmp(name, astnames[p]) == 0) return p < kAnimListMaxEntries ? p : p - kAnimListMaxEntries;
  return -1;
}

// Attaches the sounds and one-liners of each entry to both of its states. The last parameter is
// unused. The entity's table must already be the one built from this list, since entries and
// states are paired by number.
void zEntAnimEffectsCreate(zEnt* ent, const Vuva::AnimList* list, unsigned long long) {
  if (!ent || !ent->atbl || !list) return;
  const zAnimListAssetEntry* entries = list->EntryList.data.Get();
  const u32 count = list->EntryList.count;
  for (int n = 0; n < kAnimListMaxEntries; ++n) {
    xAnimState* stop = xAnimTableGetStateByName(ent->atbl, StopName(n));
    xAnimState* loop = xAnimTableGetStateByName(ent->atbl, LoopName(n));
    if (!stop || !loop || static_cast<u32>(n) >= count || !entries) continue;
    // Without this, every entity that names the list would allocate the records again. Entries
    // without sounds pass each time and allocate nothing; entries first met while NoSoundFX was
    // set have a count of 0 and can still be filled later.
    if (stop->FXData.mNumSoundEffects > 0) continue;  // the shared table is filled once
    const zAnimListAssetEntry& e = entries[n];
    const bool quiet = globals.NoSoundFX;
    const u32 sounds = quiet ? 0 : static_cast<u32>(e.Sounds.count);
    stop->FXData.mNumSoundEffects = sounds;
    stop->FXData.SoundEffects = nullptr;
    if (sounds > 0) {
      auto* records = static_cast<xAnimSoundEffect*>(
          xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(xAnimSoundEffect) * sounds), 0, eMemMgrTag_Anim));
      const AnimSound* src = e.Sounds.data.Get();
      for (u32 i = 0; i < sounds; ++i) {
        records[i].startTime = src[i].StartTime;
        records[i].endTime = src[i].EndTime;
        // Times are copied out in native order, but the source stays a pointer into the asset, as
        // do the one-liners below, so the asset has to outlive the table.
        records[i].SoundSource = &src[i].Sound;
      }
      stop->FXData.SoundEffects = records;
    }
    stop->FXData.mNumOneLiners = quiet ? 0 : static_cast<u32>(e.OneLiners.count);
    stop->FXData.OneLiners = quiet ? nullptr : e.OneLiners.data.Get();
    // The loop state takes the same record array, not a second copy, so neither state may free or
    // change it alone.
    loop->FXData = stop->FXData;
  }
}

void checkpoint_collision_hack(zEnt* ent) {
  // Only sets the bit, and nothing here clears it, so calling this again from set-up and each
  // reset does no harm.
  if (ent && ent->asset && static_cast<u64>(ent->asset->modelInstance.modelPrototypeID) == kCheckpointModelUID)
    ent->miscflags |= kEntMiscCheckpointHack;
}

void zEntInit(zEnt* ent, const Vuva::xEntAsset* asset, xMat4x3& mat, unsigned char collType) {
  xEntInit(ent, asset);
  ent->collType = collType;
  // The list is found through the entity's asset and its player is attached to the model, so the
  // base init has to run first.
  TakeList(ent, FindList(ent), true);
  xEntInitForType(ent, mat);
}

void zEntSetup(zEnt* ent) {
  xEntSetup(ent);
  checkpoint_collision_hack(ent);
}

void zEntReset(zEnt* ent) {
  xEntReset(ent);
  // Restarts only an entity that names a list and holds a table; the automatic table is dealt with
  // in ResetTail.
  if (ent->asset && static_cast<u64>(ent->asset->animListHolderID) != 0 && ent->atbl) PlayStop00(ent);
  ResetTail(ent);
}

void zEntDebugReset(zEnt* ent) {
  xEntDebugReset(ent);
  // Unlike a plain reset this looks the list up again, so a list that has gone or changed since
  // init is dropped or replaced. The model keeps its player.
  TakeList(ent, FindList(ent), false);
  ResetTail(ent);
}

// Saving and loading add nothing to the base entity: list, state, time and followed player are not
// written here.
void zEntSave(zEnt* ent, xSerial* s) { xEntSave(ent, s); }
void zEntLoad(zEnt* ent, xSerial* s) { xEntLoad(ent, s); }

void zEntTransitionToState(xAnimPlay* play, xAnimState* state, float blendTime) {
  if (!play || play->NumSingle == 0) return;
  if (blendTime > 0.0f) {
    // The temporary transitions can run out. The blend is then given up and control falls through
    // to the direct switch below, so the state is reached either way.
    if (xAnimTransition* t = xAnimTempTransitionAlloc(nullptr)) {
      t->Dest = state;
      t->SrcTime = 0.0f;
      t->DestTime = 0.0f;
      // The transition stores the reciprocal of the blend: the default 0.2 seconds becomes 5.
      t->BlendRecip = 1.0f / blendTime;
      t->Flags |= 0x01;
      xAnimPlayStartTransition(play, t);
      return;
    }
  }
  xAnimPlaySetState(&play->Single[0], state, 0.0f);
}

void zEntAnimEvent(zEnt* ent, unsigned int event, Vuva::EventAny* params) {
  if (!ent) return;
  if (ent->miscflags & kEntMiscAutoAnim)
    zEntAnimEvent_AutoAnim(ent, event, params);
  else
    zEntAnimEventCore(ent->jqModel.data, ent->atbl, event, params, ent);
}

namespace {
// Event record offsets: param0, param1, param2, param3.
constexpr u32 kP0 = 0, kP1 = 4, kP2 = 8, kP3 = 12;

// A 1-based animation number of the record, 0-based (the word read signed,
// so that the largest words stay below 0 and name nothing).
int AnimIndex(const Vuva::EventAny& params, u32 at) { return params.S32Within(at, INT32_MIN + 1, INT32_MAX) - 1; }

// Pause, resume and toggle. A toggle resumes from 0 (any other speed
// pauses), or with pauseAbove0 pauses a speed above 0 (any other resumes).
void SpeedEvent(u32 event, xAnimSingle& s, bool pauseAbove0) {
  if (event == zEntEvents::AnimPause) s.CurrentSpeed = 0.0f;
  if (event == zEntEvents::AnimResume) s.CurrentSpeed = 1.0f;
  if (event == zEntEvents::AnimTogglePause) {
    // The two rules differ for speeds below 0: at -1 the list handler pauses, while the automatic
    // handler sets 1.
    const bool pause = pauseAbove0 ? s.CurrentSpeed > 0.0f : s.CurrentSpeed != 0.0f;
    // The speed before the pause is not kept: an animation paused at 0.5 resumes at 1.
    s.CurrentSpeed = pause ? 0.0f : 1.0f;
  }
}

// Switch by the blend rule; blend < 0 at once.
void SwitchTo(xAnimPlay* play, xAnimState* s, float blend) { zEntTransitionToState(play, s, BlendOf(blend)); }
}  // namespace

// Plays list states for any model and table, so it needs no zEnt. Each case gives up quietly on a
// missing record, number or state, leaving the current animation as it was.
void zEntAnimEventCore(World::xJQModel* model, xAnimTable* atbl, unsigned int event, Vuva::EventAny* params, xEnt*) {
  xAnimPlay* play = model ? model->Anim : nullptr;
  if (!play || play->NumSingle == 0 || !play->Single) return;
  xAnimSingle& single = play->Single[0];
  switch (event) {
    case zEntEvents::AnimPlay:
    case zEntEvents::AnimPlayLoop: {
      if (!params || !atbl) return;
      const int n = AnimIndex(*params, kP0);
      // Record numbers 1 to 40 become 0 to 39. A word of 0 becomes -1 and is refused here, before
      // it could index the name table.
      if (n < 0 || n >= kAnimListMaxEntries) return;
      xAnimState* s = xAnimTableGetStateByName(atbl, event == zEntEvents::AnimPlay ? StopName(n) : LoopName(n));
      if (!s) return;
      SwitchTo(play, s, params->F32(kP3));
      // A speed of 0 in the record means the normal speed 1, so an event cannot start an animation
      // paused; AnimPause does that.
      const float speed = params->F32(kP2) == 0.0f ? 1.0f : params->F32(kP2);
      single.CurrentSpeed = speed;
      // The state belongs to the shared table, so this speed stays on it for the other entities of
      // the list as well.
      s->Speed = speed;
      AdvanceAndEval(play);
      return;
    }
    case zEntEvents::AnimPlayRandom: {
      if (!params || !atbl) return;
      const int a = AnimIndex(*params, kP0);
      const int b = AnimIndex(*params, kP1);
      // Equal ends are allowed and leave one choice; a reversed range such as 5 to 3 does nothing.
      if (a < 0 || a > b) return;
      xAnimState* s = xAnimTableGetStateByIndex(atbl, xrand_RandomRange(a, b));
      if (!s) return;
      SwitchTo(play, s, params->F32(kP3));
      single.CurrentSpeed = 1.0f;
      AdvanceAndEval(play);
      return;
    }
    case zEntEvents::AnimPlayMaybe: {
      if (!params) return;
      const int n = AnimIndex(*params, kP0);
      if (n < 0 || n >= kAnimListMaxEntries) return;
      // The chance is a percentage: 25 gives 0.25. The negated comparison below also refuses a
      // chance that is not a number.
      const float p = 0.01f * params->F32(kP1);
      if (!(xurand() < p) || !atbl) return;
      xAnimState* s = xAnimTableGetStateByName(atbl, StopName(n));
      if (!s) return;
      single.CurrentSpeed = 1.0f;
      SwitchTo(play, s, params->F32(kP3));
      AdvanceAndEval(play);
      return;
    }
    case zEntEvents::AnimStop: {
      if (!single.State || !single.State->Name || !atbl) return;
      char name[64];
      // The name is edited in a copy because the state's own name is a constant shared by the
      // whole table.
      std::snprintf(name, sizeof name, "%s", single.State->Name);
      if (std::strlen(name) < 2) return;
      // Writing "st" over the first two letters turns "loop07" into "stop07" and leaves "stop07"
      // as it is.
      name[0] = 's';
      name[1] = 't';
      if (xAnimState* s = xAnimTableGetStateByName(atbl, name)) {
        const float time = single.Time;
        const float speed = single.CurrentSpeed;
        // The one-shot state takes over at the loop's time and speed, so the current pass plays on
        // instead of jumping to the start. Both were read beforehand because setting the state may
        // change them.
        xAnimPlaySetState(&single, s, time);
        single.Time = time;
        single.CurrentSpeed = speed;
      }
      return;
    }
    default:
      SpeedEvent(event, single, false);
      return;
  }
}

namespace {
// State k of the automatic table made to play once (or loop).
void SetOnce(xAnimState* s, bool once) {
  // The end modes exclude each other, so both bits are cleared before one is set. The automatic
  // table has one state for each animation rather than a pair, so the mode is rewritten at each
  // play.
  s->Flags &= ~(kAnimStateEndLoop | kAnimStateEndDefault);
  s->Flags |= once ? kAnimStateEndDefault : kAnimStateEndLoop;
}
}  // namespace

void zEntAnimEvent_AutoAnim(zEnt* ent, unsigned int event, Vuva::EventAny* params) {
  World::xJQModel* model = ModelOf(ent);
  xAnimPlay* play = model ? model->Anim : nullptr;
  if (!play || play->NumSingle == 0 || !play->Single) return;
  xAnimSingle& single = play->Single[0];
  xAnimTable* table = play->Table;
  auto stateOf = [&](int k) { return table ? xAnimTableGetStateByID(table, g_hash_xentanim[k]) : nullptr; };
  if (event == zEntEvents::AnimPlayMaybe) {
    // Once the chance is taken, the event is handled as a plain AnimPlay, so it obeys the same
    // number check and end mode.
    if (!params || !xUtil_yesno(0.01f * params->F32(kP1))) return;
    event = zEntEvents::AnimPlay;
  }
  switch (event) {
    case zEntEvents::AnimPlay:
    case zEntEvents::AnimPlayLoop: {
      if (!params) return;
      const int n = AnimIndex(*params, kP0);
      if (n < 0 || n >= kAutoAnimStates) return;
      xAnimState* s = stateOf(n);
      if (!s) return;
      // The resting state keeps the end mode its table gave it; only the other four are switched
      // between once and looping.
      if (n != 0) SetOnce(s, event == zEntEvents::AnimPlay);
      zEntTransitionToState(play, s, kDefaultBlend);
      single.CurrentSpeed = 1.0f;
      AdvanceAndEval(play);
      return;
    }
    case zEntEvents::AnimStop: {
      xAnimState* s = stateOf(0);
      if (!s) return;
      zEntTransitionToState(play, s, kDefaultBlend);
      // Stopping here means going to the resting state and holding it, where the list handler lets
      // the current pass run on.
      single.CurrentSpeed = 0.0f;
      AdvanceAndEval(play);
      return;
    }
    case zEntEvents::AnimPlayRandom: {
      if (!params) return;
      const int a = AnimIndex(*params, kP0);
      const int b = AnimIndex(*params, kP1);
      if (a < 0 || a > b || b >= kAutoAnimStates) return;
      const int k = xrand_RandomRange(a, b);
      xAnimState* s = stateOf(k);
      if (!s) return;
      if (k != 0) SetOnce(s, true);
      zEntTransitionToState(play, s, kDefaultBlend);
      single.CurrentSpeed = 1.0f;
      AdvanceAndEval(play);
      return;
    }
    default:
      SpeedEvent(event, single, true);
      return;
  }
}

void zEnt::UpdateSyncPlayerAnim(float) {
  World::xJQModel* model = jqModel.data;
  xAnimPlay* play = model ? model->Anim : nullptr;
  if (!play || play->NumSingle == 0 || !atbl) return;
  xAnimSingle& mine = play->Single[0];
  auto loop00 = [&] {
    if (xAnimState* s = xAnimTableGetStateByName(atbl, LoopName(0))) {
      xAnimPlaySetState(&mine, s, 0.0f);
      mine.CurrentSpeed = 1.0f;
      xModelEval(model);
    }
  };
  if (animSyncPlayer < 0) {
    // "stop00" and "loop00" both count as 0, so an entity already resting is left alone and not
    // restarted at each step.
    if (ListIndexOf(mine.State) != 0) loop00();
    return;
  }
  zNetPlayer* p = globals.players && animSyncPlayer < globals.players->numPlayers
                      ? (*globals.players)[animSyncPlayer]
                      : nullptr;
  World::xJQModel* pm = p ? p->jqModel.data : nullptr;
  const xAnimSingle* theirs = pm && pm->Anim && pm->Anim->NumSingle > 0 ? &pm->Anim->Single[0] : nullptr;
  if (!theirs || !theirs->State) {
    loop00();
    return;
  }
  // One flag of the player's state selects which of its two numbers the entries are matched
  // against.
  const u32 q = (theirs->State->Flags & 0x1000) ? theirs->State->UserData : theirs->State->ID;
  const zAnimListAssetEntry* entries = animList ? animList->GetAsset()->EntryList.data.Get() : nullptr;
  const u32 count = animList ? static_cast<u32>(animList->GetAsset()->EntryList.count) : 0;
  const int cur = ListIndexOf(mine.State);
  if (entries && cur >= 0 && static_cast<u32>(cur) < count && entries[cur].MatchedPlayerState == q) {
    // Already in a matching entry, so only the time is copied; setting the state again would be
    // needless. The test is by entry number, so either state of the pair will do.
    mine.Time = theirs->Time;
    return;
  }
  // The first match wins: if entries 2 and 5 both answer to the same player state, 2 plays. The
  // limit of 40 holds because later entries have no states.
  for (u32 j = 0; entries && j < count && j < static_cast<u32>(kAnimListMaxEntries); ++j) {
    if (entries[j].MatchedPlayerState != q) continue;
    // The player's end mode picks the half of the pair, so a looping player is followed by a
    // looping state. It starts at the player's own time and speed to be in step at once.
    const bool loops = (theirs->State->Flags & kAnimStateEndMask) == kAnimStateEndLoop;
    xAnimState* s = xAnimTableGetStateByName(atbl, loops ? LoopName(static_cast<int>(j)) : StopName(static_cast<int>(j)));
    if (!s) return;
    xAnimPlaySetState(&mine, s, theirs->Time);
    mine.CurrentSpeed = theirs->CurrentSpeed;
    xModelEval(model);
    return;
  }
  loop00();
}

void zEntEventAll(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (u32 t = 0; t < kSceneBaseTypes; ++t) {
    if (!Util::IsType(t, Util::RTTID_xSceneObj)) continue;
    for (xBase* o = scene->baseInfo[t].entz.head; o;) {
      // The next object is read before the event is sent, since handling it may take the object
      // out of the list.
      xBase* next = zSceneObjectList::Next(o);
      if (o->baseType != Util::RTTID_Group) zEntEvent(from, fromEvent, o, toEvent, params, FE_NO);
      o = next;
    }
  }
}

void zEntEventAllOfType(xBase* from, unsigned int fromEvent, unsigned int toEvent, Vuva::EventAny* params,
                        unsigned int type, ForceEvent force) {
  zScene* scene = globals.sceneCur;
  // The type indexes the scene's lists directly, so it is checked against their number first.
  if (!scene || type >= kSceneBaseTypes) return;
  for (xBase* o = scene->baseInfo[type].entz.head; o;) {
    xBase* next = zSceneObjectList::Next(o);
    zEntEvent(from, fromEvent, o, toEvent, params, force);
    o = next;
  }
}

void zEntEventAllOfType(unsigned int toEvent, unsigned int type) {
  zEntEventAllOfType(nullptr, 0, toEvent, nullptr, type, FE_NO);
}

const xModelAssetParam* zEntGetModelParams(unsigned long long uid, unsigned short* size) {
  const World::EntityManager* mgr = World::GetEntityManager();
  u32 blobSize = 0;
  const auto* blob = static_cast<const u8*>(mgr ? mgr->FindAsset(uid, &blobSize) : nullptr);
  // The size is tested before the magic number is read, so a blob shorter than the 20-byte header
  // is never read as one.
  if (!blob || blobSize < sizeof(Vuva::xModelAssetInfo) ||
      static_cast<u32>(reinterpret_cast<const Vuva::xModelAssetInfo*>(blob)->Magic) != kModelAssetInfoMagic) {
    if (size) *size = 0;
    return nullptr;
  }
  // For two instances the area starts at 20 + 2 * 56 = 132; a blob of 148 bytes then has 16 left,
  // or two parameters. The 64-bit product cannot overflow for any 32-bit count.
  const u64 offset = sizeof(Vuva::xModelAssetInfo) +
                     u64{kModelAssetInstSize} * reinterpret_cast<const Vuva::xModelAssetInfo*>(blob)->NumModelInst;
  if (offset >= blobSize) {
    if (offset > blobSize) OSReport("model %016llx: %llu bytes of instances do not fit its %u bytes\n", uid,
                                    static_cast<unsigned long long>(offset), blobSize);
    return nullptr;
  }
  if (size) *size = static_cast<unsigned short>(blobSize - offset);
  // The result points into the loaded blob and is not the caller's to free; it lasts only as long
  // as the asset.
  return reinterpret_cast<const xModelAssetParam*>(blob + offset);
}

const char* zEntEventName(u32 id) {
  // The event list is included as one case for each event, so two events with the same id would
  // not compile. The names are string literals and stay valid; an unknown id gives null.
  switch (id) {
#define ZEVENT(name, value) \
  case value:               \
    return #name;
#include "Game/Scene/zEntEventList.h"
#undef ZEVENT
    default:
      return nullptr;
  }
}
