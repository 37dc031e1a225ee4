// The Flash module: textures of unloaded movies go one update later while
// nothing advances, drawing by display index or texture uid with the text
// overlay on the full-screen UI, paused and cleared views, the periodic
// forced collection, and the driver events applied from the queue.
#include "Engine/Scaleform/SFWrap.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"

namespace {

using FlashTest::Owner;
using Platform::GFx::KitCallId;
using Platform::GFx::ViewCallId;
using Scaleform::ViewNode;
using Strings = std::vector<std::string>;

// Adds a count of kit view calls to the shared fixture. Views are named by file and by play
// number, starting at 1 in the order they were played, and most checks compare a count before and
// after a Step or a Display. A view joins the walk in the first Step after its Play and is updated
// from the second.
class FlashModule : public FlashTest::Fixture {
 protected:
  static int Count(int play, ViewCallId id, const char* file = "menu.gfx") {
    return static_cast<int>(Calls(play, {id}, file).size());
  }
};

// The release waits for an update in which nothing advances, and the collection for the update
// after that, so the sequence takes three Steps from the unload.
TEST_F(FlashModule, TexturesOfAMovieUnloadedInOneFrameGoInTheNextUpdateWhenNothingAdvancesThenAllCollect) {
  // The texture belongs to a movie that is not played here; only its registration puts logo.tga
  // among the nodes.
  Register("gone.gfx", {{0x77, "logo.tga"}});
  Start();
  Owner o;
  Play(o);
  Step();  // joins
  Step();
  const int advances = Count(1, ViewCallId::Advance);
  Coord()->GetSFGraphics()->UnloadMovie("gone.gfx");  // frame N's game frame
  Step();                                             // frame N
  // Frame N still advances the view, and the texture stays for as long as that may happen.
  EXPECT_NE(Coord()->GetTextureNode("logo.tga"), nullptr);
  EXPECT_EQ(Count(1, ViewCallId::Advance), advances + 1);
  Step();  // frame N+1: released, nothing advances
  EXPECT_EQ(Coord()->GetTextureNode("logo.tga"), nullptr);
  EXPECT_EQ(Count(1, ViewCallId::Advance), advances + 1);
  // The release only asks for the collection; it does not run it in the same update.
  EXPECT_EQ(Count(1, ViewCallId::ForceCollectGarbage), 0);
  Step();  // the collection asked for by the release
  EXPECT_EQ(Count(1, ViewCallId::ForceCollectGarbage), 1);
  EXPECT_FALSE(Coord()->forceGarbageCollect);
  // The periodic count starts again from 0 here too, so a collection after an unload puts off the
  // next periodic one.
  EXPECT_EQ(Coord()->forceGarbageCollectFrames, 0);
}

TEST_F(FlashModule, EveryFiftyFourThousandUpdatesTheNextForcesACollectionOnEveryRenderedMovie) {
  Start();
  Owner a, b;
  Play(a);
  Play(b);
  Step();
  Step();
  EXPECT_EQ(Coord()->forceGarbageCollectFrames, 2) << "each update that reaches the views counts";
  // 53,999 updates counted since the last collection: the 54,000th does not collect...
  Coord()->forceGarbageCollectFrames = Scaleform::ScaleformModule::kFramesBetweenCollections - 1;
  // Brings the count from 53,999 to 54,000, which only makes the next update collect.
  Step();
  EXPECT_EQ(Count(1, ViewCallId::ForceCollectGarbage) + Count(2, ViewCallId::ForceCollectGarbage), 0);
  Step();  // ...the next does, on both
  EXPECT_EQ(Count(1, ViewCallId::ForceCollectGarbage), 1);
  EXPECT_EQ(Count(2, ViewCallId::ForceCollectGarbage), 1);
  // The collecting update sets the count to 0 and does not count itself, so a whole round is
  // 54,001 updates.
  EXPECT_EQ(Coord()->forceGarbageCollectFrames, 0);
}

TEST_F(FlashModule, DisplayDrawsTheViewsOfOneIndexOrTextureAndTheOverlayOverTheFullScreenUI) {
  Register("fonts.gfx", {}, true);
  Start();
  // Larger than 32 bits, so it cannot be mistaken for one of the display masks below.
  const u64 texUid = 0x100000005ull;
  Owner top, full, split, tex;
  Play(top, 0);
  Play(full, 4);
  Play(split, 1);
  Play(tex, texUid);
  Step();
  Step();
  CustomTextRendererFontParams font;
  Coord()->SetCustomText("Skip", 0.1f, 0.8f, 0.9f, 0.9f, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  struct Case {
    u64 mask;
    int drawnPlay;  // 0: none
    bool overlay;
  } cases[] = {{0x10, 1, false}, {0x2, 2, true}, {0x20, 3, false}, {texUid, 4, false}, {0x40, 0, false}};
  // Index 0 is drawn by mask 0x10 and index 1 by 0x20, that is bit 4 + index, while the
  // full-screen UI, index 4, has 0x2. A texture's view is drawn by its whole uid. 0x40 would be
  // index 2, where nothing plays.
  for (const Case& c : cases) {
    Platform::GFx::ClearKitCalls();
    int drawn[5] = {};
    // The views' logs go on from case to case, so what one Display drew is the difference from
    // these counts.
    for (int p = 1; p <= 4; ++p) drawn[p] = Count(p, ViewCallId::Display);
    mod->Display(c.mask);
    for (int p = 1; p <= 4; ++p)
      EXPECT_EQ(Count(p, ViewCallId::Display) - drawn[p], p == c.drawnPlay ? 1 : 0) << std::hex << c.mask << " play " << p;
    bool overlay = false;
    for (const Platform::GFx::KitCall& k : Platform::GFx::KitCalls()) overlay |= k.id == KitCallId::DrawText;
    EXPECT_EQ(overlay, c.overlay) << std::hex << c.mask;
  }
}

TEST_F(FlashModule, APausedViewKeepsItsCallsAndAClearedOneAppliesThemWithoutAdvancingOrDrawing) {
  Start();
  Owner paused, cleared;
  Play(paused);
  Play(cleared);
  Step();
  Step();
  // Both are set before the calls are queued, so the test shows what becomes of calls made to a
  // view already paused or cleared.
  Scaleform::SFWrap_Pause(&paused);
  Scaleform::SFWrap_Clear(&cleared);
  float one[] = {1};
  Scaleform::SFWrap_InvokeASFunc(&paused, "_root.p", 1, one);
  Scaleform::SFWrap_InvokeASFunc(&cleared, "_root.c", 1, one);
  const int pAdv = Count(1, ViewCallId::Advance), cAdv = Count(2, ViewCallId::Advance);
  Step();
  Step();
  // Two updates pass and the call is neither delivered nor dropped; it arrives below, once, in the
  // first update after the unpause.
  EXPECT_EQ(Calls(1, {ViewCallId::Invoke}), Strings{}) << "held while paused";
  EXPECT_EQ(Count(1, ViewCallId::Advance), pAdv);
  EXPECT_EQ(Calls(2, {ViewCallId::Invoke}), Strings{"Invoke _root.c 1"});
  EXPECT_EQ(Count(2, ViewCallId::Advance), cAdv) << "cleared: not advanced";
  mod->Display(0x2);
  EXPECT_EQ(Count(2, ViewCallId::Display), 0) << "cleared: not drawn";

  Scaleform::SFWrap_Unpause(&paused);
  Step();
  EXPECT_EQ(Calls(1, {ViewCallId::Invoke}), Strings{"Invoke _root.p 1"});
  EXPECT_EQ(Count(1, ViewCallId::Advance), pAdv + 1);
}

TEST_F(FlashModule, DriverEventsCallOrSetWhatTheMovieHasAndTheTalkboxTypeAlways) {
  Start();
  Owner o;
  ViewNode* v = Play(o);
  Step();
  Step();
  GFxMovieView* mv = v->pMovieUpd;
  // These two functions are all the movie offers. Other functions and variables that events ask
  // for are reported as not available.
  ASSERT_TRUE(Platform::GFx::DefineFunction(mv, "_root.driver.setSavedDataDetected",
                                            [](const GFxValue*, unsigned, GFxValue*) { return true; }));
  ASSERT_TRUE(Platform::GFx::DefineFunction(mv, "_root.driver.movieFinished",
                                            [](const GFxValue*, unsigned, GFxValue*) { return true; }));
  // The node is made for a fixed number of arguments, filled in, and handed to the view's queue;
  // the test does not free it.
  const auto queue = [&](Scaleform::eSFEventType e, std::initializer_list<double> args) {
    Scaleform::SFEventNode* n = Scaleform::SFEventNode::Create(e, static_cast<unsigned>(args.size()), nullptr);
    unsigned i = 0;
    for (double a : args) n->arg[i++].SetNumber(a);
    v->AddPendingEvent(n);
  };
  queue(Scaleform::eSFEvent_TextboxSetType, {3});
  queue(Scaleform::eSFEvent_TextboxSetCounter, {5});  // no such variable: nothing set
  // Leaves no trace in either list below, neither a set nor a question.
  queue(Scaleform::eSFEvent_TextboxSetType, {});      // needs a value: skipped
  // The failed check calls the same function with false as its argument.
  Scaleform::SFWrap_BroadcastEvent(Scaleform::eSFEvent_CheckSaveFailed);
  Scaleform::SFWrap_BroadcastEvent(Scaleform::eSFEvent_MovieCancelled);  // not in the movie: not called
  Scaleform::SFWrap_BroadcastEvent(Scaleform::eSFEvent_MovieFinished);
  Step();
  EXPECT_EQ(Calls(1, {ViewCallId::SetVariable, ViewCallId::Invoke}),
            (Strings{"Set _root.driver.talkboxType 3", "Invoke _root.driver.setSavedDataDetected false",
                     "Invoke _root.driver.movieFinished"}));
  // The counter event asks for two variables and finds neither. The cancelled movie's function is
  // asked for and, being absent, not called.
  EXPECT_EQ(Calls(1, {ViewCallId::IsAvailable}),
            (Strings{"IsAvailable _root.driver.currentCounterNum", "IsAvailable _root.driver.currentCounterChanged",
                     "IsAvailable _root.driver.setSavedDataDetected", "IsAvailable _root.driver.movieCancelled",
                     "IsAvailable _root.driver.movieFinished"}))
      << "the talkbox type is set without asking";
}

}  // namespace
