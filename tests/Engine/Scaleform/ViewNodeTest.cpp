// Movie views played for owners: one view per owner, the list ordered by
// display layer, rendering after an empty rectangle, stopping one or all,
// buttons and pointers as the kit's events, and the calls queued for the
// next update (numbers, strings waiting for the kit view, limits).
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Scaleform/ViewNode.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Support/ReportCapture.h"

namespace {

using FlashTest::Owner;
using Platform::GFx::ViewCallId;
using Scaleform::ViewNode;
using Strings = std::vector<std::string>;

// Uses the shared fixture as it is, under a name of its own for these tests. Most of them follow
// one rhythm: Start brings up the movie, Play gives an owner its view, the first Step lets the
// view join the walk, and later Steps apply queued calls and viewport refreshes. What the kit was
// asked to do is read back from the log of the view's play number, counted from 1.
class Views : public FlashTest::Fixture {};

// Higher layers come first: 5, then the two of layer 3 in the order they were played, then 1. The
// second play of `five` adds neither a list entry nor a kit view.
TEST_F(Views, OneViewPerOwnerAndTheListIsOrderedByLayerThenPlayOrder) {
  Start();
  Owner five(5), threeOld(3), threeNew(3), one(1);
  ViewNode* a = Play(threeOld);
  ViewNode* b = Play(one);
  ViewNode* c = Play(five);
  ViewNode* d = Play(threeNew);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(Play(five), c) << "a second play for the same owner";
  std::vector<ViewNode*> order;
  for (ViewNode* v : Coord()->pMovieViews) order.push_back(v);
  EXPECT_EQ(order, (std::vector<ViewNode*>{c, a, d, b}));
  EXPECT_EQ(Platform::GFx::ViewLogs().size(), 4u) << "one kit view each";
}

TEST_F(Views, AnEmptyRectangleRendersAtOnceOnTheFullScreenUIAndElsewhereOnlyOnceTheOwnerHasAViewport) {
  Start();
  Owner full, split;
  // Only this owner has nothing to answer with; the other keeps the rectangle it was made with.
  split.rect = {0, 0, 0, 0};
  ViewNode* f = Play(full, 4, {0, 0, 0, 0});
  ViewNode* s = Play(split, 1, {0, 0, 0, 0});
  EXPECT_TRUE(f->renderMovie);
  EXPECT_TRUE(f->refreshViewport);
  EXPECT_FALSE(s->renderMovie);
  EXPECT_FALSE(s->refreshViewport) << "nothing asks the owner until a refresh";

  Step();  // played after the last switch: the views join the walk at this one
  // Joining the walk does not ask the owner yet, though the view's flag is set; the question comes
  // with the next update and clears the flag.
  EXPECT_EQ(full.refreshes, 0);
  Step();
  EXPECT_EQ(full.refreshes, 1);
  EXPECT_FALSE(f->refreshViewport);
  EXPECT_EQ(split.refreshes, 0);

  // A refresh takes two Steps to reach the view: one to mark it and one to ask its owner.
  Coord()->RefreshViewports();
  Step();  // the refresh is asked for in this update...
  EXPECT_EQ(split.refreshes, 0);
  Step();  // ...and answered empty: dropped, the view stays hidden
  EXPECT_EQ(split.refreshes, 1);
  EXPECT_FALSE(s->renderMovie);
  split.rect = {0, 0, 320, 240};
  Coord()->RefreshViewports();
  Step();
  Step();
  EXPECT_TRUE(s->renderMovie);
  // The kit view is shown only now that the owner's answer has an area.
  EXPECT_EQ(Calls(2, {ViewCallId::SetVisible}).back(), "Visible");
}

TEST_F(Views, StopMovieMakesTheViewDyingThenDeadAndTheSwitchFreesIt) {
  Start();
  Owner o;
  ViewNode* v = Play(o);
  Step();
  Step();
  Coord()->StopMovie(&o);
  EXPECT_EQ(o.log, Strings{"stop"});
  // Until the next Step the view is dying: hidden, but still in memory, which is why v can be
  // looked at below.
  EXPECT_TRUE(Coord()->IsDyingMovie(&o));
  EXPECT_FALSE(Coord()->IsDeadMovie(&o));
  EXPECT_EQ(Calls(1, {ViewCallId::SetVisible}).back(), "Hidden");
  // The cast picks the overload for numbers, as a bare null would fit more than one.
  Coord()->InvokeASFunc(&o, "_root.late", 0, static_cast<const float*>(nullptr));
  EXPECT_TRUE(v->pendingEvents.Empty()) << "calls for a stopped view are dropped";

  // v is freed in this Step and must not be used after it; the checks below go by owner and by
  // log.
  Step();  // released, then switched away
  EXPECT_TRUE(Coord()->IsDeadMovie(&o));
  EXPECT_TRUE(Platform::GFx::FindViewLog("menu.gfx", 1)->released);
  EXPECT_TRUE(Coord()->pMovieViews.Empty());
}

TEST_F(Views, StopAllMoviesKeepsPersistentViewsAndDoesNothingBeforeAnyMovie) {
  Owner early;
  Coord()->StopAllMovies();  // no movie yet: no state change, nothing
  EXPECT_EQ(mod->curState, Scaleform::eState_Stopped);

  Start();
  Owner kept, gone;
  ViewNode* k = Play(kept, 4, {0, 0, 640, 480}, true);
  Play(gone);
  // Unlike StopMovie, this releases the views at once: the owner is already dead before any Step.
  Scaleform::SFWrap_StopAllMovies();
  EXPECT_EQ(mod->curState, Scaleform::eState_Unloading);
  EXPECT_TRUE(kept.log.empty()) << "a persistent owner is not stopped";
  EXPECT_EQ(gone.log, Strings{"stop"});
  EXPECT_EQ(k->curJQAsset, &kept);
  EXPECT_TRUE(Coord()->IsDeadMovie(&gone));
  EXPECT_TRUE(Platform::GFx::FindViewLog("menu.gfx", 2)->released);
  EXPECT_FALSE(Platform::GFx::FindViewLog("menu.gfx", 1)->released);
  Step();
  // The persistent view is the one left in the list.
  EXPECT_EQ(Coord()->pMovieViews.Size(), 1);
}

// Flag 1 marks a texture as the target and 2 its alpha, hence 3, 1 and 0. For the 256 by 128
// texture the scale is 480 / 128 = 3.75 and the aspect ratio 4/3 * 128 / 256, about 0.667.
TEST_F(Views, TheViewportIsTheOwnersTextureWithItsAlphaFlagOrTheScreen) {
  Start();
  Graphics::Texture tex;
  tex.width = 256, tex.height = 128;
  struct Case {
    bool texture, alpha;
    unsigned flags;
    int width, height;
  } cases[] = {{true, true, 3, 256, 128}, {true, false, 1, 256, 128}, {false, false, 0, 0, 0}};
  // One owner per case, since a second play for the same owner would return the first view with
  // its old viewport.
  Owner owners[std::size(cases)];
  int play = 0;
  for (const Case& c : cases) {
    Owner& o = owners[play++];
    o.texture = c.texture ? &tex : nullptr;
    o.alpha = c.alpha;
    Play(o, c.texture ? 0x100000001ull : 4);
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("menu.gfx", play);
    ASSERT_NE(log, nullptr);
    const Platform::GFx::ViewCall* set = nullptr;
    // Keeps the last call, the viewport that holds in the end.
    for (const Platform::GFx::ViewCall& call : log->calls)
      if (call.id == ViewCallId::SetViewport) set = &call;
    ASSERT_NE(set, nullptr);
    const int width = c.texture ? c.width : Graphics::Display::GetScreenWidth();
    const int height = c.texture ? c.height : Graphics::Display::GetScreenHeight();
    EXPECT_EQ(set->viewport.Flags, c.flags) << play;
    EXPECT_EQ(set->viewport.Width, width) << play;
    EXPECT_EQ(set->viewport.Height, height) << play;
    // A screen without a size would make the divisions below meaningless.
    if (height && width) {
      EXPECT_FLOAT_EQ(set->viewport.Scale, 480.0f / static_cast<float>(height)) << "stage height / target";
      EXPECT_FLOAT_EQ(set->viewport.AspectRatio, 1.3333334f * static_cast<float>(height) / static_cast<float>(width))
          << "4:3 while no UI viewport says otherwise";
    }
  }
}

// --- Input ---------------------------------------------------------------------------

TEST_F(Views, ButtonsBecomeKeyEventsWithTheChordOfTwelveAndThirteenAsSpace) {
  Start();
  // 5 is a key going down and 6 a key coming up; the number after it is the key code.
  const std::string down = "Event 5 ", up = "Event 6 ";
  const std::string A = "65", B = "66", Space = "32";
  // 0x1000 is bit 12 and 0x2000 bit 13. From 0x3000 to 0x2000 bit 12 goes, so A comes up, and
  // Space with it because the pair is broken; B stays down and sends nothing.
  struct Case {
    const char* what;
    int before, after;
    Strings events;
  } cases[] = {
      {"both in one call", 0, 0x3000, {down + A, down + B, down + Space}},
      {"13 while 12 is held", 0x1000, 0x3000, {down + B, down + Space}},
      {"12 released while 13 is held", 0x3000, 0x2000, {up + A, up + Space}},
      {"12 alone", 0, 0x1000, {down + A}},
      {"bits without keys", 0, 0x30000, {}},
      {"Return and Escape", 0, 0xC0000, {down + "13", down + "27"}},
  };
  Owner owners[std::size(cases)];
  int play = 0;
  for (const Case& c : cases) {
    ViewNode* v = Play(owners[play++]);
    // With `true` the state is taken over without events, so the log holds just the step from
    // `before` to `after`.
    v->SetButtonState(0, c.before, true);
    v->SetButtonState(0, c.after, false);
    EXPECT_EQ(Calls(play, {ViewCallId::HandleEvent}), c.events) << c.what;
  }
}

TEST_F(Views, AHeldDirectionRepeatsEveryTenthOfASecondAfterHalfASecondOnPortZeroOnly) {
  Start();
  Owner o;
  ViewNode* v = Play(o);
  // 1/16 s has an exact binary form, so eight frames add up to exactly half a second with no
  // rounding.
  Globals::dt = 0.0625f;
  const int left = 1 << 2;
  // Returns the whole log since the view was played, not just the events of these frames.
  const auto held = [&](int frames) {
    for (int i = 0; i < frames; ++i) v->SetButtonState(0, left, false);
    return Calls(1, {ViewCallId::HandleEvent});
  };
  EXPECT_EQ(held(1), Strings{"Event 5 37"}) << "pressed";
  // 7/16 is 0.4375 s, still short of the half second; the next frame reaches it and sends the key
  // up and down again.
  EXPECT_EQ(held(7).size(), 1u) << "held 7/16 s";
  const Strings pair = {"Event 6 37", "Event 5 37"};
  Strings expected = {"Event 5 37"};
  expected.insert(expected.end(), pair.begin(), pair.end());
  EXPECT_EQ(held(1), expected) << "held half a second";
  EXPECT_EQ(held(1), expected) << "0.1 s not yet over";
  expected.insert(expected.end(), pair.begin(), pair.end());
  // Two frames make 0.125 s, the first sum to pass 0.1 s.
  EXPECT_EQ(held(1), expected) << "then every 0.1 s";

  // Taken for port 0, this empty state would release the key; neither an event nor a changed state
  // may follow.
  v->SetButtonState(1, 0, false);  // another port: ignored
  EXPECT_EQ(Calls(1, {ViewCallId::HandleEvent}), expected);
  EXPECT_EQ(v->buttonState[0], left);
}

TEST_F(Views, TheFirstPointerStateAlwaysMovesAndPressesFollowTheButtonBit) {
  Start();
  Owner o;
  ViewNode* v = Play(o);
  // Sent although position and buttons equal the starting values, so the kit learns where the
  // pointer is.
  v->SetMouseState(0, 0.0f, 0.0f, 0);
  v->SetMouseState(0, 0.0f, 0.0f, 0);  // unchanged: nothing
  v->SetMouseState(0, 0.0f, 0.0f, 1);
  // Position and button change in one call: the move goes out before the release, so the button
  // comes up at the new place.
  v->SetMouseState(0, 0.5f, 0.0f, 0);
  v->SetMouseState(4, 0.2f, 0.2f, 1);  // no such pointer
  EXPECT_EQ(Calls(1, {ViewCallId::HandleEvent}),
            (Strings{"Event 1 0", "Event 2 0", "Event 1 0", "Event 3 0"}));
}

// --- Calls -------------------------------------------------------------------------------

TEST_F(Views, CallsWaitForTheUpdateAndReachTheMovieInOrderBeforeItAdvances) {
  Start();
  Owner o;
  Play(o);
  Step();  // joins the walk
  Step();  // the first update
  float f[] = {1.5f};
  int i[] = {7, -2};
  GFxValue g[] = {GFxValue(true)};
  Scaleform::SFWrap_InvokeASFunc(&o, "_root.f", 1, f);
  // 2^24 + 1, the first whole number a float cannot hold. It reaches the movie as 16777216, so
  // integers travel as floats.
  Scaleform::SFWrap_SetASVariable(&o, "_root.big", 16777217);
  Scaleform::SFWrap_InvokeASFunc(&o, "_root.i", 2, i);
  Scaleform::SFWrap_SetASArray(&o, "_root.arr", 1, g);
  Scaleform::SFWrap_SetASVariableString(&o, "_root.name", "Ann");
  // Asked for together, so the result keeps the order across the kinds of call and shows the
  // Advance coming last.
  const auto kinds = {ViewCallId::Invoke, ViewCallId::SetVariable, ViewCallId::SetVariableArray,
                      ViewCallId::Advance};
  EXPECT_EQ(Calls(1, kinds), (Strings{"Advance", "Advance"})) << "the first update's; nothing before the next";
  Step();
  EXPECT_EQ(Calls(1, kinds), (Strings{"Advance", "Advance", "Invoke _root.f 1.5", "Set _root.big 16777216", "Invoke _root.i 7 -2",
                                      "SetArray _root.arr true", "Set _root.name \"Ann\"", "Advance"}));
}

TEST_F(Views, StringCallsBeforeTheKitViewWaitInFourSlotsAndReplayAtItsFirstUpdate) {
  // Start is left out on purpose: Play then gives a view node whose kit view does not exist yet.
  Register("menu.gfx");  // registered, not yet instantiated
  Owner o;
  ViewNode* v = Play(o);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->pMovieUpd, nullptr);
  TestSupport::ReportCapture reports;
  for (const char* name : {"_root.a", "_root.b", "_root.c", "_root.d", "_root.e"}) {
    // The null is one of the arguments and has to reach the movie as null, not be skipped or end
    // the list.
    const char* args[] = {nullptr, name};
    Scaleform::SFWrap_InvokeASFunc(&o, name, 2, args);
  }
  // Waiting strings are kept apart from the ordinary queue, in the backup list under their owner.
  EXPECT_TRUE(v->pendingEvents.Empty());
  EXPECT_TRUE(reports.Has("_root.e")) << "the fifth is dropped with a report";

