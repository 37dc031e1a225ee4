/*
 * Implements the concrete tree nodes and the tasks that run them. Each node reads its settings
 * from its record once, then creates tasks that carry the state of a single run. Selectors,
 * sequences and references open one child, suspend, and decide again from childState when that
 * child's end wakes them; a parallel opens its children together and judges them by counters.
 * Actions and conditions are the leaves, which get their working object from the client's builder
 * in Setup and hand it back in Cleanup. Results reach the owner through SelfDone, so Execute only
 * has to return a state.
 */
#include "Game/AI/zBTNodes.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Game/AI/zBTAction.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTClient.h"

#include <utility>

namespace {

// A task of kind T from the pool, or null.
template <class T>
zBTTask* NewTask() {
  return zBTFactory::Create<T>();
}

// The cast is unchecked: the caller must name the record type that matches the node's kind.
template <class R>
const R* RecordOf(const Vuva::BTNodeBase* base) {
  return reinterpret_cast<const R*>(base);
}

}  // namespace

// --- Selectors ----------------------------------------------------------------------------

void zBTNodeSelector::Setup(const Vuva::BTNodeBase* asset) { selectorAsset = RecordOf<Vuva::SelectorNode>(asset); }

zBTTask* zBTNodeSelector::CreateTask() { return NewTask<zBTSelectorTask>(); }

zBTNode::ChildIteratorBase* zBTNodePrioritySelector::CreateIterator(const zBTTask*) {
  return MakeIterator<ChildIterator>();
}

zBTNode::ChildIteratorBase* zBTNodeRandomSelector::CreateIterator(const zBTTask*) {
  return MakeIterator<RandomChildIterator>();
}

zBTNode::ChildIteratorBase* zBTNodeProbabilitySelector::CreateIterator(const zBTTask* task) {
  auto* it = zBTFactory::Create<ProbabilityChildIterator>();
  // Set before Begin, which reads the weights through this task's client blackboard.
  if (it) it->parentTask = task;
  return Own(it);
}

bool zBTNodeProbabilitySelector::ProbabilityChildIterator::SetOwner(const zBTNode* node) {
  owner = static_cast<const zBTNodeProbabilitySelector*>(node);
  const u32 n = static_cast<u32>(node->childCount);
  if (!indices && n > 0) {
    indices = static_cast<s32*>(zBTFactory::Allocate(n * sizeof(s32)));
    probabilities = static_cast<float*>(zBTFactory::Allocate(n * sizeof(float)));
  }
  // Both arrays are needed. When only one could be had, the false answer makes Own clean the
  // iterator up, which gives back the other.
  return (indices && probabilities) || n == 0;
}

// Draws an entry in proportion to its weight by subtracting weights from a random point until it
// is used up. With weights 1, 3, 6 and r = 3.5, r becomes 2.5, then -0.5, so entry 1 is chosen.
s32 zBTNodeProbabilitySelector::ProbabilityChildIterator::Select() const {
  float total = 0.0f;
  for (s32 i = 0; i < validCount; ++i) total += probabilities[i];
  float r = xrand_RandomFloatRange(0.0f, total);
  for (s32 i = 0; i < validCount; ++i) {
    r -= probabilities[i];
    if (r <= 0.0f) return i;
  }
  // Reached when rounding leaves a little of r after the last weight, and also with no entries
  // left, where the answer is -1.
  return validCount - 1;
}

void zBTNodeProbabilitySelector::ProbabilityChildIterator::Begin() {
  validCount = owner->childCount;
  const Vuva::FloatValueUnion* weights = owner->selectorAsset->likelihoods.data.Get();
  const zBlackboard* bb = parentTask && parentTask->btClient ? &parentTask->btClient->blackboard : nullptr;
  for (s32 i = 0; i < validCount; ++i) {
    // The weight stays zero if the lookup writes nothing. Weights are read once per Begin, so
    // blackboard changes during a run do not shift the odds.
    probabilities[i] = 0.0f;
    BT_Utility::GetFloatFromUnion(bb, &weights[i], &probabilities[i]);
    indices[i] = i;
  }
  currIdx = Select();
  current = validCount > 0 ? indices[currIdx] : -1;
}

