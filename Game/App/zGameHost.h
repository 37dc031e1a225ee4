// The game's answers to what the game core's screen fades, console-requirement
// glue, pad slots and groups ask (Core/x/xGameHost.h), and the frame steps
// those run in: the background movie the renderer draws, the fades' scene
// set-up, update and drawing, the glue's scene set-up and the pad slots'
// re-insertion.
//
//   zGameHostRegister();    // main initialisation (through zGameRegisterServices)
//
// Main thread only.
#pragma once

void zGameHostRegister();
