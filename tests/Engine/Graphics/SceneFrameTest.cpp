// The frame's road: entries gathered with their sort keys, runs drawn pass
// by pass with the special references, the Flash hook over the UI viewport
// and the flip; the edge cases of the passes and of a full entry list.
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Util/Sort.h"
#include "tests/Support/FreshFrame.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;

// Events of a frame in order: "dN" a display list of the mesh at depth N
// (the shadow receivers are the scene's effect light's triangle at depth 9),
// "F" the Flash movies, "T"/"D" the blending switched to transparent or back
// to the default.
std::vector<std::string> gEvents;
void Flash(u64) { gEvents.push_back("F"); }

// The events of the calls recorded since `from` in the open frame.
void CollectDraws(size_t& from) {
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  for (size_t i = from; i < f.calls.size(); ++i) {
    const Platform::GX::Call& c = f.calls[i];
    if (c.id == CallId::GXCallDisplayList && c.draw >= 0)
      gEvents.push_back("d" + std::to_string(static_cast<int>(f.draws[c.draw].vertices[0].pos[2])));
  }
  from = f.calls.size();
}

class SceneFrameTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    RenderState::Startup();
    MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>();
    // The scene's shadow collider, whose projected effect light has
    // collected one triangle of static geometry at depth 9.
    light.projectScale = 1.0f;
    fxLight = std::make_unique<ProjectFXLight>();
    fxLight->cacheCount = 1;
    ProjectFXLight::FXLightCache& cache = fxLight->caches[0];
    cache.light = &light;
    cache.boundSphere = Math::Vector4(0, 0, 9, 4);
    cache.polyCount = 1;
    cache.poly[0].v0 = {0, 0, 9};
    cache.poly[0].v1 = {1, 0, 9};
    cache.poly[0].v2 = {0, 1, 9};
    collider.Create(&rig->scene, nullptr, fxLight.get());
    collider.AddViewport(&rig->viewport);
    FrameHooks hooks;
    hooks.flashDisplay = Flash;
    SetFrameHooks(hooks);
    gEvents.clear();
    ASSERT_TRUE(shader.Create(1, 0));
    ASSERT_TRUE(other.Create(2, 0));
    transparent.Create(SPACE_LAYER_TRANSPARENT, 0, nullptr, 0);
  }
  void TearDown() override {
    SetFrameHooks(FrameHooks());
    rig->scene.SetRenderSceneCollider(nullptr);
    rig.reset();
    MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
  }

  MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  LightPointSpot light;
  std::unique_ptr<ProjectFXLight> fxLight;
  RenderSceneCollider collider;
  TestSupport::ShaderKit shader, other;
  RenderMode transparent;
};

