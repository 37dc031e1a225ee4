/*
 * Keeps the entity handles of loaded assets in a fixed pool and finds them through one tree by uid
 * and one tree per type. InsertHandle takes a node and enters it by uid; InitForBlobloid then
 * settles the type, runs the type's fix-up on the blob and enters the handle by type. The first
 * activation creates the entity through the type's create routine, and the last deactivation drops
 * it. RemoveHandle takes the handle out of both trees and frees its node. The modules at the end
 * tie the manager's life and a hold on the game's run count to system events.
 */
#include "Engine/World/Entity.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Game.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace World {

// The modules stand before their registrations because objects in one source file are constructed
// in order, so each registration is given a module that already exists.
EntityMgrModule entityMgrModule;
EntityModule entityModule;
WorldModule worldModule;
System::ModuleRegistrator gEntityMgrModuleRegistration(&entityMgrModule, "EntityMgrModule");
System::ModuleRegistrator gEntityModuleRegistration(&entityModule, "EntityModule");
System::ModuleRegistrator gWorldModuleRegistration(&worldModule, "WorldModule");

// Null after the module's shutdown, so the handle code tests the result before using it.
EntityManager* GetEntityManager() { return entityMgrModule.manager; }

// As a type's create routine this leaves the handle without an entity, and without the report
// ActivateEntity makes for a type that has no routine.
Entity* CreateNone(EntityHandleBase*, void*) { return nullptr; }

// ---------------------------------------------------------------------------
// Handles

void EntityHandleBase::Reset(u64 uid) {
  // InsertHandle constructs the handle in raw or reused pool memory, so the fields get their empty
  // values here. Type 0 means no type.
  blobUID = uid;
  wmlTypeID = 0;
  blobSize = 0;
  subType = 0;
  blobFlags = 0;
  langID = 0;
  memHandle = nullptr;
  domRefMaskList = 0;
  memOwnerRefMask = 0;
  domActivatedMask = 0;
  byUidNode.Init();
  byTypeNode.Init();
  byDomainNode.Init();
  typeID = 0;
  entity = nullptr;
  rc.count = 0;
  sceneActivateRef = 0;
}

void EntityHandleBase::InitForBlobloid(Domains::BlobAddArg* arg) {
  entity = nullptr;
  InitFromAddArg(arg);
  typeID = Util::RTTID_FindTypeByHash(static_cast<u32>(wmlTypeID));
  // FirstUnknownType comes last in the condition because it records the hash it is asked about;
  // asked earlier, it would also record hashes that are not reported.
  EntityManager* mgr = GetEntityManager();
  // A record of a declared type with no row is data that objects look up by
  // uid (an explosion's or an item's record): only a type nothing here
  // declares is said.
  if (typeID == 0 && !Schema::FindDeclaration(static_cast<u32>(wmlTypeID)) &&
      (!mgr || mgr->FirstUnknownType(static_cast<u32>(wmlTypeID))))
    OSReport("World: asset %016llx has type hash %08X, which no type of the type table has; it gets no entity\n",
             static_cast<unsigned long long>(blobUID), static_cast<u32>(wmlTypeID));
  // A refused blob becomes type 0, which ActivateEntity passes over. This must come before the
  // insertion below, since typeID chooses the tree and RemoveHandle looks in the same one.
  if (typeID != 0 && !InitialFixup(BlobData())) typeID = 0;
  if (mgr) mgr->ByTypeInsert(this);
}

bool EntityHandleBase::InitialFixup(void* asset) {
  // Having nothing to check counts as success; only a fix-up routine that refuses the blob makes
  // the result false.
  if (typeID == 0 || typeID >= Util::g_rttidMaxType || !asset) return true;
  const Util::RTTID_FixCB fix = Util::g_rttidDataTable[typeID].fixCB;
  if (!fix) return true;
  if (fix(asset, Platform::AddressToWord(asset), static_cast<u32>(blobSize))) return true;
  OSReport("World: asset %016llx (%s, %d bytes) refused by its type's fix-up; it gets no entity\n",
           static_cast<unsigned long long>(blobUID), Util::g_rttidDataTable[typeID].tidName, blobSize);
  return false;
}

