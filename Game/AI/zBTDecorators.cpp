/*
 * Turns decorator records into shared nodes and runs each node's one child through a task of its
 * own. A node's Setup decodes its record once into literals and variable keys; CreateTask copies
 * them into a new task, and the task's Setup draws again where a key is named. Execute opens the
 * child, whose end arrives through ChildDone and is kept for a later Execute. A non-null
 * currChildTask means the child has been opened, not that it still runs; childLive tells that.
 * Tasks that return Suspend count on being woken when the child ends, while the timer stays
 * Running to count its time.
 */
#include "Game/AI/zBTDecorators.h"

#include "Core/x/xRand.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTInterpreter.h"

namespace {

// Nothing checks P against the record, so each Setup must name the parameter struct of its own
// decorator kind.
template <class P>
const P& ParamsOf(const Vuva::BTNodeBase* asset) {
  return *reinterpret_cast<const P*>(reinterpret_cast<const Vuva::DecoratorNode*>(asset)->params);
}

// A bound and its key from an extended source: the literal (source number
// type 0, key 0) or the variable (its key, bound 0).
void FromSource(const Vuva::DecoratorSource& src, u32 sourceNumType, s32& bound, u32& key) {
  if (sourceNumType == 0) {
    bound = src.value.Int;
    key = 0;
  } else {
    bound = 0;
    key = src.value.Key;
  }
}

// The type of bound picks the overload: times are read from the Float member, loop counts from
// Int.
void FromSource(const Vuva::DecoratorSource& src, u32 sourceNumType, float& bound, u32& key) {
  if (sourceNumType == 0) {
    bound = src.value.Float;
    key = 0;
  } else {
    bound = 0.0f;
    key = src.value.Key;
  }
}

// The task's bounds from the client's variables (each kept when it cannot be
// read); true when at least one key is named.
template <class T>
bool ReadBounds(const zBTTask* task, u32 minKey, u32 maxKey, T& min, T& max) {
  const zBlackboard* bb = task->btClient ? &task->btClient->blackboard : nullptr;
  if (bb && minKey) bb->Read(minKey, min);
  if (bb && maxKey) bb->Read(maxKey, max);
  // True even when no client or variable could be read; the caller then draws again from the
  // bounds it already had. For a literal minimum of 2 and a variable maximum holding 5, the bounds
  // become 2 and 5; if the variable is unreadable, the maximum stays 0.
  return minKey != 0 || maxKey != 0;
}

// Reads the time bounds of a timer or a time delay; the forms are numbered
// differently, so the caller says which number means what.
struct TimeForms {
  u32 constant, variable, range, singleExtended;
};

void ReadTimeBounds(const Vuva::TimeDecoratorParams& p, const TimeForms& forms, float& min, float& max, u32& varMin,
                    u32& varMax) {
  const u32 type = p.type;
  varMin = varMax = 0;
  if (type == forms.constant) {
    min = max = p.value;
  } else if (type == forms.variable) {
    min = max = 0.0f;
    // One key for both bounds, so both read the same variable and the draw has a single value to
    // give.
    varMin = varMax = p.varName;
  } else if (type == forms.range) {
    min = p.range.min;
    max = p.range.max;
  } else if (type == forms.singleExtended) {
    FromSource(p.single.source, p.single.sourceNumType, min, varMin);
    max = min;
    varMax = varMin;
  } else {
    // Any type that matches none of the four forms is read as an extended range, where each bound
    // is a literal or a variable independently of the other.
    FromSource(p.rangeExt.min, p.rangeExt.sourceNumTypeMin, min, varMin);
    FromSource(p.rangeExt.max, p.rangeExt.sourceNumTypeMax, max, varMax);
  }
}

}  // namespace

// --- Nodes --------------------------------------------------------------------------------

zBTNode::ChildIteratorBase* zBTNodeDecorator::CreateIterator(const zBTTask*) { return MakeIterator<ChildIterator>(); }

