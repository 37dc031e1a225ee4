#include "Core/x/xTextBox.h"

#include "Core/x/xCounter.h"
#include "Core/x/xFont.h"
#include "Core/x/xText.h"
#include "Core/x/xTextBoxTags.h"
#include "Core/x/xTimer.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/IO/ScreenLogger/ScreenLogger.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/TextTestHost.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace textbox_test {

using TestSupport::Strings;
using TestSupport::TextTestHost;

constexpr s64 kSecond = OS_TIMER_CLOCK;
constexpr u64 kDebugFont = 1;

class TextBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    Platform::UseFixedStepClock(kSecond / 60, 1000);
    System::TimePrivate::Setup(OS_TIMER_CLOCK * 4);  // seconds are seconds
    host.AddFont(kDebugFont, "DebugFont");
    xtextbox::clear_layout_cache();
    xGameFontCache::ResetCache();
    xFontTopTextReset();
    xTextBoxResetTags();
  }
  void TearDown() override {
    xtextbox::clear_layout_cache();
    xGameFontCache::ResetCache();
    xTextBoxResetTags();
    gTextDepot = xTextDepot{};
    System::TimePrivate::Reset();
    Platform::UseRealClock();
  }

  // Characters 0.125 wide and 0.1 high in a box 0.45 wide: the fourth
  // character of a line overflows it.
  static xtextbox Box(const char* text, u32 flags = 0, float width = 0.45f) {
    const xfont font =
        xfont::create(0, 0.125f, 0.1f, 0.0f, xColor{0xFFFFFF80}, basic_rect{0, 0, 1, 1}, xColor{0x000000FF}, 2, 2);
    xtextbox tb = xtextbox::create(font, basic_rect{0.0f, 0.0f, width, 1.0f}, flags, 0, 0, 0, 0, 0.5f);
    tb.set_text(text);
    return tb;
  }
  static std::string JotText(xtextbox::layout& l, u32 i) {
    const xtextbox::jot& j = l.jot_at(i);
    return std::string(j.s.text, j.s.size);
  }
  // The visible text of each line, lines joined by '|'.
  static std::string Lines(xtextbox::layout& l) {
    std::string out;
    for (u32 k = 0; k < l.lines_size(); ++k) {
      if (k) out += '|';
      const xtextbox::jot_line& line = l.line_at(k);
      for (u32 i = line.first; i < line.last; ++i) {
        const xtextbox::jot& j = l.jot_at(i);
        if (j.has(xtextbox::kEthereal) || j.has(xtextbox::kInvisible)) continue;
        for (char ch : JotText(l, i))
          if (ch != '\n') out += ch;
      }
    }
    return out;
  }
  // Some cache entry holds this box's layout unchanged.
  static bool Cached(const xtextbox& tb) {
    for (tl_cache_entry& e : tl_cache)
      if (!e.tl.changed(tb)) return true;
    return false;
  }
  static std::string Extract(xtextbox& tb, u32 size = 256) {
    std::string buffer(size, '#');
    tb.temp_layout(true).RenderToString(tb, 0, -1, buffer.data(), size);
    return buffer.c_str();
  }

  TextTestHost host;
  TestSupport::ScopedTestStrings strings;
};

