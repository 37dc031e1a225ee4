// The drawn UI element kinds for tests: a render rig with the test font and
// immediate prototypes (one whose material's render mode changes the blend
// factor, one whose render mode does not), elements written from their
// declarations by the tools' writer and made by their type rows, and the
// quads they add to the scene read back vertex by vertex.
//
//   class MyTest : public UIKindsTest::KindsFixture {};
//   TEST_F(MyTest, X) {
//     zUIImage* image = Image(0x100, Place().Size(320, 240), kBrightProto);
//     image->DoRender();
//     std::vector<Graphics::Renderable*> quads = Quads();
//   }
#pragma once

#include "Core/x/xJQModel.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xTextHost.h"
#include "Core/Wii/iTextHost.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/UI/Font.h"
#include "Core/x/xFont.h"
#include "Game/UI/zUIBox.h"
#include "Game/UI/zUIGroup.h"
#include "Game/UI/zUIImage.h"
#include "Game/UI/zUIModel.h"
#include "Game/UI/zUIText.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TextFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace UIKindsTest {

using TestSupport::RenderAssets;
using TestSupport::TextAssets;

constexpr u64 kBrightMode = 0x5100, kPlainMode = 0x5101;
constexpr u64 kBrightMaterial = 0x5200, kPlainMaterial = 0x5201;
constexpr u64 kBrightGeometry = 0x5300, kPlainGeometry = 0x5301;
// Prototypes: the font's (no render mode), one with a blend-factor change,
// one with a render mode without it.
constexpr u64 kTextProto = TextAssets::kPrototype, kBrightProto = 0x5400, kPlainProto = 0x5401;

constexpr u32 kImageHash = 0x8D9AB2D0;   // xStrHash("UI_Image")
constexpr u32 kBoxHash = 0x912247E4;     // xStrHash("UI_Box")
constexpr u32 kTextHash = 0x46F1A08C;    // xStrHash("UI_Text")
constexpr u32 kUserStringHash = 0x4940E3DA;  // xStrHash("UI_User_String")
constexpr u32 kGroupHash = 0x6B2E7BE8;       // xStrHash("UI_Group")
constexpr u32 kModelHash = 0xD416EF66;       // xStrHash("UI_Model")

// uids in the console's byte order, for the arrays of a record.
inline std::vector<u8> UidBytes(const std::vector<u64>& uids) {
  TestSupport::RecordBytes b;
  for (u64 u : uids) b.U64(u);
  return b.bytes;
}

// Where an element is authored.
struct Place {
  float x = 0, y = 0, z = 0, w = 100, h = 50;
  u32 flags = eUIFlag_VisibleAtReset;
  u32 color = 0xFFFFFFFF;
  u8 brightness = 0;

  Place& At(float px, float py) { return x = px, y = py, *this; }
  Place& Size(float pw, float ph) { return w = pw, h = ph, *this; }
  Place& Flags(u32 f) { return flags = f, *this; }
  Place& Color(u32 c) { return color = c, *this; }
  Place& Bright(u8 b) { return brightness = b, *this; }
};

inline void WriteHead(Tools::SchemaWriter::Node ui, u64 uid, u32 hash, const Place& p) {
  TestSupport::WriteBase(ui.Embed("base"), uid, hash, 1);
  const float transform[12] = {p.w, 0, 0, p.x, 0, p.h, 0, p.y, 0, 0, 1, p.z};
  for (u32 i = 0; i < 12; ++i) ui.Set("Transform", transform[i], i);
  ui.Set("anchor", Vuva::Center).Set("flags", p.flags).Set("focusType", Vuva::FocusAll).Set("color", p.color);
  ui.Set("brightness", p.brightness);
}

// A record written by the tools' writer, fixed up in place in a store that
// outlives it; null when the fix-up refuses it.
inline const void* FixedRecord(const Schema::Record& record, const std::vector<u8>& bytes,
                               std::deque<std::vector<u8>>& stores) {
  std::vector<u8>& store = stores.emplace_back(bytes.size() + 8, 0);
  u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
  std::memcpy(at, bytes.data(), bytes.size());
  return Schema::Fix(record, at, static_cast<u32>(bytes.size()), Platform::AddressToWord(at)) ? at : nullptr;
}

