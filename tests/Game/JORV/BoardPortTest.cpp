// The balance board's port during the board's sync step: the programme
// manager disconnects a plain remote that the pad manager holds at game
// port 3, the board's, on entering the step and in each of its frames; a
// board there stays.
#include "Engine/IO/Pad/PadInput.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/PlayerInputTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace board_port_test {
namespace {

class BoardPort : public GameTest::PlayerInputTest {
 protected:
  void SetUp() override {
    PlayerInputTest::SetUp();
    ResetEPM();
    GetEPM()->Setup();
  }
  void TearDown() override {
    ResetEPM();
    PlayerInputTest::TearDown();
  }
  // The device on console port 3 held at game port 3, then n frames of the
  // sync step; the disconnect requests of channel 3 in them.
  int DisconnectsInSync(const std::string& device, int n) {
    Play("connect 3 " + device + "\nrest 3 60\n");
    Frame(8);
    const zPlayerInput* in = zPlayerInputNS::GetPadAtGamePort(3);
    EXPECT_NE(in, nullptr) << "the pad manager holds the " << device << " at game port 3";
    if (in) {
      EXPECT_EQ(in->GetPadLayout(), IO::PL_WII);
    }
    const int before = Platform::Pad::CountCalls(Platform::Pad::Call::Disconnect, 3);
    ExerciseProgramManager& epm = *GetEPM();
    epm.SetState(eES_SyncBalanceBoard);
    for (int i = 0; i < n; ++i) epm.Update(1.0f / 60.0f);
    EXPECT_EQ(epm.GetState(), eES_SyncBalanceBoard);
    return Platform::Pad::CountCalls(Platform::Pad::Call::Disconnect, 3) - before;
  }
};

TEST_F(BoardPort, APlainRemoteOnTheBoardsPortIsDisconnectedOnEntryAndEachFrame) {
  EXPECT_EQ(DisconnectsInSync("remote", 3), 4) << "on entry, then in each of the three frames";
  EXPECT_EQ(Platform::Pad::CountCalls(Platform::Pad::Call::Disconnect, -1),
            Platform::Pad::CountCalls(Platform::Pad::Call::Disconnect, 3))
      << "no other channel";
}

TEST_F(BoardPort, ABoardOnItsPortStays) { EXPECT_EQ(DisconnectsInSync("board", 3), 0); }

}  // namespace
}  // namespace board_port_test
