// Nodes, scene registration and the scene's reference holder.
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/View.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using Graphics::Node;
using Graphics::Renderable;
using Graphics::Scene;
using Graphics::SceneGraph;

// The overrides only count, so a test can tell whether a call reached the render side at once or
// only at the frame's end. The counts run from construction and are not reset.
struct CountingNode : Node {
  CountingNode() : Node(T_UNKNOWN) {}
  void RenderAttach() override { ++attaches; }
  void RenderDetach() override { ++detaches; }
  int attaches = 0, detaches = 0;
};

// Stands in for static or dynamic geometry by a plain flag. The random test casts a renderable's
// geometry back to this type to read the flag, so renderables used there must carry a
// TestGeometry.
struct TestGeometry : Graphics::Geometry {
  explicit TestGeometry(bool dyn, NodeTypeEnum t = T_StaticGeometry) : Graphics::Geometry(t), dynamic(dyn) {}
  bool IsDynamic() const override { return dynamic; }
  bool dynamic;
};

class NodeTest : public ::testing::Test {
 protected:
  // The frame lists are static members of SceneGraph, shared between tests, so they are destroyed
  // and made anew before a test starts. The empty sink swallows the reports of the refusals that
  // some tests provoke on purpose.
  void SetUp() override {
    SceneGraph::DestroyLists();
    SceneGraph::CreateLists();
    Platform::SetReportSink([](const char*) {});
  }
  void TearDown() override {
    Platform::SetReportSink(nullptr);
    SceneGraph::DestroyLists();
  }
};

TEST_F(NodeTest, AttachAndDetachSequences) {
  // One operation and the state expected right after it. The attach and detach numbers are running
  // totals for the node, not changes: the temporary node's second FrameEnd still expects 1 and 1,
  // which proves that this frame end did nothing to it. The updateThread flag stays true after a
  // detach, since it tells which side attached the node.
  struct Step {
    enum Op { Attach, ApplyAttach, Detach, ApplyDetach, TailDetach, Temporary, FrameEnd } op;
    bool attached, pending, updateThread;
    int attaches, detaches;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"attach from the update side, then detach",
       {{Step::Attach, true, false, true, 1, 0}, {Step::Detach, false, false, true, 1, 1}}},
      {"render-side attach is not marked as the update side's",
       {{Step::ApplyAttach, true, false, false, 1, 0}, {Step::ApplyDetach, false, false, false, 1, 1}}},
      {"detach is immediate and clears a pending detach",
       {{Step::Attach, true, false, true, 1, 0},
        {Step::TailDetach, false, true, true, 1, 0},
        {Step::Detach, false, false, true, 1, 1}}},
      {"a tail detach happens at the end of the frame",
       {{Step::Attach, true, false, true, 1, 0},
        {Step::TailDetach, false, true, true, 1, 0},
        {Step::FrameEnd, false, false, true, 1, 1}}},
      {"a temporary node lives for one frame",
       {{Step::Temporary, true, false, true, 1, 0},
        {Step::FrameEnd, false, false, true, 1, 1},
        {Step::FrameEnd, false, false, true, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingNode n;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Step::Attach: n.Attach(); break;
        case Step::ApplyAttach: n.ApplyAttach(); break;
        case Step::Detach: n.Detach(); break;
        case Step::ApplyDetach: n.ApplyDetach(); break;
        case Step::TailDetach: n.TailDetach(); break;
        case Step::Temporary: n.AttachTemporary(nullptr); break;
        case Step::FrameEnd: SceneGraph::DetachFrameNodes(); break;
      }
      EXPECT_EQ(n.Attached(), s.attached);
      EXPECT_EQ(n.DetachPending(), s.pending);
      EXPECT_EQ(n.FromUpdateThread(), s.updateThread);
      EXPECT_EQ(n.attaches, s.attaches);
      EXPECT_EQ(n.detaches, s.detaches);
    }
    // A node detached during the frame is not detached again at its end.
    const int detaches = n.detaches;
    // In the third case the node was queued by TailDetach and then detached directly. If the queue
    // entry were still acted on here, the count would go from 1 to 2.
    SceneGraph::DetachFrameNodes();
    EXPECT_EQ(n.detaches, detaches);
  }
}

