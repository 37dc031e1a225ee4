// Model instance articles built from written assets: sizes and memory, each
// renderable's own parameters with the instance's values, the projected
// shadow's defaults and overrides, the renderables' settings, joint-name
// aliases, and render customisers with their matrices; movie-texture names.
#include "Engine/Entities/ModelInstanceArticle.h"

#include "Engine/Entities/GeometryEntity.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/System/Globals.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::ModelInstanceArticle;

// Builds model instance articles from asset bytes written on the spot and checks the renderables
// that come out. A recipe becomes a Record, GetCreateInfo sizes the article from it, and Create
// places the article's data in memory the fixture owns. Tests then read parameter blocks, shadows
// and customisers through the article's model, and call Release before checking that activation
// counts have dropped. The tests at the end work on single entities or functions without an
// article. Globals::dt is shared state that sets the time step, so tests that change it put it
// back to zero.
constexpr u64 kProto = 0xA100, kValueKey = 0x1100, kUVKey = 0x2200, kAtlasKey = 0x3300, kUV = 0x3000,
              kAtlas = 0x3100;

// An asset record copied and fixed in memory of its own.
struct Record {
  // Eight spare bytes leave room to round the start up to a multiple of 8: an address ending in 5
  // becomes 5 + 7 = 12, masked down to 8. The pointer handed out lies inside mem, so the Record
  // must outlive every use of the asset.
  Record(const World::ModelInstanceAsset*& out, const std::vector<u8>& bytes) : mem(bytes.size() + 8) {
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(mem.data()) + 7) & ~uintptr_t{7});
    std::memcpy(at, bytes.data(), bytes.size());
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed fix
    // is recorded and the pointer is still set.
    EXPECT_TRUE(Schema::Fix(World::kModelInstanceAssetRecord, at, static_cast<u32>(bytes.size()),
                            Platform::AddressToWord(at)));
    out = reinterpret_cast<const World::ModelInstanceAsset*>(at);
  }
  std::vector<u8> mem;
};

class ModelInstanceArticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A step of half a second keeps the UV movement sums exact in binary, so results can be
    // compared with EXPECT_EQ.
    Globals::dt = 0.5f;
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    // Renderable 0's "rendValue" (1), "uvMatrix" (3) twice for the atlas.
    p.paramKeys = {kValueKey, kUVKey, kAtlasKey};
    p.paramData = {{0, 0, 1, 0}, {0, 0, 3, 0}, {0, 0, 3, 0}};
    p.shadowMaxDepth = 0.0f;
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    Tools::SchemaWriter uv(Vuva::kUVMovementSettingsRecord);
    // With dt at 0.5 the speeds give steps of 0.125 in u and 0.25 in v. Starting v at 0.875 makes
    // the very first step cross 1 and show the wrap.
    uv.Root().Set("InitialScale", 2, 0).Set("InitialScale", 3, 1).Set("TranslatePerSec", 0.25, 0).Set(
        "TranslatePerSec", 0.5, 1).Set("InitialTranslate", 0.875, 1);
    assets.Add(kUV, Util::RTTID_UVMovementSettings, uv.Finish());
  }
  void TearDown() override { Globals::dt = 0.0f; }

  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  int Activations(u64 uid) { return Handle(uid)->rc.count; }

  // The article built from an instance description.
  ModelInstanceArticle* Build(const Tools::ModelInstanceRecipe& recipe) {
    // The new Record sets asset before the old one is destroyed, so asset never points at freed
    // bytes here. An earlier article must have been through Release first, because its record and
    // memory are replaced before the object itself is.
    record = std::make_unique<Record>(asset, Tools::WriteModelInstance(recipe));
    ModelInstanceArticle::CreateInfo info;
    ModelInstanceArticle::GetCreateInfo(info, *asset, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The extra memAlign bytes cover the rounding below, which skips at most memAlign - 1 of them.
    memory.assign(static_cast<size_t>(info.memSize + info.memAlign), 0);
    // Rounds up to the alignment, which must be a power of two for the mask to work: with 16, an
    // address ending in 0x8 becomes 0x8 + 15 = 0x17, masked to 0x10.
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(memory.data()) + info.memAlign - 1) &
                                   ~(static_cast<uintptr_t>(info.memAlign) - 1));
    article = std::make_unique<ModelInstanceArticle>();
    article->Create(at, info, *asset, false);
    return article.get();
  }
  // Takes the article out of use and gives back what it holds; tests read the activation counts
  // straight afterwards. The object and its memory stay until the next Build or the end of the
  // fixture.
  void Release() {
    article->Detach();
    article->DeferDestroy();
  }

  // The order matters at destruction, which runs from the bottom up: the article goes before the
  // memory and record it was built on, and those before the assets and the world.
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  const World::ModelInstanceAsset* asset = nullptr;
  std::unique_ptr<Record> record;
  std::vector<u8> memory;
  std::unique_ptr<ModelInstanceArticle> article;
};

