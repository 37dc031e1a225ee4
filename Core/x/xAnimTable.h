// Animation tables: the state machine that drives one kind of object's
// skeletal animation. A table holds named states (each plays an animation
// file at a speed and says how it ends) and transitions between them (entry
// and exit conditionals, a callback, source and destination times,
// priorities, a blend time). One declaration can wire a whole family of
// states: sources and destinations are names, lists of names or patterns.
// The players (Core/x/xAnimPlay.h) run the tables.
//
//   xAnimTable* t = xAnimTableNew("Platform", 0, nullptr, nullptr);
//   xAnimTableNewState(t, "Idle01", 0x10, 0, 1.0f, ...);                    // the first state is where players start
//   xAnimTableNewTransition(t, "Run#", "Idle01", nullptr, nullptr, nullptr,
//                           0, 0, 0, 0, 0, 0, 0.25f, nullptr);             // every "Run" + digits goes to Idle01
//   xAnimTableAddFile(t, file, "Idle01 Idle02");
//
// Every record is zeroed memory of the watermark stack (memory tag
// eMemMgrTag_Anim) and lives until its level is popped; only temporary
// states and transitions go back to their pools one by one. Tables are built
// while a scene or an object is set up and are not changed afterwards
// (besides the files of their states). Main thread only.
#pragma once

#include "Core/x/xAnimFX.h"

class xAnimFile;
struct xAnimMultiFile;
struct xAnimPlay;
struct xAnimSingle;
struct xAnimState;
struct xAnimTransition;
struct xAnimTransitionList;
struct xMemPool;
struct xQuat;
struct xVec3;

// (transition, single, the player's object); nonzero passes. A transition's
// callback has the same form; its result is ignored.
using xAnimTransitionConditional = u32 (*)(xAnimTransition*, xAnimSingle*, xBase*);
using xAnimTransitionCallback = xAnimTransitionConditional;
// BeforeEnterCB and BeforeEndCB: (player, state, object).
using xAnimStateEnterCallback = void (*)(xAnimPlay*, xAnimState*, xBase*);
// StateCallback and FinishingCallback: (state, single, object).
using xAnimStateCallback = void (*)(xAnimState*, xAnimSingle*, xBase*);
// A state's hook before the joint matrices: (player, rotations, translations,
// scales, bone count).
using xAnimStateBeforeAnimMatrices = void (*)(xAnimPlay*, xQuat*, xVec3*, xVec3*, int);

// State flags.
enum : u32 {
  kAnimStateSingleMask = 0xF,         // the single (layer) the state plays on
  kAnimStateEndMask = 0x70,           // how the state ends:
  kAnimStateEndHold = 0x00,           //   stops on its last frame
  kAnimStateEndLoop = 0x10,           //   loops
  kAnimStateEndDefault = 0x20,        //   leaves through its default transitions
  kAnimStateEndFadeOut = 0x30,        //   fades out to nothing
  kAnimStateEndDefaultSelf = 0x40,    //   as 0x20, and may be the source of transitions into itself
  kAnimStateRandomStart = 0x100,      // entered at time 0: a random time within the animation
  kAnimStateFadeAtEnd = 0x200,        // fade-out starts at the end, not one fade time before it
  kAnimStateTemporaryCopy = 0x400,    // entering makes a private temporary copy
  kAnimStateIsTemporary = 0x800,      // a temporary copy
};

// Transition flags.
enum : u32 {
  kAnimTranTemporary = 0x02,           // from the temporary pool
  kAnimTranWaitForBlend = 0x04,        // waits while the destination single is blending
  kAnimTranHoldSpeedWhileBlend = 0x08, // the new state's speed is 0 until the blend ends
  kAnimTranDefault = 0x10,             // a default transition (the source's Default list)
  kAnimTranTimeMask = 0xE0,            // start time in the destination:
  kAnimTranTimeKeep = 0x20,            //   the source's time
  kAnimTranTimeScale = 0x40,           //   scaled by the ratio of the durations
  kAnimTranTimeMirror = 0x80,          //   the played fraction mirrored
};

