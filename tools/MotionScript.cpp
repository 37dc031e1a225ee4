/*
 * Turns a movement script into controller samples and writes them as a motion recording.
 * RunMotionScript cuts the text into numbered lines, RunLines unrolls the repeats, and RunLine
 * checks each command before it calls the generator. The generator keeps a timeline and a body
 * state for each port; its movements go through RunSamples, which changes the state, has
 * MakeSample read it and hands the entry to the writer. Ports advance independently, so the writer
 * sorts entries by step when it is asked for the recording. The first refusal sticks and stops
 * later movements. The sample rate has to be set before anything moves, and Finish brings the
 * connected ports to a common end.
 */
#include "tools/MotionScript.h"

#include "Platform/Host/HostFile.h"

#include "Platform/WBC/WBC.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Tools {

using Platform::Motion::Entry;
using Platform::Motion::EntryKind;
using Platform::Motion::Field;
using Platform::Motion::FieldType;
using Platform::Motion::Sample;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;       // m/s² per g
constexpr float kRemoteLimit = 3.4f;       // the remote's accelerometer saturates here (g)
constexpr float kNunchukLimit = 2.1f;      // the Nunchuk's
constexpr int kStepsPerSecond = 60;
constexpr float kBarDistance = 2.0f;       // metres from the sensor bar
constexpr int kBoardZeroRaw = 2000;        // a load cell's raw reading when empty
// The refusal text in SetSampleRate and the range of the script's "rate" command spell this limit
// out as 960, so a change here has to be carried into both.
constexpr int kMaxSampleRate = Platform::Motion::kMaxSamplesPerStep * kStepsPerSecond;
// One below the largest int, so that step + 1, which RunSamples asks SamplesBefore about, still
// fits.
constexpr int kLastStep = 0x7FFFFFFE;       // the last step a recording counts
constexpr u8 kBoardBattery = 220;          // raw battery reading of a fresh board
constexpr s8 kBoardTemperature = 20;

template <typename T>
void AppendNumber(std::string* out, T v) {
  // Without a precision, to_chars writes the shortest text that reads back to exactly the same
  // float or double, whatever the locale. 64 characters are enough for every number type used
  // here.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendFloats(std::string* out, const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (i) out->push_back(',');
    AppendNumber(out, v[i]);
  }
}

// f.type alone decides how the bytes at p are read, so p must point at this very field inside a
// sample, as FieldAt gives it.
void AppendField(std::string* out, const Field& f, const void* p) {
  out->push_back(' ');
  out->append(f.name);
  out->push_back('=');
  switch (f.type) {
    case FieldType::S8: AppendNumber(out, static_cast<int>(*static_cast<const s8*>(p))); break;
    case FieldType::U8: AppendNumber(out, static_cast<int>(*static_cast<const u8*>(p))); break;
    case FieldType::S32: AppendNumber(out, *static_cast<const s32*>(p)); break;
    case FieldType::Hex32: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%X", *static_cast<const u32*>(p));
      out->append(buf);
      break;
    }
    case FieldType::F32: AppendFloats(out, static_cast<const float*>(p), 1); break;
    case FieldType::Vec2: AppendFloats(out, static_cast<const float*>(p), 2); break;
    case FieldType::Vec3: AppendFloats(out, static_cast<const float*>(p), 3); break;
    case FieldType::F64x4:
      for (int i = 0; i < 4; ++i) {
        if (i) out->push_back(',');
        AppendNumber(out, static_cast<const double*>(p)[i]);
      }
      break;
    case FieldType::U16x4:
      for (int i = 0; i < 4; ++i) {
        if (i) out->push_back(',');
        AppendNumber(out, static_cast<int>(static_cast<const u16*>(p)[i]));
      }
      break;
  }
}

}  // namespace

// Gives one line without its newline: a connect with value 1 on port 0 at step 12 becomes "12 0
// connect 1".
std::string FormatMotionEntry(const Entry& e) {
  std::string out;
  AppendNumber(&out, e.step);
  out.push_back(' ');
  AppendNumber(&out, e.port);
  switch (e.kind) {
    case EntryKind::Connect:
      out += " connect ";
      AppendNumber(&out, e.value);
      break;
    case EntryKind::Disconnect: out += " disconnect"; break;
    case EntryKind::Extension:
      out += " extension ";
      AppendNumber(&out, e.value);
      break;
    case EntryKind::MotionPlus:
      out += " motionplus ";
      AppendNumber(&out, e.value);
      break;
    case EntryKind::Sample: {
      out += " sample";
      const Sample def = Platform::Motion::DefaultSample();
      for (int i = 0; i < Platform::Motion::kFieldCount; ++i) {
        const Field& f = Platform::Motion::kFields[i];
        const void* p = FieldAt(f, e.sample);
        // Fields equal to the default sample are left out, which keeps resting samples short. The
        // comparison is of bytes, not values, so a negative zero counts as different from a
        // positive one and is written.
        if (std::memcmp(p, FieldAt(f, def), Platform::Motion::FieldSize(f.type)) != 0) AppendField(&out, f, p);
      }
      break;
    }
  }
  return out;
}

namespace {

// Walks the field table, so a new field of a known type is covered without a change here. Integer
// fields hold no infinity or NaN and fall to the default case; a new floating-point type would
// need its own case.
bool IsFinite(const Sample& sample) {
  for (int i = 0; i < Platform::Motion::kFieldCount; ++i) {
    const Field& f = Platform::Motion::kFields[i];
    const void* p = FieldAt(f, sample);
    int floats = 0;
    switch (f.type) {
      case FieldType::F32: floats = 1; break;
      case FieldType::Vec2: floats = 2; break;
      case FieldType::Vec3: floats = 3; break;
      case FieldType::F64x4:
        for (int k = 0; k < 4; ++k)
          if (!std::isfinite(static_cast<const double*>(p)[k])) return false;
        break;
      default: break;
    }
    for (int k = 0; k < floats; ++k)
      if (!std::isfinite(static_cast<const float*>(p)[k])) return false;
  }
  return true;
}

}  // namespace

// A refused sample leaves the list as it was. RunSamples turns the false into a refusal of the
// whole movement, which is how a value that has grown to infinity ends a script.
bool MotionWriter::Add(const Entry& entry) {
  if (entry.kind == EntryKind::Sample && !IsFinite(entry.sample)) return false;
  entries_.push_back(entry);
  return true;
}