void zBTNodeProbabilitySelector::ProbabilityChildIterator::Next() {
  if (validCount <= 0) return;
  std::swap(indices[currIdx], indices[validCount - 1]);
  // Both arrays must be swapped alike, or a weight would end up beside another child's index.
  std::swap(probabilities[currIdx], probabilities[validCount - 1]);
  --validCount;
  currIdx = Select();
  // The check matters after the last child: Select then answers -1, which must not be used as a
  // subscript.
  current = validCount > 0 ? indices[currIdx] : -1;
}

zBTNode* zBTNodeProbabilitySelector::ProbabilityChildIterator::Current() const {
  return validCount > 0 && current >= 0 ? owner->children[current] : nullptr;
}

void zBTNodeProbabilitySelector::ProbabilityChildIterator::Cleanup() {
  zBTFactory::Destroy(indices);
  zBTFactory::Destroy(probabilities);
  indices = nullptr;
  probabilities = nullptr;
}

void zBTNodeRandom2Selector::Setup(const Vuva::BTNodeBase* asset) {
  zBTNodeSelector::Setup(asset);
  gap = static_cast<s32>(static_cast<u32>(selectorAsset->gap));
  // The counters belong to the node rather than to a task, so every run of this shared tree sees
  // and changes the same ones. childCount must be set before Setup, since it sizes the array.
  if (childCount > 0) skipCounts = NewArray<s32>(xMemStatic, eMemMgrTag_AI_BT, childCount);
}

zBTNode::ChildIteratorBase* zBTNodeRandom2Selector::CreateIterator(const zBTTask*) {
  return MakeIterator<Random2ChildIterator>();
}

bool zBTNodeRandom2Selector::Random2ChildIterator::SetOwner(const zBTNode* node) {
  owner = static_cast<const zBTNodeRandom2Selector*>(node);
  const s32 n = node->childCount;
  if (indices || n <= 0) return true;
  if (!owner->skipCounts) return false;
  indices = static_cast<Index*>(zBTFactory::Allocate(static_cast<u32>(n) * sizeof(Index)));
  // Each entry points at its child's counter, so sorting moves the entries while the counters stay
  // in child order on the node.
  for (s32 j = 0; indices && j < n; ++j) indices[j] = Index{j, &owner->skipCounts[j]};
  return indices != nullptr;
}

// A pick only chooses; the chosen child's counter changes when the child is
// taken (the next Next, which the selector calls right after opening it), so
// the look-ahead pick that ends a run holds nothing back.
void zBTNodeRandom2Selector::Random2ChildIterator::Pick() {
  // Sorting brings the children with a zero counter to the front, and the draw is made among
  // those. Counters 2,0,1,0 order the children as 1,3,2,0 with zeros at 2, so child 1 or 3 is
  // picked. The sort is redone on each pick because other tasks may have changed the counters in
  // between.
  const s32 n = owner->childCount;
  // Stable: among equal counters the earlier entry stays first.
  for (s32 i = 1; i < n; ++i) {
    const Index e = indices[i];
    s32 j = i;
    for (; j > 0 && *indices[j - 1].skipCount > *e.skipCount; --j) indices[j] = indices[j - 1];
    indices[j] = e;
  }
  s32 zeros = 0;
  while (zeros < n && *indices[zeros].skipCount == 0) ++zeros;
  currIdx = xrand_RandomRange(0, zeros - 1);
  current = indices[currIdx].index;
}

void zBTNodeRandom2Selector::Random2ChildIterator::Begin() {
  validCount = owner->childCount;
  if (validCount > 0) Pick();
}

void zBTNodeRandom2Selector::Random2ChildIterator::Next() {
  if (validCount <= 0) return;
  // The child just taken is held back for gap picks.
  const s32 n = owner->childCount;
  // With a gap of 2, the taken child's counter becomes 2 and drops by one each time another child
  // is taken, so it sits out the next two picks and may return on the third.
  s32* taken = indices[currIdx].skipCount;
  for (s32 i = 0; i < n; ++i) {
    s32* c = indices[i].skipCount;
    if (c != taken && *c > 0) --*c;
  }
  *taken = owner->gap;
  std::swap(indices[currIdx], indices[validCount - 1]);
  --validCount;
  Pick();
}