TEST_F(ModelInstanceArticleTest, EachRenderableGetsItsOwnParametersWithTheInstancesValues) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  recipe.params = {{kValueKey, {0x3E800000u}}};  // 0.25
  recipe.shadowFlags = 0x1 | 0x40;
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  ASSERT_EQ(a->model.GetRenderableCount(), 1);
  Graphics::Renderable* r = a->model.GetRenderable(0);
  const Graphics::Effect* fx = r->geom->effect;
  const u16 value = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "rendValue");
  EXPECT_EQ(r->paramData->Get<float>(value), 0.25f);
  // The geometry entity owns the default parameter block. Writing 0.25 there instead of in a copy
  // would change the defaults that a later instance starts from, so the test expects 0.5 to
  // remain.
  auto* g = static_cast<World::StaticGeometryEntity*>(Handle(RenderAssets::kGeometry)->GetEntity());
  EXPECT_NE(r->paramData, g->builder.rendParamData) << "a copy of its own";
  EXPECT_EQ(g->builder.rendParamData->Get<float>(value), 0.5f) << "the builder's defaults untouched";
  EXPECT_EQ(r->parentInstance, a);
  EXPECT_EQ(r->lightState.lightMask & 0xF, 0xF) << "prototype light mask 0: lights 0 to 3";
  EXPECT_EQ(r->viewportVisibleMask, 0x200F0000u & r->blockVisibleMask) << "the 3-D views and reflections";
  EXPECT_EQ(r->projectShadowFlags & (0x80 | 0x4), 0x84u);
  EXPECT_EQ(r->projectShadowList, a->projectShadowList);
  EXPECT_TRUE(r->Attached());
  // Clearing the list first proves that SetShareShadow fetches it again through parentInstance
  // rather than leaving the old pointer in place.
  r->projectShadowList = nullptr;
  r->SetShareShadow(nullptr);
  EXPECT_EQ(r->projectShadowList, a->projectShadowList) << "the instance's list, through the renderer's hook";
  EXPECT_EQ(Graphics::InstanceModel(r->parentInstance), &a->model) << "large casters reach the model the same way";
  EXPECT_EQ(Activations(kProto), 1);
  Release();
  EXPECT_EQ(Activations(kProto), 0);
}