// A batch made by hand: the passes and their special references.
TEST_F(SceneFrameTest, PassesStopAtSpecialReferencesAndGoOnInTheNext) {
  TestSupport::EffectKit ea({&shader.shader}), eb({&other.shader});
  ASSERT_TRUE(ea.Create());
  ASSERT_TRUE(eb.Create());
  TestSupport::MaterialKit ma(ea.effect), mb(eb.effect);
  TestSupport::MeshKit m1(ea.effect, ma.material, 1), m2(eb.effect, mb.material, 2), m3(eb.effect, mb.material, 3),
      m4(ea.effect, ma.material, 4);
  TestSupport::RenderableKit A(m1.geometry, ea.effect), B(m2.geometry, eb.effect), C(m3.geometry, eb.effect),
      D(m4.geometry, ea.effect);
  constexpr u32 kSSAO = 0xFC000E00, kShadow = 0xFC000A00;
  auto entry = [](TestSupport::RenderableKit* r, u32 key) { return RenderEntry{0, r ? &r->rend : nullptr, key, 1.0f, 0}; };
  const struct Case {
    const char* what;
    std::vector<RenderEntry> entries;
    std::vector<std::string> events[3];
  } cases[] = {
      {"A A SSAO B C",
       {entry(&A, 0x100), entry(&A, 0x100), entry(nullptr, kSSAO), entry(&B, 0x200), entry(&C, 0x200)},
       {{"d1", "d1"}, {"d2", "d3"}, {"F"}}},
      {"A SSAO C shadow D",
       {entry(&A, 0x100), entry(nullptr, kSSAO), entry(&C, 0x200), entry(nullptr, kShadow), entry(&D, 0x100)},
       {{"d1"}, {"d3", "d9"}, {"T", "d4", "F"}}},
      {"A shadow D", {entry(&A, 0x100), entry(nullptr, kShadow), entry(&D, 0x100)}, {{"d1", "d4"}, {}, {"F"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RenderEntry> entries = c.entries;
    ViewBatch batch{&rig->viewport, &rig->space, &rig->scene, entries.data(), static_cast<s32>(entries.size())};
    size_t from = Platform::GX::CurrentFrame().calls.size();
    for (int pass = 0; pass < 3; ++pass) {
      gEvents.clear();
      const u32 blendBefore = Platform::GX::GetState().blendSrc;
      SceneGraph::DrawPass(batch, &rig->target, pass);
      // The receivers come after this pass's draws in these cases.
      std::vector<std::string> hooks = gEvents;
      gEvents.clear();
      if (Platform::GX::GetState().blendSrc != blendBefore &&
          Platform::GX::GetState().blendSrc == static_cast<u32>(GX_BL_SRCALPHA))
        gEvents.push_back("T");
      CollectDraws(from);
      for (const std::string& h : hooks) gEvents.push_back(h);
      EXPECT_EQ(gEvents, c.events[pass]) << "pass " << pass;
    }
    RenderState::SetMacro_AlphaBlendDefault();
  }
}

// The sort key of each depth-sort method orders a near and a far entry
// gathered near first.
TEST_F(SceneFrameTest, SortMethodsOrderEntriesAsTheirKeysSay) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  TestSupport::MaterialKit m(e.effect);
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit nearR(mesh.geometry, e.effect), farR(mesh.geometry, e.effect);
  RenderableTransform nearXf, farXf;
  nearXf.worldMat.SetPos(0, 0, 5);
  farXf.worldMat.SetPos(0, 0, 10);
  nearR.rend.xform = &nearXf;
  farR.rend.xform = &farXf;
  EffectLodFeatureLookup table{};
  for (auto& lod : table.data)
    for (auto& set : lod)
      for (auto& entry : set) entry = EffectLodFeatureLookup::Entry{1, 0, 0, 0};
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  const struct {
    u8 method;
    bool nearFirst;
  } cases[] = {{SORT_NEAREST_FIRST, true}, {SORT_FARTHEST_FIRST, false}, {SORT_Z_TRANSLATION, false},
               {SORT_SUBMISSION, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.method});
    const PassInfo pass{7, c.method, 2, 0x300};
    RenderableSceneRef refs[2];
    RenderableTransform* xfs[2] = {&nearXf, &farXf};
    Renderable* rends[2] = {&nearR.rend, &farR.rend};
    RenderEntry slots[4];
    Util::PoolArray<RenderEntry> entries;
    entries.SetPool(slots, 4);
    Util::PoolArray<Renderable*> dynamics;
    for (int i = 0; i < 2; ++i) {
      refs[i].rend = rends[i];
      refs[i].lodFeat = &table;
      refs[i].passes = &pass;
      refs[i].boundSphere = Math::Vector4(0, 0, xfs[i]->worldMat.GetPos().z, 1);
      MaterialDepotSpace::GetRenderableSceneRefKey(vp, refs[i], 1.0f, 0, entries, dynamics, rig->scene, ~0u, false);
    }
    ASSERT_EQ(entries.Size(), 2);
    EXPECT_EQ(entries[0].bucketKey >> 48, 7u);
    EXPECT_EQ(entries[0].bucketKey & 0xFF, 2u);
    EXPECT_EQ(entries[0].renderRefKey, 0x300u);
    Util::QuickSortUint64(entries.Begin(), 2, sizeof(RenderEntry), offsetof(RenderEntry, bucketKey));
    EXPECT_EQ(entries[0].rend == &nearR.rend, c.nearFirst);
  }
}

// A reference that draws one pass names it, so gathering skips the feature
// table: for every shape of table entry (depth-first pass skipped or
// required, no pass, one, two), feature set, opacity, fade and level of
// detail, the entries are those the feature table gives, and the reference
// names a pass exactly when the table gives it one for level 0 unfaded.
TEST_F(SceneFrameTest, AOnePassReferenceGathersWhatItsFeatureTableGives) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  TestSupport::MaterialKit m(e.effect);
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit r(mesh.geometry, e.effect);
  const PassInfo passes[4] = {{11, SORT_NONE, 0, 0x100}, {12, SORT_NONE, 1, 0x200}, {13, SORT_NONE, 2, 0x300},
                              {14, SORT_NONE, 3, 0x400}};
  using Entry = EffectLodFeatureLookup::Entry;
  const Entry shapes[] = {
      {1, 0, 0, 0}, {1, 3, 0, 0}, {2, 1, 1, 0}, {2, 0, 1, 1}, {0, 0, 0, 0}, {1, 2, 1, 0}, {3, 1, 0, 0}, {2, 2, 0, 0},
  };
  constexpr int kShapes = sizeof shapes / sizeof shapes[0];
  Viewport vp(Viewport::VIEWPORT_3D);
  vp.Create(nullptr);
  // The entries of one gathering: (bucket, pass, reference key, fade, level).
  auto gather = [&](RenderableSceneRef ref, float fade, int lod) {
    RenderEntry slots[8];
    Util::PoolArray<RenderEntry> entries;
    entries.SetPool(slots, 8);
    Util::PoolArray<Renderable*> dynamics;
    MaterialDepotSpace::GetRenderableSceneRefKey(vp, ref, fade, lod, entries, dynamics, rig->scene, ~0u, false);
    std::vector<std::string> out;
    for (const RenderEntry& x : entries)
      out.push_back(std::to_string(x.bucketKey) + "/" + std::to_string(x.renderRefKey) + "/" +
                    std::to_string(x.alphaFade) + "/" + std::to_string(x.vertLOD));
    return out;
  };
  for (int first = 0; first < kShapes; ++first) {
    // Each slot of the table has its own entry shape, so a wrong slot shows.
    EffectLodFeatureLookup table{};
    int k = first;
    for (auto& lod : table.data)
      for (auto& set : lod)
        for (auto& entry : set) entry = shapes[k++ % kShapes];
    for (int featureSet = 0; featureSet < 4; ++featureSet)
      for (const bool alpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << "first " << first << " set " << featureSet << " alpha " << alpha);
        RenderableSceneRef ref;
        ref.rend = &r.rend;
        ref.lodFeat = &table;
        ref.passes = passes;
        ref.sceneRefFlags = (static_cast<u32>(featureSet) << 16) | (alpha ? SCENEREF_ALPHA : 0u);
        ref.UpdateOnePass();
        const Entry& at0 = table.GetEntry(0, featureSet, alpha ? 1 : 0);
        const int drawn = at0.count - ((at0.hasDepthFirst && !at0.requireDepthFirst) ? 1 : 0);
        EXPECT_EQ((ref.sceneRefFlags & SCENEREF_ONE_PASS) != 0, drawn == 1);
        RenderableSceneRef byTable = ref;
        byTable.sceneRefFlags &= ~SCENEREF_ONE_PASS;
        for (const float fade : {1.0f, 2.0f, 0.5f})
          for (const int lod : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "fade " << fade << " lod " << lod);
            EXPECT_EQ(gather(ref, fade, lod), gather(byTable, fade, lod));
          }
      }
  }
}

