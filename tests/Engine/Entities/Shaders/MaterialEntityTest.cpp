// Shading entities built from written assets through the entity world:
// generic shaders, effects, render modes and materials, and the parameter
// cargo that loads their parameter blocks and holds their textures.
#include "Engine/Entities/Shaders/MaterialEntity.h"

#include "Engine/Entities/Shaders/EffectEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Schema/Schema.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Platform/BigEndian.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;

// Writes shading assets into a test entity world, activates materials and effects through their
// handles, and checks both the objects built and the activation counts left behind. Activating a
// material pulls in its effect, that effect's shader and the texture its sampler names, so the
// counts show whether each part is held and given back. Each test first calls AddShading, and
// tests that need other assets add them under further uids. Handle looks a uid up in the global
// entity manager. The world is declared before the assets because they are constructed on it and
// must be destroyed first.
class MaterialEntityTest : public ::testing::Test {
 protected:
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  // The handle is dereferenced unchecked, so uid must name an asset that was added to the world.
  int Activations(u64 uid) { return Handle(uid)->rc.count; }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

TEST_F(MaterialEntityTest, AMaterialBuildsItsEffectShaderAndParameterBlock) {
  assets.AddShading();
  auto* m = assets.Activate<World::MaterialEntity>(Handle(RenderAssets::kMaterial));
  ASSERT_NE(m, nullptr);
  const Graphics::Material& mat = m->material;
  EXPECT_TRUE(mat.Attached());
  EXPECT_EQ(mat.originalMatID, 0xA1u);
  EXPECT_EQ(mat.materialFlags & 1, 1) << "bit 0 set on every material made";
  // This recipe gives the material no render mode of its own;
  // RenderModesOfMaterialsAndOfEffectShaders covers one that does.
  EXPECT_EQ(mat.renderMode, nullptr);
  ASSERT_NE(mat.rmode2, nullptr);

  // The effect and its shader, held.
  World::EffectEntity* fx = m->effectEnt.Get();
  ASSERT_NE(fx, nullptr);
  // The material points at the effect inside the entity, so effectEnt has to hold that entity for
  // as long as the material is used.
  EXPECT_EQ(mat.effect, &fx->effect);
  EXPECT_TRUE(fx->effect.Attached());
  ASSERT_EQ(fx->effect.shaderListSize, 1);
  auto* shader = static_cast<Graphics::GenericShader*>(fx->effect.shaderList[0].shader);
  EXPECT_EQ(shader->id, RenderAssets::kShader);
  EXPECT_EQ(fx->effect.shaderList[0].renderMode, shader->GetDefaultRenderMode())
      << "a shader record without a render mode draws with the shader's own";
  // Exactly 1 also shows that building the material activated neither part twice.
  EXPECT_EQ(Activations(RenderAssets::kEffect), 1);
  EXPECT_EQ(Activations(RenderAssets::kShader), 1);

  // The parameter block: the diffuse map's sampler bound to the loaded
  // texture, the colour's four floats at their format's offset.
  const Graphics::Effect& e = fx->effect;
  const u16 diffuse = e.FindParam(Graphics::EXPOSURE_MATERIAL, "diffuseMap");
  const u16 colour = e.FindParam(Graphics::EXPOSURE_MATERIAL, "matColor");
  ASSERT_NE(diffuse, Graphics::kNoParam);
  ASSERT_NE(colour, Graphics::kNoParam);
  auto* texture = static_cast<World::TextureResourceEntity*>(Handle(RenderAssets::kTexture)->GetEntity());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(mat.paramData->Get<Graphics::Sampler>(diffuse).texture, texture->GetTexture());
  // The last of the four floats lies 3 x 4 = 12 bytes past the slot's offset. The block is
  // big-endian, so the value is read through LoadBE.
  EXPECT_EQ(Platform::LoadBE<float>(mat.paramData->At(static_cast<u16>(colour + 12))), 1.0f);
  // Of the two parameters only the sampler counts as a texture; the colour is plain values.
  EXPECT_EQ(m->paramCargo.textureCount, 1);

  // The material's last activation gives everything back.
  assets.Deactivate(Handle(RenderAssets::kMaterial));
  // The image is held by the texture and not by the material directly, so its count shows that the
  // release travels down the whole chain.
  for (u64 uid : {RenderAssets::kEffect, RenderAssets::kShader, RenderAssets::kTexture, RenderAssets::kImage})
    EXPECT_EQ(Activations(uid), 0) << std::hex << uid;
}

// Each parameter must be of the kind its format's slot holds and fit it: a
// texture role takes a sampler slot's word as a texture's address, and a
// value longer than its slot runs into the next one. A material whose
// parameter does not is not made, with a report, and holds nothing.
TEST_F(MaterialEntityTest, AParameterNotOfItsSlotsKindOrSizeLeavesTheMaterialUnmade) {
  using Tools::ParamRecipe;
  struct Case {
    const char* name;
    std::vector<ParamRecipe> params;  // for the formats diffuseMap (a sampler) and matColor (16 bytes)
    const char* report;               // null: made
  };
  // Values are checked by length and not by element type: four floats and sixteen raw bytes both
  // fill matColor's slot. Five floats make 5 x 4 = 20 bytes and would run 4 bytes into whatever
  // follows. The three floats in the first slot are refused for their kind, whatever their length.
  const Case cases[] = {
      {"a sampler and four floats", {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Floats({1, 1, 1, 1})},
       nullptr},
      {"sixteen bytes for the colour", {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Bytes(std::vector<u8>(16, 9))},
       nullptr},
      {"floats in the sampler's slot", {ParamRecipe::Floats({1, 2, 3}), ParamRecipe::Floats({1, 1, 1, 1})},
       "parameter 0 (\"diffuseMap\") is values where its format holds a sampler"},
      {"a sampler in the colour's slot",
       {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Sampler(RenderAssets::kTexture)},
       "parameter 1 (\"matColor\") is a sampler where its format holds values"},
      {"five floats in the colour's sixteen bytes",
       {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Floats({1, 1, 1, 1, 1})},
       "parameter 1 (\"matColor\") has 20 bytes where its format holds 16"},
  };
  assets.AddShading();
  // Incremented before use, so the five cases get uids 0x681 to 0x685 and none meets the asset of
  // another.
  u64 uid = 0x680;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools::MaterialRecipe recipe = RenderAssets::Material(RenderAssets::kTexture);
    recipe.params = c.params;
    assets.Add(++uid, Util::RTTID_Material, Tools::WriteMaterial(recipe));
    // Made anew for each case, so that a report found below belongs to this activation and not to
    // an earlier one.
    TestSupport::ReportCapture reports;
    Handle(uid)->Activate(Util::Referrer(this));
    if (!c.report) {
      EXPECT_NE(Handle(uid)->GetEntity(), nullptr) << reports.text();
    } else {
      EXPECT_EQ(Handle(uid)->GetEntity(), nullptr);
      EXPECT_TRUE(reports.Has("not made")) << reports.text();
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    }
    // Paired with the Activate above, by the same referrer, whether or not an entity was made.
    Handle(uid)->Deactivate(Util::Referrer(this));
    // Checked for made and refused materials alike: a refusal that kept an already activated part
    // would show up here.
    for (u64 held : {RenderAssets::kEffect, RenderAssets::kShader, RenderAssets::kTexture})
      EXPECT_EQ(Activations(held), 0) << std::hex << held;
  }
}

