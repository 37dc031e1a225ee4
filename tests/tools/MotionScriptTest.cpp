#include "tools/MotionScript.h"

#include "Platform/KPAD/KPAD.h"
#include "Platform/OS/OSHost.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using Platform::Motion::Entry;
using Platform::Motion::EntryKind;

// The order of the lines matters: rate is refused after a movement, and a port must be connected
// before it is moved. Each port has its own timeline, so before the sync port 0's lines add up to
// 58 steps, port 3's to 30 and port 1's only to 7.
const char* kScript =
    "# every command once\n"
    "rate 200\n"
    "connect 0 nunchuk motionplus\n"
    "connect 1 classic\n"
    "connect 3 board\n"
    "rest 0 3\n"
    "swing 0 right-up 2.5 12\n"
    "swing 0 forward 1.5 6 nunchuk\n"
    "tilt 0 30 -20 10 both\n"
    "rotate 0 yaw 90 15\n"
    "point 0 0.5 -1.5 8\n"
    "press 0 A+HOME 4\n"
    "press 1 C-A+C-ZR 3\n"
    "stick 1 right 0.5 -1 4\n"
    "weight 3 65.5 20\n"
    "shift 3 0.4 -0.3 10\n"
    "sync\n"
    "extension 1 none\n"
    "motionplus 0 off\n"
    "rest 1 5\n"
    "disconnect 1\n";

// Compares byte for byte, so 0.0 and -0.0 count as different and NaNs with the same bits as equal.
// Going through kFields instead of the whole struct keeps padding out of the comparison. The first
// difference is reported by name and ends the search.
bool SameFields(const Platform::Motion::Sample& a, const Platform::Motion::Sample& b) {
  for (int i = 0; i < Platform::Motion::kFieldCount; ++i) {
    const Platform::Motion::Field& f = Platform::Motion::kFields[i];
    if (std::memcmp(FieldAt(f, a), FieldAt(f, b), Platform::Motion::FieldSize(f.type)) != 0) {
      ADD_FAILURE() << "field " << f.name << " differs";
      return false;
    }
  }
  return true;
}

TEST(MotionScript, RecordingRoundTripsThroughTheStandIn) {
  Tools::MotionGenerator g;
  std::string error;
  ASSERT_TRUE(Tools::RunMotionScript(kScript, &g, &error)) << error;
  Tools::MotionWriter& w = g.Finish();
  const Platform::Motion::Recording written = w.Recording();
  // The search ends at port 1's first Extension entry, which has to come from "extension 1 none".
  // If connecting wrote such an entry too, no sample would be found and the assertion after the
  // loop would fail. The pointer stays valid because written is a const copy.
  const Entry* lastClassic = nullptr;  // port 1's last sample before its Classic Controller comes out
  for (const Entry& e : written.entries) {
    if (e.port != 1) continue;
    if (e.kind == EntryKind::Extension) break;
    if (e.kind == EntryKind::Sample) lastClassic = &e;
  }
  ASSERT_NE(lastClassic, nullptr);
  EXPECT_EQ(lastClassic->sample.kpad.ex_status.cl.rstick.x, 0.5f) << "the Classic stick stays where it was moved";
  EXPECT_EQ(lastClassic->sample.kpad.ex_status.cl.rstick.y, -1.0f);
  EXPECT_EQ(lastClassic->sample.kpad.ex_status.cl.lstick.x, 0.0f);

  // With the fixed-step clock, time moves only when AdvanceClock is called, by one recording step
  // each time. Reset then drops whatever pad state an earlier test left before the recording is
  // loaded.
  Platform::UseFixedStepClock(Platform::Pad::kTicksPerStep);
  Platform::Pad::Reset();
  ASSERT_TRUE(Platform::Pad::LoadRecordingText(w.Text(), &error)) << error;

  size_t next = 0;
  int samplesCompared = 0;
  // lastStep is included. Step 0 is read before the clock is first advanced, because its samples
  // are due as soon as the recording is loaded.
  for (int step = 0; step <= written.lastStep; ++step) {
    if (step > 0) Platform::AdvanceClock();
    std::vector<Platform::Motion::Sample> expected[4];
    // Needs the entries sorted by step: next only moves forward, so an entry with a step lower
    // than the current one would stop it for good. Entries of other kinds are passed over, yet
    // still use up their place.
    for (; next < written.entries.size() && written.entries[next].step == step; ++next)
      if (written.entries[next].kind == EntryKind::Sample)
        expected[written.entries[next].port].push_back(written.entries[next].sample);
    for (int port = 0; port < 4; ++port) {
      KPADStatus got[KPAD_MAX_READ_BUFS];
      int n = KPADRead(port, got, KPAD_MAX_READ_BUFS);
      // Also covers ports with nothing to say: port 2 is never connected, so its expected list is
      // empty and the read must return 0.
      ASSERT_EQ(n, static_cast<int>(expected[port].size())) << "step " << step << " port " << port;
      WPADBLStatus raw;
      WPADRead(port, &raw);
      for (int i = 0; i < n; ++i) {
        // KPADRead puts the newest sample first, while the recording runs oldest first. With n =
        // 4, i = 0 takes got[3] and i = 3 takes got[0].
        Platform::Motion::Sample s{got[n - 1 - i], raw};
        // The raw board reading is really compared just for port 3's newest sample. Elsewhere the
        // expected one is copied in, so those fields match by construction.
        if (port != 3 || i != n - 1) s.board = expected[port][i].board;  // WPADRead shows the newest only
        ASSERT_TRUE(SameFields(s, expected[port][i])) << "step " << step << " port " << port << " sample " << i;
        ++samplesCompared;
      }
    }
  }
  // Without a lower bound the loop would also pass when both sides were empty throughout.
  EXPECT_GT(samplesCompared, 300);
  // The recording counts as ended only once the clock has gone past its last step, so one more
  // advance and an update are needed before asking.
  Platform::AdvanceClock();
  Platform::Pad::Update();
  EXPECT_TRUE(Platform::Pad::RecordingEnded());
  Platform::Pad::Reset();
  Platform::UseRealClock();
}

