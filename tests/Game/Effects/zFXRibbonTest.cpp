// Ribbon trails on the game side: the generator record written by the tools
// and built through its row into a trail configuration (texture mode, scroll
// and flip-book flags, the curve); a generator without nodes draws white at
// full width; the pool of 128 trails refuses when all are in use and takes
// over the released trail nearest its end; instances lay, fade and give back
// their trail.
#include "Game/Effects/zFXRibbon.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fx_ribbon_test {
namespace {

using FX::Ribbon::SystemInstance;
using FX::Ribbon::xFXRibbon;
using FX::Ribbon::zRibbon;

struct Node {
  float time;
  u32 color;
  float scale;
};

struct Recipe {
  float life = 1, size = 2;
  u8 textureMode = 0;
  bool autoNorm = false;
  float uv[2] = {0, 0};
  float rate = 0;
  u16 cols = 1, rows = 1;
  std::vector<Node> nodes = {};
};

std::vector<u8> RibbonBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kRibbonRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Ribbon"), 1);
  root.Set("life", r.life).Set("size", r.size).Set("textureMode", r.textureMode).Set("autoCalcNorm", r.autoNorm);
  root.Set("uvAnim", r.uv[0], 0).Set("uvAnim", r.uv[1], 1);
  root.Set("uvFlipbook.rate", r.rate).Set("uvFlipbook.columns", r.cols).Set("uvFlipbook.rows", r.rows);
  if (!r.nodes.empty()) {
    TestSupport::RecordBytes b;
    for (const Node& n : r.nodes) b.F32(n.time).U32(n.color).F32(n.scale);
    root.PointData("curveNodes", b);
  }
  // Unchecked: the tests also write damaged records, which the load refuses.
  return w.FinishUnchecked();
}

class RibbonTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    level = xMemPushBase();
    FX::Ribbon::scene_enter();
    zFXRibbonPoolInit();
    FreeAll();
  }
  void TearDown() override {
    for (SystemInstance* i : instances) FX::Ribbon::DestroyInstance(i);
    FreeAll();
    xMemPopBase(level);
    ObjectWorld::TearDown();
  }
  // Every pool trail empty and free.
  static void FreeAll() {
    zFXRibbonPool_SceneReset();
    for (int i = 0; i < kRibbonPoolSize; ++i) zFXRibbonPoolAt(i)->clear();
  }
  zRibbon* Generator(const Recipe& r) {
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("Ribbon"), RibbonBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_Ribbon) << "fixed through its row";
    uids.push_back(uid);
    return Activate<zRibbon>(h);
  }
  // An instance laying n joints along x, one a frame.
  SystemInstance* Lay(u64 uid, int n) {
    SystemInstance* i = FX::Ribbon::CreateInstance(uid);
    EXPECT_NE(i, nullptr);
    instances.push_back(i);
    for (int k = 0; k < n; ++k) {
      i->mBaseTransform.transform.pos = {static_cast<float>(k), 0, 0};
      i->emit();
      FX::Ribbon::update_all(0.1f);
    }
    return i;
  }

  int level = 0;
  u64 next = 0x7600;
  std::vector<u64> uids;
  std::vector<SystemInstance*> instances;
};

