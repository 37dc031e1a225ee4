/*
 * Builds the fitness player's animation actions as states and transitions in an animation table. A
 * request method stores its parameters and raises a flag; transition tests read that flag later,
 * so nothing changes until the table's transitions are tested. The play and rate actions then copy
 * the requested source animation into one of two placeholder states of their own, which lets a new
 * animation blend in from the one still playing. Orientation matching fills an idle and a move
 * state instead and sets their pose from a gesture's progress. States must be added before Setup
 * looks them up by name, and SetAnim and its relatives work on the pointers Setup found.
 */
#include "Game/JORV/zJORVPlayerActions.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xModel.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zPlayerTemplate.h"

#include <cstring>
#include <utility>

namespace {

constexpr u16 kPriority = 1000;
constexpr float kActionBlend = 0.15f;
constexpr u32 kIdleUserFlags = 0x02000000;
constexpr u32 kCopyAttackUserFlag = 0x04000000;
// The flags a placeholder state takes over from its source. Its other flags stay as created,
// because they belong to the kind of state (Stop, Tran or Loop) and not to the clip.
constexpr u32 kCopiedStateFlags = kAnimStateRandomStart | kAnimStateFadeAtEnd;
constexpr u32 kStopStateFlags = 0x1000, kTranStateFlags = 0x1020, kLoopStateFlags = 0x1010;

// The action of type A that made a state; null for any other state.
template <class A>
A* ActionOf(const xAnimState* state) {
  // The cast is checked at run time, so a state made by a different action gives null just like a
  // state without one. The tests below rely on this and treat null as "does not apply".
  return dynamic_cast<A*>(zPlayerAction::OfState(state));
}
// The action a transition enters, and the one the single leaves.
template <class A>
A* Entered(const xAnimTransition* t) {
  return t ? ActionOf<A>(t->Dest) : nullptr;
}
template <class A>
A* Left(const xAnimSingle* s) {
  return s ? ActionOf<A>(s->State) : nullptr;
}

// A state without a file counts as length 0, so a start time computed from it is 0 as well.
float Duration(const xAnimState* s) { return s && s->Data ? s->Data->Duration : 0.0f; }

// The entry of the attack table whose state id is id, or null.
zCombatAttack* AttackEntry(const zCombatParams& c, u32 id) {
  // The table pointer is tested in the loop condition, so a template without an attack table finds
  // nothing, whatever its size field says.
  for (u32 i = 0; c.attackTable && i < c.attackTableSize; ++i)
    if (c.attackTable[i].state == id) return &c.attackTable[i];
  return nullptr;
}

}  // namespace

// --- Common ----------------------------------------------------------------------------------

zJORVPlayer* zJORVPlayerAction::JORVPlayer() const { return static_cast<zJORVPlayer*>(player); }

// A non-null result implies that the player, its model and the model's Anim all exist;
// zJORVPlayerIdle::Reset depends on that when it dereferences them without further tests.
xAnimSingle* zJORVPlayerAction::FirstSingle() const {
  const World::xJQModel* model = player ? player->jqModel.data : nullptr;
  xAnimPlay* play = model ? model->Anim : nullptr;
  return play && play->NumSingle > 0 ? &play->Single[0] : nullptr;
}

// The player's own table takes precedence over the one its model is playing from. Null when there
// is neither, which the Setup methods turn into null state pointers.
xAnimTable* zJORVPlayerAction::Table() const {
  if (!player) return nullptr;
  if (player->playerAnimTable) return player->playerAnimTable;
  const World::xJQModel* model = player->jqModel.data;
  return model && model->Anim ? model->Anim->Table : nullptr;
}

// --- Idle ------------------------------------------------------------------------------------

void zJORVPlayerIdle::AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                                         xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags,
                                         u32 userFlags, SpecialActions) {
  // Idle has no entry test of its own (the nullptr before check), so the caller's check alone
  // decides. The quit tests of the other actions are passed in that way.
  AddActionTransition(table, source, "Idle01", nullptr, check, callback, priority, blendTime, flags, userFlags);
}

void zJORVPlayerIdle::AddStates(xAnimTable* table) {
  NewState(table, "Idle01", kAnimStateEndLoop, kIdleUserFlags, 1.0f, nullptr, 0.0f, nullptr, xAnimDefaultBeforeEnter,
           nullptr, nullptr, nullptr, nullptr, 0);
}

void zJORVPlayerIdle::AddActionTransitions(xAnimTable* table) {
  // No check is given for leaving idle: the entry tests of the target action decide, so idle is
  // left once a request is waiting there. The same holds for the orientation row below.
  manager->AddTransitionsTo(zJORVPlayer::kActionPlayAnim, table, "Idle*", nullptr, nullptr, kPriority, kActionBlend,
                            0, 0, DefaultAction);
  manager->AddTransitionsTo(zJORVPlayer::kActionOrientationMatch, table, "Idle*", nullptr, nullptr, kPriority,
                            kActionBlend, 0, 0, DefaultAction);
}

