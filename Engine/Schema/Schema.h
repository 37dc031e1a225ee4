// Record-layout declarations and the one engine that walks them.
//
// Every on-disc record type declares its layout once, beside the C++ struct
// that mirrors it: each field by offset (numbers, 32-bit pointers and what they
// point at, schema arrays with their counts, typed slots, embedded records,
// the base header's type word, offsets counted from another pointer), the
// records that follow it in the data, and conditions (a selector or a count)
// under which a field exists. The engine walks a declaration to
//
//   - check a loaded blob: every offset, count and index inside the blob,
//     nothing fixed twice, nothing read for the walk changed by the fix;
//   - fix it up in place: each offset becomes an address by adding the base
//     (an offset of 0 becomes the base itself; conditional fields whose
//     condition fails are left as they are), base-header type hashes become
//     type indices, typed slots are fixed through Vuva::FixWmlType;
//   - tell a visitor where its offsets and counts are (tests, writers).
//
// The writers in tools/ lay blobs out from the same declarations.
//
//   // beside the struct (see Engine/World/Assets for many):
//   constinit const Schema::Field kBoneMaskFields[] = {
//       SCHEMA_VALUE(BoneMaskAsset, BoneWeightCount),
//       SCHEMA_POINTER(BoneMaskAsset, BoneWeightData,
//                      Schema::Data(4, SCHEMA_COUNT(BoneMaskAsset, BoneWeightCount))),
//   };
//   constinit const Schema::Record kBoneMaskRecord =
//       SCHEMA_RECORD(BoneMaskAsset, "BoneMask", kBoneMaskFields, 4);  // alignment 4
//   SCHEMA_REGISTER(kBoneMaskRecord, Schema::kTypeTable);   // in the .cpp
//
//   // loading (what the entity world does for each blob):
//   if (Schema::FixBlob(tid, blob, size) == Schema::FixResult::Refused) tid = 0;
#pragma once

#include "Platform/BigEndian.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Schema {

struct Record;
struct Special;

// --- Member types of schema records -----------------------------------------

// A schema array: a count and a pointer to count consecutive elements.
template <typename T>
struct Array {
  BE<u32> count;
  Pointer32<T> data;
};
static_assert(sizeof(Array<int>) == 8);

// A member whose concrete type the data chooses: the name hash of the
// sub-object's schema type, then a pointer to it.
struct TypedSlot {
  BE<s32> type;
  Pointer32<void> v;
};
static_assert(sizeof(TypedSlot) == 8);

// --- Declarations ------------------------------------------------------------

// The number a value field holds; None for plain bytes.
enum class Scalar : u8 { None, U8, S8, U16, S16, U32, S32, U64, S64, F32, F64 };
u32 ScalarSize(Scalar s);

enum class Kind : u8 {
  Value,     // numbers or bytes, nothing to fix
  Pointer,   // a 32-bit offset, fixed into an address; target says what it points at
  Array,     // 8 bytes: count, then a pointer to the elements (target)
  Slot,      // 8 bytes: type-name hash, then a pointer to the sub-object
  Embed,     // an embedded record (elems of them, one after another)
  BaseType,  // the base header's type word: a type-name hash, becomes a type index
  Ref,       // a 32-bit offset counted from a pointer field of the root record; not changed
};

// Where a count, selector or bound is read: a field of the record being
// walked, a field of the root record (the one the walk started at), or a
// constant.
enum class Scope : u8 { None, Self, Root, Constant };
struct FieldRef {
  Scope scope = Scope::None;
  Scalar scalar = Scalar::None;
  u16 offset = 0;
  u32 constant = 0;
};

// When a field exists. NonZero holds when any of a, b, c is not zero; the
// others compare a with value (unsigned).
enum class CondOp : u8 { Always, NonZero, Equals, Below, AtLeast };
struct Cond {
  CondOp op = CondOp::Always;
  FieldRef a, b, c;
  u32 value = 0;
};

// What a pointer (or an array, or an offset reference) points at.
enum class TargetKind : u8 {
  None,
  Data,     // count elements: records (walked) or plain data of unit bytes each
  Text,     // a zero-terminated string inside the blob
  Opaque,   // something of unknown extent: the offset lies inside the blob
  Special,  // a structure with its own check and fix (Special)
};
struct Target {
  TargetKind kind = TargetKind::None;
  const Record* record = nullptr;  // Data: elements are records
  u32 unit = 0;                    // Data without records: bytes per element
  FieldRef count;                  // None: one element
  u32 extra = 0;                   // bytes after the elements
  FieldRef bound;                  // Data of 1-, 2- or 4-byte integers: each element below this
  u8 align = 1;                    // required alignment of the target within the blob
  const Special* special = nullptr;
};

