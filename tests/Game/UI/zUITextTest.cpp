// Text elements: the text box a text sets up (font sizes, spacing, bounds,
// justification), the language scales of Japanese and Greek, shrinking to
// fit, the Korean colour patch, pointing a text at strings by event, and the
// user string typed one character at a time.
#include "Core/x/xstransvc.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/UI/Strings.h"
#include "Game/UI/ztextbox.h"
#include "tests/Game/UI/UIKindsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace ui_text_test {

using namespace UIKindsTest;
using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;

// Builds text elements, typed user strings and placed text boxes from small recipes, drives them
// by update, event or draw call, and checks the state they end in. Strings come from gStrings
// through FindString, which SetUp hands to the engine, so ids 1 to 4 mean the same in each test.
// The language code is shared state too: zUITextInitSystem reads it, and so does the making of a
// text, so a test sets it before either. What a user string sends is read from a probe's log, and
// what is drawn from the frame's quads.
std::map<u32, std::string> gStrings;
// An id without an entry gives null and leaves length untouched; length itself may be null. The
// pointer returned is into the map's own string, so it holds until SetUp assigns the map again;
// adding an entry does not move the others.
const char* FindString(unsigned id, unsigned* length) {
  auto it = gStrings.find(id);
  if (it == gStrings.end()) return nullptr;
  if (length) *length = static_cast<unsigned>(it->second.size());
  return it->second.c_str();
}

class UITextTest : public KindsFixture {
 protected:
  void SetUp() override {
    KindsFixture::SetUp();
    // Strings 3 and 4 start with an x because a user string drops the first character of a string
    // it is given, while a plain text shows it.
    gStrings = {{1, "AB A"}, {2, "BA"}, {3, "xWORD"}, {4, "xTOOLONGFORIT"}};
    IO::SetFindStringByHashFunction(&FindString);
    // Comes before the zUITextInitSystem calls of the tests, so those that keep this language get
    // a font scale of 1, on which their 32 / 1280 widths rest.
    xSTSetLocalizationCode("EN_US");
  }
  void TearDown() override {
    // The code and the lookup were set through free functions and do not go away with the fixture,
    // so both are replaced while the base fixture is still up.
    xSTSetLocalizationCode("US");
    VQStrings::RegisterLookups();
    KindsFixture::TearDown();
  }
};

// The language is set, the text system initialised again and a new text made, in that order,
// because the initialisation turns the code into the font scale and isCJK. For Japanese the
// authored 32 by 36 font gives a width of 32 x 0.8 / 1280 = 0.02 and a height of 36 x 0.8 / 720 =
// 0.04.
TEST_F(UITextTest, TheLanguageScalesFontsForJapaneseAndGreekWithoutExtraSpace) {
  struct Case {
    const char* name;
    const char* language;  // the localisation code
    float scale;
    // True for Greek as well; in the checks below it decides that no extra space is put between
    // letters.
    bool cjk;
  };
  const Case cases[] = {
      {"Japanese", "JA", 0.8f, true},
      {"a Japanese variant", "JA_JP", 0.8f, true},
      {"Greek", "GR", 0.9f, true},
      {"English", "EN_US", 1.0f, false},
  };
  // Counted up before use, so every case makes its text under a uid of its own.
  u64 uid = 0x7500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xSTSetLocalizationCode(c.language);
    zUITextInitSystem();
    EXPECT_EQ(zUIText::isCJK, c.cjk);
    TextRecipe r;
    r.text = 1;
    zUIText* t = Text(++uid, Place().At(0, 0).Size(400, 100), r);
    ASSERT_NE(t, nullptr);
    t->DoUpdate(0.0f);
    EXPECT_STREQ(t->text, "AB A") << "looked up in the first update";
    EXPECT_FALSE(t->dirty);
    EXPECT_FLOAT_EQ(t->tb.font.width, 32.0f * c.scale / 1280.0f);
    EXPECT_FLOAT_EQ(t->tb.font.height, 36.0f * c.scale / 720.0f);
    // In English the 40 unit advance less the 32 unit glyph leaves 8 / 1280 = 0.00625; with isCJK
    // set the space is 0.
    EXPECT_FLOAT_EQ(t->tb.font.space, c.cjk ? 0.0f : (40.0f - 32.0f) / 1280.0f);
    // The box moves down by half the height the font lost.
    const float top = 1.0f - (360.0f + 50.0f) / 720.0f;
    // Place measures from the screen's centre with y up, the box from the top with y down, so a
    // 100 unit high text at 0 has its top at 1 - 410 / 720, about 0.4306. For Japanese the shift
    // is 0.5 x 0.04 x 0.2 = 0.004 down, for English none.
    EXPECT_NEAR(t->tb.bounds.y, top - 0.5f * t->tb.font.height * (c.scale - 1.0f), 1e-6f);
  }
}

