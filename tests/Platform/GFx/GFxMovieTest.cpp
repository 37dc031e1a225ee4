// Movie views: every call into a movie is logged in call order; variables
// and functions in the movie's tree; display objects with their placement,
// frames and text; frames played at the movie's rate until it finishes;
// unreachable objects collected; a view's heap ends with the last value
// that refers into it.
#include "Platform/GFx/GFxDrawText.h"
#include "Platform/GFx/GFxFont.h"
#include "tests/Platform/GFx/KitFixture.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace Platform::GFx;

// Drives movie views as a host program does and checks the values that come back, the log each
// view keeps of the calls made on it and, through a recording renderer, the rectangles drawn.
// SetUp writes and loads a ten-frame movie and makes one view of it; tests that need shapes write
// another movie and release it themselves. TearDown releases the view before the definition and
// ends with the base fixture, so a test that releases the view early must set it to null. Text or
// objects read from a view refer into its heap and can keep that heap alive.
class GFxMovieTest : public GFxTest::KitFixture {
 protected:
  void SetUp() override {
    // The base comes first: the files and the loader used below are its own.
    KitFixture::SetUp();
    Tools::FlashMovieRecipe r;
    r.width = 640, r.height = 360, r.frameRate = 30.0f, r.frameCount = 10;
    files->Add("menu.gfx", Tools::WriteFlashMovie(r));
    def = Loader().CreateMovie("menu.gfx");
    ASSERT_NE(def, nullptr);
    view = def->CreateInstance(GFxMovieDef::MemoryParams());
  }
  void TearDown() override {
    if (view) view->Release();
    def->Release();
    KitFixture::TearDown();
  }
  // Looks the log up by the view, so it is meant for a live one. After a release the log is found
  // by file name and play number instead.
  const ViewLog& Log() const { return *FindViewLog(view); }
  std::vector<ViewCallId> Ids() const {
    std::vector<ViewCallId> ids;
    for (const ViewCall& c : Log().calls) ids.push_back(c.id);
    return ids;
  }
  static Value Num(double n) {
    Value v;
    v.kind = Value::Number;
    v.number = n;
    return v;
  }
  static Value Str(const char* s) {
    Value v;
    v.kind = Value::String;
    v.text = s;
    return v;
  }

  GFxMovieDef* def = nullptr;
  GFxMovieView* view = nullptr;
};

TEST_F(GFxMovieTest, EveryCallIntoTheMovieIsLoggedInCallOrder) {
  // Makes the objects on the way to the function as well, and leaves nothing in the log: the list
  // below begins with SetViewport.
  DefineFunction(view, "_root.driver.initialize", [](const GFxValue*, unsigned, GFxValue* r) {
    r->SetNumber(5);
    return true;
  });
  view->SetViewport(GViewport(640, 456, 0, 0, 640, 456, 0));
  view->SetVisible(true);
  view->SetBackgroundAlpha(0.0f);
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::Left, 0, 0, 0));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 320.0f, 228.0f, 0.0f, 1));
  GFxValue args[2] = {GFxValue(1.5), GFxValue("two")};
  GFxValue result;
  EXPECT_TRUE(view->Invoke("_root.driver.initialize", &result, args, 2));
  view->SetVariable("_root.driver.talkboxType", GFxValue(3.0), GFxMovie::SV_Sticky);
  EXPECT_FALSE(view->IsAvailable("_root.driver.missing"));
  view->Advance(1.0f / 60, 2);
  view->Display();

  EXPECT_EQ(Ids(), (std::vector<ViewCallId>{ViewCallId::SetViewport, ViewCallId::SetVisible,
                                            ViewCallId::SetBackgroundAlpha, ViewCallId::HandleEvent,
                                            ViewCallId::HandleEvent, ViewCallId::Invoke, ViewCallId::SetVariable,
                                            ViewCallId::IsAvailable, ViewCallId::Advance, ViewCallId::Display}));
  const auto& c = Log().calls;
  EXPECT_EQ(c[0].viewport.Height, 456);
  EXPECT_EQ(c[3].event.type, GFxEvent::KeyDown);
  EXPECT_EQ(c[3].event.keyCode, static_cast<unsigned>(GFxKey::Left));
  EXPECT_EQ(c[4].event.x, 320.0f);
  EXPECT_EQ(c[4].event.index, 1u);
  EXPECT_EQ(c[5].path, "_root.driver.initialize");
  EXPECT_EQ(c[5].values, (Platform::HostVector<Value>{Num(1.5), Str("two")}));
  EXPECT_EQ(c[5].result, Num(5));
  EXPECT_EQ(c[6].values, Platform::HostVector<Value>{Num(3)});
  // What count holds depends on the sort of call: the set type here, the number of frames allowed
  // to catch up for Advance.
  EXPECT_EQ(c[6].count, static_cast<unsigned>(GFxMovie::SV_Sticky));
  EXPECT_FALSE(c[7].ok);
  EXPECT_FLOAT_EQ(static_cast<float>(c[8].number), 1.0f / 60);
  EXPECT_EQ(c[8].count, 2u);
  EXPECT_EQ(result.GetNumber(), 5.0);
  EXPECT_EQ(Log().file, "menu.gfx");
  EXPECT_EQ(Log().play, 1);
}

