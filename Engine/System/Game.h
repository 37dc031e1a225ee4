// The game object and the step loop.
//
//   main -> GameMain -> System::Game::Run, which starts the modules and then
//   steps them for the whole run. The program leaves through the power
//   control (reset, power button, HOME menu), never by returning from Run.
#pragma once

#include "Engine/System/StartupConfig.h"
#include "Engine/System/Time.h"
#include "Platform/Types.h"

namespace System {

struct ReferenceCounter {
  s32 count;
};

// The smoothed frame time behind the step time: it follows the measured frame
// time through a critically damped spring (stiffness 20, fixed step 1/60 s),
// snaps to a measurement more than 1/30 s away, and turns into the period of a
// whole frame rate, at most 0.1 s.
struct StepTimer {
  float softDT = 1.0f / 60.0f;
  float softDTVel = 0.0f;
  float softDTFactor = 20.0f;

  // Takes the measured frame time in seconds; returns the step time.
  float Advance(float measured);
};

class Game {
 public:
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  StartupConfig* LoadDefaultStartupConfig();
  void ReadCommandLine(int argc, char** argv);
  void Run();
  void Startup();
  bool Step();
  void Shutdown();

  static Game* singleton;

  Time time;
  bool ran;
  bool firstUpdate;
  bool quitting;
  ReferenceCounter runrc;
  const char* gameName;
  u32 buildNumber;
  u32 buildSP;

  // The step-time state of the loop (one per program).
  static StepTimer stepTimer;
};

}  // namespace System
