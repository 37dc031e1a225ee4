// UI elements for tests: a kind of element whose record is the UI head and
// its links, that logs what it handles, draws and updates; motions written
// from their declaration; and a fixture in which both load as scripted
// objects (the element borrows the "UI Image" row of the type table).
//
//   class MyTest : public UITest::Fixture {};
//   TEST_F(MyTest, X) {
//     UITest::Element* e = Make(0x100, UITest::Recipe().Flags(eUIFlag_VisibleAtReset));
//     const Vuva::UI_Motion* m = Motion(0x200, 1.0f, {UITest::Move(0, 1, 100, 0)});
//     e->RunMotion(m, false, false);
//   }
#pragma once

#include "Engine/Util/RTTID.h"
#include "Game/UI/zUI.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UITest {

struct ElementAsset {
  Vuva::zUI ui;
  Vuva::LinkAsset EventLinksNew;
};
// Pins the layout that the field table below describes, so a change in the size of either part
// stops the build instead of moving the links unnoticed.
static_assert(sizeof(ElementAsset) == 176);

inline constexpr Schema::Field kElementFields[] = {
    SCHEMA_EMBED(ElementAsset, ui, Vuva::kzUIRecord),
    SCHEMA_EMBED(ElementAsset, EventLinksNew, Vuva::kLinkAssetRecord),
};
inline constexpr Schema::Record kElementRecord = SCHEMA_RECORD(ElementAsset, "UI_Image", kElementFields, 8);

constexpr u32 kElementHash = 0x8D9AB2D0;  // xStrHash("UI_Image")
constexpr u32 kMotionHash = 0x89E268DD;   // xStrHash("UI_Motion")

// What the elements did, in order: "render <id>", "update <id>", "setup <id>".
inline std::vector<std::string> actions;
// What elements handled: (receiver id, event, sender id).
struct Handled {
  u64 to;
  u32 event;
  u64 from;
};
// Like actions, one log shared by all elements and by every source that includes this header. It
// grows until Fixture::SetUp clears it.
inline std::vector<Handled> handled;

class Element : public zUI {
 public:
  using zUI::zUI;
  // Reached through the type row that the fixture's elementCreate redirects. The blob is a whole
  // ElementAsset, but zUI_Init is given only its UI head; DoInit finds the links from there.
  static World::Entity* Create(World::EntityHandleBase* h, void* asset) {
    auto* e = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Element(h);
    zUI_Init(e, &static_cast<const ElementAsset*>(asset)->ui);
    return e;
  }
  // A sortKey of 0 means unset and falls back to the id, so a test cannot ask for the key 0
  // itself.
  u64 GetSortKey() override { return sortKey ? sortKey : id; }
  void DoInit() override {
    zUI::DoInit();
    // The cast from the UI head back to the whole record holds only because ui is the first member
    // of ElementAsset.
    linkArray = &reinterpret_cast<const ElementAsset*>(asset)->EventLinksNew;
  }
  // Setup and rendering stop at the log and leave out the base's work, while DoUpdate and
  // DoHandleEvent log and then run the base's.
  void DoSetup() override { actions.push_back("setup " + std::to_string(id)); }
  void DoRender() override { actions.push_back("render " + std::to_string(id)); }
  void DoUpdate(float dt) override {
    actions.push_back("update " + std::to_string(id));
    zUI::DoUpdate(dt);
  }
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override {
    // Logged before the base handles it, so events that the base sends on to elements in turn
    // stand after the one that caused them. A missing sender is logged as 0.
    handled.push_back({id, event, from ? from->id : 0});
    zUI::DoHandleEvent(from, event, params);
  }

  u64 sortKey = 0;
};

// An element's authored record.
struct Recipe {
  u32 flags = 0;
  u32 anchor = Vuva::Center;
  float x = 0, y = 0, z = 0, w = 100, h = 50;
  u32 color = 0xFFFFFFFF;
  u32 focusType = Vuva::FocusAll;
  u64 up = 0, down = 0, left = 0, right = 0;
  u64 selectedMotion = 0, unselectedMotion = 0;
  std::vector<TestSupport::LinkRecipe> links;

  // Each setter assigns and returns the recipe itself, so calls chain in one expression. Fields
  // without a setter, such as right or selectedMotion, are assigned directly.
  Recipe& Flags(u32 f) { return flags = f, *this; }
  Recipe& Anchor(u32 a) { return anchor = a, *this; }
  // Leaving out pz sets z back to 0, even if it was set before.
  Recipe& At(float px, float py, float pz = 0) { return x = px, y = py, z = pz, *this; }
  Recipe& Color(u32 c) { return color = c, *this; }
  Recipe& Down(u64 uid) { return down = uid, *this; }
  Recipe& Up(u64 uid) { return up = uid, *this; }
  Recipe& Left(u64 uid) { return left = uid, *this; }
  Recipe& Links(std::vector<TestSupport::LinkRecipe> l) { return links = std::move(l), *this; }
};

