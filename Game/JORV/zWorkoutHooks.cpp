#include "Game/JORV/zWorkoutHooks.h"

#include "Game/Player/zPlayerCustom.h"

namespace {

zWorkoutHooks gDefaults;
zWorkoutHooks* gHooks = &gDefaults;

}  // namespace

zWorkoutHooks& zWorkout() { return *gHooks; }

void zWorkoutHooksRegister(zWorkoutHooks* hooks) { gHooks = hooks ? hooks : &gDefaults; }

int zWorkoutHooks::PresetTrainer() { return static_cast<int>(zPlayerCustomization::GetExercisePreset().trainer); }