// Calls the generator directly and checks single samples by index, so changing the length of one
// movement shifts the indices of all that follow.
TEST(MotionScript, MovementsLookAsTheyShould) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Remote, true);
  g.Rest(0, 3);     // samples 0..9 at 200 a second: 3, 3, 4
  g.Tilt(0, 90, 0, 6);
  g.Swing(0, {0, 1, 0}, 1.0f, 6);
  g.Press(0, WPAD_BUTTON_A, 0, 2);
  g.Point(0, 2.0f, 0, 2);
  const Platform::Motion::Recording rec = g.Finish().Recording();

  // These point into rec.entries, so rec has to outlive them and stay unchanged. step runs
  // parallel to s and holds the step of each sample.
  std::vector<const KPADStatus*> s;
  std::vector<int> step;
  for (const Entry& e : rec.entries)
    if (e.kind == EntryKind::Sample) s.push_back(&e.sample.kpad), step.push_back(e.step);
  // The movements take 3 + 6 + 6 + 2 + 2 steps, and 19 x 200 / 60 = 63.3 is cut to 63. The same
  // sum gives the boundaries used below: the tilt starts at sample 10, the swing at 30, the press
  // at 50 and the pointing at 56.
  ASSERT_EQ(s.size(), 63u);  // 19 steps at 3 1/3 samples each
  EXPECT_EQ(step[9], 2);
  EXPECT_EQ(step[10], 3);

  // At rest, flat: gravity straight down the button face.
  EXPECT_EQ(s[0]->acc.x, 0.0f);
  EXPECT_EQ(s[0]->acc.y, -1.0f);
  EXPECT_EQ(s[0]->dpd_valid_fg, 2);

  // Tilted 90 degrees tip-up: gravity along -z; MotionPlus saw a pitch turn
  // (negative about the left axis) and its Z row points up.
  const KPADStatus& up = *s[29];
  EXPECT_NEAR(up.acc.z, -1.0f, 1e-5);
  EXPECT_NEAR(up.acc.y, 0.0f, 1e-5);
  EXPECT_NEAR(up.mpls.angle.x, -0.25f, 1e-5);
  EXPECT_NEAR(up.mpls.Z.y, 1.0f, 1e-5);
  // The rates are in turns per second and each sample lasts 1/200 s, so the sum is in turns: 90
  // degrees is 0.25. Samples 10 to 29 are exactly the tilt; taking one fewer could leave part of
  // the turn out.
  float rateSum = 0;
  for (int i = 10; i < 30; ++i) rateSum += s[i]->mpls.mpls.x / 200.0f;
  EXPECT_NEAR(rateSum, -0.25f, 1e-5) << "rates integrate to the angle";

  // An upward swing of a remote pointing up runs along its z axis: first the
  // reading drops below gravity, then rises above it, and ends at rest.
  float lo = 0, hi = -2;
  // lo and hi start on either side of the resting value of -1. A swing that left no trace would
  // end with both at -1 and fail both checks.
  for (int i = 30; i < 50; ++i) lo = std::fmin(lo, s[i]->acc.z), hi = std::fmax(hi, s[i]->acc.z);
  EXPECT_LT(lo, -1.5f);
  EXPECT_GT(hi, -0.5f);
  EXPECT_NEAR(s[49]->acc.z, -1.0f, 1e-5);

  EXPECT_EQ(s[50]->hold, u32{WPAD_BUTTON_A});
  EXPECT_EQ(s[56]->hold, 0u);
  // The pointer leaves the screen: out of the bar's view, last position kept.
  EXPECT_EQ(s[62]->dpd_valid_fg, 0);
  EXPECT_LE(s[62]->pos.x, 1.0f);
}

