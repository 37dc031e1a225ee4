// Test support of the game layer: a recorder for every game service, and a
// fixture that gives each test a fresh start-up (a temporary disc for
// "jorv.ini", the game's start-up state, globals, watermark stack and save
// buffer reset) with the recorder registered.
//
//   class MyTest : public GameTest::GameFixture {};
//   TEST_F(MyTest, X) { WriteSettings("ShowMenuOnBoot = 0\n"); RunMainInit(); EXPECT_TRUE(rec.Has("GameInit")); }
#pragma once

#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Game/App/zServices.h"
#include "tests/Support/DiscFixture.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace GameTest {

std::string Tag(u32 id);

// Every service call as text ("LoadPackFile WRST", "BuildPlayerDatabases", ...),
// with answers the test sets.
class ServicesRecorder : public xSTPackSource,
                         public zFitnessServices,
                         public Scaleform::ScaleformListener {
 public:
  ServicesRecorder();
  ~ServicesRecorder() override;

  std::vector<std::string> calls;
  std::string locale;  // the game core's locale at the last call
  int startups = 0;    // the game core's pack service's start-up count at the last call
  size_t marks = 0;    // the start-up trace's entries taken into the calls
  // The call, after "SetLocalizationCode CODE" when the game core's locale
  // changed since the last call, and "AssetStartup" or "AssetShutdown" when
  // its pack service was started or shut down, after the entries the
  // start-up called directly since (its trace).
  void Log(const std::string& call);
  // The calls with the start-up trace's entries taken in; Clear empties
  // them, the entries made so far included.
  const std::vector<std::string>& Calls();
  void Clear();
  bool Has(const std::string& call);
  int Count(const std::string& call);
  // Position of the first call, -1 when absent.
  int IndexOf(const std::string& call);
  // The calls that start with prefix, in order.
  std::vector<std::string> Starting(const std::string& prefix);

  // Answers.
  std::map<u32, int> packSteps;          // steps a pack takes to load (0: at once)
  std::set<std::string> packsNotOnDisc;  // paths the disc lacks
  bool loadingScreenDelay = false;

  // xSTPackSource: packs of no content, in after their steps;
  // "LoadPackFile TAG KIND DOMAIN", "UnloadPack TAG".

  bool Holds(const char* path) override { return packsNotOnDisc.count(path) == 0; }
  bool Load(u32 id, int, const char*) override;
  bool Loaded(u32 id, int) override;
  int Contents(u32, int, World::EntityHandleBase* const**) override { return 0; }
  void Unload(u32 id, int) override { Log("UnloadPack " + Tag(id)); }

  // The Flash coordinator's player state: every LoadTextures reports the
  // players started (GameFixture listens).
  void SFPlayerStateChanged(Scaleform::eSFPlayerState state) override {
    if (state == Scaleform::eState_Started) Log("LoadTextures");
  }

  // zFitnessServices
  void BuildPlayerDatabases() override { Log("BuildPlayerDatabases"); }
  void SetupProgramManager() override { Log("SetupProgramManager"); }
  bool NeedLoadingScreenDelay() override { return loadingScreenDelay; }

  std::map<u32, int> packStepsTaken;
};

// A fresh game start-up per test with a recorder registered; "jorv.ini" is
// written to the disc by WriteSettings.
class GameFixture : public TestSupport::DiscFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteSettings(const std::string& text);
  // Calls zMainInit until it answers true (at most max calls); the number
  // of calls, or -1.
  int RunMainInit(int max = 100);

  ServicesRecorder rec;
};

// The game's own state and the game core's memory back to the start.
void ResetGame();

// The thread stack, the disc's files, the start-up configuration and the
// game root "." for a disc fixture's disc, with the game reset; and back.
void StartGameFiles();
void StopGameFiles();

// The recorder answers every game service and is the game core's pack
// source (and hears the Flash players' state); null unregisters them all,
// gives the pack service the disc back and ends the Flash coordinator.
void RegisterServices(ServicesRecorder* rec);

}  // namespace GameTest
