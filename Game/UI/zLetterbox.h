// The cinematic letterbox: black bars and the skip hint, a Flash movie
// placed in the scene as a movie entity named "LetterBox_reference". The
// scene set-up finds it; cinematics and players' camera moments play,
// animate and stop it. It never starts in split screen, nor outside play
// (a pause, the menus), and a scene without the movie makes every call do
// nothing.
//
//   zLetterbox::SceneSetup();          // the scene set-up
//   zLetterbox::AnimateIn();           // a player's "ControlOff" with its first flag
//   zLetterbox::ShowEventSkippable();  // ... and its second
//   zLetterbox::AnimateOutPop();       // gone at once: a cinematic's end, a player's reset
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

class zScaleform;

class zLetterbox {
 public:
  static constexpr const char* kMovieName = "LetterBox_reference";

  static void SceneSetup();
  // The scene's letterbox movie, or null (also once the movie has gone).
  static zScaleform* Movie();
  // Playing, or the first time in, and exactly one viewport active.
  static bool LetterboxRenderOK();
  static void AnimateIn();
  static void AnimateInPop();
  static void AnimateOut();
  static void AnimateOutPop();
  // Whether the hint was asked of the playing movie (false when not playing).
  static bool ShowEventSkippable();

  // The uid of the movie SceneSetup found (0: none). It is looked up again
  // at each call, so a movie that went with its scene is never reached.
  static u64 letterbox_ref;
};
