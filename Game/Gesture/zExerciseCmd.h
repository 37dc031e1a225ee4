// Exercise commands: the short timed scripts that exercise assets attach to
// the steps of the gesture widgets (a sound, a Flash movie, a script, a
// blackboard write, a pause, ...). A list is a sequence of commands, each
// with its own delay; the widgets run lists with small executors of their
// own, and share the media helpers below with the programme manager.
//
//   const Vuva::ExerciseCmdList& list = entry->SuccessCommands;
//   for (u32 i = 0; i < list.Count(); ++i) {
//     const Vuva::ExerciseCmd& c = list.Command(i);
//     if (c.type == Vuva::kExerciseCmd_Sound) zExerciseCmdPlaySound(c.ParamU64(16));
//   }
//
// Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"

namespace Vuva {

// Command types (the word at byte 4 of a command).
enum : u32 {
  kExerciseCmd_Sound = 2,       // 8: u32 stop; 16: u64 uid of the sound object
  kExerciseCmd_Movie = 3,       // 8: u32 stop; 16: u64 uid of the movie object
  kExerciseCmd_Script = 6,      // 8: u64 uid of a script
  kExerciseCmd_Text = 7,        // 8: a text (fixed up to a pointer at load)
  kExerciseCmd_Blackboard = 9,  // 8: condition; 12: target kind; 16: target id; 24: the write
  kExerciseCmd_Pause = 10,      // 8: u32 0 pause, 1 unpause; 12: u8 restart
  kExerciseCmd_Done = 11,
  kExerciseCmd_TrainerOverlay = 12,
  kExerciseCmd_Repetition = 13,
  kExerciseCmd_Prompt = 14,
  kExerciseCmd_Animation = 15,
};

struct ExerciseCmd {
  BE<float> delay;  // before this command: from the list's start, or from the previous command
  BE<u32> type;
  u8 params[48];  // the type's parameters, read through the accessors

  // The parameter words by their offset in the command record (8 to 55);
  // an offset outside the parameters reads 0.
  u8 ParamU8(u32 at) const;
  u32 ParamU32(u32 at) const;
  u64 ParamU64(u32 at) const;
};
static_assert(sizeof(ExerciseCmd) == 56 && offsetof(ExerciseCmd, params) == 8);

struct ExerciseCmdList {
  Schema::Array<ExerciseCmd> Commands;

  u32 Count() const { return Commands.count; }
  const ExerciseCmd& Command(u32 i) const { return Commands.data.Get()[i]; }
};
static_assert(sizeof(ExerciseCmdList) == 8);

extern const Schema::Record kExerciseCmdRecord;
extern const Schema::Record kExerciseCmdListRecord;

}  // namespace Vuva

// The media helpers of the widget executors. Each does nothing for uid 0 or
// a uid that names no loaded object.
// A script object (type Script) gets "Run" to play and "Stop" to stop; any
// other object the sound events.
void zExerciseCmdPlaySound(u64 uid);
void zExerciseCmdStopSound(u64 uid);
// "Play" and "Stop" to the movie object.
void zExerciseCmdPlayScaleformMovie(u64 uid);
void zExerciseCmdStopScaleformMovie(u64 uid);
// "Run" to the script.
void zExerciseCmdEnterScript(u64 uid);
// Runs the due command of an executor's slot (its cmdIdx, cmdRemainingTime
// and cmdsList) through run, then moves the slot on to the next command and
// its delay, or frees it after the last. A command that put another list
// into the slot leaves the slot to that list.
template <class Slot, class Run>
void zExerciseCmdRunDue(Slot& slot, Run&& run) {
  const Vuva::ExerciseCmdList* list = slot.cmdsList;
  const u32 at = slot.cmdIdx;
  run(list->Command(at));
  if (slot.cmdsList != list || slot.cmdIdx != at) return;
  slot.cmdIdx = at + 1;
  if (slot.cmdIdx < list->Count()) {
    slot.cmdRemainingTime = list->Command(slot.cmdIdx).delay;
  } else {
    slot.cmdsList = nullptr;
  }
}
// Runs a sound, movie or script command (types 2, 3 and 6), which every
// executor runs alike; false for the other types.
bool zExerciseCmdRunMedia(const Vuva::ExerciseCmd& cmd);
// The blackboard write of a command (type 9) without its condition: the
// target kind (word 12) picks the blackboard of the NPC with the uid at 16
// (0), of the player numbered from 1 by the word at 16 (1), or of the
// trainer of the current exercise (2), each through its behaviour client;
// the payload at 24 is written there. Another kind, a missing object or
// client writes nothing.
void zExerciseCmdWriteBlackboard(const Vuva::ExerciseCmd& cmd);