void zExercisePlayerIdle::AddActionTransitions(xAnimTable* table) {
  // Adds the rate action's row ahead of the common ones. Its blend time is 0, in contrast to
  // kActionBlend for the others.
  manager->AddTransitionsTo(zJORVPlayer::kActionRate, table, "Idle*", nullptr, nullptr, kPriority, 0.0f, 0, 0,
                            DefaultAction);
  zJORVPlayerIdle::AddActionTransitions(table);
}

// Forces idle without a transition: the first single is put straight into Idle01 with no blend,
// and then the manager is told, so that its current action agrees with the state being played. The
// manager is told even when there is no model to animate.
void zJORVPlayerIdle::Reset() {
  const World::xJQModel* model = player ? player->jqModel.data : nullptr;
  xAnimSingle* single = FirstSingle();
  if (single && model->Anim->Table)
    xAnimPlaySetState(single, xAnimTableGetStateByName(model->Anim->Table, "Idle01"), 0.0f);
  manager->SetCurrentAction(this);
}

// --- Play animation ----------------------------------------------------------------------------

namespace {

using PlayAct = zJORVPlayerPlayAnim;

// Internal transitions: the request's kind, and for moves into another
// kind, that kind's back buffer.
template <PlayAct::eAnimEndType Kind>
u32 KindTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  // Holds while a request of this kind is waiting. The flag is cleared on entry, otherwise the
  // test would pass again from the new state and restart the animation.
  const PlayAct* a = Left<PlayAct>(s);
  return a && a->newAnim && a->endType == Kind;
}
// Each kind has two target states and one row to each, and this test lets through the row whose
// state SetAnim is about to fill. With tranBackBuffer at 1, the row to PlayAnimTran02 passes and
// the one to PlayAnimTran01 fails; InternalCallback then fills tranStates[1] and the buffer
// becomes 0.
template <PlayAct::eAnimEndType Kind, u32 Buffer>
u32 KindBufferTest(xAnimTransition* t, xAnimSingle* s, xBase* o) {
  const PlayAct* a = Left<PlayAct>(s);
  if (!a || !KindTest<Kind>(t, s, o)) return 0;
  const u32 buffer = Kind == PlayAct::eAnimEnd_Stop   ? a->stopBackBuffer
                     : Kind == PlayAct::eAnimEnd_Tran ? a->tranBackBuffer
                                                       : a->loopBackBuffer;
  if (buffer != Buffer) return 0;
  // The blend is written into the transition itself, replacing the kActionBlend the row was
  // created with, so it has to happen before the test returns success.
  a->SetBlend(t);
  return 1;
}
// Between the two states of one kind: the blend set on success.
template <PlayAct::eAnimEndType Kind>
u32 SameKindTest(xAnimTransition* t, xAnimSingle* s, xBase* o) {
  if (!KindTest<Kind>(t, s, o)) return 0;
  Left<PlayAct>(s)->SetBlend(t);
  return 1;
}

// Runs for moves within the action, where Start is not involved. It fills the destination state
// first and then drops the request, which ends the tests above.
u32 InternalCallback(xAnimTransition* t, xAnimSingle*, xBase*) {
  if (PlayAct* a = Entered<PlayAct>(t)) {
    a->SetAnim();
    a->newAnim = false;
  }
  return 0;
}

}  // namespace

// Stores the request and nothing more; the animation is looked up when a transition is tested or
// taken. A second call before that replaces the first request. It also cancels a pending quit, and
// clearing prepared makes Start fill a state for the new request.
void zJORVPlayerPlayAnim::PlayAnim(u32 id, eAnimEndType type, float blendTime, u32 substate, float limit,
                                   float speedMult) {
  stateID = id;
  endType = type;
  blend = blendTime;
  substateID = substate;
  timeLimit = limit;
  speedMultiplier = speedMult;
  newAnim = true;
  quit = false;
  prepared = false;
}

void zJORVPlayerPlayAnim::PlayAnimWithSpeedMult(u32 id, bool loop, float blendTime, u32 substate, float speed) {
  // The limit of -1 means no time limit, as Update acts on positive limits only.
  PlayAnim(id, loop ? eAnimEnd_Loop : eAnimEnd_Stop, blendTime, substate, -1.0f, speed);
}

// Turns the requested blend time into the reciprocal the transition stores: 0.25 s becomes 4. A
// negative time selects kDefaultBlend, and zero is stored as 0 because it cannot be inverted.
void zJORVPlayerPlayAnim::SetBlend(xAnimTransition* tran) const {
  if (!tran) return;
  if (blend < 0.0f)
    tran->BlendRecip = 1.0f / kDefaultBlend;
  else
    tran->BlendRecip = blend == 0.0f ? 0.0f : 1.0f / blend;
}

// The common part of the three entry tests. It has side effects: besides answering, it fills the
// state and sets the transition's blend, so it must reject disabled actions, missing requests and
// other kinds before doing either.
u32 zJORVPlayerPlayAnim::Start(xAnimTransition* t, eAnimEndType kind) {
  if (!IsEnabled() || !newAnim || endType != kind) return 0;
  // The request's state is filled once, however often the row's own test
  // holds the transition back.
  if (!prepared) {
    // SetAnim flips the back buffer, so calling it again for the same request would write the
    // animation into the other state of the pair.
    SetAnim();
    prepared = true;
  }
  SetBlend(t);
  return 1;
}

