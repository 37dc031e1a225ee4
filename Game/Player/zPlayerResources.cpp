/*
 * Decides which player a scene has, loads that player's pack file and creates the player object.
 * The ini mapping turns a scene code into a player kind, the index shared by the tag, creation and
 * loading tables. Loading starts with zPlayerResourcesLoadQEB and is polled with
 * zPlayerResourcesLoadQEBStep until it returns 1; players are then created and added to the
 * container. One memory level, pushed before the load, holds it all and is popped on unload. The
 * same kinds lead to the uids of player templates and character assets.
 */
#include "Core/x/xstransvc.h"
#include "Game/Player/zPlayerResources.h"

#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xutil.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zMenuPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"
#include "Game/App/zServices.h"
#include "Platform/OS/OS.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

template <class T>
zNetPlayer* CreatePlayer(int, World::EntityHandleBase* handle) {
  // Built in place in heap memory, so the object must not be deleted: its memory goes when
  // zPlayerResourcesUnloadQEB pops the level. A failed allocation gives null, which
  // zPlayerResourcesCreatePlayers skips.
  void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(T), 0, eMemMgrTag_Player);
  return mem ? new (mem) T(handle) : nullptr;
}

constexpr u32 kDefaultSceneID = 0x44464C54;  // 'DFLT'
constexpr int kUnloadOptions = 5;
constexpr int kLoadOptions = 1;

// The exercise player (kind 1) is the fitness layer's: it registers its
// creation function at start-up.
const zPlayerCreateFunc kBuiltInCreate[kPlayerKinds] = {CreatePlayer<zMenuPlayer>, nullptr, nullptr, nullptr};
const char* const gPlayerLayers[kPlayerKinds] = {"/jorv/global_scenes/players/plyd",
                                                 "/jorv/global_scenes/players/plyx", nullptr, nullptr};
// -1 means that the kind has no character mapping, and TemplateUID then looks for a template named
// after the player tag. Kind 0 starts at 0 and goes through the chosen fighter first.
const int kCharacterAssetMapStart[kPlayerKinds] = {0, -1, -1, -1};
const bool kResetArmedStart[kPlayerKinds] = {true, true, false, false};

void ResetPLYMAssetMap(int kind);
using MapResetFunc = void (*)(int kind);
const MapResetFunc gAssetMapResetFuncs[kPlayerKinds] = {ResetPLYMAssetMap, nullptr, nullptr, nullptr};
// No kind sets up character assets in this system.
using ChrAssetSetupFunc = void (*)(unsigned int player, int value);
const ChrAssetSetupFunc gPlayerChrAssetSetupFuncs[kPlayerKinds] = {};

// The resources' globals, kept in one record so that a reset puts every one
// of them back.
struct State {
  zPlayerCreateFunc gPlayerCreateFuncs[kPlayerKinds];
  int gPlayerCharacterAssetMap[kPlayerKinds];
  // True lets the next scene exit reset the kind's asset map. False spares the map for one exit,
  // which sets the flag to true again.
  bool gAssetMapResetFlag[kPlayerKinds];
  u32 ePLYMPlayerTypeHashes[2];
  zPlayerResourcesSceneEntry gScenePlayerMappings[kScenePlayerMappings];
  int mappingCount;
  zPlayerResourcesSceneEntry gScenePlayerMappingDefault;
  u32 gNextSceneID;
  zNetPlayer* gPlayersCreated[1];
  int gPlayerCount;
  // Holds the tag of a pack file while it loads and 0 otherwise. playerQebLoaded is a plain 0 or 1
  // for the same kind.
  u32 playerQebLoading[kPlayerKinds];
  u32 playerQebLoaded[kPlayerKinds];
  int sPlayerQebIdx;
  // The memory level to pop on unload, or -1 when none is pushed.
  int sMemDepthJustQEBStartPlayer;
};

State gState;

void ResetPLYMAssetMap(int kind) {
  if (kind >= 0 && kind < kPlayerKinds) gState.gPlayerCharacterAssetMap[kind] = 0;
}

