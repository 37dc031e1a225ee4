// Test support of the game frame: a recorder of the frame services (every
// call as text, answers the test sets), players the test makes up, objects of
// any base type put on the current scene's lists, and a fixture over the
// scene fixture that starts every frame static afresh.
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
#include "tests/Support/SceneTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FrameTest {

// Records the frame's calls to every area's services.
class FrameRecorder : public zSceneFrameServices,
                      public zSceneGraphicsServices,
                      public zPlayerFrameServices,
                      public zFitnessFrameServices {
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
  std::map<const World::xJQModel*, float> offDistSqr;

  bool CustomSessionLoaded() override { return customSessionLoaded; }
  int ProgramManagerState() override { return programState; }
  void SkipCurrentExercise() override { Log("SkipCurrentExercise"); }
  void ShowTutorialIfWasShowing() override { Log("ShowTutorialIfWasShowing"); }
  // The made-up players: active, at the origin, alive.
  bool PlayerIsActive(zNetPlayer*) override { return true; }
  void PlayerUpdate(zNetPlayer* player, zScene* scene, float dt) override;
  bool PlayerPosition(zNetPlayer*, xVec3& pos) override {
    pos = {0.0f, 0.0f, 0.0f};
    return true;
  }
  bool PlayerIsDead(zNetPlayer*) override { return false; }
  void PlacePlayer(zNetPlayer* player, const xVec3& pos, float yaw) override;
  void GameTimeAdvance(float) override { Log("GameTimeAdvance"); }
  float ModelOffDistSqr(const World::xJQModel& model) override;
  void SetColorMulAlpha(World::xJQModel&, float alpha) override;
  void SetDefaultShadowDir(const Math::Vector& dir) override;

  // What the cull was built with.
};

// A scripted input on game port 0 that counts the times its motor was
// stopped (the rumble manager stops it on every update without an effect).
class RumbleProbeInput : public zPlayerInputAI {
 public:
  u32 GetPlayerInputPort() const override { return 0; }
  void StopRumble() override { ++stops; }
  int stops = 0;
};

// Players of the scene that the frame and the viewports see: made up
// objects (never dereferenced), each with a scripted input.
class FramePlayers : public SceneTest::FakePlayers {
 public:
  FramePlayers();
  ~FramePlayers() override;
  zNetPlayer* Player(int index) override;
  int ViewportIndex(const zNetPlayer* player) override;
  zPlayerInput* PlayerInput(const zNetPlayer* player) override;

  int viewport = 0;  // player 0's viewport, -1 for none
  RumbleProbeInput input;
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

  // An empty scene 'LV01' initialised (the given handles in its pack).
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
  FramePlayers framePlayers;
  std::vector<std::unique_ptr<PlainObject>> objects;
  zPlayerInputAI pad;
};

}  // namespace FrameTest