// A loading screen's record: a slide show, or a Flash screen when movie is set.
struct SlideShow {
  std::vector<u32> videos;  // one per slide, 0 for an image slide
  float delay = 1.0f;
  bool random = false;
  u32 adjust = Vuva::Crop;
  u32 clearColor = 0x204060FF;
  std::vector<u64> elements;
  u64 proto = 0;  // the image slides' prototype
  u64 movie = 0;  // a movie entity's asset
};

inline const Vuva::LoadingScreen* LoadingScreenRecord(const SlideShow& s, std::deque<std::vector<u8>>& stores) {
  Tools::SchemaWriter w(Vuva::kLoadingScreenRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x7E00, 0, 1);
  if (!s.videos.empty()) {
    std::vector<Tools::SchemaWriter::Node> slides = root.Point("elements", static_cast<u32>(s.videos.size()));
    for (std::size_t i = 0; i < s.videos.size(); ++i) {
      slides[i].Embed("ImmediateData").SetU64("immediatePrototypeID", s.proto);
      slides[i].Set("videoID", s.videos[i]);
    }
  }
  if (!s.elements.empty()) root.PointData("uiElements", UidBytes(s.elements));
  root.Set("clearColor", s.clearColor).Set("delay", s.delay).Set("aspectRatioAdjustment", s.adjust);
  root.Set("random", s.random ? 1 : 0).SetU64("scaleformPlayerId", s.movie);
  return static_cast<const Vuva::LoadingScreen*>(FixedRecord(Vuva::kLoadingScreenRecord, w.Finish(), stores));
}


