// The Flash module: drives every movie view. Once per engine step, after the
// game frame, it applies each playing view's queued calls and advances it;
// in the render half it draws the views of each UI viewport and each
// render-to-texture target, and the engine-drawn text over the full-screen
// UI. It decides when the kit's garbage collector is forced on every movie.
//
//   Scaleform::scaleformModule->Display(VISIBILITY_MASK_UI);  // the frame's Flash hook does this
#pragma once

#include "Engine/Scaleform/Coordinator.h"
#include "Engine/System/Module.h"

namespace Scaleform {

class ScaleformModule : public System::Module, public ScaleformListener {
 public:
  static constexpr int kFramesBetweenCollections = 54000;

  ScaleformModule();
  void Startup(int phase) override;
  void Update(int phase) override;
  void SwapUpdate(int phase) override;
  void SFPlayerStateChanged(eSFPlayerState state) override { curState = state; }

  // The view's waiting string calls, then its queued events, into its kit view.
  void ApplyEvents(ViewNode* view);
  // Draws the views of a UI visibility mask or a texture uid.
  void Display(unsigned long long viewNum);
  // The engine-drawn text alone, while a full-screen video plays.
  void DisplayCustomTextsOnly();

  Coordinator* coordinator = nullptr;
  eSFPlayerState curState = eState_Stopped;
  bool firstFrame = true;
};

extern ScaleformModule* scaleformModule;

}  // namespace Scaleform