Platform::Motion::Recording MotionWriter::Recording() const {
  Platform::Motion::Recording rec;
  rec.entries = entries_;
  // The generator finishes one port's movement before it starts another's, so steps jump back in
  // entries_. The sort has to be stable: within a step, the order of the Add calls is what keeps a
  // connect ahead of its motionplus and of the first sample.
  std::stable_sort(rec.entries.begin(), rec.entries.end(),
                   [](const Entry& a, const Entry& b) { return a.step < b.step; });
  rec.lastStep = rec.entries.empty() ? -1 : rec.entries.back().step;
  return rec;
}

std::string MotionWriter::Text() const {
  std::string out = "# Motion recording: <step> <port> <kind> [fields]; see Platform/WPAD/MotionRecording.h\n";
  for (const std::string& c : comments_) out += "# " + c + "\n";
  out += Platform::Motion::kHeaderWord;
  out += " " + std::to_string(Platform::Motion::kVersion) + "\n";
  // Binding to a member of the temporary that Recording() returns keeps the whole sorted copy
  // alive for the loop. Reaching the entries through a function that returns a reference would not
  // extend its life in the same way.
  for (const Entry& e : Recording().entries) out += FormatMotionEntry(e) + "\n";
  return out;
}

// The packed file comes first, so a failure there returns before path is touched. If the text then
// cannot be written, the packed file is already in place. A null packedPath skips that half.
bool MotionWriter::WriteFile(const char* path, std::string* error, const char* packedPath) const {
  std::string text = Text();
  if (packedPath) {
    // The packed form is read from the text itself, so both give the same
    // entries to the bit.
    Platform::Motion::Packed packed;
    Platform::Motion::ParseError pe;
    if (!Platform::Motion::Parse(text, &packed, &pe)) {
      if (error) *error = "the recording's own text is refused: line " + std::to_string(pe.line) + ": " + pe.message;
      return false;
    }
    if (!packed.WriteFile(packedPath, error)) return false;
  }
  if (!Platform::WriteFileAtomically(path, text.data(), text.size())) {
    if (error) *error = "cannot write \"" + std::string(path) + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

// --- Movements ------------------------------------------------------------

namespace {

void Identity(double r[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j) ? 1.0 : 0.0;
}

// Turns a body about its own unit axis a by angle (right hand): its new axis j
// is the sum over i of Rot[i][j] times its old axis i.
void TurnBody(double r[3][3], const double a[3], double angle) {
  double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  double rot[3][3] = {
      {t * a[0] * a[0] + c, t * a[0] * a[1] - s * a[2], t * a[0] * a[2] + s * a[1]},
      {t * a[0] * a[1] + s * a[2], t * a[1] * a[1] + c, t * a[1] * a[2] - s * a[0]},
      {t * a[0] * a[2] - s * a[1], t * a[1] * a[2] + s * a[0], t * a[2] * a[2] + c},
  };
  // Each new row mixes all three old ones, so the result is gathered apart and copied over r only
  // when it is complete.
  double out[3][3];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int i = 0; i < 3; ++i) sum += rot[i][j] * r[i][k];
      out[j][k] = sum;
    }
  std::memcpy(r, out, sizeof out);
}

void TurnAxis(double r[3][3], int axis, double angle) {
  double a[3] = {0, 0, 0};
  a[axis] = 1.0;
  TurnBody(r, a, angle);
}

// The turn from body orientation `from` to `to`, as a unit axis in the body's
// frame and an angle.
double TurnBetween(const double from[3][3], const double to[3][3], double axis[3]) {
  double q[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q[i][j] = from[i][0] * to[j][0] + from[i][1] * to[j][1] + from[i][2] * to[j][2];
  // The diagonal of a rotation matrix adds up to 1 + 2 cos(angle). Rounding can push the quotient
  // just past 1 or -1, where acos would give NaN, hence the clamp.
  double cosA = std::clamp((q[0][0] + q[1][1] + q[2][2] - 1.0) / 2.0, -1.0, 1.0);
  double angle = std::acos(cosA);
  // q is the turn's rotation matrix in the body's frame.
  double v[3] = {q[2][1] - q[1][2], q[0][2] - q[2][0], q[1][0] - q[0][1]};
  // For a rotation matrix v is 2 sin(angle) times the turn's axis, so dividing by its length
  // leaves the unit axis that TurnBody needs.
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len < 1e-12) {
    axis[0] = 1, axis[1] = 0, axis[2] = 0;
    return 0.0;
  }
  for (int i = 0; i < 3; ++i) axis[i] = v[i] / len;
  return angle;
}

// The body's reading of gravity minus its own acceleration (g), clamped to
// what the accelerometer can show.
KPADVec Reading(const double r[3][3], const MotionVec& lin, float limit) {
  // Gravity is 1 g along negative y, and each result is its share along one body axis. A level
  // body at rest reads (0, -1, 0), one pointing straight up reads (0, 0, -1), and a level one
  // accelerating upwards at 1 g reads -2 on y.
  double room[3] = {-lin.x, -1.0 - lin.y, -lin.z};
  float v[3];
  for (int i = 0; i < 3; ++i) {
    double d = r[i][0] * room[0] + r[i][1] * room[1] + r[i][2] * room[2] + 0.0;  // no negative zeros
    v[i] = static_cast<float>(std::clamp(d, -static_cast<double>(limit), static_cast<double>(limit)));
  }
  return KPADVec{v[0], v[1], v[2]};
}

}  // namespace

// The running number of a step's first sample. Rounding down spreads uneven rates: at 100 a
// second, steps 0 to 3 start at samples 0, 1, 3 and 5, so the first three steps hold 1, 2 and 2.
// At 30 a second, step 0 holds none and step 1 holds one. The product is taken in 64 bits because
// it can pass the int range long before the quotient does.
int MotionGenerator::SamplesBefore(int step) const {
  return static_cast<int>(static_cast<long long>(step) * rate_ / kStepsPerSecond);
}

bool MotionGenerator::Refuse(const char* why) {
  // Only the first reason is kept, since later refusals tend to follow from it. The constant false
  // lets a caller return the refusal directly.
  if (fault_.empty()) fault_ = why;
  return false;
}

void MotionGenerator::SetSampleRate(int perSecond) {
  if (Refused()) return;
  if (perSecond < 1 || perSecond > kMaxSampleRate) {
    Refuse("the sample rate must be 1 to 960 a second");
    return;
  }
  rate_ = perSecond;
}

// Stamps the event with the port's current step and does not move it on, so events share that step
// with the samples that follow. Add's result needs no check, because it refuses nothing but
// samples.
void MotionGenerator::AddEvent(int port, EntryKind kind, int value) {
  Platform::Motion::Entry e{};
  e.step = ports_[port].step;
  e.port = port;
  e.kind = kind;
  e.value = value;
  writer_.Add(e);
}