TEST_F(TextBoxTest, WrappingBreaksLinesAsEachModeSays) {
  struct Case {
    const char* text;
    u32 flags;
    float width;
    const char* lines;
  } cases[] = {
      // Word wrap breaks after the last space that fits; trimming drops it.
      {"ab cd", xtextbox::kWrapWord, 0.45f, "ab|cd"},
      {"ab cdef gh", xtextbox::kWrapWord, 0.45f, "ab|cdef|gh"},
      // A word longer than the box keeps the overflowing character.
      {"abcdef", xtextbox::kWrapWord, 0.45f, "abcd|ef"},
      // A hyphen lets the line break before the next character.
      {"a-bcd", xtextbox::kWrapWord, 0.45f, "a-|bcd"},
      // Character wrap moves the overflowing character on, unless it is
      // alone on its line.
      {"abcdef", xtextbox::kWrapChar, 0.45f, "abc|def"},
      {"ab", xtextbox::kWrapChar, 0.1f, "a|b"},
      // No wrap stops the layout at the first overflowing line.
      {"abcdef gh", xtextbox::kWrapNone, 0.45f, "abcd"},
      // Line feeds and the newline tag break lines.
      {"ab\ncd", xtextbox::kWrapWord, 0.45f, "ab|cd"},
      {"ab{n}cd", xtextbox::kWrapWord, 0.45f, "ab|cd"},
      // Tags take no room; "wrap=chars" is not a wrap word and changes nothing.
      {"{c=FF00FF00}ab{w=0.125} cd", xtextbox::kWrapWord, 0.45f, "ab|cd"},
      {"{wrap=chars}abcdef", xtextbox::kWrapWord, 0.45f, "abcd|ef"},
      {"{wrap=char}abcdef", xtextbox::kWrapWord, 0.45f, "abc|def"},
      {"{wrap=none}abcdef", xtextbox::kWrapWord, 0.45f, "abcd"},
  };
  for (const Case& c : cases) {
    xtextbox tb = Box(c.text, c.flags, c.width);
    xtextbox::layout& l = tb.temp_layout(false);
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
  // The no-wrap layout did not take the text after its first line.
  xtextbox tb = Box("abcdef gh", xtextbox::kWrapNone);
  EXPECT_EQ(Extract(tb), "abcd");
}

TEST_F(TextBoxTest, LinesMergeCharactersIntoWordsAndMeasure) {
  // Characters and spaces of one line become one run; a tag keeps runs apart.
  xtextbox tb = Box("ab cd{c=FF0000FF}ef", 0, 1.0f);
  xtextbox::layout& l = tb.temp_layout(false);
  ASSERT_EQ(l.lines_size(), 1u);
  ASSERT_EQ(l.jots_size(), 3u);
  EXPECT_EQ(JotText(l, 0), "ab cd");
  EXPECT_FALSE(l.jot_at(0).has(xtextbox::kInvisible));  // the space's flag is gone with the merge
  EXPECT_TRUE(l.jot_at(1).has(xtextbox::kEthereal));
  EXPECT_EQ(JotText(l, 2), "ef");
  EXPECT_FLOAT_EQ(l.jot_at(0).bounds.w, 0.625f);
  EXPECT_FLOAT_EQ(l.jot_at(2).bounds.x, 0.625f);
  EXPECT_FLOAT_EQ(l.line_at(0).bounds.w, 0.875f);
  EXPECT_FLOAT_EQ(l.line_at(0).bounds.h, 0.1f);
  float w = 0, h = 0;
  l.get_max_bounds(w, h);
  EXPECT_FLOAT_EQ(w, 0.875f);

  // Flag bit 7 turns merging off.
  xtextbox single = Box("ab", 0x80, 1.0f);
  EXPECT_EQ(single.temp_layout(false).jots_size(), 2u);
}

TEST_F(TextBoxTest, TagsReadTheirValuesAndClamp) {
  struct Case {
    const char* text;
    float xScale;  // 2 x the running font width / glyph height at the first character
  } cases[] = {
      {"{w=2}x", 2.0f / 10.0f},         // clamped to 1
      {"{w=0.25}x", 0.5f / 10.0f},
      {"{w+0.125}x", 0.5f / 10.0f},     // 0.125 + 0.125
      {"{w*2}x", 0.5f / 10.0f},
      {"{w:0.5}x", 0.25f / 10.0f},      // ':' is no number action
      {"{w=0.5}{~=w}x", 0.25f / 10.0f}, // reset to the box's width
      {"{ W = 0.5 }x", 1.0f / 10.0f},   // white space and case
  };
  for (const Case& c : cases) {
    host.draws.clear();
    xtextbox tb = Box(c.text, 0, 1.0f);
    tb.render(true);
    ASSERT_EQ(host.draws.size(), 1u) << c.text;
    EXPECT_FLOAT_EQ(host.draws[0].d.xScale, c.xScale) << c.text;
  }
  // A layout-only value keeps its clamped number in the jot.
  xtextbox tb = Box("{li=-3}{ts=4}x", 0, 1.0f);
  xtextbox::layout& l = tb.temp_layout(false);
  float li = 0, ts = 0;
  std::memcpy(&li, &l.jot_at(0).context, sizeof li);
  std::memcpy(&ts, &l.jot_at(1).context, sizeof ts);
  EXPECT_FLOAT_EQ(li, -1.0f);
  EXPECT_FLOAT_EQ(ts, 1.0f);
}

TEST_F(TextBoxTest, ColourTagsChangeWhatTheyName) {
  struct Case {
    const char* text;
    u32 color;  // the drawn colour as bytes
  } cases[] = {
      {"{c=FF00FF00}x", 0x00FF0080},    // green, the box's alpha kept
      {"{c=FF0000}x", 0xFF000080},      // six digits: the alpha stays
      {"{c=FF00FF00}{~=c}x", 0xFFFFFF80},
      {"{r=0}x", 0x00FFFF80},           // one byte only
      {"{g=0.5}x", 0xFF80FF80},
      {"{b*0.5}x", 0xFFFF8080},
      {"{a+0.25}x", 0xFFFFFFC0},        // 0x80 / 255 + 0.25, times 255, rounded
      {"{alpha=2}x", 0xFFFFFFFF},       // clamped to 1
      {"{sr=0}x", 0xFFFFFF80},          // the shadow's byte, not the text's
      {"{c=1234}x", 0xFFFFFF80},        // too short: no effect
  };
  for (const Case& c : cases) {
    host.draws.clear();
    xtextbox tb = Box(c.text, 0, 1.0f);
    tb.render(true);
    ASSERT_EQ(host.draws.size(), 1u) << c.text;
    const float* f = host.draws[0].d.color;
    const u32 got = static_cast<u32>(std::lround(f[0] * 255)) << 24 | static_cast<u32>(std::lround(f[1] * 255)) << 16 |
                    static_cast<u32>(std::lround(f[2] * 255)) << 8 | static_cast<u32>(std::lround(f[3] * 255));
    EXPECT_EQ(got, c.color) << c.text;
  }
  // The shadow tag's update writes one byte of the shadow colour.
  xtextbox tb = Box("{sb=1}x", 0, 1.0f);
  xtextbox::layout& l = tb.temp_layout(false);
  xtextbox running = tb;
  const xtextbox::jot& j = l.jot_at(0);
  j.cb->render_update(j, running, tb);
  EXPECT_EQ(running.font.shadowColor.rgba, 0x0000FFFFu);
  EXPECT_EQ(running.font.color.rgba, tb.font.color.rgba);
}

TEST_F(TextBoxTest, TextExtractionEvaluatesTagsAndInsertions) {
  Strings()["KEY1"] = "x{i:KEY2}y";
  Strings()["KEY2"] = "z";
  Strings()["MNU_OK"] = "OK";
  gTextDepot.SetString(2, "depot");
  struct Case {
    const char* text;
    const char* extracted;
  } cases[] = {
      {"a{}b", "a{b"},
      {"{i:MNU_OK}!", "OK!"},
      {"<{i:KEY1}>", "<xzy>"},   // an insertion inside an insertion
      {"{i:NOPE}.", "."},
      {"{i}.", "."},             // no value: nothing inserted
      {"{d:3}", "depot"},
      {"{d:0}{d:33}-", "-"},     // slots are 1 to 32
      {"a{nbsp}b", "a b"},
      {"{unknown=1}a", "a"},
      {"{ab", "{ab"},             // no closing brace: characters
      {"{a {b}c", "{a c"},        // a second brace before the close: a character
      {"{i:MNU_OK} {i:MNU_OK}", "OK OK"},  // a lone space is kept
  };
  for (const Case& c : cases) {
    xtextbox tb = Box(c.text, 0, 10.0f);
    EXPECT_EQ(Extract(tb), c.extracted) << c.text;
  }
  char out[64];
  EXPECT_STREQ(xTagParserKludgeParse("{i:MNU_OK} {c=FF0000FF}go\n", out, sizeof out), "OK go\n");
  EXPECT_TRUE(xTagParserKludgeHasTags("a{b"));
  EXPECT_FALSE(xTagParserKludgeHasTags("ab"));
  EXPECT_FALSE(xTagParserKludgeHasTags(nullptr));
  gTextDepot.SetString(2, "");
}

TEST_F(TextBoxTest, InsertionsStopSixteenDeep) {
  Strings()["LOOP"] = "a{i:LOOP}";
  TestSupport::ReportCapture reports;
  xtextbox tb = Box("{i:LOOP}", 0, 1000.0f);
  const std::string s = Extract(tb, 1024);
  EXPECT_EQ(s, std::string(16, 'a'));
  EXPECT_TRUE(reports.Has("nested deeper")) << reports.text();
}

TEST_F(TextBoxTest, EscapedPlayerTextLaysOutLiterally) {
  gTextDepot.SetString(0, "SECRET");
  const char* name = "{d:1}{i:MNU_OK}{";
  char escaped[64];
  EXPECT_EQ(xtextbox::escape(name, escaped, sizeof escaped), 19u);
  EXPECT_STREQ(escaped, "{}d:1}{}i:MNU_OK}{}");
  xtextbox tb = Box(escaped, 0, 10.0f);
  EXPECT_EQ(Extract(tb), name);
  // A cut never splits a brace pair or a character.
  char small[4];
  xtextbox::escape("a{b", small, sizeof small);
  EXPECT_STREQ(small, "a{}");
  xtextbox::escape("a\xC3\xA9", small, 3);
  EXPECT_STREQ(small, "a");
  gTextDepot.SetString(0, "");
}

TEST_F(TextBoxTest, TwoTextsLayOutWithAnEtherealJotBetween) {
  const char* texts[] = {"ab", "cd"};
  xtextbox tb = Box(nullptr, 0, 10.0f);
  tb.set_text(texts, nullptr, 2);
  EXPECT_EQ(tb.text_hash, xStrHash("ab") * 131 + xStrHash("cd"));
  xtextbox::layout& l = tb.temp_layout(false);
  ASSERT_EQ(l.jots_size(), 3u);
  EXPECT_EQ(JotText(l, 0), "ab");
  EXPECT_TRUE(l.jot_at(1).has(xtextbox::kEthereal));
  EXPECT_EQ(l.jot_at(1).s.size, 0u);
  EXPECT_EQ(JotText(l, 2), "cd");
  EXPECT_EQ(Extract(tb), "abcd");

  xtextbox empty = Box("x");
  empty.set_text(nullptr, 5);
  EXPECT_EQ(empty.texts_size, 0u);
  EXPECT_EQ(empty.text_hash, 0u);
}

TEST_F(TextBoxTest, DrawingPlacesLinesByJustification) {
  struct Case {
    const char* text;
    float x, y;  // screen position of the first run
  } cases[] = {
      {"ab", 0.25f, 0.125f},
      {"{xj=right}ab", 0.25f + 0.5f - 0.25f, 0.125f},
      {"{xj=center}ab", 0.25f + 0.125f, 0.125f},
      {"{yj=center}ab", 0.25f, 0.125f + (0.5f - 0.1f) / 2},
      {"{yj=bottom}ab", 0.25f, 0.125f + 0.5f - 0.1f},
  };
  for (const Case& c : cases) {
    host.draws.clear();
    xtextbox tb = Box(c.text, 0, 0.5f);
    tb.bounds = basic_rect{0.25f, 0.125f, 0.5f, 0.5f};
    tb.render(true);
    ASSERT_EQ(host.draws.size(), 1u) << c.text;
    const xTextDraw& d = host.draws[0].d;
    EXPECT_EQ(host.draws[0].text, "ab");
    EXPECT_NEAR(d.left, 2 * c.x - 1, 1e-6) << c.text;
    EXPECT_NEAR(d.top, 1 - 2 * c.y, 1e-6) << c.text;
    EXPECT_FLOAT_EQ(d.yScale, 2 * 0.1f / 10.0f);
    EXPECT_FLOAT_EQ(d.z, 0.5f);
    EXPECT_EQ(d.viewportMask, 2u);
  }
  // A second line sits one line lower; a page break ends drawing there.
  host.draws.clear();
  xtextbox two = Box("ab{n}cd", 0, 0.5f);
  two.render(true);
  ASSERT_EQ(host.draws.size(), 2u);
  EXPECT_NEAR(host.draws[1].d.top, 1 - 2 * 0.1f, 1e-6);
  host.draws.clear();
  xtextbox paged = Box("ab{pb}cd", 0, 0.5f);
  paged.render(true);
  EXPECT_EQ(host.DrawnText(), "ab");
}

TEST_F(TextBoxTest, TheCacheLaysOutOnlyWhatChanged) {
  xtextbox tb = Box("hello", 0, 1.0f);
  const u32 before = xTextBoxLayoutCount();
  tb.render(true);
  tb.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 1);
  // Colour and depth are read at each draw, not laid out.
  tb.font.color = xColor{0x11223344};
  tb.draw_depth = 0.25f;
  tb.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 1);
  // Moved bounds, another size or another text lay out again.
  tb.bounds.x = 0.5f;
  tb.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 2);
  tb.font.height = 0.2f;
  tb.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 3);
  tb.set_text("other");
  tb.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 4);
  // A box with a style tag is not laid out again on the next frame.
  xtextbox styled = Box("{w=0.5}{ys=0.2}{wrap=char}styled", 0, 1.0f);
  styled.render(true);
  styled.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 5);
  // Text with the same content in another buffer is laid out from it.
  char copy[8];
  std::strcpy(copy, "other");
  xtextbox moved = tb;
  moved.set_text(copy);
  moved.render(true);
  EXPECT_EQ(xTextBoxLayoutCount(), before + 6);
}

