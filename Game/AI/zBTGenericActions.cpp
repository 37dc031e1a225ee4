/*
 * Implements the four generic leaf actions, together with the schema tables for their records and
 * the rows that make them buildable by name. Each action reads its record in place through
 * actionAsset and reaches the blackboard and owner through btClient. Sending and writing finish
 * within one Update; waiting registers an observer in Begin, stays suspended until ReceiveEvent
 * has stored the event's data and woken the task, and drops the observer in Cleanup. Blackboard
 * variable types steer much of the work: how a target is looked up, how many parameter bytes are
 * taken, and whether arithmetic runs on integers or floats.
 */
#include "Game/AI/zBTGenericActions.h"

#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/App/zServices.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Scene/zEvent.h"

#include <algorithm>
#include <type_traits>

namespace Vuva {

namespace {

// The target union is listed as its raw eight bytes, because EventTargetType decides which member
// is live; Update then reads that member through its big-endian type.
constinit const Schema::Field kSendEventFields[] = {
    SCHEMA_VALUE(Action_SendEvent, target),
    SCHEMA_VALUE(Action_SendEvent, EventTargetType),
    SCHEMA_SLOT(Action_SendEvent, DestEvent),
};
constinit const Schema::Field kHandleEventFields[] = {
    SCHEMA_SLOT(Action_HandleEvent, Event),
    SCHEMA_VALUE(Action_HandleEvent, SenderVariable),
    SCHEMA_VALUE(Action_HandleEvent, DataVariable),
    SCHEMA_VALUE(Action_HandleEvent, DataVariable2),
    SCHEMA_VALUE(Action_HandleEvent, SkipOtherHandlersIfHandled),
};
constinit const Schema::Field kNumberFields[] = {
    SCHEMA_VALUE(ValueOrBlackBoardNumberStruct, mode),
    SCHEMA_VALUE(ValueOrBlackBoardNumberStruct, rest),
};

}  // namespace

constinit const Schema::Record kAction_SendEventRecord =
    SCHEMA_RECORD(Action_SendEvent, "Action_SendEvent", kSendEventFields, 4);
constinit const Schema::Record kAction_HandleEventRecord =
    SCHEMA_RECORD(Action_HandleEvent, "Action_HandleEvent", kHandleEventFields, 4);
// Embedded twice in the math record as its operands; it is no leaf record itself, so it gets no
// registration below.
constinit const Schema::Record kValueOrBlackBoardNumberStructRecord =
    SCHEMA_RECORD(ValueOrBlackBoardNumberStruct, "ValueOrBlackBoardNumberStruct", kNumberFields, 4);

namespace {

constinit const Schema::Field kWriteMathFields[] = {
    SCHEMA_VALUE(Action_WriteMathToBlackboard, DestinationVariable),
    SCHEMA_VALUE(Action_WriteMathToBlackboard, Operation),
    SCHEMA_EMBED(Action_WriteMathToBlackboard, Argument1, kValueOrBlackBoardNumberStructRecord),
    SCHEMA_EMBED(Action_WriteMathToBlackboard, Argument2, kValueOrBlackBoardNumberStructRecord),
};

}  // namespace

constinit const Schema::Record kAction_WriteMathToBlackboardRecord =
    SCHEMA_RECORD(Action_WriteMathToBlackboard, "Action_WriteMathToBlackboard", kWriteMathFields, 4);

SCHEMA_REGISTER(kAction_SendEventRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAction_HandleEventRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAction_WriteMathToBlackboardRecord, Schema::kWmlCase);
// The data-driven write's leaf carries the blackboard's own record.
SCHEMA_REGISTER_AS(kBlackboardWritePayloadRecord, "Action_WriteToBlackboard", Schema::kWmlCase);

}  // namespace Vuva