u32 zJORVPlayerPlayAnim::StartStop(xAnimTransition* t, xAnimSingle*, xBase*) {
  PlayAct* a = Entered<PlayAct>(t);
  return a ? a->Start(t, eAnimEnd_Stop) : 0;
}
u32 zJORVPlayerPlayAnim::StartTran(xAnimTransition* t, xAnimSingle*, xBase*) {
  PlayAct* a = Entered<PlayAct>(t);
  return a ? a->Start(t, eAnimEnd_Tran) : 0;
}
u32 zJORVPlayerPlayAnim::StartLoop(xAnimTransition* t, xAnimSingle*, xBase*) {
  PlayAct* a = Entered<PlayAct>(t);
  return a ? a->Start(t, eAnimEnd_Loop) : 0;
}

u32 zJORVPlayerPlayAnim::QuitTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  PlayAct* a = Left<PlayAct>(s);
  return a && a->IsEnabled() && a->quit;
}

// Decides when orientation matching may take over. A loop has no end to wait for and can be left
// at once; a Stop animation must have rested on its last frame for kOrientationHandOver seconds. A
// Tran animation does not pass, since IsAnimStopped is false for it. The orientation action's own
// EntryTest must hold too.
u32 zJORVPlayerPlayAnim::OrientationQuitTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  PlayAct* a = Left<PlayAct>(s);
  if (!a || !a->IsEnabled()) return 0;
  return a->endType == eAnimEnd_Loop || (a->IsAnimStopped() && a->hasFinishedTimer >= kOrientationHandOver);
}

// Reports the end of an animation to the player, but not when another action has already taken
// over, and not for loops. A loop with a time limit reports through Update instead.
void zJORVPlayerPlayAnim::Finishing(xAnimState* state, xAnimSingle*, xBase*) {
  PlayAct* a = ActionOf<PlayAct>(state);
  if (!a || !a->manager || a->manager->currentAction != a || a->endType == eAnimEnd_Loop) return;
  a->JORVPlayer()->PlayAnimFinished();
}

void zJORVPlayerPlayAnim::AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                                             xAnimTransitionCallback callback, u16 priority, float blendTime,
                                             u32 flags, u32 userFlags, SpecialActions) {
  // One row per kind from the same source. Start compares the request's endType with the row's
  // kind, so at most one of the three passes for a given request.
  AddActionTransition(table, source, "PlayAnimStop01", StartStop, check, callback, priority, blendTime, flags,
                      userFlags);
  AddActionTransition(table, source, "PlayAnimTran01", StartTran, check, callback, priority, blendTime, flags,
                      userFlags);
  AddActionTransition(table, source, "PlayAnimLoop01", StartLoop, check, callback, priority, blendTime, flags,
                      userFlags);
}

void zJORVPlayerPlayAnim::AddStates(xAnimTable* table) {
  struct Kind {
    const char* name;
    u32 flags;
  };
  // Two states per kind, numbered 01 and 02, so that one can be filled while the other is still
  // playing or blending out. All of them share the Finishing callback.
  for (const Kind k : {Kind{"PlayAnimStop01", kStopStateFlags}, Kind{"PlayAnimTran01", kTranStateFlags},
                       Kind{"PlayAnimLoop01", kLoopStateFlags}})
    NewStateMany(table, k.name, 2, k.flags, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr,
                 Finishing, 0);
}

// Adds one row to each of a kind's two states. The entries to[b] and bufferTests[b] must belong to
// the same buffer index, or the row would lead to a state that was not filled.
void zJORVPlayerPlayAnim::AddKindTransitions(xAnimTable* table, const char* from, const char* const to[2],
                                             zPlayerActionCheck bufferTests[2], u32 flags) {
  for (int b = 0; b < 2; ++b)
    AddActionTransition(table, from, to[b], bufferTests[b], nullptr, InternalCallback, kPriority, kActionBlend, flags,
                        0);
}

