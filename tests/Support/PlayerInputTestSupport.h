// A fixture for the player inputs: the pad modules play a movement script
// written with the recording tool (tools/MotionScript.h) on the fixed-step
// clock, the pad manager is started, and each Frame() is one engine step
// followed by the game's input update. The game services are a recorder.
//
//   Play("connect 0 remote\nrest 0 2\npress 0 A 3\n");   // step 0 plays
//   Frame(2);                                             // steps 1 and 2
//   EXPECT_TRUE(Human(0).Pressed(zPlayerInputNS::GAMEACTION_A, false, true));
#pragma once

#include "Core/x/xMemMgr.h"
#include "Core/x/xTRC.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/PadTestSupport.h"

#include <new>
#include <string>

namespace GameTest {

class PlayerInputTest : public TestSupport::PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    ResetGame();
    ResetConsoleRequirements();
    xMemInit();
    zPlayerInputNS::padManager.StartUp();
  }

  void TearDown() override {
    ResetGame();
    ResetConsoleRequirements();
    PadTest::TearDown();
  }

  static void ResetConsoleRequirements() {
    TRC::TRCPadManager& pm = TRC::trcModule->trcPadManager;
    pm.~TRCPadManager();
    new (&pm) TRC::TRCPadManager;
    TRC::MsgBoxManager::Instance.Reset();
    xTRCPadsClear();
  }

  // Loads the script's recording and starts the pad modules.
  void Play(const std::string& script) {
    Tools::MotionGenerator g;
    std::string error;
    ASSERT_TRUE(Tools::RunMotionScript(script, &g, &error)) << error;
    Load(g);
    Start();
  }

  // n frames: an engine step, then the game's input update.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Step();
      zPlayerInputUpdate();
    }
  }

  zPlayerInputHuman& Human(int slot) { return *zPlayerInputNS::padManager.Human(slot); }
  zPlayerInputAI& AI(int slot) { return *zPlayerInputNS::padManager.AI(slot); }

  ServicesRecorder rec;
};

}  // namespace GameTest
