/*
 * Passes one owner's behaviour run on to the interpreter, the tree set and the blackboard, and
 * keeps an array of pointers to event observers. SetupClient has to come before StartBehavior,
 * which does nothing until the tree set has a root.
 */
#include "Game/AI/zBTClient.h"

#include "Game/AI/zBTNode.h"
#include "Platform/OS/OS.h"

void zBTClient::SetupInterpreter() { interpreter.Setup(kMaxTasks, kStartsPerUpdate); }

void zBTClient::SetupClient(unsigned long long treeSetID) {
  SetupInterpreter();
  interpreter.client = this;
  // Initialised before the tree set, whose setup is handed this blackboard.
  blackboard.Init(kBlackboardSize);
  treeSet.Setup(treeSetID, &blackboard);
  RegisterVariables();
  eventObserverCount = 0;
}

void zBTClient::Update(float dt) { interpreter.Update(dt); }

bool zBTClient::IsUpdating() { return interpreter.scheduler.updating; }

void zBTClient::Reset() {
  interpreter.Reset();
  blackboard.Reset();
  eventObserverCount = 0;
}

void zBTClient::Exit() {
  interpreter.Exit();
  treeSet.Exit();
  blackboard.Exit();
}

void zBTClient::StartBehavior() {
  if (!treeSet.root) return;
  interpreter.Prepare();
  interpreter.Open(treeSet.root->root, nullptr);
}

bool zBTClient::HandleEvent(xBase* from, unsigned int toEvent, Vuva::EventAny* genericParams) {
  bool handled = false;
  // The count is read again on each pass, so an observer appended by a handler gets this event
  // too.
  for (s32 i = 0; i < eventObserverCount; ++i) {
    if ((*eventObservers[i])(from, toEvent, genericParams)) handled = true;
  }
  return handled;
}

bool zBTClient::RegisterEventObserver(EventObserver* observer) {
  // Searched before the capacity check, so repeating a registration succeeds even with 64
  // observers held.
  for (s32 i = 0; i < eventObserverCount; ++i) {
    if (eventObservers[i] == observer) return true;
  }
  if (eventObserverCount == kMaxEventObservers) {
    OSReport("zBTClient: no room for a %dth event observer; refused\n", kMaxEventObservers + 1);
    return false;
  }
  eventObservers[eventObserverCount++] = observer;
  return true;
}

void zBTClient::UnregisterEventObserver(EventObserver* observer) {
  for (s32 i = 0; i < eventObserverCount; ++i) {
    if (eventObservers[i] != observer) continue;
    // Order is not kept: removing B from A, B, C, D leaves A, D, C.
    eventObservers[i] = eventObservers[--eventObserverCount];
    return;
  }
}
