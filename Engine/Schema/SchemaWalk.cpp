// The engine that walks record declarations: the check of a loaded blob and
// its fix-up in place, in one walker run twice.
//
// The check runs first and changes nothing. It keeps two marks per 32-bit word
// of the blob: "changed by the fix" (pointer words, base-header type words,
// words a special structure's fix writes) and "read by the walk" (counts,
// selectors, bounds, slot types, offset references, texts, index arrays,
// special structures). A word changed twice, or changed and read, refuses the
// blob: so the fix, which then runs the same walk, reads exactly what the
// check read and writes each word once.
#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace Schema {

// The size in bytes, with 0 for None. Walker::Read uses that 0 to refuse a count or selector
// declared without a number type.
u32 ScalarSize(Scalar s) {
  switch (s) {
    case Scalar::U8:
    case Scalar::S8:
      return 1;
    case Scalar::U16:
    case Scalar::S16:
      return 2;
    case Scalar::U32:
    case Scalar::S32:
    case Scalar::F32:
      return 4;
    case Scalar::U64:
    case Scalar::S64:
    case Scalar::F64:
      return 8;
    case Scalar::None:
      break;
  }
  return 0;
}

// Loads big-endian and widens with zeros, also for the signed types: an S8 byte of 0xFF comes back
// as 255. InRange casts back to the signed type, while the index checks compare the raw value, so
// a negative index looks huge and fails its bound.
u64 LoadScalar(const u8* at, Scalar s) {
  switch (ScalarSize(s)) {
    case 1:
      return *at;
    case 2:
      return Platform::LoadBE<u16>(at);
    case 4:
      return Platform::LoadBE<u32>(at);
    case 8:
      return Platform::LoadBE<u64>(at);
  }
  return 0;
}

// The counterpart of LoadScalar: keeps the low bytes of bits, drops the rest, and writes nothing
// for None.
void StoreScalar(u8* at, Scalar s, u64 bits) {
  switch (ScalarSize(s)) {
    case 1:
      *at = static_cast<u8>(bits);
      break;
    case 2:
      Platform::StoreBE<u16>(at, static_cast<u16>(bits));
      break;
    case 4:
      Platform::StoreBE<u32>(at, static_cast<u32>(bits));
      break;
    case 8:
      Platform::StoreBE<u64>(at, bits);
      break;
  }
}

// Only NonZero looks at b and d; the other tests use a alone. Comparisons are unsigned.
bool CondHolds(const Cond& c, u64 a, u64 b, u64 d) {
  switch (c.op) {
    case CondOp::Always:
      return true;
    case CondOp::NonZero:
      return a != 0 || b != 0 || d != 0;
    case CondOp::Equals:
      return a == c.value;
    case CondOp::Below:
      return a < c.value;
    case CondOp::AtLeast:
      return a >= c.value;
  }
  return true;
}

// The stricter of the target's own alignment and its record's. An alignment of 0 counts as 1, so
// the result can be used as a divisor.
u32 TargetAlign(const Target& t) {
  u32 a = t.align ? t.align : 1;
  if (t.record && t.record->align > a) a = t.record->align;
  return a;
}

// Two bits for each word, rounded up to bytes, plus one spare byte. A blob of 100 bytes has 25
// words, so 50 bits, 7 bytes, and 8 with the spare. The stack mark is taken before the allocation
// so that the destructor can go back to it.
WordMarks::WordMarks(u32 size)
    : bytes_(((size + 3) / 4 * 2 + 7) / 8 + 1), stackMark_(Memory::GetThreadStackMark(Memory::ThreadStack)) {
  mem_ = static_cast<u8*>(operator new(bytes_, Memory::ThreadStack, eMemMgrTag_AssetManager));
  // The marks live on the thread stack when it has room and on the global heap otherwise; heap_
  // records which, for the destructor.
  if (!mem_) {
    mem_ = NewArray<u8>(Memory::GlobalHeap, eMemMgrTag_AssetManager, static_cast<int>(bytes_));
    heap_ = true;
  }
  std::memset(mem_, 0, bytes_);
}