// An instance parameter goes only into a slot of its own kind that holds
// all its words: a value in a sampler's slot would be drawn with as the
// texture's address, a sampler elsewhere as values, and words past a slot
// run into the next one. A match that does not fit is left at the
// geometry's defaults, reported once for its record; others still apply.
TEST_F(ModelInstanceArticleTest, InstanceParametersGoOnlyIntoSlotsOfTheirKindAndSize) {
  constexpr u64 kMisfitProto = 0xA200;
  // Renderable formats: 1 "rendValue" (4 bytes), 4 "textureBlendFactor"
  // (4 bytes), 5 "diffuseMap1" (a sampler). A key ends in its word count
  // minus one.
  constexpr u64 kOneWordSampler = 0x4400, kOneWordBoth = 0x4500, kTwoWordsBoth = 0x4601, kTextureValue = 0x4703,
                kTextureSampler = 0x4803, kOneWordValue = 0x4900;
  Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
  // kOneWordBoth and kTwoWordsBoth each appear twice, so one instance record reaches two slots.
  // That lets a case fail in one slot and succeed in the other, or fail in both.
  p.paramKeys = {kOneWordSampler, kOneWordBoth, kOneWordBoth, kTwoWordsBoth, kTwoWordsBoth,
                 kTextureValue,   kTextureSampler, kOneWordValue};
  p.paramData = {{0, 0, 5, 0}, {0, 0, 5, 0}, {0, 0, 4, 0}, {0, 0, 1, 0}, {0, 0, 4, 0},
                 {0, 0, 1, 3}, {0, 0, 5, 3}, {0, 0, 1, 0}};
  assets.Add(kMisfitProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  // A texture is named by its 64-bit uid as two words, high word first; the cases add two zero
  // words to make the four that a sampler entry takes.
  const u32 texHi = static_cast<u32>(RenderAssets::kTexture >> 32), texLo = static_cast<u32>(RenderAssets::kTexture);
  struct Case {
    const char* name;
    u64 key;
    std::vector<u32> words;
    const char* applied;  // the one slot the record changes, or null
    const char* report;   // null: none
  };
  // The fifth case both applies and reports: its word is refused by the sampler in slot 5 but fits
  // slot 4. In the last case 2 words are 8 bytes against 4 in both slots, yet a single report is
  // expected, naming parameter 1.
  const Case cases[] = {
      {"one word in a value's slot", kOneWordValue, {0x3E800000u}, "rendValue", nullptr},
      {"a texture in a sampler's slot", kTextureSampler, {texHi, texLo, 0, 0}, "diffuseMap1", nullptr},
      {"one word in a sampler's slot", kOneWordSampler, {0x12345678u}, nullptr,
       "parameter 5 (\"diffuseMap1\") is values where its format holds a sampler"},
      {"a texture in a value's slot", kTextureValue, {texHi, texLo, 0, 0}, nullptr,
       "parameter 1 (\"rendValue\") is a sampler where its format holds values"},
      {"one word for a sampler's slot and a value's", kOneWordBoth, {0x3E800000u}, "textureBlendFactor",
       "parameter 5 (\"diffuseMap1\") is values where its format holds a sampler"},
      {"two words for two four-byte slots", kTwoWordsBoth, {1, 2}, nullptr,
       "parameter 1 (\"rendValue\") has 8 bytes where its format holds 4"},
  };
  // Holding the geometry across the loop keeps the defaults pointer valid; otherwise releasing an
  // article could destroy the entity that owns the block.
  auto* g = static_cast<World::StaticGeometryEntity*>(
      assets.Activate<World::StaticGeometryEntity>(Handle(RenderAssets::kGeometry)));
  ASSERT_NE(g, nullptr);
  const u8* defaults = g->builder.rendParamData->At(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools::ModelInstanceRecipe recipe;
    recipe.modelPrototypeID = kMisfitProto;
    recipe.params = {{c.key, c.words}};
    TestSupport::ReportCapture reports;
    ModelInstanceArticle* a = Build(recipe);
    ASSERT_TRUE(a->Valid());
    const Graphics::Renderable* r = a->model.GetRenderable(0);
    const u8* block = r->paramData->At(0);
    const Graphics::ParamFormatTable& formats = r->geom->effect->params[Graphics::EXPOSURE_RENDERABLE];
    const int size = r->geom->effect->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE);
    // The changed bytes are kept as a half-open range. Starting from size and 0 means that a block
    // without differences leaves changedTo at 0, which the check for refused records relies on.
    int changedFrom = size, changedTo = 0;
    for (int i = 0; i < size; ++i)
      if (block[i] != defaults[i]) changedFrom = std::min(changedFrom, i), changedTo = i + 1;
    if (!c.applied) {
      EXPECT_EQ(changedTo, 0) << "byte " << changedFrom << " changed";
    } else {
      // The search has no end test, so the applied name in a case must be one of the effect's
      // renderable formats.
      const Graphics::ParamFormat* slot = formats.formats;
      while (std::strcmp(slot->name, c.applied) != 0) ++slot;
      // The range may be narrower than the slot, since bytes that happen to match are not counted:
      // 0.5 to 0.25 is 0x3F000000 to 0x3E800000, where two of the four bytes differ. Hence bounds
      // rather than equality.
      EXPECT_GE(changedFrom, slot->offset);
      EXPECT_LE(changedTo, slot->offset + std::max<int>(slot->size, sizeof(Graphics::SamplerParam)));
      EXPECT_GT(changedTo, 0) << "the slot took the value";
    }
    size_t reported = 0;
    // Stepping one past each match makes the next search move on; without it the loop would find
    // the same text for ever.
    for (size_t at = 0; (at = reports.text().find("not applied", at)) != std::string::npos; ++at) ++reported;
    EXPECT_EQ(reported, c.report ? 1u : 0u) << reports.text();
    if (c.report) {
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    }
    Release();
  }
  assets.Deactivate(Handle(RenderAssets::kGeometry));
  EXPECT_EQ(Activations(RenderAssets::kTexture), 0);
  EXPECT_EQ(Activations(kMisfitProto), 0);
}

