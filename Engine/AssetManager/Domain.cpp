/*
 * Carries out a domain's load, activation and unload as queues of activities, each ending in a
 * checkpoint that sets the status and calls the requester back. The Start methods mostly just
 * queue; the work is done when Update runs ProcActivityQue, which stays on the front activity
 * until that reports done, so a checkpoint follows the work queued before it. Loads are counted,
 * and the unload that brings the count to zero drops unfinished work and releases the blobs.
 * Domains share blobs through reference and activation masks in the handles, in which each domain
 * uses its own bit. One registration at a time holds a system-wide right.
 */
#include "Engine/AssetManager/Domain.h"

#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/Parcel.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstdio>

namespace Domains {

namespace {

// The registration activity that may create entities now; one in the system.
Activity* gRegistrationRight = nullptr;

template <class T, class... Args>
T* NewActivity(Args&&... args) {
  return new (Memory::GlobalHeap, eMemMgrTag_AssetManager) T(static_cast<Args&&>(args)...);
}

void DeleteActivity(Activity* a) { Memory::Delete(Memory::GlobalHeap, a); }

// Looks the handle up afresh, so the unload steps need not rely on the pointer kept in a node;
// callers must expect null.
World::EntityHandleBase* HandleOf(u64 uid) {
  World::EntityManager* m = World::GetEntityManager();
  return m ? m->FindHandle(uid) : nullptr;
}

}  // namespace

System::Time SliceBudget() { return System::Time(0.1f); }
Activity* RegistrationRightHolder() { return gRegistrationRight; }

// ---------------------------------------------------------------------------
// The domain

Domain::~Domain() { Done(); }

void Domain::Init(const char* name, unsigned refMask, ProgressCB* cb) {
  domStatus = INITING;
  progressMon = cb;
  domainPriv = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) DomainPriv;
  domainPriv->parentDom = this;
  std::snprintf(domainPriv->domainName, sizeof domainPriv->domainName, "%s", name ? name : "");
  domainPriv->refMask = refMask;
  domStatus = READY;
}

// A domain destroyed by the manager comes here twice, the second time from its destructor, and
// then returns at the null test. Activities go first because their Drop hook still gets the
// DomainPriv.
void Domain::Done() {
  if (!domainPriv) return;
  domainPriv->DropActivities();
  domainPriv->ClearNodes();
  Memory::Delete(Memory::GlobalHeap, domainPriv);
  domainPriv = nullptr;
}

// The callback is replaced before the work starts, because StartLoad may call it at once when the
// domain already holds a request.
void Domain::StartLoadingAll(unsigned short langID, ProgressCB* cb) {
  progressMon = cb;
  domainPriv->StartLoad(langID, true);
}

void Domain::StartUnloadingAll(ProgressCB* cb) {
  progressMon = cb;
  domainPriv->StartUnload(true);
}

void Domain::Activate(ProgressCB* cb) {
  progressMon = cb;
  domainPriv->StartActivate();
}

void Domain::Update() {
  if (domainPriv) domainPriv->ProcActivityQue();
}

void Domain::ChangeOwner(World::EntityHandleBase* h) { domainPriv->MoveToEntityList(h); }

// ---------------------------------------------------------------------------
// The domain's work

ProgressCB* DomainPriv::Progress() const { return parentDom ? parentDom->progressMon : nullptr; }

// Takes ownership of the activity in either case: after false it is deleted already and the caller
// must not touch it.
bool DomainPriv::QueueActivity(Activity* a) {
  Activity** slot = activityQueue.PushBack();
  if (!slot) {
    OSReport("Domains: activity of \"%s\" refused: all %d places of its queue are taken\n", domainName, kMaxActivities);
    DeleteActivity(a);
    return false;
  }
  *slot = a;
  return true;
}

void DomainPriv::DropActivities() {
  while (!activityQueue.Empty()) {
    Activity* a = activityQueue.Front();
    activityQueue.PopFront();
    a->Drop(this);
    DeleteActivity(a);
  }
}

