// Test support of path searches: scenes of wall nets, groups, navigation
// markers and links written with the tools and set up as a scene sets them
// up (the search manager's maps built), maps made by hand for the search
// itself, and a test NPC that keeps to a net.
//
//   class MyTest : public NavTest::NavScene {};
//   TEST_F(MyTest, X) {
//     Start({Net(0x10, Tools::GridWallNet(2, 2)), Marker(0x20, {0.5f, 0, 0.5f})});
//     zSearchMap* map = zSearchManager::GetMap(0x10);
//   }
#pragma once

#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNavLink.h"
#include "Game/AI/zSearchManager.h"
#include "Game/AI/zWallNet.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace NavTest {

// A net moved by (dx, dz).
inline Tools::WallNetDescription Moved(Tools::WallNetDescription d, float dx, float dz = 0.0f) {
  for (xVec3& v : d.vertices) {
    v.x += dx;
    v.z += dz;
  }
  return d;
}

// Holds the clock still while it lives (unless it is held already), so
// that the search manager's time budget never runs out.
class StillClock {
 public:
  StillClock() : held_(Platform::IsFixedStepClock()) {
    if (!held_) Platform::UseFixedStepClock(1);
  }
  ~StillClock() {
    if (!held_) Platform::UseRealClock();
  }
  StillClock(const StillClock&) = delete;
  StillClock& operator=(const StillClock&) = delete;

 private:
  bool held_;
};

// A net scaled by k in x and z.
inline Tools::WallNetDescription Scaled(Tools::WallNetDescription d, float k) {
  for (xVec3& v : d.vertices) {
    v.x *= k;
    v.z *= k;
  }
  return d;
}

// A flat net of unit squares (x, z), two triangles each split as the grid
// nets are; outline lists the corner points of bound 0, counter-clockwise.
inline Tools::WallNetDescription Squares(const std::vector<std::pair<int, int>>& squares,
                                         const std::vector<std::pair<int, int>>& outline) {
  Tools::WallNetDescription d;
  std::vector<std::pair<int, int>> points;
  const auto id = [&](int x, int z) {
    for (std::size_t i = 0; i < points.size(); ++i)
      if (points[i] == std::make_pair(x, z)) return static_cast<int>(i);
    points.emplace_back(x, z);
    d.vertices.push_back(xVec3{static_cast<float>(x), 0.0f, static_cast<float>(z)});
    return static_cast<int>(points.size() - 1);
  };
  for (const auto& [x, z] : outline) id(x, z);
  d.bounds = {{0, static_cast<int>(outline.size())}};
  for (const auto& [x, z] : squares) {
    const int a = id(x, z), b = id(x + 1, z), e = id(x + 1, z + 1), c = id(x, z + 1);
    d.triangles.push_back({a, b, e});
    d.triangles.push_back({a, e, c});
  }
  return d;
}

// Three by three squares without the middle one of the top row: a U open
// towards +z.
inline Tools::WallNetDescription UNet() {
  return Squares({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}},
                 {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 3}, {0, 3},
                  {0, 2}, {0, 1}});
}

