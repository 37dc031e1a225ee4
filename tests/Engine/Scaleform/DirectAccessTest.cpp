// Direct access to display objects: proxies record changes that reach the
// movie in one push per update, the HUD's hidden state keeps root objects'
// visibility aside, clips stop at their frame, shadows follow their text,
// frame callbacks run their steps, streams read every update, and destroyed
// proxies are unbound.
#include "Engine/Scaleform/DirectAccess.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Support/ReportCapture.h"

namespace {

using FlashTest::Owner;
using Platform::GFx::ViewCallId;
using Scaleform::DirectAccess::DisplayObject;
using Scaleform::DirectAccess::MovieClip;
using Scaleform::DirectAccess::TextField;
using Strings = std::vector<std::string>;

// The hook installed in SetUp captures nothing, so the state it reports lives here and not in the
// fixture. SetUp puts it back to true, so a test that hides the HUD does not affect the next one.
bool gHudShown = true;

class DirectAccessTest : public FlashTest::Fixture {
 protected:
  void SetUp() override {
    FlashTest::Fixture::SetUp();
    gHudShown = true;
    Scaleform::SetHudShownHook([] { return gHudShown; });
    Start();
    // Everything below goes through view->pMovieUpd, which is read only after two more updates
    // have run on the new play.
    view = Play(owner);
    Step();
    Step();
    using Platform::GFx::DisplayObjectKind;
    GFxMovieView* mv = view->pMovieUpd;
    Platform::GFx::DisplayObjectDesc clip;
    clip.totalFrames = 10;
    Platform::GFx::DisplayObjectDesc text;
    text.kind = DisplayObjectKind::TextField;
    text.text = "";
    // The parent goes in first because the other three paths lie under it. One description serves
    // both clips and one both text fields, so hud also reports 10 frames.
    ASSERT_TRUE(Platform::GFx::AddDisplayObject(mv, "_root.hud", clip));
    ASSERT_TRUE(Platform::GFx::AddDisplayObject(mv, "_root.hud.bar", clip));
    ASSERT_TRUE(Platform::GFx::AddDisplayObject(mv, "_root.hud.label", text));
    ASSERT_TRUE(Platform::GFx::AddDisplayObject(mv, "_root.hud.shade", text));
  }
  void TearDown() override {
    // The hook is taken out before the base teardown, so tests of other fixtures do not read this
    // file's flag.
    Scaleform::SetHudShownHook(nullptr);
    FlashTest::Fixture::TearDown();
  }
  // Binding only queues the proxy; its path is looked up during the update, hence the Step before
  // valid is checked. A failed assertion here leaves only this helper, and the test body goes on.
  // That Step may also log calls, so tests call Mark after creating their proxies.
  void Create(const char* path, DisplayObject* proxy, unsigned reads = 0) {
    Scaleform::DirectAccess::CreateDisplayObject(&owner, path, proxy, reads);
    Step();  // resolved
    ASSERT_TRUE(proxy->valid) << path;
  }
  // Calls on the movie's objects since the last mark.
  Strings Since(std::initializer_list<ViewCallId> ids) {
    // Results come in the order of the log, not of ids. The mark is not moved, so a second Since
    // returns the earlier calls again along with newer ones. The log looked up is that of the
    // first play of menu.gfx, which SetUp starts.
    Strings all;
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("menu.gfx", 1);
    for (size_t i = mark; i < log->calls.size(); ++i)
      for (ViewCallId id : ids)
        if (log->calls[i].id == id) all.push_back(Describe(log->calls[i]));
    return all;
  }
  void Mark() { mark = Platform::GFx::FindViewLog("menu.gfx", 1)->calls.size(); }
  // Only fields whose flag is set are printed, so a bare "info _root.hud" means a push that
  // carried none of the four. Numbers are cut to whole ones: 10.9 would read as 10, so tests here
  // use whole values.
  static std::string Describe(const Platform::GFx::ViewCall& c) {
    switch (c.id) {
      case ViewCallId::SetDisplayInfo: {
        std::string s = "info " + c.path;
        const GFxValue::DisplayInfo& d = c.info;
        if (d.IsFlagSet(GFxValue::DisplayInfo::V_x)) s += " x=" + std::to_string(static_cast<int>(d.GetX()));
        if (d.IsFlagSet(GFxValue::DisplayInfo::V_y)) s += " y=" + std::to_string(static_cast<int>(d.GetY()));
        if (d.IsFlagSet(GFxValue::DisplayInfo::V_alpha)) s += " alpha=" + std::to_string(static_cast<int>(d.GetAlpha()));
        if (d.IsFlagSet(GFxValue::DisplayInfo::V_visible)) s += d.GetVisible() ? " shown" : " hidden";
        return s;
      }
      case ViewCallId::SetMember: return "member " + c.path + " " + (c.values.empty() ? "" : c.values[0].ToString());
      case ViewCallId::GotoAndStop: return "stop " + c.path + " " + std::to_string(c.frame);
      case ViewCallId::GotoAndPlay: return "play " + c.path + " " + std::to_string(c.frame);
      case ViewCallId::SetText: return "text " + c.path + " " + c.text + (c.flag ? " html" : "");
      default: return "other";
    }
  }