void MotionGenerator::Connect(int port, Device device, bool motionPlus) {
  if (Refused()) return;
  if (ports_[port].connected) {
    Refuse("the port is already connected");
    return;
  }
  PortState& p = ports_[port];
  int step = p.step;
  // A new connection starts from a fresh state, so buttons, weights, averages and fixed readings
  // of the earlier one are gone. Only the step is carried over, as the port's timeline must not
  // run backwards.
  p = PortState{};
  p.step = step;
  p.connected = true;
  p.device = device;
  p.motionPlus = motionPlus && device != Device::Board;
  Identity(p.remote.r);
  Identity(p.nunchuk.r);
  AddEvent(port, EntryKind::Connect, static_cast<int>(device));
  if (p.motionPlus) AddEvent(port, EntryKind::MotionPlus, 1);
}

void MotionGenerator::Disconnect(int port) {
  if (Refused()) return;
  if (!ports_[port].connected) {
    Refuse("the port is not connected");
    return;
  }
  AddEvent(port, EntryKind::Disconnect, 0);
  ports_[port].connected = false;
}

// Device::Remote stands for a bare remote here, so passing it takes the extension off. The tests
// form one chain, and the second look at Refused leaves before the state or the recording changes.
void MotionGenerator::Extension(int port, Device device) {
  if (Refused()) return;
  PortState& p = ports_[port];
  if (!p.connected) Refuse("the port is not connected");
  else if (p.device == Device::Board) Refuse("a balance board takes no extension");
  else if (device == Device::Board) Refuse("a balance board is no extension");
  if (Refused()) return;
  p.device = device;
  AddEvent(port, EntryKind::Extension, static_cast<int>(device));
}

void MotionGenerator::MotionPlus(int port, bool present) {
  if (Refused()) return;
  PortState& p = ports_[port];
  if (!p.connected) Refuse("the port is not connected");
  else if (p.device == Device::Board) Refuse("a balance board takes no MotionPlus");
  if (Refused()) return;
  p.motionPlus = present;
  AddEvent(port, EntryKind::MotionPlus, present ? 1 : 0);
}

// Splits the weight over the four cells by the centre of pressure; the factors add up to 4, so the
// cells add up to kg. With 60 kg and the centre at (0.5, 0), cells 0 and 1 carry 22.5 kg each and
// cells 2 and 3 carry 7.5.
void MotionGenerator::SensorWeights(const PortState& p, double (&w)[4]) {
  w[0] = p.kg * (1 + p.copX) * (1 + p.copY) / 4;
  w[1] = p.kg * (1 + p.copX) * (1 - p.copY) / 4;
  w[2] = p.kg * (1 - p.copX) * (1 + p.copY) / 4;
  w[3] = p.kg * (1 - p.copX) * (1 - p.copY) / 4;
}

// Not a pure reading: it moves the board's averages on and remembers the last pointer position
// seen. It must therefore run exactly once for each recorded sample, in time order.
Sample MotionGenerator::MakeSample(PortState& p, const Motion& m) {
  Sample s = Platform::Motion::DefaultSample();
  KPADStatus& k = s.kpad;
  if (p.device == Device::Board) {
    double w[4];
    SensorWeights(p, w);
    if (p.loadFixed)
      for (int i = 0; i < 4; ++i) w[i] = p.load[i];
    k.ex_status.bl.weight_err = p.weightErr;
    // Row 0 is the newest of the last eight readings. The seven rows move down by one, and because
    // source and target overlap this has to be memmove. avgCount stops at 8 and keeps the first
    // averages honest: a cell reading 10 and then 20 averages 10 and then 15, not a share of
    // eight.
    std::memmove(p.avg[1], p.avg[0], sizeof p.avg[0] * 7);
    if (p.avgCount < 8) ++p.avgCount;
    for (int i = 0; i < 4; ++i) {
      p.avg[0][i] = w[i];
      double sum = 0;
      for (int a = 0; a < p.avgCount; ++a) sum += p.avg[a][i];
      k.ex_status.bl.weight[i] = w[i];
      k.ex_status.bl.weight_ave[i] = sum / p.avgCount;
      long raw = kBoardZeroRaw + std::lround(w[i] * WBC_RAW_PER_KG);
      // The raw reading has to fit 16 bits, so a large load stops at 65535 and a strongly negative
      // one at 0. The weights in kilograms above are stored without this limit.
      s.board.press[i] = static_cast<u16>(std::clamp(raw, 0L, 65535L));
    }
    s.board.temp = kBoardTemperature;
    s.board.battery = kBoardBattery;
    return s;
  }
  k.hold = p.buttons;
  // A fixed reading replaces the computed one whole: while it lasts, neither the remote's
  // orientation nor a swing shows in acc, and kRemoteLimit is not applied to it.
  k.acc = p.accFixed ? KPADVec{p.acc[0], p.acc[1], p.acc[2]} : Reading(p.remote.r, m.remoteLin, kRemoteLimit);
  // Both coordinates must lie within -1 to 1, ends included. Pointing at (1.5, 0) sets
  // dpd_valid_fg to 0 while posX goes on moving, so a later ramp starts from 1.5 and not from the
  // position last seen.
  bool seen = std::fabs(p.posX) <= 1.0f && std::fabs(p.posY) <= 1.0f;
  // Out of the sensor bar's view the library keeps the last position it saw.
  if (seen) p.seenX = p.posX, p.seenY = p.posY;
  k.pos = KPADVec2{p.seenX, p.seenY};
  k.dpd_valid_fg = seen ? 2 : 0;
  k.dist = kBarDistance;
  // The sensor bar as the remote sees it: agrees with the roll its
  // acceleration shows.
  double hx = p.remote.r[0][0] + 0.0, hy = -p.remote.r[1][0] + 0.0;
  double hl = std::sqrt(hx * hx + hy * hy);
  // Level gives (1, 0), and a roll of 90 degrees gives (0, 1) together with an acceleration of
  // (-1, 0, 0). When the remote points along the room's x axis both parts vanish, and the level
  // value avoids a division by zero.
  k.horizon = hl > 1e-9 ? KPADVec2{static_cast<float>(hx / hl), static_cast<float>(hy / hl)} : KPADVec2{1, 0};
  if (p.device == Device::Nunchuk) k.ex_status.fs.acc = Reading(p.nunchuk.r, m.nunchukLin, kNunchukLimit);
  if (p.device == Device::Classic) {
    k.ex_status.cl.hold = p.classicButtons;
    k.ex_status.cl.lstick = KPADVec2{p.stick[0][0], p.stick[0][1]};
    k.ex_status.cl.rstick = KPADVec2{p.stick[1][0], p.stick[1][1]};
  }
  if (p.motionPlus) {
    // The rate is that of this one sample and is zero in movements that do not turn the remote.
    // The angle is a running sum kept in the port, and the three rows are the remote's axes in the
    // room.
    k.mpls.mpls = KPADVec{m.rate.x, m.rate.y, m.rate.z};
    k.mpls.angle = KPADVec{p.angle[0], p.angle[1], p.angle[2]};
    KPADVec* rows[3] = {&k.mpls.X, &k.mpls.Y, &k.mpls.Z};
    for (int i = 0; i < 3; ++i)
      *rows[i] = KPADVec{static_cast<float>(p.remote.r[i][0]), static_cast<float>(p.remote.r[i][1]),
                         static_cast<float>(p.remote.r[i][2])};
  }
  return s;
}

