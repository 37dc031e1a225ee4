// Movement recognition end to end: a movement script (tools/MotionScript.h)
// played through the pad layer and the player's human input, recognised in
// the test player's begin-update, turned into piece edges in the next scene
// update and counted by a rate widget.
#include "tests/Support/GestureTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace GameTest;

constexpr u64 kRemote = 0x200, kNunchuk = 0x210, kRate = 0x700;

// Punches with the remote and the Nunchuk in turn, half a second apart,
// then two more with the remote: the second of them out of turn.
const char* const kPunches =
    "connect 0 nunchuk\n"
    "rest 0 60\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10 nunchuk\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10 nunchuk\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10 nunchuk\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 60\n";

class GestureDemoTest : public GestureWorld {};

TEST_F(GestureDemoTest, PunchesInTurnGiveTheirEdgesAndARateOfTwoPerSecond) {
  // A punch ends pulling back: the swing judged is along -z.
  QuickGesture(0x201, Swing({0, 0, -1}, 30));
  Piece(kRemote, {{0x201, 0}});    // the remote
  Piece(kNunchuk, {{0x201, 2}});   // the main remote's Nunchuk
  RateRecipe recipe;
  recipe.entries = {{kRemote}, {kNunchuk}};
  zGestureRate* rate = Rate(kRate, recipe);
  Activate(Group(0x300, {kRemote, kNunchuk, kRate}));
  rate->ExerciseActionBegin(0);

  Play(kPunches);
  services.body.playerInput = &Human(0);
  std::vector<std::pair<int, u64>> seen;  // (frame, piece) of each edge
  std::vector<float> rates;
  for (int f = 0; f < 335; ++f) {  // to the end of the recording
    PlayerInputTest::Frame();  // the controllers
    Frame();                   // the scene update, then the player's begin-update
    for (u64 uid : edges) seen.emplace_back(f, uid);
    if (!edges.empty()) rates.push_back(rate->GetAverageGesturesPerSec(0));
  }
  ASSERT_EQ(seen.size(), 7u);
  const u64 order[] = {kRemote, kNunchuk, kRemote, kNunchuk, kRemote, kNunchuk, kRemote};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, order[i]) << i;
    if (i > 0) {
      EXPECT_EQ(seen[i].first - seen[i - 1].first, 30) << i;
    }
  }
  // The last punch came out of turn: no piece was asking for it.
  EXPECT_EQ(rates.front(), -1.0f) << "no interval before the second movement";
  EXPECT_NEAR(rate->GetAverageSecsPerGesture(0), 0.5f, 1e-4f);
  EXPECT_NEAR(rate->GetAverageGesturesPerSec(0), 2.0f, 1e-3f);
  EXPECT_EQ(rate->State(0).currentGestureIndex, 1) << "waiting for the Nunchuk";
}

}  // namespace
