// The blackboard keys the code names: each a global holding the xStrHash of
// a fixed name, computed during static construction. The NPC keys, the
// AI-player keys and TUNABLE_IDEAL_ATTACK_RANGE hash their own names; the
// programme layer's behaviour keys hash "NewBehaviorID" and "HasNewBehavior"
// (so the player's and the trainers' keys are one key each).
//
//   blackboard->Write(PLAYER_VAR_GOTO_BEHAVIOR, treeUid);
#pragma once

#include "Platform/Types.h"

// X(global, hashed name)
#define Z_BLACKBOARD_KEYS(X)                                                                    \
  X(NPC_VAR_LOCKED_PLAYER, "NPC_VAR_LOCKED_PLAYER")                                             \
  X(NPC_VAR_SPECIAL_ABILITY_PLAYER, "NPC_VAR_SPECIAL_ABILITY_PLAYER")                           \
  X(NPC_VAR_MELEE_PLAYER, "NPC_VAR_MELEE_PLAYER")                                               \
  X(NPC_VAR_CURRENT_PLAYER, "NPC_VAR_CURRENT_PLAYER")                                           \
  X(NPC_VAR_CURRENT_DESTINATION, "NPC_VAR_CURRENT_DESTINATION")                                 \
  X(NPC_VAR_TARGET_MP, "NPC_VAR_TARGET_MP")                                                     \
  X(NPC_VAR_FINAL_MP, "NPC_VAR_FINAL_MP")                                                       \
  X(NPC_VAR_HIT_EVENT_RECEIVED, "NPC_VAR_HIT_EVENT_RECEIVED")                                   \
  X(NPC_VAR_NEXT_TARGET_MP, "NPC_VAR_NEXT_TARGET_MP")                                           \
  X(NPC_VAR_PATH_SHIFT_PERCENT, "NPC_VAR_PATH_SHIFT_PERCENT")                                   \
  X(NPC_VAR_ROTATE_TO_FACE_POS, "NPC_VAR_ROTATE_TO_FACE_POS")                                   \
  X(NPC_VAR_HOVER_HEIGHT, "NPC_VAR_HOVER_HEIGHT")                                               \
  X(NPC_VAR_FLEE_POS, "NPC_VAR_FLEE_POS")                                                       \
  X(NPC_VAR_FLEE_DIR, "NPC_VAR_FLEE_DIR")                                                       \
  X(NPC_VAR_THREAT_RATING, "NPC_VAR_THREAT_RATING")                                             \
  X(NPC_VAR_DETECTS_STEALTH, "NPC_VAR_DETECTS_STEALTH")                                         \
  X(NPC_VAR_STEALTH, "NPC_VAR_STEALTH")                                                         \
  X(NPC_VAR_IN_COVER, "NPC_VAR_IN_COVER")                                                       \
  X(NPC_VAR_COVER_SPOT, "NPC_VAR_COVER_SPOT")                                                   \
  X(NPC_VAR_DESTROYS_DESTRUCTIBLES_ON_COLLISION, "NPC_VAR_DESTROYS_DESTRUCTIBLES_ON_COLLISION") \
  X(TUNABLE_IDEAL_ATTACK_RANGE, "TUNABLE_IDEAL_ATTACK_RANGE")                                   \
  X(NPC_VAR_DECLUMPING_PUSH_RANGE, "NPC_VAR_DECLUMPING_PUSH_RANGE")                             \
  X(NPC_VAR_DECLUMPING_FORCE, "NPC_VAR_DECLUMPING_FORCE")                                       \
  X(NPC_VAR_DECLUMPING_ENABLED, "NPC_VAR_DECLUMPING_ENABLED")                                   \
  X(NPC_VAR_NEED_COMBAT_CLEANUP, "NPC_VAR_NEED_COMBAT_CLEANUP")                                 \
  X(NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, "NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP")             \
  X(NPC_VAR_HIT_COUNT, "NPC_VAR_HIT_COUNT")                                                     \
  X(PLAYERAI_VAR_CURR_DEST, "PLAYERAI_VAR_CURR_DEST")                                           \
  X(PLAYERAI_VAR_FACING, "PLAYERAI_VAR_FACING")                                                 \
  X(PLAYERAI_VAR_COMMAND, "PLAYERAI_VAR_COMMAND")                                               \
  X(PLAYERAI_VAR_INTERACTION, "PLAYERAI_VAR_INTERACTION")                                       \
  X(PLAYERAI_VAR_START_FOLLOW_DIST, "PLAYERAI_VAR_START_FOLLOW_DIST")                           \
  X(PLAYERAI_VAR_STOP_FOLLOW_DIST, "PLAYERAI_VAR_STOP_FOLLOW_DIST")                             \
  X(PLAYER_VAR_GOTO_BEHAVIOR, "NewBehaviorID")                                                  \
  X(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, "HasNewBehavior")                                            \
  X(TRAINERAI_VAR_GOTO_BEHAVIOR, "NewBehaviorID")                                               \
  X(TRAINERAI_VAR_GOTO_BEHAVIOR_FLAG, "HasNewBehavior")

// Turns one row of the list into a declaration and drops the hashed name: the NPC_VAR_HIT_COUNT
// row becomes extern u32 NPC_VAR_HIT_COUNT. The definitions and the name table expand the same
// list, so a new key needs one new row and nothing else. A row added at the end needs a backslash
// on the row before it, or the list stops early.
#define Z_BLACKBOARD_KEY_DECLARE(global, name) extern u32 global;
// These are variables filled at start-up, not compile-time constants, so they cannot serve as case
// labels or template arguments. A static constructor in another source file may run before they
// are filled and would then read 0.
Z_BLACKBOARD_KEYS(Z_BLACKBOARD_KEY_DECLARE)
#undef Z_BLACKBOARD_KEY_DECLARE

// Every key global with its hashed name, in the order above.
struct zBlackboardKeyName {
  // Holds the address rather than the hash, so an entry does not depend on whether the global was
  // filled before the table. Read through it only after static construction.
  const u32* key;
  // The identifier as spelled in code. It differs from the hashed text for the behaviour keys:
  // PLAYER_VAR_GOTO_BEHAVIOR goes with "NewBehaviorID".
  const char* global;
  // The text that is hashed. It is not unique: "NewBehaviorID" and "HasNewBehavior" each occur
  // twice, so a forward search by text or by hash stops at the player's entry and does not reach
  // the trainer's.
  const char* name;
};
// The array has no size here, so sizeof works on it only where it is defined; loops elsewhere need
// kBlackboardKeyCount.
extern const zBlackboardKeyName kBlackboardKeyNames[];
// Counts rows, not distinct keys: the two shared behaviour names are counted twice.
extern const int kBlackboardKeyCount;
