/*
 * Turns typed leaf records into live actions and conditions through two program-wide tables that
 * map a type id to a creation function. Static registrations fill the tables at start-up; later a
 * build looks up its id, creates the leaf and hands it to Ready, which binds it to the builder's
 * client and record. A missing row and a failed creation both reach Ready as null, which it swaps
 * for a shared constant leaf. Destroy is the other end of that path and tells shared leaves from
 * pool blocks by address.
 */
#include "Game/AI/zBTAction.h"

#include "Core/x/xString.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTFamilies.h"
#include "Platform/OS/OS.h"

zBTActionAlwaysComplete zBTAction::gActionAlwaysComplete;
zBTActionAlwaysFail zBTAction::gActionAlwaysFail;
zBTConditionTrue gConditionTrue;
zBTConditionFalse gConditionFalse;

// The hash is kept in a function-local static, taken at the first call, so it can be asked for
// while other files are still running their static initialisers.
u32 zBTTypeID_ActionAlwaysComplete() {
  static const u32 id = xStrHash("Action_AlwaysComplete");
  return id;
}
u32 zBTTypeID_ActionAlwaysFail() {
  static const u32 id = xStrHash("Action_AlwaysFail");
  return id;
}
u32 zBTTypeID_ConditionAlwaysTrue() {
  static const u32 id = xStrHash("Condition_AlwaysTrue");
  return id;
}
u32 zBTTypeID_ConditionAlwaysFalse() {
  static const u32 id = xStrHash("Condition_AlwaysFalse");
  return id;
}

u32 zBTActionAlwaysComplete::GetTypeID() const { return zBTTypeID_ActionAlwaysComplete(); }
u32 zBTActionAlwaysFail::GetTypeID() const { return zBTTypeID_ActionAlwaysFail(); }
u32 zBTConditionTrue::GetTypeID() const { return zBTTypeID_ConditionAlwaysTrue(); }
u32 zBTConditionFalse::GetTypeID() const { return zBTTypeID_ConditionAlwaysFalse(); }

namespace {

bool IsShared(const zBTAction* a) {
  return a == &zBTAction::gActionAlwaysComplete || a == &zBTAction::gActionAlwaysFail;
}
bool IsShared(const zBTCondition* c) { return c == &gConditionTrue || c == &gConditionFalse; }

// A type-id table sorted by id, searched by halves.
template <class Fn, int N>
struct TypeTable {
  struct Row {
    u32 id;
    Fn create;
  };

