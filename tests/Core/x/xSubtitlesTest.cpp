/*
 * Tests subtitles from the stored asset to what appears on screen. A render call only sets the
 * current line or asset; the per-frame update then decides what shows, and sends it to the message
 * box movie or, during a full-screen movie or without a box, to the custom text. The host records
 * these calls, and the tests read them back. Update order matters throughout, because a frame that
 * has to restart the box shows no line and does not count its time.
 */
#include "Core/x/xSubtitles.h"

#include "Core/x/xTextBox.h"
#include "Engine/Graphics/Display.h"
#include "tests/Support/TextTestHost.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace subtitles_test {

using TestSupport::Strings;
using TestSupport::TextTestHost;

// Times are in seconds from the start of the asset; the key is looked up as a string and shown
// itself if no text is found.
struct Line {
  float start, stop;
  const char* key;
};

// A subtitles blob as it lies on the disc (offsets from its first byte):
// the record, its lines, then their keys.
std::vector<u8> Blob(const std::vector<Line>& lines, bool atTop) {
  const u32 head = sizeof(Vuva::xSubtitlesAsset);
  // The keys start after the last record, so this is also the offset of the first key.
  const u32 recs = head + static_cast<u32>(lines.size() * sizeof(Vuva::SubtitlesType));
  std::vector<u8> blob(recs);
  for (const Line& l : lines) blob.insert(blob.end(), l.key, l.key + std::strlen(l.key) + 1);
  // Taken only after the last insert, since growing the vector can move its bytes and leave this
  // pointer dangling.
  auto* a = reinterpret_cast<Vuva::xSubtitlesAsset*>(blob.data());
  a->DisplayAtTop = atTop ? 1 : 0;
  a->SubtitlesList.count = static_cast<u32>(lines.size());
  // Holds an offset for now; Schema::Fix turns it into a usable pointer.
  a->SubtitlesList.data.SetRaw(head);
  u32 text = recs;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* r = reinterpret_cast<Vuva::SubtitlesType*>(blob.data() + head) + i;
    r->StartTime = lines[i].start;
    r->StopTime = lines[i].stop;
    r->StringRef.SetRaw(text);
    // Steps over the key and its terminator, matching how the keys were appended above.
    text += static_cast<u32>(std::strlen(lines[i].key) + 1);
  }
  return blob;
}

class SubtitlesTest : public testing::Test {
 protected:
  void SetUp() override {
    xSubTitlesReset();
    xSubTitlesInit();
    box = std::make_unique<World::xJQEntity>(nullptr);
    host.box = box.get();
    // Starting with a playing box keeps the first update from being spent on restarting it.
    host.boxPlaying = true;
  }
  void TearDown() override {
    xSubTitlesReset();
    xtextbox::clear_layout_cache();
  }
  // An asset fixed in place from its blob, kept alive by the test.
  const Vuva::xSubtitlesAsset* Asset(const std::vector<Line>& lines, bool atTop = false) {
    std::vector<u8> b = Blob(lines, atTop);
    auto* mem = new u8[b.size()];
    std::memcpy(mem, b.data(), b.size());
    // The fixed asset holds pointers into this memory, so it must not move. Growing the list moves
    // only the owning pointers, not the bytes.
    blobs.emplace_back(mem);
    EXPECT_TRUE(Schema::Fix(Vuva::kSubtitlesRecord, mem, static_cast<u32>(b.size()), Platform::AddressToWord(mem)));
    return reinterpret_cast<const Vuva::xSubtitlesAsset*>(mem);
  }
  std::vector<std::string> AddedTexts() const {
    // Collects the first argument of each AddText call, in order, so repeated sends would show as
    // extra entries.
    std::vector<std::string> out;
    for (const auto& c : host.movieCalls)
      if (c.function == "AddText") out.push_back(c.args.at(0));
    return out;
  }
  int Calls(const char* function) const {
    int n = 0;
    for (const auto& c : host.movieCalls) n += c.function == function;
    return n;
  }

  TextTestHost host;
  TestSupport::ScopedTestStrings strings;
  std::unique_ptr<World::xJQEntity> box;
  std::vector<std::unique_ptr<u8[]>> blobs;
};

TEST_F(SubtitlesTest, TheAssetDeclarationFixesItsLinesAndRefusesATruncatedBlob) {
  const Vuva::xSubtitlesAsset* a = Asset({{0, 1, "SUB_A"}, {2, 3, "SUB_B"}}, true);
  ASSERT_EQ(a->SubtitlesList.count, 2u);
  EXPECT_STREQ(a->SubtitlesList.data.Get()[1].StringRef.Get(), "SUB_B");
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("Subtitles")), &Vuva::kSubtitlesRecord);

  TestSupport::ReportCapture reports;
  std::vector<u8> cut = Blob({{0, 1, "SUB_A"}, {2, 3, "SUB_B"}}, false);
  // Keeps the header and one record while the count still says two, and drops the keys. The
  // refusal must come before any byte is changed.
  cut.resize(sizeof(Vuva::xSubtitlesAsset) + sizeof(Vuva::SubtitlesType));
  const std::vector<u8> before = cut;
  EXPECT_FALSE(Schema::Fix(Vuva::kSubtitlesRecord, cut.data(), static_cast<u32>(cut.size()), 0x1000));
  EXPECT_EQ(cut, before);

  World::Entity* e = Vuva::xSubtitlesAsset::Create(nullptr, const_cast<Vuva::xSubtitlesAsset*>(a));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(static_cast<xSubtitles*>(e)->asset, a);
  delete static_cast<xSubtitles*>(e);
}