// A structure with its own rules (a collision tree, variable-length records).
// check answers whether count of them fit in avail bytes at data, and sets
// extent to the bytes it covers (all of which it may read); fix runs after
// the pointer to it is fixed. fixWords lists the byte offsets (from the
// structure's start) of the 32-bit words fix changes.
struct Special {
  const char* name;
  u32 minSize;
  bool (*check)(const u8* data, u32 avail, u32 count, u32* extent);
  void (*fix)(u8* data);
  u16 fixWords[4];
  u8 fixWordCount;
};

struct Field {
  const char* name = nullptr;
  Kind kind = Kind::Value;
  Scalar scalar = Scalar::None;
  u16 offset = 0;
  u16 size = 0;
  u16 elems = 1;                   // Value, Embed: elements one after another
  Target target;                   // Pointer, Array, Ref
  const Record* record = nullptr;  // Embed
  Cond cond;                       // the field exists only while this holds
  FieldRef bound;                  // Value: below this
  u16 anchor = 0;                  // Ref: offset of the root's pointer field it counts from
  // Value: each a number in [lo, hi] (so never NaN), when ranged.
  bool ranged = false;
  float lo = 0.0f, hi = 0.0f;

  // Modifiers used in declarations.
  constexpr Field When(Cond c) const {
    Field f = *this;
    f.cond = c;
    return f;
  }
  constexpr Field Below(FieldRef r) const {
    Field f = *this;
    f.bound = r;
    return f;
  }
  // A number the code turns into a count, a size or a time: refused when it
  // is not a number or lies outside [low, high] (integers as well as floats).
  constexpr Field Within(float low, float high) const {
    Field f = *this;
    f.ranged = true;
    f.lo = low;
    f.hi = high;
    return f;
  }
  // A float the code sorts or steps through: refused when not finite.
  constexpr Field Finite() const { return Within(-3.40282347e38f, 3.40282347e38f); }
};

// A record that follows in the data: after aligning (when `when` holds), the
// items. Steps run in order from the end of the record.
struct Step {
  const char* name = nullptr;
  u8 align = 1;
  Cond when;
  Target items;
};

struct Record {
  const char* name;   // schema type name (the hash key) or a descriptive name
  u32 size;           // bytes on disc
  u8 align;           // alignment on disc
  bool selfRelative;  // its pointers count from its own first byte, not the blob's
  const Field* fields;
  u16 fieldCount;
  const Step* steps;
  u16 stepCount;
};

// --- Building declarations -----------------------------------------------------

template <typename T>
constexpr Scalar ScalarOfType() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, u8> || std::is_same_v<T, char>)
    return Scalar::U8;
  else if constexpr (std::is_same_v<T, s8>)
    return Scalar::S8;
  else if constexpr (std::is_same_v<T, u16>)
    return Scalar::U16;
  else if constexpr (std::is_same_v<T, s16>)
    return Scalar::S16;
  else if constexpr (std::is_same_v<T, u32>)
    return Scalar::U32;
  else if constexpr (std::is_same_v<T, s32>)
    return Scalar::S32;
  else if constexpr (std::is_same_v<T, u64>)
    return Scalar::U64;
  else if constexpr (std::is_same_v<T, s64>)
    return Scalar::S64;
  else if constexpr (std::is_same_v<T, float>)
    return Scalar::F32;
  else if constexpr (std::is_same_v<T, double>)
    return Scalar::F64;
  else
    return Scalar::None;
}
// What a member of a record struct holds: plain numbers, big-endian numbers,
// pointers (as numbers for conditions) and inline arrays of them.
template <typename M>
struct MemberTraits {
  static constexpr Scalar scalar = ScalarOfType<M>();
  static constexpr u16 elems = 1;
};
template <typename T>
struct MemberTraits<BE<T>> {
  static constexpr Scalar scalar = ScalarOfType<T>();
  static constexpr u16 elems = 1;
};
template <typename T>
struct MemberTraits<Pointer32<T>> {
  static constexpr Scalar scalar = Scalar::U32;
  static constexpr u16 elems = 1;
};
template <typename E, std::size_t N>
struct MemberTraits<E[N]> {
  static constexpr Scalar scalar = MemberTraits<E>::scalar;
  static constexpr u16 elems = static_cast<u16>(N);
};