// Counted before the create routine runs: an entity whose creation activates
// its own handle again (animation nodes that name each other) is not created
// a second time inside its own creation.
void EntityHandleBase::Activate(const Util::Referrer&) {
  // If creation yields no entity the count still stands at 1, so further activations do not try
  // again until it has gone back to 0.
  if (++rc.count == 1) ActivateEntity();
}

void EntityHandleBase::Deactivate(const Util::Referrer&) {
  // Letting the count fall to -1 would make the next activation bring it to 0 instead of 1, and no
  // entity would be created.
  if (rc.count <= 0) {
    OSReport("World: deactivation of asset %016llx, which is not active, ignored\n",
             static_cast<unsigned long long>(blobUID));
    return;
  }
  if (--rc.count == 0) DeactivateEntity();
}

void EntityHandleBase::ActivateEntity() {
  if (typeID == 0 || typeID >= Util::g_rttidMaxType) return;
  // Types without a create routine leave their handles without an entity.
  // Those the create order names were meant to have one: their handles are
  // reported. The others are abstract or made by their owners.
  const Util::RTTID_Data& row = Util::g_rttidDataTable[typeID];
  const Util::RTTID_CreateCB create = row.createCB;
  if (!create) {
    if (row.createSort == 0) return;
    EntityManager* mgr = GetEntityManager();
    // With a manager the report comes once per type; without one, it comes each time.
    if (!mgr || mgr->FirstWithoutCreate(typeID))
      OSReport("World: asset %016llx of type %s gets no entity: the type has no create routine\n",
               static_cast<unsigned long long>(blobUID), Util::g_rttidDataTable[typeID].tidName);
    return;
  }
  // An empty blob holds no record: the fix-up had nothing to check, and no
  // create routine is handed one.
  void* asset = BlobData();
  if (!asset || blobSize <= 0) {
    OSReport("World: asset %016llx (%s) is empty; it gets no entity\n", static_cast<unsigned long long>(blobUID),
             Util::g_rttidDataTable[typeID].tidName);
    return;
  }
  // Stored only when create returns. A null result leaves the handle active but without an entity.
  entity = create(this, asset);
}

void EntityHandleBase::DeactivateEntity() {
  // The handle lets go of the entity first, so code that runs inside its Deactivate and comes back
  // to this handle does not deactivate it twice.
  Entity* e = entity;
  entity = nullptr;
  if (e) e->Deactivate();
}

// ---------------------------------------------------------------------------
// Entities

Entity::Entity(EntityHandleBase* h) : handle(h) {}

void Entity::TotalHackReplaceHandle(EntityHandleBase* h) {
  // Only the entity's side changes: neither handle's entity pointer is touched, and with a null
  // handle the previous typeID stays.
  handle = h;
  if (h) typeID = h->typeID;
}

// ---------------------------------------------------------------------------
// The manager

// The handles' pool is left as the heap gives it: a handle is made in its
// node when the node is first taken (InsertHandle), so the pool's pages are
// written only as far as handles are used.
void EntityManager::Init() {
  using NodeType = Util::PoolList<EntityHandleBase>::NodeType;
  static_assert(std::is_trivially_destructible_v<NodeType>, "the pool is freed without destroying its nodes");
  if (pool) Done();
  pool = static_cast<NodeType*>(Memory::AllocGlobalHeap(Memory::CheckedSize(sizeof(NodeType) * kMaxHandles),
                                                        Memory::GlobalHeap, 16, eMemMgrTag_EntityManager, false));
  handleList.SetPool(pool, kMaxHandles);
  // One tree for each row of the type table. g_rttidMaxType must not change until Done, which
  // passes it again as the array's length.
  typeTrees = NewArray<TypeTree>(Memory::GlobalHeap, eMemMgrTag_EntityManager, static_cast<int>(Util::g_rttidMaxType));
  uidTree.Clear();
  ForgetReportsWithoutCreate();
}