void DomainPriv::StartLoad(u16 langID, bool) {
  currLangID = langID;
  // The count rises on both paths, so every load request needs its own unload request.
  if (loadAllRefCount++ >= 1) {
    // Loaded or loading already: the request only counts.
    if (ProgressCB* cb = Progress()) cb->DomainLoaded(0, parentDom);
    parentDom->domStatus = Domain::READY;
    return;
  }
  loadError = 0;
  // Equal neighbours end the list: langID 0x0409 gives 0, 0x009 and 0x409, langID 9 gives 0 and 9,
  // and langID 0 gives just 0. At four parcels each, that is 12, 8 or 4 reads.
  const u16 variants[3] = {0, static_cast<u16>(langID & 0x3FF), langID};
  for (int v = 0; v < 3; ++v) {
    if (v > 0 && variants[v] == variants[v - 1]) break;
    static const struct {
      enSectionTypeTag type;
      s32 userKey;
    } kParcels[4] = {{SECTTAG_PARCEL_MEM_FAST, 0}, {SECTTAG_PARCEL, 0}, {SECTTAG_PARCEL_TEXTURE, 0}, {SECTTAG_PARCEL_TEXTURE, 1}};
    for (const auto& p : kParcels) {
      ActLoadParcel::Config c;
      c.langID = variants[v];
      c.userKey = p.userKey;
      c.type = p.type;
      c.loadAll = true;
      QueueActivity(NewActivity<ActLoadParcel>(c));
    }
  }
  // Queued behind the reads, so DomainLoaded is reported after the last of them is done.
  QueueActivity(NewActivity<ActCheckpoint>(ActCheckpoint::CHKPNT_INITIAL_LOAD_DONE));
  parentDom->domStatus = Domain::WORKING;
}

void DomainPriv::StartActivate() {
  QueueActivity(NewActivity<ActRegisterEnts>());
  QueueActivity(NewActivity<ActCheckpoint>(ActCheckpoint::CHKPNT_REGISTER_ENTS_DONE));
  parentDom->domStatus = Domain::WORKING;
}

void DomainPriv::StartUnload(bool) {
  if (loadAllRefCount == 0) {
    OSReport("Domains: unload of \"%s\", which holds no load request, ignored\n", domainName);
    return;
  }
  // With two requests held, the first unload leaves 1, is answered at once and releases nothing;
  // the second reaches 0 and starts the real unload.
  if (--loadAllRefCount != 0) {
    if (ProgressCB* cb = Progress()) cb->DomainUnloaded(0, parentDom);
    parentDom->domStatus = Domain::READY;
    return;
  }
  for (int i = 0, n = GetEntitiesCount(); i < n; ++i) SetEntityUnloadRequested(i);
  // Unfinished work goes, with what it holds; a load cut short no longer
  // keeps other domains from loading.
  DropActivities();
  ForgetLoading(parentDom);
  // Init is called here and not by the queue. It takes only nodes in ES_UnloadRequest, so the
  // marking above must come first.
  Activity* unload = NewActivity<ActUnloadAll>();
  unload->Init(this);
  QueueActivity(unload);
  QueueActivity(NewActivity<ActCheckpoint>(ActCheckpoint::CHKPNT_UNLOAD_ALL_DONE));
  parentDom->domStatus = Domain::UNLOADING;
}

void DomainPriv::ProcActivityQue() {
  while (!activityQueue.Empty()) {
    Activity* a = activityQueue.Front();
    if (a->justBorn) {
      a->Prepare(this);
      a->justBorn = false;
    }
    a->Execute(this);
    // An unfinished activity keeps its place at the front and is executed again at the next
    // update, without another Prepare.
    if (!a->IsDone()) return;
    a->Finish(this);
    activityQueue.PopFront();
    DeleteActivity(a);
  }
}

// ---------------------------------------------------------------------------
// Checkpoints