TEST_F(GFxMovieTest, VariablesLiveInTheMoviesTree) {
  // A sticky variable makes the objects of its path; a normal one needs them.
  EXPECT_FALSE(view->SetVariable("_root.a.b", GFxValue(1.0), GFxMovie::SV_Normal));
  // The refused set leaves no half-made path behind.
  EXPECT_FALSE(view->IsAvailable("_root.a"));
  EXPECT_TRUE(view->SetVariable("_root.a.b", GFxValue(1.0), GFxMovie::SV_Sticky));
  EXPECT_TRUE(view->IsAvailable("a")) << "a path without _root starts there";
  EXPECT_TRUE(view->SetVariable("_root.a.c", GFxValue(true), GFxMovie::SV_Normal));
  // Strings are copied when stored.
  char text[] = "Anna";
  view->SetVariable("_root.a.name", GFxValue(text));
  text[0] = 'X';
  // Wide text is stored so that it reads back as UTF-8: U+00E9 becomes the two bytes C3 A9.
  const GFxWChar wide[] = {u'\u00e9', u't', u'\u00e9', 0};
  view->SetVariable("_root.a.wide", GFxValue(wide));
  const struct {
    const char* path;
    Value expected;
  } reads[] = {{"_root.a.b", Num(1)}, {"_root.a.name", Str("Anna")}, {"_root.a.wide", Str("\xc3\xa9t\xc3\xa9")}};
  for (const auto& r : reads) {
    GFxValue v;
    ASSERT_TRUE(view->GetVariable(&v, r.path)) << r.path;
    EXPECT_EQ(Value::Of(v), r.expected) << r.path;
  }
  GFxValue a;
  ASSERT_TRUE(view->GetVariable(&a, "_root.a"));
  EXPECT_TRUE(a.IsObject());
  GFxValue c;
  EXPECT_TRUE(a.GetMember("c", &c));
  EXPECT_TRUE(c.GetBool());
  EXPECT_FALSE(view->SetVariable("_root.a.b.deeper", GFxValue(1.0))) << "a number holds no members";
  EXPECT_FALSE(view->GetVariable(&c, "_root.nothing"));
  EXPECT_FALSE(view->SetVariable("", GFxValue(1.0)));

  // Arrays of each kind of element, from an index.
  const int ints[] = {1, 2};
  const double doubles[] = {0.5};
  const float floats[] = {2.25f};
  const char* strings[] = {"x", nullptr};
  const GFxValue values[] = {GFxValue(true), GFxValue("v")};
  EXPECT_TRUE(view->SetVariableArray(GFxMovie::SA_Int, "_root.list", 0, ints, 2));
  EXPECT_TRUE(view->SetVariableArray(GFxMovie::SA_Double, "_root.list", 2, doubles, 1));
  EXPECT_TRUE(view->SetVariableArray(GFxMovie::SA_Float, "_root.list", 3, floats, 1));
  // One string is given, so the null after it is not read. Index 5 is then written by no call and
  // reads as undefined, while the two values from 6 on stretch the array to 8 elements.
  EXPECT_TRUE(view->SetVariableArray(GFxMovie::SA_String, "_root.list", 4, strings, 1));
  EXPECT_TRUE(view->SetVariableArray(GFxMovie::SA_Value, "_root.list", 6, values, 2));
  GFxValue list;
  ASSERT_TRUE(view->GetVariable(&list, "_root.list"));
  ASSERT_TRUE(list.IsArray());
  ASSERT_EQ(list.GetArraySize(), 8u);
  const Value expected[] = {Num(1), Num(2), Num(0.5), Num(2.25), Str("x"), Value(), Value::Of(GFxValue(true)), Str("v")};
  for (unsigned i = 0; i < 8; ++i) {
    GFxValue e;
    ASSERT_TRUE(list.GetElement(i, &e));
    EXPECT_EQ(Value::Of(e), expected[i]) << i;
  }
  GFxValue length;
  EXPECT_TRUE(view->GetVariable(&length, "_root.list.length"));
  EXPECT_EQ(length.GetNumber(), 8.0);
}