TEST_F(MaterialEntityTest, ASamplerNamingAnUnloadedTextureBindsTheFallbackTexture) {
  assets.AddShading();
  // The fallback is an ordinary asset under a fixed uid and has to be in the world before a
  // material needs it.
  assets.AddFallbackTexture();
  assets.Add(0x601, Util::RTTID_Material, Tools::WriteMaterial(RenderAssets::Material(0xBAD)));
  TestSupport::ReportCapture reports;
  auto* m = assets.Activate<World::MaterialEntity>(Handle(0x601));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->paramCargo.GetTextureEntity(0), nullptr);
  EXPECT_EQ(m->paramCargo.GetTextureEntity(0)->GetAssetID(), World::kFallbackTextureUID);
  const u16 diffuse = m->material.effect->FindParam(Graphics::EXPOSURE_MATERIAL, "diffuseMap");
  // The sampler in the block and the entity held by the cargo must be the same texture, or the
  // block would point at something nothing keeps alive.
  EXPECT_EQ(m->material.paramData->Get<Graphics::Sampler>(diffuse).texture,
            m->paramCargo.GetTextureEntity(0)->GetTexture());
  EXPECT_TRUE(reports.Has("fallback")) << reports.text();
  assets.Deactivate(Handle(0x601));
  // The fallback is counted like any named texture, so it is released with the material.
  EXPECT_EQ(Activations(World::kFallbackTextureUID), 0);
}