TEST_F(RibbonTest, TheRecordBecomesATrailConfiguration) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Ribbon].createCB, nullptr);
  struct Case {
    const char* what;
    Recipe r;
    u32 flags;
  };
  const Case cases[] = {
      {"plain", {}, 0x01},
      {"textured", {.textureMode = 2}, 0x08},
      {"scrolling", {.uv = {0, 0.5f}}, 0x11},
      {"flip-book 2 x 3", {.rate = 12, .cols = 2, .rows = 3}, 0x21},
      {"flip-book of one cell", {.rate = 12, .cols = 1, .rows = 1}, 0x01},
      {"flip-book at rate 0", {.rate = 0, .cols = 4, .rows = 4}, 0x01},
  };
  for (const Case& c : cases) {
    const zRibbon* g = Generator(c.r);
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->baseType, static_cast<u32>(Util::RTTID_Ribbon)) << c.what;
    EXPECT_EQ(g->config.flags, c.flags) << c.what;
    EXPECT_FLOAT_EQ(g->config.width, 2.0f) << c.what;
    EXPECT_FLOAT_EQ(g->config.life_time, 1.0f) << c.what;
  }
  const zRibbon* book = Generator({.rate = 12, .cols = 2, .rows = 3});
  EXPECT_FLOAT_EQ(book->config.mTexAnim.fps, 12.0f);
  EXPECT_FLOAT_EQ(book->config.mTexAnim.rows, 3.0f);
  EXPECT_FLOAT_EQ(book->config.mTexAnim.cols, 2.0f);
  const zRibbon* scroll = Generator({.uv = {0.25f, 0.5f}});
  EXPECT_FLOAT_EQ(scroll->config.mUVanim[0], 0.25f);
  EXPECT_FLOAT_EQ(scroll->config.mUVanim[1], 0.5f);
  const zRibbon* curved = Generator({.nodes = {{0, 0xFF0000FF, 1}, {1, 0x0000FFFF, 0.5f}}});
  ASSERT_EQ(curved->config.curve_size, 2u);
  EXPECT_EQ(curved->config.curve[0].color.rgba, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(curved->config.curve[1].scale, 0.5f);
}

TEST_F(RibbonTest, WithoutNodesTheTrailIsWhiteAtFullWidthAndWithNodesItFades) {
  Generator({.life = 2, .size = 2});
  Generator({.life = 2, .size = 2, .nodes = {{0, 0xFFFFFFFF, 1}, {1, 0x000000FF, 0}}});
  const zRibbon* plain = Lay(uids[0], 6)->mSystem;
  ASSERT_EQ(plain->config.curve_size, 1u);
  EXPECT_EQ(plain->config.curve[0].color.rgba, 0xFFFFFFFFu);
  struct Case {
    SystemInstance* inst;
    bool constant;
  };
  for (const Case& c : {Case{instances[0], true}, Case{Lay(uids[1], 6), false}}) {
    ASSERT_TRUE(c.inst->IsRunning());
    std::vector<FX::Ribbon::strip_vertex> v(200);
    const int steps = c.inst->mRibbon->build(v.data(), 100);
    ASSERT_GT(steps, 4);
    int narrow = 0;
    for (int s = 0; s < steps; ++s) {
      const float width = (v[2 * s].pos - v[2 * s + 1].pos).length();
      if (c.constant) {
        EXPECT_NEAR(width, 2.0f, 1e-4f) << s;
        EXPECT_EQ(v[2 * s].color.rgba, 0xFFFFFFFFu) << s;
      }
      narrow += width < 1.9f;
    }
    EXPECT_EQ(narrow > 0, !c.constant);
  }
}

TEST_F(RibbonTest, AFullPoolRefusesAndAReleasedTrailNearestItsEndIsTakenOver) {
  std::vector<xFXRibbon*> taken;
  for (int i = 0; i < kRibbonPoolSize; ++i) {
    taken.push_back(zFXRibbonPoolNew());
    ASSERT_NE(taken.back(), nullptr) << i;
  }
  EXPECT_EQ(zFXRibbonPoolNew(), nullptr) << "all 128 in use";

  // Three trails with joints of different ages, the oldest at the highest
  // index; all three released, still fading.
  const int order[3] = {40, 20, 30};  // laid first to last
  for (int k : order) {
    taken[k]->insert({static_cast<float>(k), 0, 0}, {0, 1, 0}, 0);
    FX::Ribbon::update_all(0.2f);
  }
  const float least = taken[40]->time_remaining();
  EXPECT_LT(least, taken[30]->time_remaining());
  EXPECT_LT(least, taken[20]->time_remaining());
  for (int k : order) {
    xFXRibbon* r = taken[k];
    zFXRibbonPoolDelete(r);
    EXPECT_EQ(r, nullptr);
  }
  xFXRibbon* stolen = zFXRibbonPoolNew();
  EXPECT_EQ(stolen, taken[40]) << "the one with the least time left";
  EXPECT_TRUE(stolen->empty()) << "cleared for its new owner";
  EXPECT_TRUE(zFXRibbonPoolInUse(40));

  // An empty free trail comes before any fading one.
  xFXRibbon* idle = taken[100];
  zFXRibbonPoolDelete(idle);
  EXPECT_EQ(zFXRibbonPoolNew(), taken[100]);
  EXPECT_EQ(zFXRibbonPoolNew(), taken[20]) << "then the next nearest its end";
}