// Resetting the mark also releases whatever else was put on the thread stack since the constructor
// ran, so a WordMarks must be the last of such users to go.
WordMarks::~WordMarks() {
  if (heap_) DeleteArray(Memory::GlobalHeap, mem_, static_cast<int>(bytes_));
  Memory::SetThreadStackMark(Memory::ThreadStack, stackMark_);
}

// Refuses a word that carries either mark, which covers both a second change and a change after a
// read.
bool WordMarks::Change(u32 at) {
  if (Of(at) != 0) return false;
  Set(at, kChanged);
  return true;
}

// Marks every word the range touches, even in part: 3 bytes at 6 touch the words at 4 and 8. On a
// conflict it gives the word's offset, and the words before it stay marked.
bool WordMarks::Read(u64 at, u64 len, u64* conflict) {
  if (len == 0) return true;
  for (u64 word = at / 4 * 4, end = at + len; word < end; word += 4) {
    if (Of(word) & kChanged) {
      if (conflict) *conflict = word;
      return false;
    }
    Set(word, kRead);
  }
  return true;
}

namespace {

// Records nested deeper than this (through pointers, slots, embedding) are
// refused: loaded data never nests so deep, and the walk's stack stays small.
constexpr int kMaxDepth = 32;

// True when walking one element of the record can do anything: a record of
// plain numbers without bounds or following records is only measured.
bool NeedsWalk(const Record& r) {
  // Following items count even when the fields are plain numbers, since Steps has to run for each
  // element. An embedded record counts when something inside it does.
  if (r.stepCount != 0) return true;
  for (u16 i = 0; i < r.fieldCount; ++i) {
    const Field& f = r.fields[i];
    if (f.kind == Kind::Embed) {
      if (NeedsWalk(*f.record)) return true;
    } else if (f.kind != Kind::Value || f.bound.scope != Scope::None || f.ranged) {
      return true;
    }
  }
  return false;
}

// One walk for both passes. With fixing_ false it marks words and tells the visitor; with it true
// it skips the marks and writes. Offsets are positions in the blob throughout, and origin is the
// position that the current record's pointers count from. marks_ may be null only when fixing.
class Walker {
 public:
  Walker(u8* data, u32 size, bool fixing, u32 base, WordMarks* marks, Visitor* visitor, const char* top)
      : data_(data), size_(size), fixing_(fixing), base_(base), marks_(marks), visitor_(visitor), top_(top) {}

  // The walk from the record at byte at (the blob's own record at 0, a typed
  // sub-object elsewhere), whose offsets count from the blob's first byte.
  bool Root(const Record& r, u32 at) {
    root_ = &r;
    return Rec(r, at, 0, 0);
  }

 private:
  // Whose field is being walked, carried along only so that Fail can name it.
  struct Where {
    const Record* record;
    const char* field;
  };

  // Returns false in both passes so that callers can return its result directly. In the fixing
  // pass, words already written are not put back.
  bool Fail(const Record& r, const char* field, u64 at, const char* why) {
    if (!fixing_) {
      OSReport("Schema: %s refused: %s.%s at byte %llu: %s\n", top_, r.name, field ? field : "-",
               static_cast<unsigned long long>(at), why);
    } else {
      OSReport("Schema: %s: fix-up stopped at %s.%s, byte %llu: %s\n", top_, r.name, field ? field : "-",
               static_cast<unsigned long long>(at), why);
    }
    return false;
  }

  // --- Marks ---------------------------------------------------------------
  bool MarkRead(const Where& w, u64 at, u64 len) {
    // The fixing pass repeats a walk whose marks have already been settled, so it has none to
    // keep.
    if (fixing_) return true;
    u64 word = 0;
    if (!marks_->Read(at, len, &word))
      return Fail(*w.record, w.field, word, "read for the walk but changed by the fix");
    return true;
  }
  bool MarkChanged(const Where& w, u32 at) {
    if (fixing_) return true;
    // Marks stand for whole words. A 4-byte store at offset 6 would touch the words at 4 and 8
    // while only one of them was marked.
    if (at % 4 != 0) return Fail(*w.record, w.field, at, "fixed word not on a word boundary");
    // The mark is looked at here, before Change, only to report which of the two conflicts it is.
    const u8 m = marks_->Of(at);
    if (m & WordMarks::kChanged) return Fail(*w.record, w.field, at, "word fixed twice");
    if (m & WordMarks::kRead) return Fail(*w.record, w.field, at, "word changed by the fix but read for the walk");
    marks_->Change(at);
    return true;
  }