TEST_F(TextBoxTest, ChangingInsertionsRefreshTheLayout) {
  auto* asset = new Vuva::xTimerAsset{};
  auto* timer = new xTimer(nullptr, asset);
  host.uids[xStrHash("CLOCK")] = 77;
  host.objects[77] = timer;
  timer->seconds = 65.5f;
  xtextbox tb = Box("{timer:CLOCK}", 0, 1.0f);
  tb.render(true);
  EXPECT_EQ(host.DrawnText(), "1:05");
  const u32 laid = xTextBoxLayoutCount();
  for (int frame = 0; frame < 20; ++frame) {
    timer->seconds += 1.0f / 60.0f;
    host.draws.clear();
    tb.render(true);
  }
  EXPECT_EQ(xTextBoxLayoutCount(), laid);  // still 65 s
  timer->seconds = 66.1f;
  host.draws.clear();
  tb.render(true);
  EXPECT_EQ(host.DrawnText(), "1:06");
  EXPECT_EQ(xTextBoxLayoutCount(), laid + 1);

  // The depot is read again too.
  gTextDepot.SetString(4, "one");
  xtextbox depot = Box("{d:5}", 0, 1.0f);
  depot.render(true);
  gTextDepot.SetString(4, "two");
  host.draws.clear();
  depot.render(true);
  EXPECT_EQ(host.DrawnText(), "two");
  gTextDepot.SetString(4, "");

  // A counter shows its count; an object that is not one shows nothing.
  host.uids[xStrHash("NOTCOUNTER")] = 77;
  xtextbox notCounter = Box("<{counter:NOTCOUNTER}>", 0, 1.0f);
  EXPECT_EQ(Extract(notCounter), "<>");
  delete timer;
  delete asset;
}