void zBTNodeLoopDecorator::Setup(const Vuva::BTNodeBase* asset) {
  const auto& p = ParamsOf<Vuva::LoopDecoratorParams>(asset);
  varMin = varMax = 0;
  switch (static_cast<u32>(p.loopType)) {
    case Vuva::eLoopType_SingleConst:
      loopMin = loopMax = p.loopNum;
      break;
    case Vuva::eLoopType_SingleVar:
      loopMin = loopMax = 0;
      varMin = varMax = p.varName;
      break;
    case Vuva::eLoopType_Range:
      loopMin = p.range.minLoop;
      loopMax = p.range.maxLoop;
      break;
    case Vuva::eLoopType_SingleExtended:
      FromSource(p.single.source, p.single.sourceNumType, loopMin, varMin);
      loopMax = loopMin;
      varMax = varMin;
      break;
    // Also taken for an unknown loopType, which is read as an extended range.
    default:
      FromSource(p.rangeExt.min, p.rangeExt.sourceNumTypeMin, loopMin, varMin);
      FromSource(p.rangeExt.max, p.rangeExt.sourceNumTypeMax, loopMax, varMax);
      break;
  }
}

zBTTask* zBTNodeLoopDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTLoopDecoratorTask>();
  if (!t) return nullptr;
  t->loopMin = loopMin;
  t->loopMax = loopMax;
  t->varMinName = varMin;
  t->varMaxName = varMax;
  // Final for literal bounds. With a variable it is provisional, since the node knows no client;
  // the task's Setup draws again.
  t->loopCount = xrand_RandomRange(loopMin, loopMax);
  return t;
}

void zBTNodeForceStatusDecorator::Setup(const Vuva::BTNodeBase* asset) {
  switch (ParamsOf<Vuva::ForceStatusDecoratorParams>(asset).status) {
    case 0:
      forcedStatus = eTaskState_Complete;
      break;
    case 1:
      forcedStatus = eTaskState_Fail;
      break;
    default:  // 2 inverts; any other value too
      // Unknown stays in the node; each task works out the opposite result for itself in
      // ChildDone, so the shared node is not changed.
      forcedStatus = eTaskState_Unknown;
      break;
  }
}

zBTTask* zBTNodeForceStatusDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTForceStatusDecoratorTask>();
  if (t) t->forcedState = forcedStatus;
  return t;
}

void zBTNodeTimerDecorator::Setup(const Vuva::BTNodeBase* asset) {
  static constexpr TimeForms kForms{Vuva::eTimerType_Constant, Vuva::eTimerType_Variable, Vuva::eTimerType_Range,
                                    Vuva::eTimerType_SingleExtended};
  ReadTimeBounds(ParamsOf<Vuva::TimeDecoratorParams>(asset), kForms, timeMin, timeMax, varMin, varMax);
}

zBTTask* zBTNodeTimerDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTTimerDecoratorTask>();
  if (!t) return nullptr;
  t->timeMin = timeMin;
  t->timeMax = timeMax;
  t->varMinName = varMin;
  t->varMaxName = varMax;
  t->time = xrand_RandomFloatRange(timeMin, timeMax);
  return t;
}

void zBTNodeRandomChanceDecorator::Setup(const Vuva::BTNodeBase* asset) {
  const auto& p = ParamsOf<Vuva::RandomChanceDecoratorParams>(asset);
  // Every chanceType other than 0 counts as a range.
  isRange = static_cast<u32>(p.chanceType) != 0;
  chance1 = p.chance;
  chance2 = isRange ? static_cast<float>(p.maxChance) : 0.0f;
  // A maximum below the minimum is raised to it: 60 and 40 draw from 60 to 60.
  if (isRange && chance2 < chance1) chance2 = chance1;
}

zBTTask* zBTNodeRandomChanceDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTRandomChanceDecoratorTask>();
  // The chance has no variable form, so this draw is final and the task needs no Setup.
  if (t) t->chance = isRange ? xrand_RandomFloatRange(chance1, chance2) : chance1;
  return t;
}

