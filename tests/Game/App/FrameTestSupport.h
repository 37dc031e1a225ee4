// Test support of the game frame: a recorder of the frame services (every
// call as text, answers the test sets), the scene's players, objects of any
// base type put on the current scene's lists, and a fixture over the scene
// fixture that starts every frame static afresh.
//
//   class MyTest : public FrameTest::FrameFixture {};
//   TEST_F(MyTest, X) {
//     StartScene();                                  // 'LV01', empty
//     auto* t = AddObject(Util::RTTID_Platform);     // on the update list
//     zSceneUpdate(1.0f / 60);
//     EXPECT_TRUE(frame.Has("update Platform"));
//   }
#pragma once

#include "Game/App/zFrameHooks.h"
#include "Game/App/zServices.h"
#include "Game/Input/zPlayerInput.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SceneTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FrameTest {

// Records the frame's calls to every area's services.
class FrameRecorder : public zFitnessFrameServices {
 public:
  // Registers the recorder with every area (null: the defaults back).
  static void Register(FrameRecorder* recorder);

  std::vector<std::string> calls;
  void Log(const std::string& call) { calls.push_back(call); }
  bool Has(const std::string& call) const;
  int Count(const std::string& call) const;
  std::vector<std::string> Starting(const std::string& prefix) const;

  // Answers.
  bool customSessionLoaded = true;
  int programState = 0;

  bool CustomSessionLoaded() override { return customSessionLoaded; }
  int ProgramManagerState() override { return programState; }
  void SkipCurrentExercise() override { Log("SkipCurrentExercise"); }
  void ShowTutorialIfWasShowing() override { Log("ShowTutorialIfWasShowing"); }
};

// A scripted input on game port 0 that counts the times its motor was
// stopped (the rumble manager stops it on every update without an effect).
class RumbleProbeInput : public zPlayerInputAI {
 public:
  u32 GetPlayerInputPort() const override { return 0; }
  void StopRumble() override { ++stops; }
  int stops = 0;
};

// A player of the frame: enabled, standing at the origin with a model of its
// own; each update it is given logs "PlayerUpdate INDEX DT" (dt in 1/60) on
// the recorder before the player's own update runs.
class FramePlayer : public TestSupport::StandingPlayer {
 public:
  void Update(float dt) override;
  FrameRecorder* recorder = nullptr;
};

// The scene's players as the frame and the viewports see them: the first
// `count` of four real players (one by default), in a container of their own
// made the game globals' while the fixture runs; more than the container
// holds (portals place several) are lent to its queries instead. Player 0
// looks through viewport 0 and reads the scripted input; the others have
// neither.
class FramePlayers {
 public:
  explicit FramePlayers(FrameRecorder& recorder);
  ~FramePlayers();
  FramePlayers(const FramePlayers&) = delete;
  FramePlayers& operator=(const FramePlayers&) = delete;
  // The scene has the first n players, every one back where it started.
  void SetCount(int n);
  // The game globals' container back as it was before SetCount.
  void Leave();
  // "PlacePlayer I X Y Z yaw YAW" for each player moved from where it
  // started (the origin, facing +Z), in player order.
  std::vector<std::string> Placed() const;

  FramePlayer players[4];
  RumbleProbeInput input;
  int count = 1;

 private:
  zPlayerContainer container_;
  zPlayerContainer* previous_ = nullptr;
  bool installed_ = false;
  std::vector<zNetPlayer*> lent_;
};

// Names a base type for logs.
std::string TypeName(u32 type);

// An object of any base type with nothing of its own.
class PlainObject : public World::xJQEntity {
 public:
  PlainObject(u64 uid, u32 type);
};

class FrameFixture : public SceneTest::SceneFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An empty scene 'LV01' initialised (the given handles in its pack); the
  // scene places no player, so the frame's players join it once it has
  // started.
  void StartScene(std::vector<World::EntityHandleBase*> handles = {});
  // An object of the type on the current scene's list, and the update list
  // rebuilt.
  PlainObject* AddObject(u32 type, u64 uid = 0);
  // An update hook for the type that logs "update NAME dt" (dt in 1/60).
  void LogUpdates(u32 type);
  // The trace of the last traced run, as step names.
  static std::vector<std::string> TraceNames();
  // A pad at game port 0 whose console-requirements state is active.
  zPlayerInputAI& ActivePad();

  FrameRecorder frame;
  FramePlayers framePlayers{frame};
  std::vector<std::unique_ptr<PlainObject>> objects;
  zPlayerInputAI pad;
};

}  // namespace FrameTest