// A wide text is measured first, then texts are made whose width is a chosen share of that
// measure. The font factor is 0.95 times the share: 0.5 gives 0.475, 0.25 gives 0.2375, and 1 /
// 0.95 comes to 1, the narrowest box that needs no shrinking.
TEST_F(UITextTest, AShrinkToFitTextNarrowsItsFontToNinetyFivePercentOfTheBoxWidth) {
  zUITextInitSystem();
  // The laid-out width of the string at the authored font.
  TextRecipe r;
  r.text = 1;
  // Turns shrinking on; the cases below reuse this recipe, so they differ from the probe in box
  // width and not in font or string.
  r.flags = 0x2;
  zUIText* probe = Text(0x7600, Place().Size(4000, 100), r);
  ASSERT_NE(probe, nullptr);
  probe->DoUpdate(0.0f);
  // A copy, so widening it for the measurement leaves the probe's own box as the update made it.
  // The huge width keeps the string on one line.
  xtextbox wide = probe->tb;
  wide.bounds.w = 1e8f;
  float mw = 0.0f, mh = 0.0f;
  wide.temp_layout(true).get_max_bounds(mw, mh);
  ASSERT_GT(mw, 0.0f);
  EXPECT_FLOAT_EQ(probe->tb.font.width, 32.0f / 1280.0f) << "it fits: no shrink";

  struct Case {
    const char* name;
    float widthOverLaidOut;
    float factor;
  };
  const Case cases[] = {
      {"half the laid-out width", 0.5f, 0.475f},
      {"a quarter", 0.25f, 0.2375f},
      {"just fitting at 95 percent", 1.0f / 0.95f, 1.0f},
  };
  u64 uid = 0x7601;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // mw is a fraction of the screen's width, while Size takes units of which 1280 span the
    // screen, hence the product.
    zUIText* t = Text(++uid, Place().Size(mw * 1280.0f * c.widthOverLaidOut, 100), r);
    ASSERT_NE(t, nullptr);
    t->DoUpdate(0.0f);
    EXPECT_NEAR(t->tb.font.width, 32.0f / 1280.0f * c.factor, 1e-6f);
    if (c.factor < 1.0f) {
      // At a factor of 0.475 the space is 8 x 0.475 / 1280, about 0.00297, so glyph and gap keep
      // their proportion.
      EXPECT_NEAR(t->tb.font.space, 40.0f * c.factor / 1280.0f - t->tb.font.width, 1e-6f) << "the advance scales too";
    }
  }
}

// The colour is replaced while the text is made, so the language has to be set first and no update
// is needed. One exact value is matched: 0xFFFFC55F changes under KO and KO_KR, but 0xFFFFC560,
// one step off, stays as authored.
TEST_F(UITextTest, InKoreanTheAuthoredBlueTextColourBecomesLightGrey) {
  struct Case {
    const char* language;  // the localisation code
    u32 authored, drawn;
  };
  const Case cases[] = {
      {"KO", 0xFFFFC55F, 0xFFDFDFDF},
      {"KO_KR", 0xFFFFC55F, 0xFFDFDFDF},
      {"KO", 0xFFFFC560, 0xFFFFC560},
      {"EN_US", 0xFFFFC55F, 0xFFFFC55F},
  };
  u64 uid = 0x7700;
  for (const Case& c : cases) {
    xSTSetLocalizationCode(c.language);
    zUIText* t = Text(++uid, Place().Color(c.authored), TextRecipe());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->current.color, c.drawn) << std::hex << c.authored << " in " << c.language;
  }
}