// Four characters of text from at, upper-cased; false when the text ends
// inside them.
bool TakeCode(const char*& at, u32& code) {
  code = 0;
  for (int i = 0; i < 4; ++i) {
    if (!at[i]) {
      // Leaves the pointer on the terminator, so a caller's loop over the text ends there.
      at += i;
      return false;
    }
    // The first character ends up in the highest byte, so "dflt" and "DFLT" both give 0x44464C54,
    // the value of kDefaultSceneID.
    code = code << 8 | static_cast<u8>(std::toupper(static_cast<unsigned char>(at[i])));
  }
  at += 4;
  return true;
}

void SkipSpace(const char*& at) {
  while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
}

int GetSceneEntryIndex(unsigned int sceneID) {
  // Scans the whole table, unused rows included. Those have scene id 0, which is why an id of 0 is
  // refused. When a scene is mapped twice, the first row wins.
  for (int i = 0; i < kScenePlayerMappings; ++i)
    if (gState.gScenePlayerMappings[i].sceneID == sceneID && sceneID != 0) return i;
  return -1;
}

// The uid of a kind's template for a player slot, before the type check.
u64 TemplateUID(unsigned int tag, unsigned int player) {
  int k = zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(tag);
  if (k < 0) k = 0;
  // The player number is added to the kind, and a sum beyond the table counts as unmapped. With
  // the start values, kind 0 and player 0 give 0, while kind 1 gives -1 and takes the tag-name
  // lookup below.
  const int m = k + static_cast<int>(player) < kPlayerKinds ? gState.gPlayerCharacterAssetMap[k + player] : -1;
  if (m == -1) return xUIDMgrFindUID(xStrHash(xUtil_idtag2string(tag, 0)));
  u64 uid = 0;
  if (zPlayerCustomization::Master* master = zPlayerCustomization::GetMaster()) {
    const u32 f = master->GetCurFighterIndex(player);
    if (f < master->fightersCount && master->fighters[f] && master->fighters[f]->asset)
      uid = master->fighters[f]->asset->PlayerTemplate;
  }
  // Reached when there is no master, the fighter index is out of range or the fighter names no
  // template. Values 0 and 1 stand for the names "PLYD" and "PLYX".
  if (uid == 0 && m >= 0 && m < 2) uid = xUIDMgrFindUID(gState.ePLYMPlayerTypeHashes[m]);
  return uid;
}

// The template record of a uid whose handle is a player template, or null.
const Vuva::PlayerTemplate* TemplateRecord(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
  // A uid can name any kind of asset, so the type is checked before the data is read as a
  // template. The size check below likewise turns down a blob too short for the struct.
  if (!h || !Util::IsType(h->typeID, Util::RTTID_PlayerTemplate)) return nullptr;
  u32 size = 0;
  const void* blob = mgr->FindAsset(uid, &size);
  return blob && size >= sizeof(Vuva::PlayerTemplate) ? static_cast<const Vuva::PlayerTemplate*>(blob) : nullptr;
}

}  // namespace

// The position in this table is the player kind, and the other tables of size kPlayerKinds use the
// same index. A 0 marks a kind without a tag.
u32 gPlayerTags[kPlayerKinds] = {kPlayerTagMenu, kPlayerTagExercise, 0, 0};

void zPlayerResourcesReset() {
  gState.~State();
  // Value-initialisation zeroes every field, so just the fields with another start value are set
  // below.
  new (&gState) State{};
  for (int k = 0; k < kPlayerKinds; ++k) {
    gState.gPlayerCreateFuncs[k] = kBuiltInCreate[k];
    gState.gPlayerCharacterAssetMap[k] = kCharacterAssetMapStart[k];
    gState.gAssetMapResetFlag[k] = kResetArmedStart[k];
  }
  gState.ePLYMPlayerTypeHashes[0] = xStrHash("PLYD");
  gState.ePLYMPlayerTypeHashes[1] = xStrHash("PLYX");
  gState.gScenePlayerMappingDefault.sceneID = kDefaultSceneID;
  gState.sMemDepthJustQEBStartPlayer = -1;
}

namespace {
// Runs the reset during static initialisation, before main. It also puts back the built-in
// creation functions, so a creation function has to be registered after this point.
const bool gStarted = (zPlayerResourcesReset(), true);
}

