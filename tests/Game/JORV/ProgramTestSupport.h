// Test support of the fitness layer: hooks that record what the programme
// manager asks of the movies, the HUD, the characters and the load sets, with
// load sets that finish after a set number of status queries and movies that
// play for a set number of queries; blackboards for the stand-in characters;
// writers of exercise, part-two, session and tutorial-table records; and a
// studio-scene fixture over the scene test support with the fitness layer's
// services registered.
//
//   class MyTest : public ProgramTest::ProgramWorld {};
//   TEST_F(MyTest, X) {
//     auto h = Exercise({.uid = 0x1000, .part2 = 0x1100});
//     ...
//   }
#pragma once

#include "Core/x/xScreenFade.h"
#include "Game/AI/zBlackboard.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/PackWriter.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ProgramTest {

// The tree a character's blackboard was handed and its flag (0 for either
// without the blackboard or the variable).
u64 BoardTree(const zBlackboard* bb);
int BoardFlag(const zBlackboard* bb);

// A generic NPC trainer as a studio's pack places it: its NPC asset (uid),
// template, character asset (uid + 2, its model a blob with no render side)
// and a behaviour set declaring the variables the programme hands trees
// through and more integer variables by name, with its tree (uids up to
// uid + 5). Its tree holds while "HasNewBehavior" is 0; a dispatching
// trainer's runs, as the sample disc's does, the tree it is handed until it
// is handed another; a root tree replaces either.
struct TrainerNPCRecipe {
  u64 uid = 0;
  bool dispatching = false;
  u64 rootTree = 0;
  std::vector<std::string> intVariables{};
};
// Its blobs, written from a disc description.
std::vector<Tools::BlobRecipe> TrainerNPCBlobs(const TrainerNPCRecipe& r);

// A blackboard with the two behaviour variables.
struct CharacterBoard {
  CharacterBoard();
  ~CharacterBoard();
  u64 Tree() const;
  int Flag() const;
  zBlackboard bb;
};

class RecordingHooks : public zProgramHooks {
 public:
  // Load sets: ids from 10 up; a set reports loading (2) for loadQueries
  // status queries after its load, then loaded (3); unloaded sets report 1.
  unsigned LoadSetCreate(bool autoRelease) override;
  void LoadSetAddDomain(unsigned id, const char* domain, u16 language) override;
  bool LoadSetLoad(unsigned id) override;
  void LoadSetUnload(unsigned id) override;
  int LoadSetStatus(unsigned id) override;
  u32 PackLoadSetID(u32 packID) override;

  // Movies: loaded when registered or in the scene; a played movie plays
  // for playQueries IsPlaying queries.
  bool MovieIsLoaded(World::Entity*) override { return true; }
  bool MovieIsPlaying(World::Entity* movie) override;
  void MoviePlay(World::Entity* movie) override;
  void MovieStop(World::Entity* movie, bool) override;
  // "movie call 0x.. Function arg arg".
  void MovieCall(World::Entity* movie, const char* function, unsigned argCount, const char** args) override;
  void MovieRegister(World::Entity* movie) override;
  void MovieDeregister(World::Entity* movie) override;

  void HudCall(const char* function, double number) override;
  void HudEvent(u32 event) override { hud.push_back(event); }
  // A character's own blackboard (a real NPC's, through its behaviour
  // client), else the stand-in trainer's.
  zBlackboard* Blackboard(xBase* character) override;
  zBlackboard* PlayerBlackboard() override { return &player.bb; }
  xBase* Player0() override { return nullptr; }
  xBase* Trainer() override { return trainer; }
  void PadCheck(int port, bool enforce) override;
  void NunchukCheck(int port, bool enable) override;
  bool PlayerIsHuman() override { return human; }
  // The players' controller ports: ports (player 0's first, 0 without one).
  int PlayerPort() override { return ports.empty() ? 0 : ports.front(); }
  std::vector<int> PlayerPorts() override { return ports; }
  void HudRepSuccessEffect() override { log.push_back("hud rep success"); }
  void ClearPadBindings() override { log.push_back("pad bindings cleared"); }
  void BindPlayerPorts() override { log.push_back("player ports bound"); }

