/*
 * Collects the parts of a behaviour tree or a behaviour set in plain vectors and turns them into a
 * schema blob only when a finish call is made. The adding calls check nothing and return the
 * writer, so they chain in any order, and entries of one kind come out in the order they were
 * added. Finishing is const: it builds a fresh SchemaWriter from the stored lists, so a writer can
 * be finished again or extended afterwards. Fields are addressed by their schema names, and raw
 * byte fields are laid out big-endian here first.
 */
#include "tools/BehaviorTreeWriter.h"

#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTSet.h"
#include "Platform/BigEndian.h"
#include "tools/SchemaWriter.h"

#include <bit>

namespace Tools {

BehaviorTreeWriter& BehaviorTreeWriter::Sequence(s32 id, s32 order, u32 sequenceType) {
  sequences_.push_back(Node::Of(id, order, sequenceType));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Selector(s32 id, s32 order, u8 selectorType, u32 gap) {
  selectors_.push_back(Node::Of(id, order, selectorType, gap));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::ProbabilitySelector(s32 id, s32 order, const std::vector<Weight>& weights) {
  // With the type fixed here, Write always takes its likelihoods branch for this node. The same
  // type given through Selector takes that branch too, but with an empty weight list.
  Node n = Node::Of(id, order, Vuva::eSelectorType_Probability);
  n.weights = weights;
  selectors_.push_back(std::move(n));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Parallel(s32 id, s32 order, u8 successPolicy, u8 failPolicy) {
  parallels_.push_back(Node::Of(id, order, successPolicy, failPolicy));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Decorator(s32 id, s32 order, u8 decoratorType, const std::vector<u8>& params) {
  Node n = Node::Of(id, order, decoratorType);
  n.bytes = params;
  decorators_.push_back(std::move(n));
  return *this;
}

// The record pointer stays null in this overload, which is what makes Write store the given bytes
// under the given hash.
BehaviorTreeWriter& BehaviorTreeWriter::Action(s32 id, s32 order, u32 typeHash, const std::vector<u8>& record) {
  Node n = Node::Of(id, order);
  n.typeHash = typeHash;
  n.bytes = record;
  actions_.push_back(std::move(n));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Condition(s32 id, s32 order, u32 conditionType, u32 typeHash,
                                                  const std::vector<u8>& record, bool negate) {
  Node n = Node::Of(id, order, conditionType);
  n.typeHash = typeHash;
  n.bytes = record;
  n.flag = negate;
  conditions_.push_back(std::move(n));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Action(s32 id, s32 order, const Schema::Record& type, Fill fill) {
  Node n = Node::Of(id, order);
  // Only the declaration's address is kept, so it must outlive the last finish call. The fill runs
  // again on each finish, so whatever it captures by reference must live as long.
  n.record = &type;
  n.fill = std::move(fill);
  actions_.push_back(std::move(n));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Condition(s32 id, s32 order, u32 conditionType, const Schema::Record& type,
                                                  Fill fill, bool negate) {
  Node n = Node::Of(id, order, conditionType);
  n.record = &type;
  n.fill = std::move(fill);
  n.flag = negate;
  conditions_.push_back(std::move(n));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Reference(s32 id, s32 order, u32 referenceType, u32 taskName) {
  references_.push_back(Node::Of(id, order, referenceType, taskName));
  return *this;
}

BehaviorTreeWriter& BehaviorTreeWriter::Link(s32 a, s32 b) {
  links_.emplace_back(a, b);
  return *this;
}

std::vector<u8> BehaviorTreeWriter::Finish() const { return Write(true); }
std::vector<u8> BehaviorTreeWriter::FinishUnchecked() const { return Write(false); }

// Handles and stored nodes are matched by index alone: the arrays are all made first, then each
// kind's loop walks its handles and its list side by side. Adding a kind needs both its array and
// its loop.
std::vector<u8> BehaviorTreeWriter::Write(bool checked) const {
  SchemaWriter w(Vuva::kBehaviorTreeRecord);
  auto root = w.Root();
  root.SetU64("id", id_);
  root.Set("ValidTree", 1);

  // The node arrays, each record's head; then what each kind adds.
  auto nodes = [&](const char* field, const std::vector<Node>& list) {
    std::vector<SchemaWriter::Node> out = root.Point(field, static_cast<u32>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) out[i].Embed("base").Set("id", list[i].id).Set("order", list[i].order);
    return out;
  };
  auto sequences = nodes("sequenceNodes", sequences_);
  auto selectors = nodes("selectorNodes", selectors_);
  auto parallels = nodes("parallelNodes", parallels_);
  auto decorators = nodes("decoratorNodes", decorators_);
  auto actions = nodes("actionNodes", actions_);
  auto conditions = nodes("conditionNodes", conditions_);
  auto references = nodes("referenceNodes", references_);
  std::vector<SchemaWriter::Node> links = root.Point("edges", static_cast<u32>(links_.size()));
  // Pairs are written as given, neither sorted nor merged: Link(3, 1) becomes a = 3, b = 1, and a
  // repeated link takes a second entry.
  for (size_t i = 0; i < links_.size(); ++i) links[i].Set("a", links_[i].first).Set("b", links_[i].second);

  for (size_t i = 0; i < sequences_.size(); ++i) sequences[i].SetU64("sequenceType", sequences_[i].a);
  for (size_t i = 0; i < selectors_.size(); ++i) {
    const Node& n = selectors_[i];
    selectors[i].SetU64("selectorType", n.a);
    if (n.a == Vuva::eSelectorType_Random2) selectors[i].SetU64("gap", n.b);
    // Other selector types carry no weights, so their likelihoods field is left alone.
    if (n.a != Vuva::eSelectorType_Probability) continue;
    std::vector<SchemaWriter::Node> weights = selectors[i].Point("likelihoods", static_cast<u32>(n.weights.size()));
    for (size_t k = 0; k < n.weights.size(); ++k) {
      const Weight& wt = n.weights[k];
      weights[k].SetU64("type", wt.variable ? Vuva::eFloatValue_FloatVariable : Vuva::eFloatValue_FloatValue);
      u8 word[4];
      // A literal and a variable's key share the same four bytes, told apart by the type set
      // above. The cast keeps the float's bit pattern instead of converting its value: the literal
      // 0.5 is stored as 3F 00 00 00, the key 0x1234 as 00 00 12 34.
      Platform::StoreBE<u32>(word, wt.variable ? wt.key : std::bit_cast<u32>(wt.value));
      weights[k].SetBytes("FloatValue", word, 4);
    }
  }
  for (size_t i = 0; i < parallels_.size(); ++i) {
    parallels[i].SetU64("SuccessPolicy", parallels_[i].a).SetU64("FailPolicy", parallels_[i].b);
  }
  for (size_t i = 0; i < decorators_.size(); ++i) {
    decorators[i].SetU64("decoratorType", decorators_[i].a);
    // Without parameters the field is not touched at all.
    if (!decorators_[i].bytes.empty()) {
      decorators[i].SetBytes("params", decorators_[i].bytes.data(), static_cast<u32>(decorators_[i].bytes.size()));
    }
  }
  // A leaf record: written through its declaration, or its bytes as given.
  auto leaf = [&w](SchemaWriter::Node& node, const char* field, const Node& n) {
    if (n.record) {
      // The record has to be placed before the fill can set its fields. The fill also gets the
      // writer, so it can append data for the record to point to; an empty fill is skipped, since
      // calling one would throw.
      SchemaWriter::Node rec = node.Slot(field, *n.record);
      if (n.fill) n.fill(w, rec);
    } else {
      // The hash is the caller's word for what the bytes are; nothing here compares the two.
      node.SlotAt(field, n.typeHash, w.Append(n.bytes, 4));
    }
  };
  for (size_t i = 0; i < actions_.size(); ++i) leaf(actions[i], "action", actions_[i]);
  for (size_t i = 0; i < conditions_.size(); ++i) {
    const Node& n = conditions_[i];
    conditions[i].SetU64("conditionType", n.a).SetU64("Negate", n.flag ? 1 : 0);
    leaf(conditions[i], "condition", n);
  }
  for (size_t i = 0; i < references_.size(); ++i) {
    references[i].SetU64("ReferenceType", references_[i].a).SetU64("TaskName", references_[i].b);
  }
  return checked ? w.Finish() : w.FinishUnchecked();
}

// --- Behaviour sets -----------------------------------------------------------------------

namespace {

// The width follows the argument's type, so callers must pass exactly the type the field holds: an
// s32 of 3 gives 00 00 00 03, a u64 of 3 gives eight bytes.
template <class T>
std::vector<u8> BigEndianBytes(T v) {
  std::vector<u8> b(sizeof(T));
  Platform::StoreBE<T>(b.data(), v);
  return b;
}

// Ids are packed back to back with no count or separator: two ids give 16 bytes, an empty list
// none.
std::vector<u8> Uids(const std::vector<u64>& uids) {
  std::vector<u8> out;
  for (u64 u : uids) {
    const std::vector<u8> b = BigEndianBytes(u);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace

std::vector<u8> BehaviorSetWriter::Int(s32 v) { return BigEndianBytes(v); }
std::vector<u8> BehaviorSetWriter::Float(float v) { return BigEndianBytes(v); }
// One byte, which ends up first in the value: true becomes 01 followed by fifteen zeros once
// Finish has padded it.
std::vector<u8> BehaviorSetWriter::Bool(bool v) { return {static_cast<u8>(v ? 1 : 0)}; }
// The components lie at bytes 0, 4 and 8.
std::vector<u8> BehaviorSetWriter::Vec3(float x, float y, float z) {
  std::vector<u8> out = BigEndianBytes(x);
  for (float f : {y, z}) {
    const std::vector<u8> b = BigEndianBytes(f);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
std::vector<u8> BehaviorSetWriter::Uid(u64 v) { return BigEndianBytes(v); }

BehaviorSetWriter& BehaviorSetWriter::Root(u64 treeUid) {
  // A later call replaces the root, whereas parents, goals and variables accumulate.
  root_ = treeUid;
  return *this;
}

BehaviorSetWriter& BehaviorSetWriter::Parent(u64 setUid) {
  parents_.push_back(setUid);
  return *this;
}

BehaviorSetWriter& BehaviorSetWriter::Goal(u32 key, const std::vector<u64>& trees) {
  // Keys are not compared, so the same key given twice makes two goals rather than one merged
  // list.
  goals_.emplace_back(key, trees);
  return *this;
}

BehaviorSetWriter& BehaviorSetWriter::Variable(u32 type, u32 key, const std::vector<u8>& value, bool lodPersistent) {
  vars_.push_back(Var{type, key, value, lodPersistent});
  return *this;
}

std::vector<u8> BehaviorSetWriter::Finish() const {
  SchemaWriter w(Vuva::kBehaviorSetRecord);
  auto root = w.Root();
  root.SetU64("RootBehavior", root_);
  std::vector<SchemaWriter::Node> vars = root.Point("VariableDefinitions", static_cast<u32>(vars_.size()));
  for (size_t i = 0; i < vars_.size(); ++i) {
    vars[i].SetU64("type", vars_[i].type).SetU64("key", vars_[i].key).SetU64("LODPersistent", vars_[i].lod ? 1 : 0);
    std::vector<u8> value = vars_[i].value;
    // SetBytes below reads 16 bytes, so the copy is brought to that size first: shorter values
    // gain trailing zeros, longer ones are cut. Int(3) becomes 00 00 00 03 and twelve zeros, and
    // an omitted value sixteen zeros.
    value.resize(16);
    vars[i].SetBytes("value.bytes", value.data(), 16);
  }
  root.PointData("ParentBehaviorSets", Uids(parents_));
  std::vector<SchemaWriter::Node> goals = root.Point("Goals", static_cast<u32>(goals_.size()));
  for (size_t i = 0; i < goals_.size(); ++i) {
    goals[i].SetU64("key", goals_[i].first);
    // Each goal points to its own packed run of tree ids, in the order they were given.
    goals[i].PointData("trees", Uids(goals_[i].second));
  }
  return w.Finish();
}

}  // namespace Tools
