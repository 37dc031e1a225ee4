// A demo: a test owner (standing in for the game's movie entity) plays a
// movie written with the tools on the full-screen UI; the movie-call script
// makes the movie send a command and an external-interface call; the owner
// answers the call and, for the command, queues calls that reach the movie
// in order before its next advance; the frame's Flash hook draws it.
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/Scene/zViewport.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"

namespace {

using Platform::GFx::ViewCallId;
using Strings = std::vector<std::string>;

class MenuOwner : public FlashTest::Owner {
 public:
  void SendEvent(void* movie, const char* command, const char* args) override {
    FlashTest::Owner::SendEvent(movie, command, args);
    const char* names[] = {args};
    Scaleform::SFWrap_InvokeASFunc(this, "_root.driver.begin", 1, names);
    Scaleform::SFWrap_SetASVariable(this, "_root.driver.level", 3);
  }
};

class MovieOwnerDemo : public FlashTest::Fixture {};

TEST_F(MovieOwnerDemo, TheScriptedMovieCallsItsOwnerAndTheOwnersCallsReachItBeforeItsNextAdvance) {
  std::string error;
  ASSERT_TRUE(Platform::GFx::LoadScript("movie-calls 1\n"
                                        "movie menu.gfx\n"
                                        "after 2 command MENU:Start \"solo\"\n"
                                        "after 3 call getScore 5 expect 42\n",
                                        &error))
      << error;
  Start();
  MenuOwner owner;
  owner.answer = [](GFxValue* r) { r->SetNumber(42); };
  Scaleform::ViewNode* view = Play(owner, 4, {0, 0, 640, 480});
  ASSERT_NE(view, nullptr);
  for (int frame = 0; frame < 3; ++frame) {  // the first joins the module's walk
    Step();
    Graphics::GetFrameHooks().flashDisplay(Graphics::Viewport::VISIBILITY_MASK_UI);  // the render half
  }
  EXPECT_EQ(owner.log, (Strings{"command MENU:Start solo", "call getScore 1"}));
  EXPECT_EQ(owner.lastMovie, view);
  EXPECT_EQ(Platform::GFx::CheckFailures(), 0) << "the movie got the owner's answer";
  EXPECT_EQ(Calls(1, {ViewCallId::Advance, ViewCallId::Command, ViewCallId::ExternalCall, ViewCallId::Invoke,
                      ViewCallId::SetVariable, ViewCallId::Display}),
            (Strings{"Advance", "Advance", "other", "Display", "Invoke _root.driver.begin \"solo\"",
                     "Set _root.driver.level 3", "Advance", "other", "Display"}));

  // The game's viewport changes reach every view; the same layout twice does
  // nothing.
  zViewportResetForTests();
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_VERTICAL);
  EXPECT_TRUE(view->refreshNextFrame);
  view->refreshNextFrame = false;
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_VERTICAL);
  EXPECT_FALSE(view->refreshNextFrame) << "the same layout again";
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_HORIZONTAL);
  EXPECT_TRUE(view->refreshNextFrame);
  zViewportResetForTests();
}

}  // namespace