TEST_F(GFxMovieTest, FunctionsRunTheHostsHandlerAndOnlyFunctionsCanBeInvoked) {
  std::vector<std::string> seen;
  // The handler keeps a reference to seen, so it may run only while this test's locals live.
  ASSERT_TRUE(DefineFunction(view, "_root.driver.setName", [&seen](const GFxValue* args, unsigned n, GFxValue* r) {
    for (unsigned i = 0; i < n; ++i) seen.push_back(Value::Of(args[i]).ToString());
    r->SetString("done");
    return true;
  }));
  view->SetVariable("_root.driver.count", GFxValue(2.0));
  const GFxValue args[] = {GFxValue("Anna"), GFxValue(7.0)};
  GFxValue r;
  EXPECT_TRUE(view->Invoke("_root.driver.setName", &r, args, 2));
  // ToString puts quotes round strings, which tells the text "7" from the number 7.
  EXPECT_EQ(seen, (std::vector<std::string>{"\"Anna\"", "7"}));
  EXPECT_STREQ(r.GetString(), "done");
  EXPECT_FALSE(view->Invoke("_root.driver.count", nullptr, nullptr, 0)) << "a number";
  EXPECT_FALSE(view->Invoke("_root.driver.missing", nullptr, nullptr, 0));
  EXPECT_TRUE(view->IsAvailable("_root.driver.setName"));
  // Through the object that holds it.
  GFxValue driver;
  ASSERT_TRUE(view->GetVariable(&driver, "_root.driver"));
  // Only the first of the two arguments is passed, so seen grows from 2 entries to 3.
  EXPECT_TRUE(driver.Invoke("setName", nullptr, args, 1));
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(Log().calls.back().id, ViewCallId::InvokeMember);
  // A plain object is logged under a general word, without the path it was read from; display
  // objects are logged by their path.
  EXPECT_EQ(Log().calls.back().path, "<object>.setName");
}

TEST_F(GFxMovieTest, DisplayObjectsKeepTheirPlacementFramesAndText) {
  DisplayObjectDesc clip;
  clip.totalFrames = 20;
  clip.width = 50, clip.height = 10;
  ASSERT_TRUE(AddDisplayObject(view, "_root.hud", clip));
  EXPECT_FALSE(AddDisplayObject(view, "_root.hud", clip)) << "the path is taken";
  // Unlike a sticky variable, a display object does not make its missing parents.
  EXPECT_FALSE(AddDisplayObject(view, "_root.none.clip", clip)) << "no parent";
  DisplayObjectDesc field;
  field.kind = DisplayObjectKind::TextField;
  field.text = "Go";
  field.fontSize = 10.0f;
  ASSERT_TRUE(AddDisplayObject(view, "_root.hud.label", field));

  GFxValue hud;
  ASSERT_TRUE(view->GetVariable(&hud, "_root.hud"));
  ASSERT_TRUE(hud.IsDisplayObject());
  GFxValue::DisplayInfo info;
  info.SetPosition(10, 20);
  info.SetAlpha(50);
  EXPECT_TRUE(hud.SetDisplayInfo(info));
  GFxValue::DisplayInfo read;
  ASSERT_TRUE(hud.GetDisplayInfo(&read));
  EXPECT_EQ(read.GetX(), 10.0);
  EXPECT_EQ(read.GetAlpha(), 50.0);
  EXPECT_EQ(read.GetXScale(), 100.0) << "unset entries keep their values";
  EXPECT_TRUE(read.GetVisible());
  const struct {
    const char* member;
    double value;
  } props[] = {{"_x", 10}, {"_y", 20}, {"_alpha", 50}, {"_width", 50}, {"_totalFrames", 20}, {"_currentframe", 1}};
  // The members are the other way to read what SetDisplayInfo wrote. The current frame answers to
  // _currentframe here and to _currentFrame below, so both spellings have to work.
  for (const auto& p : props) {
    GFxValue v;
    ASSERT_TRUE(hud.GetMember(p.member, &v)) << p.member;
    EXPECT_EQ(v.GetNumber(), p.value) << p.member;
  }
  EXPECT_TRUE(hud.GotoAndStop(12));
  GFxValue frame;
  hud.GetMember("_currentFrame", &frame);
  EXPECT_EQ(frame.GetNumber(), 12.0);
  EXPECT_TRUE(hud.GotoAndStop("intro")) << "a label: the frame stays";
  hud.GetMember("_currentFrame", &frame);
  EXPECT_EQ(frame.GetNumber(), 12.0);
  // Each row is a factor and an amount added, in the order red, green, blue, alpha: factors of 0
  // throw the clip's own colours away and leave opaque red.
  const float cx[4][2] = {{0, 255}, {0, 0}, {0, 0}, {0, 255}};
  EXPECT_TRUE(hud.SetColorTransform(cx));
  float back[4][2];
  ASSERT_TRUE(hud.GetColorTransform(back));
  EXPECT_EQ(back[0][1], 255.0f);

  GFxValue label;
  ASSERT_TRUE(hud.GetMember("label", &label));
  GFxValue parent;
  ASSERT_TRUE(label.GetMember("_parent", &parent));
  EXPECT_EQ(parent.GetNode(), hud.GetNode());
  GFxValue width;
  ASSERT_TRUE(label.GetMember("textWidth", &width));
  EXPECT_EQ(width.GetNumber(), 10.0) << "two characters at half the font size";
  // The tags are kept as part of the text: GetText gives back the same string.
  EXPECT_TRUE(label.SetTextHTML("<b>Ready</b>"));
  GFxValue text;
  ASSERT_TRUE(label.GetText(&text));
  EXPECT_STREQ(text.GetString(), "<b>Ready</b>");
  EXPECT_FALSE(hud.SetText("clips hold no text"));

  // The log names the objects by path.
  std::vector<std::string> paths;
  for (const ViewCall& c : Log().calls) {
    // SetTextHTML is logged under SetText as well, so the label appears once and the refused call
    // on the clip follows it.
    if (c.id == ViewCallId::SetDisplayInfo || c.id == ViewCallId::GotoAndStop || c.id == ViewCallId::SetText)
      paths.push_back(c.path + (c.ok ? "" : " refused"));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"_root.hud", "_root.hud", "_root.hud", "_root.hud.label",
                                             "_root.hud refused"}));
}