// The name is spelled alike in the schema record, this row and GetTypeID; renaming an action means
// changing all three.
ZBT_ACTION_TYPE("Action_SendEvent", zBTCreateAction<zBTActionSendEvent>);
ZBT_ACTION_TYPE("Action_HandleEvent", zBTCreateAction<zBTActionHandleEvent>);
ZBT_ACTION_TYPE("Action_WriteToBlackboard", zBTCreateAction<zBTActionWriteToBlackboard>);
ZBT_ACTION_TYPE("Action_WriteMathToBlackboard", zBTCreateAction<zBTActionWriteMathToBlackboard>);

u32 zBTActionSendEvent::GetTypeID() const {
  static const u32 id = xStrHash("Action_SendEvent");
  return id;
}
u32 zBTActionHandleEvent::GetTypeID() const {
  static const u32 id = xStrHash("Action_HandleEvent");
  return id;
}
u32 zBTActionWriteToBlackboard::GetTypeID() const {
  static const u32 id = xStrHash("Action_WriteToBlackboard");
  return id;
}
u32 zBTActionWriteMathToBlackboard::GetTypeID() const {
  static const u32 id = xStrHash("Action_WriteMathToBlackboard");
  return id;
}

// --- Send event ---------------------------------------------------------------------------

namespace {

// The bytes a record of a loaded tree may be read for: no further than the
// end of the tree's blob. A record in no loaded tree (one built in code) is
// read for an event's whole parameter block.
u32 LoadedBytesFrom(const void* record) {
  u32 avail = Vuva::EventAny::kCapacity;
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!record || !mgr || !mgr->typeTrees || Util::RTTID_BehaviorTree >= Util::g_rttidMaxType) return avail;
  const auto* at = static_cast<const u8*>(record);
  World::EntityManager::TypeTree::Iterator it;
  for (mgr->typeTrees[Util::RTTID_BehaviorTree].Begin(it); *it; ++it) {
    const auto* blob = static_cast<const u8*>((*it)->BlobData());
    // A size that is not positive counts as an empty blob instead of wrapping to a huge unsigned
    // one.
    const u32 size = (*it)->blobSize > 0 ? static_cast<u32>((*it)->blobSize) : 0;
    // In a blob of 1,000 bytes, a record at offset 990 may be read for 10 bytes at most, and one
    // exactly at the end for 0.
    if (blob && at >= blob && at <= blob + size) return std::min(avail, static_cast<u32>(blob + size - at));
  }
  return avail;
}

// The target a blackboard variable names; fail is set for a uid of zero.
xBase* VariableTarget(const zBlackboard& bb, u32 key, bool& fail) {
  switch (bb.GetVariableType(key)) {
    case eVarType_xBasePtr: {
      xBase* b = nullptr;
      bb.Read(key, b);
      return b;
    }
    // Each pointer is read into a local of its own type and converted to xBase* on return, so the
    // compiler can apply any base-class offset.
    case eVarType_xMovePointPtr: {
      xMovePoint* m = nullptr;
      bb.Read(key, m);
      return m;
    }
    case eVarType_zPlayerPtr: {
      zNetPlayer* p = nullptr;
      bb.Read(key, p);
      return p;
    }
    case eVarType_UID: {
      Vuva::uid id = 0;
      bb.Read(key, id);
      // A zero uid names no object, so the scene lookup is skipped and the caller fails through
      // the flag.
      if (id == 0) {
        fail = true;
        return nullptr;
      }
      return zSceneFindObject(id);
    }
    default:
      return nullptr;
  }
}

}  // namespace