  // --- Reading -------------------------------------------------------------
  u64 Load(u32 at, Scalar s) const { return LoadScalar(data_ + at, s); }

  // A count, selector or bound (a count of None means one).
  bool Read(const Where& w, const FieldRef& r, u32 selfAt, u64& value, bool isCount) {
    // Puts the number in value according to where the reference points: nowhere, a constant, the
    // record holding the field (selfAt), or the root record.
    switch (r.scope) {
      case Scope::None:
        value = 1;
        return true;
      case Scope::Constant:
        value = r.constant;
        return true;
      case Scope::Self:
      case Scope::Root: {
        const u32 at = (r.scope == Scope::Self ? selfAt : rootAt_) + r.offset;
        const u32 n = ScalarSize(r.scalar);
        // The sum is made in 64 bits so that an offset near the top of the 32-bit range cannot
        // wrap round and appear to fit.
        if (n == 0 || static_cast<u64>(at) + n > size_) return Fail(*w.record, w.field, at, "count outside the blob");
        if (!MarkRead(w, at, n)) return false;
        // Only counts are told to the visitor, not selectors or bounds, and only in the checking
        // pass.
        if (isCount && visitor_ && !fixing_) visitor_->Count(at, r.scalar);
        value = Load(at, r.scalar);
        return true;
      }
    }
    return false;
  }

  // Each declared operand is read, and so marked, even if the first one already decides the test.
  // Undeclared b and c stay 0 and so have no effect on NonZero.
  bool Holds(const Where& w, const Cond& c, u32 selfAt, bool& holds) {
    u64 a = 0, b = 0, d = 0;
    if (c.op != CondOp::Always) {
      if (!Read(w, c.a, selfAt, a, false)) return false;
      if (c.b.scope != Scope::None && !Read(w, c.b, selfAt, b, false)) return false;
      if (c.c.scope != Scope::None && !Read(w, c.c, selfAt, d, false)) return false;
    }
    holds = CondHolds(c, a, b, d);
    return true;
  }

  // Every number of a ranged value field inside its range.
  bool InRange(const Where& w, const Field& f, u32 fa) {
    const u32 n = ScalarSize(f.scalar);
    for (u16 k = 0; k < f.elems; ++k) {
      const u32 at = fa + k * n;
      if (!MarkRead(w, at, n)) return false;
      double v = 0.0;
      switch (f.scalar) {
        case Scalar::F32: v = Platform::LoadBE<float>(data_ + at); break;
        case Scalar::F64: v = Platform::LoadBE<double>(data_ + at); break;
        case Scalar::U8:
        case Scalar::U16:
        case Scalar::U32:
        case Scalar::U64: v = static_cast<double>(Load(at, f.scalar)); break;
        // The cast restores the sign that LoadScalar dropped: 0xFF arrives as 255 and becomes -1.
        case Scalar::S8: v = static_cast<s8>(Load(at, f.scalar)); break;
        case Scalar::S16: v = static_cast<s16>(Load(at, f.scalar)); break;
        case Scalar::S32: v = static_cast<s32>(Load(at, f.scalar)); break;
        case Scalar::S64: v = static_cast<double>(static_cast<s64>(Load(at, f.scalar))); break;
        case Scalar::None: return Fail(*w.record, f.name, at, "a range declared on a field that is not a number");
      }
      // Written as a negated "inside" test on purpose: a NaN fails both comparisons and is
      // refused, whereas "v < lo or v > hi" would let it through.
      if (!(v >= f.lo && v <= f.hi)) return Fail(*w.record, f.name, at, "a number out of range");
    }
    return true;
  }