// The two events differ in what they keep: SetTextID swaps the string shown but leaves textID,
// while SetText stores the id it finds as the new textID. Reset undoes both.
TEST_F(UITextTest, EventsPointATextAtStringsAndAResetReturnsToTheAuthoredOne) {
  TextRecipe r;
  r.text = 1;
  zUIText* t = Text(0x7800, Place(), r);
  ASSERT_NE(t, nullptr);
  t->DoUpdate(0.0f);
  ASSERT_STREQ(t->text, "AB A");

  // The payload is sized in bytes to cover its field: a u32 at 0 takes 4, the u64 of SetText below
  // takes 8.
  Vuva::EventAny id(4);
  id.SetU32(0, 2);
  t->HandleEvent(nullptr, zUITextEvents::SetTextID, &id);
  EXPECT_STREQ(t->text, "BA");
  EXPECT_EQ(t->textID, 1u) << "SetTextID keeps the authored id";
  EXPECT_TRUE(t->dirty);

  // A string reference object names string 3.
  Tools::SchemaWriter w(Vuva::kStringReferenceRecord);
  TestSupport::WriteBase(w.Root().Embed("base"), 0x7801, 0x95B46192, 1);
  w.Root().Set("text", 3);
  ASSERT_NE(Make<zStringReference>(0x7801, 0x95B46192, w.Finish()), nullptr);
  Vuva::EventAny ref(8);
  // SetText carries the uid of an object rather than a string id; the object's text field supplies
  // the id 3.
  ref.SetU64(0, 0x7801);
  t->HandleEvent(nullptr, zUITextEvents::SetText, &ref);
  EXPECT_EQ(t->textID, 3u);
  EXPECT_STREQ(t->text, "xWORD");
  // No object has this uid. The text becomes an empty string rather than null, and the previous
  // string does not linger.
  ref.SetU64(0, 0xBAD);
  t->HandleEvent(nullptr, zUITextEvents::SetText, &ref);
  EXPECT_EQ(t->textID, 0u) << "nothing found";
  EXPECT_STREQ(t->text, "") << "an empty text";

  // Reset leaves text null until the next update looks the authored id up, so code that reads text
  // after a reset has to update first or expect null.
  t->Reset();
  EXPECT_EQ(t->text, nullptr);
  t->DoUpdate(0.0f);
  EXPECT_STREQ(t->text, "AB A") << "the authored text again";
}

// One missing measure is enough to stop the drawing. The 0.5 unit box shows that a width need not
// be 0 to count as none.
TEST_F(UITextTest, ATextDrawsOnlyWithASizeAndAFont) {
  zUITextInitSystem();
  TextRecipe r;
  r.text = 1;
  struct Case {
    const char* name;
    float w, h;
    u8 fontW;
    bool draws;
  };
  const Case cases[] = {
      {"a box and a font", 400, 100, 32, true},
      {"no width", 0.5f, 100, 32, false},
      {"no font width", 400, 100, 0, false},
  };
  u64 uid = 0x7900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.fontSizeW = c.fontW;
    zUIText* t = Text(++uid, Place().Size(c.w, c.h), r);
    ASSERT_NE(t, nullptr);
    t->DoUpdate(0.0f);
    t->DoRender();
    EXPECT_EQ(!Quads().empty(), c.draws);
    // Drops this case's quads; otherwise the text drawn in the first case would still be found in
    // the next two.
    EndFrame();
  }
}

// The rectangle goes whole into font.clip and less the insets into bounds, both as fractions of
// the screen from its upper-left corner. At (-320, 180) the element spans x from -640 to 0 and y
// from 360 down to 0, so the clip is 0, 0, 0.5, 0.5.
TEST_F(UITextTest, TheTextBoxTakesTheElementsRectangleInsetsAndJustification) {
  zUITextInitSystem();
  struct Case {
    const char* name;
    u8 jx, jy;
    // The bits expected in tb.flags: across, 0x1 is right and 0x2 centre; down, 0x4 is bottom and
    // 0x8 centre. Left and top set none.
    u32 flags;
  };
  const Case cases[] = {
      {"left, top", Vuva::JustifyX_Left, Vuva::JustifyY_Top, 0x0},
      {"right, bottom", Vuva::JustifyX_Right, Vuva::JustifyY_Bottom, 0x1 | 0x4},
      {"centre, centre", Vuva::JustifyX_Center, Vuva::JustifyY_Center, 0x2 | 0x8},
  };
  u64 uid = 0x7B00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRecipe r;
    r.text = 1;
    r.justifyX = c.jx;
    r.justifyY = c.jy;
    r.insetLeft = 64;
    r.insetRight = 128;
    r.insetTop = 36;
    r.insetBottom = 72;
    // 640 x 360 units centred at (-320, 180): the screen's upper-left quarter.
    zUIText* t = Text(++uid, Place().At(-320, 180).Size(640, 360).Color(0x11223344), r);
    ASSERT_NE(t, nullptr);
    // Both are set before the update, because that is when the brightness reaches the text box.
    t->brighten = true;
    t->current.brightness = 77;
    t->DoUpdate(0.0f);
    EXPECT_EQ(t->tb.flags, c.flags);
    EXPECT_NEAR(t->tb.font.clip.x, 0.0f, 1e-6f);
    EXPECT_NEAR(t->tb.font.clip.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t->tb.font.clip.w, 0.5f, 1e-6f);
    EXPECT_NEAR(t->tb.font.clip.h, 0.5f, 1e-6f);
    EXPECT_NEAR(t->tb.bounds.x, 64.0f / 1280.0f, 1e-6f) << "inside the left inset";
    EXPECT_NEAR(t->tb.bounds.y, 36.0f / 720.0f, 1e-6f);
    // The side insets take 64 + 128 = 192 units, or 0.15 of the width, and top and bottom 36 + 72
    // = 108, or 0.15 of the height, so w and h both come to 0.35.
    EXPECT_NEAR(t->tb.bounds.w, 0.5f - 192.0f / 1280.0f, 1e-6f);
    EXPECT_NEAR(t->tb.bounds.h, 0.5f - 108.0f / 720.0f, 1e-6f);
    EXPECT_EQ(t->tb.font.color.rgba, 0x11223344u);
    EXPECT_EQ(t->tb.brightness, 77);
    EXPECT_EQ(t->tb.viewportMask, 2u);
  }
}

