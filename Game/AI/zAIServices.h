// What the AI area registers with the rest of the game at start-up: the
// scene steps of the behaviour-tree pool and the tree depot (made after a
// scene's packs are in, released when the scene exits;
// Game/Scene/zSceneStepList.h), and the hooks by which an extra pack's trees
// join and leave the depot of the running scene, the scene set-up of cover
// spots, navigation markers and links, the path finders of moving users,
// and the position of an activated NPC for the scene's event
// utilities.
//
//   zAIRegisterServices();   // once, from the game's entry
#pragma once

void zAIRegisterServices();