  Owner owner;
  Scaleform::ViewNode* view = nullptr;
  size_t mark = 0;
};

TEST_F(DirectAccessTest, ChangesOfOneFrameArePushedTogetherAtTheNextUpdate) {
  MovieClip bar;
  Create("_root.hud.bar", &bar);
  Mark();
  bar.SetPosition(10, 20);
  bar.SetAlpha(50);
  EXPECT_EQ(Since({ViewCallId::SetDisplayInfo}), Strings{}) << "nothing before the update";
  Step();
  EXPECT_EQ(Since({ViewCallId::SetDisplayInfo}), Strings{"info _root.hud.bar x=10 y=20 alpha=50"});
  // The mark still stands before the first push, so a size of 1 counts that push and shows that
  // the second update added none; pushing again would give 2.
  Step();
  EXPECT_EQ(Since({ViewCallId::SetDisplayInfo}).size(), 1u) << "pushed once";
}

TEST_F(DirectAccessTest, WhileTheHudIsHiddenARootObjectKeepsItsVisibilityAsideAndAChildDoesNot) {
  MovieClip hud, bar;
  Create("_root.hud", &hud);
  // The child is bound by its name under the parent's proxy instead of a full path. The parent was
  // already resolved by Create.
  Scaleform::DirectAccess::CreateChildDisplayObject(&hud, "bar", &bar, 0);
  Step();
  ASSERT_TRUE(bar.valid);
  EXPECT_TRUE(bar.IsChild());
  // The flag changes only after both proxies are resolved, so the two SetVisible calls are the
  // first changes made with the HUD hidden.
  gHudShown = false;
  Mark();
  hud.SetVisible(false);
  bar.SetVisible(false);
  Step();
  // The root object's false goes to its WasVisible member and its display push carries no
  // visibility, hence the bare "info _root.hud". The child's false goes out as an ordinary hidden.
  EXPECT_EQ(Since({ViewCallId::SetDisplayInfo, ViewCallId::SetMember}),
            (Strings{"member _root.hud.WasVisible false", "info _root.hud", "info _root.hud.bar hidden"}));
}

TEST_F(DirectAccessTest, StopGoesToTheCurrentFrameAndGotoTakesLabelsOrFrames) {
  MovieClip bar;
  Create("_root.hud.bar", &bar, DisplayObject::eInFlags_TotalFrames);
  EXPECT_EQ(bar.GetTotalFrames(), 10);
  Mark();
  // The update between the two calls sends the play to frame 4. Stop names no frame itself, and it
  // reaches the movie as a GotoAndStop to that same 4.
  bar.GotoAndPlay(4);
  Step();
  bar.Stop();
  Step();
  EXPECT_EQ(Since({ViewCallId::GotoAndStop, ViewCallId::GotoAndPlay}),
            (Strings{"play _root.hud.bar 4", "stop _root.hud.bar 4"}));
}

TEST_F(DirectAccessTest, AShadowFieldGetsEveryTextAndFrameCallbacksRunTheirSteps) {
  TextField label, shade;
  Create("_root.hud.label", &label);
  Create("_root.hud.shade", &shade);
  // The link is one way: text set on label is also sent to shade, with label's call first. Each of
  // the two updates below therefore logs two calls, and the number 42 arrives as the text "42".
  label.m_shadow = &shade;
  Mark();
  label.SetText("Go");
  Step();
  label.SetText(42);
  Step();
  EXPECT_EQ(Since({ViewCallId::SetText}), (Strings{"text _root.hud.label Go html", "text _root.hud.shade Go html",
                                                   "text _root.hud.label 42 html", "text _root.hud.shade 42 html"}));

  struct Counter : MovieClip::FrameCallback {
    void Call(MovieClip*) override { ++calls; }
    int calls = 0;
  } cb;
  // cb is declared before bar and so is destroyed after it, which keeps the callback alive for as
  // long as the proxy can use it.
  cb.NumSteps = 3;
  MovieClip bar;
  Create("_root.hud.bar", &bar);
  bar.SetFrameCallback(&cb);
  // FrameReady is checked before each step: it is still false with 2 calls made and turns true
  // with the third. The fourth update below must leave calls at 3.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(cb.FrameReady) << i;
    Step();
    EXPECT_EQ(cb.calls, i);
  }
  EXPECT_TRUE(cb.FrameReady);
  Step();
  EXPECT_EQ(cb.calls, 3) << "dropped after its last step";
}