TEST_F(GFxMovieTest, TextFieldTextsPassThroughTheTranslatorWhenTheFieldIsMade) {
  struct Translator : GFxTranslator {
    void Translate(TranslateInfo* info) override {
      const GFxWChar* key = info->GetKey();
      // Leaving without a result keeps the field's own text, which is what "plain" shows.
      if (key[0] != u'=') return;  // the field keeps its text
      // Static, so that the array is still there after this call returns.
      static const GFxWChar result[] = u"Bienvenue";
      info->SetResultHtml(result);
    }
  };
  GPtr<Translator> t = *new Translator;
  // Set before the fields are made, since their text is translated at that moment.
  view->SetTranslator(t);
  DisplayObjectDesc field;
  field.kind = DisplayObjectKind::TextField;
  field.text = "=WELCOME";
  ASSERT_TRUE(AddDisplayObject(view, "_root.title", field));
  field.text = "plain";
  ASSERT_TRUE(AddDisplayObject(view, "_root.other", field));
  GFxValue v;
  view->GetVariable(&v, "_root.title.htmlText");
  EXPECT_STREQ(v.GetString(), "Bienvenue");
  view->GetVariable(&v, "_root.other.text");
  EXPECT_STREQ(v.GetString(), "plain");
}

TEST_F(GFxMovieTest, FramesPlayAtTheMoviesRateAndTheMovieFinishesAfterItsLast) {
  // 30 frames a second: a frame every second 1/60 s advance; 10 frames.
  int finishedAt = 0;
  // The bound of 25 ends the loop if the movie does not stop. Six advances are 0.1 s, three frames
  // on from frame 1, hence 4. Frame 10 is reached after 18 advances and stays its full 1/30 s, so
  // the stop comes at 20.
  for (int i = 1; i <= 25 && !finishedAt; ++i) {
    view->Advance(1.0f / 60, 2);
    if (view->GetPlayState() == GFxMovie::State_Stopped) finishedAt = i;
    if (i == 6) {
      EXPECT_EQ(view->GetCurrentFrame(), 4u);
    }
  }
  EXPECT_EQ(finishedAt, 20) << "ten frames of 1/30 s";
  EXPECT_EQ(view->GetCurrentFrame(), 10u);
  // The end is an entry of its own, made during Advance and not by a call of the host.
  EXPECT_EQ(Log().calls.back().id, ViewCallId::Finished);
  EXPECT_EQ(Log().calls.back().frame, 10);
  // Going back to a frame plays again.
  GFxValue root;
  ASSERT_TRUE(view->GetVariable(&root, "_root"));
  root.GotoAndPlay(2);
  EXPECT_EQ(view->GetPlayState(), GFxMovie::State_Playing);
  // One second is worth 30 frames, but the limit of 2 stops at 2 + 2 = 4. The rest of the time is
  // dropped, not saved: the advance of 0 after it moves nothing.
  view->Advance(1.0f, 2);
  EXPECT_EQ(view->GetCurrentFrame(), 4u) << "at most two frames caught up";
  view->Advance(0.0f, 2);
  EXPECT_EQ(view->GetCurrentFrame(), 4u);
  view->Finish();
  EXPECT_EQ(view->GetPlayState(), GFxMovie::State_Stopped);
  view->Advance(1.0f, 2);
  EXPECT_EQ(view->GetCurrentFrame(), 4u);
}

TEST_F(GFxMovieTest, UnreachableObjectsAreCollectedAndHeldOnesStay) {
  GFxValue a, b, held;
  view->CreateObject(&a);
  view->CreateObject(&b);
  view->CreateObject(&held);
  a.SetMember("other", b);
  b.SetMember("other", a);  // a cycle
  view->SetVariable("_root.kept", GFxValue(1.0));
  // Taken while a and b are still held, so a drop afterwards is what the collection gave back.
  const UPInt before = view->GetHeap()->GetUsedSpace();
  a.SetUndefined();
  b.SetUndefined();
  EXPECT_EQ(view->GetHeap()->GetUsedSpace(), before) << "a cycle outlives its last outside reference";
  view->ForceCollectGarbage();
  // The count is the two objects of the cycle; held and what hangs below _root stay.
  EXPECT_EQ(Log().calls.back().count, 2u);
  EXPECT_LT(view->GetHeap()->GetUsedSpace(), before);
  EXPECT_TRUE(held.SetMember("x", GFxValue(1.0))) << "held by the host";
  EXPECT_TRUE(view->IsAvailable("_root.kept"));
}