template <typename M>
constexpr FieldRef RefOf(Scope scope, std::size_t offset) {
  static_assert(MemberTraits<M>::scalar != Scalar::None, "counts and selectors are numbers");
  return FieldRef{scope, MemberTraits<M>::scalar, static_cast<u16>(offset), 0};
}
constexpr FieldRef Constant(u32 value) { return FieldRef{Scope::Constant, Scalar::None, 0, value}; }

constexpr Field MakeField(const char* name, Kind kind, std::size_t offset, std::size_t size,
                          Scalar scalar = Scalar::U32) {
  Field f;
  f.name = name;
  f.kind = kind;
  f.scalar = scalar;
  f.offset = static_cast<u16>(offset);
  f.size = static_cast<u16>(size);
  return f;
}
template <typename M>
constexpr Field ValueField(const char* name, std::size_t offset) {
  Field f = MakeField(name, Kind::Value, offset, sizeof(M), MemberTraits<M>::scalar);
  f.elems = MemberTraits<M>::elems;
  return f;
}
constexpr Field PointerField(const char* name, std::size_t offset, Target target) {
  Field f = MakeField(name, Kind::Pointer, offset, 4);
  f.target = target;
  return f;
}
// A schema array; its elements' count is the array's own count word.
constexpr Field ArrayField(const char* name, std::size_t offset, Target elements) {
  Field f = MakeField(name, Kind::Array, offset, 8);
  elements.count = FieldRef{Scope::Self, Scalar::U32, static_cast<u16>(offset), 0};
  f.target = elements;
  return f;
}
constexpr Field SlotField(const char* name, std::size_t offset) { return MakeField(name, Kind::Slot, offset, 8); }
constexpr Field EmbedField(const char* name, std::size_t offset, const Record& record, u16 elems, std::size_t size) {
  Field f = MakeField(name, Kind::Embed, offset, size, Scalar::None);
  f.elems = elems;
  f.record = &record;
  return f;
}
constexpr Field BaseTypeField(const char* name, std::size_t offset) {
  return MakeField(name, Kind::BaseType, offset, 4);
}
// An offset into the blob counted from the root's pointer field at anchor.
constexpr Field RefField(const char* name, std::size_t offset, std::size_t anchor, Target target) {
  Field f = MakeField(name, Kind::Ref, offset, 4);
  f.target = target;
  f.anchor = static_cast<u16>(anchor);
  return f;
}

// Targets.
constexpr Target Items(const Record& record, FieldRef count = {}) {
  Target t;
  t.kind = TargetKind::Data;
  t.record = &record;
  t.count = count;
  return t;  // alignment: the record's (filled in by the engine)
}
constexpr Target Data(u32 unit, FieldRef count = {}, u8 align = 1, u32 extra = 0) {
  Target t;
  t.kind = TargetKind::Data;
  t.unit = unit;
  t.count = count;
  t.align = align;
  t.extra = extra;
  return t;
}
constexpr Target Indices(u32 unit, FieldRef count, FieldRef bound) {
  Target t = Data(unit, count, static_cast<u8>(unit));
  t.bound = bound;
  return t;
}
constexpr Target Text() {
  Target t;
  t.kind = TargetKind::Text;
  return t;
}
constexpr Target Opaque(u8 align = 1) {
  Target t;
  t.kind = TargetKind::Opaque;
  t.align = align;
  return t;
}
constexpr Target SpecialOf(const Special& s, FieldRef count = {}, u8 align = 4) {
  Target t;
  t.kind = TargetKind::Special;
  t.special = &s;
  t.count = count;
  t.align = align;
  return t;
}

// Conditions.
constexpr Cond NonZero(FieldRef a, FieldRef b = {}, FieldRef c = {}) { return Cond{CondOp::NonZero, a, b, c, 0}; }
constexpr Cond Equals(FieldRef a, u32 value) { return Cond{CondOp::Equals, a, {}, {}, value}; }
constexpr Cond Below(FieldRef a, u32 value) { return Cond{CondOp::Below, a, {}, {}, value}; }
constexpr Cond AtLeast(FieldRef a, u32 value) { return Cond{CondOp::AtLeast, a, {}, {}, value}; }