TEST_F(DirectAccessTest, AStreamReadsEveryUpdateAndADestroyedProxyIsUnbound) {
  MovieClip bar;
  Create("_root.hud.bar", &bar);
  bar.EnableStream(DisplayObject::eInFlags_X);
  EXPECT_TRUE(bar.readStream & DisplayObject::eInFlags_Display);
  // The value is written straight into the movie object, bypassing the proxy, so only a fresh read
  // can bring it into displayObjInStream. Two different values show that the read repeats and is
  // not made once.
  for (int x : {5, 9}) {
    GFxValue ref;
    ASSERT_TRUE(view->pMovieUpd->GetVariable(&ref, "_root.hud.bar"));
    GFxValue::DisplayInfo info;
    info.SetX(x);
    ref.SetDisplayInfo(info);
    Step();
    EXPECT_EQ(bar.displayObjInStream.x, static_cast<float>(x));
  }
  // Destroy only asks for the unbinding. The proxy stays bound until the next update, which also
  // takes its node off the view's list.
  bar.Destroy();
  EXPECT_TRUE(bar.IsBound());
  Step();
  EXPECT_FALSE(bar.IsBound());
  EXPECT_TRUE(view->displayObjects.Empty());
}

TEST_F(DirectAccessTest, ThePathThatDoesNotResolveLeavesTheProxyInvalidAndTheListRefusesOverItsSize) {
  MovieClip missing;
  Scaleform::DirectAccess::CreateDisplayObject(&owner, "_root.nothing", &missing, 0);
  Step();
  // A failed lookup does not unbind: the proxy keeps its node and its place in the list, and only
  // valid tells that there is no object behind it.
  EXPECT_TRUE(missing.IsBound());
  EXPECT_FALSE(missing.valid);

  TestSupport::ReportCapture reports;
  std::vector<std::unique_ptr<DisplayObject>> many;
  // Counting starts at 1 because missing already holds one place, so this fills the list exactly.
  // Repeating one path is allowed, as each proxy gets its own node. The proxies are held by
  // pointer, so growth of the vector does not move them while they are bound.
  for (int i = 1; i < Scaleform::ViewNode::kMaxDisplayObjects; ++i) {
    many.push_back(std::make_unique<DisplayObject>());
    Scaleform::DirectAccess::CreateDisplayObject(&owner, "_root.hud", many.back().get(), 0);
  }
  EXPECT_EQ(view->displayObjects.Size(), Scaleform::ViewNode::kMaxDisplayObjects);
  DisplayObject over;
  Scaleform::DirectAccess::CreateDisplayObject(&owner, "_root.hud", &over, 0);
  EXPECT_FALSE(over.IsBound());
  EXPECT_TRUE(reports.Has("one more is refused"));
  many.pop_back();  // deleted while bound: its node goes at the next update
  Step();
  EXPECT_EQ(view->displayObjects.Size(), Scaleform::ViewNode::kMaxDisplayObjects - 1);
  Coord()->StopAllMovies();  // the view is released with its nodes
  EXPECT_FALSE(missing.IsBound()) << "nodes freed with the view unbind their proxies";
  EXPECT_FALSE(many.front()->IsBound());
}

}  // namespace
