// The plain actions every behaviour tree can use, whatever owns it: the two
// shared constants (Game/AI/zBTAction.h), an event sender, an event waiter
// and two blackboard writers. They reach the world only through their
// client: its owner, its blackboard and its event observers. The sender can
// address the studio's trainer and its two partner characters directly.
//
//   ZBT rows: "Action_SendEvent", "Action_HandleEvent",
//             "Action_WriteToBlackboard", "Action_WriteMathToBlackboard"
//   zBTAction* a = client.actionBuilder->BuildAction(xStrHash("Action_SendEvent"), record);
//   a->Update(dt);   // eTaskState_Complete or eTaskState_Fail, never running
//
// The records are typed leaf records of a tree asset (big-endian, read in
// place); their declarations join the fix-up under their schema type names,
// and tools/BehaviorTreeWriter.h writes them. Main thread only; events reach
// a waiting action synchronously inside the sender's delivery.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/AI/zBTAction.h"
#include "Game/AI/zBTClient.h"

namespace Vuva {

// What "Action_SendEvent" sends to.
enum eEventTargetType : u8 {
  eEventTargetType_Owner = 0,
  eEventTargetType_Variable = 1,
  eEventTargetType_Widget = 2,
  eEventTargetType_Player = 3,
  eEventTargetType_Trainer = 4,
  eEventTargetType_NPCsNearby = 5,
  eEventTargetType_GirlLeft = 6,
  eEventTargetType_GirlRight = 7,
};

// The record of "Action_SendEvent" (24 bytes). The target union's member is
// chosen by EventTargetType: a variable key, a widget uid, a player number
// (only 0 is served) or a range around the owner; the trainer and partner
// members carry a flag nobody reads.
struct Action_SendEvent {
  union {
    BE<u32> VariableName;
    BE<u64> Widget;
    BE<u32> Player;
    BE<float> Range;
    u8 Default;
    u8 target[8];
  };
  u8 EventTargetType;  // eEventTargetType
  u8 pad[3];
  Schema::TypedSlot DestEvent;  // type: the event id; v: its parameters, or none
  u8 pad2[4];
};
static_assert(sizeof(Action_SendEvent) == 24 && offsetof(Action_SendEvent, EventTargetType) == 8 &&
              offsetof(Action_SendEvent, DestEvent) == 12);

// The record of "Action_HandleEvent" (24 bytes).
struct Action_HandleEvent {
  Schema::TypedSlot Event;     // type: the event waited for; v is not read
  BE<u32> SenderVariable;      // receives the sender, or 0
  BE<u32> DataVariable;        // receives the first parameter or the whole event, or 0
  BE<u32> DataVariable2;       // receives the next parameter, or 0
  u8 SkipOtherHandlersIfHandled;
  u8 pad[3];
};
static_assert(sizeof(Action_HandleEvent) == 24 && offsetof(Action_HandleEvent, SenderVariable) == 8 &&
              offsetof(Action_HandleEvent, SkipOtherHandlersIfHandled) == 20);

enum eModeType : u32 { eModeType_Value = 0, eModeType_Variable = 1 };
enum eDataType : u32 { eDataType_Integer = 0, eDataType_Float = 1 };

// An operand: a literal of a data type, or a blackboard variable (12 bytes).
struct ValueOrBlackBoardNumberStruct {
  BE<u32> mode;  // eModeType
  union {
    struct {
      BE<u32> type;  // eDataType
      union {
        BE<s32> Integer;
        BE<float> Float;
      };
    } _Value;
    struct {
      BE<u32> VariableName;
    } _Variable;
    u8 rest[8];
  };
};
static_assert(sizeof(ValueOrBlackBoardNumberStruct) == 12);

enum eMathOperation : u32 {
  eMathOperation_Add = 0,
  eMathOperation_Subtract = 1,
  eMathOperation_Multiply = 2,
  eMathOperation_Divide = 3,
};

// The record of "Action_WriteMathToBlackboard" (32 bytes).
struct Action_WriteMathToBlackboard {
  BE<u32> DestinationVariable;
  BE<u32> Operation;  // eMathOperation
  ValueOrBlackBoardNumberStruct Argument1;
  ValueOrBlackBoardNumberStruct Argument2;
};
static_assert(sizeof(Action_WriteMathToBlackboard) == 32 && offsetof(Action_WriteMathToBlackboard, Argument2) == 20);

extern const Schema::Record kAction_SendEventRecord;
extern const Schema::Record kAction_HandleEventRecord;
extern const Schema::Record kValueOrBlackBoardNumberStructRecord;
extern const Schema::Record kAction_WriteMathToBlackboardRecord;

}  // namespace Vuva

class zBTActionSendEvent : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override;
  // Sends once: eTaskState_Complete, or eTaskState_Fail with no target.
  eTaskState Update(float dt) override;
};

class zBTActionHandleEvent : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override;
  // Registers the observer with the client; the task is suspended.
  void Begin() override;
  // returnStatus: suspended until a matching event, then complete.
  eTaskState Update(float dt) override;
  // Unregisters the observer.
  void Cleanup() override;
  bool NeedsResumeCallback() override { return true; }

  // The client's call for every event its owner receives: false (nothing
  // changed) for another event; else the sender and parameters go into the
  // record's variables, the task wakes, and the answer is the record's
  // SkipOtherHandlersIfHandled.
  bool ReceiveEvent(xBase* from, unsigned int event, Vuva::EventAny* params);
  // Copies the parameter at cursor (a byte offset into params) into the
  // variable by its type: a vector takes 12 bytes, a uid 8, an integer 4;
  // the cursor moves past what was read. A variable of 0, missing or of
  // another type reads nothing.
  void WriteParamToBlackboard(unsigned int variable, const Vuva::EventAny* params, u32& cursor);

  eTaskState returnStatus = eTaskState_Unknown;
  zBTClient::EventObserver eventObserver;
};

class zBTActionWriteToBlackboard : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override;
  // The record to the blackboard's data-driven write: complete when it
  // succeeds, fail otherwise.
  eTaskState Update(float dt) override;
};

class zBTActionWriteMathToBlackboard : public zBTActionBaseFamily {
 public:
  using Arg = Vuva::ValueOrBlackBoardNumberStruct;

  u32 GetTypeID() const override;
  // Integer arithmetic for an integer destination with two integer
  // operands, float arithmetic for a float destination; a division by zero
  // gives 0. Any other destination fails and writes nothing.
  eTaskState Update(float dt) override;

  // The operand readers. The getters answer whether they produced a value
  // (the output is left alone when not).
  static bool IsVariableInt(u32 name, const zBlackboard& blackboard);
  static bool IsVariableFloat(u32 name, const zBlackboard& blackboard);
  static bool IsArgumentInt(const Arg& arg, const zBlackboard& blackboard);
  static bool IsArgumentFloat(const Arg& arg, const zBlackboard& blackboard);
  static bool GetArgInt(const Arg& arg, int& out, const zBlackboard& blackboard);
  static bool GetArgInt(const Arg& arg, float& out, const zBlackboard& blackboard);
  static bool GetArgFloat(const Arg& arg, float& out, const zBlackboard& blackboard);
};