TEST_F(TextBoxTest, EvictionTakesLayoutsUnusedForOverASecondFirst) {
  std::vector<std::string> texts;
  for (int i = 0; i < kLayoutCacheSize + 1; ++i) texts.push_back("text " + std::to_string(i));
  std::vector<xtextbox> boxes;
  for (const std::string& t : texts) boxes.push_back(Box(t.c_str(), 0, 10.0f));

  const s64 ms = kSecond / 1000;
  Platform::AdvanceClockTicks(1000 * ms);
  for (int i = 0; i < kLayoutCacheSize; ++i) {  // entry i at 1 s + 10 ms x i
    boxes[i].render(true);
    Platform::AdvanceClockTicks(10 * ms);
  }
  Platform::AdvanceClockTicks(1200 * ms - 1160 * ms);
  boxes[0].render(true);  // at 1.2 s; box 1 stays at 1.01 s
  Platform::AdvanceClockTicks(300 * ms);
  for (int i = 2; i < kLayoutCacheSize; ++i) boxes[i].render(true);  // at 1.5 s
  Platform::AdvanceClockTicks(800 * ms);
  // At 2.3 s the 17th takes the first entry unused for over a second (box
  // 0's, though box 1's is older), and box 1's, as old, is cleared with it.
  boxes[kLayoutCacheSize].render(true);
  EXPECT_FALSE(Cached(boxes[0]));
  EXPECT_FALSE(Cached(boxes[1]));
  for (int i = 2; i <= kLayoutCacheSize; ++i) EXPECT_TRUE(Cached(boxes[i])) << i;
  // Box 1 takes its cleared entry back. At 2.45 s none is over a second
  // old: box 0 takes the least recently used entry (box 2, the first of
  // those drawn at 1.5 s).
  Platform::AdvanceClockTicks(100 * ms);
  boxes[1].render(true);
  Platform::AdvanceClockTicks(50 * ms);
  boxes[0].render(true);
  EXPECT_FALSE(Cached(boxes[2]));
  for (int i : {0, 1, 3, kLayoutCacheSize}) EXPECT_TRUE(Cached(boxes[i])) << i;
}

