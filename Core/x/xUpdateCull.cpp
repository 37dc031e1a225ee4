/*
 * Keeps objects split into an active front and an inactive rest of one array, swapping an object
 * across the boundary entActive when it changes side. Init plans one entry per object and group
 * membership, in group order. Update walks these entries cyclically, asks their callbacks whether
 * the object is wanted, and switches single objects or whole groups. Entries stay put while
 * objects move, so the indexes and the mgr table must follow every swap. An entry without a
 * callback counts as wanted.
 */
#include "Core/x/xUpdateCull.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "Core/x/xGameHost.h"
#include "Core/x/xGroup.h"
#include "Core/x/xJQEntity.h"
#include "Core/x/xMemMgr.h"

namespace {

u32 IndexOf(void** objects, u32 count, const void* object) {
  for (u32 i = 0; i < count; ++i)
    if (objects[i] == object) return i;
  return count;
}

u32 RoundUp16(u32 n) { return (n + 15u) & ~15u; }

// Every entry of the object at index, once (the ring through nextInGroup).
template <class Fn>
void ForEachEntryOf(xUpdateCullMgr* m, u32 index, Fn&& fn) {
  xUpdateCullEnt* first = m->mgr[index];
  xUpdateCullEnt* e = first;
  // A lone entry has a null link and ends the loop after one call; a ring ends on returning to its
  // first entry.
  do {
    fn(e);
    e = e->nextInGroup;
  } while (e && e != first);
}

bool IsObjectActive(const xUpdateCullMgr* m, const xUpdateCullEnt* e) { return e->index < m->entActive; }

// Whether another entry of the object lies in an active group.
bool InAnotherActiveGroup(const xUpdateCullMgr* m, const xUpdateCullEnt* e) {
  for (const xUpdateCullEnt* o = e->nextInGroup; o && o != e; o = o->nextInGroup)
    if (o->groupIndex >= 0 && m->grpList[o->groupIndex].active) return true;
  return false;
}

void ActivateGroup(xUpdateCullMgr* m, xUpdateCullGroup& g) {
  g.active = 1;
  for (u32 i = g.startIndex; i <= g.endIndex; ++i) xUpdateCull_MakeActive(m, &m->mgrList[i]);
}

void DeactivateGroup(xUpdateCullMgr* m, xUpdateCullGroup& g) {
  // Cleared before the loop, so an object listed twice in this group isn't kept awake by its own
  // second entry.
  g.active = 0;
  for (u32 i = g.startIndex; i <= g.endIndex; ++i) {
    xUpdateCullEnt* e = &m->mgrList[i];
    if (!InAnotherActiveGroup(m, e)) xUpdateCull_MakeInactive(m, e);
  }
}

}  // namespace

