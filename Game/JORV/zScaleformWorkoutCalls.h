// The fitness layer's external-interface calls: the workout ("KWOB": the
// launches, saved sessions, counters, the results of the exercise just
// played and the graph series), the statistics screen ("STAT"), the
// challenges ("CHAL") and day numbers ("DATE"). The movies read the answers
// at once; the launches hand the session to the programme manager, whose
// portal leaves the menu after the frame.
//
//   zScaleformWorkoutCallsRegister();   // zScaleformKWOBRegister does it
//   // a movie: ExternalInterface.call("KWOB:GetDailyGraphData", "total_calories_burned")
//
// The statistics read the player database "Main" of player 0; a table
// without rows gets one default row before its last row is read. Main
// thread only.
#pragma once

#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/UI/zScaleformCalls.h"

class zExercise;

// The programme manager's steps that the launches take, in their order.
// The bodies are the manager's own; tests register a recorder that logs
// and forwards.
class zWorkoutLaunchHooks {
 public:
  virtual ~zWorkoutLaunchHooks() = default;
  virtual void SetSessionType(eSessionType type);
  virtual void SetupForPortal(u32 userIntensity, int sessionInDay);
  virtual void SetAlternative(zExercise* exercise, u64 alternative);
  virtual void SessionStart(bool continueSession);
  virtual void PortalToNextSession();
};
zWorkoutLaunchHooks& zWorkoutLaunch();
// One holder: while another object holds it, the registration is reported
// and refused. Null puts the defaults back (the tests' reset).
void zWorkoutLaunchHooksRegister(zWorkoutLaunchHooks* hooks);

namespace zScaleformWorkoutCalls {

// The challenge types a created challenge carries.
constexpr u32 kTireFlip = 10000;
constexpr u32 kSpeedBag = 10001;
// The scene's group of challenge sessions: member type - 1 is the session.
constexpr u64 kChallengeSessionGroup = 0x000002030000004Bull;

// The letter of a chain grade, 0 "A" to 4 "F"; null for any other.
const char* GradeLetter(int grade);

// The graph series of the workout category (7, 84 and 365 days) and the
// statistics, challenge and day categories, registered beside it.
void DailyGraphData(zScaleformCalls::Call& c);
void WeeklyGraphData(zScaleformCalls::Call& c);
void MonthlyGraphData(zScaleformCalls::Call& c);
void RegisterStatCalls();

}  // namespace zScaleformWorkoutCalls

// Registers "KWOB", "STAT", "CHAL" and "DATE" with the external-interface
// dispatcher (replacing what is there).
void zScaleformWorkoutCallsRegister();