  // Gives the first row whose id is not below the one asked for, which is also where a new row
  // belongs. With ids 10, 20, 30, asking for 25 tries row 1 (20, too low), then row 2 (30), and
  // answers 2. It may answer count, so callers test the index before reading the row.
  int LowerBound(u32 id) const {
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (rows[mid].id < id) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  Fn Find(u32 id) const {
    const int i = LowerBound(id);
    return i < count && rows[i].id == id ? rows[i].create : nullptr;
  }
  // The duplicate test comes before the room test, so a repeated id is reported as such even when
  // the table is full. The first registration keeps its row.
  bool Add(u32 id, Fn create, const char* what) {
    const int i = LowerBound(id);
    if (i < count && rows[i].id == id) {
      OSReport("zBT%sBuilder: type id %08X is registered already; the second row is refused\n", what, id);
      return false;
    }
    if (count == N) {
      OSReport("zBT%sBuilder: no room for the row of type id %08X\n", what, id);
      return false;
    }
    // Moves from the end backwards so that no row is overwritten before it is copied; the order by
    // id, on which LowerBound depends, is kept.
    for (int j = count; j > i; --j) rows[j] = rows[j - 1];
    rows[i] = Row{id, create};
    ++count;
    return true;
  }
  // An id without a row is ignored. Closing the gap keeps the rows sorted and contiguous.
  void Remove(u32 id) {
    const int i = LowerBound(id);
    if (i >= count || rows[i].id != id) return;
    for (int j = i; j + 1 < count; ++j) rows[j] = rows[j + 1];
    --count;
  }

  Row rows[N];
  int count;
};

// Zero-initialised before any static registration runs.
constinit TypeTable<zBTActionCreateFn, zBTActionBuilder::kMaxTypes> gActionTypes{};
constinit TypeTable<zBTConditionCreateFn, zBTConditionBuilder::kMaxTypes> gConditionTypes{};

}  // namespace

// --- Actions ------------------------------------------------------------------------------

bool zBTActionBuilder::RegisterType(u32 typeId, zBTActionCreateFn create) {
  return create && gActionTypes.Add(typeId, create, "Action");
}
zBTActionCreateFn zBTActionBuilder::FindType(u32 typeId) { return gActionTypes.Find(typeId); }
void zBTActionBuilder::UnregisterType(u32 typeId) { gActionTypes.Remove(typeId); }

// The shared ids are answered before the table is asked, so a row registered under one of them has
// no effect here. The cast keeps the bits of a hash that shows as a negative int.
zBTAction* zBTActionBuilder::Build(int typeId, Vuva::ActionBase* asset) {
  const u32 id = static_cast<u32>(typeId);
  if (id == zBTTypeID_ActionAlwaysComplete()) return &zBTAction::gActionAlwaysComplete;
  if (id == zBTTypeID_ActionAlwaysFail()) return &zBTAction::gActionAlwaysFail;
  const zBTActionCreateFn create = FindType(id);
  return Ready(create ? create() : nullptr, asset);
}

zBTAction* zBTActionBuilder::Ready(zBTAction* action, Vuva::ActionBase* asset) {
  if (!action) return &zBTAction::gActionAlwaysFail;
  // Client and record are stored before Setup runs, so an override can read both members.
  action->btClient = client;
  action->actionAsset = asset;
  action->Setup(asset);
  return action;
}

// Cleanup runs for the shared actions too; only the return to the pool is skipped for them.
void zBTActionBuilder::Destroy(zBTAction* action) {
  if (!action) return;
  action->Cleanup();
  if (IsShared(action)) return;
  // The cast is unchecked and rests on the family number alone. Release must come while the object
  // still exists, before the factory takes the block.
  if (action->GetFamily() == zNPCBTAction::kFamily) static_cast<zNPCBTAction*>(action)->Release();
  zBTFactory::Destroy(action);
}

// --- Conditions ---------------------------------------------------------------------------

bool zBTConditionBuilder::RegisterType(u32 typeId, zBTConditionCreateFn create) {
  return create && gConditionTypes.Add(typeId, create, "Condition");
}
zBTConditionCreateFn zBTConditionBuilder::FindType(u32 typeId) { return gConditionTypes.Find(typeId); }
void zBTConditionBuilder::UnregisterType(u32 typeId) { gConditionTypes.Remove(typeId); }

zBTCondition* zBTConditionBuilder::Build(int typeId, Vuva::ConditionBase* asset) {
  const u32 id = static_cast<u32>(typeId);
  // Stays null for the always-false id and for an id with no row; Ready turns both into the shared
  // always-false condition.
  zBTCondition* condition = nullptr;
  if (id == zBTTypeID_ConditionAlwaysTrue()) {
    condition = &gConditionTrue;
  } else if (id != zBTTypeID_ConditionAlwaysFalse()) {
    const zBTConditionCreateFn create = FindType(id);
    condition = create ? create() : nullptr;
  }
  return Ready(condition, asset);
}

// Unlike the action builder, this binds the shared conditions as well, so their client and record
// are those of the latest build. Their Evaluate reads neither.
zBTCondition* zBTConditionBuilder::Ready(zBTCondition* condition, Vuva::ConditionBase* asset) {
  if (!condition) condition = &gConditionFalse;
  condition->btClient = client;
  condition->conditionAsset = asset;
  return condition;
}

void zBTConditionBuilder::Destroy(zBTCondition* condition) {
  if (!condition || IsShared(condition)) return;
  condition->Release();
  zBTFactory::Destroy(condition);
}
