// Scenes: the scene id.
//
//   u32 id = zScenePathToID("/jorv/global_scenes/mnus");   // 'MNUS' = 0x4D4E5553
#pragma once

#include "Platform/Types.h"

// The first four characters of a text packed big-endian, as they are; a
// shorter text packs its terminating zero and zeros after it.
u32 zSceneFourCharacterID(const char* text);

// The first four characters of the path's last component (after the last
// '/', or the whole path), upper-cased and packed big-endian; a shorter
// component packs its terminating zero and zeros after it. Null gives 0.
u32 zScenePathToID(const char* path);