// Follow steps.
constexpr Step Follow(const char* name, Target items, u8 align = 1) { return Step{name, align, Cond{}, items}; }
constexpr Step AlignTo(u8 align, Cond when = {}) { return Step{nullptr, align, when, Target{}}; }

template <typename T, std::size_t NF>
constexpr Record MakeRecord(const char* name, const Field (&fields)[NF], u8 align, bool selfRelative = false) {
  return Record{name, static_cast<u32>(sizeof(T)), align, selfRelative, fields, static_cast<u16>(NF), nullptr, 0};
}
template <typename T, std::size_t NF, std::size_t NS>
constexpr Record MakeRecord(const char* name, const Field (&fields)[NF], const Step (&steps)[NS], u8 align,
                            bool selfRelative = false) {
  return Record{name,   static_cast<u32>(sizeof(T)), align, selfRelative,
                fields, static_cast<u16>(NF),        steps, static_cast<u16>(NS)};
}

}  // namespace Schema

// Field declarations from the struct that mirrors the record, so the two
// cannot disagree on offsets or widths. m may name a member of a member.
#define SCHEMA_MEMBER_TYPE(T, m) std::remove_cvref_t<decltype(std::declval<T&>().m)>
#define SCHEMA_VALUE(T, m) ::Schema::ValueField<SCHEMA_MEMBER_TYPE(T, m)>(#m, offsetof(T, m))
#define SCHEMA_POINTER(T, m, target) ::Schema::PointerField(#m, offsetof(T, m), target)
#define SCHEMA_ARRAY(T, m, elements) ::Schema::ArrayField(#m, offsetof(T, m), elements)
#define SCHEMA_SLOT(T, m) ::Schema::SlotField(#m, offsetof(T, m))
#define SCHEMA_EMBED(T, m, record)                                                                               \
  ::Schema::EmbedField(                                                                                          \
      #m, offsetof(T, m), record,                                                                                \
      static_cast<u16>(std::is_array_v<SCHEMA_MEMBER_TYPE(T, m)> ? std::extent_v<SCHEMA_MEMBER_TYPE(T, m)> : 1), \
      sizeof(SCHEMA_MEMBER_TYPE(T, m)))
#define SCHEMA_BASETYPE(T, m) ::Schema::BaseTypeField(#m, offsetof(T, m))
// An offset counted from the pointer field anchor of the root record (type R).
#define SCHEMA_REFERENCE(T, m, R, anchor, target) ::Schema::RefField(#m, offsetof(T, m), offsetof(R, anchor), target)
// A count, selector or bound in the record being walked, or in the root.
#define SCHEMA_COUNT(T, m) ::Schema::RefOf<SCHEMA_MEMBER_TYPE(T, m)>(::Schema::Scope::Self, offsetof(T, m))
#define SCHEMA_ROOT_COUNT(T, m) ::Schema::RefOf<SCHEMA_MEMBER_TYPE(T, m)>(::Schema::Scope::Root, offsetof(T, m))
#define SCHEMA_RECORD(T, name, fields, align) ::Schema::MakeRecord<T>(name, fields, align)
#define SCHEMA_RECORD_STEPS(T, name, fields, steps, align) ::Schema::MakeRecord<T>(name, fields, steps, align)

// --- The engine ------------------------------------------------------------------

namespace Schema {

// Told, during a check, where the words are that the walk follows.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // A pointer, array, slot or offset word the walk follows (also a conditional
  // pointer left alone because it holds 0).
  virtual void Offset(u32 at) { (void)at; }
  // A count the walk reads to size what it follows.
  virtual void Count(u32 at, Scalar scalar) { (void)at, (void)scalar; }
};

// Marks kept per 32-bit word of a blob while it is checked: the words that
// converting it in place (a fix-up, a registration that writes into the
// blob) will change, and the words that checking or using it reads. A word
// changed twice, or changed and read, is a conflict: what was checked would
// not be what is used. Loaders of hand-laid formats (section tables, the
// domain directory) keep them the way the walker below does.
//
//   Schema::WordMarks marks(size);
//   if (!marks.Change(16)) refuse;                // a pointer word the fix-up rewrites
//   u64 at;
//   if (!marks.Read(nameAt, nameLen, &at)) refuse;  // the name lies on a changed word
class WordMarks {
 public:
  enum : u8 { kChanged = 1, kRead = 2 };
  // Room for the marks of size bytes: on the calling thread's scratch stack
  // when it has room, else on the global heap; released when it ends.
  explicit WordMarks(u32 size);
  ~WordMarks();
  WordMarks(const WordMarks&) = delete;
  WordMarks& operator=(const WordMarks&) = delete;