TEST_F(RibbonTest, AnInstanceLaysItsTrailFadesItAndGivesItBack) {
  Generator({.life = 0.5f});
  Generator({.autoNorm = true});
  SystemInstance* i = Lay(uids[0], 3);
  ASSERT_NE(i->mRibbon, nullptr);
  const xFXRibbon* trail = i->mRibbon;
  EXPECT_EQ(trail->cfg, &i->mSystem->config);
  EXPECT_EQ(trail->size(), 3);
  EXPECT_TRUE(zFXRibbonPoolInUse(static_cast<int>(trail - zFXRibbonPoolAt(0))));
  i->SetRunning(false);
  for (int f = 0; f < 30 && i->IsRunning(); ++f) FX::Ribbon::update_all(0.1f);
  EXPECT_FALSE(i->IsRunning()) << "faded out";
  i->SetRunning(true);
  i->emit();
  EXPECT_EQ(i->mRibbon, trail) << "the same trail again";
  i->UnregisterSelf();
  EXPECT_EQ(i->mRibbon, nullptr);
  EXPECT_TRUE(trail->empty()) << "its joints dropped";
  EXPECT_FALSE(zFXRibbonPoolInUse(static_cast<int>(trail - zFXRibbonPoolAt(0))));

  // With every trail taken an instance draws nothing.
  std::vector<xFXRibbon*> all;
  while (xFXRibbon* r = zFXRibbonPoolNew()) all.push_back(r);
  SystemInstance* late = Lay(uids[1], 2);
  EXPECT_EQ(late->mRibbon, nullptr);
  EXPECT_FALSE(late->IsRunning());
  EXPECT_EQ(FX::Ribbon::CreateInstance(0x1234), nullptr) << "no such generator";
}

// A trail keeps its life time in whole milliseconds of a 32-bit clock and
// its flip-book frame as a whole cell: a record whose numbers would not fit
// is refused at load, with a report naming the record and the field, and
// lays no trail.
TEST_F(RibbonTest, ARecordWhoseLifeOrFlipBookTheTrailCannotHoldIsRefusedAtLoad) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    Recipe r;
    const char* field;  // null: loads
  } cases[] = {
      {"a life not a number", {.life = std::numeric_limits<float>::quiet_NaN()}, "Ribbon.life"},
      {"an endless life", {.life = inf}, "Ribbon.life"},
      {"a life below 0", {.life = -1}, "Ribbon.life"},
      {"a life past the clock", {.life = 5e6f}, "Ribbon.life"},
      {"the longest life", {.life = 4294967.0f}, nullptr},
      {"an endless flip-book rate", {.rate = inf, .cols = 2, .rows = 2}, "uvFlipbook.rate"},
      {"more flip-book columns than texels", {.rate = 1, .cols = 2000, .rows = 2000}, "uvFlipbook.columns"},
      {"a scroll not a number", {.uv = {std::numeric_limits<float>::quiet_NaN(), 0}}, "Ribbon.uvAnim"},
      {"a node time not a number", {.nodes = {{std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFF, 1}}},
       "Ribbon::CurveNode.time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const u64 uid = next++;
    TestSupport::ReportCapture reports;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("Ribbon"), RibbonBlob(uid, c.r));
    ASSERT_NE(h, nullptr);
    if (!c.field) {
      EXPECT_EQ(h->typeID, static_cast<u32>(Util::RTTID_Ribbon));
      continue;
    }
    EXPECT_EQ(h->typeID, 0u) << "refused";
    EXPECT_TRUE(reports.Has("Ribbon refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.field)) << reports.text();
    EXPECT_EQ(FX::Ribbon::CreateInstance(uid), nullptr) << "no trail from a refused record";
  }
  // The longest life the clock holds lays a trail that lives that long.
  const zRibbon* longest = Generator({.life = 4294967.0f});
  ASSERT_NE(longest, nullptr);
  SystemInstance* i = Lay(uids.back(), 2);
  ASSERT_NE(i->mRibbon, nullptr);
  EXPECT_GT(i->mRibbon->time_remaining(), 4294960.0f);
}

}  // namespace
}  // namespace fx_ribbon_test
