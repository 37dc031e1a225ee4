// Run-time type ids: every asset and entity type has a small integer id with a
// type hash (the value that names the type inside loaded asset data), a parent
// type, a display name, a type name, a pointer fix-up routine and a create
// routine. The table itself is in Engine/Util/RTTIDTypes.h.
//
//   Util::RTTID_TableInit();                              // once, first thing
//   unsigned tid = Util::RTTID_FindTypeByHash(wmlType);   // 0 when unknown
//   if (Util::IsType(tid, Util::RTTID_Geometry)) ...
//   if (Util::IsType<World::ComboAnimBlobEntity>(tid)) ...   // T::kRTTID
//
// Fix-up and create routines belong to the asset world and the game types;
// they register them by type id, at start-up or from a static initialiser:
//
//   static Util::RTTID_Registrar reg(Util::RTTID_Platform, &FixPlatform, &CreatePlatform);
#pragma once

#include "Platform/Types.h"

namespace World {
class Entity;
class EntityHandleBase;
}  // namespace World

namespace Util {

// Type ids by name: RTTID_ROOT (0) ... RTTID_FXScreenWarp (307).
enum RTTIDType : unsigned int {
#define RTTID_TYPE(id, ident, name, ui, parent, hash, createSort) RTTID_##ident = id,
#include "Engine/Util/RTTIDTypes.h"
#undef RTTID_TYPE
  // The last id, by the name the type-sized tables use.
  RTTID_Reserved308 = RTTID_ScaleformTextures,
};

// Relocates the pointer fields of a loaded blob of size bytes by base (the
// blob's own address, as a 32-bit word), after checking that everything it
// follows lies inside the blob. Answers false, leaving the blob as it was,
// when it refuses the blob (Engine/Schema).
typedef bool (*RTTID_FixCB)(void* asset, u32 base, u32 size);
// Builds the entity or game object of a loaded blob; may answer null.
typedef World::Entity* (*RTTID_CreateCB)(World::EntityHandleBase* handle, void* asset);

struct RTTID_Data {
  u32 tid;                  // equal to the row's index
  u32 wmlType;              // the type hash
  RTTID_FixCB fixCB;        // null when the type needs none (or none is registered)
  const char* uiName;
  const char* tidName;
  RTTID_Data* children;     // first direct subtype (built by RTTID_TableInit)
  RTTID_Data* childNext;    // next sibling under the same parent
  u32 createSort;           // 0: no create routine; else create-table position + 1
  RTTID_CreateCB createCB;
};

struct RTTID_Hash {
  u32 wmlTypeID;
  u32 tid;
};
static_assert(sizeof(RTTID_Hash) == 8);

struct RTTID_Create {
  u32 tid;
  RTTID_CreateCB createCB;
};

extern const u32 g_rttidMaxType;                 // 309
extern const u32 g_rttidCreateCount;             // 295
extern RTTID_Data g_rttidDataTable[];            // by type id
extern const u32 g_rttidParentTable[];           // by type id; the root's parent is 0
extern RTTID_Hash g_rttidHash[];                 // sorted by hash after RTTID_TableInit
extern RTTID_Create g_rttidCreateTable[];        // in create order

// The rows with a place in the create order that have no create routine, and
// why (Engine/Util/RTTIDWithoutRoutine.h).
struct RTTID_WithoutRoutine {
  u32 tid;
  const char* reason;
};
extern const RTTID_WithoutRoutine g_rttidWithoutRoutine[];
extern const u32 g_rttidWithoutRoutineCount;

// Sorts the hash table, links the child lists and fills the create columns.
// Runs once; later calls do nothing.
void RTTID_TableInit();
bool RTTID_IsTableInitialized();

// The type whose hash is wmlType, or 0 when the table has none.
unsigned int RTTID_FindTypeByHash(unsigned int wmlType);

// True when tid is baseTid or derives from it. The root (0) is nobody's
// ancestor: IsType(x, 0) is true only for x == 0. Ids outside the table are
// never of any type.
bool IsType(unsigned int tid, unsigned int baseTid);

// The static type id of a class: T::kRTTID unless specialised.
template <class T>
struct RTTIDOf {
  static constexpr unsigned int value = T::kRTTID;
};

template <class T>
bool IsType(unsigned int tid) {
  return IsType(tid, RTTIDOf<T>::value);
}

// Registration of the routines of a type. Each answers false (and reports)
// for an id outside the table; a create routine is refused for a type that
// has no place in the create table. Registering again replaces the routine.
bool RTTID_SetFixCB(unsigned int tid, RTTID_FixCB fixCB);
bool RTTID_SetCreateCB(unsigned int tid, RTTID_CreateCB createCB);

// Registers both routines from a static initialiser (either may be null).
struct RTTID_Registrar {
  RTTID_Registrar(unsigned int tid, RTTID_FixCB fixCB, RTTID_CreateCB createCB);
};

}  // namespace Util
