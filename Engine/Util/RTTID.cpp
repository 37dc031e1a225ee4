/*
 * Builds the run-time type tables by including one type list several times, each time with a
 * different macro, so rows and counts come from the same source. RTTID_TableInit then sorts the
 * hashes, links each parent to its children and copies the create columns into the main table.
 * Hash lookups need that sort and trigger it themselves; ancestry tests read just the constant
 * parent table and work at any time. Routines may be registered before or after initialisation.
 */
#include "Engine/Util/RTTID.h"

#include "Engine/Util/Sort.h"
#include "Platform/OS/OS.h"

namespace Util {

namespace {

constexpr u32 kTypeCount = 0
#define RTTID_TYPE(id, ident, name, ui, parent, hash, createSort) +1
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_TYPE
    ;

constexpr u32 kCreateCount = 0
#define RTTID_CREATE(id) +1
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_CREATE
    ;

// Adding or removing a type or create entry must change these totals too, or the build stops.
static_assert(kTypeCount == 309 && kCreateCount == 295);

bool gTableInitialized = false;

}  // namespace

const u32 g_rttidMaxType = kTypeCount;
const u32 g_rttidCreateCount = kCreateCount;

// Constant initialisation puts the rows in place before any static RTTID_Registrar runs, whatever
// the start-up order. Rows are indexed by id, so the list must run from 0 in id order without
// gaps.
constinit RTTID_Data g_rttidDataTable[kTypeCount] = {
#define RTTID_TYPE(id, ident, name, ui, parent, hash, createSort) \
  {id, hash, nullptr, ui, name, nullptr, nullptr, 0, nullptr},
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_TYPE
};

const u32 g_rttidParentTable[kTypeCount] = {
#define RTTID_TYPE(id, ident, name, ui, parent, hash, createSort) parent,
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_TYPE
};

constinit RTTID_Hash g_rttidHash[kTypeCount] = {
#define RTTID_TYPE(id, ident, name, ui, parent, hash, createSort) {hash, id},
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_TYPE
};

constinit RTTID_Create g_rttidCreateTable[kCreateCount] = {
#define RTTID_CREATE(id) {id, nullptr},
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_CREATE
};

const RTTID_WithoutRoutine g_rttidWithoutRoutine[] = {
#define RTTID_WITHOUT_ROUTINE(id, reason) {id, reason},
#include "Engine/Util/RTTIDWithoutRoutine.h"
#undef RTTID_WITHOUT_ROUTINE
};
const u32 g_rttidWithoutRoutineCount = sizeof(g_rttidWithoutRoutine) / sizeof(g_rttidWithoutRoutine[0]);

void RTTID_TableInit() {
  if (gTableInitialized) return;
  gTableInitialized = true;

  QuickSortUint(g_rttidHash, static_cast<int>(kTypeCount), sizeof(RTTID_Hash), 0);

  // Walking downwards leaves every child list in increasing id order. The
  // root is not linked under itself.
  for (u32 tid = kTypeCount - 1; tid >= 1; --tid) {
    RTTID_Data& parent = g_rttidDataTable[g_rttidParentTable[tid]];
    // Each type goes in front of its siblings: with ids 3 and 5 under one parent, 5 is linked
    // first, then 3, giving 3, 5.
    g_rttidDataTable[tid].childNext = parent.children;
    parent.children = &g_rttidDataTable[tid];
  }

  for (u32 j = 0; j < kCreateCount; ++j) {
    RTTID_Data& row = g_rttidDataTable[g_rttidCreateTable[j].tid];
    // Stored one higher than the position, so that 0 can mean no place in the create order.
    row.createSort = j + 1;
    row.createCB = g_rttidCreateTable[j].createCB;
  }
}

bool RTTID_IsTableInitialized() { return gTableInitialized; }

unsigned int RTTID_FindTypeByHash(unsigned int wmlType) {
  // The table is searchable only once sorted.
  if (!gTableInitialized) RTTID_TableInit();
  u32 lo = 0;
  u32 hi = kTypeCount;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    u32 h = g_rttidHash[mid].wmlTypeID;
    if (h == wmlType) return g_rttidHash[mid].tid;
    if (h < wmlType) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

bool IsType(unsigned int tid, unsigned int baseTid) {
  if (tid >= kTypeCount) return false;
  // Climbs one parent per step. The root is tested for after each step, so an unrelated or
  // out-of-range baseTid ends in false.
  while (tid != baseTid) {
    tid = g_rttidParentTable[tid];
    if (tid == 0) return false;
  }
  return true;
}

bool RTTID_SetFixCB(unsigned int tid, RTTID_FixCB fixCB) {
  if (tid >= kTypeCount) {
    OSReport("RTTID: no type %u for a fix-up routine\n", tid);
    return false;
  }
  g_rttidDataTable[tid].fixCB = fixCB;
  return true;
}

bool RTTID_SetCreateCB(unsigned int tid, RTTID_CreateCB createCB) {
  if (tid >= kTypeCount) {
    OSReport("RTTID: no type %u for a create routine\n", tid);
    return false;
  }
  for (u32 j = 0; j < kCreateCount; ++j) {
    if (g_rttidCreateTable[j].tid != tid) continue;
    g_rttidCreateTable[j].createCB = createCB;
    // Before initialisation the create table alone holds the routine, and RTTID_TableInit copies
    // it across; afterwards both copies must change together.
    if (gTableInitialized) g_rttidDataTable[tid].createCB = createCB;
    return true;
  }
  OSReport("RTTID: type %u (%s) has no place in the create order\n", tid, g_rttidDataTable[tid].tidName);
  return false;
}

RTTID_Registrar::RTTID_Registrar(unsigned int tid, RTTID_FixCB fixCB, RTTID_CreateCB createCB) {
  // A null argument is skipped, so it leaves a routine registered earlier in place.
  if (fixCB) RTTID_SetFixCB(tid, fixCB);
  if (createCB) RTTID_SetCreateCB(tid, createCB);
}

}  // namespace Util
