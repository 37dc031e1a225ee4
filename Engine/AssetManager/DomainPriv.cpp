/*
 * Keeps a domain's entity records in an array and threads a search tree by uid through those same
 * elements. The tree links live inside the array's elements, so a node is unlinked before its slot
 * is overwritten and linked again afterwards. MoveToSkippedList puts records in a second array
 * that has no tree, so FindEntity does not see them until MoveToEntityList brings them back as
 * active.
 */
#include "Engine/AssetManager/Domain.h"

#include "Engine/World/Entity.h"

namespace Domains {

DomainPriv::DomainPriv()
    : myEntitiesArray(Memory::GlobalHeap, eMemMgrTag_AssetManager, kNodesPerBlock),
      mySkippedArray(Memory::GlobalHeap, eMemMgrTag_AssetManager, kNodesPerBlock) {
  activityPool = NewArray<Util::PoolList<Activity*>::NodeType>(Memory::GlobalHeap, eMemMgrTag_AssetManager, kMaxActivities);
  activityQueue.SetPool(activityPool, kMaxActivities);
}

DomainPriv::~DomainPriv() {
  activityQueue.SetPool(nullptr, 0);
  DeleteArray(Memory::GlobalHeap, activityPool, kMaxActivities);
}

int DomainPriv::FindEntity(u64 uid) const {
  const EntityNode* n = myEntitiesTree.Root();
  while (n) {
    if (uid == n->uid) return n->myIndex;
    n = uid < n->uid ? NodeTree::Left(n) : NodeTree::Right(n);
  }
  return -1;
}

void DomainPriv::AddNode(World::EntityHandleBase* h, EntityStatus status) {
  EntityNode n{};
  n.uid = h->blobUID;
  n.handle = h;
  n.status = status;
  n.refCount = 1;
  n.myIndex = myEntitiesArray.Size();
  n.treeNode.Init();
  myEntitiesArray.PushBack(n);
  // The stored copy goes into the tree, not the local n, which is gone when this returns.
  myEntitiesTree.Insert(&myEntitiesArray.Back());
}

void DomainPriv::AddEntityInactive(World::EntityHandleBase* h) {
  const int i = FindEntity(h->blobUID);
  if (i < 0) return AddNode(h, ES_Inactive);
  myEntitiesArray[i].handle = h;
  myEntitiesArray[i].status = ES_Inactive;
}

void DomainPriv::AddEntitySkipped(World::EntityHandleBase* h) {
  const int i = FindEntity(h->blobUID);
  if (i < 0) return AddNode(h, ES_Skipped);
  // An active entity stays active here; the other two Add methods overwrite the status whatever it
  // was.
  if (myEntitiesArray[i].status == ES_Active) return;
  myEntitiesArray[i].handle = h;
  myEntitiesArray[i].status = ES_Skipped;
}

void DomainPriv::AddEntityActive(World::EntityHandleBase* h) {
  const int i = FindEntity(h->blobUID);
  if (i < 0) return AddNode(h, ES_Active);
  myEntitiesArray[i].handle = h;
  myEntitiesArray[i].status = ES_Active;
}

// The last node fills the gap: removing 1 of 5 moves node 4 to slot 1, so an index held from
// before may name another entity.
void DomainPriv::RemoveEntity(int i) {
  const int last = myEntitiesArray.Size() - 1;
  if (i < 0 || i > last) return;
  EntityNode& gone = myEntitiesArray[i];
  myEntitiesTree.Delete(&gone);
  if (i != last) {
    EntityNode& moved = myEntitiesArray[last];
    myEntitiesTree.Delete(&moved);
    gone = moved;
    gone.myIndex = i;
    gone.treeNode.Init();
    myEntitiesTree.Insert(&gone);
  }
  myEntitiesArray.PopBack();
}

void DomainPriv::MoveToSkippedList(int i) {
  // Copied first, since RemoveEntity reuses the slot. The index must be valid: RemoveEntity's
  // range check comes after this read.
  EntityNode n = myEntitiesArray[i];
  n.myIndex = mySkippedArray.Size();
  n.treeNode.Init();
  mySkippedArray.PushBack(n);
  RemoveEntity(i);
}

void DomainPriv::MoveToEntityList(World::EntityHandleBase* h) {
  for (int i = mySkippedArray.Size() - 1; i >= 0; --i) {
    if (mySkippedArray[i].handle != h) continue;
    const int last = mySkippedArray.Size() - 1;
    if (i != last) {
      mySkippedArray[i] = mySkippedArray[last];
      mySkippedArray[i].myIndex = i;
    }
    mySkippedArray.PopBack();
    break;
  }
  AddEntityActive(h);
}

void DomainPriv::ClearNodes() {
  myEntitiesTree.Clear();
  myEntitiesArray.Clear();
  mySkippedArray.Clear();
}

}  // namespace Domains
