// The dispatcher's unlock message through the scene's message movie: a
// stopped movie is played first, then its unlock function gets the text.
#include "Game/Scene/zDispatcher.h"

#include "Core/x/xEvent.h"
#include "Game/UI/zScaleform.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace de = zDispatcherEvents;
using Strings = std::vector<std::string>;

// Sends unlock events to a dispatcher built from a hand-filled asset and reads the calls recorded
// for a movie to see what was shown. The dispatcher is made after the base fixture is set up and
// dropped before it is torn down. Unlock puts only the text's address into the event, so the text
// must outlive the send; the test keeps its texts static.
class DispatcherUnlockTest : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    asset.base.id = 0x103;
    asset.base.baseType = Util::RTTID_Dispatcher;
    asset.base.baseFlags = 1;
    dispatcher = std::make_unique<zDispatcherData>(nullptr, &asset);
  }
  void TearDown() override {
    dispatcher.reset();
    Fixture::TearDown();
  }
  void Unlock(const char* text) {
    Vuva::EventAny p(4);
    p.SetU32(0, Platform::AddressToWord(text));
    zEntEvent(dispatcher.get(), de::UnlockMessage, &p);
  }
  Strings Shown(int play) {
    Strings out;
    for (const std::string& c : Calls(play, {Platform::GFx::ViewCallId::Invoke}))
      if (c.find(kDispatcherUnlockFunction) != std::string::npos) out.push_back(c);
    return out;
  }

  Vuva::zDispatcherAsset asset{};
  std::unique_ptr<zDispatcherData> dispatcher;
};

TEST_F(DispatcherUnlockTest, AStoppedMessageMovieIsPlayedThenShowsTheTextAndAPlayingOneOnlyShowsIt) {
  static const char kFirst[] = "Studio open";
  static const char kSecond[] = "Boxing unlocked";
  Unlock(kFirst);  // no message movie in the scene: nothing
  zScaleform* message = Other(0x30, kDispatcherUnlockMovie);
  movies->Setup();
  Coord()->LoadTextures();
  Step();
  mod->SwapUpdate(2);
  ASSERT_FALSE(message->IsPlaying());

  Unlock(kFirst);
  EXPECT_TRUE(message->IsPlaying());
  Step();
  message->DoUpdate(1.0f / 60.0f);
  Unlock(kSecond);
  EXPECT_TRUE(message->IsPlaying());
  Step();
  // Unlock ran three times but two calls are expected: the first send found no message movie, and
  // its text is not kept for later.
  EXPECT_EQ(Shown(1), (Strings{"Invoke ShowUnlock \"Studio open\"", "Invoke ShowUnlock \"Boxing unlocked\""}));
}

}  // namespace