// The one pass follows every change of what chooses it: the opacity, the
// technique's feature table and the pass table as the depot rebuilds them;
// a reference whose lights are chosen per viewport never names one.
TEST_F(SceneFrameTest, TheOnePassFollowsTheOpacityAndTheDepotsTables) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit m(e.effect);
  m.material.Attach();
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit r(mesh.geometry, e.effect);
  rig->scene.AddRenderable(&r.rend);
  rig->scene.UpdateRendLists();
  depot.Refresh(SceneGraph::scenesRender);
  RenderableSceneRef& ref = *r.rend.sceneRef;
  ASSERT_TRUE(ref.sceneRefFlags & SCENEREF_ONE_PASS);
  ASSERT_EQ(ref.passes, m.material.GetPasses());

  // Opaque draws pass 1, transparent pass 0.
  const PassInfo passes[2] = {{21, SORT_NONE, 0, 0x500}, {22, SORT_NONE, 1, 0x600}};
  EffectLodFeatureLookup table{};
  for (auto& lod : table.data)
    for (auto& set : lod) set[0] = {1, 1, 0, 0}, set[1] = {1, 0, 0, 0};
  ref.lodFeat = &table;
  ref.passes = passes;
  ref.UpdateOnePass();
  auto gatheredBucket = [&] {
    RenderEntry slots[8];
    Util::PoolArray<RenderEntry> entries;
    entries.SetPool(slots, 8);
    Util::PoolArray<Renderable*> dynamics;
    MaterialDepotSpace::GetRenderableSceneRefKey(rig->viewport, ref, 1.0f, 0, entries, dynamics, rig->scene, ~0u,
                                                 false);
    return entries.Size() == 1 ? static_cast<int>(entries[0].bucketKey >> 48) : -entries.Size();
  };
  EXPECT_EQ(gatheredBucket(), 22);
  ref.UpdateIsAlpha(0.5f);
  EXPECT_EQ(gatheredBucket(), 21);
  ref.UpdateIsAlpha(1.0f);
  EXPECT_EQ(gatheredBucket(), 22);
  // Two passes: no one pass any more.
  for (auto& lod : table.data)
    for (auto& set : lod) set[0] = {2, 0, 0, 0};
  ref.UpdateOnePass();
  EXPECT_FALSE(ref.sceneRefFlags & SCENEREF_ONE_PASS);

  // The depot's rebuild puts back its own tables and the one pass they give.
  depot.dirty = true;
  depot.Refresh(SceneGraph::scenesRender);
  EXPECT_EQ(ref.lodFeat, e.effect.depotLodFeat);
  EXPECT_EQ(ref.passes, m.material.GetPasses());
  EXPECT_TRUE(ref.sceneRefFlags & SCENEREF_ONE_PASS);
  EXPECT_EQ(gatheredBucket(), static_cast<int>(m.material.GetPasses()[ref.onePass].bucket));

  // Lights per viewport: the feature set may change at any gathering.
  m.material.materialFlags |= MATERIAL_DYNAMIC_LIGHTS;
  ref.UpdateAll(r.rend.viewportVisibleMask, r.rend.viewAttrib, 1.0f);
  EXPECT_TRUE(ref.sceneRefFlags & SCENEREF_LIGHT_PER_VIEWPORT);
  EXPECT_FALSE(ref.sceneRefFlags & SCENEREF_ONE_PASS);

  rig->scene.RemoveRenderable(&r.rend);
  e.effect.Detach();
  m.material.Detach();
}