class UIUserStringTest : public UITextTest {
 protected:
  // hardMax is the size of the buffer and caps later limits; softMax is the limit the string
  // starts with and returns to on Reset. Full reaches the probe as Increment and empty as
  // Decrement, which tells them apart in the log.
  zUIUserString* Typed(u64 uid, u8 hardMax, u8 softMax) {
    TextRecipe r;
    r.hardMax = hardMax;
    r.softMax = softMax;
    r.links = {LinkRecipe(zUITextEvents::UIStringFull, eEvent_Increment, kProbe),
               LinkRecipe(zUITextEvents::UIStringEmpty, eEvent_Decrement, kProbe)};
    return UserString(uid, Place(), r);
  }
  // The character travels as a float at byte 8, so the payload is 12 bytes long.
  static void Add(zUIUserString* s, char c) {
    Vuva::EventAny p(12);
    p.SetF32(8, static_cast<float>(c));
    s->HandleEvent(nullptr, zUITextEvents::UIAddChar, &p);
  }
  // Reading does not empty the log, so the same result after a further event means that nothing
  // more was sent.
  static std::string Sent() { return TestSupport::ProbeTrace(); }
  // 0x7F00 is 32512 in decimal, the number that opens the log entries.
  static constexpr u64 kProbe = 0x7F00;
};

// With a limit of 3 in a buffer of 8, the full event comes with the third character, which reaches
// the limit, and not with the fourth, which is refused.
TEST_F(UIUserStringTest, TypingStopsAtTheLimitAndSaysSoOnce) {
  ASSERT_NE(Probe(kProbe), nullptr);
  zUIUserString* s = Typed(0x7A00, 8, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSortKey(), 0x7A00u);
  EXPECT_EQ(s->maxLength, 3);
  Add(s, 'A');
  Add(s, 'B');
  EXPECT_STREQ(s->Buffer(), "AB");
  EXPECT_EQ(Sent(), "");
  Add(s, 'C');
  EXPECT_STREQ(s->Buffer(), "ABC");
  EXPECT_EQ(s->length, 3);
  EXPECT_EQ(Sent(), "32512:Increment") << "UIStringFull";
  Add(s, 'D');
  EXPECT_STREQ(s->Buffer(), "ABC") << "full: nothing changes";
  EXPECT_EQ(Sent(), "32512:Increment") << "nothing sent";
  EXPECT_STREQ(s->text, "ABC") << "the text drawn is the buffer";
}

