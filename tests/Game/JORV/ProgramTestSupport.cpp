/*
 * Gives tests of the workout programme manager a small world to run in: recipes become asset
 * blobs, blobs become entity handles, and hooks stand in for movies, load sets, HUD and workout
 * counters. A test fills in a recipe, a blob function lays it out with a schema writer, and the
 * fixture inserts the bytes as a handle or activates it as an object at once. The hooks append a
 * text line for most calls to a shared log, and tests compare those lines in order. Some hooks
 * also count how often they are asked, so loading and playback end after a set number of queries.
 * Set-up registers hooks and services before the manager's own set-up, and tear-down takes them
 * out so that the next test starts afresh.
 */
#include "tests/Game/JORV/ProgramTestSupport.h"

#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCManager.h"
#include "Engine/Memory/ThreadStack.h"
#include "Core/x/xCounter.h"
#include "Engine/TRC/DiscError.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zFrameHooks.h"
#include "tools/DiscDescription.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <cstdio>
#include <cstring>

namespace ProgramTest {

namespace {

// The # flag adds the 0x prefix except for zero: 0x4000 gives "0x4000", but 0 gives plain "0".
// Expected log lines must be spelled that way.
std::string Hex(u64 v) {
  char b[32];
  std::snprintf(b, sizeof b, "%#llx", static_cast<unsigned long long>(v));
  return b;
}

// The cast fails for a null entity as well as for one that is not an xBase, so both are logged as
// "?".
std::string Uid(World::Entity* e) {
  auto* b = dynamic_cast<xBase*>(e);
  return b ? Hex(b->id) : "?";
}

void Text(Tools::SchemaWriter::Node n, const char* field, const std::string& text) { n.PointText(field, text.c_str()); }

}  // namespace

// Starts with no tree and a cleared flag, so a test can tell a board nobody wrote to from one that
// was handed a tree.
CharacterBoard::CharacterBoard() {
  bb.Init(16);
  bb.Register<Vuva::uid>(TRAINERAI_VAR_GOTO_BEHAVIOR, 0, false, false);
  bb.Register<int>(TRAINERAI_VAR_GOTO_BEHAVIOR_FLAG, 0, false, false);
}
CharacterBoard::~CharacterBoard() { bb.Exit(); }

// A null board reads as 0, the same as a board with no tree. The PLAYER_ key also serves boards
// registered under the TRAINERAI_ name, as CharacterBoard's is, so this helper and BoardFlag rely
// on both names meaning the same key.
u64 BoardTree(const zBlackboard* bb) {
  Vuva::uid v = 0;
  if (bb) bb->Read(PLAYER_VAR_GOTO_BEHAVIOR, v);
  return v;
}

int BoardFlag(const zBlackboard* bb) {
  int v = 0;
  if (bb) bb->Read(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, v);
  return v;
}

// Describes the trainer in the disc description language and lets the tools' parser build the
// bytes. The blobs take six consecutive ids from r.uid: a uid of 0x7B00 uses 0x7B00 to 0x7B05, so
// a test must keep its other objects out of that range.
std::vector<Tools::BlobRecipe> TrainerNPCBlobs(const TrainerNPCRecipe& r) {
  auto u = [&r](u64 k) { return Hex(r.uid + k); };  // the NPC, template, character, set, model, tree
  std::string variables;
  for (size_t i = 0; i < r.intVariables.size(); ++i) {
    // Entries 0 and 1 are taken by NewBehaviorID and HasNewBehavior in the text below, so extra
    // variables start at 2. The string begins with a space because it is pasted in front of both
    // the type and the key: the first extra variable gives " VariableDefinitions[2].type=0
    // VariableDefinitions[2].key=hash:...".
    const std::string v = " VariableDefinitions[" + std::to_string(i + 2) + "].";
    variables += v + "type=0" + v + "key=hash:" + r.intVariables[i];
  }
  // Holding: a monitor while "HasNewBehavior" is 0. Dispatching: an endless
  // loop (1) of a sequence (2) of, counted as done (3), a parallel (4) of
  // that monitor (5) beside the tree "NewBehaviorID" names (6), then
  // "HasNewBehavior" cleared (7).
  const std::string monitor = "conditionNodes[0].conditionType=1"
      " conditionNodes[0].condition:Condition_CheckVariable.VariableName=hash:HasNewBehavior"
      " conditionNodes[0].condition:Condition_CheckVariable.reference.bytes[7]=1";
  // The edge names only its child, node 1; its parent is left at 0, the root.
  const std::string holding = monitor + " conditionNodes[0].base.id=1 edges[0].b=1";
  // Each edge joins parent a to child b, and base.order ranks children of the same parent. Under
  // sequence 2, node 3 has no order and node 7 has order 1, so the flag is cleared only after the
  // dispatched tree has had its turn; swapping them would clear it first. A node added here needs
  // a new id and an edge of its own.
  const std::string dispatching =
      monitor + " conditionNodes[0].base.id=5"
                " decoratorNodes[0].base.id=1 decoratorNodes[0].decoratorType=0"
                " decoratorNodes[0].params[4]=255 decoratorNodes[0].params[5]=255"
                " decoratorNodes[0].params[6]=255 decoratorNodes[0].params[7]=255"
                " sequenceNodes[0].base.id=2 decoratorNodes[1].base.id=3 decoratorNodes[1].decoratorType=1"
                " parallelNodes[0].base.id=4 parallelNodes[0].SuccessPolicy=0 parallelNodes[0].FailPolicy=0"
                " referenceNodes[0].base.id=6 referenceNodes[0].base.order=1 referenceNodes[0].ReferenceType=1"
                " referenceNodes[0].TaskName=hash:NewBehaviorID"
                " actionNodes[0].base.id=7 actionNodes[0].base.order=1"
                " actionNodes[0].action:Action_WriteMathToBlackboard.DestinationVariable=hash:HasNewBehavior"
                " edges[0].b=1 edges[1].a=1 edges[1].b=2 edges[2].a=2 edges[2].b=3 edges[3].a=3 edges[3].b=4"
                " edges[4].a=4 edges[4].b=5 edges[5].a=4 edges[5].b=6 edges[6].a=2 edges[6].b=7";
  const std::string& tree = r.dispatching ? dispatching : holding;
  // A non-zero rootTree replaces the generated tree as RootBehavior, for a test that supplies its
  // own. The tree blob at uid + 5 is written either way, so that id stays taken.
  const std::string text = "pack studio.pak\ndomain studio\nparcel P\ntable\n"
      "blob " + u(0) + " NPCGeneric flags 1 record NPCTemplate=" + u(1) + " EnemyFlags=1"
      " EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1\n"
      "blob " + u(1) + " NPCTemplate flags 1 record ChrAssetID=" + u(2) + " BehaviorSet=" + u(3) + " ModelScaleMult=1\n"
      "blob " + u(2) + " CharacterAssets flags 1 record ModelInstance.modelPrototypeID=" + u(4) + "\n"
      "blob " + u(4) + " RawBlob flags 1 hex 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
      "blob " + u(3) + " BehaviorSet flags 1 record RootBehavior=" + (r.rootTree ? Hex(r.rootTree) : u(5)) +
      " VariableDefinitions[0].type=5 VariableDefinitions[0].key=hash:NewBehaviorID"
      " VariableDefinitions[1].type=0 VariableDefinitions[1].key=hash:HasNewBehavior" + variables + "\n"
      "blob " + u(5) + " BehaviorTree flags 1 record id=" + u(5) + " " + tree + "\n";
  Tools::DiscRecipe disc;
  std::string error;
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. The empty check after it keeps a failed parse from indexing into nothing.
  EXPECT_TRUE(Tools::ParseDiscDescription(text, "studio.txt", disc, &error)) << error;
  if (disc.packs.empty()) return {};
  // The fixed indices match the text above, which declares one pack, one domain and one parcel. A
  // second parcel added there would not be returned.
  return disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs;
}

u64 CharacterBoard::Tree() const { return BoardTree(&bb); }
int CharacterBoard::Flag() const { return BoardFlag(&bb); }

// --- Recording hooks ----------------------------------------------------------------------------------

unsigned RecordingHooks::LoadSetCreate(bool) {
  // With freeLoadSets at zero a test plays out the case where no set can be had: the caller gets
  // 0xFFFFFFFF and nothing is added to sets.
  if (!freeLoadSets) {
    log.push_back("loadset none");
    return 0xFFFFFFFFu;
  }
  // Ids count upwards and an unloaded set's id is not handed out again, so the log tells a reload
  // from the first load: create 10, unload 10, create 11.
  const unsigned id = nextSet++;
  sets[id] = Set{};
  log.push_back("loadset create " + std::to_string(id));
  return id;
}

void RecordingHooks::LoadSetAddDomain(unsigned id, const char* domain, u16) {
  sets[id].domain = domain;
  log.push_back("loadset add " + std::to_string(id) + " " + domain);
}

bool RecordingHooks::LoadSetLoad(unsigned id) {
  sets[id].status = 2;
  log.push_back("loadset load " + std::to_string(id));
  return true;
}

void RecordingHooks::LoadSetUnload(unsigned id) {
  log.push_back("loadset unload " + std::to_string(id));
  sets.erase(id);
}

// An unknown or unloaded set answers 1. A loading set answers 2 until it has been asked more than
// loadQueries times, then 3: with loadQueries at 4, the first four calls return 2 and the fifth
// returns 3. Asking is what moves the load on, so an extra query in the code under test makes it
// finish sooner.
int RecordingHooks::LoadSetStatus(unsigned id) {
  auto it = sets.find(id);
  if (it == sets.end()) return 1;
  Set& s = it->second;
  if (s.status == 2 && ++s.queries > loadQueries) s.status = 3;
  return s.status;
}

u32 RecordingHooks::PackLoadSetID(u32 packID) {
  auto it = packLoadSets.find(packID);
  return it == packLoadSets.end() ? 0 : it->second;
}

// Each question uses up one of the queries MoviePlay granted: with playQueries at 3 the answer is
// true three times, then false. A movie that was never played answers false, and nothing is
// logged.
bool RecordingHooks::MovieIsPlaying(World::Entity* movie) {
  auto it = playing.find(movie);
  if (it == playing.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

void RecordingHooks::MoviePlay(World::Entity* movie) {
  playing[movie] = playQueries;
  log.push_back("movie play " + Uid(movie));
}

void RecordingHooks::MovieCall(World::Entity* movie, const char* function, unsigned argCount, const char** args) {
  std::string line = "movie call " + Uid(movie) + " " + function;
  for (unsigned i = 0; i < argCount; ++i) line += std::string(" ") + args[i];
  log.push_back(line);
}

// Dropping the count to 0 makes the next MovieIsPlaying answer false, even if queries were left.
void RecordingHooks::MovieStop(World::Entity* movie, bool) {
  playing[movie] = 0;
  log.push_back("movie stop " + Uid(movie));
}

void RecordingHooks::MovieRegister(World::Entity* movie) { log.push_back("movie register " + Uid(movie)); }
void RecordingHooks::MovieDeregister(World::Entity* movie) { log.push_back("movie deregister " + Uid(movie)); }

// The %g format drops trailing zeros, so 2.0 is logged as "2" and 1.5 as "1.5".
void RecordingHooks::HudCall(const char* function, double number) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", number);
  log.push_back(std::string("hud ") + function + " " + b);
}

// The character's real board wins, so a trainer NPC made from its blobs is read through its own.
// The recorder's board serves only a trainer object that has none. The null test matters while
// trainer is unset: without it a null character would equal the null trainer and be given a board.
zBlackboard* RecordingHooks::Blackboard(xBase* character) {
  if (zBlackboard* own = zProgramHooks::Blackboard(character)) return own;
  return character && character == trainer ? &trainerBoard.bb : nullptr;
}

void RecordingHooks::PadCheck(int port, bool enforce) {
  log.push_back("padcheck " + std::to_string(port) + (enforce ? " on" : " off"));
}

void RecordingHooks::NunchukCheck(int port, bool enable) {
  log.push_back("nunchukcheck " + std::to_string(port) + (enable ? " on" : " off"));
}

// --- Records -------------------------------------------------------------------------------------------

u32 ExerciseHash() { return Tools::TypeHash("Exercise"); }
u32 Exercise2Hash() { return Tools::TypeHash("Exercise2"); }
u32 SessionHash() { return Tools::TypeHash("ExerciseSession"); }

// Point needs an array's length when it makes it, so each list is sized from its recipe vector and
// then filled by index. The type hash written into the base is the one ExerciseHandle inserts the
// blob under; the two must stay the same.
std::vector<u8> ExerciseBlob(const ExerciseRecipe& r) {
  Tools::SchemaWriter w(Vuva::kExerciseRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, ExerciseHash(), 1);
  Text(root, "DisplayName", "Exercise " + Hex(r.uid));
  root.SetU64("IconTexture", r.icon).SetU64("IconTextureSmall", r.iconSmall);
  root.Set("Goal", r.goal).Set("IsWarmupOrCooldown", r.warmupOrCooldown ? 1 : 0).Set("METsType", r.mets);
  auto intensities = root.Point("Intensity", static_cast<u32>(r.intensities.size()));
  for (std::size_t i = 0; i < r.intensities.size(); ++i) {
    intensities[i].Set("Time", r.intensities[i].time).Set("TargetPoint", r.intensities[i].targetPoint);
    intensities[i].Set("TargetReps", r.intensities[i].targetReps);
  }
  root.SetU64("Part2", r.part2);
  Text(root, "Part2Scene", r.part2Scene);
  auto variants = root.Point("Part2Variants", static_cast<u32>(r.variants.size()));
  for (std::size_t i = 0; i < r.variants.size(); ++i) {
    const VariantRecipe& v = r.variants[i];
    variants[i].SetU64("Part2", v.part2).Set("Time", v.time).Set("TargetPoint", v.targetPoint);
    variants[i].Set("TargetReps", v.targetReps);
    Text(variants[i], "Part2Scene", v.scene);
  }
  root.Embed("Input").Set("Configuration", r.config).Set("SupportWiiBalanceBoard", r.board ? 1 : 0);
  Text(root.Embed("UnlockableItem"), "UnlockableName", "");
  root.Set("IsUnlocked", r.isUnlocked ? 1 : 0).Set("HasWeight", r.hasWeight ? 1 : 0).Set("HelpBoxReps", r.helpBoxReps);
  root.SetU64("CompletionCounter", r.completionCounter).SetU64("SinglePlayerCompletionCounter", r.spCompletionCounter);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

std::vector<u8> Part2Blob(const Part2Recipe& r) {
  Tools::SchemaWriter w(Vuva::kExercise2Record);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, Exercise2Hash(), 1);
  root.SetU64("Part1", r.part1).SetU64("RepCounter", r.repCounter);
  root.Embed("Input").SetU64("TrainerBehaviorTree", r.inputTrainerTree);
  root.Embed("ExerciseStart").SetU64("PlayerBehaviorTree", r.startPlayerTree).SetU64("TrainerBehaviorTree", r.startTrainerTree);
  root.Embed("ExerciseStart").SetU64("GesturePieceGroup", r.pieceGroup);
  root.Embed("WrapUp").SetU64("TrainerBehaviorTree", r.wrapUpTrainerTree);
  auto cmds = root.Embed("ExerciseStartCommands").Point("Commands", static_cast<u32>(r.startCommands.size()));
  for (std::size_t i = 0; i < r.startCommands.size(); ++i) {
    std::vector<u8> params = r.startCommands[i].params;
    // SetBytes is told to read 48 bytes whatever the recipe gave, so the copy is brought to that
    // size first: 4 bytes of parameters gain 44 zeros, and anything past 48 is cut off.
    params.resize(48);
    cmds[i].Set("delay", r.startCommands[i].delay).Set("type", r.startCommands[i].kind).SetBytes("params", params.data(), 48);
  }
  return w.Finish();
}

std::vector<u8> SessionBlob(const SessionRecipe& r) {
  Tools::SchemaWriter w(Vuva::kExerciseSessionRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, SessionHash(), 1);
  Text(root, "DisplayName", "Session");
  Text(root, "Description", "");
  Text(root, "LeaderboardName", "");
  root.Set("Studio", r.studio).Set("TimeOfDayOverride", r.timeOfDay);
  Text(root, "StudioOverride", r.studioOverride);
  auto list = root.Point("Exercises", static_cast<u32>(r.exercises.size()));
  for (std::size_t i = 0; i < r.exercises.size(); ++i)
    list[i].SetU64("Exercise", r.exercises[i].first).Set("Variant", r.exercises[i].second);
  Text(root.Embed("UnlockableItem"), "UnlockableName", "");
  root.Set("IsSavedSession", r.saved ? 1 : 0);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// The map is keyed by screen index. The table has a fixed length, so the loop walks its slots and
// not the map: a slot without an entry still gets a scene text, an empty one, and a key outside 0
// to kWiiEntries - 1 is ignored.
std::vector<u8> ScreensBlob(const std::map<int, std::pair<u64, std::string>>& entries) {
  Tools::SchemaWriter w(Vuva::kExercisePeripheralScreensRecord);
  auto root = w.Root();
  for (u32 i = 0; i < Vuva::zExercisePeripheralScreensAsset::kWiiEntries; ++i) {
    auto e = root.Embed("ScreensWii", i);
    auto it = entries.find(static_cast<int>(i));
    if (it != entries.end()) e.SetU64("Scaleform", it->second.first);
    Text(e, "ScaleformScene", it != entries.end() ? it->second.second : "");
  }
  return w.Finish();
}

// --- Recording workout hooks ----------------------------------------------------------------------------

FakeProgram* RecordingWorkout::Find(xBase* p) {
  for (FakeProgram& f : programs)
    if (f.object == p) return &f;
  return nullptr;
}

// An unknown object, a negative day and a day past the last one all count 0 sessions. The negative
// test has to come before the cast to size_t, which would turn -1 into a huge number.
int RecordingWorkout::ProgramDaySessionCount(xBase* p, int day) {
  const FakeProgram* f = Find(p);
  return f && day >= 0 && static_cast<std::size_t>(day) < f->days.size() ? static_cast<int>(f->days[day].size()) : 0;
}

u64 RecordingWorkout::ProgramDaySession(xBase* p, int day, int i) {
  return i < ProgramDaySessionCount(p, day) ? Find(p)->days[day][static_cast<std::size_t>(i)] : 0;
}

void RecordingWorkout::IncreaseProgressCount(int index, int amount) {
  log.push_back("increase " + std::to_string(index) + " by " + std::to_string(amount));
}

void RecordingWorkout::SetProgressCount(int index, int value, bool forced, int) {
  log.push_back("progress " + std::to_string(index) + " = " + std::to_string(value) + (forced ? " forced" : ""));
}

void RecordingWorkout::HudAddExercise(float timeLimit, bool isSpeedGoal, float) {
  char b[48];
  std::snprintf(b, sizeof b, "hud add %g%s", timeLimit, isSpeedGoal ? " speed" : "");
  log.push_back(b);
}

void RecordingWorkout::HudEventWith(u32 event, s64 first, u64 second) {
  log.push_back("hud event " + Hex(event) + " " + std::to_string(first) + " " + std::to_string(second));
}

// A null object is logged with id 0, so the line still appears and a test can match it.
void RecordingWorkout::Note(const char* what, xBase* p) { log.push_back(std::string(what) + " " + Hex(p ? p->id : 0)); }

// Searching backwards from position 0 can match only at the start of a line, so a prefix found in
// the middle of one doesn't count. Matches keep the order in which they were logged.
std::vector<std::string> RecordingWorkout::Starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// --- The world -------------------------------------------------------------------------------------------

void ProgramWorld::SetUp() {
  SceneFixture::SetUp();
  // Monday 7 March 2011, in the morning: the day the player's rows carry.
  OSTime start = 0;
  EXPECT_TRUE(Platform::ParseCalendarText("2011-03-07 10:00:00", &start));
  // The clock advances by fixed sixtieths of a second from the start time above, so results don't
  // depend on the machine's speed or on today's date.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
  // Content that other tests' worlds refused is none of this one's: the
  // fitness layer reads whether the disc's content loaded whole.
  Platform::RunOutcome::Reset();
  ResetEPM();
  // Both recorders are in place before epm().Setup() below, so calls it makes through the hooks
  // reach them.
  zProgramHooksRegister(&hooks);
  zWorkoutHooksRegister(&workout);
  zJORVRegisterServices();
  PlayerDatabases::BuildDatabase_ForAllPlayers();
  epm().Setup();
}

void ProgramWorld::TearDown() {
  // The flag is set only by TrainerNPCHandles, so a test without a trainer NPC has no thread stack
  // to destroy. The NPC manager leaves the scene before that stack and the scene itself go.
  if (npcs) {
    gNPCManager.SceneExit();
    Memory::DestroyThreadStack();
  }
  SceneFixture::TearDown();
  tables.clear();
  ResetEPM();
  zExercise2::ClearCharacters();
  TestSupport::ReleaseFitnessServices();
  zFrameSetStepHook(eFrameStep_ProgramManagerUpdate, nullptr);
  // The registered hooks belong to the fixture and die with it, so the global pointers must be
  // cleared before the next test.
  zProgramHooksRegister(nullptr);
  zWorkoutHooksRegister(nullptr);
  g_qebhopForcePortal = false;
  DB::Manager::Reset();
  Platform::RunOutcome::Reset();
  Platform::UseRealClock();
}

std::vector<World::EntityHandleBase*> ProgramWorld::TrainerNPCHandles(const TrainerNPCRecipe& r) {
  // The thread stack and AI services are set up once per test, however many trainers it asks for,
  // and TearDown uses the same flag to undo the stack.
  if (!npcs) {
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's scratch
    zAIRegisterServices();
    npcs = true;
  }
  std::vector<World::EntityHandleBase*> handles;
  for (const Tools::BlobRecipe& b : TrainerNPCBlobs(r)) handles.push_back(Insert(b.uid, b.wmlTypeID, b.bytes));
  return handles;
}

void ProgramWorld::TickNPCs(float dt) { gNPCManager.Timestep(dt); }

// Builds the studio pack from the trainer's blobs plus the caller's handles and loads it as the
// scene. Returns null if the scene fails to start or holds no such NPC, so callers should check
// it. One NPC tick has already run by the time the trainer is returned.
zNPCGeneric* ProgramWorld::StudioWithTrainer(u64 uid, std::vector<World::EntityHandleBase*> more) {
  std::vector<World::EntityHandleBase*> studio = TrainerNPCHandles({.uid = uid});
  studio.insert(studio.end(), more.begin(), more.end());
  const u32 gbcd = xUtil_MakeTag('G', 'B', 'C', 'D');
  assets.AddPack(gbcd, "/JORV/Levels/GBCD", studio);
  if (!InitScene(gbcd, "/JORV/Levels/GBCD")) return nullptr;
  auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(uid));
  TickNPCs();
  hooks.trainer = trainer;
  return trainer;
}

// The assertions here end only this function, not the calling test; a caller that can't go on
// without the domain should check HasFatalFailure.
void ProgramWorld::StreamInSession(u64 first, u64 next, const char* domain) {
  zMyCustomSession& cs = epm().customSession;
  cs.SessionSetupBegin(false);
  cs.AddExerciseToSession(first, 1, 0, 0);
  cs.AddExerciseToSession(next, 1, 0, 0);
  // Cleared by hand, because no studio is initialised here to end the wait for the portal.
  cs.isPendingPortal = false;
  ASSERT_TRUE(cs.UpdateExerciseLoad());
  ASSERT_TRUE(assets.IsLoaded(xStrHash(domain)));
}

// Needs a session of two exercises, such as StreamInSession builds, since entry 1 becomes the
// current one. The calls follow the order of a real change of exercise: load the next, finish the
// current, switch, then prepare, after which slot 0 should be unloading and its domain gone.
void ProgramWorld::StreamOutFirst(const char* domain) {
  zMyCustomSession& cs = epm().customSession;
  cs.LoadNextExercise();
  cs.ExerciseFinish();
  epm().currentExercise = cs.ExerciseAt(1);
  cs.PrepareNextExercise();
  EXPECT_EQ(cs.loadInfo[0].state, UNLOADING);
  EXPECT_FALSE(assets.IsLoaded(xStrHash(domain)));
}

xScreenFade* ProgramWorld::MakeFade(u64 uid, float down, float wait, float up) {
  const u32 hash = xStrHash("ScreenFade");
  Tools::SchemaWriter w(Vuva::kScreenFadeRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
  root.Set("color", u32{0x000000FF}).Set("Fade_down_time", down).Set("Wait_time", wait).Set("Fade_up_time", up);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return Activate<xScreenFade>(Insert(uid, hash, w.Finish()));
}

// The Handle functions only insert the blob, which suits handles listed in a pack for the scene to
// bring to life. Their Make counterparts also activate it and return the object for direct use.
World::EntityHandleBase* ProgramWorld::ExerciseHandle(const ExerciseRecipe& r) {
  return Insert(r.uid, ExerciseHash(), ExerciseBlob(r));
}

World::EntityHandleBase* ProgramWorld::Part2Handle(const Part2Recipe& r) {
  return Insert(r.uid, Exercise2Hash(), Part2Blob(r));
}

zExercise* ProgramWorld::MakeExercise(const ExerciseRecipe& r) { return Activate<zExercise>(ExerciseHandle(r)); }
zExercise2* ProgramWorld::MakePart2(const Part2Recipe& r) { return Activate<zExercise2>(Part2Handle(r)); }

// The table lives in memory the fixture owns, so the pointer is good until TearDown clears tables.
// Further calls don't disturb it: the vector may move its unique_ptrs, but not the arrays they
// own.
const Vuva::zExercisePeripheralScreensAsset* ProgramWorld::ScreensTable(
    const std::map<int, std::pair<u64, std::string>>& entries) {
  const std::vector<u8> blob = ScreensBlob(entries);
  tables.push_back(std::make_unique<u8[]>(blob.size()));  // below 2 GB, as every allocation
  u8* copy = tables.back().get();
  std::memcpy(copy, blob.data(), blob.size());
  // Fix works on the copy in place and takes its address as 32 bits, which is why the copy must
  // lie low in memory. The copy must not be moved afterwards.
  EXPECT_TRUE(Schema::Fix(Vuva::kExercisePeripheralScreensRecord, copy, static_cast<u32>(blob.size()),
                          static_cast<u32>(reinterpret_cast<uintptr_t>(copy))));
  return reinterpret_cast<const Vuva::zExercisePeripheralScreensAsset*>(copy);
}

// The name is registered first, then a probe is made under the same uid, so looking up the name
// leads to an object that exists.
xBase* ProgramWorld::Named(const char* name, u64 uid) {
  assets.Name(name, uid);
  return Probe(uid);
}

u32 CounterHash() { return xStrHash("Counter"); }

std::vector<u8> CounterBlob(u64 uid, s16 value) {
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, CounterHash(), eBaseFlag_Enabled);
  root.Set("Value", value);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

World::EntityHandleBase* ProgramWorld::CounterHandle(u64 uid, s16 value) {
  return Insert(uid, CounterHash(), CounterBlob(uid, value));
}

xCounter* ProgramWorld::MakeCounter(u64 uid, s16 value) { return Activate<xCounter>(CounterHandle(uid, value)); }

World::EntityHandleBase* ProgramWorld::SessionHandle(const SessionRecipe& r) {
  return Insert(r.uid, SessionHash(), SessionBlob(r));
}

zExerciseSession* ProgramWorld::MakeSession(const SessionRecipe& r) { return Activate<zExerciseSession>(SessionHandle(r)); }

// Steps the programme manager alone. A test that needs the trainer's behaviour tree to run as well
// must call TickNPCs itself.
void ProgramWorld::Update(int n, float dt) {
  for (int i = 0; i < n; ++i) epm().Update(dt);
}

}  // namespace ProgramTest
