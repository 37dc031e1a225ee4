// What the fitness layer registers with the game at start-up: its answers to
// the game's questions (Game/App/zFitnessServices.h), the exercise player as
// the player resources' kind 1 (Game/JORV/zJORVPlayer.h), the programme manager's
// scene steps and frame step, the accomplishments' award pass each frame,
// the challenge list (Game/JORV/zChallengeList.h), the prop swaps' preload,
// and the scene set-up of exercises and their part-two objects (also when an
// exercise's domain streams in), programmes and accomplishments.
//
//   zJORVRegisterServices();   // once, from the program's entry
#pragma once

void zJORVRegisterServices();
