/*
 * Turns authored commands into blackboard orders for an AI player. A human entering a zone makes
 * the command active on its player; from then on Update picks the first action set whose
 * conditions all hold and sends that set's first action. CommandDone moves the set on by one
 * action, and past the last one the idle order is sent. Actions only write blackboard variables,
 * so the movement itself is left to whatever reads them.
 */
#include "Game/Player/zPlayerAICommand.h"

#include "Core/x/xEnt.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zTrigger.h"
#include "Game/World/zDirection.h"

namespace Vuva {

namespace {
constinit const Schema::Field kActionSetRefFields[] = {
    SCHEMA_POINTER(PlayerAICommandActionSetRef, set, Schema::Opaque(4)),
};
constinit const Schema::Record kActionSetRefRecord =
    SCHEMA_RECORD(PlayerAICommandActionSetRef, "PlayerAICommandActionSetRef", kActionSetRefFields, 4);

// CommandActionSets is an array whose items are described by kActionSetRefRecord, so that record
// has to be defined above this table.
constinit const Schema::Field kCommandFields[] = {
    SCHEMA_EMBED(PlayerAICommand, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerAICommand, TriggeredByYorm),
    SCHEMA_VALUE(PlayerAICommand, TriggeredByFendrik),
    SCHEMA_VALUE(PlayerAICommand, TriggeredByZuq),
    SCHEMA_VALUE(PlayerAICommand, TriggeredByBasko),
    SCHEMA_VALUE(PlayerAICommand, SendTo),
    SCHEMA_VALUE(PlayerAICommand, Trigger),
    SCHEMA_ARRAY(PlayerAICommand, CommandActionSets, Schema::Items(kActionSetRefRecord)),
};
constinit const Schema::Field kGroupFields[] = {
    SCHEMA_EMBED(PlayerAICommandGroup, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerAICommandGroup, Trigger),
    SCHEMA_ARRAY(PlayerAICommandGroup, Commands, Schema::Data(8, {}, 8)),
};
}  // namespace

constinit const Schema::Record kPlayerAICommandRecord =
    SCHEMA_RECORD(PlayerAICommand, "PlayerAICommand", kCommandFields, 8);
constinit const Schema::Record kPlayerAICommandGroupRecord =
    SCHEMA_RECORD(PlayerAICommandGroup, "PlayerAICommandGroup", kGroupFields, 8);
SCHEMA_REGISTER(kPlayerAICommandRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kPlayerAICommandGroupRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* PlayerAICommand::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zPlayerAICommand, PlayerAICommand>(handle, asset);
}

World::Entity* PlayerAICommandGroup::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zPlayerAICommandGroup, PlayerAICommandGroup>(handle, asset);
}

// Constructing these static objects ties each type id to its Create function, so nothing here has
// to call a registration step.
static const Util::RTTID_Registrar gCommandRegistrar(Util::RTTID_PlayerAICommand, nullptr, &PlayerAICommand::Create);
static const Util::RTTID_Registrar gCommandGroupRegistrar(Util::RTTID_PlayerAICommandGroup, nullptr,
                                                          &PlayerAICommandGroup::Create);

}  // namespace Vuva

namespace {

zBlackboard* BlackboardOf(zNetCommonPlayer* player) { return player ? &player->playerAI.blackboard : nullptr; }

// The asset must begin with an eight-byte id, which is all that is read here. A null asset gives
// id 0.
u64 FirstUid(const void* asset) { return asset ? static_cast<const BE<u64>*>(asset)->Get() : 0; }

}  // namespace

void zPlayerAIMarkerPlace(xBase* marker, xVec3* location, xVec3* direction) {
  *location = {0, 0, 0};
  *direction = {0, 0, 0};
  if (!marker) return;
  zDirectionGetLocation(marker, *location);
  zDirectionGetDirection(marker, *direction);
}

// --- Actions --------------------------------------------------------------------------------------

void CommandActionIdle::Execute() {
  if (zBlackboard* bb = BlackboardOf(thePlayer)) bb->Write<int>(PLAYERAI_VAR_COMMAND, ePlayerAICommand_Idle);
}

void CommandActionToMarker::Execute() {
  zBlackboard* bb = BlackboardOf(thePlayer);
  if (!bb) return;
  xVec3 location, facing;
  // The marker is read at each execution, not at Setup, so a marker that has moved gives its
  // present place. The command number follows last, once destination and facing are stored.
  zPlayerAIMarkerPlace(direction, &location, &facing);
  bb->Write<xVec3>(PLAYERAI_VAR_CURR_DEST, location);
  bb->Write<xVec3>(PLAYERAI_VAR_FACING, facing);
  bb->Write<int>(PLAYERAI_VAR_COMMAND, command);
}

// The lookup is done once and the plain pointer kept, so the scene object has to outlive this
// action.
void CommandActionToMarker::Setup(const void* asset) { direction = zSceneFindObject(FirstUid(asset)); }