TEST_F(ModelInstanceArticleTest, TheProjectedShadowTakesItsDepthFromTheInstanceThePrototypeOrTen) {
  struct Case {
    float instanceDepth, prototypeDepth, expect;
  };
  // A positive instance depth wins, then a positive prototype depth, then 10. The last case shows
  // that -1 counts as not set, just as 0 does.
  const Case cases[] = {{0, 0, 10}, {0, 4, 4}, {7, 4, 7}, {-1, 0, 10}};
  u64 uid = 0xA200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.shadowMaxDepth = c.prototypeDepth;
    // The uid is raised before use, so each case gets a prototype of its own, 0xA201 to 0xA204,
    // and cannot pick up the depth of an earlier one.
    assets.Add(++uid, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    Tools::ModelInstanceRecipe recipe;
    recipe.modelPrototypeID = uid;
    recipe.shadowMaxDepthOverride = c.instanceDepth;
    ModelInstanceArticle* a = Build(recipe);
    ASSERT_TRUE(a->Valid());
    ASSERT_EQ(a->projectShadowCount, 1);
    EXPECT_EQ(a->projectShadowList[0].shadowCastDepth, c.expect);
    EXPECT_EQ(a->projectShadowList[0].shadowColor.w, 0.88f);
    Release();
  }
}

TEST_F(ModelInstanceArticleTest, OverridesChangeTheShadowButItStaysOneShadow) {
  Tools::SchemaWriter w(Vuva::kShadowSettingsRecord);
  Tools::SchemaWriter::Node root = w.Root();
  // The colour is read from the top byte down: 0xFF gives x = 1 and 0x80 gives y = 128 / 255. The
  // blur radius is chosen below the limit on purpose, to show that it is ignored while its
  // neighbours apply.
  root.Set("shadowColor", static_cast<double>(0xFF804001u)).Set("shadowPriority", 3).Set("shadowBlurRadius", 0.05);
  // Two directions: type 3 along (0, 0.5, 0), type 4.
  std::vector<u8> dirs(32, 0);
  // Each direction takes 16 bytes, with the type in the first byte and the vector from byte 4, so
  // its y lies at byte 8. The values are big-endian, as the asset stores them.
  dirs[0] = 3;
  Platform::StoreBE<float>(&dirs[8], 0.5f);
  dirs[16] = 4;
  root.PointData("multiShadow", dirs);
  assets.Add(0x3600, Util::RTTID_ShadowSettings, w.Finish());
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  recipe.shadowOverrideID[1] = 0x3600;
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  ASSERT_EQ(a->projectShadowCount, 1);
  const Graphics::ProjectShadowData& d = a->projectShadowList[0];
  EXPECT_EQ(d.shadowPriority, 3);
  EXPECT_EQ(d.shadowBlurRadius, 0.0f) << "a radius of 0.1 or less does not override";
  EXPECT_EQ(d.shadowColor.x, 1.0f);
  EXPECT_EQ(d.shadowColor.y, 128 / 255.0f);
  // Two directions were written but one shadow remains, and it carries the first of them.
  EXPECT_EQ(d.shadowDirectionType, 3);
  EXPECT_EQ(d.shadowVec.y, 0.5f);
  Release();
}

