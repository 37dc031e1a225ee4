/*
 * Joins way points into directed networks from their authored connections, then answers
 * random-choice, position and route questions over them. SetupChildren counts parents,
 * SetupParents fills arrays of that size, SplinePreSetup numbers the smooth chains, and
 * SplineSetup builds curves from those numbers. The last two steps read neighbouring points, so
 * the neighbours need the earlier steps done first. Network queries go through Traverse or
 * SearchPath, which keep their lists and marks inside the points, so no query may start within
 * another. Both gather the points they reached on a done stack and clear the marks from there.
 */
#include "Core/x/xMovePoint.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Core/x/xSpline.h"
#include "Core/x/xserializer.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Entity.h"

#include <cmath>
#include <cstring>

namespace Vuva {

namespace {
// The entries follow the member order of xMovePointAsset; the base and the event links are
// described by records of their own.
constinit const Schema::Field kMovePointFields[] = {
    SCHEMA_EMBED(xMovePointAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xMovePointAsset, Pos),
    SCHEMA_VALUE(xMovePointAsset, Weight),
    SCHEMA_VALUE(xMovePointAsset, flags),
    SCHEMA_VALUE(xMovePointAsset, delay),
    SCHEMA_VALUE(xMovePointAsset, PathVariance),
    SCHEMA_VALUE(xMovePointAsset, speed),
    SCHEMA_ARRAY(xMovePointAsset, Connections, Schema::Data(8, {}, 8)),
    SCHEMA_EMBED(xMovePointAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kMovePointRecord = SCHEMA_RECORD(xMovePointAsset, "MovePoint", kMovePointFields, 8);
SCHEMA_REGISTER(kMovePointRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xMovePointAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xMovePoint, xMovePointAsset>(handle, asset);
}

// Constructed during static initialization, which ties the type id to Create.
static const Util::RTTID_Registrar gMovePointRegistrar(Util::RTTID_MovePoint, nullptr, &xMovePointAsset::Create);

}  // namespace Vuva

namespace {

// The end of a search list; never a null pointer.
xMovePoint* const kListEnd = reinterpret_cast<xMovePoint*>(static_cast<uintptr_t>(0xccffccffu));

// A stack threaded through the points' listNext.
struct xMovePointLifo {
  // The last point of a list holds kListEnd in listNext, while a popped point holds null. There is
  // one listNext per point, so a point can be in one list at a time.
  xMovePoint* head = kListEnd;
  bool Empty() const { return head == kListEnd; }
  void Push(xMovePoint* mp) {
    mp->listNext = head;
    head = mp;
  }
  // The caller checks Empty first, because Pop reads through head and kListEnd is not a real
  // object.
  xMovePoint* Pop() {
    xMovePoint* mp = head;
    head = mp->listNext;
    mp->listNext = nullptr;
    return mp;
  }
};

// A list threaded through listNext, in ascending priority.
struct xMovePointPriorityList {
  xMovePoint* head = kListEnd;
  bool Empty() const { return head == kListEnd; }
  // Walks the links rather than the points, so removing the head needs no special case. If the
  // point is not in the list, nothing changes.
  void Remove(xMovePoint* mp) {
    for (xMovePoint** at = &head; *at != kListEnd; at = &(*at)->listNext) {
      if (*at == mp) {
        *at = mp->listNext;
        mp->listNext = nullptr;
        return;
      }
    }
  }
  // Before the first element of greater or equal priority, or at the end.
  void Insert(xMovePoint* mp, float priority) {
    mp->priority = priority;
    // A point that is already queued is unlinked first, since linking it twice would break the
    // chain. Inserting priority 5 into 2, 5, 7 puts the new point before the old 5.
    Remove(mp);
    xMovePoint** at = &head;
    while (*at != kListEnd && (*at)->priority < priority) at = &(*at)->listNext;
    mp->listNext = *at;
    *at = mp;
  }
  xMovePoint* PopHead() {
    xMovePoint* mp = head;
    head = mp->listNext;
    mp->listNext = nullptr;
    return mp;
  }
};

float DistXZSqr(const xVec3& a, const xVec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Null and objects of another type both give null, so SetupChildren skips a uid that names
// something else just as it skips an unknown one.
xMovePoint* AsMovePoint(xBase* o) {
  return o && Util::IsType(o->baseType, Util::RTTID_MovePoint) ? static_cast<xMovePoint*>(o) : nullptr;
}

}  // namespace

xMovePoint::xMovePoint(World::EntityHandleBase* handle, const Vuva::xMovePointAsset* a) : xJQEntity(handle) {
  Init(a);
}

xMovePoint::~xMovePoint() {
  if (ownParents) Memory::FreeGlobalHeap(ownParents, Memory::GlobalHeap);
}

void xMovePoint::Init(const Vuva::xMovePointAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  // The asset's floats are converted to host order once here, so GetPos can hand out a plain
  // reference.
  hostPos = {a->Pos[0], a->Pos[1], a->Pos[2]};
  pos = &hostPos;
  on = (a->flags & Vuva::xMovePointAsset::kFlagOn) ? 1 : 0;
  numChildren = numParents = oldParents = nodeWeightSum = 0;
  children = parents = nullptr;
  spl = nullptr;
  bezIndex = visited = 0;
  listNext = traversalParent = nullptr;
  eventFunc = xMovePointEventCB;
  linkArray = &a->EventLinksNew;
}

u16 xMovePoint::GetWeight() const { return asset->Weight; }
bool xMovePoint::IsSmooth() const { return (asset->flags & Vuva::xMovePointAsset::kFlagSmooth) != 0; }
float xMovePoint::GetDelay() const { return asset->delay; }

void xMovePoint::SetNotSmooth() {
  // The flag is cleared in the asset itself, so it stays cleared through Reset and for everything
  // else that reads the same asset.
  auto* a = const_cast<Vuva::xMovePointAsset*>(asset);
  a->flags = static_cast<u16>(a->flags & ~Vuva::xMovePointAsset::kFlagSmooth);
}

const Vuva::xMovePointSpeed* xMovePoint::GetSpeed() const {
  return asset->speed.type == Vuva::xMovePointSpeed::kSpeed ? &asset->speed : nullptr;
}

bool xMovePoint::IsAlreadyParent(const u64& uid) const {
  // The bound is oldParents, the slots the array really has; SetupChildren may already have raised
  // numParents for parents not yet added.
  for (u32 i = 0; parents && i < oldParents; ++i)
    if (parents[i] && parents[i]->id == uid) return true;
  return false;
}

// --- Network set-up ------------------------------------------------------------

void xMovePoint::SetupChildren() {
  numChildren = 0;
  nodeWeightSum = 0;
  const u32 count = asset->Connections.count;
  children = static_cast<xMovePoint**>(
      xMemAlloc(Memory::GlobalHeap, count * static_cast<u32>(sizeof(xMovePoint*)), 0, eMemMgrTag_MovePoint));
  const BE<u64>* uids = asset->Connections.data.Get();
  for (u32 i = 0; i < count && children; ++i) {
    xMovePoint* child = AsMovePoint(zSceneFindObject(uids[i]));
    if (!child) continue;
    children[numChildren++] = child;
    // A child listed twice takes two slots and adds its weight twice, which doubles its share of
    // the draw.
    nodeWeightSum += child->GetWeight();
    // This only counts; AddParent stores the pointer later. Counting for all points first lets the
    // array be made once at its final size. A parent already stored is not counted again when
    // set-up is repeated.
    if (!child->IsAlreadyParent(id)) ++child->numParents;
  }
}

void xMovePoint::SetupParents() {
  for (u32 i = 0; i < numChildren; ++i) children[i]->AddParent(this);
}

// The first call makes the array at the counted size, and a later one replaces it if the count has
// changed. With 2 parents stored and numParents at 3, a new array of 3 takes over the 2 and the
// newcomer gets the third slot. A free slot is recognised by null, so new memory has to read as
// null.
void xMovePoint::AddParent(xMovePoint* parent) {
  const u32 bytes = numParents * static_cast<u32>(sizeof(xMovePoint*));
  if (!parents && numParents != 0) {
    parents = static_cast<xMovePoint**>(xMemAlloc(Memory::GlobalHeap, bytes, 0, eMemMgrTag_MovePoint));
  } else if (parents && numParents != oldParents) {
    auto** grown = static_cast<xMovePoint**>(xMemAlloc(Memory::GlobalHeap, bytes, 0, eMemMgrTag_MovePoint));
    if (grown) std::memcpy(grown, parents, (oldParents < numParents ? oldParents : numParents) * sizeof(xMovePoint*));
    parents = grown;
  }
  // After a failed allocation parents is null, and 0 slots keeps the loops from reading it.
  oldParents = parents ? numParents : 0;
  for (u32 i = 0; i < oldParents; ++i) {
    if (parents[i] == parent) return;
    if (!parents[i]) {
      parents[i] = parent;
      return;
    }
  }
}

void xMovePoint::KeepParentsOwn() {
  if (!parents || parents == ownParents) return;
  const u32 bytes = oldParents * static_cast<u32>(sizeof(xMovePoint*));
  auto** own = static_cast<xMovePoint**>(
      Memory::AllocGlobalHeap(bytes ? bytes : sizeof(xMovePoint*), Memory::GlobalHeap, eMemMgrTag_MovePoint, false));
  // On failure the current array simply stays in use.
  if (!own) return;
  std::memcpy(own, parents, bytes);
  // Freed only after the copy. It differs from parents here when AddParent has replaced the array
  // since the last call.
  if (ownParents) Memory::FreeGlobalHeap(ownParents, Memory::GlobalHeap);
  parents = ownParents = own;
}

// Reads the mark through the neighbours' pointers, so it has to run while the leaving points still
// exist. Both arrays are closed up in place: parents A, B, C with B leaving become A, C and
// oldParents drops to 2. Null parent slots are kept as free places.
void xMovePoint::LetGoOfLeaving() {
  u32 kept = 0;
  nodeWeightSum = 0;
  for (u32 i = 0; i < numChildren; ++i)
    if (!children[i]->leaving) {
      children[kept++] = children[i];
      nodeWeightSum += children[i]->GetWeight();
    }
  numChildren = kept;
  kept = 0;
  for (u32 i = 0; parents && i < oldParents; ++i)
    if (!parents[i] || !parents[i]->leaving) parents[kept++] = parents[i];
  const u32 gone = oldParents - kept;
  oldParents = kept;
  numParents = numParents > gone ? numParents - gone : 0;
}

// From first back through first parents while the points are smooth, step
// on each; the walk ends on coming back to this point (true) or on meeting a
// point it has passed, a loop this point is not part of. The passed points
// carry the search mark only during the walk.
template <class Step>
bool xMovePoint::WalkSmoothBack(xMovePoint* first, Step&& step) {
  bool back = false;
  for (xMovePoint* p = first; p && p->IsSmooth() && !p->visited; p = p->GetFirstParent()) {
    if (p == this && first != this) {
      back = true;
      break;
    }
    step(p);
    p->visited = 1;
  }
  // Retraces the same first parents and stops at the first unmarked point, so it also ends after
  // going once round a loop.
  for (xMovePoint* q = first; q && q->visited; q = q->GetFirstParent()) q->visited = 0;
  return back;
}

void xMovePoint::SplinePreSetup() {
  bezIndex = 0;
  // One child and at most one counted parent leave the chain a single way to run in either
  // direction.
  bool keep = IsSmooth() && numParents <= 1 && parents && numChildren == 1;
  if (keep && WalkSmoothBack(GetFirstParent(), [](xMovePoint*) {})) {
    // A closed loop: every point of it loses the flag now, so that none of
    // them is taken for the start of a chain by its own later turn.
    for (xMovePoint* p = GetFirstParent(); p && p != this && p->IsSmooth(); p = p->GetFirstParent()) p->SetNotSmooth();
    keep = false;
  }
  if (!keep) {
    if (IsSmooth()) SetNotSmooth();
    return;
  }
  // Counts this point and the smooth ones behind it, modulo 3. After a start that is not smooth,
  // the points get 1, 2, 0, 1 and so on, so each 1 opens a new segment.
  WalkSmoothBack(this, [&](xMovePoint*) { bezIndex = static_cast<u8>((bezIndex + 1) % 3); });
}

void xMovePoint::SplineSetup() {
  if (bezIndex != 1 || spl) return;
  xMovePoint* P = GetFirstParent();
  xMovePoint* C = GetFirstChild();
  if (!P || !C) return;
  xVec3 knots[2], c1, c2;
  knots[0] = P->GetPos();
  // Reads the child's number, so SplinePreSetup must have run on the child too. When the child
  // continues the chain, one cubic runs from P to the child's own child, with this point and C as
  // its control points.
  if (C->bezIndex != 0 && C->GetFirstChild()) {
    knots[1] = C->GetFirstChild()->GetPos();
    c1 = GetPos();
    c2 = C->GetPos();
  } else {
    knots[1] = C->GetPos();
    // With a single control point left, the quadratic curve is written as a cubic of the same
    // shape. On one axis, P at 0 and both this point and C at 3 give c1 = 2 and c2 = 3.
    c1 = P->GetPos() * (1.0f / 3.0f) + GetPos() * (2.0f / 3.0f);
    c2 = GetPos() * (2.0f / 3.0f) + C->GetPos() * (1.0f / 3.0f);
  }
  spl = xSpline3_Bezier(knots, nullptr, 2, 0, &c1, &c2);
  if (spl) xSpline3_ArcInit(spl, 20);
}

void xMovePoint::Reset() {
  xBaseReset(this, &asset->base);
  on = (asset->flags & Vuva::xMovePointAsset::kFlagOn) ? 1 : 0;
  hostPos = {asset->Pos[0], asset->Pos[1], asset->Pos[2]};
  pos = &hostPos;
}

void xMovePoint::DebugReset() {
  // If the lookup finds nothing, the current asset is kept.
  if (const void* a = World::GetEntityManager() ? World::GetEntityManager()->FindAsset(id) : nullptr)
    asset = static_cast<const Vuva::xMovePointAsset*>(a);
  Reset();
  SetupChildren();
  SetupParents();
  SplinePreSetup();
  SplineSetup();
}

void xMovePoint::Load(xSerial* s) { xBaseLoad(this, s); }

void xMovePointEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  // The cast is unchecked and relies on Init installing this callback on move points.
  auto* mp = static_cast<xMovePoint*>(to);
  switch (event) {
    case eEvent_On:
      mp->on = 1;
      break;
    case eEvent_Off:
      mp->on = 0;
      break;
    case eEvent_Reset:
      mp->Reset();
      break;
    case eEvent_DebugReset:
      mp->DebugReset();
      break;
    default:
      break;
  }
}

// --- Choice and shifting ------------------------------------------------------

float xMovePoint::GetRandomChildren(xMovePoint** out, const xMovePoint* prev, xVec3* dir) {
  *out = nullptr;
  if (numChildren == 0) return 0.0f;
  // Weights that add up to 0 count one each.
  const bool unweighted = nodeWeightSum == 0;
  const u32 sum = unweighted ? numChildren : nodeWeightSum;
  s32 r = static_cast<s32>(xrand_GenRandInt32() % sum);
  xMovePoint* chosen = nullptr;
  for (u32 i = 0; i < numChildren; ++i) {
    xMovePoint* c = children[i];
    // Skipped children still use up their weight, so their share passes to the next child that
    // fits, or to the last one before them. With weights 1, 2, 3 and r = 4, r goes 3, 1, -2 and
    // the third child is taken; if that one is off, the second stays chosen.
    r -= unweighted ? 1 : static_cast<s32>(c->GetWeight());
    if (!c->IsOn() || c == this || c == prev) continue;
    chosen = c;
    if (r < 0) break;
  }
  if (!chosen) return 0.0f;
  *out = chosen;
  // Without dir the result is 0 even when a child was chosen, so success shows in out, not in the
  // distance.
  if (!dir) return 0.0f;
  const xVec3 d = chosen->GetPos() - GetPos();
  const float len2 = d.length2();
  if (std::fabs(len2 - 1.0f) <= 0.00001f) {
    *dir = d;
    return 1.0f;
  }
  if (std::fabs(len2) <= 0.00001f) {
    *dir = {0.0f, 1.0f, 0.0f};
    return 0.0f;
  }
  const float len = std::sqrt(len2);
  *dir = d / len;
  return len;
}

xVec3 xMovePoint::GetPosShifted(const xVec3* prevPos, const xMovePoint* prevMP, const xVec3* nextPos,
                                const xMovePoint* nextMP, float shift) const {
  // A shift of 50 with a PathVariance of 4 moves the point 2 units.
  const float s = shift * 0.01f * asset->PathVariance;
  if (s == 0.0f) return GetPos();
  const xVec3* prev = prevMP ? &prevMP->GetPos() : prevPos;
  const xVec3* next = nextMP ? &nextMP->GetPos() : nextPos;
  xVec3 dirIn{}, dirOut{};
  bool useIn = false, useOut = false;
  if (prev) {
    dirIn = GetPos() - *prev;
    const float len = dirIn.length();
    if (len >= 0.00001f) {
      dirIn /= len;
      useIn = true;
    }
  }
  if (next) {
    dirOut = *next - GetPos();
    const float len = dirOut.length();
    if (len >= 0.00001f) {
      dirOut /= len;
      useOut = true;
    }
  }
  // A turn back on itself has no sideways between the two directions.
  if (useIn && useOut && dirIn.dot(dirOut) < std::cos(175.0f * 3.14159265f / 180.0f)) useOut = false;
  xVec3 v;
  if (useIn && useOut) {
    v = dirIn + dirOut;
    v.normalize();
  } else if (useIn) {
    v = dirIn;
  } else if (useOut) {
    v = dirOut;
  } else {
    return GetPos();
  }
  // A quarter turn in the xz plane: v = (1, 0, 0) gives (0, 0, 1). Height never changes, and since
  // side is not normalized again, a steep path shifts less: v = (0.6, 0.8, 0) gives a side of
  // length 0.6.
  const xVec3 side{-v.z, 0.0f, v.x};
  return GetPos() + side * s;
}

// --- Network queries ----------------------------------------------------------

// Depth first from this point over points that are on; visit(mp) on each
// newly reached point, the start first, and true from it stops the descent.
template <class Visit>
void xMovePoint::Traverse(Visit&& visit) {
  if (!IsOn()) return;
  xMovePointLifo open, done;
  visited = 1;
  traversalParent = this;
  shortestPathDistance = 0.0f;
  bool stop = visit(this);
  open.Push(this);
  while (!stop && !open.Empty()) {
    xMovePoint* cur = open.Pop();
    done.Push(cur);
    for (u32 i = 0; i < cur->numChildren && !stop; ++i) {
      xMovePoint* c = cur->children[i];
      if (!c->IsOn() || c->visited) continue;
      // Marked when pushed, not when popped, so a point reachable by two ways is visited and
      // linked once.
      c->visited = 1;
      c->traversalParent = cur;
      c->shortestPathDistance = cur->shortestPathDistance + 1.0f;
      stop = visit(c);
      open.Push(c);
    }
  }
  // Points still waiting are put back as well as the ones done.
  while (!open.Empty()) done.Push(open.Pop());
  while (!done.Empty()) {
    xMovePoint* mp = done.Pop();
    mp->visited = 0;
    mp->traversalParent = nullptr;
  }
}

int xMovePoint::NetworkGetNumberOfMPs() {
  int n = 0;
  Traverse([&](xMovePoint*) {
    ++n;
    return false;
  });
  return n;
}

int xMovePoint::NetworkFillMovepoints(xMovePoint** array, int length) {
  int n = 0;
  if (!array || length <= 0) return 0;
  Traverse([&](xMovePoint* mp) {
    array[n++] = mp;
    // Stops the walk as soon as the array is full. The first entry is this point.
    return n >= length;
  });
  return n;
}

xMovePoint* xMovePoint::NetworkGetClosestXZ(const xVec3& p) {
  xMovePoint* best = nullptr;
  float bestD = 0.0f;
  Traverse([&](xMovePoint* mp) {
    const float d = DistXZSqr(mp->GetPos(), p);
    // Strict comparison, so among equal distances the point reached first wins.
    if (!best || d < bestD) best = mp, bestD = d;
    return false;
  });
  return best;
}

xMovePoint* xMovePoint::NetworkGetClosestInRangeXZ(const xVec3& p, float minDist, float maxDist) {
  xMovePoint* best = nullptr;
  float bestD = 0.0f;
  const float lo = minDist * minDist, hi = maxDist * maxDist;
  Traverse([&](xMovePoint* mp) {
    const float d = DistXZSqr(mp->GetPos(), p);
    if (d > lo && d < hi && (!best || d < bestD)) best = mp, bestD = d;
    return false;
  });
  return best;
}

xMovePoint* xMovePoint::NetworkGetFarthestXZ(const xVec3& p) {
  xMovePoint* best = nullptr;
  float bestD = 0.0f;
  Traverse([&](xMovePoint* mp) {
    const float d = DistXZSqr(mp->GetPos(), p);
    if (!best || d > bestD) best = mp, bestD = d;
    return false;
  });
  return best;
}

xMovePoint* xMovePoint::NetworkGetRandom(bool skipStart) {
  const int count = NetworkGetNumberOfMPs();
  const int lower = skipStart ? 1 : 0;
  // Covers a point that is off (count 0) and a start with nothing else to offer when it is to be
  // skipped (count 1, lower 1).
  if (count - 1 < lower) return nullptr;
  const int index = xrand_RandomRange(lower, count - 1);
  xMovePoint* found = nullptr;
  int n = 0;
  Traverse([&](xMovePoint* mp) {
    // The second walk meets the points in the same order as the count did, with the start at index
    // 0.
    if (n++ == index) found = mp;
    return found != nullptr;
  });
  return found;
}

xMovePoint* xMovePoint::SearchPath(const xMovePoint* target, int* steps) {
  *steps = 0;
  xMovePointPriorityList list;
  xMovePointLifo done;
  // A null traversalParent means not reached yet, so the start names itself as its parent.
  traversalParent = this;
  shortestPathDistance = 0.0f;
  if (IsOn()) list.Insert(this, 0.0f);
  bool found = false;
  while (!list.Empty()) {
    xMovePoint* head = list.PopHead();
    if (head == target) found = true;
    if (!found) {
      head->visited = 1;
      for (u32 i = 0; i < head->numChildren; ++i) {
        xMovePoint* c = head->children[i];
        // An expanded point already has its least distance.
        if (!c->IsOn() || c->visited) continue;
        const float d = head->shortestPathDistance + (head->GetPos() - c->GetPos()).length();
        // A shorter way replaces the parent and moves the point forward in the list. If the target
        // costs 1 + 5 through A and 2 + 3 through B, it is queued at 6 and then moved to 5 with B
        // as its parent.
        if (!c->traversalParent || d < c->shortestPathDistance) {
          c->traversalParent = head;
          c->shortestPathDistance = d;
          list.Insert(c, d);
        }
      }
    }
    done.Push(head);
    if (found) {
      // The route is fixed: the rest only goes back to the done stack.
      while (!list.Empty()) done.Push(list.PopHead());
    }
  }
  xMovePoint* next = nullptr;
  if (found && target != this) {
    // Follows the parents back from the target, which must happen before they are cleared below.
    // For the route this, B, target it stops at B with n = 2.
    const xMovePoint* at = target;
    int n = 1;
    while (at->traversalParent && at->traversalParent != this) {
      at = at->traversalParent;
      ++n;
    }
    if (at->traversalParent == this) {
      next = const_cast<xMovePoint*>(at);
      *steps = n;
    }
  }
  while (!done.Empty()) {
    xMovePoint* mp = done.Pop();
    mp->visited = 0;
    mp->traversalParent = nullptr;
  }
  // A start that is off never entered the list or the done stack, so its parent is cleared here.
  traversalParent = nullptr;
  return next;
}

xMovePoint* xMovePoint::NetworkGetNextOnPath(const xMovePoint* target) {
  int steps;
  xMovePoint* next = SearchPath(target, &steps);
  // SearchPath gives null when the target is the start, so that case is answered here, whether or
  // not the point is on.
  return target == this ? this : next;
}

void xMovePoint::NetworkGetNextOnPath_Null(const xMovePoint* target, xMovePoint*& out) {
  int steps;
  out = SearchPath(target, &steps);
}

int xMovePoint::NetworkGetPathNumberOfMP(const xMovePoint* target) {
  int steps;
  SearchPath(target, &steps);
  return steps;
}