void zPlayerResourcesSetCreateFunc(int kind, zPlayerCreateFunc fn) {
  if (kind >= 0 && kind < kPlayerKinds) gState.gPlayerCreateFuncs[kind] = fn ? fn : kBuiltInCreate[kind];
}

// --- The mapping -------------------------------------------------------------------------------

void zPlayerResourcesParseScenePlayerMappingEntry(const char* text, zPlayerResourcesSceneEntry& entry) {
  entry.playerCount = 0;
  const char* at = text ? text : "";
  // Stops after the first known player code: unknown codes before it are skipped and anything
  // after it is not read. A text without a known code leaves the count at 0, a scene with no
  // player.
  while (entry.playerCount == 0 && *at) {
    SkipSpace(at);
    u32 tag = 0;
    if (!TakeCode(at, tag)) break;
    for (int k = 0; k < kPlayerKinds; ++k)
      if (gPlayerTags[k] != 0 && tag == gPlayerTags[k]) {
        entry.playerTypeIdxs[entry.playerCount++] = static_cast<u32>(k);
        break;
      }
  }
}

void zPlayerResourcesParseScenePlayerMapping(const xIniFile* ini) {
  gState.gScenePlayerMappingDefault.sceneID = kDefaultSceneID;
  zPlayerResourcesParseScenePlayerMappingEntry(ini ? xIniGetString(ini, "ScenePlayerMappingDefault", "") : "",
                                               gState.gScenePlayerMappingDefault);
  // Nothing in this loop changes idx. It relies on xIniGetString to move it on to the next line
  // with the same key, and so ends when that returns null.
  int idx = 0;
  int ignored = 0;
  while (ini) {
    const char* v = xIniGetString(ini, "ScenePlayerMapping", nullptr, idx);
    if (!v) break;
    if (gState.mappingCount >= kScenePlayerMappings) {
      ++ignored;
      continue;
    }
    zPlayerResourcesSceneEntry& e = gState.gScenePlayerMappings[gState.mappingCount];
    const char* at = v;
    SkipSpace(at);
    u32 scene = 0;
    // The row is written once the scene code is complete, so a rejected line uses up no row and
    // the next line takes its place.
    if (!TakeCode(at, scene)) {
      OSReport("ScenePlayerMapping \"%s\": the text ends inside the scene code, ignored\n", v);
      continue;
    }
    e.sceneID = scene;
    zPlayerResourcesParseScenePlayerMappingEntry(at, e);
    ++gState.mappingCount;
  }
  if (ignored > 0)
    OSReport("ScenePlayerMapping: %d lines beyond the first %d are ignored\n", ignored, kScenePlayerMappings);
}

// Returns the first mapping line that names an unknown player code, or null if there is none. It
// checks every complete code on a line, whereas the parser stops at the first known one.
const char* zPlayerResourcesUnknownMapping(const xIniFile* ini) {
  for (int idx = 0; ini;) {
    const char* v = xIniGetString(ini, "ScenePlayerMapping", nullptr, idx);
    if (!v) return nullptr;
    const char* at = v;
    SkipSpace(at);
    u32 code = 0;
    if (!TakeCode(at, code)) continue;  // said when the mapping is read
    while (*at) {
      SkipSpace(at);
      if (!TakeCode(at, code)) break;
      if (zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(code) < 0 || code == 0) return v;
    }
  }
  return nullptr;
}

const zPlayerResourcesSceneEntry& GetSceneEntry(unsigned int sceneID) {
  const int i = GetSceneEntryIndex(sceneID);
  return i >= 0 ? gState.gScenePlayerMappings[i] : gState.gScenePlayerMappingDefault;
}

int GetScenePlayerCount(unsigned int sceneID) { return GetSceneEntry(sceneID).playerCount; }

int GetPlayerTagIdx(unsigned int sceneID, unsigned int player) {
  const zPlayerResourcesSceneEntry& e = GetSceneEntry(sceneID);
  return static_cast<int>(player) < e.playerCount ? static_cast<int>(e.playerTypeIdxs[player]) : -1;
}

void zPlayerResourcesSetNextScene(unsigned int sceneID) { gState.gNextSceneID = sceneID; }