TEST_F(TextBoxTest, PoolsRefuseWhatDoesNotFitAndDrawingGoesOn) {
  TestSupport::ReportCapture reports;
  // 64 blocks of 16 jots: a text of 1100 separate characters cannot fit.
  std::string big;
  for (int i = 0; i < 1100; ++i) big += (i % 2) ? ' ' : 'x';
  xtextbox tb = Box(big.c_str(), xtextbox::kNoMerge, 1000.0f);
  xtextbox::layout& l = tb.temp_layout(true);
  EXPECT_LE(l.jots_size(), 64u * 16u);
  EXPECT_TRUE(reports.Has("no free jot block")) << reports.text();
  tb.render(true);
  EXPECT_FALSE(host.draws.empty());
  // Clearing the cache gives every block back.
  xtextbox::clear_layout_cache();
  EXPECT_EQ(xTextBoxFreeJotBlocks(), 64u);
  EXPECT_EQ(xTextBoxFreeLineBlocks(), 64u);
  EXPECT_EQ(xTextBoxFreeContextBlocks(), 64u);
  // A full pool evicts another cached layout before giving up.
  const std::string t1 = big.substr(0, 500), t2 = big.substr(1, 500), t3 = big.substr(0, 499);
  xtextbox half1 = Box(t1.c_str(), xtextbox::kNoMerge, 1000.0f);
  xtextbox half2 = Box(t2.c_str(), xtextbox::kNoMerge, 1000.0f);
  xtextbox half3 = Box(t3.c_str(), xtextbox::kNoMerge, 1000.0f);
  half1.render(true);
  half2.render(true);
  reports.text().clear();
  half3.render(true);
  EXPECT_EQ(half3.temp_layout(true).jots_size(), 499u);
  EXPECT_FALSE(reports.Has("no free")) << reports.text();
}

TEST_F(TextBoxTest, ExtractionIntoOneByteWritesOnlyTheTerminator) {
  xtextbox tb = Box("hello", 0, 10.0f);
  char out[2] = {'#', '#'};
  tb.temp_layout(true).RenderToString(tb, 0, -1, out, 1);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], '#');
  char three[3];
  tb.temp_layout(true).RenderToString(tb, 0, -1, three, 3);
  EXPECT_STREQ(three, "he");
}

TEST_F(TextBoxTest, TexTagsTakeRoomByTheirScale) {
  host.AddTexture(0x10, nullptr, 128, 72);
  host.AddTexture(0x20, "ProgrammaticUIImmediateModel_reference", 0, 0);
  struct Case {
    const char* text;
    float w, h;
  } cases[] = {
      {"{tex:t=0x00000010;off=1,1;scale=size}", 0.1f, 0.1f},
      {"{tex:t=0x00000010;scale=size}", 0.1f, 0.0f},  // default off (1, 0)
      {"{tex:t=0x00000010;off=1,1;scale=screen}", 1.0f, 1.0f},
      {"{tex:t=0x00000010;off=1,1}", 0.125f, 0.1f},  // the font's size
      {"{tex:t=0x00000010;off=1,1;scale=screen_width}", 1.0f, (72.0f / 128.0f) * (1280.0f / 720.0f)},
  };
  for (const Case& c : cases) {
    xtextbox tb = Box(c.text, 0, 10.0f);
    xtextbox::layout& l = tb.temp_layout(false);
    ASSERT_EQ(l.jots_size(), 1u) << c.text;
    const xtextbox::jot& j = l.jot_at(0);
    EXPECT_NEAR(j.bounds.w, c.w, 1e-6) << c.text;
    EXPECT_NEAR(j.bounds.h, c.h, 1e-6) << c.text;
    EXPECT_NEAR(j.bounds.y, -c.h, 1e-6) << c.text;
    EXPECT_FALSE(j.has(xtextbox::kInvisible));
  }
  // Drawn as an image quad; extraction leaves it out.
  xtextbox tb = Box("a{tex:t=0x00000010;off=1,1;scale=size}b", 0, 10.0f);
  tb.render(true);
  ASSERT_EQ(host.images.size(), 1u);
  EXPECT_EQ(host.images[0].texture, host.FindHandle(0x10));
  EXPECT_EQ(host.images[0].prototype, host.FindHandle(0x20));
  EXPECT_NEAR(host.images[0].rows[0][0], 1280.0f * 0.1f, 1e-3);
  EXPECT_EQ(Extract(tb), "ab");
  // A model tag reserves room and draws nothing.
  xtextbox model = Box("{model:m;off=2,1;scale=screen}", 0, 10.0f);
  EXPECT_NEAR(model.temp_layout(false).jot_at(0).bounds.w, 2.0f, 1e-6);
}

TEST_F(TextBoxTest, FontSelectionActivatesOnlyOnChange) {
  host.AddFont(5, "Other");
  EXPECT_EQ(CVQTGetFont(0), host.FindHandle(kDebugFont));
  EXPECT_EQ(host.activateCalls, 1);
  EXPECT_EQ(CVQTGetFont(0), host.FindHandle(kDebugFont));
  EXPECT_EQ(host.activateCalls, 1);
  EXPECT_EQ(CVQTGetFont(5), host.FindHandle(5));
  EXPECT_EQ(CVQTGetFont(5), host.FindHandle(5));
  EXPECT_EQ(host.activateCalls, 2);
  EXPECT_EQ(xGameFontCache::GetFromCache(5), host.FindHandle(5));
  // Back to the default lets the other font go; an unknown uid falls back.
  EXPECT_EQ(CVQTGetFont(99), host.FindHandle(kDebugFont));
  EXPECT_EQ(host.handles[5].activations, 0);
  EXPECT_EQ(host.handles[kDebugFont].activations, 1);
  // Without any font nothing has a bound and nothing is drawn.
  xGameFontCache::ResetCache();
  EXPECT_EQ(host.handles[kDebugFont].activations, 0);
  host.handles.clear();
  host.draws.clear();
  xtextbox tb = Box("abc", 0, 1.0f);
  tb.render(true);
  EXPECT_TRUE(host.draws.empty());
  EXPECT_FLOAT_EQ(tb.temp_layout(true).line_at(0).bounds.w, 0.0f);
}

