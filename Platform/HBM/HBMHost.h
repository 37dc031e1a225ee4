// Host-facing side of the HOME-button menu: what the program gave it and
// what it answered.
#pragma once

#include "Platform/HBM/HBM.h"
#include "Platform/Types.h"

namespace Platform::HBM {

struct State {
  bool created;        // between HBMCreate and HBMDelete
  bool open;           // between HBMInit and the answer
  bool soundCreated;   // between HBMCreateSound and HBMDeleteSound
  bool adjustFlag;
  bool blackOut;       // a black-out has started
  HBMDataInfo info;    // as given to HBMCreate
  void* soundData;
  void* soundBuffer;
  u32 soundBufferSize;
  u32 opened;          // HBMInit calls since the reset
  u32 frames;          // HBMCalc calls since the menu opened
  u32 draws;           // HBMDraw calls since the menu opened
  u32 soundUpdates;    // HBMUpdateSound calls since the menu opened
  int scriptedButton;  // the answer the script gives ...
  int scriptedFrames;  // ... at this HBMCalc call
  int selected;        // the answer given; HBM_SELECT_NULL while open
  HBMControllerData controllers;  // as given to the last HBMCalc
  KPADStatus readings[4];         // the readings it pointed at, copied
};

State GetState();
// Forgets everything (tests).
void Reset();

}  // namespace Platform::HBM
