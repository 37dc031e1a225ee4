// Text boxes written by the tools and loaded fixed up: their text by id
// (kept, replaced, extended, emptied), the 16-segment limit, the active list
// they join and leave by event, and the reset back to the record's text.
#include "Game/UI/ztextbox.h"

#include "Core/x/xEvent.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/UI/Strings.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Text ids 1 to 3 have strings; any other has none.
const char* TestStrings(unsigned int id, unsigned int* length) {
  // Ids count from 1 and the table from 0, so id 2 gives kTexts[1], "Pull". Ids 0 and 4 upwards
  // get null, and length is then left unwritten.
  static const char* const kTexts[] = {"Push", "Pull", "Breathe"};
  if (id < 1 || id > 3) return nullptr;
  if (length) *length = static_cast<unsigned int>(std::string(kTexts[id - 1]).size());
  return kTexts[id - 1];
}

const u32 kSetText = xStrHash("SetText");
const u32 kAddText = xStrHash("AddText");
const u32 kClearText = xStrHash("ClearText");
const u32 kBackdropOn = xStrHash("FontBackdropOn");
const u32 kBackdropOff = xStrHash("FontBackdropOff");

// SetUp installs the string lookup and empties the active list before a test builds its boxes. Box
// writes a record and activates it, Send delivers events, and Text and ActiveList copy out the
// state to compare.
class TextBoxTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // Has to come before the first Box call: a box already holds its record's text when Box
    // returns, looked up by id.
    IO::SetFindStringByHashFunction(&TestStrings);
    ztextbox::init();
  }
  void TearDown() override {
    // head is static and outlives the test, so a box left visible would still be reachable through
    // it once its world is gone.
    ztextbox::head = nullptr;
    VQStrings::RegisterLookups();
    ObjectWorld::TearDown();
  }

  // Passing text 0 makes a box with no initial text. The result can be null, so callers assert on
  // it before use.
  ztextbox* Box(u64 uid, u32 text, const std::vector<TestSupport::LinkRecipe>& links = {}) {
    Tools::SchemaWriter w(Vuva::ktext_boxRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_text_box].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
    root.Set("text", text).Set("font", 7).Set("color", 0xFF8000FFu);
    root.Embed("bounds").Set("x", 0.25).Set("y", 0.5).Set("w", 0.5).Set("h", 0.125);
    root.Set("shadowColor", 0x000000C0u).Set("shadowOffsetX", 2).Set("shadowOffsetY", -3);
    root.Embed("backdrop").Set("borderWidth", 4);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
    return Activate<ztextbox>(Insert(uid, hash, w.Finish()));
  }
  // Copies the strings, so a result stays as it was when later events change the segments.
  static Strings Text(const ztextbox* b) { return Strings(b->segments, b->segments + b->segments_size); }
  // Lists the ids in decimal from head to tail: box 0x401 reads "1025". The back links are checked
  // on the way, with EXPECT because gtest's ASSERT macros need a function returning void.
  static Strings ActiveList() {
    Strings out;
    for (ztextbox* b = ztextbox::head; b; b = b->next) {
      out.push_back(std::to_string(b->id));
      if (b->next) {
        EXPECT_EQ(b->next->prev, b);
      }
    }
    if (ztextbox::head) {
      EXPECT_EQ(ztextbox::head->prev, nullptr);
    }
    return out;
  }
  // Each word takes 4 bytes, the second at offset 4. An empty list sends a null block, which
  // differs from {0}, a block holding id 0. The block lives only until Send returns.
  static void Send(ztextbox* b, u32 event, std::initializer_list<u32> words = {}) {
    Vuva::EventAny p(static_cast<u32>(4 * words.size()));
    u32 at = 0;
    for (u32 w : words) p.SetU32(4 * at++, w);
    zEntEvent(b, event, words.size() ? &p : nullptr);
  }
};