  // Does by hand the steps that give the node its kit view; the calls can be replayed only once
  // that exists.
  Coord()->LoadTextures();
  Coord()->GraphicsPlayMovie(v);  // the render side makes the kit view
  Step();
  mod->SwapUpdate(2);
  Step();
  EXPECT_EQ(Calls(1, {ViewCallId::Invoke}), (Strings{"Invoke _root.a null \"_root.a\"", "Invoke _root.b null \"_root.b\"",
                                                    "Invoke _root.c null \"_root.c\"", "Invoke _root.d null \"_root.d\""}));
  // The owner's entry goes with the replay, so the same calls are not sent twice.
  EXPECT_EQ(Coord()->backupStringEvents.Get(&o), nullptr);
}

TEST_F(Views, LimitsRefuseWithAReport) {
  Start();
  Owner o;
  ViewNode* v = Play(o);
  TestSupport::ReportCapture reports;
  // 51 characters is the longest name that is taken; of these two only the first enters the queue.
  const std::string longest(51, 'p'), tooLong(52, 'p');
  Coord()->SetASVariable(&o, longest.c_str(), 1.0f);
  Coord()->SetASVariable(&o, tooLong.c_str(), 1.0f);
  EXPECT_EQ(v->pendingEvents.Size(), 1);
  // Starts at 1 because the name of 51 characters already holds one place.
  for (int i = 1; i < ViewNode::kMaxPendingEvents; ++i) Coord()->SetASVariable(&o, "_root.x", 1.0f);
  EXPECT_EQ(v->pendingEvents.Size(), ViewNode::kMaxPendingEvents);
  // A full queue refuses the new call and keeps the ones it has.
  Coord()->SetASVariable(&o, "_root.over", 1.0f);
  EXPECT_EQ(v->pendingEvents.Size(), ViewNode::kMaxPendingEvents);
  EXPECT_TRUE(reports.Has("longer than 51"));
  EXPECT_TRUE(reports.Has("_root.over"));

  const char* seven[7] = {"1", "2", "3", "4", "5", "6", "7"};
  Scaleform::SFEventStringBackupList backup;
  // Six arguments are the most a waiting string call can carry; the same call cut to six is taken.
  EXPECT_FALSE(backup.Add(&o, "_root.f", seven, 7));
  EXPECT_TRUE(backup.Add(&o, "_root.f", seven, 6));
}