xUpdateCullMgr* xUpdateCull_Init(void** objects, u32 count, xGroup** groups, u32 groupCount) {
  // The objects the cull looks after: not those always updated.
  std::vector<void*> ents;
  ents.reserve(count);
  for (u32 i = 0; i < count; ++i)
    if (auto* o = static_cast<xBase*>(objects[i]); o && !(o->baseFlags & eBaseFlag_AlwaysUpdate)) ents.push_back(o);
  if (ents.empty()) return nullptr;
  const u32 n = static_cast<u32>(ents.size());

  // Entries group by group in member order, then the objects of no group.
  struct Planned {
    u32 object;
    s16 group;
  };
  std::vector<Planned> plan;
  std::vector<bool> grouped(n, false);
  std::vector<std::pair<u32, u32>> ranges;  // per kept group: first and last entry
  std::vector<xGroup*> keptGroups;
  for (u32 g = 0; g < groupCount; ++g) {
    xGroup* group = groups[g];
    if (!group) continue;
    const u32 first = static_cast<u32>(plan.size());
    const s16 gi = static_cast<s16>(keptGroups.size());
    for (u32 i = 0; i < group->GetNumItems(); ++i) {
      const u32 k = IndexOf(ents.data(), n, group->GetItem(i));
      if (k == n) continue;
      plan.push_back({k, gi});
      grouped[k] = true;
    }
    // A group that gained no entry is dropped, and the next kept group takes its number.
    if (plan.size() == first) continue;
    keptGroups.push_back(group);
    ranges.emplace_back(first, static_cast<u32>(plan.size()) - 1);
  }
  // This pass gives each remaining object an entry, so mgr has no null slot once the entries are
  // linked.
  for (u32 k = 0; k < n; ++k)
    if (!grouped[k]) plan.push_back({k, -1});
  const u32 entries = static_cast<u32>(plan.size());
  const u32 grpCount = static_cast<u32>(keptGroups.size());

  // One block: the manager, the object array, the index array, the entries
  // and the group records.
  const u32 mgrBytes = RoundUp16(sizeof(xUpdateCullMgr));
  const u32 entBytes = RoundUp16(n * sizeof(void*));
  const u32 idxBytes = RoundUp16(n * sizeof(xUpdateCullEnt*));
  const u32 listBytes = RoundUp16(entries * sizeof(xUpdateCullEnt));
  const u32 grpBytes = RoundUp16(grpCount * sizeof(xUpdateCullGroup));
  auto* block = static_cast<u8*>(xMemAlloc(Memory::GlobalHeap, mgrBytes + entBytes + idxBytes + listBytes + grpBytes,
                                           0, eMemMgrTag_UpdateCullMgr));
  if (!block) return nullptr;
  auto* m = reinterpret_cast<xUpdateCullMgr*>(block);
  m->ent = reinterpret_cast<void**>(block + mgrBytes);
  m->mgr = reinterpret_cast<xUpdateCullEnt**>(block + mgrBytes + entBytes);
  m->mgrList = reinterpret_cast<xUpdateCullEnt*>(block + mgrBytes + entBytes + idxBytes);
  m->grpList = reinterpret_cast<xUpdateCullGroup*>(block + mgrBytes + entBytes + idxBytes + listBytes);
  m->entCount = m->entActive = n;
  m->mgrCount = entries;
  m->mgrCurr = 0;
  m->grpCount = grpCount;
  std::copy(ents.begin(), ents.end(), m->ent);
  std::fill(m->mgr, m->mgr + n, nullptr);

  // The entries, each object's linked in a ring.
  std::vector<xUpdateCullEnt*> last(n, nullptr);
  for (u32 i = 0; i < entries; ++i) {
    xUpdateCullEnt& e = m->mgrList[i];
    e.index = static_cast<u16>(plan[i].object);
    e.groupIndex = plan[i].group;
    e.update_cull_cb = nullptr;
    e.cbdata = nullptr;
    e.nextInGroup = nullptr;
    const u32 k = plan[i].object;
    if (!m->mgr[k]) {
      m->mgr[k] = &e;
    } else {
      // For entries A, B, C of one object: A alone links to null, B makes the ring A, B, A, and C
      // makes it A, B, C, A.
      last[k]->nextInGroup = &e;
      e.nextInGroup = m->mgr[k];
    }
    last[k] = &e;
  }
  for (u32 g = 0; g < grpCount; ++g) {
    m->grpList[g].active = 1;
    m->grpList[g].startIndex = static_cast<u16>(ranges[g].first);
    m->grpList[g].endIndex = static_cast<u16>(ranges[g].second);
    m->grpList[g].groupObject = keptGroups[g];
  }
  return m;
}

void xUpdateCull_Swap(xUpdateCullMgr* m, u32 a, u32 b) {
  if (a == b) return;
  std::swap(m->ent[a], m->ent[b]);
  std::swap(m->mgr[a], m->mgr[b]);
  // The tables are already swapped, so slot a now holds what was at b, and its entries are told a.
  ForEachEntryOf(m, a, [&](xUpdateCullEnt* e) { e->index = static_cast<u16>(a); });
  ForEachEntryOf(m, b, [&](xUpdateCullEnt* e) { e->index = static_cast<u16>(b); });
}

void xUpdateCull_MakeActive(xUpdateCullMgr* m, xUpdateCullEnt* e) {
  if (IsObjectActive(m, e)) return;
  const u32 index = e->index;
  // With entActive 3 and the object at 5, slots 5 and 3 swap and the count becomes 4. The callback
  // runs after that, so it sees the object as active.
  xUpdateCull_Swap(m, index, m->entActive);
  void* object = m->ent[m->entActive];
  ++m->entActive;
  if (m->activateCB) m->activateCB(static_cast<xBase*>(object));
}

void xUpdateCull_MakeInactive(xUpdateCullMgr* m, xUpdateCullEnt* e) {
  if (!IsObjectActive(m, e)) return;
  // Lowered first, entActive names the last active slot, which the object takes; the swap keeps
  // the active ones packed in front.
  --m->entActive;
  xUpdateCull_Swap(m, e->index, m->entActive);
  if (m->deactivateCB) m->deactivateCB(static_cast<xBase*>(m->ent[m->entActive]));
}