void zBTNodeTimeDelayDecorator::Setup(const Vuva::BTNodeBase* asset) {
  static constexpr TimeForms kForms{Vuva::eDelayType_SingleConst, Vuva::eDelayType_SingleVar, Vuva::eDelayType_Range,
                                    Vuva::eDelayType_SingleExtended};
  const auto& p = ParamsOf<Vuva::TimeDecoratorParams>(asset);
  ReadTimeBounds(p, kForms, delayMin, delayMax, varMin, varMax);
  // Keeps the literal range in order before CreateTask draws from it: 5 and 3 become 5 and 5.
  if (static_cast<u32>(p.type) == Vuva::eDelayType_Range && delayMax < delayMin) delayMax = delayMin;
}

zBTTask* zBTNodeTimeDelayDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTTimeDelayDecoratorTask>();
  if (!t) return nullptr;
  t->delayMin = delayMin;
  t->delayMax = delayMax;
  t->varMinName = varMin;
  t->varMaxName = varMax;
  t->delay = xrand_RandomFloatRange(delayMin, delayMax);
  return t;
}

void zBTNodeTryAndCatchDecorator::Setup(const Vuva::BTNodeBase* asset) {
  // Keeps a pointer, not a copy: the record must outlive the node and its tasks, because SelfDone
  // reads OnAbort from it.
  decoratorAsset = reinterpret_cast<const Vuva::DecoratorNode*>(asset);
}

zBTTask* zBTNodeTryAndCatchDecorator::CreateTask() {
  auto* t = zBTFactory::Create<zBTTryAndCatchDecoratorTask>();
  if (t) t->decoratorAsset = decoratorAsset;
  return t;
}

// --- Tasks --------------------------------------------------------------------------------

zBTNode* zBTDecoratorTask::GetChildNode() const {
  // The iterator belongs to the node and goes back to it on every path, so the child is read out
  // before DestroyIterator.
  zBTNode::ChildIteratorBase* it = node->CreateIterator(this);
  if (!it) return nullptr;
  it->Begin();
  zBTNode* child = it->IsDone() ? nullptr : it->Current();
  node->DestroyIterator(it);
  return child;
}

void zBTDecoratorTask::OpenChild() {
  zBTNode* child = GetChildNode();
  TakeChild(child ? interpreter->Open(child, this) : nullptr);
}

void zBTLoopDecoratorTask::Setup() {
  if (!ReadBounds(this, varMinName, varMaxName, loopMin, loopMax)) return;
  // Two negative bounds, such as -5 and -2, become -1, the endless count that ChildDone leaves
  // alone.
  loopCount = loopMin < 0 && loopMax < 0 ? -1 : xrand_RandomRange(loopMin, loopMax);
}

// With a count of 3, the first call opens the child and suspends. Its success leaves 2, and the
// next call opens it again and sets loopedThisFrameAlready. If that run succeeds before the flag
// is cleared, 1 is left and the next call only clears the flag; the call after it opens the third
// run. That success leaves 0, and Complete is returned.
eTaskState zBTLoopDecoratorTask::Execute(float) {
  // A count drawn as 0 fails without opening the child. Once a child was opened, 0 means the runs
  // are used up and its own result is returned below.
  if (!currChildTask && loopCount == 0) return eTaskState_Fail;
  if (!currChildTask) {
    OpenChild();
    childState = eTaskState_Running;
    return eTaskState_Suspend;
  }
  // The reopened child is still busy, so the loop stops polling and sleeps until ChildDone
  // activates it.
  if (childState == eTaskState_Running && loopedThisFrameAlready) {
    loopedThisFrameAlready = false;
    return eTaskState_Suspend;
  }
  if (loopCount == 0 || childState != eTaskState_Complete) return childState;
  if (loopedThisFrameAlready) {
    loopedThisFrameAlready = false;
  } else {
    OpenChild();
    childState = eTaskState_Running;
    loopedThisFrameAlready = true;
  }
  return eTaskState_Running;
}

void zBTLoopDecoratorTask::ChildDone(eTaskState state) {
  if (!IsTerminating(state)) return;
  childState = state;
  // Only positive counts go down, so a negative one never reaches the 0 that ends the loop.
  if (loopCount > 0) --loopCount;
  interpreter->Activate(this);
}

eTaskState zBTForceStatusDecoratorTask::Execute(float) {
  if (currChildTask) return forcedState;
  OpenChild();
  return eTaskState_Suspend;
}

