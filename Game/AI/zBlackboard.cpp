/*
 * Keeps a client's typed variables in a fixed hash table with linear probing, keyed by a 32-bit
 * number. Init makes the table, Register fills it, and reads and writes go through Find and a
 * checked cast, so a value is never taken as another kind. A typed Write stores the value and then
 * calls the variable's observers; the payload Write turns a data record into such typed writes.
 * Variables flagged LOD persistent can be copied out to an array that the caller owns, put back
 * later into a blackboard where the same keys are registered, and then destroyed. The helpers at
 * the end resolve literals, players and move points for data-driven callers.
 */
#include "Game/AI/zBlackboard.h"

#include "Core/x/xBase.h"
#include "Core/x/xMovePoint.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Player/zPlayerContainer.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <limits>
#include <type_traits>

// --- Record declarations ------------------------------------------------------------------

namespace Vuva {

namespace {

using Schema::Equals;

constexpr Schema::FieldRef kSourceType = SCHEMA_COUNT(BlackboardWritePayload, SourceType);

// The conditions tie each group of fields to the source type that uses it. A Reset payload has
// just the target and the source type.
constinit const Schema::Field kBlackboardWritePayloadFields[] = {
    SCHEMA_VALUE(BlackboardWritePayload, WriteTo),
    SCHEMA_VALUE(BlackboardWritePayload, SourceType),
    SCHEMA_VALUE(BlackboardWritePayload, Variable.VariableName).When(Equals(kSourceType, eSourceType_Variable)),
    SCHEMA_VALUE(BlackboardWritePayload, Variable.WriteType).When(Equals(kSourceType, eSourceType_Variable)),
    SCHEMA_VALUE(BlackboardWritePayload, Value.type).When(Equals(kSourceType, eSourceType_Value)),
    SCHEMA_VALUE(BlackboardWritePayload, Value.value).When(Equals(kSourceType, eSourceType_Value)),
};

constinit const Schema::Field kFloatValueUnionFields[] = {
    SCHEMA_VALUE(FloatValueUnion, type),
    SCHEMA_VALUE(FloatValueUnion, FloatValue),
};

}  // namespace

constinit const Schema::Record kBlackboardWritePayloadRecord =
    SCHEMA_RECORD(BlackboardWritePayload, "BlackboardWritePayload", kBlackboardWritePayloadFields, 4);
constinit const Schema::Record kFloatValueUnionRecord =
    SCHEMA_RECORD(FloatValueUnion, "FloatValueUnion", kFloatValueUnionFields, 4);
SCHEMA_REGISTER(kBlackboardWritePayloadRecord, Schema::kWmlCase);

}  // namespace Vuva

// --- Variables ----------------------------------------------------------------------------

zVariableEventData& zVariableEventData::operator=(const zVariableEventData& o) {
  // The event data is copied into this object's own buffer, so a copy stays valid after the
  // variable or local it was taken from is gone.
  eventID = o.eventID;
  if (o.dataPointer) {
    // When the source already points at this buffer, as in self-assignment, the data is in place
    // and only the pointer is set.
    if (o.dataPointer != &eventDataBuffer) eventDataBuffer = *o.dataPointer;
    dataPointer = &eventDataBuffer;
  } else {
    dataPointer = nullptr;
  }
  return *this;
}

void zVariableBase::RegisterObserver(zVariableObserver* observer) {
  // The observer takes the first free slot, and with all slots taken the call changes nothing.
  // Duplicates are not looked for: an observer added twice is called twice and must be removed
  // twice. The variable keeps a plain pointer, so an observer must be unregistered before it is
  // destroyed.
  for (zVariableObserver*& slot : observers) {
    if (!slot) {
      slot = observer;
      return;
    }
  }
}

void zVariableBase::UnregisterObserver(zVariableObserver* observer) {
  for (zVariableObserver*& slot : observers) {
    if (slot == observer) {
      // The gap stays and the next registration may fill it, so observers are called in slot
      // order, which need not be the order they were added in.
      slot = nullptr;
      return;
    }
  }
}