zBTNode* zBTNodeRandom2Selector::Random2ChildIterator::Current() const {
  return validCount > 0 ? owner->children[current] : nullptr;
}

void zBTNodeRandom2Selector::Random2ChildIterator::Cleanup() {
  zBTFactory::Destroy(indices);
  indices = nullptr;
}

void zBTIteratingTask::Setup() { iterator = node->CreateIterator(this); }

void zBTIteratingTask::Cleanup() {
  // The child's link is cut first, then the iterator goes back through the node that made it.
  zBTParentTask::Cleanup();
  node->DestroyIterator(iterator);
  iterator = nullptr;
}

// Runs once per child: the first call starts the iterator, and later calls come after ChildDone
// has stored a result. A completed child completes the selector; after a failed one the next child
// is opened, and when none is left the last child's state is the answer.
eTaskState zBTSelectorTask::Execute(float) {
  if (!iterator) return eTaskState_Fail;
  if (!currChildTask) iterator->Begin();
  if (iterator->IsDone() || childState == eTaskState_Complete) return childState;
  // A child that cannot be opened fails the whole selector; the remaining children are not tried.
  if (!TakeChild(interpreter->Open(iterator->Current(), this))) return eTaskState_Fail;
  // The iterator is kept one step ahead, so IsDone on the next wake already tells whether another
  // child remains.
  iterator->Next();
  return eTaskState_Suspend;
}

// --- Sequence -----------------------------------------------------------------------------

void zBTNodeSequence::Setup(const Vuva::BTNodeBase* asset) {
  sequenceType = RecordOf<Vuva::SequenceNode>(asset)->sequenceType;
}

zBTTask* zBTNodeSequence::CreateTask() { return NewTask<zBTSequenceTask>(); }

zBTNode::ChildIteratorBase* zBTNodeSequence::CreateIterator(const zBTTask*) {
  return sequenceType == 1 ? MakeIterator<RandomChildIterator>() : MakeIterator<ChildIterator>();
}

eTaskState zBTSequenceTask::Execute(float) {
  if (!iterator) return eTaskState_Fail;
  if (!currChildTask) iterator->Begin();
  // Unknown is the state before any child has ended, so it lets the first child open. Any result
  // other than these two ends the sequence with that result; after the last child completes,
  // Complete is returned.
  if (!iterator->IsDone() && (childState == eTaskState_Complete || childState == eTaskState_Unknown)) {
    if (!TakeChild(interpreter->Open(iterator->Current(), this))) return eTaskState_Fail;
    iterator->Next();
    return eTaskState_Suspend;
  }
  return childState;
}

// --- Parallel -----------------------------------------------------------------------------

void zBTNodeParallel::Setup(const Vuva::BTNodeBase* asset) {
  const auto* r = RecordOf<Vuva::ParallelNode>(asset);
  successPolicy = r->SuccessPolicy;
  failPolicy = r->FailPolicy;
}

zBTTask* zBTNodeParallel::CreateTask() {
  auto* t = zBTFactory::Create<zBTParallelTask>();
  if (!t) return nullptr;
  t->successPolicy = successPolicy;
  t->failPolicy = failPolicy;
  return t;
}

zBTNode::ChildIteratorBase* zBTNodeParallel::CreateIterator(const zBTTask*) {
  return MakeIterator<ReverseChildIterator>();
}

void zBTParallelTask::Setup() {
  // This iterator only counts the children to size the array; Execute makes a second one to open
  // them.
  zBTNode::ChildIteratorBase* it = node->CreateIterator(this);
  childrenCount = 0;
  if (it) {
    for (it->Begin(); !it->IsDone(); it->Next()) ++childrenCount;
    node->DestroyIterator(it);
  } else {
    childrenCount = node->childCount;  // what it would have counted; none will open
  }
  if (childrenCount > 0) {
    children = static_cast<zBTTask**>(zBTFactory::Allocate(static_cast<u32>(childrenCount) * sizeof(zBTTask*)));
  }
}

