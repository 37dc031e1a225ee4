/*
 * Evaluates authored conditions on the state of the game and answers with events. zConditionalInit
 * pairs each condition of the asset with its row in zVarEntryTable; an Evaluate event then takes
 * each unit in turn, picks the object its variable reads, calls the row's callback and compares
 * the number with a constant or a counter. The combined result is sent back to the conditional
 * itself as True or False. A count request takes its own path, with the first condition alone and
 * its own choice of object. No variable's value is kept between events, so each evaluation reads
 * the game afresh.
 */
#include "Game/Scene/zConditional.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xGroup.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xTimer.h"
#include "Core/x/xutil.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/World/zReference.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCalendar.h"
#include "Game/Player/zPlayerContainer.h"

namespace Vuva {

namespace {
constinit const Schema::Field kConditionDefFields[] = {
    SCHEMA_VALUE(ConditionDef, value_asset), SCHEMA_VALUE(ConditionDef, constNum),
    SCHEMA_VALUE(ConditionDef, widgetValue), SCHEMA_VALUE(ConditionDef, expr1),
    SCHEMA_VALUE(ConditionDef, op),
};
}  // namespace

// Lies outside the unnamed namespace because the header declares it extern. constinit fixes its
// value before any code runs, so static registrations can use it in whatever order files
// initialise.
constinit const Schema::Record kConditionDefRecord =
    SCHEMA_RECORD(ConditionDef, "ConditionDef", kConditionDefFields, 8);

namespace {
// Condition and the items of MoreConditions go through the same record, so a change to
// ConditionDef has to be matched in one field table.
constinit const Schema::Field kCondAssetFields[] = {
    SCHEMA_EMBED(zCondAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zCondAsset, Condition, kConditionDefRecord),
    SCHEMA_VALUE(zCondAsset, LogicalOperator),
    SCHEMA_ARRAY(zCondAsset, MoreConditions, Schema::Items(kConditionDefRecord)),
    SCHEMA_EMBED(zCondAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kCondAssetRecord = SCHEMA_RECORD(zCondAsset, "Conditional", kCondAssetFields, 8);
SCHEMA_REGISTER(kConditionDefRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zCondAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zConditional, zCondAsset>(handle, asset);
}

static const Util::RTTID_Registrar gConditionalRegistrar(Util::RTTID_Conditional, nullptr, &zCondAsset::Create);

}  // namespace Vuva

namespace {

// --- Context objects ----------------------------------------------------------------------------

xBase* Obj(void* context) { return static_cast<xBase*>(context); }

template <class T>
T* As(void* context) {
  // A null context casts to null, so one test in the caller covers both no object and an object of
  // another type. The pointer must have been an xBase* when it became void*, since the cast back
  // from void* adjusts nothing.
  return dynamic_cast<T*>(Obj(context));
}

zNetPlayer* Player(int i) { return zPlayerAt(i); }

// A player context: an object of the player's base type.
zNetPlayer* PlayerOf(void* context) {
  xBase* o = Obj(context);
  return o && o->baseType == kBaseTypePlayer ? dynamic_cast<zNetPlayer*>(o) : nullptr;
}

u32 SceneID() { return globals.sceneCur ? globals.sceneCur->sceneID : 0; }

// The letter number of a scene id's first character (A = 1).
int LetterNumber(char c) {
  // Lower-case letters are raised first, so 'c' and 'C' both give 67 - 64 = 3. Any other character
  // passes unchanged.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c - 64;
}

bool Language(u16 code) { return IsSubSetOfLanguage(zMainGetLocalizationLanguage(), code); }

// Matching against a list lets one variable cover several actions, as falling does with 4 and 8. A
// context that is no player answers 0, the same as a player in some other action.
int PlayerAction(void* context, std::initializer_list<u32> actions) {
  zNetPlayer* p = PlayerOf(context);
  if (!p) return 0;
  const u32 id = p->actionManager.GetCurrentActionID();
  for (u32 a : actions)
    if (id == a) return 1;
  return 0;
}

// --- The variables ---------------------------------------------------------------------------------

int zVarEntryCB_VibrationOnP1(void*) { return globals.option_vibration[0] & 1; }
int zVarEntryCB_SubtitlesOn(void*) { return globals.option_subtitles & 1; }
int zVarEntryCB_CurrentSceneLetter(void*) { return LetterNumber(xUtil_idtag2string(SceneID(), 0)[0]); }
int zVarEntryCB_CurrentRoom(void*) {
  const char* t = xUtil_idtag2string(SceneID(), 0);
  // The tag's second character is skipped: "AB12" gives 100 * 1 + 10 * 1 + 2 = 112. The third and
  // fourth have to be digits for the number to mean anything.
  return 100 * LetterNumber(t[0]) + 10 * (t[2] - '0') + (t[3] - '0');
}
int zVarEntryCB_CounterValue(void* c) {
  auto* counter = As<xCounter>(c);
  return counter ? counter->GetCount(0) : 0;
}
int zVarEntryCB_IsEnabled(void* c) { return Obj(c) && xBaseIsEnabled(Obj(c)) ? 1 : 0; }
int zVarEntryCB_IsVisible(void* c) {
  xEnt* e = Obj(c) ? xBaseAsEnt(Obj(c)) : nullptr;
  return e && xEntIsVisible(e) ? 1 : 0;
}
int zVarEntryCB_TimerSecondsValue(void* c) {
  auto* t = As<xTimer>(c);
  // Truncates, so 2.9 seconds reads as 2.
  return t ? static_cast<int>(static_cast<u32>(t->seconds)) : 0;
}
int zVarEntryCB_TimerMilliSecondsValue(void* c) {
  auto* t = As<xTimer>(c);
  // Scaled before the truncation, so 2.5 seconds gives 2500 and not 2000.
  return t ? static_cast<int>(static_cast<u32>(1000.0f * t->seconds)) : 0;
}
int zVarEntryCB_IsMNUS(void*) {
  const u32 id = SceneID();
  return id == SCENE_ID_MNU_START || id == xUtil_MakeTag('W', 'M', 'N', 'S') ? 1 : 0;
}
int zVarEntryCB_DemoType(void*) { return static_cast<int>(globals.demoType); }
// 1 when the reference points at nothing; 0 for a set one, and for a
// context that is no reference.
int zVarEntryCB_IsReferenceNULL(void* c) {
  const auto* ref = As<zReference>(c);
  return ref && !ref->current ? 1 : 0;
}
int zVarEntryCB_PauseType(void*) { return pause_type; }
int zVarEntryCB_PlayerType(void*) { return zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(globals.playerTag[0]); }
int zVarEntryCB_StriaghtToMainMenuOnXbox(void*) {
  return static_cast<u32>(globals.demoType) == 0 && globals.sceneFirst == 0 ? 1 : 0;
}
int zVarEntryCB_ShowEnglishVideos(void*) { return Language(kLanguageEnglish) ? 1 : 0; }
int zVarEntryCB_True(void*) { return 1; }
int zVarEntryCB_False(void*) { return 0; }
int zVarEntryCB_ShowHints(void*) { return globals.enableHUD ? 1 : 0; }
int zVarEntryCB_IsPlayersHealthLow(void* c) {
  zNetPlayer* p = PlayerOf(c);
  // The limit is in hit points, not a share of the maximum: 2.0 is low and 2.5 is not.
  return p && p->GetCurHitPoints() <= 2.0f ? 1 : 0;
}
int zVarEntryCB_PlayerWithMostHealth(void* c) {
  // Starts far below zero so that a player with no hit points left can still be picked. The strict
  // comparison leaves a tie with the player seen first, and the result is the player index plus 1,
  // which keeps 0 for nobody.
  float best = -1000000.0f;
  int who = 0;
  auto consider = [&](xBase* o) {
    zNetPlayer* p = PlayerOf(o);
    if (p && p->GetCurHitPoints() > best) {
      best = p->GetCurHitPoints();
      who = 1 + p->GetPlayerIndex();
    }
  };
  // A group limits the choice to its members, and members that are no players are passed over.
  // Without a context all players compete; an object that is not a group gives 0.
  if (auto* g = As<xGroup>(c)) {
    for (u32 i = 0; i < g->GetNumItems(); ++i) consider(g->GetItem(i));
  } else if (!c) {
    for (int i = 0; i < zPlayerCount(); ++i) consider(Player(i));
  }
  return who;
}
int zVarEntryCB_PlayerHealthPercent(void* c) {
  zNetPlayer* p = PlayerOf(c);
  // Guards the division below. The percentage is truncated, so 2 of 3 hit points reads as 66.
  if (!p || p->GetMaxHitPoints() == 0.0f) return 0;
  return static_cast<int>(static_cast<u32>(p->GetCurHitPoints() / p->GetMaxHitPoints() * 100.0f));
}
int zVarEntryCB_IsPlayerFalling(void* c) { return PlayerAction(c, {4, 8}); }
int zVarEntryCB_IsPlayerIdling(void* c) { return PlayerAction(c, {0}); }
int zVarEntryCB_IsPlayerRunning(void* c) { return PlayerAction(c, {1, 2}); }
int zVarEntryCB_CheatMinigamesUnlocked(void* c) { return zVarEntryCB_CounterValue(c) > 0 ? 1 : 0; }
int zVarEntryCB_IsPrimaryControllerSignedIn(void*) { return 0; }
int zVarEntryCB_IsJapanese(void*) { return Language(0x11); }
int zVarEntryCB_IsKorean(void*) { return Language(0x12); }
int zVarEntryCB_IsDutch(void*) { return Language(0x13); }
int zVarEntryCB_IsGerman(void*) { return Language(0x07); }
int zVarEntryCB_IsChinese(void*) { return Language(0x04); }
int zVarEntryCB_IsDanish(void*) { return Language(0x06); }
int zVarEntryCB_IsFinnish(void*) { return Language(0x0B); }
int zVarEntryCB_IsFrench(void*) { return Language(0x0C); }
int zVarEntryCB_IsGreek(void*) { return Language(0x08); }
int zVarEntryCB_IsItalian(void*) { return Language(0x10); }
int zVarEntryCB_IsNorwegian(void*) { return Language(0x14); }
int zVarEntryCB_IsPolish(void*) { return Language(0x15); }
int zVarEntryCB_IsPortuguese(void*) { return Language(0x16); }
int zVarEntryCB_IsRussian(void*) { return Language(0x19); }
int zVarEntryCB_IsSpanish(void*) { return Language(0x0A); }
int zVarEntryCB_IsSwedish(void*) { return Language(0x1D); }
int zVarEntryCB_IsUkranian(void*) { return Language(0x22); }
int zVarEntryCB_SubGameType(void*) { return static_cast<int>(globals.subGameType); }
int zVarEntryCB_Is169(void*) { return zViewportIsWidescreen() ? 1 : 0; }
// The programme manager's context is the manager itself (a marker here: the
// fitness layer answers through its services).
int zVarEntryCB_IsKWOBIsInExercise(void* c) { return c && zServices::Fitness().IsInExercise() ? 1 : 0; }
int zVarEntryCB_IsKWOBIsInWarmupOrCooldown(void* c) { return c && zServices::Fitness().IsWarmupGoal() ? 1 : 0; }
int zVarEntryCB_P2HasSaveData(void*) { return 0; }
int zVarEntryCB_IsTopDown(void*) { return globals.isCameraTopDown ? 1 : 0; }
// The time-of-day flag arrives as the context.
int zVarEntryCB_IsMorning(void* c) { return c ? *static_cast<const int*>(c) : 0; }
// Ids 76, 77 and 88 get the non-null marker from Context, so the fitness services decide.
// zConditional_GetCount hands these ids null, and a count request then reads 0.
int zVarEntryCB_IsQuickplay(void* c) {
  return c && zServices::Fitness().SessionType() != kSessionTypeRecommendedProgram ? 1 : 0;
}

// The programme manager's context marker.
int gProgramManager = 1;

}  // namespace

// FindRow searches from the top and stops at id 0, so that row must stay last. Ids have gaps (20
// to 24, 30 and 81 have no row) and are matched by value, not position: id 25 sits at index 19. A
// new row needs the array size raised here and in the header, and its id added to Context when its
// callback reads an object.
const zVarEntry zVarEntryTable[82] = {
    {1, zVarEntryCB_VibrationOnP1},
    {2, zVarEntryCB_SubtitlesOn},
    {3, zVarEntryCB_CurrentSceneLetter},
    {4, zVarEntryCB_CurrentRoom},
    {5, zVarEntryCB_CounterValue},
    {6, zVarEntryCB_IsEnabled},
    {7, zVarEntryCB_IsVisible},
    {8, zVarEntryCB_TimerSecondsValue},
    {9, zVarEntryCB_TimerMilliSecondsValue},
    {10, zVarEntryCB_IsMNUS},
    {11, zVarEntryCB_DemoType},
    {12, zVarEntryCB_IsReferenceNULL},
    {13, zVarEntryCB_PauseType},
    {14, zVarEntryCB_PlayerType},
    {15, zVarEntryCB_StriaghtToMainMenuOnXbox},
    {16, zVarEntryCB_ShowEnglishVideos},
    {17, zVarEntryCB_True},
    {18, zVarEntryCB_True},
    {19, zVarEntryCB_ShowHints},
    {25, zVarEntryCB_IsPlayersHealthLow},
    {26, zVarEntryCB_PlayerWithMostHealth},
    {27, zVarEntryCB_PlayerHealthPercent},
    {28, zVarEntryCB_IsPlayerFalling},
    {29, zVarEntryCB_False},
    {31, zVarEntryCB_IsPlayerIdling},
    {32, zVarEntryCB_IsPlayerRunning},
    {33, zVarEntryCB_False},
    {34, zVarEntryCB_False},
    {35, zVarEntryCB_False},
    {36, zVarEntryCB_False},
    {37, zVarEntryCB_False},
    {38, zVarEntryCB_False},
    {39, zVarEntryCB_False},
    {40, zVarEntryCB_CheatMinigamesUnlocked},
    {41, zVarEntryCB_False},
    {42, zVarEntryCB_IsPrimaryControllerSignedIn},
    {43, zVarEntryCB_IsPrimaryControllerSignedIn},
    {44, zVarEntryCB_IsPrimaryControllerSignedIn},
    {45, zVarEntryCB_ShowEnglishVideos},
    {46, zVarEntryCB_IsJapanese},
    {47, zVarEntryCB_IsKorean},
    {48, zVarEntryCB_IsDutch},
    {49, zVarEntryCB_IsGerman},
    {50, zVarEntryCB_IsChinese},
    {51, zVarEntryCB_IsDanish},
    {52, zVarEntryCB_IsFinnish},
    {53, zVarEntryCB_IsFrench},
    {54, zVarEntryCB_IsGreek},
    {55, zVarEntryCB_IsItalian},
    {56, zVarEntryCB_IsNorwegian},
    {57, zVarEntryCB_IsPolish},
    {58, zVarEntryCB_IsPortuguese},
    {59, zVarEntryCB_IsRussian},
    {60, zVarEntryCB_IsSpanish},
    {61, zVarEntryCB_IsSwedish},
    {62, zVarEntryCB_IsUkranian},
    {63, zVarEntryCB_False},
    {64, zVarEntryCB_False},
    {65, zVarEntryCB_False},
    {66, zVarEntryCB_SubGameType},
    {67, zVarEntryCB_False},
    {68, zVarEntryCB_False},
    {69, zVarEntryCB_False},
    {70, zVarEntryCB_False},
    {71, zVarEntryCB_False},
    {72, zVarEntryCB_False},
    {73, zVarEntryCB_False},
    {74, zVarEntryCB_Is169},
    {75, zVarEntryCB_False},
    {76, zVarEntryCB_IsKWOBIsInExercise},
    {77, zVarEntryCB_IsKWOBIsInWarmupOrCooldown},
    {78, zVarEntryCB_P2HasSaveData},
    {79, zVarEntryCB_P2HasSaveData},
    {80, zVarEntryCB_IsTopDown},
    {82, zVarEntryCB_IsMorning},
    {83, zVarEntryCB_IsMorning},
    {84, zVarEntryCB_IsMorning},
    {85, zVarEntryCB_False},
    {86, zVarEntryCB_False},
    {87, zVarEntryCB_False},
    {88, zVarEntryCB_IsQuickplay},
    {0, nullptr},
};

namespace {

bool In(u32 id, std::initializer_list<u32> ids) {
  for (u32 i : ids)
    if (i == id) return true;
  return false;
}

// uid 0 means that no object was named, and gives null without a search.
xBase* Named(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

// The time-of-day flag of a variable id, from the console clock's hour.
int TimeOfDay(u32 id) {
  OSCalendarTime t{};
  OSTicksToCalendarTime(OSGetTime(), &t);
  // The three bands share out the 24 hours without overlap, so at any hour exactly one of 82, 83
  // and 84 holds: 15 falls to the first, 16 to the second, 19 and 6 to the last.
  switch (id) {
    case 82: return t.hour >= 7 && t.hour <= 15;
    case 83: return t.hour >= 16 && t.hour <= 18;
    default: return t.hour >= 19 || t.hour <= 6;
  }
}

// What a unit's variable reads (step 1 of a unit's evaluation).
void* Context(u32 id, u64 uid, int* flag) {
  // These ids need the named object. A uid of 0 leaves null, which their callbacks have to allow
  // for.
  if (In(id, {5, 6, 7, 8, 9, 12, 17, 20, 21, 22, 23, 24, 40})) return Named(uid);
  // Without a uid these variables fall back on player 0. Both arms of the choice come out as
  // xBase*, which matters because the callbacks cast the void* straight back to xBase*.
  if (In(id, {25, 27, 28, 29, 30, 31, 32, 33, 34, 42})) return uid ? Named(uid) : Player(0);
  if (In(id, {26, 75})) return Named(uid);
  if (In(id, {76, 77, 88})) return &gProgramManager;
  if (In(id, {82, 83, 84})) {
    *flag = TimeOfDay(id);
    // Points at the caller's local, so it is good for that one evaluation. The flag is worked out
    // here because the three rows share a callback that cannot tell which id it serves.
    return flag;
  }
  // The callbacks of the remaining rows ignore their context.
  return nullptr;
}

// Gives null for an id without a row, and for id 0, which ends the walk before it could match.
// With last set the search runs on to the final match; as the ids in the table are distinct, both
// modes find the same row.
const zVarEntry* FindRow(u32 id, bool last) {
  const zVarEntry* found = nullptr;
  for (const zVarEntry* e = zVarEntryTable; e->entry; ++e)
    if (e->entry == id) {
      found = e;
      if (!last) break;
    }
  return found;
}

}  // namespace

zConditional::zConditional(World::EntityHandleBase* handle, const Vuva::zCondAsset* a) : xJQEntity(handle) {
  // Called from the constructor body, after the default member initialisers, so these do not
  // overwrite what it stores.
  zConditionalInit(this, a);
}

void zConditionalInit(xBase* b, const Vuva::zCondAsset* asset) {
  auto* c = static_cast<zConditional*>(b);
  xBaseInit(c, &asset->base);
  c->eventFunc = zConditionalEventCB;
  c->asset = asset;
  c->linkArray = &asset->EventLinksNew;
  // The asset's own Condition always counts: two further conditions make 3 units and an empty list
  // makes 1, so units[0] exists for every conditional.
  c->unitTotal = static_cast<int>(asset->MoreConditions.count) + 1;
  c->units = static_cast<zConditionalUnit*>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(c->unitTotal * sizeof(zConditionalUnit)), 0, eMemMgrTag_UnknownEnt));
  for (int j = 0; j < c->unitTotal; ++j) {
    // Unit j above 0 takes item j - 1 of the list. Units point into the asset, which must
    // therefore outlive them, and the row is looked up once here for all later evaluations.
    const Vuva::ConditionDef* def = j == 0 ? &asset->Condition : &asset->MoreConditions.data.Get()[j - 1];
    c->units[j] = {def, FindRow(def->expr1, false)};
  }
}

bool zConditional_EvaluateUnit(zConditionalUnit* unit) {
  if (!unit->varEntry) return false;
  const Vuva::ConditionDef& d = *unit->conditionDef;
  int flag = 0;
  void* context = Context(d.expr1, d.value_asset, &flag);
  const s32 v = unit->varEntry->varCB(context);
  s32 c = d.constNum;
  // A counter that is named and found replaces constNum, read through the same callback as the
  // left side: with variable 5, a count of 7 against a counter at 9 under op 2 asks 7 < 9 and
  // gives true. An object of another base type leaves constNum in force.
  if (const u64 w = d.widgetValue)
    if (xBase* counter = zSceneFindObject(w); counter && counter->baseType == kBaseTypeCounter)
      c = unit->varEntry->varCB(counter);
  switch (static_cast<u32>(d.op)) {
    case 0: return v == c;
    case 1: return v > c;
    case 2: return v < c;
    case 3: return v >= c;
    case 4: return v <= c;
    case 5: return v != c;
    default: return false;
  }
}

bool zConditional_Evaluate(zConditional* c) {
  // A lone condition decides by itself, and LogicalOperator is not looked at.
  if (c->unitTotal == 1) return zConditional_EvaluateUnit(&c->units[0]);
  int trues = 0;
  // Every unit is read, even once the answer is settled. With 2 of 3 true, operator 0 gives false
  // and operator 1 gives true.
  for (int j = 0; j < c->unitTotal; ++j) trues += zConditional_EvaluateUnit(&c->units[j]) ? 1 : 0;
  switch (static_cast<u32>(c->asset->LogicalOperator)) {
    case 0: return trues == c->unitTotal;
    case 1: return trues > 0;
    default: return false;
  }
}

int zConditional_GetCount(zConditional* c) {
  const Vuva::ConditionDef& d = c->asset->Condition;
  const u32 id = d.expr1;
  const zVarEntry* row = FindRow(id, true);
  if (!row) return 0;
  void* context = nullptr;
  const u64 uid = d.value_asset;
  // These lists are shorter than those in Context, so a variable can read differently here: timer
  // ids 8 and 9 get a null context and count as 0, and id 26 compares all players even when a
  // group is named.
  if (In(id, {5, 6, 7, 12, 20, 21, 22, 23, 24, 40}))
    context = Named(uid);
  else if (In(id, {25, 28, 29, 30, 31, 32, 33, 34}))
    context = uid ? Named(uid) : Player(0);
  return row->varCB(context);
}

void zConditionalEventCB(xBase* /*from*/, xBase* to, u32 event, Vuva::EventAny* /*params*/) {
  auto* c = static_cast<zConditional*>(to);
  switch (event) {
    case zConditionalEvents::Evaluate:
      // True, False and CountIs have no case in this switch, so an answer sent to itself does not
      // start another evaluation.
      zEntEvent(c, c, zConditional_Evaluate(c) ? zConditionalEvents::True : zConditionalEvents::False);
      break;
    case zConditionalEvents::CountRequest: {
      Vuva::EventAny countIs(2);  // EventNotifyCountIs: Value s16
      // The count travels in 16 bits, so it arrives intact from -32768 to 32767.
      countIs.SetS16(0, static_cast<s16>(zConditional_GetCount(c)));
      zEntEvent(c, c, zConditionalEvents::CountIs, &countIs);
      break;
    }
    case eEvent_Reset:
    case eEvent_DebugReset:
      // The asset, units and links stay as zConditionalInit set them; a reset does not build the
      // units again.
      xBaseReset(c, &c->asset->base);
      break;
    default:
      break;
  }
}