  std::vector<std::string> log;
  std::vector<u32> hud;  // HUD events in order
  int loadQueries = 2;
  int playQueries = 3;
  bool freeLoadSets = true;
  bool human = false;
  std::vector<int> ports{0};  // each player's game port, in player order
  xBase* trainer = nullptr;
  CharacterBoard trainerBoard, player;
  std::map<u32, u32> packLoadSets;  // packs the scene already holds

 private:
  struct Set {
    std::string domain;
    int status = 1;
    int queries = 0;
  };
  std::map<unsigned, Set> sets;
  unsigned nextSet = 10;
  std::map<World::Entity*, int> playing;
};

// A programme object of the scene as the workout's hooks describe it.
struct FakeProgram {
  xBase* object = nullptr;
  int type = 0;
  int weeks = 5;
  int day = 0;                              // today's index into days; -1: no workout today
  std::vector<std::vector<u64>> days{};     // each day's session uids
  bool complete = false;
};

// The programmes, accomplishments and exercise HUD the flow reaches,
// recorded in order ("award 0", "progress 14 = 9 forced", "increase 20 by 1",
// "program start 0x..", "hud add 60 speed", "hud event 0x.. 5 0", ...).
class RecordingWorkout : public zWorkoutHooks {
 public:
  int ProgramCount() override { return static_cast<int>(programs.size()); }
  xBase* ProgramAt(int i) override { return programs[static_cast<std::size_t>(i)].object; }
  int ProgramType(xBase* p) override { return Find(p) ? Find(p)->type : -1; }
  int ProgramLength(xBase* p) override { return Find(p) ? Find(p)->weeks : 0; }
  void ProgramSetup(xBase* p) override { Note("program setup", p); }
  void ProgramStart(xBase* p) override { Note("program start", p); }
  int ProgramCurrDayIndex(xBase* p) override { return Find(p) ? Find(p)->day : -1; }
  int ProgramDaySessionCount(xBase* p, int day) override;
  u64 ProgramDaySession(xBase* p, int day, int i) override;
  bool ProgramIsComplete(xBase* p) override { return Find(p) && Find(p)->complete; }
  void ProgramSessionFinish(xBase* p) override { Note("program session finish", p); }
  void ProgramFinish(xBase* p) override { Note("program finish", p); }
  int ProgramCurrDay(xBase* p) override { return Find(p) ? Find(p)->day : 0; }
  int ProgramCalendarItemCount(xBase* p) override { return Find(p) ? Find(p)->weeks * 7 : 0; }

  void AwardAccomplishmentEvent(int event) override { log.push_back("award " + std::to_string(event)); }
  void IncreaseProgressCount(int index, int amount) override;
  void SetProgressCount(int index, int value, bool forced, int player) override;
  void UpdateAccomplishments(bool) override { log.push_back("update accomplishments"); }
  bool AccomplishmentGroupContains(int index, u64 exercise) override {
    return groups.count(index) && groups[index].count(exercise);
  }

  void HudAddExercise(float timeLimit, bool isSpeedGoal, float start) override;
  void HudUpdateTimer(float, float, float, int) override { ++timerUpdates; }
  void HudDisableWiiBalanceBoard() override {}
  void HudShutdown() override { log.push_back("hud shutdown"); }
  void HudEventWith(u32 event, s64 first, u64 second) override;
  int PresetTrainer() override { return presetTrainer; }

  FakeProgram* Find(xBase* p);
  // The log lines that start with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const;

  std::vector<std::string> log;
  std::vector<FakeProgram> programs;
  std::map<int, std::set<u64>> groups;  // accomplishment source groups
  int presetTrainer = 0;
  int timerUpdates = 0;

 private:
  void Note(const char* what, xBase* p);
};

struct VariantRecipe {
  u64 part2 = 0;
  std::string scene{};
  float time = 60.0f;
  int targetPoint = 0;
  int targetReps = 0;
};

struct ExerciseRecipe {
  u64 uid = 0;
  u32 goal = 0;
  u32 mets = 0;
  u64 completionCounter = 0;
  u64 spCompletionCounter = 0;
  u32 config = 0;
  int helpBoxReps = 0;  // failures in a row that show the help box
  bool warmupOrCooldown = false;
  bool hasWeight = false;
  bool isUnlocked = false;
  bool board = false;
  u64 icon = 0;
  u64 iconSmall = 0;
  u64 part2 = 0;
  std::string part2Scene{};
  std::vector<VariantRecipe> variants{};
  std::vector<VariantRecipe> intensities{};  // time, target point and repetitions
};