TEST_F(SceneFrameTest, AFullEntryListDropsTheRestWithAReport) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit m(e.effect);
  m.material.Attach();
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit r1(mesh.geometry, e.effect), r2(mesh.geometry, e.effect), r3(mesh.geometry, e.effect);
  for (auto* r : {&r1, &r2, &r3}) rig->scene.AddRenderable(&r->rend);
  rig->scene.UpdateRendLists();
  depot.Refresh(SceneGraph::scenesRender);
  RenderEntry slots[2];
  Util::PoolArray<RenderEntry> entries;
  entries.SetPool(slots, 2);
  Util::PoolArray<Renderable*> dynamics;
  TestSupport::FreshFrame frame;  // the frame's first full list is reported
  TestSupport::ReportCapture reports;
  rig->viewport.Refresh(&rig->target);
  rig->space.GetBatches(rig->viewport, entries, dynamics, rig->scene, rig->viewport.visibleMask, ~0u);
  EXPECT_EQ(entries.Size(), 2);
  EXPECT_TRUE(reports.Has("are used up")) << reports.text();
  EXPECT_TRUE(reports.Has("special reference")) << reports.text();
  for (auto* r : {&r1, &r2, &r3}) rig->scene.RemoveRenderable(&r->rend);
  e.effect.Detach();
  m.material.Detach();
}

