/*
 * Runs the game's scene code in tests with packs held as lists of entity handles in memory.
 * FakeSceneAssets puts itself in as the pack source, so loads and unloads asked of the asset
 * service come back to it and switch the listed handles on and off. Pack requests, probe events
 * and the traced scene steps end up in one shared log, which tests search for order and counts.
 * SceneFixture resets the game's static state at both ends of a test, so packs and settings are to
 * be given after its SetUp.
 */
#include "tests/Support/SceneTestSupport.h"

#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xTimer.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/UI/zUIMgr.h"
#include "tools/PackWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace SceneTest {

namespace {

std::map<u32, std::string>& PackNames() {
  static std::map<u32, std::string> names;
  return names;
}

// How much of the scene-step trace the log holds.
size_t& StepsTaken() {
  static size_t taken = 0;
  return taken;
}

// The scene steps traced since the last look, by name, in the log: the log
// holds them in their places among the other lines.
void TakeSteps(std::vector<std::string>& log) {
  const std::vector<zSceneStep>& trace = zSceneTrace();
  // taken refers to the stored count, so the loop itself records the progress: with 5 steps traced
  // and 3 taken, it adds entries 3 and 4 and leaves the count at 5.
  for (size_t& taken = StepsTaken(); taken < trace.size(); ++taken) log.push_back(zSceneStepName(trace[taken]));
}

}  // namespace

Tools::BlobRecipe PackBlob(u64 uid, const char* type, std::vector<u8> blob) {
  return Tools::BlobRecipe{uid, Tools::TypeHash(type), std::move(blob), 1, 0, 32};
}

Tools::DomainRecipe OneTableDomain(const std::string& name, u64 uid, std::vector<Tools::BlobRecipe> blobs) {
  Tools::ParcelRecipe p;
  p.AddTable() = std::move(blobs);
  return Tools::DomainRecipe{name, uid, 0, {Tools::SectionRecipe::Parcel(Tools::SectionTag("P"), p)}};
}

void ResetScenes() {
  zSceneResetStatics();
  zGameResetStatics();
  zSceneDependency::Reset();
  SubDomains::Reset();
  for (ExtraDomains::ExtraDomainSet& s : ExtraDomains::gExtraDomainSets) s.Reset();
  zSceneClearHooks();
  zSceneVisualReset();  // a fade a scene started and no frame finished
  zGameStateReset();
  gLevelChanged = false;
  // A loading screen a scene started and nothing stopped gives the system
  // screens back; the screens asked for next are forgotten.
  gVQLoadingScreen.Stop();
  gVQLoadingScreen.Cleanup();
  gVQLoadingScreen.ResetForTests();
}

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  TakeSteps(log);
  return log;
}

// Log() first brings in the steps traced so far, so the new line lands after the steps that came
// before it.
void Note(const std::string& line) { Log().push_back(line); }

std::string PackName(u32 id) {
  if (id == 0) return "0";
  auto it = PackNames().find(id);
  return it != PackNames().end() ? it->second : xUtil_idtag2string(id, 0);
}

// Tries the scene events first, then the engine's own event names, and last writes eight hex
// digits, so a nameless event 0x1A reads "0000001A".
std::string EventName(u32 event) {
  static const std::pair<u32, const char*> kNames[] = {
      {zSceneEvent::PreSceneBegin, "PreSceneBegin"}, {zSceneEvent::SceneBegin, "SceneBegin"},
      {zSceneEvent::RoomBegin, "RoomBegin"},         {zSceneEvent::SceneEnter, "SceneEnter"},
      {zSceneEvent::LevelBegin, "LevelBegin"},       {zSceneEvent::SceneReset, "SceneReset"},
      {zSceneEvent::RoomEnd, "RoomEnd"},             {zSceneEvent::SceneEnd, "SceneEnd"},
      {zSceneEvent::SceneExit, "SceneExit"},
  };
  for (const auto& n : kNames)
    if (n.first == event) return n.second;
  if (const char* name = xEventName(event)) return name;
  char text[16];
  std::snprintf(text, sizeof text, "%08X", event);
  return text;
}

// --- The asset service -----------------------------------------------------------------------

FakeSceneAssets::FakeSceneAssets() { xSTSetPackSource(this); }

FakeSceneAssets::~FakeSceneAssets() {
  // Has to come while this is still the pack source, because the unloading goes through the
  // service.
  UnloadAll();
  xSTSetPackSource(nullptr);
}