void xUpdateCull_Update(xUpdateCullMgr* m, u32 percent) {
  if (!m || m->mgrCount == 0) return;
  // 5 percent of 250 entries gives 12; 5 percent of 10 rounds down to 0 and is raised to 1, so the
  // walk still advances.
  u32 budget = std::max<u32>(1, m->mgrCount * percent / 100);
  if (m->mgrCurr >= m->mgrCount) m->mgrCurr = 0;
  while (budget > 0) {
    xUpdateCullEnt* e = &m->mgrList[m->mgrCurr];
    const bool active = e->update_cull_cb ? e->update_cull_cb(m->ent[e->index], e->cbdata) != 0 : true;
    u32 next = m->mgrCurr + 1;
    u32 used = 1;
    if (e->groupIndex < 0) {
      if (active)
        xUpdateCull_MakeActive(m, e);
      else
        xUpdateCull_MakeInactive(m, e);
    } else {
      xUpdateCullGroup& g = m->grpList[e->groupIndex];
      if (active) {
        // One member near enough wakes the whole group; its other members
        // need no test this round.
        if (!g.active) ActivateGroup(m, g);
        next = static_cast<u32>(g.endIndex) + 1;
        // Skipped members count as examined: in a group over entries 4 to 9, a hit at 5 uses 5 and
        // goes on at 10.
        used = next - m->mgrCurr;
      } else if (m->mgrCurr == g.endIndex && g.active) {
        // The walk enters a group at its start and a wanted member jumps past its end, so an
        // unwanted last entry means each member was unwanted, perhaps over several calls.
        DeactivateGroup(m, g);
      }
    }
    m->mgrCurr = next >= m->mgrCount ? 0 : next;
    budget = used >= budget ? 0 : budget - used;
  }
}

void xUpdateCull_SetCB(xUpdateCullMgr* m, void* object, xUpdateCullEntCallback cb, void* data) {
  if (!m) return;
  const u32 k = IndexOf(m->ent, m->entCount, object);
  if (k == m->entCount) return;
  ForEachEntryOf(m, k, [&](xUpdateCullEnt* e) {
    e->update_cull_cb = cb;
    e->cbdata = data;
  });
}

void xUpdateCull_Reset(xUpdateCullMgr* m) {
  if (!m) return;
  while (m->entActive < m->entCount) xUpdateCull_MakeActive(m, m->mgr[m->entActive]);
  // A flag left at 0 would keep Update from putting the group back to sleep.
  for (u32 g = 0; g < m->grpCount; ++g) m->grpList[g].active = 1;
}

bool xUpdateCull_IsActive(const xUpdateCullMgr* m, const void* object) {
  // Without a manager nothing is culled. With one, an object Init left out answers false.
  if (!m) return true;
  for (u32 i = 0; i < m->entActive; ++i)
    if (m->ent[i] == object) return true;
  return false;
}

xUpdateCullEnt* xUpdateCull_FindEntry(xUpdateCullMgr* m, const void* object) {
  if (!m) return nullptr;
  const u32 k = IndexOf(m->ent, m->entCount, object);
  return k == m->entCount ? nullptr : m->mgr[k];
}

// The float's bits travel in the pointer itself, so 1600 becomes 0x44C80000 and there is nothing
// to allocate or free.
void* xUpdateCull_DistanceData(float distanceSquared) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(std::bit_cast<u32>(distanceSquared)));
}

float xUpdateCull_DistanceOf(const void* data) {
  return std::bit_cast<float>(static_cast<u32>(reinterpret_cast<uintptr_t>(data)));
}

namespace {
u32 AlwaysActiveCB(void*, void*) { return 1; }
}  // namespace

void xUpdateCull_SetDistance(xUpdateCullMgr* m, void* object, float distance) {
  if (!m) return;
  // Squaring would lose the sign, -5 turning into 25, and no squared distance is below a limit of
  // 0, so these cases take their own callback.
  if (distance <= 0.0f)
    xUpdateCull_SetCB(m, object, AlwaysActiveCB, nullptr);
  else
    xUpdateCull_SetCB(m, object, xUpdateCull_DistanceSquaredCB, xUpdateCull_DistanceData(distance * distance));
}

u32 xUpdateCull_DistanceSquaredCB(void* object, void* data) {
  auto* o = static_cast<xBase*>(object);
  // Init tested this flag once; testing it here also covers an object that gained it later.
  if (o->baseFlags & eBaseFlag_AlwaysUpdate) return 1;
  const float limit = xUpdateCull_DistanceOf(data);
  auto* jq = dynamic_cast<World::xJQEntity*>(o);
  const World::xJQModel* model = jq ? jq->jqModel.data : nullptr;
  if (!model) return limit > 0.0f ? 1 : 0;
  xVec3 cameras[4];
  const int n = xGameGetHost().ActiveCameraPositions(cameras, 4);
  // One camera nearer than the limit is enough; with no active camera the answer is 0.
  for (int i = 0; i < n; ++i)
    if ((model->Mat.pos - cameras[i]).length2() < limit) return 1;
  return 0;
}
