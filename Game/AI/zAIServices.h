// What the AI area registers with the rest of the game at start-up: the
// behaviour-tree pool's scene steps (made after a scene's packs are in,
// released when the scene exits; Game/Scene/zSceneStepList.h).
//
//   zAIRegisterServices();   // once, from the game's entry
#pragma once

void zAIRegisterServices();