// Adding an id again replaces its list. Do that only while the pack is not loaded: Activate looks
// the list up afresh, so the handles switched off would not be those switched on.
void FakeSceneAssets::AddPack(u32 id, const std::string& name, std::vector<World::EntityHandleBase*> assets) {
  PackNames()[id] = name;
  packs[id] = Pack{name, std::move(assets)};
}

bool FakeSceneAssets::IsLoaded(u32 id) const {
  for (const Slot& s : slots)
    if (s.id == id) return true;
  return false;
}

// A slot is known by its id together with the low two bits of the flags, so one pack can be in
// under two kinds at once.
FakeSceneAssets::Slot* FakeSceneAssets::Find(u32 id, int flg) {
  for (Slot& s : slots)
    if (s.id == id && s.kind == (flg & 3)) return &s;
  return nullptr;
}

void FakeSceneAssets::Activate(Slot& s, bool on) {
  for (World::EntityHandleBase* h : packs[s.id].assets) {
    if (on) {
      h->Activate(Util::Referrer(this));
    } else {
      h->Deactivate(Util::Referrer(this));
    }
  }
  s.in = on;
  // A pack loaded anew counts as never listed, so its first Contents is not noted as a rebuild.
  s.listed = false;
}

void FakeSceneAssets::LoadNow(u32 id) {
  const int steps = loadSteps;
  // Load copies loadSteps into the slot it makes, so zero here lets the first poll finish this
  // pack. The test's own value is put back even when the request is refused.
  loadSteps = 0;
  if (xSTPreLoadScene(id, nullptr, kSTPackBase, PackName(id).c_str())) xSTLoadStep(id);
  loadSteps = steps;
}

void FakeSceneAssets::UnloadAll() {
  while (!slots.empty()) {
    // A copy, since unloading erases the slot from the vector while its id and kind are still
    // needed.
    const Slot s = slots.back();
    xSTUnLoadSceneMany(s.id, s.kind == kSTPackLocalized ? 4 : 1);
    // A pack the service no longer lists (its table emptied) goes all the same.
    if (Slot* left = Find(s.id, s.kind)) Unload(left->id, left->kind);
  }
}

bool FakeSceneAssets::Load(u32 id, int flg, const char*) {
  // Noted before the pack is looked up, so refused requests show in the log too. onLoad also runs
  // before the lookup and can still add the pack.
  Note("load " + PackName(id));
  if (onLoad) onLoad(id);
  if (!packs.count(id)) return false;
  slots.push_back(Slot{id, flg & 3, loadSteps, false, false});
  return true;
}

bool FakeSceneAssets::Loaded(u32 id, int flg) {
  Slot* s = Find(id, flg);
  if (!s) return false;
  // Each poll uses up one step: with loadSteps 3 the first two polls answer false and the third
  // activates the assets. Both 0 and 1 finish on the first poll.
  if (!s->in && --s->stepsLeft <= 0) Activate(*s, true);
  return s->in;
}

// Gives 0 and leaves handles untouched until the pack is in. The first listing is silent and later
// ones are noted as rebuilds. The pointer leads into the pack's own vector, so it lasts only while
// that list is unchanged.
int FakeSceneAssets::Contents(u32 id, int flg, World::EntityHandleBase* const** handles) {
  Slot* s = Find(id, flg);
  if (!s || !s->in) return 0;
  if (s->listed) Note("rebuild " + PackName(id));
  s->listed = true;
  std::vector<World::EntityHandleBase*>& assets = packs[id].assets;
  *handles = assets.data();
  return static_cast<int>(assets.size());
}

void FakeSceneAssets::Unload(u32 id, int flg) {
  Note("unload " + PackName(id));
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    if (it->id != id || it->kind != (flg & 3)) continue;
    // Called while the assets are still active and the slot still listed.
    if (onUnload) onUnload(id);
    if (it->in) Activate(*it, false);
    slots.erase(it);
    return;
  }
}

// --- Players and menus -----------------------------------------------------------------------------

zNetPlayer*& PlayerToCreate() {
  static zNetPlayer* player = nullptr;
  return player;
}


// --- The fixture ------------------------------------------------------------------------------------