eTaskState zBTActionSendEvent::Update(float) {
  const auto* rec = reinterpret_cast<const Vuva::Action_SendEvent*>(actionAsset);
  if (!rec || !btClient) return eTaskState_Fail;
  xBase* owner = btClient->GetOwner();
  const u32 event = static_cast<u32>(rec->DestEvent.type.Get());
  // The loaded parameters as an event's parameter block.
  const void* record = rec->DestEvent.v.Get();
  Vuva::EventAny params(record, LoadedBytesFrom(record));
  // Receivers get a null block when the record carries no parameters; ReceiveEvent below relies on
  // that to tell such events apart.
  Vuva::EventAny* p = record ? &params : nullptr;

  xBase* target = nullptr;
  switch (rec->EventTargetType) {
    case Vuva::eEventTargetType_Owner:
      target = owner;
      break;
    case Vuva::eEventTargetType_Variable: {
      bool fail = false;
      target = VariableTarget(btClient->blackboard, rec->VariableName, fail);
      if (fail) return eTaskState_Fail;
      break;
    }
    case Vuva::eEventTargetType_Widget:
      target = zSceneFindObject(static_cast<u64>(rec->Widget));
      break;
    case Vuva::eEventTargetType_Player:
      target = rec->Player == 0u ? GetPrimaryPlayer() : nullptr;
      break;
    case Vuva::eEventTargetType_Trainer:
      target = zServices::Fitness().StudioTrainer();
      break;
    case Vuva::eEventTargetType_GirlLeft:
      target = zServices::Fitness().GirlLeft();
      break;
    case Vuva::eEventTargetType_GirlRight:
      target = zServices::Fitness().GirlRight();
      break;
    case Vuva::eEventTargetType_NPCsNearby:
      // A broadcast has no single target, so it returns before the target test below and completes
      // whether or not anyone was in range.
      SendEventToAllWithinDistance(owner, 0, event, p, rec->Range, Util::RTTID_NPCGeneric);
      return eTaskState_Complete;
    default:
      break;
  }
  // Catches each case that ended without a target: an unknown target type, a player number other
  // than 0, a lookup that found nothing, or a client without an owner.
  if (!target) return eTaskState_Fail;
  zEntEvent(owner, target, event, p);
  return eTaskState_Complete;
}

// --- Wait for an event --------------------------------------------------------------------

void zBTActionHandleEvent::Begin() {
  // The client is handed the address of this member, so the registration must end before the
  // action's block goes back to the pool; Cleanup sees to that.
  eventObserver = zBTClient::EventObserver::Bind<zBTActionHandleEvent, &zBTActionHandleEvent::ReceiveEvent>(this);
  if (btClient) btClient->RegisterEventObserver(&eventObserver);
  returnStatus = eTaskState_Suspend;
}

// Nothing is polled here: ReceiveEvent changes the status, and the Update after the wake-up
// reports it and ends the task.
eTaskState zBTActionHandleEvent::Update(float) { return returnStatus; }

void zBTActionHandleEvent::Cleanup() {
  if (btClient && eventObserver) btClient->UnregisterEventObserver(&eventObserver);
}

bool zBTActionHandleEvent::ReceiveEvent(xBase* from, unsigned int event, Vuva::EventAny* params) {
  const auto* rec = reinterpret_cast<const Vuva::Action_HandleEvent*>(actionAsset);
  if (!rec || !btClient || event != static_cast<u32>(rec->Event.type.Get())) return false;
  zBlackboard& bb = btClient->blackboard;

  if (const u32 sender = rec->SenderVariable) {
    switch (bb.GetVariableType(sender)) {
      case eVarType_xBasePtr:
        bb.Write(sender, from);
        break;
      case eVarType_zPlayerPtr:
        // A sender that is not a player leaves the variable with its earlier value, and the event
        // still counts as handled.
        if (from && from->baseType == zNetPlayer::kRTTID) {
          if (auto* player = dynamic_cast<zNetPlayer*>(from)) bb.Write(sender, player);
        }
        break;
      default:
        break;
    }
  }

  const u32 data = rec->DataVariable;
  // A whole-event variable takes the id and all parameters together, so DataVariable2 is not
  // filled in this case. An event without parameters is still recorded by its id.
  if (data && bb.GetVariableType(data) == eVarType_zVariableEventData) {
    zVariableEventData whole;
    whole.eventID = event;
    if (params) {
      whole.eventDataBuffer = *params;
      whole.dataPointer = &whole.eventDataBuffer;
    }
    bb.Write(data, whole);
  } else if (params) {
    // An event without a parameter block has nothing to copy.
    u32 cursor = 0;
    // Both calls share the cursor. With a vector and then an integer variable, the first reads
    // bytes 0 to 11 and the second bytes 12 to 15. If DataVariable is 0 the cursor stays at 0, and
    // DataVariable2 receives the first parameter.
    WriteParamToBlackboard(data, params, cursor);
    WriteParamToBlackboard(rec->DataVariable2, params, cursor);
  }

  // The blackboard is written before the status changes and the task wakes, so whatever runs from
  // the callback already finds the event's data and a completed status.
  returnStatus = eTaskState_Complete;
  if (resumeCB) (*resumeCB)();
  return rec->SkipOtherHandlersIfHandled != 0;
}

