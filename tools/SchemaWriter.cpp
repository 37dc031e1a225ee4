/*
 * Builds a blob in a growing byte vector, guided by record declarations. The root record is laid
 * down as zeros, and Nodes, which hold offsets into the vector rather than addresses, fill in
 * fields by name. Pointer-like fields append their target at the end, store where it lies relative
 * to an origin and write the element count where the declaration keeps it. Conditions and counts
 * are read back from the bytes written so far, so a field that selects an alternative has to be
 * set before the alternative is named. Data following a record is placed by a cursor kept per
 * record offset.
 */
#include "tools/SchemaWriter.h"

#include "Core/x/xString.h"
#include "Platform/OS/OS.h"

#include <bit>
#include <cstring>

namespace Tools {

using Schema::Field;
using Schema::Kind;
using Schema::Scalar;
using Schema::Scope;
using Schema::TargetKind;

std::vector<u8> BigEndianFloats(const std::vector<float>& values) {
  std::vector<u8> out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) Platform::StoreBE<float>(&out[i * 4], values[i]);
  return out;
}

std::vector<u8> BigEndianWords(const std::vector<u32>& values) {
  std::vector<u8> out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) Platform::StoreBE<u32>(&out[i * 4], values[i]);
  return out;
}

namespace {

u32 AlignUp(u32 v, u32 align) { return static_cast<u32>(Schema::AlignUp(v, align)); }

u32 ElementSize(const Schema::Target& t) { return t.record ? t.record->size : t.unit; }

bool IsFloat(Scalar s) { return s == Scalar::F32 || s == Scalar::F64; }

}  // namespace

SchemaWriter::SchemaWriter(const Schema::Record& root) : root_(root) { bytes_.assign(root.size, 0); }

SchemaWriter::Node SchemaWriter::Root() { return Node(this, &root_, 0, 0); }

void SchemaWriter::Stop(const char* what, const char* name) const {
  OSPanic(__FILE__, __LINE__, "SchemaWriter (%s): %s: %s", root_.name, what, name ? name : "-");
}

// The gap up to the boundary and the new bytes are both zero. With 10 bytes written, 6 more on a
// 4-byte boundary start at 12 and leave the size at 18. The vector may move here, so callers keep
// offsets across the call, not addresses.
u32 SchemaWriter::Allocate(u32 bytes, u32 align) {
  const u32 at = AlignUp(Size(), align);
  bytes_.resize(at + bytes, 0);
  return at;
}

u32 SchemaWriter::Append(const std::vector<u8>& data, u32 align) {
  const u32 at = Allocate(static_cast<u32>(data.size()), align);
  // With no data, at equals the size of the vector, so indexing there would be out of range. The
  // offset is still returned.
  if (!data.empty()) std::memcpy(&bytes_[at], data.data(), data.size());
  return at;
}

void SchemaWriter::PadTo(u32 offset) {
  if (offset < Size()) Stop("padding behind the end", nullptr);
  bytes_.resize(offset, 0);
}

u64 SchemaWriter::Load(u32 at, Scalar s) const { return Schema::LoadScalar(&bytes_[at], s); }

void SchemaWriter::Store(u32 at, Scalar s, u64 bits) { Schema::StoreScalar(&bytes_[at], s, bits); }

// Reads an operand or count from the blob as it stands now. No reference means 1, as for a pointer
// to a single record. Root offsets need no base, because the root record starts at byte 0.
u64 SchemaWriter::ReadRef(const Schema::FieldRef& r, u32 selfAt) const {
  switch (r.scope) {
    case Scope::None:
      return 1;
    case Scope::Constant:
      return r.constant;
    case Scope::Self:
      return Load(selfAt + r.offset, r.scalar);
    case Scope::Root:
      return Load(r.offset, r.scalar);
  }
  return 0;
}

bool SchemaWriter::Holds(const Schema::Cond& c, u32 selfAt) const {
  if (c.op == Schema::CondOp::Always) return true;
  return Schema::CondHolds(c, ReadRef(c.a, selfAt), c.b.scope != Scope::None ? ReadRef(c.b, selfAt) : 0,
                           c.c.scope != Scope::None ? ReadRef(c.c, selfAt) : 0);
}

