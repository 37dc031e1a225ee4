/*
 * Expands the shared key list twice, first into the hashed key globals and then into a lookup
 * table of their addresses and names in the same order.
 */
#include "Game/AI/zBlackboardKeys.h"

#include "Core/x/xString.h"

#define Z_BLACKBOARD_KEY_DEFINE(global, name) u32 global = xStrHash(name);
Z_BLACKBOARD_KEYS(Z_BLACKBOARD_KEY_DEFINE)
#undef Z_BLACKBOARD_KEY_DEFINE

#define Z_BLACKBOARD_KEY_ENTRY(global, name) {&global, #global, name},
const zBlackboardKeyName kBlackboardKeyNames[] = {Z_BLACKBOARD_KEYS(Z_BLACKBOARD_KEY_ENTRY)};
#undef Z_BLACKBOARD_KEY_ENTRY

const int kBlackboardKeyCount = static_cast<int>(sizeof kBlackboardKeyNames / sizeof kBlackboardKeyNames[0]);
