// The network state and the network UI: the match-making levels read from
// the settings, and the lobby calls that reach the front-end movie.
#include "Game/Scene/zNetworkUI.h"

#include "Core/x/xIni.h"
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Util/SmartPtr.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zNetworkMessages.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Support/GameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network_ui_test {

using Strings = std::vector<std::string>;

// Checks which level codes the network UI singleton keeps from a settings text, and which lobby
// calls it makes on the front-end movie. Levels() runs a text through ParseINI and returns a copy
// of the kept codes; Code() packs four characters into a u32, the first in the highest byte, to
// state what is expected. The singleton outlives each test, so a test loads the levels it needs
// first, and the movie fixture takes its movie away again.
constexpr u32 Code(const char (&s)[5]) {
  return static_cast<u32>(s[0]) << 24 | static_cast<u32>(s[1]) << 16 | static_cast<u32>(s[2]) << 8 |
         static_cast<u32>(s[3]);
}

// The levels ParseINI keeps for a settings text.
std::vector<u32> Levels(std::string text) {
  // The by-value parameter gives the parser a writable buffer of its own, which lives until after
  // xIniDestroy.
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zNetworkUI* ui = zNetworkUI::Get();
  ui->ParseINI(ini);
  xIniDestroy(ini);
  return std::vector<u32>(ui->m_matchMakingLevels, ui->m_matchMakingLevels + ui->m_numMatchMakingLevels);
}

TEST(NetworkUI, TheMatchMakingLevelsAreWholeUpperCasedFourCharacterCodes) {
  struct Case {
    const char* text;
    std::vector<u32> levels;
  };
  const Case cases[] = {
      {"SomethingElse = 1", {}},
      {"MatchMakingLevels = ", {}},
      {"MatchMakingLevels = lv01", {Code("LV01")}},
      {"MatchMakingLevels = LV01LV02", {Code("LV01"), Code("LV02")}},
      {"MatchMakingLevels = LV01 lv02", {Code("LV01"), Code("LV02")}},
      {"MatchMakingLevels = LV01LV0", {Code("LV01")}},  // a short trailing group is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Levels("MatchMakingLevels = ZZZZ");  // what a later file must not keep
    EXPECT_EQ(Levels(c.text), c.levels);
  }
}

TEST(NetworkUI, AtMostThirtyTwoLevelsAreKeptAndMapsPastTheTableAreZero) {
  std::string text = "MatchMakingLevels = ";
  // The zeros pad each name to four characters, 7 to L007 and 12 to L012, so the 160 characters
  // split evenly into 40 codes.
  for (int i = 0; i < 40; ++i) text += "L" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
  const std::vector<u32> levels = Levels(text);
  ASSERT_EQ(levels.size(), 32u);
  // The first 32 codes are the ones kept: L031 is the last, and L032 to L039 are dropped.
  EXPECT_EQ(levels[31], Code("L031"));
  EXPECT_EQ(zNetworkUI::Get()->GetMap(31), Code("L031"));
  EXPECT_EQ(zNetworkUI::Get()->GetMap(32), 0u);
  EXPECT_EQ(zNetworkUI::Get()->GetMap(255), 0u);
}

TEST(NetworkUI, TheSettingsReaderFillsTheLevelsAndTheNetworkFlag) {
  GameTest::ResetGame();
  // The 2 shows that the flag need not be exactly 1 to enable network play.
  std::string text = "EnableNetworkPlay = 2\nMatchMakingLevels = lv07";
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zGlobalsReadINI(ini);
  xIniDestroy(ini);
  EXPECT_TRUE(zNetwork::IsNetworkedGame());
  ASSERT_EQ(zNetworkUI::Get()->m_numMatchMakingLevels, 1);
  EXPECT_EQ(zNetworkUI::Get()->GetMap(0), Code("LV07"));
  GameTest::ResetGame();
  EXPECT_FALSE(zNetwork::IsNetworkedGame());
}

class NetworkUIMovie : public FlashTest::Fixture {
 protected:
  // The movie's owner is a local of the test body and is already gone here, so the singleton must
  // not keep its address.
  void TearDown() override {
    zNetworkUI::Get()->m_pActiveMovie = nullptr;
    FlashTest::Fixture::TearDown();
  }
};

TEST_F(NetworkUIMovie, TheLobbyCallsReachTheActiveMovieWithTheirLevelCodes) {
  Levels("MatchMakingLevels = AAAABBBBCCCCDDDD");
  zNetworkUI* ui = zNetworkUI::Get();
  ui->Invoke_ResetVotes();  // no movie: nothing to reach, nothing breaks
  Start();
  FlashTest::Owner owner;
  ASSERT_NE(Play(owner), nullptr);
  ui->m_pActiveMovie = &owner;
  // The bytes of the argument are indices into the level table: 01, 02 and 03 pick BBBB, CCCC and
  // DDDD. The top byte, 0, adds no AAAA to the expected call.
  ui->Invoke_SynchronizeVoteOptions(0x00010203);
  // The UI message drives the same calls, with the main module in any state.
  zNetworkMessages::UISimpleMessage m;
  m.mMessage = 0;
  m.mMessageArg = eNetUIScreenState_MatchVoting;
  m.ReceiveMessage(Util::SmartWeakPtr<IO::Network::Message::MessageChannel>());
  m.mMessage = 2;
  m.ReceiveMessage(Util::SmartWeakPtr<IO::Network::Message::MessageChannel>());
  m.mMessage = 3;  // no call
  m.ReceiveMessage(Util::SmartWeakPtr<IO::Network::Message::MessageChannel>());
  for (int frame = 0; frame < 3; ++frame) {  // the first joins the module's walk
    Step();
    Graphics::GetFrameHooks().flashDisplay(Graphics::Viewport::VISIBILITY_MASK_UI);
  }
  const Strings calls = Calls(1, {Platform::GFx::ViewCallId::Invoke});
  // Formats a code through the movie's own number type, so the text matches the recorded call.
  const auto num = [](u32 v) {
    Platform::GFx::Value n;
    n.kind = Platform::GFx::Value::Number;
    n.number = static_cast<double>(static_cast<int>(v));
    return n.ToString();
  };
  // Comparing the whole list also proves that the ResetVotes made before there was a movie, and
  // message 3, left no call behind.
  EXPECT_EQ(calls, (Strings{"Invoke SynchronizeVoteOptions " + num(Code("BBBB")) + " " + num(Code("CCCC")) + " " +
                                num(Code("DDDD")),
                            "Invoke SynchronizeScreen 5", "Invoke ResetVotes"}));
}

}  // namespace network_ui_test