void ActCheckpoint::Execute(DomainPriv* d) {
  Domain* dom = d->parentDom;
  ProgressCB* cb = d->Progress();
  switch (eventToDo) {
    case CHKPNT_INITIAL_LOAD_DONE:
      if (cb) cb->DomainLoaded(0, dom);
      // Skipped blobs leave the entity list here; registration and unloading go through their
      // array separately.
      for (int i = 0; i < d->GetEntitiesCount();) {
        if (d->GetEntityStatus(i) == DomainPriv::ES_Skipped) {
          d->MoveToSkippedList(i);  // the last node comes to i
        } else {
          ++i;
        }
      }
      dom->domStatus = Domain::READY;
      DoneLoading(dom);
      break;
    case CHKPNT_REGISTER_ENTS_DONE:
      if (cb) cb->DomainReady(0, dom);
      dom->domStatus = Domain::READY;
      break;
    case CHKPNT_UNLOAD_ALL_DONE:
      if (const char* pack = Loader::DomainDirectoryManager()->PackFilePath(d->domainName))
        Loader::GetTableManager()->DiscardSectionTable(pack);
      if (cb) cb->DomainUnloaded(0, dom);
      // This status makes DomainMgr::Update destroy the domain, so it is set after the callback
      // has had its use of it.
      dom->domStatus = Domain::OBSOLETE;
      break;
    case CHKPNT_UNLOAD_PARTIAL_DONE: break;
  }
}

// ---------------------------------------------------------------------------
// Registering entities

int ActRegisterEnts::HandleCmp::operator()(const World::EntityHandleBase* a, const World::EntityHandleBase* b) const {
  // Orders by createSort, then uid: a handle with createSort 1 and uid 9 comes before one with
  // createSort 2 and uid 3. A type beyond the table counts as 0. The address decides last, so two
  // different handles never compare equal.
  const u32 sa = a->typeID < Util::g_rttidMaxType ? Util::g_rttidDataTable[a->typeID].createSort : 0;
  const u32 sb = b->typeID < Util::g_rttidMaxType ? Util::g_rttidDataTable[b->typeID].createSort : 0;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (a->blobUID != b->blobUID) return a->blobUID < b->blobUID ? -1 : 1;
  return a < b ? -1 : a > b;
}

ActRegisterEnts::~ActRegisterEnts() { GiveUpRight(); }

void ActRegisterEnts::GiveUpRight() {
  // A registration still waiting for its turn may be dropped too, and must not take the right from
  // the one that holds it.
  if (gRegistrationRight == this) gRegistrationRight = nullptr;
  myHandleTree.Clear();
}

void ActRegisterEnts::Drop(DomainPriv*) { GiveUpRight(); }

void ActRegisterEnts::Execute(DomainPriv* d) {
  // Stage stays 0 while waiting, so the activity remains at the front of its queue and tries again
  // at the next update.
  if (gRegistrationRight && gRegistrationRight != this) return;  // another domain is creating its entities
  gRegistrationRight = this;
  if (stage == 0) {
    myHandleTree.Clear();
    if (World::EntityManager* mgr = World::GetEntityManager()) mgr->ForgetReportsWithoutCreate();
    for (int i = 0, n = d->GetEntitiesCount(); i < n; ++i) {
      DomainPriv::EntityNode& node = d->Node(i);
      if (node.status == DomainPriv::ES_Inactive && node.handle) {
        // The tree's links lie in the handle itself, so a handle can be in one such tree at a
        // time. Holding the right from here until the tree is cleared keeps two domains that share
        // a blob from linking it at once.
        node.handle->byDomainNode.Init();
        myHandleTree.Insert(node.handle);
      }
    }
    for (auto it = d->mySkippedArray.CreateIterator(); it; ++it) {
      if (it->status == DomainPriv::ES_Skipped && it->handle) {
        it->handle->byDomainNode.Init();
        myHandleTree.Insert(it->handle);
      }
    }
    myHandleTree.Begin(itCurHandle);
    stage = 1;
  }
  if (stage == 1) {
    const System::Time start = System::GetBaseTime();
    const Util::Referrer who(d);
    while (World::EntityHandleBase* h = *itCurHandle) {
      // The iterator is a member and moves on before the handle is worked on, so a slice that runs
      // out of time resumes at the next handle. Time is checked after each handle, so every slice
      // handles at least one.
      ++itCurHandle;
      if (h->typeID != 0 && (h->blobFlags & Blobloid::BLOBFLAG_CREATE) && !(h->domActivatedMask & d->refMask)) {
        h->domActivatedMask |= d->refMask;
        h->Activate(who);
      }
      // A shared blob that another domain owns is activated for this domain too, but gets no
      // active node here.
      if (h->memOwnerRefMask == d->refMask) d->AddEntityActive(h);
      if (System::GetBaseTime() - start >= SliceBudget()) return;
    }
    // Returning before stage 3 leaves the activity unfinished, so DomainReady comes at a later
    // update than the last creation.
    stage = 2;
    return;
  }
  if (stage == 2) {
    GiveUpRight();
    stage = 3;
  }
}