TEST_F(ModelInstanceArticleTest, ATextureBlendRunsFromStartToEndAndATimeOfZeroJumpsToTheEnd) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  Graphics::Renderable* r = a->model.GetRenderable(0);
  const u16 factor = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "textureBlendFactor");
  const u16 blendMap = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap1");
  auto* texture = static_cast<World::TextureResourceEntity*>(Handle(RenderAssets::kTexture)->GetEntity());
  World::ModelInstanceArticleTextureBlend& b = a->textureBlend;

  b.StartTextureBlend(0.0f, 0.2f, 0.8f, RenderAssets::kTexture, 0);
  EXPECT_TRUE(b.IsBlendingToTexture(RenderAssets::kTexture));
  // The target texture is bound by the start call itself, before the first update writes a factor.
  EXPECT_EQ(r->paramData->Get<Graphics::Sampler>(blendMap).texture, texture->GetTexture());
  b.UpdateTextureBlend();
  EXPECT_EQ(r->paramData->Get<float>(factor), 0.8f);

  Globals::dt = 0.5f;
  b.StartTextureBlend(2.0f, 0.0f, 1.0f, RenderAssets::kTexture, 0);
  // Each update adds dt / time = 0.5 / 2 = 0.25 of the way. The fifth value repeats 1 to show that
  // the blend stops at its end instead of running past it.
  const float want[5] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float w : want) {
    b.UpdateTextureBlend();
    EXPECT_EQ(r->paramData->Get<float>(factor), w);
  }
  b.ResetTextureBlend();
  EXPECT_EQ(r->paramData->Get<float>(factor), 0.0f);
  EXPECT_FALSE(b.IsBlendingToTexture(RenderAssets::kTexture));
  b.UpdateTextureBlend();
  EXPECT_EQ(r->paramData->Get<float>(factor), 0.0f) << "inactive";
  // Without the diffuse texture nothing changes.
  b.SetTextureParamFromUID(0xBAD, 0, true);
  EXPECT_EQ(b.targetTextureUID, 0u);
  Release();
}

TEST_F(ModelInstanceArticleTest, ASimpleShadowNeedsATextureAndIsSharedByTheRenderables) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  recipe.shadowType = World::eCastSimpleShadow;
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  // The asset's own shadow type decides here, although the caller asks for eCastShadow.
  EXPECT_EQ(ModelInstanceArticle::ShadowCacheKind(*asset, World::eCastShadow), World::eCastSimpleShadow);
  // The shadow cache is carved out of this buffer and the article and its renderable point into
  // it, so the buffer must stay in scope until Release.
  std::vector<u8> room(1024, 0);
  Memory::StackAllocator alloc(room.data(), static_cast<int>(room.size()));
  Graphics::Renderable* r = a->model.GetRenderable(0);
  const u32 maskBefore = r->viewportVisibleMask;

  // Neither the prototype nor the caller names a texture: the cache is given back.
  a->ShadowCacheFill(World::eCastSimpleShadow, 0, alloc, true);
  EXPECT_LT(alloc.Size(), 8) << "nothing but alignment taken";
  EXPECT_EQ(a->simpleShadowCachePtr, nullptr);
  EXPECT_EQ(r->viewportVisibleMask, maskBefore);

  // The texture may already be held through the geometry, so the shadow's reference is measured as
  // a difference and not as a fixed count.
  const int before = Activations(RenderAssets::kTexture);
  a->ShadowCacheFill(World::eCastSimpleShadow, RenderAssets::kTexture, alloc, true);
  ASSERT_NE(a->simpleShadowCachePtr, nullptr);
  EXPECT_EQ(Activations(RenderAssets::kTexture), before + 1) << "the shadow's texture held";
  EXPECT_EQ(r->simpleShadowCachePtr, a->simpleShadowCachePtr);
  EXPECT_EQ(a->simpleShadowCachePtr->shadowColor & 0xFFFFFF00u, 0xFFFFFF00u) << "alpha 0: white";
  EXPECT_NE(r->projectShadowFlags & 0x800, 0u);
  // With a simple shadow the renderable is narrowed to the views in mask 5, still limited by what
  // its block allows; the failed attempt above had left the mask alone.
  EXPECT_EQ(r->viewportVisibleMask, 5u & r->blockVisibleMask);
  Release();
  EXPECT_EQ(Activations(RenderAssets::kTexture), 0) << "the shadow's texture given back with the rest";
}