void zVariableBase::NotifyObservers() const {
  for (int i = 0; i < kObserverCount; ++i) {
    // Each slot is read just before its call, so an observer removed by an earlier one in the same
    // round is not called.
    if (zVariableObserver* o = observers[i]) (*o)();
  }
}

namespace {

// A new variable of the same kind holding o's key, kind, flags, default and
// value, without observers.
template <class T>
zVariableBase* CopyOf(const zVariableBase* o) {
  // The cast is unchecked and holds only because the caller picks T from the variable's own type
  // through ForKind. The copy belongs to the caller.
  auto* src = static_cast<const zVariable<T>*>(o);
  auto* v = new (Memory::GlobalHeap, eMemMgrTag_AI_BlackBoard) zVariable<T>;
  v->id = src->id;
  v->flags = src->flags;
  v->defaultValue = src->defaultValue;
  v->value = src->value;
  return v;
}

// Overwrites flags, default and value but leaves the key and the observers of the destination, and
// calls no observer. Both variables must be of kind T, which the caller has to check.
template <class T>
void CopyInto(zVariableBase* dst, const zVariableBase* o) {
  auto* src = static_cast<const zVariable<T>*>(o);
  auto* d = static_cast<zVariable<T>*>(dst);
  d->flags = src->flags;
  d->defaultValue = src->defaultValue;
  d->value = src->value;
}

// Calls fn<T>() with T the value type of kind; false for an unknown kind.
template <class Fn>
bool ForKind(eVarType kind, Fn&& fn) {
  switch (kind) {
    case eVarType_S32:
      fn.template operator()<int>();
      return true;
    case eVarType_F32:
      fn.template operator()<float>();
      return true;
    case eVarType_xVec3:
      fn.template operator()<xVec3>();
      return true;
    case eVarType_xBasePtr:
      fn.template operator()<xBase*>();
      return true;
    case eVarType_zPlayerPtr:
      fn.template operator()<zNetPlayer*>();
      return true;
    case eVarType_xMovePointPtr:
      fn.template operator()<xMovePoint*>();
      return true;
    case eVarType_UID:
      fn.template operator()<Vuva::uid>();
      return true;
    case eVarType_zVariableEventData:
      fn.template operator()<zVariableEventData>();
      return true;
    case eVarType_Invalid:
      break;
  }
  return false;
}

// Rounds down: for 100 it doubles 1 up to 64 and stops, as 64 is above 50. Comparing with n / 2
// instead of doubling first keeps p from overflowing for n near the top of the range. Zero gives
// zero.
u32 PowerOfTwoAtMost(u32 n) {
  u32 p = 1;
  while (p <= n / 2) p <<= 1;
  return n ? p : 0;
}

}  // namespace

// --- The table ----------------------------------------------------------------------------

void zBlackboard::Init(unsigned int n) {
  // Any earlier table and its variables are freed first, so observers and values do not survive a
  // second Init.
  Exit();
  // Probing wraps with the mask size - 1, which reaches every slot only when the size is a power
  // of two. Asking for 100 slots therefore gives 64.
  const u32 slots = PowerOfTwoAtMost(n);
  if (slots != n) OSReport("zBlackboard: %u slots is not a power of two; %u used\n", n, slots);
  size = slots;
  variables = slots ? NewArray<zVariableBase*>(Memory::GlobalHeap, eMemMgrTag_AI_BlackBoard, static_cast<int>(slots))
                    : nullptr;
  // A null slot is what marks the end of a probe, so all slots must be cleared before the first
  // lookup.
  for (u32 i = 0; i < size; ++i) variables[i] = nullptr;
}

