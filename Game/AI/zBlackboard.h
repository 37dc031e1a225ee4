// Blackboards: the typed variable store of one behaviour client. A variable
// is found by a 32-bit key (the xStrHash of its name, Game/AI/zBlackboardKeys.h)
// in a fixed power-of-two table with linear probing, holds one value of one
// of eight kinds fixed at registration, may carry up to eight observers that
// are called after every write, and may be persistent (kept by a reset) and
// LOD-persistent (carried over when an NPC sleeps and wakes again).
//
//   zBlackboard bb;
//   bb.Init(256);
//   bb.Register<int>(NPC_VAR_HIT_COUNT, 0, false, false);
//   bb.Write(NPC_VAR_HIT_COUNT, 3);          // observers called
//   int hits = 0;
//   bb.Read(NPC_VAR_HIT_COUNT, hits);        // false (hits unchanged) when missing or not an int
//   bb.Write(&payload);                      // the data-driven write of a loaded record
//   bb.Exit();
//
// Variables live on the global heap (tag eMemMgrTag_AI_BlackBoard). Main
// thread only; observers run inside Write and may read the blackboard.
#pragma once

#include "Core/x/xEvent.h"
#include "Core/x/xVec3.h"
#include "Engine/Util/Delegate.h"
#include "Platform/BigEndian.h"

#include <cstddef>

struct xBase;
class zNetPlayer;
class xMovePoint;
namespace Schema {
struct Record;
}

namespace Vuva {

using uid = u64;  // a 64-bit object id

// --- The data-driven write record ---------------------------------------------------------

enum eSourceType : u32 { eSourceType_Variable = 0, eSourceType_Value = 1, eSourceType_Reset = 2 };
enum eNumericWriteType : u32 {
  eNumericWriteType_SetTo = 0,
  eNumericWriteType_Increment = 1,
  eNumericWriteType_Decrement = 2,
  eNumericWriteType_Multiply = 3,
};
enum eBlackboardVariableType : u32 {
  eBlackboardVariableType_Integer = 0,
  eBlackboardVariableType_Float = 1,
  eBlackboardVariableType_Boolean = 2,
  eBlackboardVariableType_Player = 3,
  eBlackboardVariableType_Vector3 = 4,
  eBlackboardVariableType_UID = 5,
  eBlackboardVariableType_EventData = 6,
  eBlackboardVariableType_MovePoint = 7,
  eBlackboardVariableType_EvaluateWidget = 8,
};
// Players P1 (0) to P16 (15); None is 16.
enum ePlayerType : u32 { ePlayerType_P1 = 0, ePlayerType_P16 = 15, ePlayerType_None = 16 };
enum eDataFormat : u32 { eDataFormat_Integer = 0, eDataFormat_Float = 1 };

// The value of a Value source, by its type (__VariableTypeUnion__).
union VariableTypeUnion {
  struct {
    BE<u32> WriteType;
    BE<s32> Value;
  } Integer;
  struct {
    BE<u32> WriteType;
    BE<float> Value;
  } Float;
  struct {
    u8 Value;
  } Boolean;
  struct {
    BE<u32> Value;  // ePlayerType
  } Player;
  struct {
    BE<float> Value[3];
  } Vector3;
  struct {
    BE<u64> Value;
  } UID;
  struct {
    BE<u64> Value;  // uid of a move point
  } MovePoint;
  struct {
    BE<u64> Widget;
    BE<u32> DataType;  // eDataFormat
  } EvaluateWidget;
  u8 bytes[16];
};
static_assert(sizeof(VariableTypeUnion) == 16);

// Record BlackboardWritePayload: what to write under which key (32 bytes,
// big-endian as loaded; part of tree assets and event parameter blocks).
struct BlackboardWritePayload {
  struct VariableStruct {
    BE<u32> VariableName;  // key of the source variable
    BE<u32> WriteType;     // eNumericWriteType
  };
  struct ValueStruct {
    BE<u32> type;  // eBlackboardVariableType
    u8 pad[4];
    VariableTypeUnion value;
  };