TEST_F(TextBoxTest, TheRecordLoadsFixedUpWithItsLinksAndResetsToItsText) {
  ztextbox* b = Box(0x100, 2, {TestSupport::LinkRecipe(xStrHash("Explode"), eEvent_Invisible, 0x100)});
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->asset->bounds.w, 0.5f);
  EXPECT_EQ(static_cast<u32>(b->asset->color), 0xFF8000FFu);
  EXPECT_FLOAT_EQ(b->asset->backdrop.borderWidth, 4.0f);
  ASSERT_EQ(static_cast<u32>(b->asset->EventLinksNew.EventLinksArray.count), 1u) << "the links follow the record";
  EXPECT_EQ(Text(b), Strings{"Pull"});
  // A new box has work pending and its backdrop on, but it joins the list only when an event makes
  // it visible.
  EXPECT_TRUE(b->has(ztextbox::flag_dirty) && b->has(ztextbox::flag_show_backdrop));
  EXPECT_FALSE(b->has(ztextbox::flag_active));
  EXPECT_EQ(b->tb.font.shadowColor.rgba, 0x000000C0u);
  EXPECT_FLOAT_EQ(b->tb.font.shadowOffsetY, -3.0f);
  EXPECT_EQ(b->tb.context, b);
  EXPECT_EQ(b->tb.texts_size, 1u) << "the layout state sees the segments";

  // Text, backdrop and list membership all move away from the loaded state here, so the reset
  // below has each of them to undo.
  Send(b, kAddText, {3});
  Send(b, kBackdropOff);
  zEntEvent(b, eEvent_Visible);
  EXPECT_EQ(ActiveList(), Strings{"256"});
  Send(b, ztextbox::kEventResetAlias);
  EXPECT_EQ(Text(b), Strings{"Pull"});
  EXPECT_TRUE(b->has(ztextbox::flag_show_backdrop));
  EXPECT_EQ(ActiveList(), Strings{}) << "a reset switches the box off";
}

TEST_F(TextBoxTest, EventsChangeTheTextAndUnknownIdsEmptyIt) {
  ztextbox* b = Box(0x200, 1);
  ASSERT_NE(b, nullptr);
  struct Row {
    const char* what;
    u32 event;
    std::vector<u32> words;  // none: no parameter block
    Strings after;
  };
  // The rows run in order on one box, and each expected text builds on the row before: "Breathe"
  // is appended to the "Pull" set one row earlier. Moving or inserting a row changes what the
  // later ones must expect.
  const Row rows[] = {
      {"Visible with id 0 keeps the text", eEvent_Visible, {0}, {"Push"}},
      {"Visible with an id replaces it", eEvent_Visible, {2}, {"Pull"}},
      {"AddText appends", kAddText, {3}, {"Pull", "Breathe"}},
      {"AddText of an unknown id adds nothing", kAddText, {9}, {"Pull", "Breathe"}},
      {"SetText without parameters changes nothing", kSetText, {}, {"Pull", "Breathe"}},
      {"AddText without parameters changes nothing", kAddText, {}, {"Pull", "Breathe"}},
      {"SetText replaces", kSetText, {1}, {"Push"}},
      {"SetText of an unknown id empties the box", kSetText, {42}, {}},
      {"SetText of id 0 does nothing", kSetText, {0}, {}},
      {"ClearText empties", kClearText, {}, {}},
      {"an unknown event is ignored", xStrHash("Explode"), {2}, {}},
  };
  for (const Row& r : rows) {
    b->flag &= ~ztextbox::flag_dirty;
    Vuva::EventAny p(static_cast<u32>(4 * r.words.size()));
    for (std::size_t i = 0; i < r.words.size(); ++i) p.SetU32(static_cast<u32>(4 * i), r.words[i]);
    // A row without words passes null, not the zero-sized block made above.
    zEntEvent(b, r.event, r.words.empty() ? nullptr : &p);
    EXPECT_EQ(Text(b), r.after) << r.what;
  }
  // Off goes first because the box starts with its backdrop on; both events then make a real
  // change.
  Send(b, kBackdropOff);
  EXPECT_FALSE(b->has(ztextbox::flag_show_backdrop));
  Send(b, kBackdropOn);
  EXPECT_TRUE(b->has(ztextbox::flag_show_backdrop));
}