TEST_F(ModelInstanceArticleTest, AnAssetWithoutPrototypeSizesNothingAndStaysInvalid) {
  Tools::ModelInstanceRecipe recipe;
  record = std::make_unique<Record>(asset, Tools::WriteModelInstance(recipe));
  ModelInstanceArticle::CreateInfo info;
  int total = 5;
  ModelInstanceArticle::GetCreateInfo(info, *asset, nullptr, nullptr, &total, nullptr, nullptr);
  EXPECT_EQ(info.memSize, 0);
  // An alignment of 1 with size 0 is still valid input for a rounding like the one in Build, where
  // a mask made from 0 would not be.
  EXPECT_EQ(info.memAlign, 1);
  EXPECT_EQ(info.protoEnt, nullptr);
  ModelInstanceArticle a;
  // A null address is acceptable because the sizes came out as zero. The article stays invalid,
  // but a joint lookup on it still answers -1.
  a.Create(nullptr, info, *asset, false);
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(a.GetJointNameAliasIndex("Hips"), -1);
}

// UV movement on the fast path: the translation advances by its speed times
// the step and wraps; the scale stays.
TEST_F(ModelInstanceArticleTest, CustomisersApplyTheirMatricesByTheMask) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  recipe.customizers = {{kUVKey, kUV}};
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  ASSERT_EQ(a->model.renderCustomizerCount, 1);
  EXPECT_EQ(Activations(kUV), 1);
  Graphics::Renderable* r = a->model.GetRenderable(0);
  const u16 uvm = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "uvMatrix");
  auto row = [&](int i) {
    std::vector<float> out;
    // The parameter is addressed in bytes, 16 to a row and 4 to a column, so the v translation at
    // row 1, column 2 is at uvm + 16 + 8 = uvm + 24.
    for (int c = 0; c < 4; ++c) out.push_back(r->paramData->Get<float>(static_cast<u16>(uvm + 16 * i + 4 * c)));
    return out;
  };
  a->ApplyRenderCustomizers(0);
  EXPECT_EQ(row(0), (std::vector<float>{0, 0, 0, 0})) << "mask 0 applies nothing";
  a->ApplyRenderCustomizers(~0u);
  // The diagonal holds the scales 2 and 3, and column 2 the translation: u is 0 + 0.25 x 0.5 =
  // 0.125.
  EXPECT_EQ(row(0), (std::vector<float>{2, 0, 0.125f, 0}));
  EXPECT_EQ(row(1), (std::vector<float>{0, 3, 0.125f, 0})) << "0.875 + 0.5 x 0.5 wraps to 0.125";
  a->ApplyRenderCustomizers(~0u);
  // The movement carries on from the stored translation: u goes from 0.125 to 0.25 and v from
  // 0.125 to 0.375, so a second call in the same frame would move the texture twice.
  EXPECT_EQ(row(0)[2], 0.25f);
  EXPECT_EQ(row(1)[2], 0.375f);
  Release();
  EXPECT_EQ(Activations(kUV), 0);
}

int gUVMade = 0;
// Counts the call and passes it on to the real Create, so the customiser behaves as usual while
// the test sees how often it was made.
World::Entity* CountedUVMovement(World::EntityHandleBase* h, void* asset) {
  ++gUVMade;
  return World::UVMovementSettingsEntity::Create(h, asset);
}

// A customiser uid naming a record of another kind is refused before its
// handle is activated: activating it would make an object of that kind (and
// destroy it again at once). The customiser of its kind beside it counts,
// and is made once: its entity is sized while the activation that made it
// holds it (not made, destroyed and made again, its size read from the one
// destroyed).
TEST_F(ModelInstanceArticleTest, CustomisersAreActivatedOnlyAsTheirKindAndMadeOnce) {
  constexpr u64 kOther = 0x3200;
  // A record of a kind whose objects are counted (the dispatcher's row).
  TestSupport::ScopedFix plain(Util::RTTID_Dispatcher, nullptr);
  TestSupport::ScopedCreate counted(Util::RTTID_Dispatcher, &TestSupport::CountedEntity::Create);
  TestSupport::ScopedCreate uvCounted(Util::RTTID_UVMovementSettings, &CountedUVMovement);
  // Both counters are global and outlive a test, so they are cleared before the first activation.
  TestSupport::CountedEntity::ResetCounts();
  gUVMade = 0;
  assets.Add(kOther, Util::RTTID_Dispatcher, std::vector<u8>(32, 0));
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  // The refused customiser comes first under the same key, which shows that it neither stops the
  // one after it nor takes a place in the count.
  recipe.customizers = {{kUVKey, kOther}, {kUVKey, kUV}};
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  EXPECT_EQ(TestSupport::CountedEntity::created, 0) << "the other kind's handle was activated";
  EXPECT_EQ(Activations(kOther), 0);
  EXPECT_EQ(a->model.renderCustomizerCount, 1) << "the UV movement customiser";
  EXPECT_EQ(Activations(kUV), 1);
  EXPECT_EQ(gUVMade, 1);
  Release();
  EXPECT_EQ(Activations(kUV), 0);
}