TEST_F(GFxMovieTest, AViewsHeapEndsWithTheLastValueReferringIntoIt) {
  // Read while the view lives. Later the pointer serves only as a key for the allocator's count,
  // since the heap itself may be gone.
  GMemoryHeap* heap = view->GetHeap();
  EXPECT_GT(alloc.BytesOf(heap), 0u);
  view->SetVariable("_root.menu.title", GFxValue("Start"));
  GFxValue title;
  ASSERT_TRUE(view->GetVariable(&title, "_root.menu.title"));
  view->Release();
  // Keeps TearDown from releasing the view a second time.
  view = nullptr;
  EXPECT_STREQ(title.GetString(), "Start") << "still readable";
  EXPECT_GT(alloc.BytesOf(heap), 0u);
  title.SetUndefined();
  EXPECT_EQ(alloc.BytesOf(heap), 0u) << "the heap went with the value";
  const ViewLog* log = FindViewLog("menu.gfx", 1);
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->released);
}

TEST_F(GFxMovieTest, DisplayDrawsThroughTheRenderConfigurationsRenderer) {
  view->Display();  // no renderer: logged only
  GPtr<GRendererWii> renderer = *GRendererWii::CreateRenderer();
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0x131);
  view->SetRenderConfig(config);
  view->SetViewport(GViewport(640, 456, 0, 0, 320, 200));
  view->Display();
  view->SetVisible(false);
  view->Display();
  // Three calls to Display, one drawn: the first had no renderer and the third came while the view
  // was invisible.
  EXPECT_EQ(renderer->GetDisplayCount(), 1) << "an invisible movie is not drawn";
  std::vector<KitCall> begins;
  for (const KitCall& k : KitCalls()) {
    if (k.id == KitCallId::BeginDisplay) begins.push_back(k);
  }
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].name, "menu.gfx");
  // The log gives the viewport's own size of 320 x 200, not the 640 x 456 of the buffer around it.
  EXPECT_EQ(begins[0].a, 320);
  EXPECT_EQ(begins[0].b, 200);
}

// A renderer that keeps the rectangles it is asked to fill.
class RectRecorder : public GRenderer {
 public:
  GTexture* CreateTexture() override { return nullptr; }
  void BeginDisplay(GColor, const GViewport&) override {}
  void EndDisplay() override {}
  // Copies each rectangle with its colour, so the size of filled counts rectangles and not calls,
  // and the entries keep the drawing order.
  void DrawFilledRects(const GRectF* rects, int count, GColor colour) override {
    for (int i = 0; i < count; ++i) filled.push_back({rects[i], colour.Raw});
  }
  struct Filled {
    GRectF rect;
    u32 argb;
  };
  std::vector<Filled> filled;
};

// A 200 x 100 stage with one rectangle at (10, 20), 40 x 30, drawn in a
// 400 x 300 view: where each scale mode and alignment puts it. Unscaled,
// the stage's room left over (200 x 200) goes by the alignment; "show all"
// scales by 2 (the width fits), "no border" by 3 (the height fills),
// "exact fit" by 2 across and 3 down. A viewport scale of 2 (two stage
// pixels to a view pixel) halves the unscaled stage, which then has 300 x
// 250 of room left over, and changes nothing a fitting mode draws.
TEST_F(GFxMovieTest, DisplayDrawsTheMoviesRectanglesWhereTheScaleModeAndAlignmentPutTheStage) {
  Tools::FlashMovieRecipe r;
  r.width = 200, r.height = 100;
  r.shapes.push_back({false, 10, 20, 40, 30, 0x11223344, 0, "", "", ""});
  files->Add("box.gfx", Tools::WriteFlashMovie(r));
  GFxMovieDef* boxDef = Loader().CreateMovie("box.gfx");
  ASSERT_NE(boxDef, nullptr);
  // Two rows traced: "show all" makes the stage 400 x 200 and leaves 100 of height, half of it
  // above, so the top is 20 x 2 + 50 = 90 and the height 60. "No border" makes it 600 x 300, 200
  // too wide, so it starts at -100: left is 10 x 3 - 100 = -70, right -70 + 120 = 50.
  const struct {
    GFxMovie::ScaleModeType mode;
    GFxMovie::AlignType align;
    GRectF want;
    float viewportScale = 1.0f;
  } cases[] = {
      {GFxMovie::SM_NoScale, GFxMovie::Align_Center, {110, 120, 150, 150}},
      {GFxMovie::SM_NoScale, GFxMovie::Align_TopLeft, {10, 20, 50, 50}},
      {GFxMovie::SM_NoScale, GFxMovie::Align_BottomRight, {210, 220, 250, 250}},
      {GFxMovie::SM_NoScale, GFxMovie::Align_TopCenter, {110, 20, 150, 50}},
      {GFxMovie::SM_NoScale, GFxMovie::Align_CenterRight, {210, 120, 250, 150}},
      {GFxMovie::SM_ShowAll, GFxMovie::Align_Center, {20, 90, 100, 150}},
      {GFxMovie::SM_NoBorder, GFxMovie::Align_Center, {-70, 60, 50, 150}},
      {GFxMovie::SM_ExactFit, GFxMovie::Align_TopLeft, {20, 60, 100, 150}},
      {GFxMovie::SM_NoScale, GFxMovie::Align_TopLeft, {5, 10, 25, 25}, 2.0f},
      {GFxMovie::SM_NoScale, GFxMovie::Align_Center, {155, 135, 175, 150}, 2.0f},
      {GFxMovie::SM_NoScale, GFxMovie::Align_BottomRight, {305, 260, 325, 275}, 2.0f},
      {GFxMovie::SM_ShowAll, GFxMovie::Align_Center, {20, 90, 100, 150}, 2.0f},
      {GFxMovie::SM_ExactFit, GFxMovie::Align_TopLeft, {20, 60, 100, 150}, 2.0f},
  };
  GPtr<RectRecorder> renderer = *new RectRecorder;
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alignment " << c.align << " scale " << c.viewportScale);
    // A fresh view for each row, so no mode, alignment or viewport carries over.
    GFxMovieView* v = boxDef->CreateInstance(GFxMovieDef::MemoryParams());
    v->SetRenderConfig(config);
    GViewport viewport(400, 300, 0, 0, 400, 300);
    viewport.Scale = c.viewportScale;
    v->SetViewport(viewport);
    v->SetViewScaleMode(c.mode);
    v->SetViewAlignment(c.align);
    renderer->filled.clear();
    v->Display();
    ASSERT_EQ(renderer->filled.size(), 1u);
    const GRectF& got = renderer->filled[0].rect;
    EXPECT_FLOAT_EQ(got.Left, c.want.Left);
    EXPECT_FLOAT_EQ(got.Top, c.want.Top);
    EXPECT_FLOAT_EQ(got.Right, c.want.Right);
    EXPECT_FLOAT_EQ(got.Bottom, c.want.Bottom);
    EXPECT_EQ(renderer->filled[0].argb, 0x44112233u) << "RGBA written, ARGB drawn";
    v->Release();
  }
  boxDef->Release();
}