eTaskState zBTParallelTask::Execute(float) {
  // -1 marks a task that has not opened its children yet, so later wakes skip this block. Without
  // the array no child is opened, runningCount stays 0 and the task fails below.
  if (runningCount == -1) {
    runningCount = 0;
    zBTNode::ChildIteratorBase* it = children ? node->CreateIterator(this) : nullptr;
    if (it) {
      s32 k = 0;
      for (it->Begin(); !it->IsDone() && k < childrenCount; it->Next(), ++k) {
        zBTTask* child = interpreter->Open(it->Current(), this);
        // Slots follow the iterator, which runs backwards, so slot 0 holds the node's last child.
        // A child that failed to open leaves null and is not counted as running.
        children[k] = child;
        if (child) ++runningCount;
      }
      node->DestroyIterator(it);
    }
  }
  // Success is tested before failure: with both policies 0, one completed and one failed child
  // give Complete. Under any other successPolicy every child must complete; a parallel without
  // children completes at once, 0 of 0.
  if ((successPolicy == 0 && doneCount > 0) || doneCount == childrenCount) return eTaskState_Complete;
  // The runningCount test settles mixed results: with both policies nonzero, two completed and one
  // failed out of three match neither total, yet nothing is left to wait for.
  if ((failPolicy == 0 && failCount > 0) || failCount == childrenCount || runningCount == 0) return eTaskState_Fail;
  return eTaskState_Suspend;
}

void zBTParallelTask::ChildDone(eTaskState state) {
  if (!IsTerminating(state)) return;
  // Lowered for every terminating state, even one that is neither Fail nor Complete, so the
  // parallel cannot wait on a child that has ended.
  --runningCount;
  if (state == eTaskState_Fail) ++failCount;
  if (state == eTaskState_Complete) ++doneCount;
  interpreter->Activate(this);
}

void zBTParallelTask::ForgetChild(zBTTask* child) {
  for (s32 i = 0; children && i < childrenCount; ++i)
    if (children[i] == child) children[i] = nullptr;
}

void zBTParallelTask::StopChildren() {
  for (s32 i = 0; children && i < childrenCount; ++i)
    if (children[i]) interpreter->Stop(children[i]);
}

void zBTParallelTask::SelfDone(eTaskState state) {
  if (state == eTaskState_Abort) {
    StopChildren();
  } else if (IsTerminating(state)) {
    // A policy may settle the result while children still run. Stopping them does not come back
    // through ChildDone, because aborts are not reported.
    StopChildren();
    ReportToOwner(state);
  }
}

void zBTParallelTask::Cleanup() {
  // A child still linked here may be closed later than this task, so its pointer back is cleared.
  for (s32 i = 0; children && i < childrenCount; ++i)
    if (children[i]) children[i]->owner = nullptr;
  zBTFactory::Destroy(children);
  children = nullptr;
  childrenCount = 0;
}

// --- Actions ------------------------------------------------------------------------------

void zBTNodeAction::Setup(const Vuva::BTNodeBase* asset) { actionAsset = RecordOf<Vuva::ActionNode>(asset); }

zBTTask* zBTNodeAction::CreateTask() {
  auto* t = zBTFactory::Create<zBTActionTask>();
  if (t) t->actionAsset = actionAsset;
  return t;
}

void zBTActionTask::Setup() {
  // Without a builder the shared fallback action is used. actionBuilder then stays null, which
  // keeps Cleanup from destroying that shared object.
  actionBuilder = btClient ? btClient->actionBuilder : nullptr;
  auto* record = static_cast<Vuva::ActionBase*>(actionAsset->action.v.Get());
  action = actionBuilder ? actionBuilder->BuildAction(actionAsset->action.type, record) : &zBTAction::gActionAlwaysFail;
  if (!action->NeedsResumeCallback()) return;
  resumeCB = zBTFactory::Create<Util::DelegateFastP0<void>>();
  if (!resumeCB) return;
  *resumeCB = Util::DelegateFastP0<void>::Bind<zBTActionTask, &zBTActionTask::ResumeTask>(this);
  action->resumeCB = resumeCB;
}

void zBTActionTask::ResumeTask() { interpreter->Activate(this); }

eTaskState zBTActionTask::Execute(float dt) {
  // Begin waits for the first Execute, so a task closed before it ever ran causes neither Begin
  // nor End in Cleanup.
  if (!started) {
    action->Begin();
    started = true;
  }
  return action->Update(dt);
}