void zBlackboard::Exit() {
  // The table owns its variables, so they are deleted before the array that points to them, while
  // size still bounds the loop.
  for (u32 i = 0; i < size; ++i) Memory::Delete(Memory::GlobalHeap, variables[i]);
  DeleteArray(Memory::GlobalHeap, variables, static_cast<int>(size));
  variables = nullptr;
  size = 0;
}

void zBlackboard::Reset() {
  for (u32 i = 0; i < size; ++i)
    if (variables[i]) variables[i]->Reset();
}

// Variables are never taken out one by one, so the slots from a key's home
// to the variable hold no gap: a walk may stop at the first empty slot, the
// one a variable of that key would have gone to.
zVariableBase** zBlackboard::Probe(unsigned int key) const {
  // With 8 slots, keys 0x1F and 0x27 both have home slot 7; the second one registered wraps round
  // to slot 0. Counting steps in n ends the walk after one full round when the table is full and
  // the key is not in it.
  for (u32 n = 0, i = key & (size - 1); n < size; ++n, i = (i + 1) & (size - 1)) {
    // The slot returned either holds the key or is where it would go, so callers must look at its
    // content. Null means that there is no room and no such key.
    if (!variables[i] || variables[i]->id == key) return &variables[i];
  }
  return nullptr;
}

zVariableBase* zBlackboard::Find(unsigned int key) const {
  zVariableBase** slot = size ? Probe(key) : nullptr;
  // An empty slot from Probe gives null here, the same answer as a full table without the key or
  // no table at all.
  return slot ? *slot : nullptr;
}

zVariableBase** zBlackboard::FindEmpty(unsigned int key) {
  if (size == 0) return nullptr;
  for (u32 n = 0, i = key & (size - 1); n < size; ++n, i = (i + 1) & (size - 1)) {
    if (!variables[i]) return &variables[i];
  }
  return nullptr;
}

template <zVarValue T>
bool zBlackboard::Register(unsigned int varID, T initValue, bool persistent, bool saveRestoreLOD) {
  zVariableBase** slot = size ? Probe(varID) : nullptr;
  // A key already registered counts as success and nothing about it changes, neither value, flags
  // nor kind, even if T differs. Later reads and writes must use the kind that was registered
  // first.
  if (slot && *slot) return true;
  if (!slot) return false;
  // A heap without room refuses the variable instead of building in null.
  void* mem = Memory::AllocGlobalHeap(sizeof(zVariable<T>), Memory::GlobalHeap, 16, eMemMgrTag_AI_BlackBoard, false);
  if (!mem) {
    OSReport("zBlackboard: no memory for variable %08x; not registered\n", varID);
    return false;
  }
  // The variable is filled in completely before the slot points to it. No observer is called, as
  // none can be attached yet.
  auto* v = ::new (mem) zVariable<T>;
  v->id = varID;
  v->flags = (persistent ? zVariableBase::kPersistent : 0u) | (saveRestoreLOD ? zVariableBase::kLODPersistent : 0u);
  v->defaultValue = initValue;
  v->value = initValue;
  *slot = v;
  return true;
}

template <zVarValue T>
bool zBlackboard::Write(unsigned int key, const T& newValue) {
  zVariable<T>* v = nullptr;
  // A missing key or another kind leaves the blackboard as it was. There is no conversion, so
  // writing an integer to a float variable fails.
  if (!zVariableDynamicCast::Cast(Find(key), v)) return false;
  v->value = newValue;
  // Observers run after the value is stored, so they read the new one, and they run even when it
  // equals the old one. The default value is not touched.
  v->NotifyObservers();
  return true;
}

template <zVarValue T>
bool zBlackboard::Read(unsigned int key, T& output) const {
  zVariable<T>* v = nullptr;
  // On failure output keeps what the caller put there, so it can be preset with a fallback.
  if (!zVariableDynamicCast::Cast(Find(key), v)) return false;
  output = v->value;
  return true;
}