struct Part2Recipe {
  u64 uid = 0;
  u64 part1 = 0;
  u64 inputTrainerTree = 0;
  u64 startPlayerTree = 0;
  u64 startTrainerTree = 0;
  u64 wrapUpTrainerTree = 0;
  u64 repCounter = 0;
  u64 pieceGroup = 0;  // ExerciseStart's gesture piece group
  // ExerciseStartCommands: each command's delay, kind and parameter bytes
  // (offsets 8 to 55 of the command).
  struct Command {
    float delay = 0.0f;
    u32 kind = 0;
    std::vector<u8> params{};
  };
  std::vector<Command> startCommands{};
};

struct SessionRecipe {
  u64 uid = 0;
  u32 studio = 0;
  u32 timeOfDay = 1;
  std::string studioOverride{};
  bool saved = false;
  std::vector<std::pair<u64, u32>> exercises{};  // uid, 1-based variant
};

// The type hashes of the fitness rows.
u32 ExerciseHash();
u32 Exercise2Hash();
u32 SessionHash();

std::vector<u8> ExerciseBlob(const ExerciseRecipe& r);
std::vector<u8> Part2Blob(const Part2Recipe& r);
std::vector<u8> SessionBlob(const SessionRecipe& r);
// A single-player counter at value (type hash CounterHash()).
std::vector<u8> CounterBlob(u64 uid, s16 value);
u32 CounterHash();
// A tutorial table: entries of ScreensWii by index, each a movie uid and its
// domain (empty: none).
std::vector<u8> ScreensBlob(const std::map<int, std::pair<u64, std::string>>& entries);

// A studio scene's world: the scene test support with the fitness layer's
// services and the recording hooks registered, the manager made afresh.
class ProgramWorld : public SceneTest::SceneFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  World::EntityHandleBase* ExerciseHandle(const ExerciseRecipe& r);
  World::EntityHandleBase* Part2Handle(const Part2Recipe& r);
  // Made and activated at once, outside any pack.
  zExercise* MakeExercise(const ExerciseRecipe& r);
  zExercise2* MakePart2(const Part2Recipe& r);
  // A tutorial table (ScreensBlob), placed and fixed as a loaded asset.
  const Vuva::zExercisePeripheralScreensAsset* ScreensTable(const std::map<int, std::pair<u64, std::string>>& entries);
  // A probe the uid map names.
  xBase* Named(const char* name, u64 uid);
  // A counter (single player) at value.
  World::EntityHandleBase* CounterHandle(u64 uid, s16 value = 0);
  xCounter* MakeCounter(u64 uid, s16 value = 0);
  World::EntityHandleBase* SessionHandle(const SessionRecipe& r);
  zExerciseSession* MakeSession(const SessionRecipe& r);

  // The handles of a trainer NPC's blobs (TrainerNPCBlobs), with the AI's
  // services registered. The NPC manager makes the NPC with the scene and
  // activates it at its first tick.
  std::vector<World::EntityHandleBase*> TrainerNPCHandles(const TrainerNPCRecipe& r);
  // The NPC manager's frame.
  static void TickNPCs(float dt = 1.0f / 60.0f);
  // The studio GBCD entered with a trainer NPC (TrainerNPCHandles) and
  // whatever else its pack holds, the trainer ticked once (activated) and
  // made the hooks' trainer; null when the scene does not start.
  zNPCGeneric* StudioWithTrainer(u64 uid, std::vector<World::EntityHandleBase*> more = {});
  // A screen fade with these phase lengths (its colour opaque black).
  xScreenFade* MakeFade(u64 uid, float down, float wait, float up);

  static ExerciseProgramManager& epm() { return *GetEPM(); }
  // n manager updates of dt.
  void Update(int n = 1, float dt = 1.0f / 60.0f);
  // A session of two exercises whose first one's part two is in domain: the
  // custom session's loader streams the domain in and adds it to the scene.
  void StreamInSession(u64 first, u64 next, const char* domain);
  // The first exercise done: the loader lets its domain go (the next
  // exercise has none).
  void StreamOutFirst(const char* domain);

  RecordingHooks hooks;
  RecordingWorkout workout;

 private:
  std::vector<std::unique_ptr<u8[]>> tables;
  bool npcs = false;
};

}  // namespace ProgramTest
