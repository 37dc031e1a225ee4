// What the scene's save data asks of the fitness layer, which registers its
// answers at start-up: the programme manager's and the challenge list's
// records, the player's database and the workout total. The bodies are what
// the game sees while the fitness layer has not registered: nothing is saved
// or loaded for it. (The camera fly-throughs' and the cinematics' seen
// tables, the rumble manager, the checkpoints, the UI manager's title return
// and the menu pause are called directly.)
//
// Objects of types the scene does not save itself register a save and a
// load routine for their base type; the scene's 'GLBL' block frames what
// they write (a body of its own size per object).
//
//   zServices::Register(static_cast<zSaveFitnessHooks*>(&myFitness));
//   zSceneSetSaveHook(Util::RTTID_Exercise, SaveExercise, LoadExercise);
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;
class xSerial;
namespace DB {
class Database;
}
namespace Util {
template <class T>
class SmartWeakPtr;
}

// What the fitness layer answers for the save data ('PLYE' and the header);
// it registers its side at start-up.
class zSaveFitnessHooks {
 public:
  virtual ~zSaveFitnessHooks() = default;
  // ExerciseProgramManager::Save / Load and the player's zChallengeList::Save
  // / Load.
  virtual void ProgramManagerSave(xSerial* /*s*/, int /*playerIndex*/) {}
  virtual void ProgramManagerLoad(xSerial* /*s*/, int /*playerIndex*/) {}
  virtual void ChallengeListSave(xSerial* /*s*/, int /*playerIndex*/) {}
  virtual void ChallengeListLoad(xSerial* /*s*/, int /*playerIndex*/) {}
  // Reads what ProgramManagerLoad would, applying nothing: false, with what
  // cannot be the game's in why, when the data names what the game has not.
  virtual bool ProgramManagerIntact(xSerial* /*s*/, int /*playerIndex*/, char* /*why*/, int /*whyLen*/) {
    return true;
  }
  // The player's "Main" database (PlayerDatabases::GetDatabase); null when
  // the player has none.
  virtual Util::SmartWeakPtr<DB::Database>* PlayerDatabase(int /*playerIndex*/) { return nullptr; }
  // PlayerDatabases::CheckCurrentDatabaseVersions, after a database was read.
  virtual void CheckDatabaseVersions(int /*playerIndex*/) {}
  // The programme manager's workout total "time_spent_secs" of the player.
  virtual u32 WorkoutSecondsTotal(int /*playerIndex*/) { return 0; }
};

namespace zServices {
zSaveFitnessHooks& SaveFitness();
void Register(zSaveFitnessHooks* hooks);
void Unregister(zSaveFitnessHooks* holder);
}  // namespace zServices

// Per-type save and load of an object's body in the 'GLBL' block.
using zSceneObjectSaveFn = void (*)(xBase* obj, xSerial* s, int playerIndex);
// Registers both routines for a base type; nulls remove them. Types outside
// the type table are refused with a report.
void zSceneSetSaveHook(u32 type, zSceneObjectSaveFn save, zSceneObjectSaveFn load);
zSceneObjectSaveFn zSceneGetSaveHook(u32 type);
zSceneObjectSaveFn zSceneGetLoadHook(u32 type);
// Per-type check of a body in the 'GLBL' block before any of it is loaded:
// reads what the load routine would, applying nothing; false, with what
// cannot be the game's in why, for a body the game cannot have written.
using zSceneObjectCheckFn = bool (*)(xBase* obj, xSerial* s, int playerIndex, char* why, int whyLen);
void zSceneSetCheckHook(u32 type, zSceneObjectCheckFn check);
zSceneObjectCheckFn zSceneGetCheckHook(u32 type);
// Every per-type routine removed and the fitness layer's defaults back (tests).
void zSaveHooksClear();