// The template bodies are in this source file, so other files can link only to the kinds
// instantiated here. A new kind needs a line in this list and a case in ForKind, or the LOD copies
// will pass it over.
#define Z_BLACKBOARD_KIND(T)                                                                 \
  template bool zBlackboard::Register<T>(unsigned int, T, bool, bool);                      \
  template bool zBlackboard::Write<T>(unsigned int, const std::type_identity_t<T>&);      \
  template bool zBlackboard::Read<T>(unsigned int, T&) const;
Z_BLACKBOARD_KIND(int)
Z_BLACKBOARD_KIND(float)
Z_BLACKBOARD_KIND(xVec3)
Z_BLACKBOARD_KIND(xBase*)
Z_BLACKBOARD_KIND(zNetPlayer*)
Z_BLACKBOARD_KIND(xMovePoint*)
Z_BLACKBOARD_KIND(Vuva::uid)
Z_BLACKBOARD_KIND(zVariableEventData)
#undef Z_BLACKBOARD_KIND

void zBlackboard::ResetVariable(unsigned int key) {
  if (zVariableBase* v = Find(key)) v->Reset();
}

void zBlackboard::LetGoOfLeavingMovePoints() {
  // Must run while the leaving move points can still be read, since it looks at their flag through
  // the stored pointers. The value is cleared directly, without calling observers.
  for (unsigned int i = 0; variables && i < size; ++i) {
    zVariable<xMovePoint*>* v = nullptr;
    if (!zVariableDynamicCast::Cast(variables[i], v)) continue;
    if (v->value && v->value->leaving) v->value = nullptr;
    // The default is checked separately from the value, because the two may name different move
    // points and a stale default would outlive the value that was cleared.
    if (v->defaultValue && v->defaultValue->leaving) v->defaultValue = nullptr;
  }
}

eVarType zBlackboard::GetVariableType(unsigned int key) const {
  const zVariableBase* v = Find(key);
  // Invalid stands for a key that is not registered, which lets the payload write test for
  // existence and kind with one call.
  return v ? v->type : eVarType_Invalid;
}

void zBlackboard::SetLODPersistent(unsigned int key, bool val) {
  zVariableBase* v = Find(key);
  if (!v) return;
  v->flags = val ? v->flags | zVariableBase::kLODPersistent : v->flags & ~u32{zVariableBase::kLODPersistent};
}

bool zBlackboard::RegisterVariableObserver(unsigned int key, zVariableObserver* observer) {
  // Observers belong to the variable and not to the key, so the variable must be registered first.
  // The answer tells only whether the variable was found.
  zVariableBase* v = Find(key);
  if (!v) return false;
  v->RegisterObserver(observer);
  return true;
}

bool zBlackboard::UnregisterVariableObserver(unsigned int key, zVariableObserver* observer) {
  zVariableBase* v = Find(key);
  if (!v) return false;
  v->UnregisterObserver(observer);
  return true;
}

// --- LOD persistence ----------------------------------------------------------------------

unsigned int zBlackboard::GetNumberOfLODPersistentVariables() const {
  unsigned int n = 0;
  for (u32 i = 0; i < size; ++i) n += variables[i] && variables[i]->IsLODPersistent();
  return n;
}

// The caller owns the array and the copies, and gives them back through DestroyVariables with the
// same count. With nothing to copy it gets null and 0.
void zBlackboard::CopyLODPersistentVariablesFromBlackboard(zVariableBase**& destVariables,
                                                           unsigned int& destVariablesCount) const {
  destVariablesCount = GetNumberOfLODPersistentVariables();
  destVariables = nullptr;
  if (destVariablesCount == 0) return;
  destVariables =
      NewArray<zVariableBase*>(Memory::GlobalHeap, eMemMgrTag_AI_BlackBoard, static_cast<int>(destVariablesCount));
  unsigned int k = 0;
  // The test matches the one used for counting, so k stays within the array as long as no flag
  // changes between the two loops.
  for (u32 i = 0; i < size; ++i) {
    const zVariableBase* v = variables[i];
    if (!v || !v->IsLODPersistent()) continue;
    ForKind(v->type, [&]<class T>() { destVariables[k] = CopyOf<T>(v); });
    ++k;
  }
}