// A rectangle switched by a variable shows while the variable is set to
// anything but undefined, null or false; a function that keeps its
// arguments sets it (and drops those past its names).
TEST_F(GFxMovieTest, ASwitchedRectangleShowsWhileItsVariableIsSet) {
  Tools::FlashMovieRecipe r;
  r.shapes.push_back({false, 0, 0, 8, 8, 0xFF, 0, "on", "", ""});
  // The argument's name is the variable it fills, counted from _root and not from the panel:
  // Show(true) sets _root.on, the rectangle's switch.
  r.functions.push_back({"_root.panel.Show", {"on"}});
  files->Add("switch.gfx", Tools::WriteFlashMovie(r));
  GFxMovieDef* d = Loader().CreateMovie("switch.gfx");
  ASSERT_NE(d, nullptr);
  GFxMovieView* v = d->CreateInstance(GFxMovieDef::MemoryParams());
  GPtr<RectRecorder> renderer = *new RectRecorder;
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0);
  v->SetRenderConfig(config);
  // The recorder is emptied first because it adds up over displays.
  const auto drawn = [&] {
    renderer->filled.clear();
    v->Display();
    return renderer->filled.size();
  };
  EXPECT_EQ(drawn(), 0u) << "no variable";
  GFxValue null;
  null.SetNull();
  // A number shows the rectangle even when it is 0, so this is not the usual test for truth. The
  // last row must leave the rectangle off, as null does, so that the 1 drawn after Show is Show's
  // doing.
  const struct {
    const char* what;
    GFxValue value;
    size_t want;
  } cases[] = {
      {"true", GFxValue(true), 1}, {"false", GFxValue(false), 0}, {"a number", GFxValue(0.0), 1},
      {"a string", GFxValue("x"), 1}, {"null", null, 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(v->SetVariable("_root.on", c.value)) << c.what;
    EXPECT_EQ(drawn(), c.want) << c.what;
  }
  GFxValue args[2] = {GFxValue(true), GFxValue(7.0)};
  ASSERT_TRUE(v->Invoke("_root.panel.Show", nullptr, args, 2));
  EXPECT_EQ(drawn(), 1u) << "Show(true) switched it on";
  GFxValue kept;
  ASSERT_TRUE(v->GetVariable(&kept, "_root.on"));
  EXPECT_TRUE(kept.IsBool() && kept.GetBool());
  v->Release();
  d->Release();
}

