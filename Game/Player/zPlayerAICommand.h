// AI commands: scene objects that tell an AI-driven player what to do. A
// command holds action sets in priority order; every frame of its player the
// first set whose conditions all hold becomes the active one and sends its
// current action, which writes a command number (1 idle, 2 move to, 4 jump
// to) and, for a move or jump, a direction marker's location and direction
// into the player's AI blackboard. The player's "AI command done" event
// advances the set to its next action, and to idle after the last.
//
//   zPlayerAICommand* c = ...;            // Vuva::PlayerAICommand::Create from its record
//   player->playerAI.SetAICommand(c);     // starts it; the player's frames update it
//
// Commands made from scene data have no action sets (nothing builds them
// from the record): such a command selects nothing and writes nothing. The
// sets, actions and conditions are built in code. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/Delegate.h"
#include "Game/Player/zNetPlayer.h"

class zNetCommonPlayer;

namespace Vuva {

// An entry of a command's action-set list: the offset of an action-set
// record, whose layout nothing reads.
struct PlayerAICommandActionSetRef {
  Pointer32<u8> set;
};

// Record "PlayerAICommand" (40 bytes).
struct PlayerAICommand {
  xBaseAsset base;
  u8 TriggeredByYorm;
  u8 TriggeredByFendrik;
  u8 TriggeredByZuq;
  u8 TriggeredByBasko;
  BE<u32> SendTo;
  BE<u64> Trigger;
  Schema::Array<PlayerAICommandActionSetRef> CommandActionSets;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(PlayerAICommand) == 40 && offsetof(PlayerAICommand, Trigger) == 24 &&
              offsetof(PlayerAICommand, CommandActionSets) == 32);

// Record "PlayerAICommandGroup" (32 bytes).
struct PlayerAICommandGroup {
  xBaseAsset base;
  BE<u64> Trigger;
  Schema::Array<BE<u64>> Commands;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(PlayerAICommandGroup) == 32 && offsetof(PlayerAICommandGroup, Commands) == 24);

extern const Schema::Record kPlayerAICommandRecord;
extern const Schema::Record kPlayerAICommandGroupRecord;

}  // namespace Vuva

// --- Actions of a set -------------------------------------------------------------------------

class CommandAction {
 public:
  virtual ~CommandAction() = default;
  virtual void Execute() {}
  virtual void Setup(const void* /*asset*/) {}

  zNetCommonPlayer* thePlayer = nullptr;
};

// Command number 1.
class CommandActionIdle : public CommandAction {
 public:
  void Execute() override;
};

// A direction marker's location and direction, then the command number.
class CommandActionToMarker : public CommandAction {
 public:
  explicit CommandActionToMarker(s32 number) : command(number) {}
  void Execute() override;
  // The marker: the scene object of the record's first uid.
  void Setup(const void* asset) override;

  xBase* direction = nullptr;
  s32 command;
};

class CommandActionMoveTo : public CommandActionToMarker {
 public:
  CommandActionMoveTo();
};

class CommandActionJumpTo : public CommandActionToMarker {
 public:
  CommandActionJumpTo();
};

// --- Conditions of a set ----------------------------------------------------------------------

class CommandCondition {
 public:
  virtual ~CommandCondition() = default;
  virtual bool _Evaluate() = 0;
  virtual void _Setup(const void* /*asset*/) {}
  // _Evaluate, inverted when negate is set.
  bool Holds() { return _Evaluate() != negate; }

  ePlayerName playerName = PLAYER_MENU;
  bool negate = false;
};

// The named player is inside the trigger.
class CommandConditionCheckInTrigger : public CommandCondition {
 public:
  bool _Evaluate() override;
  // The trigger: the scene object of the record's first uid.
  void _Setup(const void* asset) override;

  xBase* trigger = nullptr;
};

// The named player stands on the object objectID.
class CommandConditionCheckPlayerMount : public CommandCondition {
 public:
  bool _Evaluate() override;
  // objectID: the record's first 64-bit field.
  void _Setup(const void* asset) override;

  u64 objectID = 0;
};

// --- Sets, commands and groups ----------------------------------------------------------------

class CommandActionSet {
 public:
  // Every condition holds (none: true).
  bool Qualifies();
  // The action at currentAction, or idle once past the last.
  void SendCommand();

  s32 priority = 0;
  s32 currentAction = 0;
  s32 actionCount = 0;
  s32 conditionCount = 0;
  CommandCondition** conditions = nullptr;
  CommandAction** actions = nullptr;
  CommandActionIdle idleAction;
};

class zPlayerAICommand : public World::xJQEntity {
 public:
  // Sent by a trigger when a player enters it.
  static constexpr u32 kPlayerEntersEvent = 0x8A812DD8;

  zPlayerAICommand(World::EntityHandleBase* handle, const Vuva::PlayerAICommand* asset);

  // The first qualifying set becomes the active one and sends its command
  // (nothing when it is active already or none qualifies).
  void Update(float dt);
  // The next Update picks a set afresh.
  void Start() { activeSet = -1; }
  // The active set's next action.
  void CommandDone();
  // A human player entering the zone makes this the active command of
  // thePlayer's AI when triggeredBy names that player.
  void ZoneCallback(u32 event, xBase* object);

  const Vuva::PlayerAICommand* asset = nullptr;
  u32 triggeredBy = 0;  // bit (1 << ePlayerName)
  u32 sendTo = 0;
  xBase* zone = nullptr;
  Util::DelegateFastP2<void, u32, xBase*> observer;
  zNetCommonPlayer* thePlayer = nullptr;
  s32 actionSetCount = 0;
  s32 activeSet = -1;
  CommandActionSet** actionSets = nullptr;
};

class zPlayerAICommandGroup : public World::xJQEntity {
 public:
  zPlayerAICommandGroup(World::EntityHandleBase* handle, const Vuva::PlayerAICommandGroup* asset);
  // The command's player test, and nothing else.
  void ZoneCallback(u32 event, xBase* object);

  const Vuva::PlayerAICommandGroup* asset = nullptr;
  Util::DelegateFastP2<void, u32, xBase*> observer;
};

// Whether object is a human player entering a zone.
bool zPlayerAIIsHumanEntering(u32 event, xBase* object);

// A direction marker's location and direction vector (each (0, 0, 0) when
// the marker does not answer it).
void zPlayerAIMarkerPlace(xBase* marker, xVec3* location, xVec3* direction);