// Splits 80 kg by the centre of pressure. With x = 0.5, sensors 0 and 1 carry 60 kg together and 2
// and 3 carry 20. With y = -0.25, sensors 0 and 2 carry 30 kg and 1 and 3 carry 50.
TEST(MotionScript, BoardWeightsFollowTheCentreOfPressure) {
  Tools::MotionGenerator g;
  g.Connect(3, Tools::MotionGenerator::Device::Board);
  g.Weight(3, 80, 3);
  g.Shift(3, 0.5f, -0.25f, 3);
  g.Rest(3, 3);
  const Platform::Motion::Recording rec = g.Finish().Recording();
  // Relies on the recording ending with a sample. Port 3 is the only one connected, so that sample
  // is the board's, taken after the closing rest.
  const Entry& last = rec.entries.back();
  const KPADBalanceStatus& bl = last.sample.kpad.ex_status.bl;
  double w = bl.weight[0] + bl.weight[1] + bl.weight[2] + bl.weight[3];
  EXPECT_NEAR(w, 80.0, 1e-4);
  EXPECT_NEAR(((bl.weight[0] + bl.weight[1]) - (bl.weight[2] + bl.weight[3])) / w, 0.5, 1e-5);
  EXPECT_NEAR(((bl.weight[0] + bl.weight[2]) - (bl.weight[1] + bl.weight[3])) / w, -0.25, 1e-5);
  EXPECT_NEAR(bl.weight_ave[0], bl.weight[0], 1e-9) << "held still long enough to settle";
  // The raw sensor value starts at 2000 for no load and rises by 100 a kilogram, rounded to the
  // nearest count, so 20 kg would read 4000.
  EXPECT_EQ(last.sample.board.press[0], 2000 + std::lround(bl.weight[0] * 100));
}