  // A pointer's "only when not 0", which reads the pointer word itself: the
  // word is then changed by the fix, and the fix reads it before changing it.
  static bool IsOwnNonZero(const Field& f) {
    return f.cond.op == CondOp::NonZero && f.cond.a.scope == Scope::Self && f.cond.a.offset == f.offset &&
           f.cond.b.scope == Scope::None && f.cond.c.scope == Scope::None;
  }

  // --- Walking -------------------------------------------------------------
  bool Rec(const Record& r, u32 at, u32 origin, int depth) {
    // The root has depth 0, so 32 levels below it pass and the next is refused.
    if (depth > kMaxDepth) return Fail(r, nullptr, at, "records nested too deep");
    // This one test covers the record's own bytes, and FieldAt and PointerAt rely on it when they
    // load words without a bounds check of their own.
    if (static_cast<u64>(at) + r.size > size_) return Fail(r, nullptr, at, "record past the end of the blob");
    // From here down, offsets count from this record. With the record at 64, a pointer holding 16
    // leads to byte 80; without the flag and with origin 0 it would lead to byte 16.
    if (r.selfRelative) origin = at;
    const bool isRoot = depth == 0;
    // Set before any field is walked, because counts of scope Root and the offsets in RefAt are
    // resolved through these two.
    if (isRoot) {
      rootAt_ = at;
      rootOrigin_ = origin;
    }
    for (u16 i = 0; i < r.fieldCount; ++i) {
      // Tells RefAt how far the walk of the root has come, and so which root pointers the fix has
      // already turned into addresses.
      if (isRoot) rootField_ = i;
      if (!FieldAt(r, r.fields[i], at, origin, depth)) return false;
    }
    // By the time the following items are walked, all fields of the root are behind.
    if (isRoot) rootField_ = r.fieldCount;
    return Steps(r, at, origin, depth);
  }

  // Walks the items that follow a record without any pointer to them. Each position depends on the
  // extents before it: a 10-byte record at 0 with 4-byte alignment puts the first item at 12; if
  // that covers 5 bytes the cursor is 17 and the next item starts at 20.
  bool Steps(const Record& r, u32 at, u32 origin, int depth) {
    u64 cursor = static_cast<u64>(at) + r.size;
    for (u16 i = 0; i < r.stepCount; ++i) {
      const Step& s = r.steps[i];
      const Where w{&r, s.name ? s.name : "(align)"};
      // A step without items only moves the cursor up to an alignment, and only if its condition
      // holds.
      if (s.items.kind == TargetKind::None) {
        bool holds = true;
        if (!Holds(w, s.when, at, holds)) return false;
        if (holds) cursor = AlignUp(cursor, s.align);
        continue;
      }
      cursor = AlignUp(cursor, s.align);
      u64 extent = 0;
      if (!Walk(w, s.items, cursor, at, origin, depth, &extent)) return false;
      cursor += extent;
    }
    return true;
  }

  // Decides whether the field applies and then hands it on by kind. A field whose condition fails
  // is neither checked nor fixed.
  bool FieldAt(const Record& r, const Field& f, u32 at, u32 origin, int depth) {
    const Where w{&r, f.name};
    const u32 fa = at + f.offset;
    bool holds = true;
    // The word is looked at without a read mark. Through Holds it would be marked as read, and
    // PointerAt would then refuse it as changed by the fix.
    if (IsOwnNonZero(f)) {
      holds = Platform::LoadBE<u32>(data_ + fa) != 0;
      // A null pointer is still an offset word in the layout, so the visitor hears of it here; a
      // non-null one is reported by PointerAt.
      if (!holds && visitor_ && !fixing_) visitor_->Offset(fa);
    } else if (!Holds(w, f.cond, at, holds)) {
      return false;
    }
    if (!holds) return true;

    switch (f.kind) {
      case Kind::Value: {
        if (f.ranged && !InRange(w, f, fa)) return false;
        if (f.bound.scope == Scope::None) return true;
        // Each number is an index below the limit: a limit of 5 accepts 0 to 4, and a limit of 0
        // refuses them all. Each one is marked as read, so no fix can alter an index after its
        // check.
        u64 limit = 0;
        if (!Read(w, f.bound, at, limit, false)) return false;
        const u32 n = ScalarSize(f.scalar);
        for (u16 k = 0; k < f.elems; ++k) {
          if (!MarkRead(w, fa + k * n, n)) return false;
          if (Load(fa + k * n, f.scalar) >= limit) return Fail(r, f.name, fa + k * n, "index out of range");
        }
        return true;
      }
      case Kind::BaseType: {
        // The word holds the hash of a type name, and the fix replaces it with that type's table
        // index. The check only claims the word.
        if (!MarkChanged(w, fa)) return false;
        if (fixing_) Platform::StoreBE<u32>(data_ + fa, Util::RTTID_FindTypeByHash(Platform::LoadBE<u32>(data_ + fa)));
        return true;
      }
      case Kind::Pointer:
        return PointerAt(w, fa, f.target, at, origin, depth);
      case Kind::Array:
        // The pointer of an array field is its second word, 4 bytes in.
        return PointerAt(w, fa + 4, f.target, at, origin, depth);
      case Kind::Slot:
        return SlotAt(w, fa, origin, depth);
      case Kind::Embed:
        // Embedded records lie back to back and keep the origin of the record around them, unless
        // they are self-relative.
        for (u16 k = 0; k < f.elems; ++k) {
          if (!Rec(*f.record, fa + k * f.record->size, origin, depth + 1)) return false;
        }
        return true;
      case Kind::Ref:
        return RefAt(w, f, fa, at, origin, depth);
    }
    return true;
  }

