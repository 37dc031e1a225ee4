// Downloaded content's additions to the workout menu: groups of premade
// sessions (for one studio) and of exercises. They are read where they lie,
// as loaded assets of their types; no entity is made for them.
//
//   for (u32 i = 0; i < zDLCSessionGroupCount(); ++i)
//     if (const Vuva::DLCSessionGroup* g = zDLCSessionGroupAt(i)) ...
#pragma once

#include "Engine/Schema/Schema.h"

namespace Vuva {

struct DLCSessionGroup {
  Schema::Array<BE<u64>> Sessions;  // session uids
  BE<u32> Studio;                   // the studio index
};
static_assert(sizeof(DLCSessionGroup) == 12 && offsetof(DLCSessionGroup, Studio) == 8);

struct DLCExerciseGroup {
  Schema::Array<BE<u64>> Exercises;  // exercise uids
};
static_assert(sizeof(DLCExerciseGroup) == 8);

extern const Schema::Record kDLCSessionGroupRecord;
extern const Schema::Record kDLCExerciseGroupRecord;

}  // namespace Vuva

// The loaded groups of each kind, in uid order; null past the count.
unsigned zDLCSessionGroupCount();
const Vuva::DLCSessionGroup* zDLCSessionGroupAt(unsigned i);
unsigned zDLCExerciseGroupCount();
const Vuva::DLCExerciseGroup* zDLCExerciseGroupAt(unsigned i);
