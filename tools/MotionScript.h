// Writing motion recordings (format: Platform/WPAD/MotionRecording.h) from
// movements, so that tests and sample runs have controllers without a remote.
//
//   Tools::MotionGenerator g;
//   g.Connect(0, Tools::MotionGenerator::Device::Remote);
//   g.Rest(0, 30);
//   g.Swing(0, {-1, 0, 0}, 3.0f, 18);     // to the right, 3 m/s at its peak, 18 steps
//   std::string text = g.Finish().Text();
//
// A script does the same from text (tools/motionwriter_main.cpp reads one):
//
//   # comments start with '#'
//   rate 200                       remote samples per second (before any movement)
//   connect 0 nunchuk motionplus   remote|nunchuk|classic|board, then motionplus
//   rest 0 60                      port 0 holds still for 60 steps
//   swing 0 right 3.0 18           direction (left right up down forward back,
//                                  joined with '-', e.g. up-left), peak speed m/s,
//                                  steps; a last word "nunchuk" or "both" moves
//                                  the Nunchuk instead of, or with, the remote
//   tilt 0 30 -10 20               to pitch 30 and roll -10 degrees over 20 steps
//   rotate 0 yaw 90 30             MotionPlus: turn 90 degrees about yaw (pitch,
//                                  yaw, roll) over 30 steps
//   point 0 0.2 -0.5 10            pointer to (0.2, -0.5) over 10 steps; outside
//                                  -1..1 the sensor bar is out of view
//   press 0 A+B 5                  buttons held for 5 steps (A B 1 2 PLUS MINUS
//                                  HOME UP DOWN LEFT RIGHT; Classic: C-A C-B C-X
//                                  C-Y C-L C-R C-ZL C-ZR C-PLUS C-MINUS C-HOME
//                                  C-UP C-DOWN C-LEFT C-RIGHT)
//   stick 1 left 0.5 -1 10         Classic Controller: its left (or right) stick to
//                                  x 0.5, y -1 (each -1 to 1) over 10 steps
//   weight 3 70 30                 balance board: total weight to 70 kg in 30 steps
//   shift 3 0.5 -0.2 40            centre of pressure to (0.5 right, -0.2 front) in 40 steps
//   extension 0 classic            plug an extension in or out (none|nunchuk|classic)
//   motionplus 0 off               plug a MotionPlus in or out (on|off)
//   disconnect 0
//   sync                           every port continues from the latest one's step
//   hold 0 78                      port 0 holds still for 78 samples (not steps)
//   acc 0 0 -1 2.5 0               the remote reads exactly (0, -1, 2.5) g, reached
//                                  linearly over 0 samples (at once); "acc 0 free"
//                                  gives the reading back to its movements
//   load 3 28 28 7 7 40            balance board: its sensors read exactly these kg
//                                  (w=a,b,c,d order), reached over 40 samples;
//                                  "load 3 free" gives them back to weight and shift
//   werr 3 1                       balance board: the weight error of its samples
//   repeat 40 ... end              the lines between run 40 times (may nest)
//
// Each port keeps its own step; movements of different ports run side by
// side. At the end every connected port holds still up to the last step.
#pragma once

#include "Platform/WPAD/MotionRecording.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tools {

// One recording line (without the newline).
std::string FormatMotionEntry(const Platform::Motion::Entry& entry);

// Collects entries and writes them as a recording, sorted by step (entries of
// one step keep the order they were added in).
class MotionWriter {
 public:
  // False, and nothing added, for a sample holding a value that is not
  // finite: a recording cannot hold one.
  bool Add(const Platform::Motion::Entry& entry);
  void AddComment(std::string_view text) { comments_.emplace_back(text); }
  // The entries in file order.
  Platform::Motion::Recording Recording() const;
  std::string Text() const;
  // Writes the text to `path` and, when `packedPath` is given, the same
  // recording packed there (read in place by the stand-in, not parsed).
  bool WriteFile(const char* path, std::string* error, const char* packedPath = nullptr) const;

 private:
  std::vector<Platform::Motion::Entry> entries_;
  std::vector<std::string> comments_;
};

struct MotionVec {
  float x, y, z;
};

class MotionGenerator {
 public:
  enum class Device { Remote, Nunchuk, Classic, Board };
  enum class Body { Remote, Nunchuk, Both };
  enum class Axis { Pitch, Yaw, Roll };

  // Remote samples per second (default 200, at most 960: a recording holds 16
  // samples a step); the engine steps 60 times a second.
  void SetSampleRate(int perSecond);

  void Connect(int port, Device device, bool motionPlus = false);
  void Disconnect(int port);
  void Extension(int port, Device device);  // Remote meaning none
  void MotionPlus(int port, bool present);