  // Turns an offset into an address and walks what it points at. With base 0x1000, origin 0x40 and
  // an offset of 0x10, the word becomes 0x1050 and the walk goes on at byte 0x50. The offset is
  // loaded before the store, because afterwards the word holds an address.
  bool PointerAt(const Where& w, u32 fa, const Target& target, u32 selfAt, u32 origin, int depth) {
    const u32 raw = Platform::LoadBE<u32>(data_ + fa);
    if (visitor_ && !fixing_) visitor_->Offset(fa);
    if (!MarkChanged(w, fa)) return false;
    if (fixing_) Platform::StoreBE<u32>(data_ + fa, base_ + origin + raw);
    // selfAt remains the record that holds the pointer, so a count of scope Self is read from the
    // owner and not from the target.
    return Walk(w, target, static_cast<u64>(origin) + raw, selfAt, origin, depth, nullptr);
  }

  // A slot is a type hash followed by an offset. The hash is marked as read, so both passes choose
  // the same record; the offset word is marked as changed.
  bool SlotAt(const Where& w, u32 fa, u32 origin, int depth) {
    if (!MarkRead(w, fa, 4)) return false;
    const u32 type = Platform::LoadBE<u32>(data_ + fa);
    const u32 raw = Platform::LoadBE<u32>(data_ + fa + 4);
    if (visitor_ && !fixing_) visitor_->Offset(fa + 4);
    if (!MarkChanged(w, fa + 4)) return false;
    if (fixing_) Platform::StoreBE<u32>(data_ + fa + 4, base_ + origin + raw);
    const u64 t = static_cast<u64>(origin) + raw;
    if (t > size_) return Fail(*w.record, w.field, fa + 4, "sub-object past the end of the blob");
    const Record* sub = FindWmlCase(type);
    if (!sub) return true;  // no case: only the pointer is fixed
    // Tested here because the sub-object goes straight to Rec and does not pass through Walk,
    // which tests alignment for the other targets.
    if (t % (sub->align ? sub->align : 1) != 0) return Fail(*w.record, w.field, fa + 4, "sub-object misaligned");
    return Rec(*sub, static_cast<u32>(t), origin, depth + 1);
  }