// One motion command.
struct Command {
  u32 type;
  float start, end, accel = 0, decel = 0;
  // May be shorter than the union: Motion fills it up with zeros to 20 bytes.
  std::vector<u8> data;  // the 20-byte union, big-endian
  bool enabled = true;
};
inline Command Move(float start, float end, float dx, float dy, float accel = 0, float decel = 0) {
  return {Vuva::UIMotionCommandAsset::Move, start, end, accel, decel, TestSupport::RecordBytes().F32(dx).F32(dy)};
}
// Two bytes, from then to: Opacity(0, 1, 255, 0) holds FF 00, and Motion adds 18 zero bytes.
inline Command Opacity(float start, float end, u8 from, u8 to) {
  return {Vuva::UIMotionCommandAsset::Opacity, start, end, 0, 0, TestSupport::RecordBytes().U8(from).U8(to)};
}
inline Command Show(float start, float end, bool on) {
  return {Vuva::UIMotionCommandAsset::Visibility, start, end, 0, 0, TestSupport::RecordBytes().U8(on ? 1 : 0)};
}

class Fixture : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // The logs are globals and outlive a fixture, so without this a test would also see what the
    // elements of the previous one did.
    actions.clear();
    handled.clear();
    zUIResetStatics();
  }
  void TearDown() override {
    // The UI's statics are reset while the world still stands, before its objects go.
    zUIResetStatics();
    ObjectWorld::TearDown();
  }

  Element* Make(u64 uid, const Recipe& r = {}) {
    Tools::SchemaWriter w(kElementRecord);
    auto root = w.Root();
    auto ui = root.Embed("ui");
    TestSupport::WriteBase(ui.Embed("base"), uid, kElementHash, 1);
    // Three rows of four: the size lies on the diagonal (entries 0 and 5) and the position ends
    // each row (entries 3, 7 and 11). The default recipe gives 100 at 0, 50 at 5, 1 at 10 and
    // zeros elsewhere.
    const float transform[12] = {r.w, 0, 0, r.x, 0, r.h, 0, r.y, 0, 0, 1, r.z};
    for (u32 i = 0; i < 12; ++i) ui.Set("Transform", transform[i], i);
    ui.Set("anchor", r.anchor).Set("flags", r.flags).Set("focusType", r.focusType).Set("color", r.color);
    ui.SetU64("autoMenuUp", r.up).SetU64("autoMenuDown", r.down).SetU64("autoMenuLeft", r.left);
    ui.SetU64("autoMenuRight", r.right);
    ui.SetU64("selectedMotion", r.selectedMotion).SetU64("unselectedMotion", r.unselectedMotion);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    return Activate<Element>(Insert(uid, kElementHash, w.Finish()));
  }

  // Unlike Make, this inserts the object without an Activate call and returns its blob, ready for
  // RunMotion. The pointer leads into the handle's data, so it must not be used after the world is
  // torn down.
  const Vuva::UI_Motion* Motion(u64 uid, float total, const std::vector<Command>& cmds, float loopTime = 0,
                                bool in = false, bool lockInput = false, u16 parameterType = 0, u64 widget = 0) {
    Tools::SchemaWriter w(Vuva::kUIMotionRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kMotionHash, 1);
    // cmdCount and the number of command nodes below both come from cmds.size(), so they agree,
    // also for an empty list.
    root.Set("cmdCount", static_cast<double>(cmds.size())).Set("in", in ? 1 : 0).Set("totalTime", total);
    root.Set("loopTime", loopTime).Set("lockInput", lockInput ? 1 : 0).Set("parameterType", parameterType);
    root.SetU64("parameterWidget", widget).Set("cmdSize", 44);
    std::vector<Tools::SchemaWriter::Node> nodes = root.Follow("commands", static_cast<u32>(cmds.size()));
    for (std::size_t i = 0; i < cmds.size(); ++i) {
      const Command& c = cmds[i];
      // A copy, since the commands are const. The resize matters because SetBytes is told to take
      // 20 bytes, and a Move supplies only 8.
      std::vector<u8> data = c.data;
      data.resize(20);
      nodes[i].Set("type", c.type).Set("startTime", c.start).Set("endTime", c.end).Set("accelTime", c.accel);
      nodes[i].Set("decelTime", c.decel).Set("enabled", c.enabled ? 1 : 0).SetBytes("data", data.data(), 20);
    }
    World::EntityHandleBase* h = Insert(uid, kMotionHash, w.Finish());
    // EXPECT does not leave the function, so the lines below must cope with a null handle
    // themselves; the caller then gets null.
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(h ? h->typeID : 0u, Util::RTTID_UI_Motion) << "the motion's row took the blob";
    return h ? static_cast<const Vuva::UI_Motion*>(h->BlobData()) : nullptr;
  }

  // The events an element handled, in order, as "event<-sender".
  static std::vector<u32> EventsOf(u64 uid) {
    // Filters the shared log by receiver and keeps the event numbers alone; the senders stay in
    // handled.
    std::vector<u32> out;
    for (const Handled& h : handled)
      if (h.to == uid) out.push_back(h.event);
    return out;
  }

  // The two overrides belong together: the first fixes a UI_Image blob up by the ElementAsset
  // layout, the second builds an Element from it. As members they are in place before SetUp and
  // last until after TearDown.
  TestSupport::ScopedFix elementFix{Util::RTTID_UI_Image, &Schema::FixRoutine<kElementRecord>};
  TestSupport::ScopedCreate elementCreate{Util::RTTID_UI_Image, &Element::Create};
};

}  // namespace UITest