void EntityManager::Done() {
  // The pool pointer marks a manager that is set up, so a second call does nothing. Handles are
  // removed while the pool and the trees still exist, because RemoveHandle needs both.
  if (!pool) return;
  while (!handleList.Empty()) RemoveHandle(&handleList.Front());
  handleList.SetPool(nullptr, 0);
  Memory::FreeGlobalHeap(pool, Memory::GlobalHeap);
  DeleteArray(Memory::GlobalHeap, typeTrees, static_cast<int>(Util::g_rttidMaxType));
  pool = nullptr;
  typeTrees = nullptr;
  uidTree.Clear();
}

EntityHandleBase* EntityManager::FindHandle(u64 uid) const {
  EntityHandleBase* h = uidTree.Root();
  while (h) {
    if (uid == h->blobUID) return h;
    h = uid < h->blobUID ? UidTree::Left(h) : UidTree::Right(h);
  }
  return nullptr;
}

const void* EntityManager::FindAsset(u64 uid, u32* size) const {
  EntityHandleBase* h = FindHandle(uid);
  const void* data = h ? h->BlobData() : nullptr;
  // The size is written on failure too, as 0.
  if (size) *size = data ? static_cast<u32>(h->blobSize) : 0;
  return data;
}

const void* EntityManager::FindAssetOfType(u64 uid, unsigned tid, u32* size) const {
  const EntityHandleBase* h = FindHandle(uid);
  // A blob refused by its fix-up has type 0, so it is not found here under its declared type,
  // though FindAsset still returns it.
  const void* data = h && h->typeID == tid ? h->BlobData() : nullptr;
  if (size) *size = data ? static_cast<u32>(h->blobSize) : 0;
  return data;
}

EntityHandleBase* EntityManager::InsertHandle(u64 uid) {
  EntityHandleBase* node = pool ? handleList.PushBack() : nullptr;
  if (!node) {
    OSReport("World: no entity handle left (%d in use) for asset %016llx\n", handleList.Size(),
             static_cast<unsigned long long>(uid));
    return nullptr;
  }
  // The node is raw memory until this point. Reset must come before the insertion, which orders
  // the tree by blobUID.
  EntityHandleBase* h = ::new (static_cast<void*>(node)) EntityHandleBase;
  h->Reset(uid);
  uidTree.Insert(h);
  return h;
}

bool EntityManager::FirstWithoutCreate(unsigned typeIndex) {
  // One bit per type: type 37 is bit 5 of word 1. Types beyond the table cannot be remembered and
  // count as first each time.
  if (typeIndex >= kReportWords * 32) return true;
  u32& word = reportedWithoutCreate[typeIndex / 32];
  const u32 bit = 1u << (typeIndex % 32);
  if (word & bit) return false;
  word |= bit;
  return true;
}

bool EntityManager::FirstUnknownType(u32 wmlTypeID) {
  for (unsigned i = 0; i < reportedUnknownCount; ++i)
    if (reportedUnknownTypes[i] == wmlTypeID) return false;
  // Once the list is full, a new hash is no longer kept and is reported every time it turns up.
  if (reportedUnknownCount < kUnknownTypesKept) reportedUnknownTypes[reportedUnknownCount++] = wmlTypeID;
  return true;
}

void EntityManager::ForgetReportsWithoutCreate() {
  for (u32& word : reportedWithoutCreate) word = 0;
  reportedUnknownCount = 0;
}

void EntityManager::ByTypeInsert(EntityHandleBase* h) {
  if (h->typeID < Util::g_rttidMaxType) typeTrees[h->typeID].Insert(h);
}

void EntityManager::RemoveHandle(EntityHandleBase* h) {
  using NodeType = Util::PoolList<EntityHandleBase>::NodeType;
  if (!pool || !h) return;
  // The pool entry that holds the handle.
  const std::ptrdiff_t valueAt = reinterpret_cast<char*>(&pool->value) - reinterpret_cast<char*>(pool);
  // Steps back from the handle to the start of its node: if value lay 16 bytes into a node, the
  // node would begin 16 bytes before h. The range test that follows comes before anything is read
  // through h.
  auto* node = reinterpret_cast<NodeType*>(reinterpret_cast<char*>(h) - valueAt);
  if (node < pool || node >= pool + kMaxHandles) {
    OSReport("World: handle %p is not one of the manager's\n", static_cast<void*>(h));
    return;
  }
  // A handle displaced by a newer one of its uid is no longer in the uid tree.
  if (FindHandle(h->blobUID) == h) uidTree.Delete(h);
  // The handle must leave the trees before its node is freed, or they would lead into a node that
  // may be reused.
  if (h->typeID < Util::g_rttidMaxType) typeTrees[h->typeID].Delete(h);
  h->CleanUp();
  handleList.Erase(Util::PoolList<EntityHandleBase>::Iterator(&node->header));
}