CommandActionMoveTo::CommandActionMoveTo() : CommandActionToMarker(ePlayerAICommand_MoveTo) {}
CommandActionJumpTo::CommandActionJumpTo() : CommandActionToMarker(ePlayerAICommand_JumpTo) {}

// --- Conditions -----------------------------------------------------------------------------------

bool CommandConditionCheckInTrigger::_Evaluate() {
  // The player is looked up by name at every evaluation, so no stale pointer is kept; while there
  // is none, the condition is false.
  zNetCommonPlayer* p = GetPlayerByName(nullptr, playerName);
  // The trigger keeps who is inside; its volume answers for it here.
  return p && trigger && zTriggerContains(trigger, p->GetPosition());
}

void CommandConditionCheckInTrigger::_Setup(const void* asset) { trigger = zSceneFindObject(FirstUid(asset)); }

bool CommandConditionCheckPlayerMount::_Evaluate() {
  zNetCommonPlayer* p = GetPlayerByName(nullptr, playerName);
  if (!p || !p->floor_object.pointer) return false;
  // The floor pointer carries no type of its own, so its kind is checked before the cast to xBase.
  // Other kinds of floor never match.
  if (p->floor_object.type != FLOOR_XBASE && p->floor_object.type != FLOOR_XENT) return false;
  return static_cast<const xBase*>(p->floor_object.pointer)->id == objectID;
}

void CommandConditionCheckPlayerMount::_Setup(const void* asset) { objectID = FirstUid(asset); }

// --- Sets -----------------------------------------------------------------------------------------

bool CommandActionSet::Qualifies() {
  // Stops at the first condition that fails. A set without conditions qualifies at once, which
  // makes it a fallback when placed last; placed earlier, it hides every set after it.
  for (s32 i = 0; i < conditionCount; ++i) {
    if (!conditions[i]->Holds()) return false;
  }
  return true;
}

void CommandActionSet::SendCommand() {
  // With two actions, indices 0 and 1 execute them and index 2 or higher sends idle. An empty set
  // idles from the start.
  if (currentAction < actionCount)
    actions[currentAction]->Execute();
  else
    idleAction.Execute();
}

// --- Commands -------------------------------------------------------------------------------------

zPlayerAICommand::zPlayerAICommand(World::EntityHandleBase* handle, const Vuva::PlayerAICommand* a)
    : World::xJQEntity(handle), asset(a) {
  observer = {};
  if (a) xBaseInit(this, &a->base);
}

void zPlayerAICommand::Update(float) {
  // Lower indices win. If set 2 is running and set 0 begins to qualify, set 0 starts at its first
  // action; when set 0 stops qualifying, set 2 starts over from its own first action. When no set
  // qualifies, activeSet and the last order stay as they are.
  for (s32 i = 0; i < actionSetCount; ++i) {
    CommandActionSet* set = actionSets[i];
    if (!set->Qualifies()) continue;
    // The running set is left alone; without this return its first action would be sent again
    // every frame and CommandDone could make no progress.
    if (i == activeSet) return;
    set->currentAction = 0;
    set->SendCommand();
    activeSet = i;
    return;
  }
}

void zPlayerAICommand::CommandDone() {
  // Without a valid active set there is no action to advance, so the call does nothing.
  if (activeSet < 0 || activeSet >= actionSetCount) return;
  CommandActionSet* set = actionSets[activeSet];
  ++set->currentAction;
  set->SendCommand();
}

bool zPlayerAIIsHumanEntering(u32 event, xBase* object) {
  if (!object || object->baseType != kBaseTypePlayer || event != zPlayerAICommand::kPlayerEntersEvent) return false;
  // The base type alone does not prove the class, so the cast is checked at run time; callers may
  // rely on a true result to cast to zNetPlayer.
  const auto* player = dynamic_cast<const zNetPlayer*>(object);
  return player && !player->IsAI();
}

void zPlayerAICommand::ZoneCallback(u32 event, xBase* object) {
  if (!thePlayer || !zPlayerAIIsHumanEntering(event, object)) return;
  const ePlayerName name = static_cast<zNetPlayer*>(object)->GetPlayerName();
  // Each player name owns one bit: name 2 tests mask 4. The command goes to thePlayer, not to the
  // human who entered, and a further accepted entry starts it again.
  if (triggeredBy & (1u << name)) thePlayer->playerAI.SetAICommand(this);
}

zPlayerAICommandGroup::zPlayerAICommandGroup(World::EntityHandleBase* handle, const Vuva::PlayerAICommandGroup* a)
    : World::xJQEntity(handle), asset(a) {
  observer = {};
  // As with the single command, the base is initialised only when there is an asset to take it
  // from.
  if (a) xBaseInit(this, &a->base);
}

void zPlayerAICommandGroup::ZoneCallback(u32 event, xBase* object) { (void)zPlayerAIIsHumanEntering(event, object); }