void SceneFixture::SetUp() {
  ObjectWorld::SetUp();
  Log().clear();
  PackNames().clear();
  zGlobalsReset();
  ResetScenes();
  zPlayerInputNS::padManager.ResetForTests();
  // The UI manager's list keeps the elements of the last scene set up until
  // the next set-up; a scene test that exits without one must not reach
  // those of an earlier test.
  zUIMgrResetForTests();
  zSceneTraceStart();
  // Goes back together with the trace: a count of 5 kept from an earlier test would make TakeSteps
  // skip this test's first five steps.
  StepsTaken() = 0;
  TestSupport::ProbeObject::onEvent = [](xBase*, xBase* to, u32 event, Vuva::EventAny*) {
    Note("event " + std::to_string(to->id) + " " + EventName(event));
  };
  zGameRegisterServices();
  // Every scene's player content is the pack 'PLYD', whose player is the
  // test's.
  zPlayerResourcesReset();
  std::string mapping = "ScenePlayerMappingDefault = PLYD\n";
  xIniFile* ini = xIniParse(mapping.data(), static_cast<int>(mapping.size()));
  zPlayerResourcesParseScenePlayerMapping(ini);
  xIniDestroy(ini);
  PlayerToCreate() = nullptr;
  // The player is looked up when the function is called, so a test may set PlayerToCreate() at any
  // time before its scene creates the player.
  zPlayerResourcesSetCreateFunc(0, [](int, World::EntityHandleBase*) { return PlayerToCreate(); });
  // Empty, but it must be listed, as Load refuses an id it does not know.
  assets.AddPack(kPLYD, "PLYD", {});
}

void SceneFixture::TearDown() {
  // The scene goes first, while its packs and player are still there. The packs follow before the
  // object world, since unloading them deactivates their handles.
  if (globals.sceneCur) zSceneExit(0);
  if (zPlayerResourcesGetPlayerMemDepth() >= 0) zPlayerResourcesUnloadQEB();
  zPlayerResourcesReset();
  PlayerToCreate() = nullptr;
  assets.UnloadAll();
  ResetScenes();
  zGlobalsReset();
  ObjectWorld::TearDown();
}

void SceneFixture::ReadSettings(const std::string& text) {
  // The parser is given a writable buffer, which stays in place until the ini is destroyed.
  std::vector<char> buffer(text.begin(), text.end());
  xIniFile* ini = xIniParse(buffer.data(), static_cast<int>(buffer.size()));
  zSceneDependency::ParseSceneDependencies(ini);
  zSceneParseSubDomainMapping(ini);
  xIniDestroy(ini);
}

bool SceneFixture::InitScene(u32 id, const char* path, int max) {
  for (int i = 0; i < max; ++i)
    if (zSceneInit(id, 0, path)) return true;
  return false;
}

bool SceneFixture::EnterScene(u32 id, const char* path, int max) {
  // One count of failed calls runs through both phases: with max 5, three failures in zGameInit
  // leave room for one in zGameSetupPart1, and the next gives up. max must be at least 1, because
  // the raised count is tested for equality.
  int i = 0;
  while (!zGameInit(id, path))
    if (++i == max) return false;
  while (!zGameSetupPart1())
    if (++i == max) return false;
  return true;
}

World::EntityHandleBase* SceneFixture::ProbeHandle(u64 uid, u16 flags) {
  return Insert(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, flags, {}));
}

World::EntityHandleBase* SceneFixture::EntityProbeHandle(u64 uid, u16 flags) {
  Tools::SchemaWriter w(TestSupport::kProbeRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, TestSupport::ProbeEntity::kTypeHash, flags);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return Insert(uid, TestSupport::ProbeEntity::kTypeHash, w.Finish());
}

World::EntityHandleBase* SceneFixture::TimerHandle(u64 uid, u16 flags) {
  const u32 kTimerHash = Tools::TypeHash("Timer");
  Tools::SchemaWriter w(Vuva::kTimerRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kTimerHash, flags);
  root.Set("Value", 1.0);
  return Insert(uid, kTimerHash, w.Finish());
}

// Finds the first line that matches whole. Check for -1 before comparing two positions, or a
// missing line passes for the earlier one.
int SceneFixture::IndexOf(const std::string& line) const {
  const auto& log = Log();
  auto it = std::find(log.begin(), log.end(), line);
  return it == log.end() ? -1 : static_cast<int>(it - log.begin());
}

int SceneFixture::Count(const std::string& line) const {
  // Whichever Log() call runs first takes the pending steps; the other adds nothing, so both
  // iterators stay valid.
  return static_cast<int>(std::count(Log().begin(), Log().end(), line));
}

// Matches at the line's start only, so "load " does not pick up "unload PLYD".
std::vector<std::string> SceneFixture::Starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : Log())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

int SceneFixture::Depth() { return memWatermark->numWatermarks; }

}  // namespace SceneTest