TEST_F(TextBoxTest, ASeventeenthSegmentIsRefused) {
  ztextbox* b = Box(0x300, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->segments_size, 0u) << "text id 0: no initial text";
  // Must exist before the loop, since the report comes from the last of the 17 sends.
  TestSupport::ReportCapture reports;
  for (int i = 0; i < 17; ++i) Send(b, kAddText, {1});
  EXPECT_EQ(b->segments_size, 16u);
  // The layout state's count has to stay equal to the box's own at the limit too.
  EXPECT_EQ(b->tb.texts_size, 16u);
  EXPECT_NE(reports.text().find("16 segments"), std::string::npos);
  // The cast makes the argument a null string, not a text id. It arrives while all 16 segments are
  // taken.
  b->add_text(static_cast<const char*>(nullptr));
  b->set_text("Hold");
  EXPECT_EQ(Text(b), Strings{"Hold"}) << "room again once the text is replaced";
}

TEST_F(TextBoxTest, TheActiveListTakesEachBoxOnceNewestFirst) {
  ztextbox* a = Box(0x401, 1);
  ztextbox* b = Box(0x402, 1);
  ztextbox* c = Box(0x403, 1);
  ASSERT_TRUE(a && b && c);
  // Each newcomer goes in at the head, giving c, b, a. The second event for b neither duplicates
  // it nor moves it to the front.
  for (ztextbox* x : {a, b, c, b}) zEntEvent(x, eEvent_Visible);
  EXPECT_EQ(ActiveList(), (Strings{"1027", "1026", "1025"})) << "b twice: inserted once";
  zEntEvent(c, eEvent_Invisible);
  EXPECT_EQ(ActiveList(), (Strings{"1026", "1025"})) << "the head's next becomes the head";
  zEntEvent(c, eEvent_Invisible);
  EXPECT_EQ(ActiveList(), (Strings{"1026", "1025"})) << "an inactive box changes nothing";
  // c returns at the head, which leaves b between c and a for the next removal.
  zEntEvent(c, eEvent_Visible);
  zEntEvent(b, eEvent_Invisible);
  EXPECT_EQ(ActiveList(), (Strings{"1027", "1025"})) << "from the middle";
  zEntEvent(a, eEvent_Invisible);
  EXPECT_EQ(ActiveList(), Strings{"1027"}) << "from the tail";
  // a was the tail before; coming back it goes in ahead of c.
  zEntEvent(a, eEvent_Visible);
  EXPECT_EQ(ActiveList(), (Strings{"1025", "1027"}));

  // A box that goes away leaves the list.
  Deactivate(c->GetHandle());
  // c was the tail, so a alone remains, and init below still has an entry to drop.
  EXPECT_EQ(ActiveList(), Strings{"1025"});
  ztextbox::init();
  EXPECT_EQ(ActiveList(), Strings{}) << "a new scene starts with none";
}

// A plain TEST with no object world: init alone has to register the tag.
TEST(TextBoxTags, TheBlahblahTagIsRegisteredAndConsumesItself) {
  ztextbox::init();
  // The 8 is the length of "blahblah", given explicitly with the pointer.
  const xtextbox::tag_type* t = xtextbox::find_format_tag(substr{"blahblah", 8});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->parse_tag, nullptr);
  // Starts zeroed, so the checks below hold only if parse_tag leaves flag and context at zero and
  // null.
  xtextbox::jot j{};
  t->parse_tag(j, xtextbox{}, xtextbox{}, xtextbox::split_tag{});
  EXPECT_EQ(j.flag, 0) << "nothing is inserted";
  EXPECT_EQ(j.context, nullptr);
}

}  // namespace
