// Writes asset blobs in the on-disc layout from the same record declarations
// that the fix-up walks (Engine/Schema): big-endian numbers, pointers as
// offsets from the blob's first byte (or from a self-relative record's),
// counts set from what is written. Fields and following steps are named as in
// the declaration; a mistake (an unknown name, a count that disagrees, data
// written out of order) stops with a report.
//
//   Tools::SchemaWriter w(World::kBoneMaskAssetRecord);
//   auto root = w.Root();
//   const float weights[] = {1, 0.5f};
//   root.PointData("BoneWeightData", Tools::BigEndianFloats(weights));   // BoneWeightCount = 2
//   std::vector<u8> blob = w.Finish();   // checked by the engine
//
// Pointer targets, slot objects and offset references are appended at the
// end in call order; following steps must be written right after their
// record, before anything else is appended.
#pragma once

#include "Engine/Schema/Schema.h"

#include <map>
#include <vector>

namespace Tools {

// Big-endian copies of host numbers, for PointData.
std::vector<u8> BigEndianFloats(const std::vector<float>& values);
std::vector<u8> BigEndianWords(const std::vector<u32>& values);

class SchemaWriter {
 public:
  static constexpr u32 kAuto = 0xFFFFFFFFu;

  explicit SchemaWriter(const Schema::Record& root);

  // A record in the blob being written.
  class Node {
   public:
    u32 Offset() const { return at_; }
    const Schema::Record& Type() const { return *record_; }

    // Numbers by field name; index picks an element of an inline array.
    Node& Set(const char* field, double value, u32 index = 0);
    Node& SetU64(const char* field, u64 value, u32 index = 0);
    Node& SetBytes(const char* field, const void* data, u32 bytes);
    // An embedded record (index: of an inline array of them).
    Node Embed(const char* field, u32 index = 0);

    // The records a pointer, array or offset-reference field points at,
    // appended at the end; the field's count becomes count.
    std::vector<Node> Point(const char* field, u32 count = 1);
    // Plain data (or a special structure) appended at the end; the count
    // becomes bytes / unit unless count is given.
    u32 PointData(const char* field, const std::vector<u8>& data, u32 count = kAuto);
    u32 PointText(const char* field, const char* text);
    // The field points at byte offset of the blob (counted as the field counts).
    void PointAt(const char* field, u32 offset);
    // A typed slot holding a record of declaration type (its name's hash).
    Node Slot(const char* field, const Schema::Record& type);
    // The same with another type word (an event id whose parameters are
    // this record, say).
    Node Slot(const char* field, const Schema::Record& type, u32 typeHash);
    // A typed slot with any type hash, pointing at byte offset of the blob.
    void SlotAt(const char* field, u32 typeHash, u32 offset);
    // A typed slot with any type hash over these bytes, appended at the end
    // on a 4-byte boundary (an event id and its parameters, say).
    void SlotData(const char* field, u32 typeHash, const std::vector<u8>& data);

    // The records or data of the named step that follows this record.
    std::vector<Node> Follow(const char* step, u32 count);
    u32 FollowData(const char* step, const std::vector<u8>& data, u32 count = kAuto);

   private:
    friend class SchemaWriter;
    Node(SchemaWriter* w, const Schema::Record* r, u32 at, u32 origin)
        : writer_(w), record_(r), at_(at), origin_(origin) {}
    const Schema::Field& FieldNamed(const char* name) const;
    void SetCount(const Schema::FieldRef& ref, u64 count) const;
    u32 TargetOrigin(const Schema::Field& f) const;
    u32 FollowAt(const char* step, const Schema::Step*& found);
    std::vector<Node> Elements(const Schema::Target& t, u32 at, u32 count, const char* name) const;
    u32 DataCount(const Schema::Target& t, const std::vector<u8>& data, u32 count, const char* name) const;

    SchemaWriter* writer_;
    const Schema::Record* record_;
    u32 at_;
    u32 origin_;
  };

  Node Root();
  // Appends bytes on an align boundary; answers their offset.
  u32 Append(const std::vector<u8>& data, u32 align = 1);
  // Appends zero bytes up to offset (which must not be behind the end).
  void PadTo(u32 offset);
  u32 Size() const { return static_cast<u32>(bytes_.size()); }

  // The blob padded to a multiple of 8 bytes, after the engine's check has
  // accepted it.
  std::vector<u8> Finish();
  // The blob as written, unchecked (for faulty blobs made on purpose).
  std::vector<u8> FinishUnchecked();

 private:
  struct FollowState {
    u16 nextStep = 0;
    u32 cursor = 0;
  };

  u32 Allocate(u32 bytes, u32 align);
  u64 Load(u32 at, Schema::Scalar s) const;
  void Store(u32 at, Schema::Scalar s, u64 bits);
  u64 ReadRef(const Schema::FieldRef& r, u32 selfAt) const;
  bool Holds(const Schema::Cond& c, u32 selfAt) const;
  [[noreturn]] void Stop(const char* what, const char* name) const;

  const Schema::Record& root_;
  std::vector<u8> bytes_;
  std::map<u32, FollowState> follow_;  // by record offset
};

}  // namespace Tools