// Only keys already registered here are restored, so the variables have to be registered before
// this call. Flags and defaults come back along with the values, observers are kept but not
// called, and the source array remains the caller's.
void zBlackboard::CopyVariablesToBlackboard(zVariableBase** sourceVariables, unsigned int sourceVariablesCount) {
  for (unsigned int i = 0; sourceVariables && i < sourceVariablesCount; ++i) {
    const zVariableBase* src = sourceVariables[i];
    zVariableBase* dst = src ? Find(src->id) : nullptr;
    // Another kind under the key is skipped: a value is never read as another type.
    if (!dst || dst->type != src->type) continue;
    ForKind(src->type, [&]<class T>() { CopyInto<T>(dst, src); });
  }
}

void zBlackboard::DestroyVariables(zVariableBase** vars, unsigned int count) {
  if (!vars) return;
  // Each copy is deleted before the array itself. The count must be the one the array was made
  // with, since it is also passed to DeleteArray.
  for (unsigned int i = 0; i < count; ++i) Memory::Delete(Memory::GlobalHeap, vars[i]);
  DeleteArray(Memory::GlobalHeap, vars, static_cast<int>(count));
}

// --- The data-driven write ----------------------------------------------------------------

namespace {

// The target is the left operand, which matters for Decrement: target 10 and operand 3 give 7. A
// write type outside the four gives zero.
template <class T>
T Combine(u32 writeType, T target, T operand) {
  switch (writeType) {
    case Vuva::eNumericWriteType_SetTo:
      return operand;
    case Vuva::eNumericWriteType_Increment:
      return target + operand;
    case Vuva::eNumericWriteType_Decrement:
      return target - operand;
    case Vuva::eNumericWriteType_Multiply:
      return target * operand;
  }
  return T{};
}

// Integer arithmetic of the record wraps as the console's does, without
// the host's undefined overflow.
template <>
int Combine<int>(u32 writeType, int target, int operand) {
  // Unsigned arithmetic wraps by definition, and the low 32 bits of a sum, difference or product
  // are the same for signed and unsigned. Adding 1 to 2147483647 gives -2147483648.
  const u32 t = static_cast<u32>(target), o = static_cast<u32>(operand);
  switch (writeType) {
    case Vuva::eNumericWriteType_SetTo:
      return operand;
    case Vuva::eNumericWriteType_Increment:
      return static_cast<int>(t + o);
    case Vuva::eNumericWriteType_Decrement:
      return static_cast<int>(t - o);
    case Vuva::eNumericWriteType_Multiply:
      return static_cast<int>(t * o);
  }
  return 0;
}

// Variable source: both variables of one kind; numbers combine, the other
// copyable kinds are copied whatever the write type says.
template <class T>
bool WriteFromVariable(zBlackboard& bb, u32 target, u32 source, u32 writeType) {
  T from{}, to{};
  // Both values are read before anything is written, so a missing variable on either side leaves
  // the target unchanged.
  if (!bb.Read(source, from) || !bb.Read(target, to)) return false;
  // The compile-time test keeps Combine from being built for pointer kinds, which can't be added
  // or multiplied. The result goes back into from, so one write serves both cases.
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float>) from = Combine(writeType, to, from);
  return bb.Write(target, from);
}

// A literal number combined with the target's current value.
template <class T>
bool WriteNumber(zBlackboard& bb, u32 target, u32 writeType, T literal) {
  // Setting needs no current value, so the read is skipped; the write still fails if the target is
  // missing or of another kind.
  if (writeType == Vuva::eNumericWriteType_SetTo) return bb.Write(target, literal);
  T current{};
  // For a write type above Multiply the current value plays no part, so it is not read, and the
  // zero from Combine is written.
  if (writeType <= Vuva::eNumericWriteType_Multiply && !bb.Read(target, current)) return false;
  return bb.Write(target, Combine(writeType, current, literal));
}