TEST_F(TextBoxTest, TagTableTakesRegisteredTagsInNameOrder) {
  EXPECT_EQ(format_tags_size >= 61u, true);
  for (const char* name : {"", "a", "alpha", "left_indent", "word_break", "tex", "model", "ivar", "COUNTER"})
    EXPECT_NE(xtextbox::find_format_tag(substr{name, static_cast<u32>(std::strlen(name))}), nullptr) << name;
  EXPECT_EQ(xtextbox::find_format_tag(substr{"var", 3}), nullptr);
  static const xtextbox::callback kShout = {nullptr, nullptr, nullptr};
  static const auto parse = [](xtextbox::jot& j, const xtextbox&, const xtextbox&, const xtextbox::split_tag&) {
    static const char kText[] = "HEY";
    j.context = const_cast<char*>(kText);
    j.context_size = 3;
    j.flag |= xtextbox::kInsert;
    j.cb = &kShout;
  };
  const xtextbox::tag_type mine[] = {{substr{"pop", 3}, parse, nullptr, nullptr}, {substr{"zz", 2}, parse, nullptr, nullptr}};
  const u32 before = format_tags_size;
  xtextbox::register_tags(mine, 2);
  EXPECT_EQ(format_tags_size, before + 1);  // "pop" replaced
  for (u32 i = 1; i < format_tags_size; ++i) EXPECT_LT(icompare(format_tags[i - 1].name, format_tags[i].name), 0);
  xtextbox tb = Box("{pop}{zz}", 0, 10.0f);
  EXPECT_EQ(Extract(tb), "HEYHEY");
}

TEST_F(TextBoxTest, TagValuesSplitIntoEntries) {
  const char* v = "tex: a , b ;off=1,,2; =x; scale=size}rest";
  const xtextbox::tag_entry_list list = xtextbox::read_tag(substr{v, static_cast<u32>(std::strlen(v))});
  ASSERT_EQ(list.size, 3u);
  EXPECT_EQ(std::string(list.entries[0].name.text, list.entries[0].name.size), "tex");
  EXPECT_EQ(list.entries[0].op, ':');
  ASSERT_EQ(list.entries[0].args_size, 2u);
  EXPECT_EQ(std::string(list.entries[0].args[1].text, list.entries[0].args[1].size), "b");
  EXPECT_EQ(list.entries[1].args_size, 2u);  // the empty argument is dropped
  float f[3] = {};
  EXPECT_EQ(xtextbox::read_list(list.entries[1], f, 3), 2u);
  EXPECT_FLOAT_EQ(f[1], 2.0f);
  EXPECT_NE(xtextbox::find_entry(list, substr{"SCALE", 5}), nullptr);
  EXPECT_EQ(xtextbox::find_entry(list, substr{"sc", 2}), nullptr);

  TestSupport::ReportCapture reports;
  std::string many;
  for (int i = 0; i < 20; ++i) many += "e" + std::to_string(i) + "=1,2;";
  EXPECT_EQ(xtextbox::read_tag(substr{many.c_str(), static_cast<u32>(many.size())}).size, 16u);
  EXPECT_TRUE(reports.Has("more than 16 entries")) << reports.text();
}

TEST_F(TextBoxTest, TopTextsDrawTheBannerAndTheWatermark) {
  Strings()["TXT_WIP"] = "WIP";
  xTopTextSettings s;
  s.watermark = "Sample";
  s.watermarkAlpha = 200;
  s.watermarkSize = 24.0f;
  xFontPrintTopText(s, 1.0f / 60.0f);
  ASSERT_EQ(host.draws.size(), 1u);
  EXPECT_EQ(host.draws[0].text, "Sample");
  EXPECT_NEAR(host.draws[0].d.color[3], 200.0f / 255.0f, 1e-6);
  EXPECT_NEAR(host.draws[0].d.yScale, 2 * (24.0f / 480.0f) / 10.0f, 1e-6);

  s.watermark = "";
  s.flashWIP = true;
  host.draws.clear();
  xFontPrintTopText(s, 0.25f);  // the banner's timer somewhere in its rise
  ASSERT_EQ(host.draws.size(), 1u);
  EXPECT_EQ(host.draws[0].text, "WIP");
  EXPECT_GT(host.draws[0].d.color[3], 0.0f);
  EXPECT_LE(host.draws[0].d.color[3], 128.0f / 255.0f);
}

