// Test support of the behaviour-tree node catalogues: a fixture over the
// gesture world (its players, fitness answers, behaviour clients and
// scripted objects) with the behaviour-tree pool, a scene whose NPC lists
// the test fills, NPC positions and player positions the test sets, and a
// client with an owner and the NPC builders that runs trees written with
// the tools.
//
//   class MyTest : public BTNodeTest::NodeWorld {};
//   TEST_F(MyTest, X) {
//     TreeRunner r;
//     r.client.blackboard.Register<int>(kKey, 5, false, false);
//     r.Run(Build(Tools::BehaviorTreeWriter(1).Condition(1, 0, 0, kHash, Bytes(record)).Link(0, 1)));
//     r.Update();
//     EXPECT_EQ(r.root.reports, std::vector<eTaskState>{eTaskState_Complete});
//   }
#pragma once

#include "Game/AI/zBTFamilies.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/PlacedNpc.h"

#include <map>
#include <memory>
#include <vector>

namespace BTNodeTest {

// A record's bytes as laid out in memory (its fields are big-endian).
template <class T>
std::vector<u8> Bytes(const T& record) {
  const auto* b = reinterpret_cast<const u8*>(&record);
  return std::vector<u8>(b, b + sizeof(T));
}

// The data-driven write of an integer literal into the variable key.
std::vector<u8> SetIntPayload(u32 key, s32 value);

// A client whose owner and position the test sets; squared distances are
// measured from `at`.
class OwnerClient : public zBTClient {
 public:
  xBase* GetOwner() override { return owner; }
  float CalcDistanceSquareFromPos(const xVec3& p, bool ignoreY) override;

  xBase* owner = nullptr;
  xVec3 at{};
};

// A client with 256 blackboard slots, the NPC builders (no NPC) and a probe
// that hears what the root of the tree it runs reports.
struct TreeRunner {
  TreeRunner();
  ~TreeRunner();
  // Opens the tree's root under the probe.
  void Run(zBT* tree);
  void Update(float dt = 1.0f / 60.0f) { client.interpreter.Update(dt); }

  OwnerClient client;
  zNPCBTActionBuilder actions{&client, nullptr};
  zNPCBTConditionBuilder conditions{&client, nullptr};
  BTTest::RootProbe root;
};

// A plain scripted object of a base type and uid, with an event function
// that logs what reaches it.
class NodeObject : public World::xJQEntity {
 public:
  NodeObject(u64 uid, u32 type);
  static void Hear(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  static inline std::vector<std::pair<u64, u32>> heard;  // (receiver, event)
};

class NodeWorld : public GameTest::GestureWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The tree the writer describes, fixed in place and built (null when
  // refused).
  zBT* Build(const Tools::BehaviorTreeWriter& writer);
  // An object of the base type on the scene's list.
  NodeObject* Object(u64 uid, u32 type);
  // An NPC (base type 287) on the scene's list, activated at `at`; what
  // reaches it is logged as a node object's.
  xBase* Npc(u64 uid, xVec3 at);
  // Puts an object the test owns on the scene's list of the type.
  void OnSceneList(xBase* o, u32 type) { scene_->baseInfo[type].entz.Append(o); }


 private:
  std::unique_ptr<zScene> scene_;
  zScene* previous_ = nullptr;
  std::vector<std::unique_ptr<std::vector<u8>>> blobs_;
  std::vector<std::unique_ptr<NodeObject>> objects_;
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs_;
};

}  // namespace BTNodeTest