// The integer part of value, toward zero; values outside the integers and
// non-numbers are held at the nearest integer (0 for a non-number).
int TruncateToInt(float value) {
  // A non-number fails every comparison below and would reach the cast, whose result is undefined
  // for it, so it is taken out first.
  if (std::isnan(value)) return 0;
  // As a float this constant is 2147483648, the first value too large for an int. The next lower
  // float is 2147483520, which converts without trouble, so nothing between them is lost.
  if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Movements per second of a gesture-rate widget for the first player; 0
// for anything else.
float WidgetValue(u64 widget) {
  xBase* o = zSceneFindObject(widget);
  if (!o || !Util::IsType<zGestureRate>(o->typeID)) return 0.0f;
  // An average of 0.25 seconds gives 4. An average of zero gives infinity, which the caller turns
  // into 0 before it is stored.
  return 1.0f / static_cast<zGestureRate*>(o)->GetAverageSecsPerGesture(0);
}

}  // namespace

// Answers whether the write took place. A null payload or an unknown source type changes nothing
// and gives false.
bool zBlackboard::Write(const Vuva::BlackboardWritePayload* p) {
  if (!p) return false;
  const u32 target = p->WriteTo;
  switch (static_cast<u32>(p->SourceType)) {
    case Vuva::eSourceType_Variable: {
      const u32 source = p->Variable.VariableName;
      const u32 writeType = p->Variable.WriteType;
      const eVarType kind = GetVariableType(target);
      // Source and target must be of the same kind, as no number is converted on the way. Once the
      // target is known to exist, the comparison also rules out a missing source.
      if (kind == eVarType_Invalid || kind != GetVariableType(source)) return false;
      switch (kind) {
        case eVarType_S32:
          return WriteFromVariable<int>(*this, target, source, writeType);
        case eVarType_F32:
          return WriteFromVariable<float>(*this, target, source, writeType);
        case eVarType_xVec3:
          return WriteFromVariable<xVec3>(*this, target, source, writeType);
        case eVarType_zPlayerPtr:
          return WriteFromVariable<zNetPlayer*>(*this, target, source, writeType);
        case eVarType_xMovePointPtr:
          return WriteFromVariable<xMovePoint*>(*this, target, source, writeType);
        case eVarType_UID:
          return WriteFromVariable<Vuva::uid>(*this, target, source, writeType);
        default:  // object pointers and event data are not copied
          return false;
      }
    }
    case Vuva::eSourceType_Value: {
      const Vuva::VariableTypeUnion& v = p->Value.value;
      switch (static_cast<u32>(p->Value.type)) {
        case Vuva::eBlackboardVariableType_Integer:
          // The literal's type has to match the kind the target was registered with: an integer
          // literal on a float variable is refused.
          return WriteNumber<int>(*this, target, v.Integer.WriteType, v.Integer.Value);
        case Vuva::eBlackboardVariableType_Float:
          return WriteNumber<float>(*this, target, v.Float.WriteType, v.Float.Value);
        case Vuva::eBlackboardVariableType_Boolean:
          return Write(target, v.Boolean.Value ? 1 : 0);
        case Vuva::eBlackboardVariableType_Player: {
          // An index without a player writes null, so the variable loses its earlier player
          // instead of keeping it.
          return Write(target, BT_Utility::PlayerAt(static_cast<s32>(static_cast<u32>(v.Player.Value))));
        }
        case Vuva::eBlackboardVariableType_Vector3:
          return Write(target, xVec3{v.Vector3.Value[0], v.Vector3.Value[1], v.Vector3.Value[2]});
        case Vuva::eBlackboardVariableType_UID:
          // Write takes its kind from the argument's type, so the record's field must be cast to
          // Vuva::uid to reach the uid variables.
          return Write(target, static_cast<Vuva::uid>(v.UID.Value));
        case Vuva::eBlackboardVariableType_MovePoint: {
          return Write(target, BT_Utility::FindMovePoint(static_cast<u64>(v.MovePoint.Value)));
        }
        case Vuva::eBlackboardVariableType_EvaluateWidget: {
          float value = WidgetValue(v.EvaluateWidget.Widget);
          // Must come before the integer branch: infinity would otherwise be held at the largest
          // integer instead of becoming 0.
          if (!std::isfinite(value)) value = 0.0f;
          // The data type chooses which kind of variable is written, so it must agree with the
          // target. A rate of 2.5 is stored as 2 in an integer variable and as 2.5 in a float one.
          if (v.EvaluateWidget.DataType == Vuva::eDataFormat_Integer) return Write(target, TruncateToInt(value));
          return Write(target, value);
        }
        default:  // event data and any type above the table
          // The answer is true even when the target is not registered, because ResetVariable does
          // not tell whether it found one. The same holds for the Reset source below.
          ResetVariable(target);
          return true;
      }
    }
    case Vuva::eSourceType_Reset:
      ResetVariable(target);
      return true;
  }
  return false;
}