  BE<u32> WriteTo;     // key of the variable written
  BE<u32> SourceType;  // eSourceType
  union {
    VariableStruct Variable;
    ValueStruct Value;
    u8 sourceBytes[24];  // a Reset source has no fields
  };
};
static_assert(sizeof(BlackboardWritePayload) == 32);
static_assert(offsetof(BlackboardWritePayload, Variable) == 8 && offsetof(BlackboardWritePayload, Value) == 8);
static_assert(offsetof(BlackboardWritePayload::ValueStruct, value) == 8);

extern const Schema::Record kBlackboardWritePayloadRecord;

}  // namespace Vuva

// --- Variables ----------------------------------------------------------------------------

enum eVarType : u32 {
  eVarType_Invalid = 0,
  eVarType_S32 = 1,
  eVarType_F32 = 2,
  eVarType_xVec3 = 3,
  eVarType_xBasePtr = 4,
  eVarType_zPlayerPtr = 5,
  eVarType_xMovePointPtr = 6,
  eVarType_UID = 7,
  eVarType_zVariableEventData = 8,
};

// The value of kind 8: a received event and a copy of its parameters. A copy
// (construction or assignment) copies the parameters into its own buffer, so
// a stored event never points into memory its sender owns.
struct zVariableEventData {
  zVariableEventData() = default;
  zVariableEventData(const zVariableEventData& o) { *this = o; }
  zVariableEventData& operator=(const zVariableEventData& o);

  u32 eventID = 0;
  Vuva::EventAny* dataPointer = nullptr;  // null, or eventDataBuffer
  Vuva::EventAny eventDataBuffer;
};

using zVariableObserver = Util::DelegateFastP0<void>;

class zVariableBase {
 public:
  static constexpr int kObserverCount = 8;
  enum : u32 { kPersistent = 1, kLODPersistent = 2 };

  virtual ~zVariableBase() = default;
  // A non-persistent variable takes its default value again; no observer is
  // called.
  virtual void Reset() = 0;

  bool IsPersistent() const { return (flags & kPersistent) != 0; }
  bool IsLODPersistent() const { return (flags & kLODPersistent) != 0; }
  // Into the first free slot; a ninth observer is ignored.
  void RegisterObserver(zVariableObserver* observer);
  // Clears the first slot that holds it.
  void UnregisterObserver(zVariableObserver* observer);
  // Every observer, in slot order.
  void NotifyObservers() const;

  u32 id = 0;
  eVarType type = eVarType_Invalid;
  u32 flags = 0;
  zVariableObserver* observers[kObserverCount] = {};
};

// The kind of each value type.
template <class T>
struct zVarKind;
template <>
struct zVarKind<int> {
  static constexpr eVarType kind = eVarType_S32;
};
template <>
struct zVarKind<float> {
  static constexpr eVarType kind = eVarType_F32;
};
template <>
struct zVarKind<xVec3> {
  static constexpr eVarType kind = eVarType_xVec3;
};
template <>
struct zVarKind<xBase*> {
  static constexpr eVarType kind = eVarType_xBasePtr;
};
template <>
struct zVarKind<zNetPlayer*> {
  static constexpr eVarType kind = eVarType_zPlayerPtr;
};
template <>
struct zVarKind<xMovePoint*> {
  static constexpr eVarType kind = eVarType_xMovePointPtr;
};
template <>
struct zVarKind<Vuva::uid> {
  static constexpr eVarType kind = eVarType_UID;
};
template <>
struct zVarKind<zVariableEventData> {
  static constexpr eVarType kind = eVarType_zVariableEventData;
};

// The eight value types.
template <class T>
concept zVarValue = requires { zVarKind<T>::kind; };

template <zVarValue T>
class zVariable : public zVariableBase {
 public:
  zVariable() { type = zVarKind<T>::kind; }
  void Reset() override {
    if (!IsPersistent()) value = defaultValue;
  }

  T defaultValue{};
  T value{};
};

struct zVariableDynamicCast {
  // True (out set) when the variable is of T's kind.
  template <zVarValue T>
  static bool Cast(zVariableBase* v, zVariable<T>*& out) {
    if (!v || v->type != zVarKind<T>::kind) return false;
    out = static_cast<zVariable<T>*>(v);
    return true;
  }
};

// --- The blackboard -----------------------------------------------------------------------

class zBlackboard {
 public:
  zBlackboard() = default;
  zBlackboard(const zBlackboard&) = delete;
  zBlackboard& operator=(const zBlackboard&) = delete;

