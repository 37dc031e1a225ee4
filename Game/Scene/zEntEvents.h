// The event ids that game entities and players receive and send.
//
//   switch (event) { case zEntEvents::AnimPlay: ... }
//   const char* name = zEntEventName(zEntEvents::Kill);   // "Kill"
#pragma once

#include "Platform/Types.h"

namespace zEntEvents {
#define ZEVENT(name, id) constexpr u32 name = id;
#include "Game/Scene/zEntEventList.h"
#undef ZEVENT
}  // namespace zEntEvents

// The identifier of one of these events, or null.
const char* zEntEventName(u32 id);
