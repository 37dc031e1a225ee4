/*
 * Runs behaviour trees against a scene made for one test. NodeWorld puts an empty scene in the
 * globals, and Object and Npc append to its per-type lists while the fixture keeps ownership.
 * Build turns a writer's output into a tree, which a TreeRunner opens under its probe. Events sent
 * to these objects all end up in the one static log, which SetUp clears.
 */
#include "tests/Support/BTNodeTestSupport.h"

#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTFactory.h"
#include "Game/App/zGlobals.h"

namespace BTNodeTest {

std::vector<u8> SetIntPayload(u32 key, s32 value) {
  // Value-initialised, so the fields not set below are zero in the bytes copied out.
  Vuva::BlackboardWritePayload p{};
  p.WriteTo = key;
  p.SourceType = Vuva::eSourceType_Value;
  p.Value.type = Vuva::eBlackboardVariableType_Integer;
  p.Value.value.Integer.WriteType = Vuva::eNumericWriteType_SetTo;
  p.Value.value.Integer.Value = value;
  return Bytes(p);
}

float OwnerClient::CalcDistanceSquareFromPos(const xVec3& p, bool ignoreY) {
  const float dx = p.x - at.x, dy = ignoreY ? 0.0f : p.y - at.y, dz = p.z - at.z;
  return dx * dx + dy * dy + dz * dz;
}

TreeRunner::TreeRunner() {
  client.interpreter.Setup(1024, 256);
  client.interpreter.client = &client;
  client.blackboard.Init(256);
  client.actionBuilder = &actions;
  client.conditionBuilder = &conditions;
  client.interpreter.Prepare();
}

TreeRunner::~TreeRunner() {
  client.interpreter.Exit();
  client.blackboard.Exit();
}

void TreeRunner::Run(zBT* tree) {
  ASSERT_NE(tree, nullptr);
  // The probe keeps the opened task so that its ForgetChild can recognise it and clear the
  // pointer.
  root.running = client.interpreter.Open(tree->root, &root);
}

NodeObject::NodeObject(u64 uid, u32 type) : World::xJQEntity(nullptr) {
  id = uid;
  baseType = type;
  baseFlags = eBaseFlag_Enabled;
  eventFunc = Hear;
}

void NodeObject::Hear(xBase*, xBase* to, u32 event, Vuva::EventAny*) { heard.emplace_back(to->id, event); }

void NodeWorld::SetUp() {
  GestureWorld::SetUp();
  zBTFactory::SceneInit();
  NodeObject::heard.clear();
  previous_ = globals.sceneCur;
  scene_ = std::make_unique<zScene>();
  globals.sceneCur = scene_.get();
}

void NodeWorld::TearDown() {
  // The previous scene goes back into the globals before this one is freed, so sceneCur is not
  // left dangling. The objects go after the scene whose lists point at them.
  globals.sceneCur = previous_;
  scene_.reset();
  objects_.clear();
  npcs_.clear();
  zBTFactory::SceneExit();
  blobs_.clear();
  GestureWorld::TearDown();
}

zBT* NodeWorld::Build(const Tools::BehaviorTreeWriter& writer) {
  // FixBlob works in place and the tree is built on those same bytes, so the blob has to stay put
  // until TearDown, after SceneExit.
  blobs_.push_back(std::make_unique<std::vector<u8>>(writer.Finish()));
  std::vector<u8>& blob = *blobs_.back();
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
            Schema::FixResult::Fixed);
  return zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
}

NodeObject* NodeWorld::Object(u64 uid, u32 type) {
  objects_.push_back(std::make_unique<NodeObject>(uid, type));
  NodeObject* o = objects_.back().get();
  scene_->baseInfo[type].entz.Append(o);
  return o;
}

xBase* NodeWorld::Npc(u64 uid, xVec3 at) {
  npcs_.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, Util::RTTID_NPCGeneric, &at));
  xBase* o = npcs_.back().get();
  // Replaces the NPC's own handler, so events are logged in place of its normal reaction.
  o->eventFunc = NodeObject::Hear;
  scene_->baseInfo[Util::RTTID_NPCGeneric].entz.Append(o);
  return o;
}

}  // namespace BTNodeTest