// A scene of nets, groups, markers and links, set up with the search
// manager's maps, under a still clock.
class NavScene : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    clock_ = std::make_unique<StillClock>();
  }
  void TearDown() override {
    gSearchManager.SceneExit();
    clock_.reset();
    FrameFixture::TearDown();
  }

  World::EntityHandleBase* Net(u64 uid, Tools::WallNetDescription d) {
    d.uid = uid;
    return Insert(uid, Tools::kWallNetTypeHash, Tools::WriteWallNet(d));
  }
  World::EntityHandleBase* Group(u64 uid, const std::vector<u64>& members) {
    return Insert(uid, Tools::kWallNetGroupTypeHash, Tools::WriteWallNetGroup(uid, members));
  }
  World::EntityHandleBase* Marker(u64 uid, const xVec3& pos) {
    return Insert(uid, Tools::kNavMarkerTypeHash, Tools::WriteNavMarker(uid, pos));
  }
  World::EntityHandleBase* Link(u64 uid, u64 start, u64 end, u32 flags) {
    return Insert(uid, Tools::kNavLinkTypeHash, Tools::WriteNavLink(uid, start, end, flags));
  }
  // The scene started and set up; the search manager's maps built.
  void Start(std::vector<World::EntityHandleBase*> handles) {
    zAIRegisterServices();
    StartScene(std::move(handles));
    zSceneSetup();
    gSearchManager.SceneSetup();
  }
  template <class T>
  static T* Find(u64 uid) {
    return dynamic_cast<T*>(zSceneFindObject(uid));
  }
  static zSearchMap* Map(u64 uid) { return zSearchManager::GetMap(uid); }
  // The targets of a node's links (with the navigation link of each).
  static std::vector<std::pair<int, xBase*>> LinksOf(const zSearchMap* map, int node) {
    std::vector<std::pair<int, xBase*>> out;
    const zSearchMapNode& n = map->nodes[node];
    for (int i = 0; i < n.linkCount; ++i) out.emplace_back(n.links[i].target->id, n.links[i].linkData);
    return out;
  }
  // One search-manager update.
  static void Update() { gSearchManager.Timestep(1.0f / 60.0f); }

 private:
  std::unique_ptr<StillClock> clock_;
};

// A map made by hand: nodes with the ids given, links added one by one.
struct HandMap {
  explicit HandMap(std::vector<int> ids) : nodes(ids.size()), links(ids.size()) {
    for (std::size_t i = 0; i < ids.size(); ++i) nodes[i] = zSearchMapNode{ids[i], 0, nullptr};
    map = zSearchMap{0, static_cast<int>(nodes.size()), nodes.data(), nullptr};
  }
  // A chain 0 - 1 - ... - count - 1, linked both ways.
  static std::unique_ptr<HandMap> Chain(int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(i);
    auto m = std::make_unique<HandMap>(ids);
    for (int i = 0; i + 1 < count; ++i) {
      m->Add(i, i + 1);
      m->Add(i + 1, i);
    }
    return m;
  }
  void Add(int from, int to, xBase* linkData = nullptr) {
    links[from].push_back(zSearchMapLink{&nodes[to], linkData});
    nodes[from].links = links[from].data();
    nodes[from].linkCount = static_cast<int>(links[from].size());
  }
  zSearchMapNode* Node(int i) { return &nodes[i]; }

  std::vector<zSearchMapNode> nodes;
  std::vector<std::vector<zSearchMapLink>> links;
  zSearchMap map{};
};

// Every link costs 1, except those out of closedFrom (-1).
class UnitCost : public zSearchMapLinkCostCalculator {
 public:
  float CalculateCost(const zSearchMap*, const zSearchMapNode*, const zSearchMapNode* curr, const zSearchMapLink*,
                      void*, void*) const override {
    return curr == closedFrom ? -1.0f : 1.0f;
  }
  const zSearchMapNode* closedFrom = nullptr;
};

// The memory and the behaviour-tree pool of a scene, without one.
class PoolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    xMemInit();
    level_ = xMemPushBase();
    zBTFactory::SceneInit();
  }
  void TearDown() override {
    zBTFactory::SceneExit();
    xMemPopBase(level_);
    xMemExit();
  }

 private:
  int level_ = 0;
};

// An NPC that keeps to the net with uid wallNet, standing at its model's
// position.
struct TestNPC {
  explicit TestNPC(u64 wallNet, const xVec3& at) {
    asset = std::make_unique<Vuva::NPCAsset>();
    asset->EntAsset.base.baseType = zNPCBase::kRTTID;
    asset->EntAsset.base.id = 0x7E57;
    asset->WallNet = wallNet;
    npc = std::make_unique<zNPCBase>(nullptr);
    npc->XBaseInit(asset.get());
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = at;
    npc->jqModel.data = &model;
  }
  ~TestNPC() { npc->jqModel.data = nullptr; }
  xVec3& Pos() { return model.Mat.pos; }

  std::unique_ptr<Vuva::NPCAsset> asset;
  World::xJQModel model;
  std::unique_ptr<zNPCBase> npc;
};

}  // namespace NavTest