std::vector<u8> SchemaWriter::FinishUnchecked() {
  bytes_.resize(AlignUp(Size(), 8), 0);
  return bytes_;
}

std::vector<u8> SchemaWriter::Finish() {
  std::vector<u8> out = FinishUnchecked();
  if (!Schema::Check(root_, out.data(), static_cast<u32>(out.size())))
    Stop("the written blob does not pass the check", nullptr);
  return out;
}

// --- Node ----------------------------------------------------------------------

// The field of that name; of several (alternatives under conditions), the
// one whose condition holds now, else the first.
const Field& SchemaWriter::Node::FieldNamed(const char* name) const {
  const Field* first = nullptr;
  for (u16 i = 0; i < record_->fieldCount; ++i) {
    const Field& f = record_->fields[i];
    if (std::strcmp(f.name, name) != 0) continue;
    if (!first) first = &f;
    // A field whose condition is that it is itself not zero still holds zero before its first
    // write. Holds would reject it then, so such a field is taken whatever the test says.
    const bool ownNonZero =
        f.cond.op == Schema::CondOp::NonZero && f.cond.a.scope == Scope::Self && f.cond.a.offset == f.offset;
    if (ownNonZero || writer_->Holds(f.cond, at_)) return f;
  }
  if (!first) writer_->Stop("no such field", name);
  return *first;
}

// Constant and absent counts have no place in the blob, so there is nothing to store. Several
// arrays may share one count field: after one has set it to 4, another with 4 elements passes and
// one with 3 stops. Zero is taken as not set yet.
void SchemaWriter::Node::SetCount(const Schema::FieldRef& ref, u64 count) const {
  if (ref.scope != Scope::Self && ref.scope != Scope::Root) return;
  const u32 at = (ref.scope == Scope::Self ? at_ : 0) + ref.offset;
  const u64 old = writer_->Load(at, ref.scalar);
  if (old != 0 && old != count) writer_->Stop("a count already set to another value", record_->name);
  writer_->Store(at, ref.scalar, count);
}

// A Ref needs its anchor pointer written first, because the origin is read from the blob. The
// anchor is an offset in the root record, whichever record holds the Ref.
u32 SchemaWriter::Node::TargetOrigin(const Field& f) const {
  if (f.kind != Kind::Ref) return origin_;
  // An offset reference counts from the root's anchor pointer's target.
  return static_cast<u32>(writer_->Load(f.anchor, Scalar::U32));
}

SchemaWriter::Node& SchemaWriter::Node::Set(const char* field, double value, u32 index) {
  const Field& f = FieldNamed(field);
  const u32 n = Schema::ScalarSize(f.scalar);
  if ((f.kind != Kind::Value && f.kind != Kind::BaseType) || n == 0 || index >= f.elems) {
    writer_->Stop("not a number field", field);
  }
  u64 bits;
  if (f.scalar == Scalar::F32) {
    bits = std::bit_cast<u32>(static_cast<float>(value));
  } else if (f.scalar == Scalar::F64) {
    bits = std::bit_cast<u64>(value);
  } else {
    // Going through s64 keeps negative numbers in two's complement, where a direct conversion to
    // unsigned would be undefined. Fractions are cut towards zero. Whole numbers above 2^53 may
    // already have been rounded as a double; SetU64 takes those.
    bits = static_cast<u64>(static_cast<s64>(value));
  }
  writer_->Store(at_ + f.offset + index * n, f.scalar, bits);
  return *this;
}

SchemaWriter::Node& SchemaWriter::Node::SetU64(const char* field, u64 value, u32 index) {
  const Field& f = FieldNamed(field);
  const u32 n = Schema::ScalarSize(f.scalar);
  if ((f.kind != Kind::Value && f.kind != Kind::BaseType) || n == 0 || IsFloat(f.scalar) || index >= f.elems) {
    writer_->Stop("not an integer field", field);
  }
  writer_->Store(at_ + f.offset + index * n, f.scalar, value);
  return *this;
}

SchemaWriter::Node& SchemaWriter::Node::SetBytes(const char* field, const void* data, u32 bytes) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Value || bytes > f.size) writer_->Stop("bytes do not fit the field", field);
  // The bytes go in as they lie, without swapping, so numbers must already be big-endian. Fewer
  // bytes than the field holds leave its tail unchanged.
  std::memcpy(&writer_->bytes_[at_ + f.offset], data, bytes);
  return *this;
}