void zJORVPlayerPlayAnim::AddInternalTransitions(xAnimTable* table) {
  const char* const stops[2] = {"PlayAnimStop01", "PlayAnimStop02"};
  const char* const trans[2] = {"PlayAnimTran01", "PlayAnimTran02"};
  const char* const loops[2] = {"PlayAnimLoop01", "PlayAnimLoop02"};
  zPlayerActionCheck toStop[2] = {KindBufferTest<eAnimEnd_Stop, 0>, KindBufferTest<eAnimEnd_Stop, 1>};
  zPlayerActionCheck toTran[2] = {KindBufferTest<eAnimEnd_Tran, 0>, KindBufferTest<eAnimEnd_Tran, 1>};
  zPlayerActionCheck toLoop[2] = {KindBufferTest<eAnimEnd_Loop, 0>, KindBufferTest<eAnimEnd_Loop, 1>};
  // Links the two states of a kind in both directions. No buffer test is needed here, as each
  // state has a single partner to go to.
  auto pair = [&](const char* const names[2], zPlayerActionCheck test, u32 flags) {
    AddActionTransition(table, names[0], names[1], test, nullptr, InternalCallback, kPriority, kActionBlend, flags, 0);
    AddActionTransition(table, names[1], names[0], test, nullptr, InternalCallback, kPriority, kActionBlend, flags, 0);
  };
  pair(stops, SameKindTest<eAnimEnd_Stop>, 0);
  // The sources leave out the destination's own kind, because the pair rows already cover moves
  // within it. The other two AddKindTransitions calls in this group follow the same scheme.
  AddKindTransitions(table, "PlayAnimStop# PlayAnimLoop#", trans, toTran, 0);
  AddKindTransitions(table, "PlayAnimStop# PlayAnimTran#", loops, toLoop, 0);
  pair(trans, SameKindTest<eAnimEnd_Tran>, 0);
  AddKindTransitions(table, "PlayAnimTran# PlayAnimLoop#", stops, toStop, 0);
  pair(loops, SameKindTest<eAnimEnd_Loop>, 0);
  // The ways out of the Tran states again as default transitions, taken
  // when a Tran animation ends.
  pair(trans, SameKindTest<eAnimEnd_Tran>, kAnimTranDefault);
  AddKindTransitions(table, "PlayAnimTran#", stops, toStop, kAnimTranDefault);
  AddKindTransitions(table, "PlayAnimTran#", loops, toLoop, kAnimTranDefault);
}

void zJORVPlayerPlayAnim::AddActionTransitions(xAnimTable* table) {
  // QuitTest is the row's check and idle adds no test of its own, so the quit flag on an enabled
  // action is enough to return to idle.
  manager->AddTransitionsTo(zJORVPlayer::kActionIdle, table, "PlayAnim*", QuitTest, nullptr, kPriority, kActionBlend,
                            0, 0, DefaultAction);
  // The default rows between the action's own states need a waiting request. This one carries no
  // test, so a Tran animation that ends with nothing waiting falls back to idle.
  manager->AddDefaultTransitionsTo(zJORVPlayer::kActionIdle, table, "PlayAnimTran*");
  manager->AddTransitionsTo(zJORVPlayer::kActionOrientationMatch, table, "PlayAnim*", OrientationQuitTest, nullptr,
                            kPriority, kActionBlend, 0, 0, DefaultAction);
}

void zExercisePlayerPlayAnim::AddActionTransitions(xAnimTable* table) {
  // There is no check on the playing animation, so a rate request may interrupt it at any point.
  manager->AddTransitionsTo(zJORVPlayer::kActionRate, table, "PlayAnim*", nullptr, nullptr, kPriority, 0.0f, 0, 0,
                            DefaultAction);
  zJORVPlayerPlayAnim::AddActionTransitions(table);
}

// Looks the placeholder states up by name. The second index is the back buffer's value: 0 for the
// 01 state, 1 for the 02 state. Without a table the pointers are null and SetAnim leaves them
// alone.
void zJORVPlayerPlayAnim::Setup() {
  xAnimTable* t = Table();
  const char* const names[3][2] = {{"PlayAnimStop01", "PlayAnimStop02"},
                                   {"PlayAnimTran01", "PlayAnimTran02"},
                                   {"PlayAnimLoop01", "PlayAnimLoop02"}};
  xAnimState** kinds[3] = {stopStates, tranStates, loopStates};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b) kinds[k][b] = t ? xAnimTableGetStateByName(t, names[k][b]) : nullptr;
}

// Setting the buffers to 0 makes the next request fill an 01 state, which is where the entry rows
// from other actions lead.
void zJORVPlayerPlayAnim::Reset() {
  quit = false;
  stopBackBuffer = tranBackBuffer = loopBackBuffer = 0;
  newAnim = false;
  prepared = false;
}

// Start has already filled the state by now, so only the flags are cleared. Leaving newAnim set
// would let the same-kind test restart the animation right after entry.
void zJORVPlayerPlayAnim::Begin() {
  newAnim = false;
  quit = false;
}

// True once a Stop animation has come to rest: its time has reached the clip's length and its
// speed has dropped to zero. Other kinds give false.
bool zJORVPlayerPlayAnim::IsAnimStopped() const {
  if (endType != eAnimEnd_Stop) return false;
  const xAnimSingle* s = FirstSingle();
  return s && s->State && s->State->Data && s->Time >= s->State->Data->Duration && s->CurrentSpeed == 0.0f;
}