  // Unlike a pointer, this word stays an offset: it is read and never rewritten. It counts from
  // wherever a pointer field of the root, the anchor, leads.
  bool RefAt(const Where& w, const Field& f, u32 fa, u32 selfAt, u32 origin, int depth) {
    if (!MarkRead(w, fa, 4)) return false;
    if (visitor_ && !fixing_) visitor_->Offset(fa);
    // The anchor is a pointer of the root; once the fix has passed it, it
    // holds an address.
    int anchorIndex = -1;
    for (u16 i = 0; i < root_->fieldCount; ++i) {
      const Field& a = root_->fields[i];
      if (a.offset == f.anchor && a.kind == Kind::Pointer) anchorIndex = i;
    }
    if (anchorIndex < 0) return Fail(*w.record, w.field, fa, "offset counted from no pointer of the root");
    u32 anchor = Platform::LoadBE<u32>(data_ + rootAt_ + f.anchor);
    // Turns an anchor that is already an address back into its offset. With base 0x1000 and root
    // origin 0, an anchor of 0x20 now reads 0x1020; the subtraction gives 0x20 again, and a
    // reference of 8 leads to byte 0x28, as it did in the check.
    if (fixing_ && anchorIndex < rootField_) anchor -= base_ + rootOrigin_;
    const u64 t = static_cast<u64>(rootOrigin_) + anchor + Platform::LoadBE<u32>(data_ + fa);
    return Walk(w, f.target, t, selfAt, origin, depth, nullptr);
  }

  // What a pointer, array, offset or following step points at. extent (when
  // given) receives the bytes it covers.
  bool Walk(const Where& w, const Target& t, u64 at, u32 selfAt, u32 origin, int depth, u64* extent) {
    // A position equal to size passes, so an empty array may stand at the very end; the tests
    // below refuse it as soon as there are bytes to cover.
    if (at > size_) return Fail(*w.record, w.field, at, "offset past the end of the blob");
    if (at % TargetAlign(t) != 0) return Fail(*w.record, w.field, at, "offset misaligned for what it points at");
    const u32 pos = static_cast<u32>(at);
    switch (t.kind) {
      case TargetKind::None:
      case TargetKind::Opaque:
        if (extent) *extent = 0;
        return true;
      case TargetKind::Text: {
        // The search stops at the end of the blob, and at the end itself it has no bytes to look
        // at, so a text there is refused. The length includes the terminator.
        const void* end = std::memchr(data_ + pos, 0, size_ - pos);
        if (!end) return Fail(*w.record, w.field, at, "text not terminated inside the blob");
        const u64 len = static_cast<const u8*>(end) - (data_ + pos) + 1;
        if (extent) *extent = len;
        // Marking the whole text keeps the fix from overwriting its terminator.
        return MarkRead(w, at, len);
      }
      case TargetKind::Special: {
        u64 n = 0;
        if (!Read(w, t.count, selfAt, n, true)) return false;
        if (at + t.special->minSize > size_) return Fail(*w.record, w.field, at, "structure past the end of the blob");
        u32 read = 0;
        // The structure's own check runs in both passes and reports in read how many bytes it
        // covers. In the fixing pass it comes before the structure's fix, so it still meets the
        // offsets and not addresses.
        if (!t.special->check(data_ + pos, size_ - pos, static_cast<u32>(n), &read)) {
          return Fail(*w.record, w.field, at, t.special->name);
        }
        // Its own fix words are changed, the rest of what it read is not.
        for (u8 k = 0; k < t.special->fixWordCount; ++k) {
          if (!MarkChanged(w, pos + t.special->fixWords[k])) return false;
        }
        // Goes over the covered bytes a word at a time and leaves out the structure's own fix
        // words, which are marked as changed already. If 10 bytes were covered, the pieces are 4,
        // 4 and 2.
        for (u32 off = 0; off < read; off += 4) {
          bool own = false;
          for (u8 k = 0; k < t.special->fixWordCount; ++k) own = own || t.special->fixWords[k] == off;
          if (!own && !MarkRead(w, at + off, read - off < 4 ? read - off : 4)) return false;
        }
        if (fixing_ && t.special->fix) t.special->fix(data_ + pos);
        if (extent) *extent = read;
        return true;
      }
      case TargetKind::Data:
        break;
    }
    u64 n = 0;
    if (!Read(w, t.count, selfAt, n, true)) return false;
    const u32 elemSize = t.record ? t.record->size : t.unit;
    // The extra bytes are added once, not for each element: 3 elements of 12 bytes with 4 extra
    // make 40.
    const u64 bytes = n * elemSize + t.extra;
    if (at + bytes > size_) return Fail(*w.record, w.field, at, "elements past the end of the blob");
    if (extent) *extent = bytes;
    // The elements are themselves indices, each of which must be below the limit. Their width
    // follows from the element size: 1 or 2 bytes, and otherwise 4.
    if (t.bound.scope != Scope::None) {
      u64 limit = 0;
      if (!Read(w, t.bound, selfAt, limit, false)) return false;
      if (!MarkRead(w, at, n * elemSize)) return false;
      const Scalar s = elemSize == 1 ? Scalar::U8 : elemSize == 2 ? Scalar::U16 : Scalar::U32;
      for (u64 i = 0; i < n; ++i) {
        if (Load(static_cast<u32>(at + i * elemSize), s) >= limit)
          return Fail(*w.record, w.field, at + i * elemSize, "index out of range");
      }
    }
    // Elements made of plain numbers are done once their extent is known to fit; walking a long
    // table of them would find nothing to do.
    if (t.record && NeedsWalk(*t.record)) {
      for (u64 i = 0; i < n; ++i) {
        if (!Rec(*t.record, static_cast<u32>(at + i * elemSize), origin, depth + 1)) return false;
      }
    }
    return true;
  }