// The customiser kinds run from UV movement to the draw-to-texture viewport:
// a viewport customiser, the last of them, is activated and counted like
// any other (it makes no instance data), while the model kind after them is
// refused (the prototype itself named as a customiser stays activated once,
// as the prototype).
TEST_F(ModelInstanceArticleTest, TheLastCustomiserKindCountsAndTheKindAfterItIsRefused) {
  constexpr u64 kViewport = 0x3400;
  Tools::SchemaWriter viewport(Vuva::kDTRViewportSettingsRecord);
  assets.Add(kViewport, Util::RTTID_DTRViewportSettings, viewport.Finish());
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = kProto;
  // kAtlasKey is a key the prototype does map, so the second entry is refused for the kind of its
  // record and not for want of a matching parameter.
  recipe.customizers = {{kUVKey, kViewport}, {kAtlasKey, kProto}};
  ModelInstanceArticle* a = Build(recipe);
  ASSERT_TRUE(a->Valid());
  EXPECT_EQ(a->model.renderCustomizerCount, 1) << "the viewport customiser";
  EXPECT_EQ(Activations(kViewport), 1);
  EXPECT_EQ(World::DTRViewportEntity::s_count, 1) << "made once";
  EXPECT_EQ(Activations(kProto), 1) << "as the prototype only";
  Release();
  EXPECT_EQ(Activations(kViewport), 0);
  EXPECT_EQ(World::DTRViewportEntity::s_count, 0);
  EXPECT_EQ(Activations(kProto), 0);
}