void zBTActionTask::SelfDone(eTaskState state) {
  // A task without an owner, or an aborted one, leaves here with started still set; its action is
  // ended in Cleanup instead. Clearing started below prevents a second End.
  if (!owner || !IsTerminating(state)) return;
  action->End();
  started = false;
  ReportToOwner(state);
}

void zBTActionTask::Cleanup() {
  if (started) {
    action->End();
    started = false;
  }
  // The action must let go of the delegate before it is freed below. The comparison leaves alone a
  // callback that some other task put on a shared action.
  if (action && action->resumeCB == resumeCB) action->resumeCB = nullptr;
  if (actionBuilder) actionBuilder->Destroy(action);
  action = nullptr;
  zBTFactory::Destroy(resumeCB);
  resumeCB = nullptr;
}

// --- Conditions ---------------------------------------------------------------------------

void zBTNodeCondition::Setup(const Vuva::BTNodeBase* asset) {
  conditionAsset = RecordOf<Vuva::ConditionNode>(asset);
  negate = conditionAsset->Negate != 0;
}

zBTTask* zBTNodeCondition::CreateTask() {
  zBTConditionTask* t = nullptr;
  switch (static_cast<u32>(conditionAsset->conditionType)) {
    case 0:
      t = zBTFactory::Create<zBTInstantConditionTask>();
      break;
    case 1:
      t = zBTFactory::Create<zBTMonitoringConditionTask>();
      break;
    // Any other type yields no task, so opening this node fails.
    default:
      return nullptr;
  }
  if (t) {
    t->conditionAsset = conditionAsset;
    t->negate = negate;
  }
  return t;
}

void zBTConditionTask::Setup() {
  conditionBuilder = btClient ? btClient->conditionBuilder : nullptr;
  auto* record = static_cast<Vuva::ConditionBase*>(conditionAsset->condition.v.Get());
  condition = conditionBuilder ? conditionBuilder->Build(conditionAsset->condition.type, record) : &gConditionFalse;
  condition->Setup(record);
}

// Comparing with negate flips the result when it is set: false with negate true counts as holding.
bool zBTConditionTask::Holds() { return condition->Evaluate() != negate; }

void zBTConditionTask::Cleanup() {
  // No builder means the shared fallback condition is in use, which is not this task's to destroy.
  if (conditionBuilder) conditionBuilder->Destroy(condition);
  condition = nullptr;
}

eTaskState zBTInstantConditionTask::Execute(float) { return Holds() ? eTaskState_Complete : eTaskState_Fail; }

// Never answers Complete: it is evaluated on each update and fails on the first one where it does
// not hold. Under a parallel with failPolicy 0 that failure stops the siblings, but a parallel
// that needs every child to complete cannot succeed with it.
eTaskState zBTMonitoringConditionTask::Execute(float) { return Holds() ? eTaskState_Running : eTaskState_Fail; }

// --- References ---------------------------------------------------------------------------

void zBTNodeReference::Setup(const Vuva::BTNodeBase* asset) {
  const auto* r = RecordOf<Vuva::ReferenceNode>(asset);
  refType = r->ReferenceType;
  taskID = r->TaskName;
}

zBTTask* zBTNodeReference::CreateTask() {
  auto* t = zBTFactory::Create<zBTReferenceTask>();
  if (!t) return nullptr;
  t->taskID = taskID;
  t->refType = refType;
  return t;
}

eTaskState zBTReferenceTask::Execute(float) {
  // Woken after the referenced tree has ended, so its result becomes this task's own.
  if (currChildTask) return childState;
  zBTTask* child = nullptr;
  if (refType == 1) {
    Vuva::uid tree = 0;
    // Here taskID is the blackboard key that holds the tree's uid, read when the task runs; a
    // failed read leaves child null and the task fails. For other types taskID itself is the goal
    // key.
    if (btClient && btClient->blackboard.Read(taskID, tree)) {
      // The cast selects the Open overload that takes a tree uid, not the one for a goal key.
      child = interpreter->Open(static_cast<unsigned long long>(tree), this);
    }
  } else {
    child = interpreter->Open(taskID, this);
  }
  return TakeChild(child) ? eTaskState_Suspend : eTaskState_Fail;
}