// The order depends on how a node was queued, not on when: t asks for its tail detach before b is
// attached, yet goes last. The callback of a runs right after its own detach and before b is
// touched, so a callback can count on its node being detached already.
TEST_F(NodeTest, FrameEndDetachesTemporariesThenCallsBackThenTailDetaches) {
  // Static because the member function of the local struct and the captureless lambda can't reach
  // an automatic variable. It therefore outlives the test body and has to be cleared first in case
  // the test is run again in one process.
  static std::vector<std::string> order;
  order.clear();
  struct Logged : Node {
    explicit Logged(const char* n) : Node(T_UNKNOWN), name(n) {}
    void RenderDetach() override { order.push_back(std::string("detach ") + name); }
    const char* name;
  } a("a"), b("b"), t("t");
  a.AttachTemporary([](Node* n) { order.push_back(std::string("callback ") + static_cast<Logged*>(n)->name); });
  t.Attach();
  t.TailDetach();
  b.AttachTemporary(nullptr);
  SceneGraph::DetachFrameNodes();
  EXPECT_EQ(order, (std::vector<std::string>{"detach a", "callback a", "detach b", "detach t"}));
  EXPECT_EQ(SceneGraph::tempNodes.Size(), 0);
  EXPECT_EQ(SceneGraph::tailDetachNodes.Size(), 0);
}

// Both lists are overfilled by exactly one node, and they refuse differently. A temporary node
// that finds no room is not attached at all, since nothing would detach it later; a tail detach
// that finds no room is carried out on the spot.
TEST_F(NodeTest, FullFrameListsRefuseWithoutLosingTheNode) {
  std::vector<CountingNode> nodes(SceneGraph::kTempNodeCapacity + 1);
  for (CountingNode& n : nodes) n.AttachTemporary(nullptr);
  CountingNode& extra = nodes.back();
  EXPECT_FALSE(extra.Attached());  // never attached, so never left attached
  EXPECT_EQ(extra.attaches, 0);
  // Empties the temporary list, so that the second half starts with nothing left to detach from
  // the first.
  SceneGraph::DetachFrameNodes();

  std::vector<CountingNode> tails(SceneGraph::kTailDetachCapacity + 1);
  for (CountingNode& n : tails) n.Attach();
  for (CountingNode& n : tails) n.TailDetach();
  EXPECT_EQ(tails.back().detaches, 1);  // detached at once
  EXPECT_EQ(tails.front().detaches, 0);
  SceneGraph::DetachFrameNodes();
  // A total of 1 for the last node too shows that the one detached early is not detached a second
  // time at the frame's end.
  for (CountingNode& n : tails) EXPECT_EQ(n.detaches, 1);
}

// --- Scenes -------------------------------------------------------------------------

class SceneHolderTest : public NodeTest {
 protected:
  // Slot capacities of the 3D and the UI array, kept small so that tests can fill them. The low
  // and high parts of an array share its capacity.
  static constexpr int k3D = 4, kUI = 3;
  void SetUp() override {
    NodeTest::SetUp();
    // The size must be worked out from the same numbers that Create is given, because the scene
    // lives inside this one buffer and Create refuses a buffer that is too small.
    const int size = Scene::GetCreateSize(2, k3D, kUI, 4);
    storage.reset(new u8[size]);
    ASSERT_TRUE(scene.Create(storage.get(), size, 2, k3D, kUI, 4));
  }
  // The scene is destroyed while its buffer and the renderables still exist, as the fixture's
  // members go only after TearDown. The base class then drops the frame lists.
  void TearDown() override {
    scene.Destroy();
    NodeTest::TearDown();
  }

