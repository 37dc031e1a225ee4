// Search maps: the input's first five parts are a scene's wall nets (uids
// 0x6100 and 0x6101), the wall-net group joining them (0x6110), and two
// navigation links (0x6130, 0x6131) between fixed markers; the sixth part's
// bytes place a walker and its goals. The scene starts and is set up as a
// level is, the search manager making a map of each net and of the group;
// then a walker keeping to the first net asks its path finder for paths to
// the goals and follows what the path says for a while, the search manager
// updating each frame. Nothing of the search may outlive the scene.
#include "Game/AI/zPathFinder.h"
#include "Game/AI/zSearchManager.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Game/AI/NavTestSupport.h"

#include <cmath>
#include <memory>

namespace Fuzz {

namespace {

constexpr u64 kNet = 0x6100, kNetB = 0x6101, kGroup = 0x6110;
constexpr u64 kM1 = 0x6120, kM2 = 0x6121, kM3 = 0x6122, kM4 = 0x6123;
constexpr u64 kLinks[2] = {0x6130, 0x6131};
constexpr float kRadius = 0.25f;

class NavWorld : public NavTest::NavScene {
 public:
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  void TestBody() override {}
  using NavScene::Insert;
  using NavScene::Marker;
  using NavScene::Start;
  using NavScene::Update;
};

// A point in the box of the first net from two bytes (a little outside it
// too).
xVec3 PointIn(const zWallNet* net, u8 a, u8 b) {
  const xVec3 lo = net->boundBoxMin, hi = net->boundBoxMax;
  const float u = static_cast<float>(a) / 200.0f - 0.1f, v = static_cast<float>(b) / 200.0f - 0.1f;
  const float x = lo.x + (hi.x - lo.x) * u, z = lo.z + (hi.z - lo.z) * v;
  return xVec3{std::isfinite(x) ? x : 0.0f, lo.y, std::isfinite(z) ? z : 0.0f};
}

}  // namespace

void Setup() { Platform::UseFixedStepClock(1); }

void Run(const u8* data, std::size_t size) {
  if (size > 0x20000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 6);
  NavWorld world;
  world.Begin();
  std::vector<World::EntityHandleBase*> handles;
  const u32 types[5] = {Tools::kWallNetTypeHash, Tools::kWallNetTypeHash, Tools::kWallNetGroupTypeHash,
                        Tools::kNavLinkTypeHash, Tools::kNavLinkTypeHash};
  const u64 uids[5] = {kNet, kNetB, kGroup, kLinks[0], kLinks[1]};
  for (int i = 0; i < 5; ++i)
    if (!parts[static_cast<std::size_t>(i)].empty())
      handles.push_back(world.Insert(uids[i], types[i], parts[static_cast<std::size_t>(i)]));
  handles.push_back(world.Marker(kM1, {1.5f, 0, 0.5f}));
  handles.push_back(world.Marker(kM2, {4.5f, 0, 0.5f}));
  handles.push_back(world.Marker(kM3, {0.5f, 0, 2.5f}));
  handles.push_back(world.Marker(kM4, {2.5f, 0, 2.5f}));
  world.Start(handles);

  const auto* net = dynamic_cast<zWallNet*>(zSceneFindObject(kNet));
  const std::vector<u8>& q = parts[5];
  if (net && q.size() >= 2) {
    NavTest::TestNPC npc(kNet, PointIn(net, q[0], q[1]));
    zPathFinder finder;
    finder.Setup(npc.npc.get());
    zNPCSearchMapLinkCostCalculator costs;
    costs.npcBase = npc.npc.get();
    finder.SetCostCalculator(&costs);
    for (std::size_t i = 2; i + 1 < q.size() && i < 10; i += 2) {
      const xVec3 from = npc.Pos(), to = PointIn(net, q[i], q[i + 1]);
      finder.FindPath(&from, &to, kRadius, eWallNetUserType_NPC);
      for (int f = 0; f < 60; ++f) {
        NavWorld::Update();
        xVec3 next{0, 0, 0};
        eNavLinkActionCode code = eNavLinkActionCode_None;
        const ePathEvalResult r = finder.EvaluatePath(&npc.Pos(), &next, kRadius, &code);
        if (r == ePathEvalResult_PathEnd) break;
        if (r != ePathEvalResult_Ok) continue;
        xVec3 d = next - npc.Pos();
        d.y = 0.0f;
        const float len = std::sqrt(d.dot(d));
        if (std::isfinite(len) && len > 0.1f) d = d * (0.1f / len);
        if (std::isfinite(len)) npc.Pos() = npc.Pos() + d;
      }
    }
    finder.Cleanup();
  }
  world.End();
  for (const SearchTaskEntry& e : gSearchTasks)
    if (e.task.strategy) Finding("a search task outlives its scene");
}

// Nets of the path-finder tests: a U, a grid beside it joined in a group,
// and links between the markers.
std::vector<std::vector<u8>> Seeds() {
  auto net = [](u64 uid, Tools::WallNetDescription d) {
    d.uid = uid;
    return Tools::WriteWallNet(d);
  };
  const std::vector<u8> u = net(kNet, NavTest::UNet());
  const std::vector<u8> grid = net(kNetB, NavTest::Moved(Tools::GridWallNet(3, 3), 3.0f));
  const std::vector<u8> group = Tools::WriteWallNetGroup(kGroup, {kNet, kNetB});
  const std::vector<u8> jump = Tools::WriteNavLink(kLinks[0], kM1, kM2, 0x1 | 0x4);
  const std::vector<u8> walk = Tools::WriteNavLink(kLinks[1], kM3, kM4, 0x1);
  const std::vector<u8> queries = {25, 225, 225, 225, 25, 25, 200, 120, 100, 100};
  return {Join({u, grid, group, jump, walk, queries}), Join({u, {}, {}, {}, walk, {100, 20, 100, 220}}),
          Join({grid, u, group, walk, jump, {0, 0, 255, 255, 255, 0}})};
}

}  // namespace Fuzz