// A whole frame of an occluder and two transparent meshes over the rig's UI
// viewport: the special references split it into passes, the transparent
// meshes are drawn farthest first with transparent blending, the Flash
// movies come after the last pass, and the next frame's flip shows it.
TEST_F(SceneFrameTest, AFrameDrawsSortedRunsInPassesAndFlipsIt) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit solid(e.effect, nullptr, 1), glass(e.effect, &transparent, 2);
  solid.material.Attach();
  glass.material.Attach();
  TestSupport::MeshKit m1(e.effect, solid.material, 1), m2(e.effect, glass.material, 2),
      m3(e.effect, glass.material, 3);
  TestSupport::RenderableKit r1(m1.geometry, e.effect), r2(m2.geometry, e.effect), r3(m3.geometry, e.effect);
  RenderableTransform nearXf, farXf;
  nearXf.worldMat.SetPos(0, 0, 5);
  farXf.worldMat.SetPos(0, 0, 20);
  r2.rend.xform = &nearXf;
  r3.rend.xform = &farXf;
  for (auto* r : {&r1, &r2, &r3}) rig->scene.AddRenderable(&r->rend);

  const u32 before = Platform::GX::CompletedFrames();
  SceneGraph::RenderFrame();
  // The screen view's finish copies the frame out: one frame in the log.
  EXPECT_EQ(Platform::GX::CompletedFrames(), before + 1);
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(f.calls.back().id, CallId::GXCopyDisp);
  // Pass 0 stops at once at the end of the (empty) depth-first passes; pass
  // 1 draws the occluder and stops at the shadow receivers (the frame's
  // collision pass found no effect light in the scene: none to draw); pass 2
  // draws the transparent meshes, farthest first, blended.
  std::vector<std::string> draws;
  for (const Platform::GX::Call& c : f.calls)
    if (c.id == CallId::GXCallDisplayList) {
      const Platform::GX::Draw& d = f.draws[c.draw];
      const bool blended = d.state->blendSrc == static_cast<u32>(GX_BL_SRCALPHA);
      draws.push_back("d" + std::to_string(static_cast<int>(d.vertices[0].pos[2])) + (blended ? "T" : ""));
    }
  EXPECT_EQ(draws, (std::vector<std::string>{"d1", "d3T", "d2T"}));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"F"}));
  // The blending is back to the default at the frame's end.
  EXPECT_EQ(Platform::GX::GetState().blendSrc, static_cast<u32>(GX_BL_ONE));
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);

  // Rendering off: nothing drawn, the Flash movies and the copy still are.
  SceneGraph::ToggleRendering(false);
  gEvents.clear();
  SceneGraph::RenderFrame();
  SceneGraph::ToggleRendering(true);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"F"}));
  EXPECT_EQ(Platform::GX::CompletedFrames(), before + 2);
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCallDisplayList), 0);

  for (auto* r : {&r1, &r2, &r3}) rig->scene.RemoveRenderable(&r->rend);
  e.effect.Detach();
  solid.material.Detach();
  glass.material.Detach();
}

// A renderable whose reference is flagged alpha takes its drawn alpha from
// its fade alone, whatever its alpha multiplier says; one not flagged, from
// its multiplier, whatever the renderable drawn before it in the run.
TEST_F(SceneFrameTest, AnAlphaFlaggedRenderableIsDrawnWithTheAlphaOfItsFade) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit solid(e.effect, nullptr, 1);
  solid.material.Attach();
  TestSupport::MeshKit m1(e.effect, solid.material, 1), m2(e.effect, solid.material, 2),
      m3(e.effect, solid.material, 3);
  TestSupport::RenderableKit r1(m1.geometry, e.effect), r2(m2.geometry, e.effect), r3(m3.geometry, e.effect);
  for (auto* r : {&r1, &r2, &r3}) {
    rig->scene.AddRenderable(&r->rend);
    r->rend.localAlphaMul = Math::Vector4(1.0f, 0.5f, 0.5f, 0.0f);
  }
  r2.rend.sceneRef->UpdateIsAlpha(0.5f);

  SceneGraph::RenderFrame();
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  // The constant colour 0's alpha: the multiplier's second component, or 0.
  std::vector<std::string> drawn;
  for (const Platform::GX::Call& c : f.calls)
    if (c.id == CallId::GXCallDisplayList && c.draw >= 0) {
      const Platform::GX::Draw& d = f.draws[c.draw];
      drawn.push_back("d" + std::to_string(static_cast<int>(d.vertices[0].pos[2])) + "a" +
                      std::to_string(d.state->kColor[0].a));
    }
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::string>{"d1a127", "d2a0", "d3a127"}));

  for (auto* r : {&r1, &r2, &r3}) rig->scene.RemoveRenderable(&r->rend);
  e.effect.Detach();
  solid.material.Detach();
}