// Cutting the text sends no event, even when it cuts to nothing; the empty event belongs to the
// delete that removes the last character. The log therefore stays blank until the final UIDelChar.
TEST_F(UIUserStringTest, DeletingAndCuttingShortenTheTextAndOnlyTheLastDeleteSaysEmpty) {
  ASSERT_NE(Probe(kProbe), nullptr);
  zUIUserString* s = Typed(0x7A00, 8, 5);
  ASSERT_NE(s, nullptr);
  s->HandleEvent(nullptr, zUITextEvents::UIDelChar, nullptr);
  EXPECT_EQ(Sent(), "") << "deleting from nothing sends nothing";
  EXPECT_EQ(s->length, 0);
  for (char c : {'A', 'B', 'C'}) Add(s, c);
  // The new limit is a float at byte 12, hence 16 bytes.
  Vuva::EventAny cut(16);
  cut.SetF32(12, 2);
  s->HandleEvent(nullptr, zUITextEvents::UISetMaxChars, &cut);
  EXPECT_STREQ(s->Buffer(), "AB");
  EXPECT_EQ(s->maxLength, 2);
  cut.SetF32(12, 50);
  s->HandleEvent(nullptr, zUITextEvents::UISetMaxChars, &cut);
  EXPECT_EQ(s->maxLength, 8) << "at most the buffer";
  // Out of every range, or not a number (which reads as 0).
  const std::pair<float, int> awkward[] = {{3e9f, 8},  {INFINITY, 8},          {1e30f, 8},
                                           {-3e9f, 0}, {-2147483904.0f, 0}, {std::nanf(""), 0}};
  // The first three values keep the limit at 8, then -3e9 cuts the text to nothing and the rest
  // hold it at 0. -2147483904 is the first float below the smallest 32 bit integer, so it tries
  // the edge itself.
  for (const auto& [v, max] : awkward) {
    cut.SetF32(12, v);
    s->HandleEvent(nullptr, zUITextEvents::UISetMaxChars, &cut);
    EXPECT_EQ(s->maxLength, max) << v;
  }
  EXPECT_STREQ(s->Buffer(), "") << "cut to nothing";
  for (char c : {'A', 'B'}) Add(s, c);
  EXPECT_STREQ(s->Buffer(), "") << "no room";
  cut.SetF32(12, 8);
  s->HandleEvent(nullptr, zUITextEvents::UISetMaxChars, &cut);
  for (char c : {'A', 'B'}) Add(s, c);
  // B goes and A is left, so nothing is sent yet.
  s->HandleEvent(nullptr, zUITextEvents::UIDelChar, nullptr);
  EXPECT_EQ(Sent(), "");
  s->HandleEvent(nullptr, zUITextEvents::UIDelChar, nullptr);
  EXPECT_STREQ(s->Buffer(), "");
  EXPECT_EQ(Sent(), "32512:Decrement") << "UIStringEmpty";
}

// A character code is the float truncated to an integer, its low 8 bits;
// codes past the integers are held at their ends first.
TEST_F(UIUserStringTest, ACharacterCodeOutOfEveryRangeIsHeldAtItsEnd) {
  // No probe is made: five characters do not reach the limit of 8, so no full event is due.
  zUIUserString* s = Typed(0x7A01, 8, 8);
  ASSERT_NE(s, nullptr);
  // 65.9 is cut to 65. 3e9 and infinity are held at 2147483647, whose low byte is 0xFF, and -3e9
  // at -2147483648, whose low byte is 0. 321 is 0x141, and its low byte 0x41 is an A again.
  const std::pair<float, char> codes[] = {{65.9f, 'A'}, {3e9f, static_cast<char>(0xFF)}, {INFINITY, static_cast<char>(0xFF)},
                                          {-3e9f, 0}, {321.0f, static_cast<char>(321 & 0xFF)}};
  for (const auto& [v, c] : codes) {
    Vuva::EventAny p(12);
    p.SetF32(8, v);
    s->HandleEvent(nullptr, zUITextEvents::UIAddChar, &p);
    ASSERT_GT(s->length, 0);
    // Read by index, because the code 0 is stored as a character and counted in length, though it
    // would end the buffer as a C string.
    EXPECT_EQ(s->Buffer()[s->length - 1], c) << v;
  }
  EXPECT_EQ(s->length, 5);
}

// Here the payload of SetText is the string id itself, not the uid of a string reference. The
// typing limit of 3 does not cut the copy: WORD keeps four characters, and TOOLONGFORIT is cut at
// the buffer's 6. Both pass the limit and send full; a missing string sends empty.
TEST_F(UIUserStringTest, SettingAStringCopiesItWithoutItsFirstCharacterCutToTheBuffer) {
  ASSERT_NE(Probe(kProbe), nullptr);
  zUIUserString* s = Typed(0x7A00, 6, 3);
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* name;
    u32 id;
    const char* buffer;
    const char* sent;
  };
  const Case cases[] = {
      {"a word", 3, "WORD", "32512:Increment"},
      {"longer than the buffer", 4, "TOOLON", "32512:Increment"},
      {"no such string", 99, "", "32512:Decrement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so Sent holds just what this SetText caused.
    ProbeObject::log.clear();
    Vuva::EventAny p(8);
    p.SetU64(0, c.id);
    s->HandleEvent(nullptr, zUITextEvents::SetText, &p);
    EXPECT_STREQ(s->Buffer(), c.buffer);
    EXPECT_EQ(s->length, static_cast<int>(std::string(c.buffer).size()));
    EXPECT_EQ(Sent(), c.sent);
  }
  s->Reset();
  EXPECT_STREQ(s->Buffer(), "");
  EXPECT_EQ(s->length, 0);
  EXPECT_EQ(s->maxLength, 3) << "the soft limit again";
}

}  // namespace ui_text_test