TEST_F(SubtitlesTest, WithTheOptionOffNothingShowsAndThePlayingBoxStops) {
  host.subtitlesOn = false;
  // Requests made while the option is off are dropped, not held back for later.
  xSubTitlesRender("Hello", 2.0f);
  xSubTitlesRender(Asset({{0, 1, "SUB_A"}}));
  xSubTitlesUpdate(0.1f);
  EXPECT_EQ(host.stops, 1);
  EXPECT_FALSE(host.boxPlaying);
  xSubTitlesUpdate(0.1f);
  EXPECT_EQ(host.plays, 0);
  EXPECT_TRUE(host.movieCalls.empty());
  EXPECT_TRUE(host.customTexts.empty());
  // Turned on, nothing was kept from before.
  host.subtitlesOn = true;
  xSubTitlesUpdate(0.1f);  // restarts the box
  // A second update is needed: the first only restarts the box, so a line kept by mistake could
  // not show until now.
  xSubTitlesUpdate(0.1f);
  EXPECT_TRUE(AddedTexts().empty());
}

TEST_F(SubtitlesTest, AssetLinesShowByTimeWithEmptyTextInTheGaps) {
  Strings()["SUB_A"] = "Hello";
  xSubTitlesRender(Asset({{0.0f, 1.0f, "SUB_A"}, {2.0f, 3.0f, "SUB_NO_TEXT"}}, true));
  // Each frame shows the time reached before its own 0.5 is added. Eight frames give only three
  // AddText calls because text is sent only when it changes.
  for (int frame = 0; frame < 8; ++frame) xSubTitlesUpdate(0.5f);  // t = 0 .. 3.5
  // "Hello" at 0, empty in the gap from 1, the key itself at 2, hidden at 3.
  EXPECT_EQ(AddedTexts(), (std::vector<std::string>{"Hello", "", "SUB_NO_TEXT"}));
  EXPECT_EQ(host.movieCalls.at(0).args.at(1), "1");  // displayed at the top
  EXPECT_EQ(Calls("HideMessageBox"), 1);
}

TEST_F(SubtitlesTest, SingleLinesLastTheirTime) {
  struct Case {
    // For 0.3 the frames fall at 0, 0.25 and 0.5, so the line is hidden on frame 2. For 1.0 the
    // frame at exactly 1.0 already hides it.
    float time;
    int framesShown;  // 0.25 s frames before the line is hidden; -1 never
  } cases[] = {{1.0f, 4}, {-1.0f, -1}, {0.3f, 2}};
  for (const Case& c : cases) {
    host.movieCalls.clear();
    xSubTitlesRender("A line", c.time);
    int hiddenAt = -1;
    // Forty frames are ten seconds, enough to tell an endless line from a timed one.
    for (int frame = 0; frame < 40 && hiddenAt < 0; ++frame) {
      xSubTitlesUpdate(0.25f);
      if (Calls("HideMessageBox")) hiddenAt = frame;
    }
    EXPECT_EQ(hiddenAt, c.framesShown) << c.time;
    EXPECT_EQ(AddedTexts(), std::vector<std::string>{"A line"}) << c.time;
  }
  // The -1 line went on until now; a clear ends it.
  host.movieCalls.clear();
  xSubTitlesClear();
  EXPECT_EQ(Calls("ClearMessageBox"), 1);
  xSubTitlesUpdate(0.25f);
  EXPECT_TRUE(AddedTexts().empty());
}

TEST_F(SubtitlesTest, ATimeOfZeroOrBelowHidesAtOnce) {
  xSubTitlesUpdate(0.1f);  // the box is known from here on
  // Only -1 means without end; -0.5 is treated like 0.
  for (float t : {0.0f, -0.5f}) {
    host.movieCalls.clear();
    xSubTitlesRender("Gone", t);
    EXPECT_EQ(Calls("HideMessageBox"), 1) << t;
    xSubTitlesUpdate(0.1f);
    EXPECT_TRUE(AddedTexts().empty()) << t;
  }
  xSubTitlesRender("", 2.0f);
  xSubTitlesRender(static_cast<const char*>(nullptr), 2.0f);
  // One hide is left from the -0.5 pass, as the calls were cleared before it, plus one each for
  // the empty and the null text.
  EXPECT_EQ(Calls("HideMessageBox"), 3);
}