unsigned int GetCurrentSceneID() {
  if (gState.gNextSceneID != 0) return gState.gNextSceneID;
  return globals.showMenuOnBoot ? kMenuSceneID : globals.sceneStartID;
}

// Tag 0 matches one of the free slots and so doesn't give -1. Callers that may hold a 0 must test
// for it themselves.
int zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(unsigned int tag) {
  for (int k = 0; k < kPlayerKinds; ++k)
    if (gPlayerTags[k] == tag) return k;
  return -1;
}

// --- Loading, creating, unloading ----------------------------------------------------------------

void zPlayerResourcesScenePrepare() {
  gState.gPlayersCreated[0] = nullptr;
  gState.gPlayerCount = 0;
}

void zPlayerResourcesLoadQEB(unsigned int sceneID) {
  gState.sPlayerQebIdx = 0;
  // Players already in the container keep their loaded data, and no second memory level is pushed.
  if (globals.players && globals.players->numPlayers > 0) return;
  for (int k = 0; k < kPlayerKinds; ++k) gState.playerQebLoading[k] = gState.playerQebLoaded[k] = 0;
  globals.checkPoint.jsp_active = nullptr;
  // Pushed before the first pack file is requested, so the pack data and the players created later
  // lie above this level and are released by a single pop.
  gState.sMemDepthJustQEBStartPlayer = xMemPushBase();
  zPlayerResourcesLoadNextPlayerQEB(sceneID);
}

bool zPlayerResourcesLoadNextPlayerQEB(unsigned int sceneID) {
  const zPlayerResourcesSceneEntry& e = GetSceneEntry(sceneID);
  const int count = e.playerCount;
  while (gState.sPlayerQebIdx < count && gState.playerQebLoaded[e.playerTypeIdxs[gState.sPlayerQebIdx]]) ++gState.sPlayerQebIdx;
  // False tells the caller that nothing is left to load.
  if (gState.sPlayerQebIdx >= count) return false;
  const u32 k = e.playerTypeIdxs[gState.sPlayerQebIdx];
  if (k >= static_cast<u32>(kPlayerKinds)) return false;
  const u32 tag = gPlayerTags[k];
  globals.playerTag[gState.sPlayerQebIdx] = tag;
  if (zSceneLoadPackFile(tag, kLoadOptions, false, gPlayerLayers[k])) gState.playerQebLoading[k] = tag;
  return true;
}

int zPlayerResourcesLoadQEBStep(unsigned int sceneID) {
  const zPlayerResourcesSceneEntry& e = GetSceneEntry(sceneID);
  // A scene without a player: nothing is under way and nothing counts as
  // loaded.
  if (gState.sPlayerQebIdx >= e.playerCount) {
    globals.playerLoaded = true;
    return 1;
  }
  const u32 k = e.playerTypeIdxs[gState.sPlayerQebIdx];
  // Returns 0 while the pack file is still loading, so the caller has to come back on a later
  // frame.
  if (!zSceneLoadPackFileStep(gState.playerQebLoading[k], kLoadOptions)) return 0;
  gState.playerQebLoading[k] = 0;
  ++gState.sPlayerQebIdx;
  gState.playerQebLoaded[k] = 1;
  // The index and the loaded flag are updated above, before this call, so it goes on to the next
  // kind. If it starts another load, the result is 0 and the next step polls that one.
  if (zPlayerResourcesLoadNextPlayerQEB(sceneID)) return 0;
  globals.playerLoaded = true;
  return 1;
}

void zPlayerResourcesCreatePlayers() {
  const zPlayerResourcesSceneEntry& e = GetSceneEntry(GetCurrentSceneID());
  // The limit of 1 is the size of gPlayersCreated. A slot that is already filled is left alone, so
  // a repeated call creates no second player.
  for (int i = 0; i < e.playerCount && i < 1; ++i) {
    if (gState.gPlayersCreated[i]) continue;
    const u32 k = e.playerTypeIdxs[i];
    zPlayerCreateFunc create = k < static_cast<u32>(kPlayerKinds) ? gState.gPlayerCreateFuncs[k] : nullptr;
    zNetPlayer* p = create ? create(i, nullptr) : nullptr;
    if (!p) continue;
    p->playerIndex = i;
    globals.playerTag[i] = gPlayerTags[k];
    gState.gPlayersCreated[i] = p;
    ++gState.gPlayerCount;
    p->SetViewport(p->playerIndex % 12);
  }
}