// Copies the requested state into the placeholder that the back buffer points at and flips the
// buffer. The timers restart even when the id is unknown, but then neither a state nor the buffer
// is touched.
void zJORVPlayerPlayAnim::SetAnim() {
  timer = 0.0f;
  hasFinishedTimer = 0.0f;
  xAnimState* src = JORVPlayer()->GetAnimationState(stateID);
  if (!src) return;
  xAnimFile* file = src->Data;
  // A non-zero substate picks one clip out of a multi-file by its ID. If the ID is not among the
  // entries, the source's default file stays selected.
  if (substateID != 0 && src->MultiFile)
    for (u32 i = 0; i < src->MultiFile->Count && i < xAnimMultiFile::kMaxEntries; ++i)
      if (src->MultiFile->Files[i].ID == substateID) {
        file = src->MultiFile->Files[i].File;
        break;
      }
  xAnimState** states = endType == eAnimEnd_Stop ? stopStates : endType == eAnimEnd_Tran ? tranStates : loopStates;
  u32& buffer = endType == eAnimEnd_Stop ? stopBackBuffer : endType == eAnimEnd_Tran ? tranBackBuffer : loopBackBuffer;
  // The index is used before the flip, so this request goes into the current back buffer and the
  // next one into its partner.
  xAnimState* dest = states[buffer];
  buffer ^= 1u;
  if (!dest) return;
  dest->MultiFile = src->MultiFile;
  dest->FXData = src->FXData;
  std::memcpy(dest->SoundFXMultipleEvent, src->SoundFXMultipleEvent, sizeof dest->SoundFXMultipleEvent);
  std::memcpy(dest->SoundFXMultipleUID, src->SoundFXMultipleUID, sizeof dest->SoundFXMultipleUID);
  // Clears the two copied flags before merging, since the placeholder may still hold them from an
  // earlier animation.
  dest->Flags = (dest->Flags & ~kCopiedStateFlags) | (src->Flags & kCopiedStateFlags);
  dest->UserFlags = src->UserFlags;
  dest->Name = src->Name;
  dest->Data = file;
  dest->Speed = src->Speed * speedMultiplier;
  // The placeholder keeps its own ID, so the ID of the animation it stands for is recorded here.
  dest->UserData = src->ID;
  if (xAnimSingle* s = FirstSingle()) s->CurrentSpeed = dest->Speed;
  const zPlayerTemplate* tmpl = player->m_playerTemplate;
  // For source states that carry this flag, the attack data is copied as well, so that a lookup by
  // the placeholder's ID finds the same attack. This writes into the template's own attack table,
  // not into a copy.
  if (!(src->UserFlags & kCopyAttackUserFlag) || !tmpl) return;
  zCombatAttack* to = AttackEntry(tmpl->combatParams, dest->ID);
  const zCombatAttack* from = AttackEntry(tmpl->combatParams, src->ID);
  if (!to || !from || to == from) return;
  // Assigning the whole entry would also overwrite its state id, and AttackEntry could then no
  // longer find it under the placeholder's ID. The id is saved and put back for that reason.
  const u32 ownID = to->state;
  *to = *from;
  to->state = ownID;
}

void zJORVPlayerPlayAnim::Update(float dt) {
  // A limit of zero or less switches the timer off. With a limit of 2 s and steps of 0.5 s, the
  // fourth update quits and reports the end; the quit test keeps it from being reported again
  // while the action is still on its way out.
  if (timeLimit > 0.0f) {
    timer += dt;
    if (!quit && timer >= timeLimit) {
      Quit();
      JORVPlayer()->PlayAnimFinished();
    }
  }
  // Measures how long the last frame has been held, which OrientationQuitTest compares with
  // kOrientationHandOver.
  if (IsAnimStopped()) hasFinishedTimer += dt;
  zJORVPlayerAction::Update(dt);
}

// --- Orientation match ------------------------------------------------------------------------------

namespace {

using Orient = zJORVPlayerPlayOrientationMatchAnim;

// Both tests need movingChanged, so they react to the moment motion starts or stops and not to its
// continuing.
bool MoveStart(const zGestureOrientation* o) { return o && o->moving && o->movingChanged; }
bool MoveStop(const zGestureOrientation* o) { return o && !o->moving && o->movingChanged; }

// The move transitions of set `Set`: into the move state when the
// orientation starts moving, back to idle when it stops; the destination
// starts at the matched percentage of its animation.
template <u32 Set, bool Start>
u32 MoveTest(xAnimTransition* t, xAnimSingle* s, xBase*) {
  Orient* a = Left<Orient>(s);
  // Moves are refused once matching is complete, while a set switch is pending, or when the rows
  // belong to the set not in use.
  if (!a || a->complete || a->pendingSwitchSet || a->currentSet != Set) return 0;
  if (!(Start ? MoveStart(a->gestureOrientation) : MoveStop(a->gestureOrientation))) return 0;
  // Starts the destination at the pose already reached: a 2 s clip at 25 percent begins at 0.5 s,
  // so there is no jump back to its first frame.
  t->DestTime = Duration(t->Dest) * a->currentPercent;
  return 1;
}

template <u32 Set>
u32 SwitchTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  const Orient* a = Left<Orient>(s);
  return a && a->pendingSwitchSet && a->currentSet == Set;
}

// Runs on the way into the other set. The XOR swaps 0 and 1, matching the rows that lead from the
// 1# states to 21 and from the 2# states to 11. The percentage is read anew from the gesture, or
// kept when there is none, and the grid position is updated from it.
u32 ChangeSet(xAnimTransition* t, xAnimSingle* s, xBase*) {
  Orient* a = Entered<Orient>(t);
  if (!a) return 0;
  a->pendingSwitchSet = false;
  a->currentSet ^= 1u;
  a->currentPercent = a->gestureOrientation ? a->gestureOrientation->GetAnimParam() : a->currentPercent;
  if (s) s->BilinearLerp[0] = static_cast<float>(a->numIdleAnims - 1) * a->currentPercent;
  return 0;
}

}  // namespace