void zBTActionHandleEvent::WriteParamToBlackboard(unsigned int variable, const Vuva::EventAny* params, u32& cursor) {
  if (!variable || !params || !btClient) return;
  zBlackboard& bb = btClient->blackboard;
  switch (bb.GetVariableType(variable)) {
    case eVarType_xVec3:
      bb.Write(variable, xVec3{params->F32(cursor), params->F32(cursor + 4), params->F32(cursor + 8)});
      cursor += 12;
      break;
    case eVarType_UID:
      bb.Write(variable, static_cast<Vuva::uid>(params->U64(cursor)));
      cursor += 8;
      break;
    case eVarType_S32:
      bb.Write(variable, static_cast<int>(params->S32(cursor)));
      cursor += 4;
      break;
    default:
      break;
  }
}

// --- Blackboard writes --------------------------------------------------------------------

eTaskState zBTActionWriteToBlackboard::Update(float) {
  const auto* rec = reinterpret_cast<const Vuva::BlackboardWritePayload*>(actionAsset);
  return btClient && btClient->blackboard.Write(rec) ? eTaskState_Complete : eTaskState_Fail;
}

// Only the exact type counts as an integer; a uid variable, for one, does not.
bool zBTActionWriteMathToBlackboard::IsVariableInt(u32 name, const zBlackboard& bb) {
  return bb.GetVariableType(name) == eVarType_S32;
}
bool zBTActionWriteMathToBlackboard::IsVariableFloat(u32 name, const zBlackboard& bb) {
  return bb.GetVariableType(name) == eVarType_F32;
}

bool zBTActionWriteMathToBlackboard::IsArgumentInt(const Arg& arg, const zBlackboard& bb) {
  switch (static_cast<u32>(arg.mode)) {
    case Vuva::eModeType_Value:
      return arg._Value.type == Vuva::eDataType_Integer;
    case Vuva::eModeType_Variable:
      return IsVariableInt(arg._Variable.VariableName, bb);
    default:
      return false;
  }
}

bool zBTActionWriteMathToBlackboard::IsArgumentFloat(const Arg& arg, const zBlackboard& bb) {
  switch (static_cast<u32>(arg.mode)) {
    case Vuva::eModeType_Value:
      return arg._Value.type == Vuva::eDataType_Float;
    case Vuva::eModeType_Variable:
      return IsVariableFloat(arg._Variable.VariableName, bb);
    default:
      return false;
  }
}

bool zBTActionWriteMathToBlackboard::GetArgInt(const Arg& arg, int& out, const zBlackboard& bb) {
  switch (static_cast<u32>(arg.mode)) {
    case Vuva::eModeType_Value:
      // The type tag must match before the union is read: the float 1.0 taken as an integer would
      // come out as 1065353216.
      if (arg._Value.type != Vuva::eDataType_Integer) return false;
      out = arg._Value.Integer;
      return true;
    case Vuva::eModeType_Variable:
      return bb.Read(arg._Variable.VariableName, out);
    default:
      return false;
  }
}