SchemaWriter::Node SchemaWriter::Node::Embed(const char* field, u32 index) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Embed || index >= f.elems) writer_->Stop("not an embedded record", field);
  // The embedded record already lies inside its parent, so nothing is appended. A self-relative
  // record becomes the origin for its own pointers; others inherit the parent's.
  const u32 at = at_ + f.offset + index * f.record->size;
  return Node(writer_, f.record, at, f.record->selfRelative ? at : origin_);
}

// count records of the target's type at at, their count set; records with
// data following them come one at a time.
std::vector<SchemaWriter::Node> SchemaWriter::Node::Elements(const Schema::Target& t, u32 at, u32 count,
                                                             const char* name) const {
  if (!t.record) writer_->Stop("does not hold records", name);
  // Elements lie one record size apart, so data following the first would land on the second.
  if (count > 1 && t.record->stepCount != 0) writer_->Stop("records with following data come one at a time", name);
  SetCount(t.count, count);
  std::vector<Node> out;
  for (u32 i = 0; i < count; ++i) {
    const u32 e = at + i * t.record->size;
    out.push_back(Node(writer_, t.record, e, t.record->selfRelative ? e : origin_));
  }
  return out;
}

// The count plain data makes (bytes / unit), or the one given; its count field set.
u32 SchemaWriter::Node::DataCount(const Schema::Target& t, const std::vector<u8>& data, u32 count,
                                  const char* name) const {
  const u32 unit = ElementSize(t);
  if (count == kAuto && t.kind == TargetKind::Data) {
    // The size is compared with extra first, as the unsigned subtraction would wrap. With a unit
    // of 4 and 2 extra bytes, 10 bytes make a count of 2, while 11 stop.
    if (unit == 0 || data.size() < t.extra || (data.size() - t.extra) % unit != 0) {
      writer_->Stop("data is not a whole number of elements", name);
    }
    count = static_cast<u32>((data.size() - t.extra) / unit);
  } else if (count == kAuto) {
    if (t.count.scope != Scope::None) writer_->Stop("the count of a structure must be given", name);
    count = 1;
  }
  SetCount(t.count, count);
  return count;
}

std::vector<SchemaWriter::Node> SchemaWriter::Node::Point(const char* field, u32 count) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Pointer && f.kind != Kind::Array && f.kind != Kind::Ref) writer_->Stop("not a pointer", field);
  const Schema::Target& t = f.target;
  if (t.kind != TargetKind::Data || !t.record) writer_->Stop("does not point at records", field);
  if (t.count.scope == Scope::None && count != 1) writer_->Stop("points at one record", field);
  const u32 at = writer_->Allocate(t.record->size * count + t.extra, Schema::TargetAlign(t));
  // An Array field keeps its offset word 4 bytes in, the other kinds at their start. A target at
  // byte 48, pointed at from a self-relative record at 16, is stored as 32.
  writer_->Store(at_ + f.offset + (f.kind == Kind::Array ? 4 : 0), Scalar::U32, at - TargetOrigin(f));
  return Elements(t, at, count, field);
}

// Returns the offset from the blob's first byte, not the stored relative one, so the same data can
// be given to PointAt for another field.
u32 SchemaWriter::Node::PointData(const char* field, const std::vector<u8>& data, u32 count) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Pointer && f.kind != Kind::Array) writer_->Stop("not a pointer", field);
  DataCount(f.target, data, count, field);
  const u32 at = writer_->Append(data, Schema::TargetAlign(f.target));
  writer_->Store(at_ + f.offset + (f.kind == Kind::Array ? 4 : 0), Scalar::U32, at - origin_);
  return at;
}

u32 SchemaWriter::Node::PointText(const char* field, const char* text) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Pointer || f.target.kind != TargetKind::Text) writer_->Stop("not a text pointer", field);
  std::vector<u8> bytes(text, text + std::strlen(text) + 1);
  const u32 at = writer_->Append(bytes, 1);
  writer_->Store(at_ + f.offset, Scalar::U32, at - origin_);
  return at;
}