template <typename F>
void MotionGenerator::RunSamples(int port, int samples, F advance) {
  PortState& p = ports_[port];
  if (samples <= 0 || Refused()) return;
  // The end is worked out and tested before the first sample, so a movement that is too long
  // leaves nothing behind. The division rounds up: at 100 a second, 5 samples from the start give
  // (5 * 60 + 99) / 100 = 3, and they do fill steps 0 to 2.
  const long long first = SamplesBefore(p.step) + static_cast<long long>(p.sub);
  const long long lastStep = ((first + samples) * kStepsPerSecond + rate_ - 1) / rate_;
  if (lastStep > kLastStep) {
    Refuse("the movement runs past the last step a recording counts");
    return;
  }
  for (int j = 0; j < samples; ++j) {
    // The step that holds the port's next sample (steps may hold none at
    // low rates).
    while (SamplesBefore(p.step) + p.sub >= SamplesBefore(p.step + 1)) ++p.step, p.sub = 0;
    // sub counts the samples already placed in the current step. It grows even for a port that is
    // not connected, so time passes there, but nothing is recorded and advance is not called.
    ++p.sub;
    if (!p.connected) continue;
    // A fresh Motion for each sample keeps the acceleration or rate of one from leaking into the
    // next. advance runs before MakeSample, so a sample shows the state after its share of the
    // movement.
    Motion m{};
    advance(j, samples, m);
    Platform::Motion::Entry e{};
    e.step = p.step;
    e.port = port;
    e.kind = EntryKind::Sample;
    e.sample = MakeSample(p, m);
    if (!writer_.Add(e)) {
      Refuse("the movement's values grow beyond what a recording holds");
      return;
    }
  }
  // A step the port's samples have filled is behind it.
  if (SamplesBefore(p.step) + p.sub >= SamplesBefore(p.step + 1)) ++p.step, p.sub = 0;
}

template <typename F>
void MotionGenerator::Run(int port, int steps, F advance) {
  PortState& p = ports_[port];
  if (steps <= 0 || Refused()) return;
  if (steps > kLastStep - p.step) {
    Refuse("the movement runs past the last step a recording counts");
    return;
  }
  const int end = p.step + steps;
  // Samples that Hold has already put into the current step are taken off. At 120 a second, one
  // sample into step 10, a run of 3 steps takes 26 - 20 - 1 = 5 more and ends on the boundary of
  // step 13.
  RunSamples(port, SamplesBefore(end) - SamplesBefore(p.step) - p.sub, advance);
  if (Refused()) return;
  // Set outright because at low rates the last steps may hold no samples: at 30 a second, 3 steps
  // from the start hold one sample, and RunSamples alone would stop at step 2.
  p.step = end;
  p.sub = 0;
}

void MotionGenerator::Rest(int port, int steps) {
  Run(port, steps, [](int, int, Motion&) {});
}

void MotionGenerator::Swing(int port, MotionVec dir, float speed, int steps, Body body) {
  double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // A zero direction then gives zero acceleration instead of a division by zero.
  if (len <= 0) len = 1;
  double seconds = static_cast<double>(steps) / kStepsPerSecond;
  // One full sine of acceleration speeds the body up in the first half and stops it in the second.
  // The speed at the middle is peak * seconds / pi, solved here for peak. For 2 m/s over 30 steps:
  // pi * 2 / 0.5 = 12.57 m/s², or about 1.28 g.
  double peak = kPi * speed / seconds / kGravity;  // g
  Run(port, steps, [&](int j, int n, Motion& m) {
    double u = static_cast<double>(j + 1) / n;
    double a = peak * std::sin(2 * kPi * u);
    MotionVec lin{static_cast<float>(a * dir.x / len), static_cast<float>(a * dir.y / len),
                  static_cast<float>(a * dir.z / len)};
    if (body != Body::Nunchuk) m.remoteLin = lin;
    if (body != Body::Remote) m.nunchukLin = lin;
  });
}

// The angles are absolute, not added to the present ones, so repeating a tilt does not turn the
// body further. The whole turn is found before Run starts and then cut into equal parts; its axis
// stays valid throughout, because turning a body about an axis leaves that axis where it was in
// the body's frame.
void MotionGenerator::Tilt(int port, float pitchDeg, float rollDeg, int steps, Body body) {
  PortState& p = ports_[port];
  auto target = [&](const double cur[3][3], double out[3][3]) {
    // Keep the heading (the pointing direction's bearing in the floor plane).
    double yaw = std::atan2(cur[2][0], cur[2][2]);
    Identity(out);
    TurnAxis(out, 1, yaw);
    // Negated because a right-hand turn about x takes the pointing axis down, while a positive
    // pitch is to raise it. The order matters too: each turn is about the body's own axis as the
    // turns before have left it.
    TurnAxis(out, 0, -pitchDeg * kPi / 180.0);
    TurnAxis(out, 2, rollDeg * kPi / 180.0);
  };
  double axisR[3], axisN[3], tgt[3][3];
  target(p.remote.r, tgt);
  double angleR = TurnBetween(p.remote.r, tgt, axisR);
  target(p.nunchuk.r, tgt);
  double angleN = TurnBetween(p.nunchuk.r, tgt, axisN);
  Run(port, steps, [&](int, int n, Motion& m) {
    if (body != Body::Nunchuk) {
      double step = angleR / n;
      TurnBody(p.remote.r, axisR, step);
      // Radians per sample become turns per second. A quarter turn over 60 steps at 100 samples a
      // second is 0.9 degrees a sample, a rate of 0.25, and adds 0.25 to the angle by the end.
      double turns = step * rate_ / (2 * kPi);
      m.rate = MotionVec{static_cast<float>(axisR[0] * turns), static_cast<float>(axisR[1] * turns),
                         static_cast<float>(axisR[2] * turns)};
      for (int i = 0; i < 3; ++i) p.angle[i] += static_cast<float>(axisR[i] * step / (2 * kPi));
    }
    if (body != Body::Remote) TurnBody(p.nunchuk.r, axisN, angleN / n);
  });
}