// --- Calls from the movie ---------------------------------------------------------------

TEST_F(Views, CommandsAndExternalCallsReachTheOwnerWithItsViewAndTheAnswerGoesBack) {
  Start();
  Owner silent, answering;
  answering.answer = [](GFxValue* r) { r->SetNumber(42); };
  ViewNode* s = Play(silent);
  ViewNode* a = Play(answering);
  // Commands and external calls reach the owner inside the call itself, with no Step in between.
  EXPECT_TRUE(Platform::GFx::SendCommand(s->pMovieUpd, "MENU:Start", "x"));
  EXPECT_EQ(silent.log, Strings{"command MENU:Start x"});
  // The owner is given the view node, not the kit's movie view the call came in on.
  EXPECT_EQ(silent.lastMovie, s);
  // An owner that sets no answer leaves the movie with an undefined value.
  EXPECT_TRUE(Platform::GFx::CallExternalInterface(s->pMovieUpd, "ask", {GFxValue(1.0)}).kind ==
              Platform::GFx::Value::Undefined);
  EXPECT_EQ(silent.log.back(), "call ask 1");
  EXPECT_EQ(Platform::GFx::CallExternalInterface(a->pMovieUpd, "ask").number, 42.0);
  EXPECT_EQ(answering.lastMovie, a);
}

}  // namespace