TEST_F(TextBoxTest, JapaneseTextBreaksBetweenCharactersButNotAcrossAJoiner) {
  struct Case {
    bool japanese;
    const char* text;
    const char* lines;
  } cases[] = {
      // あいうえお: any character may start a line.
      {true, "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A",
       "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86|\xE3\x81\x88\xE3\x81\x8A"},
      // Without the switch the run is one long word, cut after the overflow.
      {false, "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A",
       "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88|\xE3\x81\x8A"},
      // い U+E000 う hold together: no break falls inside them.
      {true, "\xE3\x81\x82\xE3\x81\x84\xEE\x80\x80\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A",
       "\xE3\x81\x82\xE3\x81\x84\xEE\x80\x80\xE3\x81\x86|\xE3\x81\x88\xE3\x81\x8A"},
  };
  for (const Case& c : cases) {
    xtextbox::japanese_word_breaking = c.japanese;
    xtextbox tb = Box(c.text, 0, 0.45f);
    EXPECT_EQ(Lines(tb.temp_layout(false)), c.lines) << c.japanese << " " << c.text;
  }
  xtextbox::japanese_word_breaking = false;
}

TEST_F(TextBoxTest, TheMotionVariantOfAKeyEndsTheText) {
  Strings()["BTN_XOR"] = "pointer";
  Strings()["BTN_WOR"] = "motion";
  struct Case {
    bool classicAllowed;
    const char* text;
    const char* shown;
  } cases[] = {
      {false, "Use {ivar:BTN_XOR}", "Use motion"},
      {true, "Use {ivar:BTN_XOR}", "Use pointer"},   // port 0 takes a Classic Controller
      {false, "{ivar:BTN_XOR} to go", "pointer to go"},  // not at the end of the text
      {false, "{ivar:NONE_XOR}", ""},
  };
  for (const Case& c : cases) {
    IO::PadNative::SetGameCanUseWiiClassicController(c.classicAllowed, 0);
    xtextbox::clear_layout_cache();  // the variant is chosen when the text is laid out
    xtextbox tb = Box(c.text, 0, 10.0f);
    EXPECT_EQ(Extract(tb), c.shown) << c.text << " " << c.classicAllowed;
  }
  // A counted text ends at its count, whatever follows in memory.
  const char* texts[] = {"{ivar:BTN_XOR}and more"};
  const u32 sizes[] = {14};
  xtextbox counted = Box(nullptr, 0, 10.0f);
  counted.set_text(texts, sizes, 1);
  EXPECT_EQ(Extract(counted), "motion");
  IO::PadNative::SetGameCanUseWiiClassicController(false, 0);
}

TEST_F(TextBoxTest, LimitsRefuseWithAReportAndLayoutGoesOn) {
  TestSupport::ReportCapture reports;
  // More than 64 changing insertions: the rest do not refresh.
  gTextDepot.SetString(0, "v");
  std::string many;
  for (int i = 0; i < 70; ++i) many += "{d:1}";
  xtextbox depots = Box(many.c_str(), 0, 100.0f);
  EXPECT_EQ(Extract(depots), std::string(70, 'v'));
  EXPECT_EQ(depots.temp_layout(true).dynamics_size, 64u);
  EXPECT_TRUE(reports.Has("more than 64 changing insertions")) << reports.text();

  // A context larger than a block is dropped.
  static const auto big = [](xtextbox::jot& j, const xtextbox&, const xtextbox&, const xtextbox::split_tag&) {
    j.context_size = 100;
    j.flag |= xtextbox::kInsert;
  };
  const xtextbox::tag_type bigTag[] = {{substr{"big", 3}, big, nullptr, nullptr}};
  xtextbox::register_tags(bigTag, 1);
  xtextbox bigBox = Box("a{big}b", 0, 10.0f);
  EXPECT_EQ(Extract(bigBox), "ab");
  EXPECT_TRUE(reports.Has("does not fit a block")) << reports.text();

  // More than 128 tags: the table keeps 128 in name order.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("zz" + std::to_string(1000 + i));
  std::vector<xtextbox::tag_type> table;
  for (const std::string& n : names) table.push_back({substr{n.c_str(), static_cast<u32>(n.size())}, nullptr, nullptr, nullptr});
  xtextbox::register_tags(table.data(), static_cast<u32>(table.size()));
  EXPECT_EQ(format_tags_size, 128u);
  EXPECT_TRUE(reports.Has("more than 128 tags")) << reports.text();
  EXPECT_NE(xtextbox::find_format_tag(substr{"big", 3}), nullptr);

  // A 17th font is used but not kept.
  for (u64 uid = 100; uid < 117; ++uid) {
    host.AddFont(uid, nullptr);
    EXPECT_EQ(CVQTGetFont(uid), host.FindHandle(uid));
  }
  EXPECT_EQ(xGameFontCache::FontCacheTotal, 16);
  EXPECT_EQ(xGameFontCache::GetFromCache(116), nullptr);
  EXPECT_TRUE(reports.Has("font cache full")) << reports.text();
  // Only the current font and the default one stay activated.
  EXPECT_EQ(host.handles[kDebugFont].activations, 1);
  EXPECT_EQ(host.Activations(), 2);
}