// Adds to the present orientation, about one of the remote's own axes, and leaves the nunchuk
// alone. The running angle is not wrapped, so two full turns add 2 to it.
void MotionGenerator::Rotate(int port, Axis axis, float degrees, int steps) {
  PortState& p = ports_[port];
  int k = axis == Axis::Pitch ? 0 : axis == Axis::Yaw ? 1 : 2;
  double total = degrees * kPi / 180.0;
  Run(port, steps, [&](int, int n, Motion& m) {
    double step = total / n;
    TurnAxis(p.remote.r, k, step);
    float turns = static_cast<float>(step * rate_ / (2 * kPi));
    m.rate = MotionVec{k == 0 ? turns : 0.0f, k == 1 ? turns : 0.0f, k == 2 ? turns : 0.0f};
    p.angle[k] += static_cast<float>(step / (2 * kPi));
  });
}

namespace {

// The values of a ramp with where they start; the advance that moves them
// to their targets, reached at the last sample.
struct RampSpans {
  struct Span {
    float* value;
    float from, to;
  };
  // The starting values are read here, so a RampSpans must be built just before its run. It keeps
  // pointers, and the targets have to outlive it.
  explicit RampSpans(std::initializer_list<std::pair<float*, float>> values) {
    for (const auto& [value, to] : values) spans.push_back(Span{value, *value, to});
  }
  void operator()(int j, int n) const {
    // Counting from j + 1 makes the first sample move already: 0 to 10 over four samples gives
    // 2.5, 5, 7.5 and 10. Each value is worked out from its start rather than added up, so
    // rounding does not build up.
    float u = static_cast<float>(j + 1) / static_cast<float>(n);
    for (const Span& s : spans) *s.value = s.from + (s.to - s.from) * u;
  }
  std::vector<Span> spans;
};

}  // namespace

void MotionGenerator::Ramp(int port, int steps, std::initializer_list<std::pair<float*, float>> values) {
  const RampSpans ramp(values);
  Run(port, steps, [&](int j, int n, Motion&) { ramp(j, n); });
}

void MotionGenerator::RampSamples(int port, int samples, std::initializer_list<std::pair<float*, float>> values) {
  // With no samples the targets are set at once and show in the port's next sample. Ramp differs:
  // with no steps it leaves the values as they were.
  if (samples <= 0) {
    for (const auto& [value, to] : values) *value = to;
    return;
  }
  const RampSpans ramp(values);
  RunSamples(port, samples, [&](int j, int n, Motion&) { ramp(j, n); });
}

// Counts samples, not steps, so it can leave the port partway through a step. The next movement
// carries on from there, and Run takes the samples already placed into account.
void MotionGenerator::Hold(int port, int samples) {
  RunSamples(port, samples, [](int, int, Motion&) {});
}

void MotionGenerator::FixAcc(int port, MotionVec g, int samples) {
  PortState& p = ports_[port];
  if (!p.accFixed) {
    // From what the remote reads while it holds still.
    KPADVec now = Reading(p.remote.r, MotionVec{0, 0, 0}, kRemoteLimit);
    p.acc[0] = now.x, p.acc[1] = now.y, p.acc[2] = now.z;
    p.accFixed = true;
  }
  // The reading stays fixed after the ramp until FreeAcc, and a second call goes on from the value
  // reached. From level rest to (0, 0, 0) in two samples, y goes -0.5 and then 0.
  RampSamples(port, samples, {{&p.acc[0], g.x}, {&p.acc[1], g.y}, {&p.acc[2], g.z}});
}

void MotionGenerator::FreeAcc(int port) { ports_[port].accFixed = false; }

void MotionGenerator::FixLoad(int port, const float (&kg)[4], int samples) {
  PortState& p = ports_[port];
  // Starts from what the weight and centre of pressure give now, so the cells do not jump. While
  // the load is fixed, Weight and Shift still move their own values, which show again after
  // FreeLoad.
  if (!p.loadFixed) {
    double w[4];
    SensorWeights(p, w);
    for (int i = 0; i < 4; ++i) p.load[i] = static_cast<float>(w[i]);
    p.loadFixed = true;
  }
  RampSamples(port, samples, {{&p.load[0], kg[0]}, {&p.load[1], kg[1]}, {&p.load[2], kg[2]}, {&p.load[3], kg[3]}});
}

void MotionGenerator::FreeLoad(int port) { ports_[port].loadFixed = false; }

void MotionGenerator::WeightError(int port, int err) { ports_[port].weightErr = err; }

void MotionGenerator::Point(int port, float x, float y, int steps) {
  Ramp(port, steps, {{&ports_[port].posX, x}, {&ports_[port].posY, y}});
}

void MotionGenerator::Press(int port, u32 buttons, u32 classicButtons, int steps) {
  PortState& p = ports_[port];
  p.buttons |= buttons;
  p.classicButtons |= classicButtons;
  Rest(port, steps);
  // The release changes only the state and records nothing; it shows in the port's next sample.
  // Two presses of the same button in a row therefore read as one long press unless a rest stands
  // between them.
  p.buttons &= ~buttons;
  p.classicButtons &= ~classicButtons;
}

void MotionGenerator::Stick(int port, int stick, float x, float y, int steps) {
  Ramp(port, steps, {{&ports_[port].stick[stick][0], x}, {&ports_[port].stick[stick][1], y}});
}

void MotionGenerator::Weight(int port, float kg, int steps) { Ramp(port, steps, {{&ports_[port].kg, kg}}); }

void MotionGenerator::Shift(int port, float x, float y, int steps) {
  Ramp(port, steps, {{&ports_[port].copX, x}, {&ports_[port].copY, y}});
}

// Moves the ports that lag behind up to the furthest one without recording samples for the gap.
// With port 0 at step 120 and port 1 at 60, port 1's next movement starts at 120. Finish, by
// contrast, fills the gap with rest.
void MotionGenerator::Sync() {
  int last = 0;
  for (const PortState& p : ports_) last = std::max(last, p.step);
  for (PortState& p : ports_)
    if (p.step < last) p.step = last, p.sub = 0;
}