TEST_F(MaterialEntityTest, RenderModesOfMaterialsAndOfEffectShaders) {
  assets.AddShading();
  Tools::RenderModeRecipe mode;
  mode.spaceLayer = 2;
  // Negative on purpose: a value widened without its sign would come back as a large positive
  // number.
  mode.sortOrder = -3;
  mode.states = {{1, 2, 0x01020304}};
  assets.Add(RenderAssets::kRenderMode, Util::RTTID_RenderMode, Tools::WriteRenderMode(mode));
  Tools::EffectRecipe fx = RenderAssets::Effect();
  // The same render mode is reached by two paths, through this effect's shader record and through
  // the material's own renderModeID below.
  fx.shaders[0].renderModeID = RenderAssets::kRenderMode;
  assets.Add(0x401, Util::RTTID_Effect, Tools::WriteEffect(fx));
  Tools::MaterialRecipe recipe = RenderAssets::Material(RenderAssets::kTexture);
  recipe.effectID = 0x401;
  recipe.renderModeID = RenderAssets::kRenderMode;
  assets.Add(0x601, Util::RTTID_Material, Tools::WriteMaterial(recipe));

  auto* m = assets.Activate<World::MaterialEntity>(Handle(0x601));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->material.renderMode, nullptr);
  const Graphics::RenderMode& r = *m->material.renderMode;
  EXPECT_EQ(r.spaceLayer, 2);
  EXPECT_EQ(r.sortOrder, -3) << "sign-extended";
  ASSERT_EQ(r.renderStateCount, 1);
  // Both paths end at one RenderMode object, so the pointers can be compared directly.
  EXPECT_EQ(m->effectEnt->effect.shaderList[0].renderMode, &r);
  EXPECT_EQ(Activations(RenderAssets::kRenderMode), 2) << "the material's and the effect shader's";
  assets.Deactivate(Handle(0x601));
  // One deactivation of the material drops both activations: its own, and the effect's when the
  // effect goes with it.
  EXPECT_EQ(Activations(RenderAssets::kRenderMode), 0);
}

TEST_F(MaterialEntityTest, ParametersThatLoadNothingLeaveTheirPlaceUntouched) {
  assets.AddShading();
  Tools::MaterialRecipe recipe = RenderAssets::Material(RenderAssets::kTexture);
  recipe.params[1] = Tools::ParamRecipe::Other(4);
  assets.Add(0x601, Util::RTTID_Material, Tools::WriteMaterial(recipe));
  auto* m = assets.Activate<World::MaterialEntity>(Handle(0x601));
  ASSERT_NE(m, nullptr);
  const u16 colour = m->material.effect->FindParam(Graphics::EXPOSURE_MATERIAL, "matColor");
  // Nothing is written for the replaced parameter, so all 16 bytes of the slot still show the
  // zeroes the block held before loading.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m->material.paramData->At(colour)[i], 0) << i;
  assets.Deactivate(Handle(0x601));
}