// A renderable keeps the fade its last entry gave it until another entry
// gives it another: faded in one frame, drawn whole again in the next.
TEST_F(SceneFrameTest, AFadeGoneIsGoneFromTheNextFramesDraw) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit solid(e.effect, nullptr, 1);
  solid.material.Attach();
  TestSupport::MeshKit mesh(e.effect, solid.material, 1);
  TestSupport::RenderableKit r(mesh.geometry, e.effect);
  rig->scene.AddRenderable(&r.rend);
  r.rend.localAlphaMul = Math::Vector4(1.0f, 0.5f, 0.5f, 0.0f);
  // The constant colour 0's alpha: 0 while faded, the multiplier's second
  // component once whole.
  auto drawnAlpha = [] {
    SceneGraph::RenderFrame();
    Platform::GX::Frame f;
    EXPECT_TRUE(Platform::GX::LastFrame(&f));
    std::vector<int> alphas;
    for (const Platform::GX::Call& c : f.calls)
      if (c.id == CallId::GXCallDisplayList && c.draw >= 0) alphas.push_back(f.draws[c.draw].state->kColor[0].a);
    return alphas;
  };
  const struct {
    float fade;
    int alpha;
  } frames[] = {{1.0f, 127}, {0.5f, 0}, {1.0f, 127}, {0.25f, 0}, {0.25f, 0}, {1.0f, 127}};
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.fade);
    r.rend.SetViewportAlphaFade(Viewport::VISIBILITY_MASK_3D_VIEW1, frame.fade);
    EXPECT_EQ(drawnAlpha(), std::vector<int>{frame.alpha});
  }
  rig->scene.RemoveRenderable(&r.rend);
  e.effect.Detach();
  solid.material.Detach();
}

}  // namespace

// Gathering reads a renderable's view fade only when its reference says it
// has one: each fade, set before the renderable joins the scene or after,
// and set back to 1, is the one its entries take for a viewport of that view.
TEST_F(SceneFrameTest, EntriesTakeTheViewFadeTheRenderableHasNow) {
  TestSupport::EffectKit e({&shader.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  TestSupport::MaterialKit m(e.effect);
  m.material.Attach();
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit early(mesh.geometry, e.effect), late(mesh.geometry, e.effect);
  constexpr u32 kView1 = Viewport::VISIBILITY_MASK_3D_VIEW1, kView2 = kView1 << 1, kView3 = kView1 << 2;
  early.rend.SetViewportAlphaFade(kView2, 0.75f);
  for (auto* r : {&early, &late}) rig->scene.AddRenderable(&r->rend);
  rig->scene.UpdateRendLists();
  depot.Refresh(SceneGraph::scenesRender);
  rig->viewport.Refresh(&rig->target);

  const struct Step {
    const char* what;
    u32 setMask;  // the views whose fade `late` is given (none: no change)
    float setAlpha;
    u32 gatherView;  // the view bit of the gathering viewport's mask
    float earlyFade, lateFade;
  } steps[] = {
      {"no fades in view 3", 0, 0.0f, kView3, 1.0f, 1.0f},
      {"view 2: the fade given before joining", 0, 0.0f, kView2, 0.75f, 1.0f},
      {"view 3 fade given after joining", kView3, 0.25f, kView3, 1.0f, 0.25f},
      {"another view than the faded one", 0, 0.0f, kView2, 0.75f, 1.0f},
      {"view 3 back to 1", kView3, 1.0f, kView3, 1.0f, 1.0f},
      {"view 1 (and a mask of no view bit)", kView1, 0.5f, 0, 1.0f, 0.5f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.setMask) late.rend.SetViewportAlphaFade(s.setMask, s.setAlpha);
    RenderEntry slots[16];
    Util::PoolArray<RenderEntry> entries;
    entries.SetPool(slots, 16);
    Util::PoolArray<Renderable*> dynamics;
    MaterialDepotSpace::GatherRenderables(1, rig->viewport, entries, dynamics, rig->scene,
                                          rig->viewport.visibleMask | s.gatherView, ~0u, nullptr);
    int seen = 0;
    for (const RenderEntry& entry : entries) {
      if (entry.rend != &early.rend && entry.rend != &late.rend) continue;
      EXPECT_EQ(entry.alphaFade, entry.rend == &early.rend ? s.earlyFade : s.lateFade);
      ++seen;
    }
    EXPECT_EQ(seen, 2);
  }
  for (auto* r : {&early, &late}) rig->scene.RemoveRenderable(&r->rend);
  e.effect.Detach();
  m.material.Detach();
}