class KindsFixture : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    frameMemory.Start(0x20000);
    StartRender();
    text.AddAll();
    AddPrototype(kBrightMode, kBrightMaterial, kBrightGeometry, kBrightProto, true);
    AddPrototype(kPlainMode, kPlainMaterial, kPlainGeometry, kPlainProto, false);
    xTextSetHost(&host);
    World::xJQModelSetWorldScene(&rig->scene);
    xGameFontCache::ResetCache();
    xtextbox::clear_layout_cache();
    zUIResetStatics();
    zUIForgetDisplayAspect();
    TestSupport::ProbeObject::log.clear();
  }
  void TearDown() override {
    Graphics::SceneGraph::DetachFrameNodes();
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
    active.clear();
    xtextbox::clear_layout_cache();
    xGameFontCache::ResetCache();
    World::xJQModelSetWorldScene(nullptr);
    xTextSetHost(nullptr);
    UI::fontModule->Shutdown(0);
    UI::FontModule::prototypeID = 0;
    text.EndKeptActivations({kBrightProto, kPlainProto});
    zUIResetStatics();
    zUIText::isCJK = false;
    zUIText::HSCALE = zUIText::VSCALE = 1.0f;
    StopRender();
    frameMemory.Stop();
  }

  // A prototype over the text assets' effect whose material has a render
  // mode: with a blend-factor change (value 0) or only a depth-write one.
  void AddPrototype(u64 mode, u64 material, u64 geometry, u64 proto, bool blendFactor) {
    Tools::RenderModeRecipe rm;
    rm.spaceLayer = Graphics::SPACE_LAYER_UI;
    rm.states = {{Graphics::RS_ZWRITE, 1, 0}};
    if (blendFactor) rm.states.push_back({Graphics::RS_BLENDFACTOR, 1, 0});
    assets.Add(mode, Util::RTTID_RenderMode, Tools::WriteRenderMode(rm));
    Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
    m.effectID = TextAssets::kEffect;
    m.renderModeID = mode;
    assets.Add(material, Util::RTTID_Material, Tools::WriteMaterial(m));
    Tools::ImmediateGeometryRecipe g;
    g.materialID = material;
    g.vertexDeclHash = World::kImmediateVertexDeclHash;
    g.geomParams = {Tools::ParamRecipe::Sampler(RenderAssets::kTexture), Tools::ParamRecipe::Bytes({0, 0, 0, 0})};
    g.rendParams = {Tools::ParamRecipe::Floats({1, 0, 0, 0}), Tools::ParamRecipe::Floats({0}),
                    Tools::ParamRecipe::Floats({1, 1, 1, 1})};
    g.streamMap = {0, 1, 2, 3};
    assets.Add(geometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
    assets.Add(proto, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));
  }

  template <class T>
  T* Make(u64 uid, u32 hash, const std::vector<u8>& blob) {
    World::EntityHandleBase* h = world.AddHashed(uid, hash, blob);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return dynamic_cast<T*>(h->GetEntity());
  }

  // An image over a prototype, corners (0, 0)-(1, 1) in white; set up as the
  // UI manager sets it up.
  zUIImage* Image(u64 uid, const Place& p, u64 proto) {
    Tools::SchemaWriter w(Vuva::kUIImageRecord);
    auto root = w.Root();
    WriteHead(root.Embed("ui"), uid, kImageHash, p);
    root.Embed("ImmediateData").SetU64("immediatePrototypeID", proto);
    auto corners = root.Embed("corners");
    const char* names[4] = {"upperLeft", "lowerLeft", "lowerRight", "upperRight"};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
      corners.Embed(names[i]).Set("uCoordinate", uv[i][0]).Set("vCoordinate", uv[i][1]).Set("color", 0xFFFFFFFFu);
    zUIImage* image = Make<zUIImage>(uid, kImageHash, w.Finish());
    if (image) image->DoSetup();
    return image;
  }

  struct BoxRecipe {
    float borderWidth = 16, borderHeight = 16;
    float widthPerUV = 0, heightPerUV = 0, centerWidthPerUV = 0, centerHeightPerUV = 0;
    bool scaleH = false, scaleV = false, scaleCenter = false, stretch = false;
    u32 enabledParts = 0x1FF;  // bit i: part i
    bool plainUV = false;      // each part shows its whole texture upright
  };
  // A box whose nine parts draw through the prototype; part i has the
  // corners u1 = i, v1 = 1, u2 = 2, v2 = 1, u3 = 0, v3 = 0, u4 = 1, v4 = 0.
  zUIBox* Box(u64 uid, const Place& p, u64 proto, const BoxRecipe& r) {
    Tools::SchemaWriter w(Vuva::kUIBoxRecord);
    auto root = w.Root();
    WriteHead(root.Embed("ui"), uid, kBoxHash, p);
    const char* parts[9] = {"cornerUL", "cornerUR", "cornerLL", "cornerLR", "sideL",
                            "sideR",    "sideT",    "sideB",    "center"};
    for (int i = 0; i < 9; ++i) {
      auto part = root.Embed(parts[i]);
      part.Embed("ImmediateData").SetU64("immediatePrototypeID", proto);
      if (r.plainUV)
        part.Set("u1", 0).Set("v1", 1).Set("u2", 1).Set("v2", 1).Set("u3", 0).Set("v3", 0).Set("u4", 1).Set("v4", 0);
      else
        part.Set("u1", 1).Set("v1", 1).Set("u2", 2).Set("v2", 1).Set("u3", 0).Set("v3", 0).Set("u4", 1).Set("v4", 0);
      part.Set("enabled", (r.enabledParts >> i) & 1);
    }
    root.Set("borderWidth", r.borderWidth).Set("borderHeight", r.borderHeight).Set("widthPerUV", r.widthPerUV);
    root.Set("heightPerUV", r.heightPerUV).Set("centerWidthPerUV", r.centerWidthPerUV);
    root.Set("centerHeightPerUV", r.centerHeightPerUV).Set("scaleHSideUV", r.scaleH ? 1 : 0);
    root.Set("scaleVSideUV", r.scaleV ? 1 : 0).Set("scaleCenterUV", r.scaleCenter ? 1 : 0);
    root.Set("stretchUVsOnMotionScale", r.stretch ? 1 : 0);
    return Make<zUIBox>(uid, kBoxHash, w.Finish());
  }

  // A model element over no loaded prototype (a model without a render
  // side), with an animation list uid (0: none).
  zUIModel* Model(u64 uid, const Place& p, u64 prototype, u64 animList) {
    Tools::SchemaWriter w(Vuva::kUIModelRecord);
    auto root = w.Root();
    WriteHead(root.Embed("ui"), uid, kModelHash, p);
    root.Embed("ModelInstance").SetU64("modelPrototypeID", prototype);
    root.SetU64("animationList", animList);
    return Make<zUIModel>(uid, kModelHash, w.Finish());
  }

  struct TextRecipe {
    u32 text = 0;  // string id
    u8 fontSizeW = 32, fontSizeH = 36, fontSpacingX = 40;
    u8 flags = 0;
    u8 justifyX = 0, justifyY = 0;
    u8 insetTop = 0, insetLeft = 0, insetRight = 0, insetBottom = 0;
    u8 hardMax = 8, softMax = 3;  // user strings
    std::vector<TestSupport::LinkRecipe> links;
  };
  void WriteText(Tools::SchemaWriter::Node root, const TextRecipe& r) {
    auto t = root.Embed("t");
    t.Set("text", r.text).Set("fontSizeW", r.fontSizeW).Set("fontSizeH", r.fontSizeH);
    t.Set("fontSpacingX", r.fontSpacingX).Set("textFlags", r.flags);
    t.Set("justifyX", r.justifyX).Set("justifyY", r.justifyY).Set("textBoxInsetTop", r.insetTop);
    t.Set("textBoxInsetLeft", r.insetLeft).Set("textBoxInsetRight", r.insetRight);
    t.Set("textBoxInsetBottom", r.insetBottom);
  }
  zUIText* Text(u64 uid, const Place& p, const TextRecipe& r) {
    Tools::SchemaWriter w(Vuva::kUITextRecord);
    auto root = w.Root();
    WriteHead(root.Embed("ui"), uid, kTextHash, p);
    WriteText(root, r);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    return Make<zUIText>(uid, kTextHash, w.Finish());
  }
  zUIUserString* UserString(u64 uid, const Place& p, const TextRecipe& r) {
    Tools::SchemaWriter w(Vuva::kUIUserStringRecord);
    auto root = w.Root();
    WriteHead(root.Embed("ui"), uid, kUserStringHash, p);
    WriteText(root, r);
    root.Set("hardMaxChars", r.hardMax).Set("softMaxChars", r.softMax);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    return Make<zUIUserString>(uid, kUserStringHash, w.Finish());
  }
  zUIGroup* Group(u64 uid, const std::vector<u64>& widgets, const std::vector<u64>& activations,
                  const std::vector<u64>& deactivations, bool random = false) {
    Tools::SchemaWriter w(Vuva::kUIGroupRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kGroupHash, 1);
    if (!widgets.empty()) root.PointData("widgets", UidBytes(widgets));
    if (!activations.empty()) root.PointData("activations", UidBytes(activations));
    if (!deactivations.empty()) root.PointData("deactivations", UidBytes(deactivations));
    root.Set("random", random ? 1 : 0);
    zUIGroup* g = Make<zUIGroup>(uid, kGroupHash, w.Finish());
    if (g) zUIGroupSetup(g);
    return g;
  }
  // A probe object: what reaches it is in TestSupport::ProbeObject::log.
  TestSupport::ProbeObject* Probe(u64 uid) {
    return Make<TestSupport::ProbeObject>(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {}));
  }

  // The quads in the scene now.
  std::vector<Graphics::Renderable*> Quads() { return TestSupport::RenderablesIn(rig->scene); }
  // Corner i of a quad (0 lower-left, 1 upper-left, 2 lower-right, 3
  // upper-right); the quad lies upper-left, lower-left, lower-right,
  // upper-right in memory.
  static const Vuva::ImmediateVertex& Vertex(const Graphics::Renderable* r, int i) {
    constexpr int kAt[4] = {1, 0, 2, 3};
    return reinterpret_cast<const Vuva::ImmediateVertex*>(r->geom->vertexBuffers[0].handle)[kAt[i]];
  }
  static void EndFrame() {
    Graphics::SceneGraph::DetachFrameNodes();
    Memory::updateFrameAllocator.Reset();
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  TextAssets text{assets};
  TestSupport::FrameMemory frameMemory;
  TestSupport::NamedTextHost host;
  std::vector<World::EntityHandleBase*> active;
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &TestSupport::ProbeObject::Create};
};

}  // namespace UIKindsTest