bool zBTActionWriteMathToBlackboard::GetArgInt(const Arg& arg, float& out, const zBlackboard& bb) {
  int v = 0;
  if (!GetArgInt(arg, v, bb)) return false;
  // Floats hold whole numbers exactly only up to 2^24, so 16777217 becomes 16777216 here.
  out = static_cast<float>(v);
  return true;
}

bool zBTActionWriteMathToBlackboard::GetArgFloat(const Arg& arg, float& out, const zBlackboard& bb) {
  switch (static_cast<u32>(arg.mode)) {
    case Vuva::eModeType_Value:
      if (arg._Value.type != Vuva::eDataType_Float) return false;
      out = arg._Value.Float;
      return true;
    case Vuva::eModeType_Variable:
      return bb.Read(arg._Variable.VariableName, out);
    default:
      return false;
  }
}

namespace {

// The four operations; anything else gives 0. Integer arithmetic wraps as
// the console's registers do, and the one quotient that does not fit
// (INT_MIN / -1) wraps likewise instead of trapping. A division by zero
// gives 0.
template <class T>
T Arithmetic(u32 op, T a, T b) {
  // Signed overflow is undefined in C++, so the sums and products are formed in the unsigned type
  // and cast back.
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    if (op == Vuva::eMathOperation_Add) return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    if (op == Vuva::eMathOperation_Subtract) return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    if (op == Vuva::eMathOperation_Multiply) return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
    // Dividing by -1 is done as a negation: 7 gives -7, and INT_MIN gives INT_MIN again.
    if (op == Vuva::eMathOperation_Divide && b == -1) return static_cast<T>(U{0} - static_cast<U>(a));
  } else {
    if (op == Vuva::eMathOperation_Add) return a + b;
    if (op == Vuva::eMathOperation_Subtract) return a - b;
    if (op == Vuva::eMathOperation_Multiply) return a * b;
  }
  // Integers truncate toward zero, so -7 / 2 is -3. The zero test also keeps infinities and NaN
  // from a zero divisor off the blackboard.
  if (op == Vuva::eMathOperation_Divide) return b == T{0} ? T{0} : a / b;
  return T{0};
}

}  // namespace

eTaskState zBTActionWriteMathToBlackboard::Update(float) {
  const auto* rec = reinterpret_cast<const Vuva::Action_WriteMathToBlackboard*>(actionAsset);
  if (!rec || !btClient) return eTaskState_Fail;
  zBlackboard& bb = btClient->blackboard;
  const u32 dest = rec->DestinationVariable;
  const u32 op = rec->Operation;
  const Arg& a1 = rec->Argument1;
  const Arg& a2 = rec->Argument2;
  // All three must be integers. The type checks come first, which is why the getters' answers are
  // not tested; an operand that still yields nothing counts as 0.
  if (IsVariableInt(dest, bb) && IsArgumentInt(a1, bb) && IsArgumentInt(a2, bb)) {
    int x = 0, y = 0;
    GetArgInt(a1, x, bb);
    GetArgInt(a2, y, bb);
    bb.Write(dest, Arithmetic(op, x, y));
    return eTaskState_Complete;
  }
  if (IsVariableFloat(dest, bb)) {
    float x = 0.0f, y = 0.0f;
    // Each operand is tried as a float, then as an integer converted to float; if neither works it
    // stays 0. Conversion precedes the operation, so integers 7 and 2 divide to 3.5 here but to 3
    // for an integer destination.
    if (!(IsArgumentFloat(a1, bb) && GetArgFloat(a1, x, bb))) GetArgInt(a1, x, bb);
    if (!(IsArgumentFloat(a2, bb) && GetArgFloat(a2, y, bb))) GetArgInt(a2, y, bb);
    bb.Write(dest, Arithmetic(op, x, y));
    return eTaskState_Complete;
  }
  // An integer destination with a float operand also ends here: the result is never rounded to
  // fit.
  return eTaskState_Fail;
}
