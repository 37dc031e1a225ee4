// The programme manager's command list: the timed script of an exercise's
// start (camera switches, sounds and movies, new behaviour trees, the
// characters' placing, scripts, blackboard writes, pausing the widgets).
// One command runs per frame at most, so zero delays run on consecutive
// frames, and a paused game (dt 0) holds the list.
#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Gesture/zExerciseCmd.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExercise.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zScene.h"
#include "Game/Player/zPlayerContainer.h"

namespace {

// The manager's command kinds (word 4 of a command).
enum : u32 {
  kCmd_None = 0,
  kCmd_Camera = 1,       // 8: u64 16:9 camera; 16: u64 4:3 camera
  kCmd_Sound = 2,        // as the widgets' sound command
  kCmd_Movie = 3,        // as the widgets' movie command
  kCmd_Trees = 4,        // 8: u64 player tree; 16: u64 trainer tree
  kCmd_Position = 5,     // 8: u64 direction marker
  kCmd_Script = 6,       // 8: u64 script
  kCmd_Nothing = 7,
  kCmd_Button = 8,       // asks player 0's input for MISCACTION_A
  kCmd_Blackboard = 9,   // 12: target kind; 16: target; 24: the write
  kCmd_Widgets = 10,     // 8: i32 mode (0 pause, 1 resume); 12: bool restart
};

// Pauses (or resumes) for player 0 every rate and combo widget of the scene
// in its exercise action and every orientation widget in its player action.
void PauseWidgets(bool pause, bool restart) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  auto each = [scene](u32 type, auto&& fn) {
    xBase* next = nullptr;
    for (xBase* o = scene->baseInfo[type].entz.head; o; o = next) {
      next = zSceneObjectList::Next(o);
      fn(o);
    }
  };
  each(Util::RTTID_GestureRate, [&](xBase* o) {
    auto* rate = static_cast<zGestureRate*>(o);
    if (!rate->State(0).isInExerciseAction) return;
    if (pause) {
      rate->PauseRateWidget(0);
    } else {
      rate->UnpauseRateWidget(0, restart);
    }
  });
  each(Util::RTTID_GestureCombo, [&](xBase* o) {
    auto* combo = static_cast<zGestureCombo*>(o);
    if (!combo->State(0).isInExerciseAction) return;
    if (pause) {
      combo->PauseComboWidget(0);
    } else {
      combo->UnpauseComboWidget(0, restart);
    }
  });
  each(Util::RTTID_GestureOrientation, [&](xBase* o) {
    auto* orientation = static_cast<zGestureOrientation*>(o);
    if (!orientation->inPlayerAction) return;
    if (pause) {
      orientation->PauseOrientationWidget();
    } else {
      orientation->UnpauseOrientationWidget();
    }
  });
}

}  // namespace

void ExerciseProgramManager::RunExerciseStartCommandList() {
  if (const Vuva::zExercise2Asset* a2 = CurrentPart2Asset()) CmdReset(&a2->ExerciseStartCommands);
}

void ExerciseProgramManager::CmdReset(const Vuva::ExerciseCmdList* list) {
  cmdIdx = 0;
  cmdsList = list;
  cmdRemainingTime = list && list->Count() > 0 ? static_cast<float>(list->Command(0).delay) : 0.0f;
}

void ExerciseProgramManager::CmdUpdate(float dt) {
  if (!cmdsList) return;
  if (cmdIdx >= cmdsList->Count()) {
    cmdsList = nullptr;
    return;
  }
  cmdRemainingTime -= dt;
  if (cmdRemainingTime > 0.0f) return;
  zExerciseCmdRunDue(*this, [this](const Vuva::ExerciseCmd& cmd) { RunCommand(cmd); });
}

void ExerciseProgramManager::RunCommand(const Vuva::ExerciseCmd& cmd) {
  switch (static_cast<u32>(cmd.type)) {
    case kCmd_Camera:
      NewCamera(cmd.ParamU64(16), cmd.ParamU64(8), true);
      break;
    case kCmd_Sound:
    case kCmd_Movie:
    case kCmd_Script:
      zExerciseCmdRunMedia(cmd);
      break;
    case kCmd_Trees:
      if (CurrentPart2()) zExercise2::SetBehaviorTrees(cmd.ParamU64(8), cmd.ParamU64(16));
      break;
    case kCmd_Position:
      PositionCharacters(cmd.ParamU64(8));
      break;
    case kCmd_Button: {
      cmdRemainingTime = 0.0f;
      zNetPlayer* p0 = zPlayerCount() > 0 ? zPlayerAt(0) : nullptr;
      zPlayerInput* in = p0 ? p0->playerInput : nullptr;
      if (in && in->Pressed(zPlayerInputNS::MISCACTION_A, false, true)) cmdRemainingTime = -0.00001f;
      break;
    }
    case kCmd_Blackboard:
      zExerciseCmdWriteBlackboard(cmd);
      break;
    case kCmd_Widgets:
      if (cmd.ParamU32(8) == 0) PauseWidgets(true, false);
      if (cmd.ParamU32(8) == 1) PauseWidgets(false, cmd.ParamU8(12) != 0);
      break;
    case kCmd_None:
    case kCmd_Nothing:
    default:
      break;
  }
}