// Keeps the pointer to the gesture and reads it in later tests and updates, so the object must
// stay alive for as long as the matching uses it.
void zJORVPlayerPlayOrientationMatchAnim::StartMatching(u32 idleState, u32 moveState, zGestureOrientation* o) {
  stateID = idleState;
  moveStateID = moveState;
  gestureOrientation = o;
  startOrientationMatching = true;
}

u32 zJORVPlayerPlayOrientationMatchAnim::EntryTest(xAnimTransition* t, xAnimSingle*, xBase*) {
  Orient* a = Entered<Orient>(t);
  return a && a->IsEnabled() && a->startOrientationMatching;
}

u32 zJORVPlayerPlayOrientationMatchAnim::QuitTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  Orient* a = Left<Orient>(s);
  return a && a->IsEnabled() && a->quit;
}

u32 zJORVPlayerPlayOrientationMatchAnim::CompleteTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  Orient* a = Left<Orient>(s);
  return a && a->IsEnabled() && a->complete;
}

void zJORVPlayerPlayOrientationMatchAnim::AddTransitionsFrom(xAnimTable* table, const char* source,
                                                             zPlayerActionCheck check,
                                                             xAnimTransitionCallback callback, u16 priority,
                                                             float blendTime, u32 flags, u32 userFlags,
                                                             SpecialActions) {
  AddActionTransition(table, source, "OrientationMatching11", EntryTest, check, callback, priority, blendTime, flags,
                      userFlags);
}

void zJORVPlayerPlayOrientationMatchAnim::AddStates(xAnimTable* table) {
  const char* const names[4] = {"OrientationMatching11", "OrientationMatching12", "OrientationMatching21",
                                "OrientationMatching22"};
  // The index is twice the set plus one for the move state: 0 and 1 are idle and move of set 0, 2
  // and 3 those of set 1. SetAnimForState relies on the move state directly following its idle
  // state.
  for (int i = 0; i < 4; ++i) {
    const bool idle = i % 2 == 0;
    // The states are created with speed 0 because Update sets the time from the matched
    // percentage.
    xAnimState* s = NewState(table, names[i], idle ? u32{kAnimStateEndLoop} : 0u, 0, 0.0f, nullptr, 0.0f, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 0);
    // Each state plays a single clip in a file of its own unless it is
    // given a grid of clips.
    World::ComboAnimBlobAssetV2* none = nullptr;
    ownFiles[i] = xAnimFileNewBilinear(&none, names[i], 0, 0, nullptr, 1, 1, 1, nullptr);
    if (s) s->Data = ownFiles[i];
  }
}

void zJORVPlayerPlayOrientationMatchAnim::AddInternalTransitions(xAnimTable* table) {
  const u32 flags = kAnimTranWaitForBlend;
  AddActionTransition(table, "OrientationMatching11", "OrientationMatching12", MoveTest<0, true>, nullptr, nullptr,
                      kPriority, kBlend, flags, 0);
  AddActionTransition(table, "OrientationMatching12", "OrientationMatching11", MoveTest<0, false>, nullptr, nullptr,
                      kPriority, kBlend, flags, 0);
  AddActionTransition(table, "OrientationMatching21", "OrientationMatching22", MoveTest<1, true>, nullptr, nullptr,
                      kPriority, kBlend, flags, 0);
  AddActionTransition(table, "OrientationMatching22", "OrientationMatching21", MoveTest<1, false>, nullptr, nullptr,
                      kPriority, kBlend, flags, 0);
  AddActionTransition(table, "OrientationMatching1#", "OrientationMatching21", SwitchTest<0>, nullptr, ChangeSet,
                      kPriority, kBlend, flags, 0);
  AddActionTransition(table, "OrientationMatching2#", "OrientationMatching11", SwitchTest<1>, nullptr, ChangeSet,
                      kPriority, kBlend, flags, 0);
}

void zJORVPlayerPlayOrientationMatchAnim::AddActionTransitions(xAnimTable* table) {
  manager->AddTransitionsTo(zJORVPlayer::kActionIdle, table, "OrientationMatching*", QuitTest, nullptr, kPriority,
                            kActionBlend, 0, 0, DefaultAction);
  // Completion alone does not leave the action. The play action's entry tests also need a waiting
  // request, so the final pose is held until one arrives or the action quits.
  manager->AddTransitionsTo(zJORVPlayer::kActionPlayAnim, table, "OrientationMatch*", CompleteTest, nullptr,
                            kPriority, kActionBlend, 0, 0, DefaultAction);
}

void zJORVPlayerPlayOrientationMatchAnim::Setup() {
  xAnimTable* t = Table();
  const char* const names[4] = {"OrientationMatching11", "OrientationMatching12", "OrientationMatching21",
                                "OrientationMatching22"};
  for (int i = 0; i < 4; ++i) aStates[i] = t ? xAnimTableGetStateByName(t, names[i]) : nullptr;
}

