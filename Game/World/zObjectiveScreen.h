// The objective screen: the slots of the two on-screen objective lists (16
// each) and the objective movie's three functions. Slot bookkeeping runs
// without a movie; the movie calls then do nothing.
//
//   zObjectiveScreen* s = zObjectiveScreen::Get();
//   u8 slot = s->CreateObjective(0, frame, 3, "Reach the gate", "Look left", objective);   // 255: none
//   s->SetObjectiveState(0, slot, zObjectiveScreen::eObjectiveState_InProgress, 1, 3);
//   s->Announce(0, slot, false, true, false, false);
//   s->SetObjectiveState(0, slot, zObjectiveScreen::eObjectiveState_Removed, 0, 1);   // frees the slot
//
// The movie is the scene's movie entity named "ObjectiveScreen_reference",
// found at the scene's set-up and let go at its exit; the first objective
// created on the screen starts it playing. A list number of 2 or more takes
// no slot and calls nothing. Main thread only.
#pragma once

#include "Platform/Types.h"

class zObjective;
class zScaleform;

class zObjectiveScreen {
 public:
  static constexpr int kNumLists = 2;
  static constexpr int kSlotsPerList = 16;
  static constexpr u8 kNoSlot = 255;

  enum eObjectiveState : u8 {
    eObjectiveState_Removed = 0,  // frees the slot
    eObjectiveState_InProgress = 1,
    eObjectiveState_Completed = 2,
  };

  struct ObjectiveList {
    u32 count = 0;
    zObjective* entries[kSlotsPerList] = {};
  };

  static constexpr const char* kMovieName = "ObjectiveScreen_reference";

  static zObjectiveScreen* Get();

  // The scene's objective movie (none when the scene names none); the
  // lists of an earlier scene are emptied.
  void SceneSetup();
  // Every slot free and no movie: the scene's objectives and movie go.
  void SceneExit();

  // The lowest free slot of the list, or 255 when none is free, the list is
  // not 0 or 1, or the same objective (by asset id) is already listed. With
  // a movie, the entry is shown there and reported.
  u8 CreateObjective(u8 list, u8 iconFrame, u8 successCountMax, const char* text, const char* hintText,
                     zObjective* objective);
  void SetObjectiveState(u8 list, u8 slot, eObjectiveState state, u8 count, u8 countMax);
  void Announce(u8 list, u8 slot, bool added, bool progress, bool completed, bool hint);

  // Every slot free, no objective listed, no movie (the tests' reset).
  void Clear();

  ObjectiveList objectives[kNumLists];
  u16 FreeSlots[kNumLists] = {0xFFFF, 0xFFFF};
  zScaleform* scaleformPlayer = nullptr;

 private:
  zObjectiveScreen() = default;
};