// ---------------------------------------------------------------------------
// Unloading

namespace {
// Gives back the domain's activation of a handle, if it holds one.
void GiveBackActivation(World::EntityHandleBase* h, DomainPriv* d) {
  if (!h || !(h->domActivatedMask & d->refMask)) return;
  // The bit stands for one activation by this domain; clearing it keeps a second call from
  // deactivating again.
  h->domActivatedMask &= ~d->refMask;
  if (h->Active()) h->Deactivate(Util::Referrer(d));
}
}  // namespace

void ActUnloadAll::Init(DomainPriv* d) {
  stage = 1;
  for (int i = 0, n = d->GetEntitiesCount(); i < n; ++i) {
    DomainPriv::EntityNode& node = d->Node(i);
    if (node.status != DomainPriv::ES_UnloadRequest) continue;
    node.status = DomainPriv::ES_Unloading;
    GiveBackActivation(HandleOf(node.uid), d);
  }
  // Skipped blobs: this domain's reference and activation go whether or not
  // the handle is active, so that the blob goes with its last domain.
  for (int i = d->mySkippedArray.Size() - 1; i >= 0; --i) {
    // Element i is the last one at this point, so the PopBack below removes exactly the node just
    // handled.
    World::EntityHandleBase* h = HandleOf(d->mySkippedArray[i].uid);
    if (h && (h->domRefMaskList & d->refMask)) {
      GiveBackActivation(h, d);
      BlobGlob::RemoveBlobloid(h, d->refMask);
    }
    d->mySkippedArray.PopBack();
  }
  stage = 2;
}

void ActUnloadAll::Execute(DomainPriv* d) {
  if (stage == 2) {
    // The game still holds activations of blobs that only this domain has.
    for (int i = 0, n = d->GetEntitiesCount(); i < n; ++i) {
      DomainPriv::EntityNode& node = d->Node(i);
      if (node.status != DomainPriv::ES_Unloading) continue;
      World::EntityHandleBase* h = HandleOf(node.uid);
      // For refMask 0x4, an active handle with the list 0x4 holds up the release, while one with
      // 0xC does not, since another domain keeps it. The scan starts over at each update until no
      // such handle is left.
      if (h && h->domRefMaskList == d->refMask && h->Active()) return;
    }
    stage = 3;
    curElement = 0;
  }
  if (stage != 3) return;
  const System::Time start = System::GetBaseTime();
  while (curElement < d->GetEntitiesCount()) {
    DomainPriv::EntityNode& node = d->Node(curElement);
    // Copied because RemoveEntity puts another node in this place, while the uid is still needed
    // for the handover below.
    const u64 uid = node.uid;
    if (node.status == DomainPriv::ES_Unloading) {
      World::EntityHandleBase* h = HandleOf(uid);
      if (h && (h->domRefMaskList & d->refMask)) BlobGlob::RemoveBlobloid(h, d->refMask);
      d->RemoveEntity(curElement);  // the last node takes this place
    } else {
      ++curElement;
    }
    // A blob others still hold goes to the domain that now owns it.
    if (World::EntityHandleBase* h = HandleOf(uid); h && h->memOwnerRefMask != 0) {
      Domain* owner = GetDomainWithRefMask(h->memOwnerRefMask);
      // A domain that is itself unloading has marked its nodes already and must not be given new
      // ones.
      if (owner && owner != d->parentDom && owner->domStatus != Domain::UNLOADING &&
          owner->domStatus != Domain::OBSOLETE)
        owner->ChangeOwner(h);
    }
    if (System::GetBaseTime() - start > SliceBudget()) return;
  }
  stage = 4;
}

}  // namespace Domains