  void Rest(int port, int steps);
  // dir in the room's frame as the holder sees it: x left, y up, z towards the
  // screen; speed is the peak in m/s.
  void Swing(int port, MotionVec dir, float speed, int steps, Body body = Body::Remote);
  void Tilt(int port, float pitchDeg, float rollDeg, int steps, Body body = Body::Remote);
  void Rotate(int port, Axis axis, float degrees, int steps);
  void Point(int port, float x, float y, int steps);
  void Press(int port, u32 buttons, u32 classicButtons, int steps);
  // A Classic Controller's stick (0 left, 1 right) to (x, y), each -1 to 1.
  void Stick(int port, int stick, float x, float y, int steps);
  void Weight(int port, float kg, int steps);
  void Shift(int port, float x, float y, int steps);
  void Sync();

  // Exact readings, counted in samples rather than steps (a port may stop
  // within a step; a movement counted in steps then fills that step first).
  // The port holds still for that many samples.
  void Hold(int port, int samples);
  // The remote reads acceleration g exactly, reached linearly from what it
  // read last over that many samples (0: from the next sample), whatever its
  // orientation and movements, until FreeAcc.
  void FixAcc(int port, MotionVec g, int samples);
  void FreeAcc(int port);
  // A balance board's four sensors read kg exactly (the recording's order of
  // w=a,b,c,d), reached linearly over that many samples, until FreeLoad.
  void FixLoad(int port, const float (&kg)[4], int samples);
  void FreeLoad(int port);
  // The weight error a balance board's samples carry from now on.
  void WeightError(int port, int err);

  int Step(int port) const { return ports_[port].step; }
  bool Connected(int port) const { return ports_[port].connected; }
  bool IsBoard(int port) const { return ports_[port].device == Device::Board; }
  // Empty while everything asked for fits a recording; otherwise why the
  // first thing that did not was refused (connecting a connected port, an
  // extension or MotionPlus on a balance board or a free port, a step past
  // the last one a recording counts, values that grow beyond finite numbers).
  // After a refusal the generator adds nothing more, so what it wrote stays
  // readable.
  const std::string& Fault() const { return fault_; }

  // Fills the connected ports with rest up to the last step and answers the
  // writer holding everything.
  MotionWriter& Finish();
  MotionWriter& Writer() { return writer_; }

 private:
  struct Body3 {
    double r[3][3];  // the body's axes (rows) in the room's frame
  };
  struct PortState {
    bool connected = false;
    Device device = Device::Remote;
    bool motionPlus = false;
    int step = 0;
    Body3 remote{}, nunchuk{};
    float angle[3] = {};      // MotionPlus angles (turns)
    float posX = 0, posY = 0;  // pointer
    float seenX = 0, seenY = 0;  // last position within the sensor bar's view
    u32 buttons = 0, classicButtons = 0;
    float stick[2][2] = {};  // the Classic Controller's sticks
    float kg = 0, copX = 0, copY = 0;
    double avg[8][4] = {};
    int avgCount = 0;
    int sub = 0;  // samples already written in the current step
    bool accFixed = false, loadFixed = false;
    float acc[3] = {};  // the fixed remote reading (g)
    float load[4] = {};  // the fixed sensor readings (kg)
    s32 weightErr = 0;
  };
  struct Motion {
    MotionVec remoteLin{}, nunchukLin{};  // linear acceleration in g, room frame
    MotionVec rate{};                     // body rates, turns per second
  };

  int SamplesBefore(int step) const;
  // Records why a request was refused (the first reason stays); false.
  bool Refuse(const char* why);
  bool Refused() const { return !fault_.empty(); }
  void AddEvent(int port, Platform::Motion::EntryKind kind, int value);
  Platform::Motion::Sample MakeSample(PortState& p, const Motion& m);
  // A board's sensor weights from its total weight and centre of pressure.
  static void SensorWeights(const PortState& p, double (&w)[4]);
  // Runs a movement of `steps` steps on a port; before each sample,
  // advance(sample index, sample count, motion) moves the state and sets the
  // motion of that sample.
  template <typename F>
  void Run(int port, int steps, F advance);
  // The same for a count of samples from where the port stands.
  template <typename F>
  void RunSamples(int port, int samples, F advance);
  // Ramps values over a count of samples.
  void RampSamples(int port, int samples, std::initializer_list<std::pair<float*, float>> values);
  // Moves values of a port's state to targets, reached at the last sample.
  void Ramp(int port, int steps, std::initializer_list<std::pair<float*, float>> values);

  int rate_ = 200;
  PortState ports_[4];
  MotionWriter writer_;
  std::string fault_;
};

// Runs a movement script into the generator; false with "line N: ..." in
// error on the first bad line, or the first line asking for something the
// generator refuses (the generator is then incomplete).
bool RunMotionScript(std::string_view script, MotionGenerator* generator, std::string* error);

}  // namespace Tools