// Exact readings, counted in samples: a remote's acceleration and a board's
// sensors ramp linearly to what the script names and stay there, a movement
// counted in steps after a partial step fills that step first, and repeated
// lines give the same samples every round.
TEST(MotionScript, ExactReadingsAreCountedInSamplesAndRepeat) {
  const char* script =
      "rate 240\n"
      "connect 0\n"
      "connect 3 board\n"
      "werr 3 1\n"
      "load 3 17.5 17.5 17.5 17.5 0\n"
      "repeat 2\n"
      "acc 0 0 -1 2.5 0\n"
      "hold 0 2\n"
      "acc 0 0 -1 0 4\n"  // 0.625 g a sample
      "press 0 A 2\n"     // the rest of step 1, then step 2
      "load 3 28 28 7 7 8\n"
      "rest 3 1\n"
      "sync\n"
      "end\n";
  Tools::MotionGenerator g;
  std::string error;
  ASSERT_TRUE(Tools::RunMotionScript(script, &g, &error)) << error;
  const Platform::Motion::Recording rec = g.Finish().Recording();
  std::vector<const Entry*> remote, board;
  for (const Entry& e : rec.entries)
    if (e.kind == EntryKind::Sample) (e.port == 0 ? remote : board).push_back(&e);
  ASSERT_EQ(remote.size(), 24u) << "two rounds of three steps of four samples";
  ASSERT_EQ(board.size(), 24u);
  struct Want {
    int sample, step;
    float z;
    u32 hold;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int base = 12 * round;
    // At 240 samples a second a step has four. The hold covers samples 0 and 1, and the ramp
    // covers 2 to 5: 1.875, 1.25, 0.625, 0. The press then takes samples 6 and 7, which are left
    // of step 1, and 8 to 11, which are step 2.
    for (const Want& w : {Want{0, 0, 2.5f, 0}, Want{1, 0, 2.5f, 0}, Want{2, 0, 1.875f, 0}, Want{3, 0, 1.25f, 0},
                          Want{4, 1, 0.625f, 0}, Want{5, 1, 0.0f, 0}, Want{6, 1, 0.0f, WPAD_BUTTON_A},
                          Want{8, 2, 0.0f, WPAD_BUTTON_A}, Want{11, 2, 0.0f, WPAD_BUTTON_A}}) {
      const Entry& e = *remote[base + w.sample];
      EXPECT_EQ(e.step, 3 * round + w.step) << w.sample;
      EXPECT_FLOAT_EQ(e.sample.kpad.acc.x, 0.0f) << w.sample;
      EXPECT_FLOAT_EQ(e.sample.kpad.acc.y, -1.0f) << w.sample;
      EXPECT_FLOAT_EQ(e.sample.kpad.acc.z, w.z) << w.sample;
      EXPECT_EQ(e.sample.kpad.hold, w.hold) << w.sample;
    }
    // The board leans over eight samples and holds.
    const KPADBalanceStatus& first = board[base]->sample.kpad.ex_status.bl;
    const KPADBalanceStatus& leaned = board[base + 7]->sample.kpad.ex_status.bl;
    // The load line before the repeat runs once, so only round 0 starts from 17.5 and its first
    // sample reads 18.8125. Round 1 starts where round 0 stopped, at 28, and its ramp has nowhere
    // to go.
    EXPECT_DOUBLE_EQ(first.weight[0], round == 0 ? 17.5 + 10.5 / 8 : 28.0);
    EXPECT_DOUBLE_EQ(first.weight[2], round == 0 ? 17.5 - 10.5 / 8 : 7.0);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(leaned.weight[i], i < 2 ? 28.0 : 7.0) << i;
    for (const Entry* e : board) EXPECT_EQ(e->sample.kpad.ex_status.bl.weight_err, 1);
  }
}

TEST(MotionScript, BadScriptLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"jump 0 3\n", "line 1: unknown command \"jump\""},
      {"# c\nconnect 5\n", "line 2: \"5\" is not a whole number from 0 to 3"},
      {"rest 0 3\n", "line 1: port 0 is not connected"},
      {"connect 0\nconnect 0\n", "line 2: port 0 is already connected"},
      {"connect 0 wiimote\n", "line 1: unknown device \"wiimote\""},
      {"connect 3 board motionplus\n", "line 1: a balance board takes no MotionPlus"},
      {"connect 0\nswing 0 sideways 2 10\n", "line 2: unknown direction \"sideways\""},
      {"connect 0\nswing 0 left fast 10\n", "line 2: \"fast\" is not a number"},
      {"connect 0\nswing 0 left 2 10 foot\n", "line 2: swing moves the remote"},
      {"connect 0\nrest 0 -1\n", "line 2: \"-1\" is not a whole number"},
      {"connect 0\nrotate 0 spin 90 10\n", "line 2: unknown axis \"spin\""},
      {"connect 0\npress 0 A+Z 10\n", "line 2: unknown button in \"A+Z\""},
      {"connect 0\nrate 100\n", "line 2: \"rate\" must come before any movement"},
      {"rate 2000\n", "line 1: \"2000\" is not a whole number from 1 to 960"},
      {"connect 3 board\nweight 3 400 10\n", "line 2: weight must be 0 to 300 kg"},
      {"connect 0\nextension 0 board\n", "line 2: unknown extension \"board\""},
      {"connect 0\nmotionplus 0 maybe\n", "line 2: motionplus takes on or off"},
      {"connect 0\nrest 0\n", "line 2: \"rest\" takes 2 values"},
      {"connect 1 classic\nstick 1 middle 0 0 3\n", "line 2: unknown stick \"middle\""},
      {"connect 1 classic\nstick 1 left 0 1.5 3\n", "line 2: stick positions are -1 to 1"},
      {"sync now\n", "line 1: \"sync\" takes 0 values"},
      {"connect 3 board\nacc 3 0 -1 0 2\n", "line 2: \"acc\" is for a remote"},
      {"connect 0\nload 0 1 1 1 1 2\n", "line 2: \"load\" is for a balance board"},
      {"connect 0\nwerr 0 1\n", "line 2: \"werr\" is for a balance board"},
      {"connect 3 board\nload 3 1 1 -1 1 2\n", "line 2: a sensor reads 0 to 300 kg"},
      {"connect 0\nacc 0 0 -1 2\n", "line 2: \"acc\" takes 5 values"},
      {"connect 0\nrepeat 2\nhold 0 3\n", "line 2: \"repeat\" without \"end\""},
      {"connect 0\nhold 0 3\nend\n", "line 3: \"end\" without \"repeat\""},
      {"connect 0\nrepeat 3\nrest 0 1\nrepeat 2\nacc 0 x 0 0 1\nend\nend\n", "line 5: \"x\" is not a number"},
      // What the reader refuses, refused where the script asks for it.
      {"connect 3 board\nrest 3 2\nextension 3 nunchuk\n", "line 3: a balance board takes no extension"},
      {"connect 3 board\nmotionplus 3 on\n", "line 2: a balance board takes no MotionPlus"},
      {"connect 0\nswing 0 left 3e38 1\n", "line 2: "},
      {"connect 0 nunchuk\nrest 0 1\nswing 0 up -3e38 2 nunchuk\n", "line 3: "},
      {"connect 3 board\nshift 3 3e38 0 1\nshift 3 -3e38 0 1\n", "line 3: "},
  };
  for (const Case& c : cases) {
    Tools::MotionGenerator g;
    std::string error;
    EXPECT_FALSE(Tools::RunMotionScript(c.script, &g, &error)) << c.script;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " -> " << error;
  }
}