MotionWriter& MotionGenerator::Finish() {
  int last = 0;
  for (const PortState& p : ports_) last = std::max(last, p.step);
  // Only connected ports get resting samples up to the common end. A second call finds no port
  // behind and adds nothing, and after a refusal Rest does nothing either.
  for (int port = 0; port < 4; ++port)
    if (ports_[port].connected && ports_[port].step < last) Rest(port, last - ports_[port].step);
  return writer_;
}

}  // namespace Tools

// --- Scripts ----------------------------------------------------------------

namespace Tools {
namespace {

struct ButtonName {
  const char* name;
  u32 remote;
  u32 classic;
};

// Each name sets a bit in one of the two masks and leaves the other 0. A name must not contain
// '+', at which ParseButtons splits the word.
const ButtonName kButtons[] = {
    {"A", WPAD_BUTTON_A, 0},          {"B", WPAD_BUTTON_B, 0},
    {"1", WPAD_BUTTON_1, 0},          {"2", WPAD_BUTTON_2, 0},
    {"PLUS", WPAD_BUTTON_PLUS, 0},    {"MINUS", WPAD_BUTTON_MINUS, 0},
    {"HOME", WPAD_BUTTON_HOME, 0},    {"UP", WPAD_BUTTON_UP, 0},
    {"DOWN", WPAD_BUTTON_DOWN, 0},    {"LEFT", WPAD_BUTTON_LEFT, 0},
    {"RIGHT", WPAD_BUTTON_RIGHT, 0},  {"C-A", 0, WPAD_CL_BUTTON_A},
    {"C-B", 0, WPAD_CL_BUTTON_B},     {"C-X", 0, WPAD_CL_BUTTON_X},
    {"C-Y", 0, WPAD_CL_BUTTON_Y},     {"C-L", 0, WPAD_CL_TRIGGER_L},
    {"C-R", 0, WPAD_CL_TRIGGER_R},    {"C-ZL", 0, WPAD_CL_TRIGGER_ZL},
    {"C-ZR", 0, WPAD_CL_TRIGGER_ZR},  {"C-PLUS", 0, WPAD_CL_BUTTON_PLUS},
    {"C-MINUS", 0, WPAD_CL_BUTTON_MINUS}, {"C-HOME", 0, WPAD_CL_BUTTON_HOME},
    {"C-UP", 0, WPAD_CL_BUTTON_UP},   {"C-DOWN", 0, WPAD_CL_BUTTON_DOWN},
    {"C-LEFT", 0, WPAD_CL_BUTTON_LEFT}, {"C-RIGHT", 0, WPAD_CL_BUTTON_RIGHT},
};

struct Direction {
  const char* name;
  MotionVec v;
};

// Room axes as Swing uses them: x to the left, y up, z forward. ParseDirection adds these vectors,
// so opposite ones cancel.
const Direction kDirections[] = {
    {"left", {1, 0, 0}}, {"right", {-1, 0, 0}},  {"up", {0, 1, 0}},
    {"down", {0, -1, 0}}, {"forward", {0, 0, 1}}, {"back", {0, 0, -1}},
};

// Holds views into the line it is given, so that text must outlive it. Verb() reads the first word
// without a check; RunMotionScript drops empty lines before anything asks for it.
class ScriptLine {
 public:
  explicit ScriptLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) words_.push_back(line.substr(start, i - start));
    }
  }
  bool Empty() const { return words_.empty(); }
  std::string_view Verb() const { return words_[0]; }
  size_t Count() const { return words_.size(); }
  std::string_view Word(size_t i) const { return words_[i]; }

  bool Int(size_t i, int lo, int hi, int* out, std::string* error) const {
    int v = 0;
    std::string_view w = i < words_.size() ? words_[i] : std::string_view();
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // A missing word arrives as an empty view and is refused like a bad one. The end test refuses
    // trailing characters, as in "12x", and out is written only on success.
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || v < lo || v > hi) {
      *error = "\"" + std::string(w) + "\" is not a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi);
      return false;
    }
    *out = v;
    return true;
  }

  bool Float(size_t i, float* out, std::string* error) const {
    float v = 0;
    std::string_view w = i < words_.size() ? words_[i] : std::string_view();
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // from_chars accepts "inf" and "nan" as numbers, so the finite test is needed on top of the
    // parse.
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) {
      *error = "\"" + std::string(w) + "\" is not a number";
      return false;
    }
    *out = v;
    return true;
  }

 private:
  std::vector<std::string_view> words_;
};

bool ParseDevice(std::string_view w, bool allowBoard, MotionGenerator::Device* out) {
  if (w == "remote" || w == "none") *out = MotionGenerator::Device::Remote;
  else if (w == "nunchuk") *out = MotionGenerator::Device::Nunchuk;
  else if (w == "classic") *out = MotionGenerator::Device::Classic;
  else if (w == "board" && allowBoard) *out = MotionGenerator::Device::Board;
  else return false;
  return true;
}

bool ParseDirection(std::string_view w, MotionVec* out) {
  *out = MotionVec{0, 0, 0};
  while (!w.empty()) {
    size_t dash = w.find('-');
    std::string_view part = w.substr(0, dash);
    bool found = false;
    for (const Direction& d : kDirections)
      if (part == d.name) {
        // The sum is not scaled to length 1, since Swing divides by the length: "up-left" gives
        // (1, 1, 0). Words that cancel, as in "up-down", sum to zero and are refused at the end.
        out->x += d.v.x, out->y += d.v.y, out->z += d.v.z;
        found = true;
      }
    if (!found) return false;
    w = dash == std::string_view::npos ? std::string_view() : w.substr(dash + 1);
  }
  return out->x != 0 || out->y != 0 || out->z != 0;
}

bool ParseButtons(std::string_view w, u32* remote, u32* classic) {
  *remote = *classic = 0;
  while (!w.empty()) {
    size_t plus = w.find('+');
    std::string_view part = w.substr(0, plus);
    const ButtonName* found = nullptr;
    // The lengths are compared first because part is a view without a terminating zero, and
    // because strncasecmp alone would let a prefix match. Case is ignored, so "a+c-zl" presses A
    // on the remote and ZL on the classic controller.
    for (const ButtonName& b : kButtons)
      if (part.size() == std::strlen(b.name) && strncasecmp(part.data(), b.name, part.size()) == 0) found = &b;
    if (!found) return false;
    *remote |= found->remote;
    *classic |= found->classic;
    w = plus == std::string_view::npos ? std::string_view() : w.substr(plus + 1);
  }
  return true;
}