TEST(TextureAnimationCells, CellsMapToTheirOffsetsAndFlipsShiftByOneCell) {
  Vuva::TextureAnimationSettings s{};
  s.TextureRows = 4;
  s.TextureColumns = 4;
  World::TextureAnimationSettingsEntity e(nullptr, &s);
  World::TextureAnimationInstanceData d;
  struct Case {
    u32 cell;
    float uFlip, vFlip;
    float u, v, su, sv;
  };
  // Cells count from 1 along the rows, with v measured from the far edge. Cell 6 is index 5, so
  // column 1 and row 1: u = 1/4 and v = 1 - 2/4 = 0.5. A flip negates the scale and moves the
  // offset one cell on: u goes from 0 to 0.25, and v from 0.75 to 1, which is expected as 0.
  const Case cases[] = {
      {1, 1, 1, 0.0f, 0.75f, 0.25f, 0.25f},
      {6, 1, 1, 0.25f, 0.5f, 0.25f, 0.25f},
      {16, 1, 1, 0.75f, 0.0f, 0.25f, 0.25f},
      {1, -1, 1, 0.25f, 0.75f, -0.25f, 0.25f},
      {1, 1, -1, 0.0f, 0.0f, 0.25f, -0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    e.uFlip = c.uFlip;
    e.vFlip = c.vFlip;
    e.SetTextureIndex(d, c.cell);
    EXPECT_EQ(d.currentTextureIndex, c.cell);
    EXPECT_EQ(d.uvMtx.m[0][0], c.su);
    EXPECT_EQ(d.uvMtx.m[0][2], c.u);
    EXPECT_EQ(d.uvMtx.m[1][1], c.sv);
    EXPECT_EQ(d.uvMtx.m[1][2], c.v);
  }
}

// UV movement with both curves: the translation follows the curves; a
// rotation that wraps to within 1e-5 of zero counts as none.
TEST(UVMovementCurves, TranslationFollowsTheCurvesAndATinyRotationIsNone) {
  // Static variables can be used by the lambdas below without being captured. Each curve is a
  // single float, evaluated as that value plus the time.
  static float curveU = 0.25f, curveV = 0.5f;
  World::GradientCurveHooks hooks;
  hooks.find = [](u64 uid) -> const void* { return uid == 1 ? &curveU : uid == 2 ? &curveV : nullptr; };
  hooks.evaluate = [](const void* c, float t) { return *static_cast<const float*>(c) + t; };
  hooks.maxX = [](const void*) { return 1.0f; };
  World::SetGradientCurveHooks(hooks);
  Vuva::UVMovementSettings s{};
  s.InitialScale[0] = s.InitialScale[1] = 1.0f;
  s.InitialDegree = 360.0f;  // wraps to (almost) nothing
  // A speed this high would give 9 x 0.125 = 1.125 in one step, far from the 0.375 the curve
  // gives, so the result shows which of the two was used.
  s.TranslatePerSec[0] = 9.0f;
  s.TranslationCurveU = 1;
  s.TranslationCurveV = 2;
  World::UVMovementSettingsEntity e(nullptr, &s);
  World::UVMovementInstanceData d;
  e.RefreshInstanceData(&d);
  EXPECT_FALSE(d.fastPath);
  d.uvMtxHandle = 0;  // a place, with no renderable to write to
  Globals::dt = 0.125f;
  e.Apply(&d);
  EXPECT_EQ(d.uvMtx.m[0][2], 0.375f) << "0.25 + 0.125 from the curve, not the speed";
  EXPECT_EQ(d.uvMtx.m[1][2], 0.625f);
  EXPECT_EQ(d.uvMtx.m[0][1], 0.0f) << "no rotation";
  EXPECT_EQ(d.uvMtx.m[0][0], 1.0f);
  // The hooks are global, so the default ones are put back for later tests. Refreshing after that
  // must clear the curve pointers, which would otherwise still refer to the old hooks' curves.
  World::SetGradientCurveHooks(World::GradientCurveHooks());
  e.RefreshInstanceData(&d);
  EXPECT_TRUE(d.translationCurveU == nullptr && d.translationCurveV == nullptr);
  Globals::dt = 0.0f;
}

TEST(MovieTextureNames, OnlyRelativeNamesUnderTheMovieFolderAreOpened) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The accepted names are a plain file and one in a subfolder. The 260-character name is longer
  // than the 256-byte buffer it would have to fit in.
  const Case cases[] = {
      {"screen.BIK", true},
      {"sub/screen.BIK", true},
      {"../screen.BIK", false},
      {"sub/../../screen.BIK", false},
      {"/etc/passwd", false},
      {"sub\\screen.BIK", false},
      {"", false},
      {std::string(260, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::ReportCapture reports;
    char path[256];
    EXPECT_EQ(World::MovieTexturePath(c.name.c_str(), path, sizeof path), c.ok);
    if (c.ok) {
      const std::string p(path);
      // The five characters of "/FMV/" come before the name, so for the 10 characters of
      // "screen.BIK" the last 15 of the path are compared; what precedes them is left open.
      EXPECT_EQ(p.substr(p.size() - c.name.size() - 5), "/FMV/" + c.name);
    } else {
      // The buffer is not initialised here, so the empty string has to be written by the refusal
      // itself.
      EXPECT_EQ(path[0], 0);
      EXPECT_TRUE(reports.Has("refused")) << reports.text();
    }
  }
}

TEST(DrawToTextureRegistries, ANinthFrontBufferIsRefused) {
  Vuva::DTRFrontBufferSettings s{};
  std::vector<World::Entity*> made;
  TestSupport::ReportCapture reports;
  // The ninth entity is still made, but the registry has eight places and leaves it out with a
  // report.
  for (int i = 0; i < 9; ++i) made.push_back(World::DTRFrontBufferEntity::Create(nullptr, &s));
  EXPECT_EQ(World::DTRFrontBufferEntity::s_count, 8);
  EXPECT_TRUE(reports.Has("not registered")) << reports.text();
  // Removal fills the gap with the last entry instead of shifting the rest, so the list does not
  // keep its order.
  made[0]->Deactivate();
  EXPECT_EQ(World::DTRFrontBufferEntity::s_count, 7);
  EXPECT_EQ(World::DTRFrontBufferEntity::s_list[0], made[7]) << "the last moves into the freed place";
  // This also deactivates the ninth, which was never registered: seven entries and that one must
  // bring the count to 0, not below it.
  for (std::size_t i = 1; i < made.size(); ++i) made[i]->Deactivate();
  EXPECT_EQ(World::DTRFrontBufferEntity::s_count, 0);
}

}  // namespace