// Whatever the writer accepts, the reader reads: random scripts over every
// command, with ordinary and extreme numbers, each either refused by the
// writer with its line number or read back by the reader.
TEST(MotionScript, EveryRecordingTheWriterAcceptsIsRead) {
  // The seed is fixed so that a failure can be repeated. The standard leaves the distributions'
  // algorithm to the library, so another standard library may draw other scripts from the same
  // seed.
  std::mt19937 rng(20240611);
  // The list must not be empty, since size() - 1 would wrap round to the largest size_t.
  auto pick = [&](std::initializer_list<const char*> words) {
    return std::string(words.begin()[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng)]);
  };
  // The list mixes everyday values with the edges of float: 1e-40 is below the smallest normal
  // float, and 3e38 is close to the largest, about 3.4e38, so doubling it overflows.
  auto number = [&] {
    return pick({"0", "1", "-1", "0.5", "2.5", "-30", "90", "720", "1e-40", "1e-30", "3e38", "-3e38", "1e20", "65"});
  };
  auto steps = [&] { return pick({"0", "1", "2", "7", "20"}); };
  auto port = [&] { return pick({"0", "1", "3"}); };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 1500; ++round) {
    // Mostly lines that fit the ports' state, now and then one that does not.
    std::string script;
    // Has to be the script's first line, as rate is refused once anything has moved.
    if (round % 3 == 0) script += "rate " + pick({"1", "60", "200", "960"}) + "\n";
    std::string kind[4] = {"", "", "", ""};  // "" free, else what is connected
    const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int l = 0; l < lines; ++l) {
      const std::string p = port();
      // Ports are single digits, so the first character gives the index. The entry only tells free
      // from taken; a weight line for a remote can still come up and is left for the writer to
      // refuse.
      std::string& k = kind[p[0] - '0'];
      const bool wild = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
      std::string verb;
      // This is the one place that picks connect, so a taken port is never connected again. A wild
      // draw on a free port gives some other command, which is how lines for unconnected ports
      // arise.
      if (k.empty() && !wild) verb = "connect";
      else verb = pick({"disconnect", "extension", "motionplus", "rest", "swing", "tilt", "rotate", "point", "shift",
                        "press", "weight", "sync", "rest", "hold", "acc", "load", "werr"});
      std::string line = verb;
      if (verb == "connect") {
        k = pick({"remote", "nunchuk", "classic", "board", "nunchuk motionplus", "board motionplus"});
        line += " " + p + " " + k;
      } else if (verb == "disconnect") {
        line += " " + p;
        k.clear();
      } else if (verb == "extension") line += " " + p + " " + pick({"none", "nunchuk", "classic"});
      else if (verb == "motionplus") line += " " + p + " " + pick({"on", "off"});
      else if (verb == "rest") line += " " + p + " " + steps();
      else if (verb == "swing") line += " " + p + " " + pick({"left", "up-right", "back"}) + " " + number() + " " + steps() + " " + pick({"remote", "nunchuk", "both"});
      else if (verb == "tilt") line += " " + p + " " + number() + " " + number() + " " + steps();
      else if (verb == "rotate") line += " " + p + " " + pick({"pitch", "yaw", "roll"}) + " " + number() + " " + steps();
      else if (verb == "point" || verb == "shift") line += " " + p + " " + number() + " " + number() + " " + steps();
      else if (verb == "press") line += " " + p + " " + pick({"A", "B+HOME", "C-A+C-ZR"}) + " " + steps();
      else if (verb == "weight") line += " " + p + " " + pick({"0", "65", "300"}) + " " + steps();
      else if (verb == "hold") line += " " + p + " " + steps();
      else if (verb == "acc")
        line += " " + p + " " + (wild ? "free" : number() + " " + number() + " " + number() + " " + steps());
      else if (verb == "load")
        line += " " + p + " " + (wild ? "free" : number() + " " + number() + " " + number() + " 65 " + steps());
      else if (verb == "werr") line += " " + p + " " + pick({"0", "1", "-5"});
      script += line + "\n";
    }
    Tools::MotionGenerator g;
    std::string error;
    if (!Tools::RunMotionScript(script, &g, &error)) {
      ++refused;
      // A refusal only has to carry a line number; which line is at fault is not known here.
      EXPECT_EQ(error.rfind("line ", 0), 0u) << script << " -> " << error;
      continue;
    }
    ++accepted;
    const std::string text = g.Finish().Text();
    Platform::Motion::Recording rec;
    Platform::Motion::ParseError parseError;
    ASSERT_TRUE(Platform::Motion::Parse(text, &rec, &parseError))
        << "the reader refused line " << parseError.line << ": " << parseError.message << "\nscript:\n" << script;
  }
  // Both outcomes must be common among the 1500 rounds, or the test would prove little. Changes to
  // the word lists or the script length shift this balance.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 300);
}

