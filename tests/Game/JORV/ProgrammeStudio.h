// A studio scene written with the tools, run with the fitness layer's own
// services: the fixed-step clock from a Monday morning, the player
// databases built and the programme manager set up, all given back at the
// end. A test names its studio (Description) and steps it with GameFrame.
#pragma once

#include "Engine/IO/DB/Database.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zJORVServices.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

namespace StudioTest {

inline ExerciseProgramManager& ProgrammeManager() { return *GetEPM(); }

class ProgrammeStudio : public StudioScene {
 protected:
  void SetUp() override {
    StudioScene::SetUp();
    OSTime start = 0;
    EXPECT_TRUE(Platform::ParseCalendarText("2011-03-07 10:00:00", &start));
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
    ResetEPM();
    zJORVRegisterServices();
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    ProgrammeManager().Setup();
  }
  void TearDown() override {
    StudioScene::TearDown();
    ResetEPM();
    zExercise2::ClearCharacters();
    TestSupport::ReleaseFitnessServices();
    DB::Manager::Reset();
    Platform::UseRealClock();
  }
  // A game frame: the loader's modules, then the scene's frame.
  void GameFrame() {
    Update();
    Frame();
  }
};

}  // namespace StudioTest