  // size empty slots (a power of two; another size is taken down to one).
  void Init(unsigned int size);
  // Destroys every variable and the slots.
  void Exit();
  // Every variable's Reset.
  void Reset();

  // A variable of T's kind with value and default initValue. True when made
  // or when the key exists already (of any kind; nothing changes); false when
  // the table is full.
  template <zVarValue T>
  bool Register(unsigned int varID, T initValue, bool persistent, bool saveRestoreLOD);
  // False when the key is missing or of another kind; otherwise the value is
  // stored and every observer called, also when it did not change.
  template <zVarValue T>
  bool Write(unsigned int key, const T& newValue);
  // False (output untouched) when missing or of another kind.
  template <zVarValue T>
  bool Read(unsigned int key, T& output) const;
  // The data-driven write of a loaded record.
  bool Write(const Vuva::BlackboardWritePayload* writeParams);

  void ResetVariable(unsigned int key);
  // Move-point variables holding a point that is leaving (its pack about
  // to go) hold none, as value and as default; no observer is called.
  void LetGoOfLeavingMovePoints();
  eVarType GetVariableType(unsigned int key) const;
  void SetLODPersistent(unsigned int key, bool val);
  bool RegisterVariableObserver(unsigned int key, zVariableObserver* observer);
  bool UnregisterVariableObserver(unsigned int key, zVariableObserver* observer);

  unsigned int GetNumberOfLODPersistentVariables() const;
  // Copies (global heap, tag 93) of the LOD-persistent variables in slot
  // order, in an array the caller owns (null for none). The copies carry
  // values and flags, not observers.
  void CopyLODPersistentVariablesFromBlackboard(zVariableBase**& destVariables, unsigned int& destVariablesCount) const;
  // Each source's value, default and flags into the variable of the same key
  // and kind; others are skipped. The live variable keeps its observers.
  void CopyVariablesToBlackboard(zVariableBase** sourceVariables, unsigned int sourceVariablesCount);
  // Frees what CopyLODPersistentVariablesFromBlackboard made.
  static void DestroyVariables(zVariableBase** variables, unsigned int count);

  zVariableBase* Find(unsigned int key) const;
  // The slot holding the key's variable, else the first empty slot of its
  // walk (where it would go); null when the table is full without it.
  zVariableBase** Probe(unsigned int key) const;
  // The first free slot on the key's probe walk, or null when full.
  zVariableBase** FindEmpty(unsigned int key);

  unsigned int size = 0;
  zVariableBase** variables = nullptr;
};

// --- Behaviour-tree helpers ---------------------------------------------------------------

namespace Vuva {

enum eFloatValue : u32 { eFloatValue_FloatValue = 0, eFloatValue_FloatVariable = 1 };

// A float given in a record or taken from a float blackboard variable.
struct FloatValueUnion {
  BE<u32> type;  // eFloatValue
  union {
    BE<float> FloatValue;
    BE<u32> FloatVariable;  // key of a float variable
  };
};
static_assert(sizeof(FloatValueUnion) == 8);
extern const Schema::Record kFloatValueUnionRecord;

enum eBoolOperators : u32 {
  BoolOperator_EqualTo = 0,
  BoolOperator_Greater = 1,
  BoolOperator_Less = 2,
  BoolOperator_GreaterEq = 3,
  BoolOperator_LessEq = 4,
  BoolOperator_NotEq = 5,
};

}  // namespace Vuva

namespace BT_Utility {
// The literal (type 0) or the named float variable (type 1) into out, true;
// false, out unchanged, for any other type or a variable that is missing or
// holds no float.
bool GetFloatFromUnion(const zBlackboard* blackboard, const Vuva::FloatValueUnion* source, float* out);
// a == b, a > b, a < b, a >= b, a <= b or a != b for operators 0 to 5; false
// for any other.
bool Compare(float a, float b, Vuva::eBoolOperators op);
// The same on signed integers (no overflow).
bool Compare(s32 a, s32 b, Vuva::eBoolOperators op);
// The player at that index of the game's player container; null outside it.
zNetPlayer* PlayerAt(s32 index);
// The scene's move point with that uid; null when the uid names no object
// or an object of another type.
xMovePoint* FindMovePoint(u64 uid);
}  // namespace BT_Utility