  // Makes a renderable but does not add it to the scene. Geometry and renderable are owned through
  // pointers, so their addresses hold when the vectors grow; the scene and its references point
  // straight at them.
  Renderable* Make(bool dynamic, u32 mask) {
    geoms.push_back(std::make_unique<TestGeometry>(dynamic));
    rends.push_back(std::make_unique<Renderable>());
    Renderable* r = rends.back().get();
    r->geom = geoms.back().get();
    r->viewportVisibleMask = mask;
    return r;
  }
  // Every renderable of the part, in slot order.
  static std::vector<Renderable*> Part(const Graphics::RenderableSceneRef* first, int count) {
    std::vector<Renderable*> out;
    for (int i = 0; i < count; ++i) out.push_back(first[i].rend);
    return out;
  }

  Scene scene;
  std::unique_ptr<u8[]> storage;
  std::vector<std::unique_ptr<TestGeometry>> geoms;
  std::vector<std::unique_ptr<Renderable>> rends;
};

// Dynamic b is added second but must end in slot 0, ahead of a, so a has to change slot after it
// was given its reference. Checking that sceneRef->rend leads back to the renderable catches a
// move that forgot to update the pointer.
TEST_F(SceneHolderTest, DynamicRenderablesComeFirstAndBackPointersFollowMoves) {
  Renderable* a = Make(false, 1);
  Renderable* b = Make(true, 1);
  Renderable* c = Make(false, 1);
  for (Renderable* r : {a, b, c}) scene.AddRenderable(r);
  // A reference to the live array, so the counts read after the removal below are the new ones.
  const Graphics::QuadArray& q = scene.rendurablez.reg_cast;
  EXPECT_EQ(Part(q.lo, q.loCount), (std::vector<Renderable*>{b, a, c}));
  EXPECT_EQ(q.loDyn, 1);
  for (Renderable* r : {a, b, c}) {
    EXPECT_EQ(r->sceneRef->rend, r);
    EXPECT_EQ(r->scene, &scene);
  }
  EXPECT_NE(b->sceneRef->sceneRefFlags & Graphics::SCENEREF_NEEDS_BUILD, 0u);
  scene.RemoveRenderable(b);
  EXPECT_EQ(b->sceneRef, nullptr);
  EXPECT_EQ(b->scene, nullptr);
  EXPECT_EQ(q.loDyn, 0);
  EXPECT_EQ(q.loCount, 2);
  // Only the back pointers are checked here, not the slot order: removing b from the front may
  // move the others about.
  for (Renderable* r : {a, c}) EXPECT_EQ(r->sceneRef->rend, r);
}