// Calls the generator without the script's own checks in front of it. A fault must be recorded,
// and the text that Finish gives afterwards must still be readable. For the sample rate, 2000 a
// second means 33 samples in a step, where the script's limit of 960 means 16.
TEST(MotionScript, GeneratorRefusesWhatARecordingCannotHold) {
  using Device = Tools::MotionGenerator::Device;
  struct Case {
    const char* what;
    std::function<void(Tools::MotionGenerator&)> run;
  } cases[] = {
      {"a board as an extension", [](auto& g) { g.Connect(0, Device::Remote); g.Extension(0, Device::Board); }},
      {"an extension on a board", [](auto& g) { g.Connect(3, Device::Board); g.Extension(3, Device::Nunchuk); }},
      {"a MotionPlus on a board", [](auto& g) { g.Connect(3, Device::Board); g.MotionPlus(3, true); }},
      {"connecting twice", [](auto& g) { g.Connect(1, Device::Remote); g.Connect(1, Device::Classic); }},
      {"disconnecting a free port", [](auto& g) { g.Disconnect(2); }},
      {"an extension on a free port", [](auto& g) { g.Extension(2, Device::Nunchuk); }},
      {"more samples a step than a recording holds", [](auto& g) { g.SetSampleRate(2000); g.Connect(0, Device::Remote); g.Rest(0, 2); }},
      {"a step past the last one", [](auto& g) { g.Connect(0, Device::Remote); g.Rest(0, 0x7FFFFFFF); }},
      {"an endless swing", [](auto& g) { g.Connect(0, Device::Remote); g.Swing(0, {1, 0, 0}, 3e38f, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tools::MotionGenerator g;
    c.run(g);
    EXPECT_FALSE(g.Fault().empty());
    const std::string text = g.Finish().Text();
    Platform::Motion::Recording rec;
    Platform::Motion::ParseError parseError;
    EXPECT_TRUE(Platform::Motion::Parse(text, &rec, &parseError)) << parseError.message << "\n" << text;
  }
  // A sample with a value that is not finite is never written.
  Tools::MotionWriter w;
  // Starts from the default sample and spoils a single field. The refused entry must leave nothing
  // behind in the recording.
  Entry e{};
  e.kind = EntryKind::Sample;
  e.sample = Platform::Motion::DefaultSample();
  e.sample.kpad.acc.x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(w.Add(e));
  EXPECT_TRUE(w.Recording().entries.empty());
}

}  // namespace
