// Writes behaviour-tree blobs (schema type "BehaviorTree", Game/AI/zBTAsset.h)
// through the schema writer: nodes by kind with their ids and orders, the
// leaves' typed records, and the undirected links (0 is the tree's entry).
//
//   Tools::BehaviorTreeWriter w(0x500);
//   w.Selector(1, 0, Vuva::eSelectorType_Priority)
//       .Action(2, 0, Tools::TypeHash("Action_AlwaysFail"), {})
//       .Action(3, 1, myTypeHash, myRecordBytes)
//       .Link(0, 1).Link(1, 2).Link(3, 1);
//   std::vector<u8> blob = w.Finish();      // checked by the engine
//
// A leaf record with pointers is written through its declaration (one
// registered under its schema type name), which fills it:
//   w.Action(4, 2, Vuva::kAction_SendEventRecord, [](Tools::SchemaWriter& sw, Tools::SchemaWriter::Node& n) {
//     n.Set("EventTargetType", 0);
//     n.SlotAt("DestEvent", eventId, sw.Append(params, 4));
//   });
//
// Nodes of one kind are written in the order they are given; links likewise.
#pragma once

#include "Platform/Types.h"
#include "tools/SchemaWriter.h"

#include <functional>
#include <utility>
#include <vector>

namespace Tools {

class BehaviorTreeWriter {
 public:
  // A probability selector's weight: a literal, or the key of a float
  // blackboard variable.
  struct Weight {
    static Weight Literal(float v) { return Weight{false, v, 0}; }
    static Weight Variable(u32 key) { return Weight{true, 0.0f, key}; }
    bool variable;
    float value;
    u32 key;
  };

  explicit BehaviorTreeWriter(u64 id) : id_(id) {}

  BehaviorTreeWriter& Sequence(s32 id, s32 order, u32 sequenceType = 0);
  // A selector of any type; gap is written for random2 (type 3).
  BehaviorTreeWriter& Selector(s32 id, s32 order, u8 selectorType, u32 gap = 0);
  BehaviorTreeWriter& ProbabilitySelector(s32 id, s32 order, const std::vector<Weight>& weights);
  BehaviorTreeWriter& Parallel(s32 id, s32 order, u8 successPolicy, u8 failPolicy);
  BehaviorTreeWriter& Decorator(s32 id, s32 order, u8 decoratorType, const std::vector<u8>& params = {});
  // A decorator with its kind's parameter record (Vuva::LoopDecoratorParams
  // and the others of Game/AI/zBTAsset.h).
  template <class P>
  BehaviorTreeWriter& Decorator(s32 id, s32 order, u8 decoratorType, const P& params) {
    static_assert(sizeof(P) == 32, "a decorator's parameters take 32 bytes");
    const auto* b = reinterpret_cast<const u8*>(&params);
    return Decorator(id, order, decoratorType, std::vector<u8>(b, b + sizeof(P)));
  }
  // A leaf with its typed record (typeHash: the xStrHash of its type name).
  BehaviorTreeWriter& Action(s32 id, s32 order, u32 typeHash, const std::vector<u8>& record);
  BehaviorTreeWriter& Condition(s32 id, s32 order, u32 conditionType, u32 typeHash, const std::vector<u8>& record,
                                bool negate = false);
  // A leaf whose record is the declaration type (its type hash: the hash of
  // the declaration's name), filled by fill after it is placed.
  using Fill = std::function<void(SchemaWriter&, SchemaWriter::Node&)>;
  BehaviorTreeWriter& Action(s32 id, s32 order, const Schema::Record& type, Fill fill);
  BehaviorTreeWriter& Condition(s32 id, s32 order, u32 conditionType, const Schema::Record& type, Fill fill,
                                bool negate = false);
  BehaviorTreeWriter& Reference(s32 id, s32 order, u32 referenceType, u32 taskName);
  BehaviorTreeWriter& Link(s32 a, s32 b);

  // The blob, after the engine's check has accepted it.
  std::vector<u8> Finish() const;
  // The blob as written, without the engine's check (for blobs spoiled on
  // purpose).
  std::vector<u8> FinishUnchecked() const;

 private:
  struct Node {
    static Node Of(s32 id, s32 order, u32 a = 0, u32 b = 0) {
      Node n;
      n.id = id;
      n.order = order;
      n.a = a;
      n.b = b;
      return n;
    }
    s32 id = 0;
    s32 order = 0;
    u32 a = 0, b = 0;  // kind-specific numbers
    u32 typeHash = 0;
    bool flag = false;
    std::vector<u8> bytes;  // a leaf's record, a decorator's parameters
    const Schema::Record* record = nullptr;  // a leaf's declaration, with fill
    Fill fill;
    std::vector<Weight> weights;
  };
  std::vector<u8> Write(bool checked) const;

  u64 id_;
  std::vector<Node> sequences_, selectors_, parallels_, decorators_, actions_, conditions_, references_;
  std::vector<std::pair<s32, s32>> links_;
};

// Writes behaviour-set blobs (schema type "BehaviorSet", Game/AI/zBTSet.h):
// the root tree, parent sets, goals with their trees and variable
// definitions.
//
//   Tools::BehaviorSetWriter s;
//   s.Root(0x500).Parent(0x900).Goal(xStrHash("Attack"), {0x501, 0x502});
//   s.Variable(Vuva::eBlackboardVariableType_Integer, xStrHash("Hits"), Tools::BehaviorSetWriter::Int(3));
//   std::vector<u8> blob = s.Finish();
class BehaviorSetWriter {
 public:
  // Initial values, as the 16 bytes of a definition's value.
  static std::vector<u8> Int(s32 v);
  static std::vector<u8> Float(float v);
  static std::vector<u8> Bool(bool v);
  static std::vector<u8> Vec3(float x, float y, float z);
  static std::vector<u8> Uid(u64 v);

  BehaviorSetWriter& Root(u64 treeUid);
  BehaviorSetWriter& Parent(u64 setUid);
  BehaviorSetWriter& Goal(u32 key, const std::vector<u64>& trees);
  BehaviorSetWriter& Variable(u32 type, u32 key, const std::vector<u8>& value = {}, bool lodPersistent = false);

  std::vector<u8> Finish() const;

 private:
  struct Var {
    u32 type, key;
    std::vector<u8> value;
    bool lod;
  };
  u64 root_ = 0;
  std::vector<u64> parents_;
  std::vector<std::pair<u32, std::vector<u64>>> goals_;
  std::vector<Var> vars_;
};

}  // namespace Tools