struct xAnimTable {
  xAnimTable* Next;  // the caller's list of tables
  const char* Name;  // not copied
  xAnimTransition* TransitionList;  // every declared transition, newest first
  xAnimState* StateList;            // the first state created, then the newest
  u32 AnimIndex;
  u32 MorphIndex;
  u32 UserFlags;
  void* UserContext;
};

struct xAnimState {
  xAnimState* Next;
  const char* Name;  // not copied
  u64 UID;           // the animation-set asset's uid, or 0
  u32 ID;            // xStrHash(Name)
  u32 Flags;
  u32 UserFlags;
  float Speed;
  xAnimFile* Data;
  xAnimFX FXData;
  u8 SoundFXMultipleEvent[4];  // xAnimSoundEvent of each slot
  u64 SoundFXMultipleUID[4];   // scene sound objects driven on entering the state
  xAnimTransitionList* Default;
  xAnimTransitionList* List;
  const float* BoneBlend;  // a weight per bone, or null
  float FadeRecip;
  const u16* FadeOffset;   // staggered fade table, or null
  void* CallbackData;
  u32 UserData;
  xAnimMultiFile* MultiFile;
  xAnimStateEnterCallback BeforeEnterCB;
  xAnimStateEnterCallback BeforeEndCB;
  xAnimStateCallback StateCallback;
  xAnimStateBeforeAnimMatrices BeforeAnimMatrices;
  xAnimStateCallback FinishingCallback;
  const void* animAsset;  // the animation-set record it came from
};

struct xAnimTransition {
  xAnimTransition* Next;  // the table's TransitionList
  xAnimState* Dest;
  xAnimTransitionConditional EntryConditional;
  xAnimTransitionConditional ExitConditional;
  xAnimTransitionCallback Callback;
  u32 Flags;
  u32 UserFlags;
  float SrcTime;
  float DestTime;
  u16 Priority;
  u16 QueuePriority;
  float BlendRecip;         // 1 / blend time; 0 cuts
  const u16* BlendOffset;   // staggered blend table, or null
};

// One node per (state, transition); several states may share a transition.
struct xAnimTransitionList {
  xAnimTransitionList* Next;
  xAnimTransition* T;
};

struct xAnimMultiFileEntry {
  u32 ID;  // sub-state id
  xAnimFile* File;
};

// Alternative files of a state: Count entries in use, at most 3.
struct xAnimMultiFile {
  static constexpr u32 kMaxEntries = 3;
  u32 Count;
  xAnimMultiFileEntry Files[1];  // room for as many as the state was given
};

// The longest source list of one declaration, and the most source states
// one declaration wires.
constexpr u32 kAnimMaxSourceList = 1023;
constexpr u32 kAnimMaxWiredStates = 700;

// --- Temporary states and transitions ---------------------------------------------

// Clears both temporary pools.
void xAnimInit();
// count records from the watermark stack; the pools do not grow.
void xAnimTempTransitionInit(u32 count);
void xAnimTempStateInit(u32 count);
// A record from the pool as a copy of source (cleared when source is null),
// Next null, marked temporary; null when the pool is empty.
xAnimTransition* xAnimTempTransitionAlloc(const xAnimTransition* source);
xAnimState* xAnimTempStateAlloc(const xAnimState* source);
// Back to the pool; records that are not temporary are left alone.
void xAnimTempTransitionFree(xAnimTransition* t);
void xAnimTempStateFree(xAnimState* s);
// The pools, for tests and statistics.
xMemPool& xAnimTempTransitionPool();
xMemPool& xAnimTempStatePool();

// --- Building tables ----------------------------------------------------------------

// A table with empty lists, pushed on the front of *list when list is given.
xAnimTable* xAnimTableNew(const char* name, u32 userFlags, void* userContext, xAnimTable** list);

xAnimState* xAnimTableNewState(xAnimTable* table, const char* name, u32 flags, u32 userFlags, float speed,
                               const float* boneBlend, float fadeRecip, const u16* fadeOffset, void* callbackData,
                               xAnimStateEnterCallback beforeEnter, xAnimStateEnterCallback beforeEnd,
                               xAnimStateCallback stateCallback, xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                               xAnimStateCallback finishingCallback, u64 uid, u32 userData);