void zBTForceStatusDecoratorTask::ChildDone(eTaskState state) {
  if (!IsTerminating(state)) return;
  interpreter->Activate(this);
  // Only a still undecided state is inverted: Complete gives Fail, and any other terminating state
  // gives Complete. A forced result is left as it is.
  if (forcedState == eTaskState_Unknown) forcedState = state == eTaskState_Complete ? eTaskState_Fail : eTaskState_Complete;
}

void zBTTimerDecoratorTask::Setup() {
  if (ReadBounds(this, varMinName, varMaxName, timeMin, timeMax)) time = xrand_RandomFloatRange(timeMin, timeMax);
}

// The call that opens the child takes no time off. With 1.0 second and steps of 0.5, the second
// call leaves 0.5, the third 0.0, which still runs because the test is strict, and the fourth
// -0.5, which completes.
eTaskState zBTTimerDecoratorTask::Execute(float dt) {
  if (!currChildTask) {
    if (time <= 0.0f) return eTaskState_Complete;
    OpenChild();
    childState = eTaskState_Running;
    return eTaskState_Running;
  }
  time -= dt;
  if (childState == eTaskState_Running) return time < 0.0f ? eTaskState_Complete : eTaskState_Running;
  // The child has ended. Its result is passed on when time is up or it did not succeed; otherwise
  // it is opened again for the time left.
  if (time < 0.0f || childState != eTaskState_Complete) return childState;
  OpenChild();
  childState = eTaskState_Running;
  return eTaskState_Running;
}

void zBTTimerDecoratorTask::ChildDone(eTaskState state) {
  if (IsTerminating(state)) childState = state;
}

// An abort stops the child and reports nothing to the owner. Any other end is reported, and a
// child still live is then stopped, as happens when time runs out; otherwise it would run on under
// a finished timer.
void zBTTimerDecoratorTask::SelfDone(eTaskState state) {
  if (state == eTaskState_Abort) {
    if (childLive) interpreter->Stop(currChildTask);
    return;
  }
  if (!IsTerminating(state)) return;
  ReportToOwner(state);
  if (childLive) interpreter->Stop(currChildTask);  // still running under this timer
}

eTaskState zBTRandomChanceDecoratorTask::Execute(float) {
  if (currChildTask) return childState;
  // Only a roll above the chance fails: at 30, a roll of 30 runs the child and 31 does not.
  if (xrand_RandomFloatRange(0.0f, 100.0f) > chance) return eTaskState_Fail;
  OpenChild();
  return eTaskState_Suspend;
}

void zBTTimeDelayDecoratorTask::Setup() {
  if (!ReadBounds(this, varMinName, varMaxName, delayMin, delayMax)) return;
  // Values read from variables can come in the wrong order, so the bounds are put in order again
  // before the draw.
  if (delayMax < delayMin) delayMax = delayMin;
  delay = xrand_RandomFloatRange(delayMin, delayMax);
}

eTaskState zBTTimeDelayDecoratorTask::Execute(float dt) {
  if (currChildTask) return childState;
  // Unlike the timer, the first call already takes its step off: a delay of 0.5 with steps of 0.25
  // opens the child on the second call, and a delay of 0 on the first.
  delay -= dt;
  if (delay > 0.0f) return eTaskState_Running;
  OpenChild();
  return eTaskState_Suspend;
}

eTaskState zBTTryAndCatchDecoratorTask::Execute(float) {
  if (currChildTask) return childState;
  OpenChild();
  return eTaskState_Suspend;
}

// Only an abort starts the OnAbort tree; every other end takes the common path. The child is
// stopped first so that it does not run beside the new tree, which has no owner and so does not
// end with this task.
void zBTTryAndCatchDecoratorTask::SelfDone(eTaskState state) {
  if (state != eTaskState_Abort) {
    zBTDecoratorTask::SelfDone(state);
    return;
  }
  if (childLive) interpreter->Stop(currChildTask);
  const u32 goal = reinterpret_cast<const Vuva::TryAndCatchDecoratorParams*>(decoratorAsset->params)->OnAbort;
  interpreter->Open(goal, static_cast<zBTTask*>(nullptr));
}