void zPlayerResourcesAddPlayers() {
  zPlayerContainer* c = globals.players;
  // A container that already has players is left as it is, so calling this twice adds no
  // duplicates.
  if (!c || c->numPlayers > 0) return;
  for (int i = 0; i < gState.gPlayerCount; ++i) c->PushBack(gState.gPlayersCreated[i]);
}

void zPlayerResourcesSceneExit() {
  for (int k = 0; k < kPlayerKinds; ++k) {
    if (!gAssetMapResetFuncs[k]) continue;
    if (gState.gAssetMapResetFlag[k])
      gAssetMapResetFuncs[k](k);
    else
      gState.gAssetMapResetFlag[k] = true;
  }
}

void zPlayerResourcesUnloadQEB() {
  // The players' memory goes with their level below, without their
  // destructors: what follows them lets them go first.
  for (zNetPlayer* p : gState.gPlayersCreated)
    if (p) xJQEntityLeaves(p);
  for (int k = 0; k < kPlayerKinds; ++k)
    if (gState.playerQebLoaded[k]) xSTUnLoadSceneMany(gPlayerTags[k], kUnloadOptions);
  // The pack files are unloaded before their memory is popped. Setting the depth to -1 afterwards
  // keeps a second unload from popping a level that isn't its own.
  if (gState.sMemDepthJustQEBStartPlayer >= 0) xMemPopBase(gState.sMemDepthJustQEBStartPlayer);
  gState.sMemDepthJustQEBStartPlayer = -1;
  for (int k = 0; k < kPlayerKinds; ++k) gState.playerQebLoaded[k] = 0;
  gState.gPlayersCreated[0] = nullptr;
  gState.gPlayerCount = 0;
  // The container's pointers refer to memory released by the pop above, so they have to go as
  // well.
  if (globals.players) globals.players->empty();
  globals.playerLoaded = false;
}

int zPlayerResourcesGetPlayerMemDepth() { return gState.sMemDepthJustQEBStartPlayer; }

zNetPlayer* zPlayerResourcesCreatedPlayer(int slot) { return slot == 0 ? gState.gPlayersCreated[0] : nullptr; }

// --- Templates and character assets ----------------------------------------------------------------

namespace zPlayerResources {

u64 GetPlayerTemplateID(unsigned int tag, unsigned int player) {
  const u64 uid = TemplateUID(tag, player);
  // The uid is returned only if it leads to a real template record; otherwise the result is 0.
  return TemplateRecord(uid) ? uid : 0;
}

u64 GetCharacterAssetID(unsigned int tag, unsigned int player) {
  const Vuva::PlayerTemplate* t = TemplateRecord(TemplateUID(tag, player));
  return t ? static_cast<u64>(t->ChrAssetID) : 0;
}

namespace {
u32 CurrentTag(unsigned int player) {
  const int k = GetPlayerTagIdx(GetCurrentSceneID(), player);
  return k >= 0 && k < kPlayerKinds ? gPlayerTags[k] : 0;
}
}  // namespace

u64 GetPlayerTemplateID(unsigned int player) { return GetPlayerTemplateID(CurrentTag(player), player); }
u64 GetCharacterAssetID(unsigned int player) { return GetCharacterAssetID(CurrentTag(player), player); }

}  // namespace zPlayerResources

u64 zPlayerResourcesGetCharacterAssetID(unsigned int tag, unsigned int player) {
  return zPlayerResources::GetCharacterAssetID(tag, player);
}

void zPlayerResourcesSetPlayerCharacterAsset(unsigned int player, int value) {
  const int k = GetPlayerTagIdx(gState.gNextSceneID, player);
  // Turns away kind 0 and the -1 of a scene without such a player, as well as kinds with no set-up
  // function.
  if (k <= 0 || k >= kPlayerKinds || !gPlayerChrAssetSetupFuncs[k]) return;
  gPlayerChrAssetSetupFuncs[k](player, value);
  // Keeps the new asset choice through the next scene exit, which would otherwise reset it.
  gState.gAssetMapResetFlag[k] = false;
}