  u8* data_;
  u32 size_;
  bool fixing_;
  // What the fix adds to every offset it rewrites; the checking pass gets 0 and stores nothing.
  u32 base_;
  WordMarks* marks_;
  Visitor* visitor_;
  const char* top_;
  const Record* root_ = nullptr;
  u32 rootAt_ = 0;
  u32 rootOrigin_ = 0;
  // The index of the root field being walked, compared with the anchor's index in RefAt.
  int rootField_ = 0;
};

}  // namespace

// The checking pass on its own, from the record at byte 0. The const_cast only fits the Walker's
// constructor: with fixing false the walk itself stores nothing in the blob.
bool Check(const Record& record, const void* blob, u32 size, Visitor* visitor) {
  // The walk tests alignment on offsets, and these say something about real addresses only if the
  // blob itself starts on a word boundary.
  if (!blob || reinterpret_cast<std::uintptr_t>(blob) % 4 != 0) {
    OSReport("Schema: %s refused: the blob is not on a word boundary\n", record.name);
    return false;
  }
  WordMarks marks(size);
  Walker w(static_cast<u8*>(const_cast<void*>(blob)), size, false, 0, &marks, visitor, record.name);
  return w.Root(record, 0);
}

bool Fix(const Record& record, void* blob, u32 size, u32 base) { return FixAt(record, blob, size, 0, base); }

// Checks everything first and writes only if the whole walk passed, so a blob refused by the check
// is left as it was. Meant to run once on the same data: afterwards the pointer words hold
// addresses, and a second run would take them for offsets.
bool FixAt(const Record& record, void* blob, u32 size, u32 at, u32 base) {
  if (!blob || reinterpret_cast<std::uintptr_t>(blob) % 4 != 0) {
    OSReport("Schema: %s refused: the blob is not on a word boundary\n", record.name);
    return false;
  }
  {
    // The inner scope gives the memory of the marks back before the fixing pass, which needs none.
    WordMarks marks(size);
    Walker check(static_cast<u8*>(blob), size, false, 0, &marks, nullptr, record.name);
    if (!check.Root(record, at)) return false;
  }
  Walker fix(static_cast<u8*>(blob), size, true, base, nullptr, nullptr, record.name);
  return fix.Root(record, at);
}

// Fixes a whole blob through the routine registered for its type-table row. A row without a
// routine counts as Fixed with the blob untouched, while an index past the table is refused.
FixResult FixBlob(unsigned int tid, void* blob, u32 size) {
  if (tid >= Util::g_rttidMaxType) return FixResult::Refused;
  Util::RTTID_FixCB fix = Util::g_rttidDataTable[tid].fixCB;
  if (!fix) return FixResult::Fixed;
  // The blob's own address as a word becomes the base, so the fixed pointers refer to the blob
  // where it now lies; moving it afterwards would leave them pointing at the old place.
  return fix(blob, Platform::AddressToWord(blob), size) ? FixResult::Fixed : FixResult::Refused;
}

}  // namespace Schema