bool EntityManager::IsLiveHandle(const EntityHandleBase* h) const {
  using NodeType = Util::PoolList<EntityHandleBase>::NodeType;
  if (!pool || !h) return false;
  const char* first = reinterpret_cast<const char*>(&pool->value);
  const char* at = reinterpret_cast<const char*>(h);
  // Takes any pointer: h is not read until its address is known to be exactly that of a pool
  // entry's value.
  if (at < first || at >= first + sizeof(NodeType) * kMaxHandles || (at - first) % sizeof(NodeType) != 0) return false;
  if (FindHandle(h->blobUID) == h) return true;
  // A handle displaced from the uid tree by a newer one of the same uid is still live, and its
  // type tree still holds it.
  return h->typeID < Util::g_rttidMaxType && typeTrees[h->typeID].Find(h) == h;
}

EntityHandleBase* EntityManager::FindEntityHandleByType(unsigned typeIndex, unsigned n) const {
  if (!typeTrees || typeIndex >= Util::g_rttidMaxType) return nullptr;
  TypeTree::Iterator it;
  for (typeTrees[typeIndex].Begin(it); *it; ++it) {
    // n counts from 0 in the tree's order, so n = 2 passes two handles and returns the third.
    if (n-- == 0) return *it;
  }
  return nullptr;
}

Entity* EntityManager::FindEntityByType(unsigned typeIndex, unsigned n) const {
  // Null can also mean that the nth handle has no entity, so a null result does not mark the end
  // of the type's handles.
  EntityHandleBase* h = FindEntityHandleByType(typeIndex, n);
  return h ? h->GetEntity() : nullptr;
}

unsigned EntityManager::CountEntityByType(unsigned typeIndex) const {
  // Counts handles, including those without an entity.
  return typeTrees && typeIndex < Util::g_rttidMaxType ? typeTrees[typeIndex].Size() : 0;
}

// ---------------------------------------------------------------------------
// Modules

EntityMgrModule::EntityMgrModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown);
}

void EntityMgrModule::Startup(int) {
  if (manager) return;
  manager = new (Memory::GlobalHeap, eMemMgrTag_EntityManager) EntityManager;
  manager->Init();
}

void EntityMgrModule::Shutdown(int) {
  if (!manager) return;
  // Done gives back the pool and the trees, so it must run before the manager itself is deleted.
  manager->Done();
  Memory::Delete(Memory::GlobalHeap, manager);
  manager = nullptr;
}

EntityModule::EntityModule() { events.stage[0] = EventBit(EventType::Startup); }

const System::RelativePriority* EntityModule::GetPriority(int& count) const {
  static System::RelativePriority rel[1];
  // Asks for Startup to come after WorldModule's. The lookup waits for the call because that
  // registration is constructed after this module. The array is static so that the returned
  // pointer stays valid.
  rel[0] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("WorldModule"), EventBit(EventType::Startup)};
  count = 1;
  return rel;
}

WorldModule::WorldModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::StepEnd) |
                    EventBit(EventType::Update);
}

void WorldModule::Startup(int) {
  // holdsRun records that one count was taken, so a repeated Startup does not take another;
  // without a game none is taken and Update has nothing to return.
  if (holdsRun || !System::Game::singleton) return;
  ++System::Game::singleton->runrc.count;
  holdsRun = true;
}

void WorldModule::Update(int) {
  System::Game* game = System::Game::singleton;
  if (!holdsRun || !game || !game->quitting) return;
  // Given back once, at the first update after the game starts quitting; clearing holdsRun keeps
  // later updates from lowering the count again.
  --game->runrc.count;
  holdsRun = false;
}

}  // namespace World
