/*
 * Holds the shared plumbing of nodes and tasks: child iterators made from the pool and given back
 * to it, and the link between a child task and its waiting owner. A child's end goes through
 * ReportToOwner, which cuts the link on both sides, and then to ChildDone, which stores the result
 * and wakes the owner so its next Execute can read it. An abort travels the other way, from a
 * parent task down to its live child.
 */
#include "Game/AI/zBTNode.h"

#include "Core/x/xRand.h"
#include "Game/AI/zBTInterpreter.h"

#include <utility>

// --- Nodes --------------------------------------------------------------------------------

void zBTNode::DestroyTask(zBTTask* task) { zBTFactory::Destroy(task); }

void zBTNode::DestroyIterator(ChildIteratorBase* iterator) {
  if (!iterator) return;
  iterator->Cleanup();
  zBTFactory::Destroy(iterator);
}

zBTNode::ChildIteratorBase* zBTNode::Own(ChildIteratorBase* iterator) const {
  if (!iterator || iterator->SetOwner(this)) return iterator;
  const_cast<zBTNode*>(this)->DestroyIterator(iterator);
  return nullptr;
}

zBTNode* zBTNode::ChildIterator::Current() const {
  return current >= 0 && current < owner->childCount ? owner->children[current] : nullptr;
}

bool zBTNode::RandomChildIterator::SetOwner(const zBTNode* node) {
  owner = node;
  if (!indices && node->childCount > 0) {
    indices = static_cast<s32*>(zBTFactory::Allocate(static_cast<u32>(node->childCount) * sizeof(s32)));
  }
  return indices || node->childCount <= 0;
}

void zBTNode::RandomChildIterator::Begin() {
  validCount = owner->childCount;
  for (s32 i = 0; i < validCount; ++i) indices[i] = i;
  currIdx = xrand_RandomRange(0, validCount - 1);
  current = validCount > 0 ? indices[currIdx] : -1;
}

void zBTNode::RandomChildIterator::Next() {
  if (validCount <= 0) return;
  // The used entry moves behind the live range and cannot be drawn again: with 0,1,2 and entry 1
  // used, the order becomes 0,2,1 and validCount 2.
  std::swap(indices[currIdx], indices[validCount - 1]);
  --validCount;
  currIdx = xrand_RandomRange(0, validCount - 1);
  current = indices[currIdx];
}

zBTNode* zBTNode::RandomChildIterator::Current() const {
  return validCount > 0 && current >= 0 && current < owner->childCount ? owner->children[current] : nullptr;
}

void zBTNode::RandomChildIterator::Cleanup() {
  zBTFactory::Destroy(indices);
  indices = nullptr;
}

// --- Tasks --------------------------------------------------------------------------------

void zBTTask::ReportToOwner(eTaskState state) {
  if (!owner || !IsTerminating(state)) return;
  zBTTask* o = owner;
  // Cleared before calling out, so a second report from this task finds no owner and does nothing.
  owner = nullptr;
  o->ForgetChild(this);
  o->ChildDone(state);
}

bool zBTParentTask::TakeChild(zBTTask* child) {
  currChildTask = child;
  childLive = child != nullptr;
  return childLive;
}

void zBTParentTask::SelfDone(eTaskState state) {
  if (state == eTaskState_Abort) {
    if (childLive) interpreter->Stop(currChildTask);
    return;
  }
  ReportToOwner(state);
}

void zBTParentTask::ChildDone(eTaskState state) {
  if (!IsTerminating(state)) return;
  childState = state;
  interpreter->Activate(this);
}

void zBTParentTask::ForgetChild(zBTTask* child) {
  // currChildTask itself stays set, because the tasks' Execute takes a null pointer to mean that
  // no child was opened yet.
  if (child == currChildTask) childLive = false;
}

void zBTParentTask::Cleanup() {
  if (childLive) currChildTask->owner = nullptr;
  childLive = false;
}