// --- Helpers ------------------------------------------------------------------------------

bool BT_Utility::GetFloatFromUnion(const zBlackboard* blackboard, const Vuva::FloatValueUnion* source, float* out) {
  // When this gives false, out is left as it was, so a caller can preset a fallback value.
  if (!source || !out) return false;
  switch (static_cast<u32>(source->type)) {
    case Vuva::eFloatValue_FloatValue:
      *out = source->FloatValue;
      return true;
    case Vuva::eFloatValue_FloatVariable:
      // A blackboard is needed only for this case; literals resolve without one. The variable must
      // be of the float kind, as an integer variable is not converted.
      return blackboard && blackboard->Read(static_cast<u32>(source->FloatVariable), *out);
    default:
      return false;
  }
}

namespace {

// Floats are compared exactly, without a tolerance. If either side is a non-number, only NotEq
// holds. An operator outside the list gives false.
template <class T>
bool CompareBy(T a, T b, Vuva::eBoolOperators op) {
  switch (op) {
    case Vuva::BoolOperator_EqualTo:
      return a == b;
    case Vuva::BoolOperator_Greater:
      return a > b;
    case Vuva::BoolOperator_Less:
      return a < b;
    case Vuva::BoolOperator_GreaterEq:
      return a >= b;
    case Vuva::BoolOperator_LessEq:
      return a <= b;
    case Vuva::BoolOperator_NotEq:
      return a != b;
  }
  return false;
}

}  // namespace

bool BT_Utility::Compare(float a, float b, Vuva::eBoolOperators op) { return CompareBy(a, b, op); }
// Integers have their own overload because floats can't hold them all: 16777216 and 16777217
// differ here but would be equal as floats.
bool BT_Utility::Compare(s32 a, s32 b, Vuva::eBoolOperators op) { return CompareBy(a, b, op); }

zNetPlayer* BT_Utility::PlayerAt(s32 index) {
  // The lower bound matters because callers convert an unsigned field to a signed index:
  // 0xFFFFFFFF arrives as -1 and gives null.
  return index >= 0 && index < zPlayerCount() ? zPlayerAt(index) : nullptr;
}

// Only a move point is taken as one; any other object gives null.
xMovePoint* BT_Utility::FindMovePoint(u64 uid) {
  xBase* o = zSceneFindObject(uid);
  // The object's type is checked before the cast, since a uid may name any scene object and the
  // cast itself checks nothing.
  const bool isMovePoint = o && Util::IsType(o->typeID, Util::RTTID_MovePoint);
  return isMovePoint ? reinterpret_cast<xMovePoint*>(o) : nullptr;
}