// howMany states: the first named name, each further one a copy of the
// previous name with its trailing digits counted up ("Idle01" .. "Idle05").
xAnimState* xAnimTableNewStateMany(xAnimTable* table, const char* name, int howMany, u32 flags, u32 userFlags,
                                   float speed, const float* boneBlend, float fadeRecip, const u16* fadeOffset,
                                   void* callbackData, xAnimStateEnterCallback beforeEnter,
                                   xAnimStateEnterCallback beforeEnd, xAnimStateCallback stateCallback,
                                   xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                                   xAnimStateCallback finishingCallback, u32 userData);

// Declares a transition and wires it to every source state that source names
// (names, lists and patterns), each into its Default list (flag 0x10) or its
// List, ordered by priority. dest is a state name, or a pattern of captures
// ('@', or '~' to skip sources whose destination is missing) resolved per
// source. A destination that names no state is never kept: a plain one
// wires nothing and answers null, a captured one skips that source (with a
// report for '@'). Answers the declared transition.
xAnimTransition* xAnimTableNewTransition(xAnimTable* table, const char* source, const char* dest,
                                         xAnimTransitionConditional entryCond, xAnimTransitionConditional exitCond,
                                         xAnimTransitionCallback callback, u32 flags, u32 userFlags, float srcTime,
                                         float destTime, u16 priority, u16 queuePriority, float fBlendTime,
                                         const u16* blendOffset);

// The file goes to each state named in the list (spaces, commas, tabs, line
// feeds or carriage returns between names).
void xAnimTableAddFile(xAnimTable* table, xAnimFile* file, const char* stateNames);
// Data = file; with a nonzero subStateID also an alternative file of the
// state while it has fewer than 3 (room for maxCount made on first use).
void xAnimStateAddFile(xAnimState* state, xAnimFile* file, u32 subStateID, u32 maxCount);

// --- Look-ups -------------------------------------------------------------------------

xAnimState* xAnimTableGetStateByID(const xAnimTable* table, u32 id);
xAnimState* xAnimTableGetStateByName(const xAnimTable* table, const char* name);
xAnimState* xAnimTableGetStateByIndex(const xAnimTable* table, int index);
// The state's position in the state list, or -1.
int xAnimTableGetTableIndexByID(const xAnimTable* table, u32 id);
// The id of the state at that position, or 0.
u32 xAnimTableGetIDByTableIndex(const xAnimTable* table, int index);

// 1 / the longest time a staggered table takes (a pair's delay plus its
// full blend), 0 when that is 0. Pairs {delay, rate} in 1/1024 units, ended
// by a delay of 0xFFFF.
float CalcRecipBlendMax(const u16* table);

// A BeforeEnterCB that picks one of the state's alternative files at random
// (the C library's rand).
void xAnimDefaultBeforeEnter(xAnimPlay* play, xAnimState* state, xBase* object);

// --- Conditional transitions ------------------------------------------------------------

// Each frame: for each single in order, the first conditional transition of
// its state's List that passes; then each one found is started.
void xAnimPlayChooseTransition(xAnimPlay* play);
// The first default transition whose conditionals (each optional) pass, else
// the first of the list.
xAnimTransition* xAnimChooseDefaultTransition(xAnimSingle* single, xAnimState* state);

// --- Name patterns --------------------------------------------------------------------

namespace xAnimPattern {

// Room for the captures of one match.
constexpr u32 kExtraSize = 256;

// Matches pattern (patternSize characters) against the start of name, left
// to right without backtracking: plain characters, '#' (one or more digits),
// '?' (one character), '+' (one character, then as '*'), '*' (up to the
// first character that can begin the rest of the pattern), groups
// "(a|b|...)", "<positive;negative>" and "{captures}". Captures go to extra
// (kExtraSize bytes, its first byte set to 1 by the caller) as terminated
// strings with a 1 after the last. nameOut receives the characters
// consumed, extraOut the end of the captures. '?' and '+' never match
// before the first character of the name.
bool _xCheckAnimNameInner(const char* name, const char* pattern, int patternSize, char* extra, int* nameOut,
                          char** extraOut);
// Whether pattern matches the whole of name; captures into extra as above.
bool _xCheckAnimName(const char* name, const char* pattern, char* extra);

}  // namespace xAnimPattern
