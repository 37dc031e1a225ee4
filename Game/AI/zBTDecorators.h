// Decorator nodes: one child, run in a changed way.
//   - loop: runs the child a drawn number of times while it succeeds (a
//     negative count without end), then Complete; the first other result
//     ends the loop with it. It never runs the child more than twice a frame.
//   - force status: the child's result replaced by success or failure, or
//     inverted.
//   - timer: repeats the child while the drawn time lasts, Complete when it
//     runs out (the child stopped), the child's result when that is not
//     success.
//   - random chance: runs the child when a roll of 0 to 100 is at most the
//     chance, else Fail.
//   - time delay: Running until the drawn delay has passed, then the child.
//   - try and catch: runs the child; when stopped, it starts a tree of its
//     OnAbort goal from the client's behaviour set, on its own.
// Counts, times and delays are drawn for every run, from literals or from
// the client's blackboard variables read when the run starts. The nodes are
// shared and never change after building. Main thread only.
//
//   // a loop of 3 over a child, in a tree asset:
//   Vuva::LoopDecoratorParams p{};
//   p.loopType = Vuva::eLoopType_SingleConst;
//   p.loopNum = 3;
//   writer.Decorator(2, 0, Vuva::eDecoratorType_Loop, p);
#pragma once

#include "Game/AI/zBTNode.h"

namespace Vuva {
struct DecoratorNode;
}

// --- Nodes --------------------------------------------------------------------------------

class zBTNodeDecorator : public zBTNode {
 public:
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;
};

class zBTNodeLoopDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  s32 loopMin = 0;
  s32 loopMax = 0;
  u32 varMin = 0;  // key of an integer variable, or 0
  u32 varMax = 0;
};

class zBTNodeForceStatusDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  eTaskState forcedStatus = eTaskState_Unknown;  // Unknown: invert
};

class zBTNodeTimerDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  float timeMax = 0.0f;
  float timeMin = 0.0f;
  u32 varMin = 0;  // key of a float variable, or 0
  u32 varMax = 0;
};

class zBTNodeRandomChanceDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  bool isRange = false;
  float chance1 = 0.0f;  // percent
  float chance2 = 0.0f;
};

class zBTNodeTimeDelayDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  float delayMin = 0.0f;
  float delayMax = 0.0f;
  u32 varMin = 0;  // key of a float variable, or 0
  u32 varMax = 0;
};

class zBTNodeTryAndCatchDecorator : public zBTNodeDecorator {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  const Vuva::DecoratorNode* decoratorAsset = nullptr;
};

// --- Tasks --------------------------------------------------------------------------------

// The common part: the one child's task and its last terminating state (the
// common SelfDone and ChildDone of the tasks that run one child at a time).
class zBTDecoratorTask : public zBTParentTask {
 public:
  // The node's first child, or null.
  zBTNode* GetChildNode() const;
  // Opens the child under this task (currChildTask null when it could not).
  void OpenChild();
};

class zBTLoopDecoratorTask : public zBTDecoratorTask {
 public:
  void Setup() override;
  eTaskState Execute(float dt) override;
  void ChildDone(eTaskState state) override;

  s32 loopCount = 0;  // negative: without end
  s32 loopMin = 0;
  s32 loopMax = 0;
  u32 varMinName = 0;
  u32 varMaxName = 0;
  bool loopedThisFrameAlready = false;
};

class zBTForceStatusDecoratorTask : public zBTDecoratorTask {
 public:
  eTaskState Execute(float dt) override;
  void ChildDone(eTaskState state) override;

  eTaskState forcedState = eTaskState_Unknown;
};

class zBTTimerDecoratorTask : public zBTDecoratorTask {
 public:
  void Setup() override;
  eTaskState Execute(float dt) override;
  void SelfDone(eTaskState state) override;
  // Keeps the state only: the timer runs every frame and sees it there.
  void ChildDone(eTaskState state) override;

  float time = 0.0f;  // seconds left
  float timeMin = 0.0f;
  float timeMax = 0.0f;
  u32 varMinName = 0;
  u32 varMaxName = 0;
};

class zBTRandomChanceDecoratorTask : public zBTDecoratorTask {
 public:
  eTaskState Execute(float dt) override;

  float chance = 0.0f;  // percent
};

class zBTTimeDelayDecoratorTask : public zBTDecoratorTask {
 public:
  void Setup() override;
  eTaskState Execute(float dt) override;

  float delay = 0.0f;  // seconds left
  float delayMin = 0.0f;
  float delayMax = 0.0f;
  u32 varMinName = 0;
  u32 varMaxName = 0;
};

class zBTTryAndCatchDecoratorTask : public zBTDecoratorTask {
 public:
  eTaskState Execute(float dt) override;
  // Stopped: stops the child, then opens a tree of the OnAbort goal with no
  // owner.
  void SelfDone(eTaskState state) override;

  const Vuva::DecoratorNode* decoratorAsset = nullptr;
};