// A shape's variable is a path from "_root": members joined by '.', an
// array's elements by their index; a path that leads nowhere (a member of
// a number, an index past the array's end, a name on an array) is unset.
TEST_F(GFxMovieTest, AShapesVariableReachesMembersAndArrayElementsByItsPath) {
  Tools::FlashMovieRecipe r;
  // Text after '=' is a value to match: the rectangle shows when the variable's value equals it.
  // The number 4 matches results.1=4, and the text may hold a space. Three names lead nowhere:
  // results.9 lies past the array's end, results.x is a name on an array and totals.calories.x a
  // member of a number.
  const char* variables[] = {"results.2", "results.1=4", "results.3.done",    "totals.calories=26",
                             "results.9", "results.x",   "totals.calories.x", "results.0=Arm Swing"};
  for (const char* name : variables) r.shapes.push_back({false, 0, 0, 8, 8, 0xFF, 0, name, "", ""});
  files->Add("paths.gfx", Tools::WriteFlashMovie(r));
  GFxMovieDef* d = Loader().CreateMovie("paths.gfx");
  ASSERT_NE(d, nullptr);
  GFxMovieView* v = d->CreateInstance(GFxMovieDef::MemoryParams());
  GPtr<RectRecorder> renderer = *new RectRecorder;
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0);
  v->SetRenderConfig(config);
  v->Display();
  EXPECT_TRUE(renderer->filled.empty()) << "nothing set yet";
  GFxValue results, row, totals;
  v->CreateArray(&results);
  v->CreateObject(&row);
  v->CreateObject(&totals);
  row.SetMember("done", GFxValue(true));
  results.PushBack(GFxValue("Arm Swing"));
  results.PushBack(GFxValue(4.0));
  results.PushBack(GFxValue(true));
  results.PushBack(row);
  totals.SetMember("calories", GFxValue(26.0));
  ASSERT_TRUE(v->SetVariable("_root.results", results));
  ASSERT_TRUE(v->SetVariable("_root.totals", totals));
  renderer->filled.clear();
  v->Display();
  EXPECT_EQ(renderer->filled.size(), 5u) << "the first four and the last";
  // The host's value and _root.results are the same array, so the change shows without setting the
  // variable again.
  results.SetElement(2, GFxValue(false));
  renderer->filled.clear();
  v->Display();
  EXPECT_EQ(renderer->filled.size(), 4u) << "results.2 false";
  v->Release();
  d->Release();
}