bool ParseBody(const ScriptLine& l, size_t i, MotionGenerator::Body* out) {
  *out = MotionGenerator::Body::Remote;
  if (l.Count() <= i) return true;
  if (l.Count() > i + 1) return false;
  if (l.Word(i) == "nunchuk") *out = MotionGenerator::Body::Nunchuk;
  else if (l.Word(i) == "both") *out = MotionGenerator::Body::Both;
  else if (l.Word(i) != "remote") return false;
  return true;
}

constexpr int kMaxSteps = 1000000;

// Checks one command and calls the generator only when all its values are good, with the reason in
// error otherwise. The order of the tests counts: verb, then the commands without a port, then the
// port, then "connect", which needs a free port, and then the rest, which need a connected one. A
// new verb needs an entry in kVerbs as well as a branch.
bool RunLine(const ScriptLine& l, MotionGenerator* g, bool* movedYet, std::string* error) {
  std::string_view verb = l.Verb();
  static const char* const kVerbs[] = {"rate",  "sync",   "connect", "disconnect", "extension", "motionplus",
                                       "rest",  "swing",  "tilt",    "rotate",     "point",     "shift",
                                       "press", "weight", "stick",   "hold",       "acc",       "load",
                                       "werr"};
  if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; })) {
    *error = "unknown command \"" + std::string(verb) + "\"";
    return false;
  }
  auto arity = [&](size_t lo, size_t hi) {
    // Count includes the verb, so one is taken off; the port counts as a value. "rest 0 60" has
    // two.
    if (l.Count() - 1 >= lo && l.Count() - 1 <= hi) return true;
    *error = "\"" + std::string(verb) + "\" takes " + std::to_string(lo) +
             (hi != lo ? " to " + std::to_string(hi) : std::string()) + " values";
    return false;
  };
  int port = 0, steps = 0;
  auto portAndSteps = [&](size_t stepsAt) {
    return l.Int(1, 0, 3, &port, error) && l.Int(stepsAt, 0, kMaxSteps, &steps, error);
  };
  auto needConnected = [&](bool wanted) {
    if (g->Connected(port) == wanted) return true;
    *error = "port " + std::to_string(port) + (wanted ? " is not connected" : " is already connected");
    return false;
  };

  if (verb == "rate") {
    // Sample positions are computed from step 0 with the current rate, so changing it later would
    // renumber samples already placed. "connect" counts as movement here, so "rate" has to stand
    // before it too.
    if (*movedYet) {
      *error = "\"rate\" must come before any movement";
      return false;
    }
    int rate = 0;
    if (!arity(1, 1) || !l.Int(1, 1, 960, &rate, error)) return false;
    g->SetSampleRate(rate);
    return true;
  }
  if (verb == "sync") {
    if (!arity(0, 0)) return false;
    g->Sync();
    return true;
  }
  if (l.Count() < 2 || !l.Int(1, 0, 3, &port, error)) {
    // error is still empty only when the word is missing; Int has already given its own reason for
    // a bad one.
    if (error->empty()) *error = "\"" + std::string(verb) + "\" needs a port";
    return false;
  }
  *movedYet = true;
  if (verb == "connect") {
    if (!arity(1, 3) || !needConnected(false)) return false;
    MotionGenerator::Device device = MotionGenerator::Device::Remote;
    bool mpls = false;
    // The device may stand only as the first word after the port, while "motionplus" may take
    // either place once. So "connect 0 motionplus" and "connect 0 nunchuk motionplus" pass, and
    // "connect 0 motionplus nunchuk" is refused.
    for (size_t i = 2; i < l.Count(); ++i) {
      if (l.Word(i) == "motionplus" && !mpls) mpls = true;
      else if (i == 2 && ParseDevice(l.Word(i), true, &device)) continue;
      else {
        *error = "unknown device \"" + std::string(l.Word(i)) + "\"";
        return false;
      }
    }
    if (mpls && device == MotionGenerator::Device::Board) {
      *error = "a balance board takes no MotionPlus";
      return false;
    }
    g->Connect(port, device, mpls);
    return true;
  }
  if (!needConnected(true)) return false;
  if (verb == "disconnect") {
    if (!arity(1, 1)) return false;
    g->Disconnect(port);
    return true;
  }
  if (verb == "extension" || verb == "motionplus") {
    if (!arity(2, 2)) return false;
    if (verb == "extension") {
      MotionGenerator::Device d;
      if (!ParseDevice(l.Word(2), false, &d)) {
        *error = "unknown extension \"" + std::string(l.Word(2)) + "\" (none, nunchuk, classic)";
        return false;
      }
      g->Extension(port, d);
    } else {
      if (l.Word(2) != "on" && l.Word(2) != "off") {
        *error = "motionplus takes on or off";
        return false;
      }
      g->MotionPlus(port, l.Word(2) == "on");
    }
    return true;
  }
  if (verb == "rest") {
    if (!arity(2, 2) || !portAndSteps(2)) return false;
    g->Rest(port, steps);
    return true;
  }
  if (verb == "swing") {
    MotionVec dir;
    float speed;
    MotionGenerator::Body body;
    if (!arity(4, 5) || !portAndSteps(4) || !l.Float(3, &speed, error)) return false;
    if (!ParseDirection(l.Word(2), &dir)) {
      *error = "unknown direction \"" + std::string(l.Word(2)) + "\"";
      return false;
    }
    if (!ParseBody(l, 5, &body)) {
      *error = "swing moves the remote, the nunchuk or both";
      return false;
    }
    g->Swing(port, dir, speed, steps, body);
    return true;
  }
  if (verb == "tilt") {
    float pitch, roll;
    MotionGenerator::Body body;
    if (!arity(4, 5) || !portAndSteps(4) || !l.Float(2, &pitch, error) || !l.Float(3, &roll, error)) return false;
    if (!ParseBody(l, 5, &body)) {
      *error = "tilt moves the remote, the nunchuk or both";
      return false;
    }
    g->Tilt(port, pitch, roll, steps, body);
    return true;
  }
  if (verb == "rotate") {
    float deg;
    if (!arity(4, 4) || !portAndSteps(4) || !l.Float(3, &deg, error)) return false;
    MotionGenerator::Axis axis;
    if (l.Word(2) == "pitch") axis = MotionGenerator::Axis::Pitch;
    else if (l.Word(2) == "yaw") axis = MotionGenerator::Axis::Yaw;
    else if (l.Word(2) == "roll") axis = MotionGenerator::Axis::Roll;
    else {
      *error = "unknown axis \"" + std::string(l.Word(2)) + "\" (pitch, yaw, roll)";
      return false;
    }
    g->Rotate(port, axis, deg, steps);
    return true;
  }
  if (verb == "point" || verb == "shift") {
    float x, y;
    if (!arity(4, 4) || !portAndSteps(4) || !l.Float(2, &x, error) || !l.Float(3, &y, error)) return false;
    if (verb == "point") g->Point(port, x, y, steps);
    else g->Shift(port, x, y, steps);
    return true;
  }
  if (verb == "press") {
    u32 remote, classic;
    if (!arity(3, 3) || !portAndSteps(3)) return false;
    if (!ParseButtons(l.Word(2), &remote, &classic)) {
      *error = "unknown button in \"" + std::string(l.Word(2)) + "\"";
      return false;
    }
    g->Press(port, remote, classic, steps);
    return true;
  }
  if (verb == "stick") {
    float x, y;
    if (!arity(5, 5) || !portAndSteps(5) || !l.Float(3, &x, error) || !l.Float(4, &y, error)) return false;
    if (l.Word(2) != "left" && l.Word(2) != "right") {
      *error = "unknown stick \"" + std::string(l.Word(2)) + "\" (left, right)";
      return false;
    }
    if (x < -1 || x > 1 || y < -1 || y > 1) {
      *error = "stick positions are -1 to 1";
      return false;
    }
    g->Stick(port, l.Word(2) == "left" ? 0 : 1, x, y, steps);
    return true;
  }
  if (verb == "weight") {
    float kg;
    if (!arity(3, 3) || !portAndSteps(3) || !l.Float(2, &kg, error)) return false;
    if (kg < 0 || kg > 300) {
      *error = "weight must be 0 to 300 kg";
      return false;
    }
    g->Weight(port, kg, steps);
    return true;
  }
  if (verb == "hold") {
    if (!arity(2, 2) || !portAndSteps(2)) return false;
    // The count was read as steps but is passed on as samples, as it is for "acc" and "load".
    g->Hold(port, steps);
    return true;
  }
  const bool board = g->IsBoard(port);
  if (verb == "acc" || verb == "load" || verb == "werr") {
    // True when the port is the wrong kind: "acc" needs board to be false, "load" and "werr" need
    // it true.
    if (board != (verb != "acc")) {
      *error = "\"" + std::string(verb) + "\" is for " + (verb == "acc" ? "a remote" : "a balance board");
      return false;
    }
  }
  // Tested ahead of the number forms, whose arity check would refuse the three-word "free" line.
  if ((verb == "acc" || verb == "load") && l.Count() == 3 && l.Word(2) == "free") {
    if (verb == "acc") g->FreeAcc(port);
    else g->FreeLoad(port);
    return true;
  }
  if (verb == "acc") {
    float v[3];
    if (!arity(5, 5) || !portAndSteps(5)) return false;
    for (int i = 0; i < 3; ++i)
      if (!l.Float(2 + i, &v[i], error)) return false;
    g->FixAcc(port, MotionVec{v[0], v[1], v[2]}, steps);
    return true;
  }
  if (verb == "load") {
    float kg[4];
    if (!arity(6, 6) || !portAndSteps(6)) return false;
    for (int i = 0; i < 4; ++i) {
      if (!l.Float(2 + i, &kg[i], error)) return false;
      if (kg[i] < 0 || kg[i] > 300) {
        *error = "a sensor reads 0 to 300 kg";
        return false;
      }
    }
    g->FixLoad(port, kg, steps);
    return true;
  }
  if (verb == "werr") {
    int err = 0;
    if (!arity(2, 2) || !l.Int(2, -128, 127, &err, error)) return false;
    g->WeightError(port, err);
    return true;
  }
  return false;  // not reached: every verb of kVerbs is handled above
}

}  // namespace