namespace ui_text_test {

// Placed text boxes as the frame's UI drawing step draws them: the active
// ones, each in its record's bounds in the test font; a box
// switched off draws nothing, and a new text is laid out anew.
class TextBoxDrawTest : public UITextTest {
 protected:
  // Bounds and font sizes are fractions of the screen, so an x of 0.1 is a tenth of its width from
  // the left. The boxes share y, size and font, and differ in uid, text and x.
  ztextbox* Box(u64 uid, u32 text, float x) {
    Tools::SchemaWriter w(Vuva::ktext_boxRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_text_box].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
    root.Set("text", text).Set("color", 0xFFFFFFFFu);
    root.Embed("bounds").Set("x", x).Set("y", 0.25f).Set("w", 0.3f).Set("h", 0.2f);
    // 0.025 and 0.05 equal 32 / 1280 and 36 / 720, the font size expected of the English text
    // elements above.
    root.Set("size", 0.025f, 0).Set("size", 0.05f, 1).Set("space", 0.005f, 0);
    return Make<ztextbox>(uid, hash, w.Finish());
  }
  // Each drawn run of text, in draw order: its first glyph's left x and
  // its glyph count (a quad each).
  struct Run {
    float left;
    int glyphs;
  };
  // Four vertices make a glyph, so 12 of them count as three. A space adds none, which is why AB A
  // has 3.
  std::vector<Run> Runs() {
    std::vector<Run> out;
    for (const Graphics::Renderable* q : Quads()) out.push_back({Vertex(q, 0).x, q->geom->vertexCount / 4});
    return out;
  }
};

TEST_F(TextBoxDrawTest, ActiveBoxesDrawTheirTextInTheirBounds) {
  ztextbox::init();
  ztextbox* left = Box(0x7C01, 1, 0.1f);   // "AB A": three glyphs
  ztextbox* right = Box(0x7C02, 2, 0.6f);  // "BA": two
  ASSERT_TRUE(left && right);
  // The records carry the enabled flag, yet a box draws nothing until it gets the Visible event.
  ztextbox::render_all();
  EXPECT_TRUE(Quads().empty()) << "boxes start switched off";
  EndFrame();

  left->HandleEvent(eEvent_Visible, nullptr);
  right->HandleEvent(eEvent_Visible, nullptr);
  ztextbox::render_all();
  std::vector<Run> both = Runs();
  ASSERT_EQ(both.size(), 2u);
  // Sorted by position, so the checks do not depend on the order in which the boxes are drawn.
  std::sort(both.begin(), both.end(), [](const Run& a, const Run& b) { return a.left < b.left; });
  EXPECT_EQ(both[0].glyphs, 3) << "AB A in the left box";
  EXPECT_EQ(both[1].glyphs, 2) << "BA in the right one";
  // Normalised device x: the boxes start at 0.1 and 0.6 of the screen's width.
  EXPECT_NEAR(both[0].left, 2 * 0.1f - 1, 0.01f);
  // Device x runs from -1 to 1, so 0.6 of the width is 2 x 0.6 - 1 = 0.2, and 0.1 is -0.8.
  EXPECT_NEAR(both[1].left, 2 * 0.6f - 1, 0.01f);
  EndFrame();

  // A new text is laid out anew; a box switched off is not drawn.
  gStrings[5] = "ABBA";
  Vuva::EventAny text(4);
  // A placed box takes the string id itself, as a u32.
  text.SetU32(0, 5);
  right->HandleEvent(xStrHash("SetText"), &text);
  left->HandleEvent(eEvent_Invisible, nullptr);
  ztextbox::render_all();
  const std::vector<Run> one = Runs();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].glyphs, 4);
  EXPECT_NEAR(one[0].left, 2 * 0.6f - 1, 0.01f);
  EndFrame();
  // head is static and outlives the test; left alone, it would still lead to the boxes made here.
  ztextbox::head = nullptr;
}

}  // namespace ui_text_test