TEST_F(SubtitlesTest, AFullScreenMovieUsesTheCustomTextAndStopsTheBox) {
  host.fmv = true;
  xSubTitlesRender("Movie line", 5.0f);
  xSubTitlesUpdate(0.1f);
  EXPECT_EQ(host.stops, 1);
  EXPECT_TRUE(AddedTexts().empty());
  // A line is drawn as two texts, the shadow first so that the plain one lies over it. Later
  // updates replace the pair, so the size stays 2.
  ASSERT_EQ(host.customTexts.size(), 2u);
  const auto& shadow = host.customTexts[0];
  const auto& plain = host.customTexts[1];
  EXPECT_EQ(shadow.text, "Movie line");
  EXPECT_EQ(shadow.font.fontColorRed, 0);
  EXPECT_FLOAT_EQ(shadow.sx, 2.0f);
  EXPECT_FLOAT_EQ(shadow.sy, 2.0f);
  EXPECT_EQ(plain.font.fontColorRed, 255);
  EXPECT_FLOAT_EQ(plain.sx, 0.0f);
  EXPECT_EQ(plain.font.fontColorAlpha, 255);
  EXPECT_EQ(plain.h, Scaleform::CustomText_HAlign_Center);
  EXPECT_EQ(plain.v, Scaleform::CustomText_VAlign_Center);
  EXPECT_FALSE(plain.font.allowAutoScaleDown);
  EXPECT_FLOAT_EQ(plain.x1, 1.0f / 13.0f);
  EXPECT_FLOAT_EQ(plain.y2, 0.93f);
  EXPECT_FLOAT_EQ(plain.font.fontSize, xSubTitlesFontSize());
  const int lines = Graphics::Display::GetScreenHeight();
  // The inner cast cuts to whole units: 720 lines give 0.6 * 40.46 = 24.28, so 24.
  EXPECT_FLOAT_EQ(xSubTitlesFontSize(), static_cast<float>(static_cast<int>(0.6f * (0.0555f * lines + 0.5f))));

  // With the text hidden the timing goes on at alpha 0.
  host.subtitlesHidden = true;
  xSubTitlesRender("Hidden line", 5.0f);
  xSubTitlesUpdate(0.1f);
  ASSERT_EQ(host.customTexts.size(), 2u);
  EXPECT_EQ(host.customTexts[1].text, "Hidden line");
  EXPECT_EQ(host.customTexts[1].font.fontColorAlpha, 0);
  // Hiding blanks the custom text.
  xSubTitlesHide();
  ASSERT_EQ(host.customTexts.size(), 2u);
  EXPECT_EQ(host.customTexts[1].text, "");
}

TEST_F(SubtitlesTest, WithoutABoxTheCustomTextShowsTheLines) {
  host.box = nullptr;
  Strings()["VO_KEY"] = "Hi {i:NAME}!";
  Strings()["NAME"] = "Bob";
  // A leading '=' marks a string key. Its text is looked up and {i:NAME} is filled from another
  // string; an unknown key is shown as written, '=' included.
  xSubTitlesRender("=VO_KEY", 5.0f);
  xSubTitlesUpdate(0.1f);
  ASSERT_EQ(host.customTexts.size(), 2u);
  EXPECT_EQ(host.customTexts[1].text, "Hi Bob!");
  EXPECT_EQ(host.plays, 0);
  xSubTitlesRender("=NO_SUCH_KEY", 5.0f);
  xSubTitlesUpdate(0.1f);
  EXPECT_EQ(host.customTexts[1].text, "=NO_SUCH_KEY");
  xSubTitlesClear();
  // Clearing removes the entries altogether, whereas hiding leaves two blank ones.
  EXPECT_TRUE(host.customTexts.empty());
}

TEST_F(SubtitlesTest, TheFrameThatRestartsTheBoxShowsNothingNewAndKeepsTheTime) {
  host.boxPlaying = false;
  xSubTitlesRender("Timed", 1.0f);
  // These 0.6 seconds must not count. If they did, the line of 1.0 would be over one frame too
  // early.
  xSubTitlesUpdate(0.6f);  // restarts the box only
  EXPECT_EQ(host.plays, 1);
  EXPECT_TRUE(AddedTexts().empty());
  xSubTitlesUpdate(0.6f);  // t = 0: shown
  EXPECT_EQ(AddedTexts(), std::vector<std::string>{"Timed"});
  xSubTitlesUpdate(0.6f);  // t = 0.6: still shown
  EXPECT_EQ(Calls("HideMessageBox"), 0);
  xSubTitlesUpdate(0.6f);  // t = 1.2: over
  EXPECT_EQ(Calls("HideMessageBox"), 1);
  // A scene exit forgets the box, which goes with the scene.
  xSubTitlesSceneExit();
  host.box = nullptr;
  xSubTitlesRender("After", 1.0f);
  xSubTitlesUpdate(0.1f);
  ASSERT_EQ(host.customTexts.size(), 2u);
  EXPECT_EQ(host.customTexts[1].text, "After");
}

}  // namespace subtitles_test