TEST_F(SceneHolderTest, MasksChooseTheArrayAndPart) {
  // The expected array and part for a mask. Bit 0x4 outweighs bit 0x1: 0x5 has both and lands in
  // the high part of the 3D array, where 0x1 alone lands in the low part.
  struct Case {
    u32 mask;
    bool ui, high;
  } cases[] = {
      {0x1, false, false}, {0x10000, false, false}, {0x4, false, true},        {0x5, false, true},
      {0x2, true, true},   {0x10, true, true},      {0x10000000, true, false}, {0x40000000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Renderable* r = Make(false, c.mask);
    scene.AddRenderable(r);
    ASSERT_NE(r->sceneRef, nullptr);
    const Graphics::QuadArray& q = c.ui ? scene.rendurablez.other_ui : scene.rendurablez.reg_cast;
    const Graphics::RenderableSceneRef* first = c.high ? q.hi : q.lo;
    const int count = c.high ? q.hiCount : q.loCount;
    EXPECT_TRUE(r->sceneRef >= first && r->sceneRef < first + count);
    // Removing the renderable before the next case matters: four of the masks go to the UI array,
    // which has only three slots.
    scene.RemoveRenderable(r);
  }
}

TEST_F(SceneHolderTest, AFullArrayRefusesAndRemovingTheRefusedDoesNothing) {
  // Fills the array across both parts: i = 0 and 3 get mask 4 and go high, i = 1 and 2 get mask 1
  // and go low. The low part then holds just two, yet the extra low renderable is refused, because
  // 2 + 2 uses up the shared capacity of 4.
  for (int i = 0; i < k3D; ++i) scene.AddRenderable(Make(i % 2 == 0, i % 3 ? 1 : 4));
  Renderable* extra = Make(false, 1);
  scene.AddRenderable(extra);
  EXPECT_EQ(extra->sceneRef, nullptr);
  EXPECT_EQ(extra->scene, nullptr);
  // A copy this time, not a reference, so that it keeps the counts from before the removal.
  const Graphics::QuadArray before = scene.rendurablez.reg_cast;
  scene.RemoveRenderable(extra);
  EXPECT_EQ(scene.rendurablez.reg_cast.loCount, before.loCount);
  EXPECT_EQ(scene.rendurablez.reg_cast.hiCount, before.hiCount);
}

// Random adds, removes and mask changes against a plain set: every
// renderable in the scene has a reference that points back at it, the parts
// hold exactly the scene's renderables, and dynamic ones form each part's
// prefix.
TEST_F(SceneHolderTest, RandomChangesKeepEveryBackPointer) {
  // The fixed seed gives the same sequence on every run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  const u32 masks[] = {0x1, 0x4, 0x2, 0x10, 0x10000000, 0x10001};
  std::vector<Renderable*> pool;
  // Twelve renderables compete for 4 + 3 slots, so refused adds are part of the run. Every third
  // one is dynamic.
  for (int i = 0; i < 12; ++i) pool.push_back(Make(i % 3 == 0, masks[i % 6]));
  std::set<Renderable*> in;
  for (int step = 0; step < 3000; ++step) {
    Renderable* r = pool[rng() % pool.size()];
    switch (rng() % 3) {
      case 0:
        if (!r->sceneRef) {
          scene.AddRenderable(r);
          if (r->sceneRef) in.insert(r);
        }
        break;
      case 1:
        // Called whether or not the renderable is in the scene; removing an absent one must change
        // nothing.
        scene.RemoveRenderable(r);
        in.erase(r);
        break;
      case 2:
        if (r->sceneRef) {
          r->viewportVisibleMask = masks[rng() % 6];
          scene.VisChangeRenderable(r);
          // A new mask can send the renderable to the other array. If that one is full it ends up
          // in no array, and the plain set has to follow.
          if (!r->sceneRef) in.erase(r);
        }
        break;
    }
    // A multiset, so that a renderable left behind in a second slot counts twice and fails the
    // comparison; a set would hide it.
    std::multiset<Renderable*> seen;
    for (const Graphics::QuadArray* q : {&scene.rendurablez.reg_cast, &scene.rendurablez.other_ui}) {
      ASSERT_LE(q->loCount + q->hiCount, q->capacity);
      for (int part = 0; part < 2; ++part) {
        const Graphics::RenderableSceneRef* first = part ? q->hi : q->lo;
        const int count = part ? q->hiCount : q->loCount;
        const int dyn = part ? q->hiDyn : q->loDyn;
        for (int i = 0; i < count; ++i) {
          Renderable* rr = first[i].rend;
          ASSERT_EQ(rr->sceneRef, &first[i]) << "step " << step;
          EXPECT_EQ(static_cast<const TestGeometry*>(rr->geom)->dynamic, i < dyn) << "step " << step;
          seen.insert(rr);
        }
      }
    }
    ASSERT_EQ(seen, std::multiset<Renderable*>(in.begin(), in.end())) << "step " << step;
  }
}

// The four ranges are 3D low, 3D high, UI low and UI high, in that order. A range's mask holds
// bits its renderables may have: 3D low has 0x2FFF0009 without bit 0x4, since that bit sends a
// renderable high, while 3D high has 0x2FFF000D and keeps bit 0x1, since a mask of 0x5 belongs
// there.
TEST_F(SceneHolderTest, SnapshotGivesTheFourRangesAndTheirMasks) {
  scene.AddRenderable(Make(true, 1));
  scene.AddRenderable(Make(false, 4));
  scene.AddRenderable(Make(false, 0x10000000));
  scene.AddRenderable(Make(true, 0x2));
  scene.UpdateRendLists();
  EXPECT_EQ(scene.rendCounts[0], 1);
  EXPECT_EQ(scene.rendDyns[0], 1);
  EXPECT_EQ(scene.rendCounts[1], 1);
  EXPECT_EQ(scene.rendCounts[2], 1);
  EXPECT_EQ(scene.rendCounts[3], 1);
  EXPECT_EQ(scene.rendDyns[3], 1);
  EXPECT_EQ(scene.rendMasks[0], 0x2FFF0009u);
  EXPECT_EQ(scene.rendMasks[1], 0x2FFF000Du);
  EXPECT_EQ(scene.rendMasks[2], 0xD0000000u | 0x2FFF000Du);
  EXPECT_EQ(scene.rendMasks[3], 0xFFF2u);
}

TEST_F(SceneHolderTest, FullRenderablesGetALightKitFromTheirMaterial) {
  Graphics::Material lit, plain;
  lit.materialFlags = Graphics::MATERIAL_LIGHT_KIT;
  // The kit follows the bit of the light mask: 0x4 is bit 2 and gives kit 3, 0x1 is bit 0 and
  // gives kit 1. Mask 0x30 gives kit 0, and so does a material without the light kit flag,
  // whatever its mask.
  struct Case {
    Graphics::Material* m;
    u16 lightMask;
    int kit;
  } cases[] = {{&lit, 0x4, 3}, {&lit, 0x1, 1}, {&lit, 0x30, 0}, {&plain, 0x4, 0}};
  for (const Case& c : cases) {
    Renderable* r = Make(false, 1);
    // Material and light mask are set before the add, because adding is what picks the kit.
    r->geom->material = c.m;
    r->lightState.lightMask = c.lightMask;
    scene.AddRenderable(r);
    EXPECT_EQ(r->lightState.kit, &scene.kitArray[c.kit]) << c.lightMask;
    scene.RemoveRenderable(r);
    EXPECT_EQ(r->lightState.kit, nullptr);
  }
}

TEST_F(SceneHolderTest, LightKitScenesStackAndTheLastUnapplyRestores) {
  Graphics::LightKitData a, b;
  a.ambientColor = Math::Vector4(1, 0, 0, 1);
  b.ambientColor = Math::Vector4(0, 1, 0, 1);
  const Graphics::LightKitData* first[Scene::kLightKits] = {&a, nullptr, nullptr, nullptr, nullptr};
  const Graphics::LightKitData* second[Scene::kLightKits] = {nullptr, &b, nullptr, nullptr, nullptr};
  scene.ApplyLightKitScene(first);
  scene.ApplyLightKitScene(second);
  // Undoes one of two applied scenes, and both changes stay: kit 0 keeps the red of a and kit 1
  // the green of b. Only the second call brings the kits back to the 0.45 ambient.
  scene.UnapplyLightKitScene();
  EXPECT_EQ(scene.kitArray[0].ambientColor.x, 1.0f);
  EXPECT_EQ(scene.kitArray[1].ambientColor.y, 1.0f);
  scene.UnapplyLightKitScene();
  for (const Graphics::LightKitData& k : scene.kitArray) EXPECT_EQ(k.ambientColor.x, 0.45f);
}

TEST_F(SceneHolderTest, LightsGoToTheirArrayAndLeaveByTheLastTakingTheirPlace) {
  Graphics::LightPointSpot l[3];
  // Set before the lights are added, since the projection scale decides which array a light joins.
  // That makes two plain lights and one effect light.
  l[2].projectScale = 1.0f;  // an effect light
  for (auto& x : l) EXPECT_TRUE(scene.AddLightPointSpot(&x));
  EXPECT_EQ(scene.lightsPointSpot.Size(), 2);
  EXPECT_EQ(scene.fxLightsPointSpot.Size(), 1);
  EXPECT_EQ(l[0].scene, &scene);
  scene.RemoveLightPointSpot(&l[0]);
  EXPECT_EQ(l[0].scene, nullptr);
  // With l[0] gone from slot 0, the last plain light, l[1], fills the gap, so an index into this
  // array does not stay with its light.
  EXPECT_EQ(scene.lightsPointSpot[0], &l[1]);
}

TEST_F(NodeTest, SceneCreationRefusesASmallBufferAndCapsLights) {
  Scene s;
  const int size = Scene::GetCreateSize(1, 2, 2, 100);
  std::unique_ptr<u8[]> mem(new u8[size]);
  // Sixteen bytes short is enough for a refusal, and the refused scene can still be created by the
  // next call.
  EXPECT_FALSE(s.Create(mem.get(), size - 16, 1, 2, 2, 64));
  EXPECT_TRUE(s.Create(mem.get(), size, 1, 2, 2, 100));
  // Asking for 100 lights is no error; the capacity is cut to the maximum.
  EXPECT_EQ(s.lightsPointSpot.Capacity(), Scene::kMaxLights);
  s.Destroy();
}

TEST_F(NodeTest, SceneCreationLeavesTheReferenceSlotsUnwritten) {
  // The game's scene holds thousands of reference slots: made over pages
  // never used, a scene maps none of the slots' pages until renderables take
  // them.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr int k3D = 4096, kUI = 256;
  const size_t size = static_cast<size_t>(Scene::GetCreateSize(1, k3D, kUI, 4));
  const size_t pages = (size + page - 1) / page;
  // Fresh anonymous pages become resident only when touched. Heap memory might have been used
  // before and would spoil the count.
  void* mem = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  {
    // The inner block ends the scene's life before its memory is unmapped.
    Scene scene;
    ASSERT_TRUE(scene.Create(mem, static_cast<int>(size), 1, k3D, kUI, 4));
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(::mincore(mem, pages * page, resident.data()), 0);
    size_t mapped = 0;
    // mincore gives one byte per page, and its lowest bit says whether the page is resident.
    for (unsigned char r : resident) mapped += r & 1;
    const size_t slotPages = (k3D + kUI) * sizeof(Graphics::RenderableSceneRef) / page;
    // The slots need not begin or end on a page boundary, so the pages at either edge may be
    // touched through their neighbours; the 2 allows for that.
    EXPECT_LE(mapped, pages - slotPages + 2);
    scene.Destroy();
  }
  ::munmap(mem, pages * page);
}

// AttachAll enters a scene in both the update and the render list, plain Attach in the render list
// only: hence one and two entries. After a is detached, b must be the one left.
TEST_F(NodeTest, AttachAllRegistersForUpdateAndRenderAndDetachUnregisters) {
  const int size = Scene::GetCreateSize(1, 2, 2, 2);
  std::unique_ptr<u8[]> mem(new u8[size]);
  Scene a, b;
  ASSERT_TRUE(a.Create(mem.get(), size, 1, 2, 2, 2));
  a.AttachAll();
  b.Attach();
  EXPECT_EQ(SceneGraph::scenesUpdate.Size(), 1);
  ASSERT_EQ(SceneGraph::scenesRender.Size(), 2);
  a.Detach();
  ASSERT_EQ(SceneGraph::scenesRender.Size(), 1);
  EXPECT_EQ(SceneGraph::scenesRender[0], &b);
  a.Destroy();
}

// GetViewport takes either a position among all viewports or a role and an index within that role.
// So c is found at position 2 and also as 3D viewport 1, as b between them does not count. An
// index past the end gives null in both forms.
TEST(ViewTest, ViewportsByRoleAndPosition) {
  Graphics::ScreenView view;
  view.Create();
  Graphics::Viewport a(Graphics::Viewport::VIEWPORT_3D), b(Graphics::Viewport::VIEWPORT_UI),
      c(Graphics::Viewport::VIEWPORT_3D);
  for (auto* v : {&a, &b, &c}) view.AddViewport(v);
  EXPECT_EQ(view.GetViewport(0), &a);
  EXPECT_EQ(view.GetViewport(2), &c);
  EXPECT_EQ(view.GetViewport(3), nullptr);
  EXPECT_EQ(view.GetViewportCount(Graphics::Viewport::VIEWPORT_3D), 2);
  EXPECT_EQ(view.GetViewport(Graphics::Viewport::VIEWPORT_3D, 1), &c);
  EXPECT_EQ(view.GetViewport(Graphics::Viewport::VIEWPORT_UI, 1), nullptr);
  EXPECT_EQ(a.parent, &view);
  EXPECT_FALSE(view.postProcDirty);
}

}  // namespace