TEST_F(TextBoxTest, DrawingARangeAppliesTheStylesBeforeIt) {
  xtextbox tb = Box("{c=FF0000FF}{w=0.25}ab{n}cd{~=c}ef", 0, 10.0f);
  xtextbox::layout& l = tb.temp_layout(true);
  u32 cd = 0;
  while (cd < l.jots_size() && JotText(l, cd) != "cd") ++cd;
  ASSERT_LT(cd, l.jots_size());
  xtextbox::render(l, static_cast<int>(cd), static_cast<int>(cd) + 1);
  ASSERT_EQ(host.draws.size(), 1u);
  EXPECT_EQ(host.draws[0].text, "cd");
  EXPECT_FLOAT_EQ(host.draws[0].d.color[1], 0.0f) << "red from the tag before the range";
  EXPECT_FLOAT_EQ(host.draws[0].d.xScale, 2 * 0.25f / 10.0f);
  // The range's first line is drawn at the box's top.
  EXPECT_NEAR(host.draws[0].d.top, 1.0f, 1e-6);
  // Nothing for an empty or reversed range that is not "all".
  host.draws.clear();
  xtextbox::render(l, static_cast<int>(cd), static_cast<int>(cd));
  EXPECT_TRUE(host.draws.empty());
  // Drawing left the layout's box as it was given.
  EXPECT_EQ(l.tb.font.color.rgba, tb.font.color.rgba);
  EXPECT_FALSE(l.changed(tb));
}

TEST_F(TextBoxTest, ATextureQuadTurnsAndTakesItsSourceRectangle) {
  host.AddTexture(0x10, "ICON", 128, 72);
  host.AddTexture(0x20, "ProgrammaticUIImmediateModel_reference", 0, 0);
  xtextbox tb = Box("{tex:t=ICON;off=1,1;scale=screen;rot=1.5707964;src=0.5,0,0.5,1;dst=0,0,0.5,0.25}", 0, 10.0f);
  tb.bounds = basic_rect{0.25f, 0.125f, 10.0f, 1.0f};
  tb.render(true);
  ASSERT_EQ(host.images.size(), 1u);
  const xTextImage& im = host.images[0];
  EXPECT_NEAR(im.rows[0][0], 0.0f, 1e-3);
  EXPECT_NEAR(im.rows[0][1], 720.0f * 0.25f, 1e-3);   // 720 x dst h x sin
  EXPECT_NEAR(im.rows[1][0], -1280.0f * 0.5f, 1e-3);  // -1280 x dst w x sin
  EXPECT_NEAR(im.translation[0], 1280.0f * (0.25f + 0.25f - 0.5f), 1e-3);
  // The jot's line baseline is its height (off 1): the quad's centre.
  EXPECT_NEAR(im.translation[1], 720.0f * (0.5f - (0.125f + 1.0f + 0.125f)), 1e-3);
  EXPECT_FLOAT_EQ(im.uv[0][0], 0.5f);
  EXPECT_FLOAT_EQ(im.uv[2][0], 1.0f);
  EXPECT_FLOAT_EQ(im.uv[1][1], 0.0f);
  EXPECT_FLOAT_EQ(im.uv[0][1], 1.0f);
  EXPECT_EQ(im.color, tb.font.color.rgba);
  EXPECT_EQ(host.handles[0x10].activations, 1) << "the texture is held while in use";
  // Without the texture nothing is drawn and the room stays.
  host.images.clear();
  xtextbox missing = Box("{tex:t=NOPE;off=1,1;scale=screen}", 0, 10.0f);
  missing.render(true);
  EXPECT_TRUE(host.images.empty());
  EXPECT_NEAR(missing.temp_layout(true).jot_at(0).bounds.w, 1.0f, 1e-6);
}

TEST_F(TextBoxTest, TheBannerFadesInHoldsAndFadesOut) {
  Strings()["TXT_WIP"] = "WIP";
  xTopTextSettings s;
  s.flashWIP = true;
  struct Step {
    float dt;
    int alpha;  // -1: not drawn
  } steps[] = {{0.25f, 64}, {0.5f, 128}, {0.5f, 64}, {0.26f, -1}, {0.05f, 2}};  // to 1.51 s, then past the wrap
  for (const Step& st : steps) {
    host.draws.clear();
    xFontPrintTopText(s, st.dt);
    if (st.alpha < 0) {
      EXPECT_TRUE(host.draws.empty()) << st.dt;
      continue;
    }
    ASSERT_EQ(host.draws.size(), 1u) << st.dt;
    EXPECT_NEAR(host.draws[0].d.color[3] * 255.0f, static_cast<float>(st.alpha), 1.01f) << st.dt;
  }
}

// The engine's screen logger draws through the text box, which registers
// itself when the program starts: each message in the default font, one row
// each from the top down; an expired message's row goes to the next.
TEST_F(TextBoxTest, TheScreenLoggersMessagesAreDrawnOneRowEachInTheDefaultFont) {
  IO::ScreenLogger::Clear();
  ASSERT_TRUE(IO::ScreenLogger::AddMessage("Saving", 7, 2.0f));
  ASSERT_TRUE(IO::ScreenLogger::AddMessage("Done", 8, 0.0f));
  host.draws.clear();
  IO::ScreenLogger::Update(0.5f);
  ASSERT_EQ(host.DrawnText(), "SavingDone");
  auto topOf = [&](const char* text) {
    for (const auto& d : host.draws)
      if (d.text == text) return d.d.top;
    ADD_FAILURE() << text << " not drawn";
    return 0.0f;
  };
  const float first = topOf("Saving"), second = topOf("Done");
  EXPECT_LT(second, first) << "the second message a row below the first (the drawing's y goes up)";
  for (const auto& d : host.draws) EXPECT_EQ(d.d.font, host.FindHandle(kDebugFont)) << "the default font";
  host.draws.clear();
  IO::ScreenLogger::Update(2.0f);  // "Saving" expires
  EXPECT_EQ(host.DrawnText(), "Done");
  EXPECT_FLOAT_EQ(topOf("Done"), first);
  IO::ScreenLogger::Clear();
}

}  // namespace textbox_test