// Takes an offset from the blob's first byte and subtracts the field's origin here. No count is
// written, so a counted field needs its count set separately.
void SchemaWriter::Node::PointAt(const char* field, u32 offset) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Pointer && f.kind != Kind::Array && f.kind != Kind::Ref) writer_->Stop("not a pointer", field);
  writer_->Store(at_ + f.offset + (f.kind == Kind::Array ? 4 : 0), Scalar::U32, offset - TargetOrigin(f));
}

SchemaWriter::Node SchemaWriter::Node::Slot(const char* field, const Schema::Record& type) {
  return Slot(field, type, xStrHash(type.name));
}

SchemaWriter::Node SchemaWriter::Node::Slot(const char* field, const Schema::Record& type, u32 typeHash) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Slot) writer_->Stop("not a typed slot", field);
  const u32 at = writer_->Allocate(type.size, type.align);
  writer_->Store(at_ + f.offset, Scalar::U32, typeHash);
  writer_->Store(at_ + f.offset + 4, Scalar::U32, at - origin_);
  return Node(writer_, &type, at, type.selfRelative ? at : origin_);
}

void SchemaWriter::Node::SlotAt(const char* field, u32 typeHash, u32 offset) {
  const Field& f = FieldNamed(field);
  if (f.kind != Kind::Slot) writer_->Stop("not a typed slot", field);
  writer_->Store(at_ + f.offset, Scalar::U32, typeHash);
  writer_->Store(at_ + f.offset + 4, Scalar::U32, offset - origin_);
}

void SchemaWriter::Node::SlotData(const char* field, u32 typeHash, const std::vector<u8>& data) {
  SlotAt(field, typeHash, writer_->Append(data, 4));
}

// Passes the steps before the named one (aligning; they must be empty) and
// answers where the named one starts.
u32 SchemaWriter::Node::FollowAt(const char* step, const Schema::Step*& found) {
  // Progress is stored by record offset, so copies of a Node share it. A record of 20 bytes at 0
  // starts its cursor at 20, and a step aligned to 8 then lies at 24.
  FollowState& st = writer_->follow_[at_];
  if (st.nextStep == 0) st.cursor = at_ + record_->size;
  for (; st.nextStep < record_->stepCount; ++st.nextStep) {
    const Schema::Step& s = record_->steps[st.nextStep];
    // A step without items is pure alignment, and moves the cursor only when its condition holds.
    if (s.items.kind == TargetKind::None) {
      if (writer_->Holds(s.when, at_)) st.cursor = AlignUp(st.cursor, s.align);
      continue;
    }
    st.cursor = AlignUp(st.cursor, s.align);
    if (std::strcmp(s.name, step) == 0) {
      found = &s;
      ++st.nextStep;
      // Nothing records where following data lies; its place comes from the end of the record and
      // the steps before it, so foreign bytes in between would shift it.
      if (writer_->Size() > st.cursor) writer_->Stop("something was appended before the following data", step);
      return st.cursor;
    }
    if (s.items.count.scope != Scope::None && writer_->ReadRef(s.items.count, at_) != 0) {
      writer_->Stop("a step skipped while its count is not 0", s.name);
    }
  }
  // Also reached when a step is asked for twice, as nextStep only moves forward.
  writer_->Stop("no such step (or written out of order)", step);
}

std::vector<SchemaWriter::Node> SchemaWriter::Node::Follow(const char* step, u32 count) {
  const Schema::Step* s = nullptr;
  const u32 at = FollowAt(step, s);
  const Schema::Target& t = s->items;
  if (!t.record) writer_->Stop("the step holds plain data", step);
  writer_->PadTo(at);
  writer_->Allocate(t.record->size * count + t.extra, 1);
  writer_->follow_[at_].cursor = at + t.record->size * count + t.extra;
  return Elements(t, at, count, step);
}

u32 SchemaWriter::Node::FollowData(const char* step, const std::vector<u8>& data, u32 count) {
  const Schema::Step* s = nullptr;
  const u32 at = FollowAt(step, s);
  DataCount(s->items, data, count, step);
  writer_->PadTo(at);
  writer_->Append(data, 1);
  writer_->follow_[at_].cursor = at + static_cast<u32>(data.size());
  return at;
}

}  // namespace Tools
