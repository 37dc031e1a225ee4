// The events of a scene's life that every object of the scene receives: the
// xStrHash of each event's name.
//
//   zSceneSendEventToAll(zSceneEvent::SceneBegin, FE_NO);
#pragma once

#include "Platform/Types.h"

namespace zSceneEvent {
constexpr u32 PreSceneBegin = 0x9C6A5D64;
constexpr u32 SceneBegin = 0xD576CA21;
constexpr u32 RoomBegin = 0xD9B20356;
constexpr u32 SceneEnter = 0x0B580CF4;
constexpr u32 LevelBegin = 0xB0D341ED;
constexpr u32 SceneReset = 0xEE555197;
constexpr u32 RoomEnd = 0xF4280838;
constexpr u32 SceneEnd = 0x2DE3146B;
constexpr u32 SceneExit = 0x7B3613FE;
}  // namespace zSceneEvent