void zJORVPlayerPlayOrientationMatchAnim::Reset() {
  quit = false;
  currentSet = 0;
  startOrientationMatching = complete = pendingSwitchSet = false;
}

void zJORVPlayerPlayOrientationMatchAnim::Begin() {
  quit = complete = pendingSwitchSet = false;
  // Entry leads to OrientationMatching11, so index 0 and its move state are filled here.
  SetAnimForState(0);
}

// Fills the idle state at index i and, if there is a move animation, the state after it. A missing
// idle source returns before the move state is considered.
void zJORVPlayerPlayOrientationMatchAnim::SetAnimForState(u32 i) {
  if (i > 3 || !aStates[i]) return;
  const xAnimState* src = JORVPlayer()->GetAnimationState(stateID);
  if (!src || !src->Data) return;
  xAnimState* dest = aStates[i];
  // A grid of clips is used through the source's own file and runs at normal speed, with the
  // percentage choosing the position in the grid. A single clip goes into the state's own file at
  // speed 0, and the percentage becomes its time.
  if (src->Data->IsFlagBilinear()) {
    dest->Data = src->Data;
    dest->Speed = 1.0f;
    numIdleAnims = src->Data->NumAnims[0];
  } else {
    dest->Data = ownFiles[i];
    xAnimSetRawData(dest, src->Data->RawData[0], 0);
    dest->Speed = 0.0f;
    numIdleAnims = 1;
  }
  // A moveStateID of 0 means there is no move animation. The index is checked again because i + 1
  // would run past the array for i = 3.
  if (moveStateID == 0 || i + 1 > 3 || !aStates[i + 1]) return;
  const xAnimState* move = JORVPlayer()->GetAnimationState(moveStateID);
  if (!move || !move->Data) return;
  xAnimState* moveDest = aStates[i + 1];
  moveDest->Data = ownFiles[i + 1];
  xAnimSetRawData(moveDest, move->Data->RawData[0], 0);
  moveDest->Speed = 0.0f;
}

void zJORVPlayerPlayOrientationMatchAnim::Update(float dt) {
  zJORVPlayerAction::Update(dt);
  // Completion latches: from then on the gesture is ignored and the percentage runs to 1 at a rate
  // of 1 per second, so a match that completes at 0.4 needs another 0.6 s. The clamp stops the
  // last step from overshooting.
  if ((gestureOrientation && gestureOrientation->IsComplete()) || complete) {
    if (currentPercent < 1.0f) {
      currentPercent += 1.0f * dt;
      currentPercent = currentPercent < 0.0f ? 0.0f : (currentPercent > 1.0f ? 1.0f : currentPercent);
    }
    complete = true;
  } else if (gestureOrientation) {
    currentPercent = gestureOrientation->GetAnimParam();
  }
  xAnimSingle* s = FirstSingle();
  const xAnimFile* file = s && s->State ? s->State->Data : nullptr;
  if (!file) return;
  // In a grid the position runs from 0 to the number of clips less one, so 5 clips at 50 percent
  // give 2.0. For a single clip the same percentage gives a time, 1 s in a 2 s clip.
  if (file->IsFlagBilinear())
    s->BilinearLerp[0] = static_cast<float>(numIdleAnims - 1) * currentPercent;
  else
    s->Time = file->Duration * currentPercent;
}

// --- Rate ---------------------------------------------------------------------------------------------

void zExercisePlayerPlayRateAnim::PlayRate(u32 slowState, u32 fastState, float seconds) {
  // The order of the two ids need not match the clips' lengths, and the seconds may lie outside
  // them: SetAnim sorts the clips and clamps the duration.
  slowStateID = slowState;
  fastStateID = fastState;
  duration = seconds;
  newAnim = true;
}

u32 zExercisePlayerPlayRateAnim::EntryTest(xAnimTransition* t, xAnimSingle*, xBase*) {
  auto* a = Entered<zExercisePlayerPlayRateAnim>(t);
  return a && a->IsEnabled() && a->newAnim;
}

u32 zExercisePlayerPlayRateAnim::QuitTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  auto* a = Left<zExercisePlayerPlayRateAnim>(s);
  return a && a->IsEnabled() && a->quit;
}

u32 zExercisePlayerPlayRateAnim::NewAnimTest(xAnimTransition*, xAnimSingle* s, xBase*) {
  const auto* a = Left<zExercisePlayerPlayRateAnim>(s);
  return a && a->newAnim;
}

namespace {
u32 RateCallback(xAnimTransition* t, xAnimSingle*, xBase*) {
  if (auto* a = Entered<zExercisePlayerPlayRateAnim>(t)) {
    // Fills the entered state, then clears the request so that NewAnimTest does not send the
    // action straight back to the other state.
    a->SetAnim();
    a->newAnim = false;
  }
  return 0;
}
}  // namespace

void zExercisePlayerPlayRateAnim::AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                                                     xAnimTransitionCallback callback, u16 priority, float blendTime,
                                                     u32 flags, u32 userFlags, SpecialActions) {
  AddActionTransition(table, source, "PlayRateAnim01", EntryTest, check, callback, priority, blendTime, flags,
                      userFlags);
}