namespace {

struct NumberedLine {
  int number;
  std::string_view text;
};

// Runs lines[from, to) count times; a "repeat N" line runs the lines up to
// its "end" N times. False with the line's number on the first bad line.
bool RunLines(const std::vector<NumberedLine>& lines, size_t from, size_t to, int count, MotionGenerator* g,
              bool* movedYet, std::string* error) {
  // The body is parsed and run afresh each round, and its effects add up in the generator. With a
  // count of 0 it is skipped unread, so mistakes inside it go unreported.
  for (int round = 0; round < count; ++round) {
    for (size_t i = from; i < to; ++i) {
      ScriptLine l(lines[i].text);
      std::string why;
      auto fail = [&] {
        if (why.empty()) why = g->Fault();
        if (error) *error = "line " + std::to_string(lines[i].number) + ": " + why;
        return false;
      };
      if (l.Verb() == "end") {
        why = "\"end\" without \"repeat\"";
        return fail();
      }
      if (l.Verb() != "repeat") {
        // RunLine can return true although the generator has refused the movement, for example one
        // past the last step, so the fault is looked at as well. fail then falls back on that
        // fault for its text.
        if (!RunLine(l, g, movedYet, &why) || !g->Fault().empty()) return fail();
        continue;
      }
      int times = 0;
      if (l.Count() != 2 || !l.Int(1, 0, kMaxSteps, &times, &why)) {
        if (why.empty()) why = "\"repeat\" takes 1 value";
        return fail();
      }
      // Its "end", past nested pairs.
      size_t end = i + 1;
      for (int depth = 1; end < to; ++end) {
        std::string_view verb = ScriptLine(lines[end].text).Verb();
        if (verb == "repeat") ++depth;
        if (verb == "end" && --depth == 0) break;
      }
      if (end >= to) {
        why = "\"repeat\" without \"end\"";
        return fail();
      }
      // The inner call has already written the number of its own failing line, so this returns
      // without fail, which would replace it with the number of the "repeat".
      if (!RunLines(lines, i + 1, end, times, g, movedYet, error)) return false;
      i = end;
    }
  }
  return true;
}

}  // namespace

// The lines keep views into script, which must stay alive during the call. Finish is not called
// here, so ports may end at different steps until the caller does so. error is left alone on
// success.
bool RunMotionScript(std::string_view script, MotionGenerator* generator, std::string* error) {
  std::vector<NumberedLine> lines;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < script.size()) {
    size_t nl = script.find('\n', pos);
    std::string_view line = script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() : nl + 1;
    // Counted before blank and comment lines are dropped, so that messages name the line as it
    // stands in the script.
    ++lineNo;
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (ScriptLine(line).Empty()) continue;
    lines.push_back(NumberedLine{lineNo, line});
  }
  bool movedYet = false;
  return RunLines(lines, 0, lines.size(), 1, generator, &movedYet, error);
}

}  // namespace Tools