// Materials and effects that cannot be made: nothing is held afterwards.
TEST_F(MaterialEntityTest, MissingOrMalformedPartsMakeNoEntity) {
  assets.AddShading();
  Tools::EffectRecipe badPass = RenderAssets::Effect();
  // The effect has a single shader record, as the first test checks, so a pass naming record 3
  // points past the list.
  badPass.passes = {3};
  assets.Add(0x402, Util::RTTID_Effect, Tools::WriteEffect(badPass));
  Tools::EffectRecipe noShader = RenderAssets::Effect();
  // No shader is added under this uid, so the effect fails on a part it depends on.
  noShader.shaders[0].shaderID = 0x3FF;
  assets.Add(0x403, Util::RTTID_Effect, Tools::WriteEffect(noShader));
  Tools::MaterialRecipe noEffect = RenderAssets::Material(RenderAssets::kTexture);
  // Here the missing part is one level up: the material's effect itself.
  noEffect.effectID = 0x4FF;
  assets.Add(0x602, Util::RTTID_Material, Tools::WriteMaterial(noEffect));

  struct Case {
    u64 uid;
    const char* report;
  };
  const Case cases[] = {
      {0x402, "a pass names a shader record that is not there"},
      {0x403, "is not loaded"},
      {0x602, "is not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    TestSupport::ReportCapture reports;
    EntityHandleBase* h = Handle(c.uid);
    h->Activate(Util::Referrer(this));
    EXPECT_EQ(h->GetEntity(), nullptr);
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    h->Deactivate(Util::Referrer(this));
  }
  // The material without an effect still names kTexture, so a texture activated before the failure
  // and then forgotten would be counted here.
  for (u64 uid : {RenderAssets::kShader, RenderAssets::kEffect, RenderAssets::kTexture})
    EXPECT_EQ(Activations(uid), 0) << std::hex << uid;
}

// An effect does not rest on its loader's check that each shader record
// reads formats of its table: fixed up and then given an index past the
// table, the record is refused before any format is read, and nothing is
// held.
TEST_F(MaterialEntityTest, AShaderRecordReadingAFormatPastItsTableRefusesTheEffect) {
  assets.AddShading();
  // Indices 2 and 7 are the first past their tables of two and seven formats; 255 is the largest a
  // u8 can hold.
  struct Case {
    Graphics::ExposureEnum exposure;
    u8 index;  // replaces the record's last index of that exposure
  };
  // The material table has two formats, the renderable one seven.
  for (const Case& c : {Case{Graphics::EXPOSURE_MATERIAL, 2}, Case{Graphics::EXPOSURE_RENDERABLE, 7},
                        Case{Graphics::EXPOSURE_RENDERABLE, 255}}) {
    SCOPED_TRACE(testing::Message() << c.exposure << " " << int{c.index});
    const std::vector<u8> bytes = Tools::WriteEffect(RenderAssets::Effect());
    // Fixing up and spoiling both work in place, so each case gets its own aligned copy.
    TestSupport::Aligned32 copy(bytes);
    ASSERT_TRUE(Schema::Fix(World::kEffectAssetRecord, copy.data, static_cast<u32>(bytes.size()),
                            Platform::AddressToWord(copy.data)));
    auto* asset = reinterpret_cast<World::EffectAsset*>(copy.data);
    // The shader records follow the effect's header directly, so asset + 1 is the first of them.
    auto* shader = reinterpret_cast<World::EffectShaderAsset*>(asset + 1);
    const int n = shader->paramCount[c.exposure];
    // With no index to replace, n - 1 below would fall before the array.
    ASSERT_GT(n, 0);
    // Changed only after Schema::Fix has passed the record; done earlier, the loader's check would
    // meet the bad index first.
    const_cast<u8*>(shader->paramIndices[c.exposure].Get())[n - 1] = c.index;
    TestSupport::ReportCapture reports;
    // Called directly and without a handle, so that only the effect's own check stands between the
    // bad index and the format table.
    EXPECT_EQ(World::EffectEntity::Create(nullptr, asset), nullptr);
    EXPECT_TRUE(reports.Has("a shader record names a parameter format that is not there")) << reports.text();
    EXPECT_EQ(Activations(RenderAssets::kShader), 0);
  }
}

}  // namespace