void zExercisePlayerPlayRateAnim::AddStates(xAnimTable* table) {
  const char* const names[2] = {"PlayRateAnim01", "PlayRateAnim02"};
  for (int i = 0; i < 2; ++i) {
    xAnimState* s = NewState(table, names[i], 0x1000, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0);
    // A grid of two clips: the slow one and the fast one.
    World::ComboAnimBlobAssetV2* none[2] = {nullptr, nullptr};
    // Each state owns a two-clip file, because SetAnim rewrites clips, speeds and length in place.
    // With one shared file, a new request would alter the animation still being played.
    ownFiles[i] = xAnimFileNewBilinear(none, names[i], 0, 0, nullptr, 2, 1, 1, nullptr);
    if (s) s->Data = ownFiles[i];
  }
}

void zExercisePlayerPlayRateAnim::AddInternalTransitions(xAnimTable* table) {
  AddActionTransition(table, "PlayRateAnim01", "PlayRateAnim02", NewAnimTest, nullptr, RateCallback, kPriority, 0.0f,
                      0, 0);
  AddActionTransition(table, "PlayRateAnim02", "PlayRateAnim01", NewAnimTest, nullptr, RateCallback, kPriority, 0.0f,
                      0, 0);
}

void zExercisePlayerPlayRateAnim::AddActionTransitions(xAnimTable* table) {
  manager->AddTransitionsTo(zJORVPlayer::kActionIdle, table, "PlayRateAnim*", QuitTest, nullptr, kPriority, 0.0f, 0,
                            0, DefaultAction);
  // A waiting play request interrupts the rate animation without a further check. The blend of 0
  // is a placeholder, since Start writes the request's own blend into the transition.
  manager->AddTransitionsTo(zJORVPlayer::kActionPlayAnim, table, "PlayRateAnim*", nullptr, nullptr, kPriority, 0.0f,
                            0, 0, DefaultAction);
}

void zExercisePlayerPlayRateAnim::Setup() {
  xAnimTable* t = Table();
  animStates[0] = t ? xAnimTableGetStateByName(t, "PlayRateAnim01") : nullptr;
  animStates[1] = t ? xAnimTableGetStateByName(t, "PlayRateAnim02") : nullptr;
}

void zExercisePlayerPlayRateAnim::Reset() {
  quit = false;
  animBackBuffer = 0;
  newAnim = false;
}

void zExercisePlayerPlayRateAnim::Begin() {
  newAnim = quit = false;
  // Unlike the play action, whose entry test prepares its state, this action fills its state once
  // it has been entered.
  SetAnim();
}

void zExercisePlayerPlayRateAnim::SetAnim() {
  const xAnimState* slow = JORVPlayer()->GetAnimationState(slowStateID);
  const xAnimState* fast = JORVPlayer()->GetAnimationState(fastStateID);
  // If either clip is missing, nothing is changed and the buffer is not flipped.
  if (!slow || !fast || !slow->Data || !fast->Data) return;
  float slowD = slow->Data->Duration;
  float fastD = fast->Data->Duration;
  // From here on slow is the longer clip, whichever way round the request named them.
  if (slowD < fastD) {
    std::swap(slow, fast);
    std::swap(slowD, fastD);
  }
  // The duration is limited to the range between the two lengths: with clips of 4 s and 2 s, a
  // request for 5 s becomes 4 s. The clamped value replaces the requested one.
  duration = duration < fastD ? fastD : (duration > slowD ? slowD : duration);
  xAnimFile* file = ownFiles[animBackBuffer];
  xAnimState* dest = animStates[animBackBuffer];
  animBackBuffer ^= 1u;
  if (!dest || !file) return;
  dest->Data = file;
  file->RawData[0] = slow->Data->RawData[0];
  file->RawData[1] = fast->Data->RawData[0];
  // Scales both clips to last the same time so that they stay in step. For 4 s and 2 s clips and a
  // duration of 3 s, the multipliers are about 1.33 and 0.67. A duration of zero would divide by
  // zero, so it leaves the speeds at 1.
  file->SpeedMultiplier[0] = duration > 0.0f ? slowD / duration : 1.0f;
  file->SpeedMultiplier[1] = duration > 0.0f ? fastD / duration : 1.0f;
  file->Duration = duration;
  // Equal lengths leave nothing to blend: the slow clip alone.
  blendWeight = slowD > fastD ? (duration - fastD) / (slowD - fastD) : 0.0f;
  dest->UserFlags = slow->UserFlags;
  dest->Name = slow->Name;
  dest->UserData = slow->ID;
}

void zExercisePlayerPlayRateAnim::Update(float dt) {
  xAnimSingle* s = FirstSingle();
  const xAnimFile* file = s && s->State ? s->State->Data : nullptr;
  // The weight belongs to the playing single and not to the file, so it is written again on each
  // update. Files that are not a grid are left alone.
  if (file && file->IsFlagBilinear()) s->BilinearLerp[0] = blendWeight;
  zJORVPlayerAction::Update(dt);
}