  // The marks of the word holding byte at.
  u8 Of(u64 at) const { return static_cast<u8>((mem_[at >> 4] >> (((at >> 2) & 3) * 2)) & 3); }
  // Marks the word at byte at (a multiple of 4, inside the blob) changed;
  // false when it was changed or read already.
  bool Change(u32 at);
  // Marks the words of bytes [at, at + len) read; false, with the first
  // changed one's byte in *conflict, when one of them is changed.
  bool Read(u64 at, u64 len, u64* conflict);

 private:
  void Set(u64 at, u8 m) { mem_[at >> 4] |= static_cast<u8>(m << (((at >> 2) & 3) * 2)); }

  u32 bytes_;
  u8* mem_ = nullptr;
  bool heap_ = false;
  u8* stackMark_ = nullptr;
};

// Checks a blob laid out as record from its first byte. Reports (naming the
// type and the field) and answers false when anything lies outside the blob.
bool Check(const Record& record, const void* blob, u32 size, Visitor* visitor = nullptr);
// Checks, then fixes the blob in place, adding base (normally the blob's own
// address) to every offset. A refused blob is left as it was.
bool Fix(const Record& record, void* blob, u32 size, u32 base);
// The same for a record at byte at of the blob (a typed sub-object), whose
// offsets count from the blob's first byte.
bool FixAt(const Record& record, void* blob, u32 size, u32 at, u32 base);

// The entry for loaders: runs the fix routine of type tid from the type table
// with the blob's own address as the base. A type without a routine has
// nothing to fix.
enum class FixResult { Fixed, Refused };
FixResult FixBlob(unsigned int tid, void* blob, u32 size);

// The fix routine of one record type, as the type table holds it.
template <const Record& R>
bool FixRoutine(void* asset, u32 base, u32 size) {
  return Fix(R, asset, size, base);
}

// Registration of a declaration by its schema type name: as the fix routine
// of the type-table row with that name's hash (kTypeTable), and as the case of
// Vuva::FixWmlType for that hash (kWmlCase).
enum : unsigned int { kTypeTable = 1, kWmlCase = 2 };
struct Registrar {
  Registrar(const Record& record, const char* schemaName, unsigned int flags, bool (*routine)(void*, u32, u32));
};

// What the engine and the writers both read from declarations.
u64 LoadScalar(const u8* at, Scalar s);
void StoreScalar(u8* at, Scalar s, u64 bits);
// Whether c holds when its fields a, b, c hold these values.
bool CondHolds(const Cond& c, u64 a, u64 b, u64 d);
// The alignment a target must have within the blob.
u32 TargetAlign(const Target& t);
inline u64 AlignUp(u64 v, u32 align) { return align > 1 ? (v + align - 1) / align * align : v; }

// The Vuva::FixWmlType cases: the declaration for a type-name hash, or null.
const Record* FindWmlCase(u32 typeHash);
// The declaration registered under a type-name hash, as a case or as a
// type-table row's (what the writers write records of), or null.
const Record* FindDeclaration(u32 typeHash);
// Whether the typed-slot fix-up has a case for this schema type name (a
// declaration registered for its type-table row is then the case too).
bool IsListedCase(const char* schemaName);
// Adds (or replaces) a case; a null record removes it. Answers false when the
// case table is full.
bool SetWmlCase(u32 typeHash, const Record* record);

}  // namespace Schema

namespace Vuva {

// Fixes the typed sub-object at data, inside the blob of size bytes that
// starts at address base, by the case for its type-name hash. A hash without
// a case has nothing to fix. False (nothing changed) when the sub-object does
// not fit the blob.
bool FixWmlType(u32 base, int type, void* data, u32 size);

}  // namespace Vuva

#define SCHEMA_CONCAT_(a, b) a##b
#define SCHEMA_CONCAT(a, b) SCHEMA_CONCAT_(a, b)
// Registers a declaration (in a .cpp beside it) under its own name or another.
#define SCHEMA_REGISTER_AS(record, schemaName, flags)                                                      \
  static const ::Schema::Registrar SCHEMA_CONCAT(schemaRegistrar_, __COUNTER__)(record, schemaName, flags, \
                                                                                &::Schema::FixRoutine<record>)
#define SCHEMA_REGISTER(record, flags) SCHEMA_REGISTER_AS(record, (record).name, flags)