// A text field whose variable is written "NAME:N" shows its number cut
// down to N digits after the point: towards minus infinity (a clock's whole
// seconds), not rounded; what is not a finite number stays as it is.
TEST(GFxNumberText, AFieldsDigitsCutItsNumberDown) {
  // Some rows traced: 0.25 at one digit is 2.5 tenths, cut to 2, so 0.2. -0.5 with no digits goes
  // down to -1, and 3 minus a billionth gives 2 where rounding would give 3. 1e15 + 0.5 loses its
  // half and is then large enough to be written with an exponent.
  const struct {
    double number;
    int digits;
    const char* text;
  } cases[] = {
      {9.99, 0, "9"},    {9.99, 1, "9.9"},   {12, 0, "12"},     {-0.5, 0, "-1"},
      {-0.5, 1, "-0.5"}, {0.25, 1, "0.2"},   {3.0 - 1e-9, 0, "2"}, {1e15 + 0.5, 0, "1e+15"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "NaN"},
      {std::numeric_limits<double>::infinity(), 2, "Infinity"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NumberText(CutDigits(c.number, c.digits)), c.text) << c.number << ":" << c.digits;
}

// Movie clips the movie places are display objects of its tree, children
// below their parents, hidden ones as the movie placed them; a clip's
// rectangle is drawn from the clip's place (its parents' added), at its
// scale and alpha, and not while the clip or a parent is hidden.
TEST_F(GFxMovieTest, AClipsRectangleFollowsTheClipsPlaceScaleAlphaAndVisibility) {
  Tools::FlashMovieRecipe r;
  r.width = 200, r.height = 100;
  // Each clip has a path, a place and whether it starts hidden. The part before the dot names the
  // parent, listed first here, and the child's place counts from it: the arrow starts at (60, 35)
  // on the stage.
  r.clips = {{"Icon0", 50, 40, true}, {"Icon0.Arrow", 10, -5, false}, {"Lone", 5, 5, false}};
  // A variable starting with '@' ties the rectangle to a clip instead of a switch, with
  // coordinates counted from the clip's place; -4 to 4 centres it there.
  r.shapes.push_back({false, -4, -4, 8, 8, 0x102030FF, 0, "@Icon0", "", ""});
  r.shapes.push_back({false, 0, 0, 2, 2, 0x405060FF, 0, "@Icon0.Arrow", "", ""});
  r.shapes.push_back({false, 0, 0, 2, 2, 0x708090FF, 0, "@Missing", "", ""});
  files->Add("clips.gfx", Tools::WriteFlashMovie(r));
  GFxMovieDef* d = Loader().CreateMovie("clips.gfx");
  ASSERT_NE(d, nullptr);
  GFxMovieView* v = d->CreateInstance(GFxMovieDef::MemoryParams());
  // As large as the stage, so one stage pixel is one view pixel and the expected numbers need no
  // scaling.
  v->SetViewport(GViewport(200, 100, 0, 0, 200, 100));
  GPtr<RectRecorder> renderer = *new RectRecorder;
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0);
  v->SetRenderConfig(config);

  GFxValue icon, arrow, lone;
  ASSERT_TRUE(v->GetVariable(&icon, "_root.Icon0"));
  ASSERT_TRUE(icon.IsDisplayObject());
  ASSERT_TRUE(icon.GetMember("Arrow", &arrow));
  ASSERT_TRUE(arrow.IsDisplayObject());
  ASSERT_TRUE(v->GetVariable(&lone, "_root.Lone"));
  GFxValue::DisplayInfo info;
  ASSERT_TRUE(icon.GetDisplayInfo(&info));
  EXPECT_EQ(info.GetX(), 50);
  EXPECT_EQ(info.GetY(), 40);
  EXPECT_FALSE(info.GetVisible());

  v->Display();
  EXPECT_TRUE(renderer->filled.empty()) << "the icon hidden, and nothing of a clip the movie lacks";

  // Scaled by 200 percent at (120, 70), the icon's -4 to 4 becomes -8 to 8, so 112 to 128 across.
  // The arrow's offset and size double too: 120 + 20 = 140, 70 - 10 = 60, and 4 wide. Half of 255
  // is 127.5, drawn as 0x80. At alpha 0 nothing reaches the renderer at all, rather than a
  // rectangle that cannot be seen.
  struct Case {
    const char* what;
    double x, y, scale, alpha;
    bool visible, arrowVisible;
    std::vector<std::pair<GRectF, u32>> drawn;
  } cases[] = {
      {"shown where placed", 50, 40, 100, 100, true, true,
       {{GRectF(46, 36, 54, 44), 0xFF102030}, {GRectF(60, 35, 62, 37), 0xFF405060}}},
      {"moved", 120, 70, 100, 100, true, true,
       {{GRectF(116, 66, 124, 74), 0xFF102030}, {GRectF(130, 65, 132, 67), 0xFF405060}}},
      {"scaled twice and half seen", 120, 70, 200, 50, true, true,
       {{GRectF(112, 62, 128, 78), 0x80102030}, {GRectF(140, 60, 144, 64), 0x80405060}}},
      {"its child hidden", 120, 70, 100, 100, true, false, {{GRectF(116, 66, 124, 74), 0xFF102030}}},
      {"hidden with its child", 120, 70, 100, 100, false, true, {}},
      {"seen through", 120, 70, 100, 0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GFxValue::DisplayInfo set;
    set.SetPosition(c.x, c.y);
    set.SetScale(c.scale, c.scale);
    set.SetAlpha(c.alpha);
    set.SetVisible(c.visible);
    ASSERT_TRUE(icon.SetDisplayInfo(set));
    // Sets the visibility alone; the arrow's own place, scale and alpha stay as they were, so its
    // other changes come from the icon.
    GFxValue::DisplayInfo child;
    child.SetVisible(c.arrowVisible);
    ASSERT_TRUE(arrow.SetDisplayInfo(child));
    renderer->filled.clear();
    v->Display();
    ASSERT_EQ(renderer->filled.size(), c.drawn.size());
    // The order counts as well: the icon's rectangle is drawn before its child's.
    for (size_t i = 0; i < c.drawn.size(); ++i) {
      const GRectF& got = renderer->filled[i].rect;
      const GRectF& want = c.drawn[i].first;
      EXPECT_FLOAT_EQ(got.Left, want.Left) << i;
      EXPECT_FLOAT_EQ(got.Top, want.Top) << i;
      EXPECT_FLOAT_EQ(got.Right, want.Right) << i;
      EXPECT_FLOAT_EQ(got.Bottom, want.Bottom) << i;
      EXPECT_EQ(renderer->filled[i].argb, c.drawn[i].second) << i;
    }
  }
  // A value that refers into the view keeps its heap alive, so these are let go before the view is
  // released.
  icon.SetUndefined();
  arrow.SetUndefined();
  lone.SetUndefined();
  v->Release();
  d->Release();
}

// Numbers as the kit's movies write them: 15 significant digits, exponents
// from 1e15 up and below 1e-4.
TEST(GFxNumberText, NumbersReadAsTheKitWritesThem) {
  // The edges of the plain form: 123456789012345 has 15 digits and stays plain, while 1e15 takes
  // an exponent; 0.0001 stays plain and 0.00001 reads 1e-05. A third is rounded to 15 digits, and
  // negative zero loses its sign.
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {26, "26"},
      {1200, "1200"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1234567, "1234567"},
      {123456789012345, "123456789012345"},
      {1e15, "1e+15"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.0 / 3, "0.333333333333333"},
      {-0.0, "0"},
      {0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.number), c.text) << c.text;
}

TEST_F(GFxMovieTest, PlaysOfOneMovieAreCountedAndEachHasItsOwnLog) {
  // The view from SetUp is play 1 and had no calls, so this one is play 2. Making a view is not
  // logged as a call.
  GFxMovieView* second = def->CreateInstance(GFxMovieDef::MemoryParams());
  second->SetVisible(false);
  const ViewLog* one = FindViewLog("menu.gfx", 1);
  const ViewLog* two = FindViewLog("menu.gfx", 2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(FindViewLog(second), two);
  EXPECT_TRUE(one->calls.empty());
  EXPECT_EQ(two->calls.size(), 1u);
  EXPECT_NE(view->GetHeap(), second->GetHeap());
  // TearDown knows only the view of SetUp, so this one is released here.
  second->Release();
}

}  // namespace
