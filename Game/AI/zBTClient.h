// A behaviour client: one behaviour run for one owner (an NPC, an AI player,
// a trainer). Here are the parts its running tasks use: the interpreter that
// runs them, the blackboard the nodes read and write, and the builders that
// turn leaf records into actions and conditions. The tree set, the event
// observers and the client's own operations (set-up, start, update, reset,
// exit) join it with the behaviour clients.
//
//   zBTClient client;
//   client.interpreter.Setup(1024, 256);
//   client.interpreter.client = &client;
//   client.blackboard.Init(256);
//   client.actionBuilder = &myActionBuilder;
//   client.conditionBuilder = &myConditionBuilder;
#pragma once

#include "Game/AI/zBTInterpreter.h"
#include "Game/AI/zBlackboard.h"

class zBTActionBuilder;
class zBTConditionBuilder;

class zBTClient {
 public:
  zBTClient() = default;
  zBTClient(const zBTClient&) = delete;
  zBTClient& operator=(const zBTClient&) = delete;

  zBTInterpreter interpreter;
  zBlackboard blackboard;
  zBTActionBuilder* actionBuilder = nullptr;
  zBTConditionBuilder* conditionBuilder = nullptr;
};
