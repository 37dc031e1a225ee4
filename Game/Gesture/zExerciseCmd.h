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
