/*
 * Random words come from a single shared state that is regenerated as a whole once its words are
 * used up, and each word is tempered as it is read. The float, range and choice helpers all draw
 * from that sequence, so an extra draw anywhere shifts the results of later callers. Seeding must
 * come before the first draw.
 */
#include "Core/x/xRand.h"

#include "Engine/Math/Random.h"
#include "Engine/System/Time.h"

namespace {

constexpr int kN = Math::RandomTwist::kStateWords;
constexpr int kM = 397;
constexpr u32 kMatrixA = 0x9908b0dfu;
constexpr u32 kUpperMask = 0x80000000u;
constexpr u32 kLowerMask = 0x7fffffffu;

struct Generator {
  Math::RandomTwist::SeedType seed = {};  // the state words; the engine's seeding fills them
  int next = 0;                           // index of the next word to read
  int left = 1;                           // words left before the state is regenerated
};

Generator gRand;

// Joins the top bit of u to the low 31 bits of v, halves the result and mixes in the matrix when v
// is odd.
inline u32 Twist(u32 u, u32 v) { return (((u & kUpperMask) | (v & kLowerMask)) >> 1) ^ ((v & 1u) ? kMatrixA : 0u); }

// Works in place, so the order matters: the second loop reads words the first has already renewed,
// and the last word wraps round to the new s[0].
void NextState() {
  u32* s = gRand.seed.v;
  int i = 0;
  for (; i < kN - kM; ++i) s[i] = s[i + kM] ^ Twist(s[i], s[i + 1]);
  for (; i < kN - 1; ++i) s[i] = s[i + kM - kN] ^ Twist(s[i], s[i + 1]);
  s[kN - 1] = s[kM - 1] ^ Twist(s[kN - 1], s[0]);
  gRand.left = kN;
  gRand.next = 0;
}

}  // namespace

void xrand_Seed(u32 seed) {
  Math::RandomTwist::MakeSeed(gRand.seed, seed);
  // One word left makes the next draw count down to 0 and regenerate before it reads anything.
  gRand.left = 1;
  gRand.next = 0;
}

void xrand_RandomInit() {
  const System::Time sinceStartup = System::GetBaseTime() - System::TimePrivate::startupTicks;
  xrand_Seed(static_cast<u32>(sinceStartup.ticks));
}

u32 xrand_GenRandInt32() {
  if (--gRand.left == 0) NextState();
  u32 y = gRand.seed.v[gRand.next++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

namespace {
// The largest words round up to 2^32 in the conversion, which is how 1.0 arises.
inline float WordToFloat(u32 word) { return static_cast<float>(word) * 2.3283064e-10f; }  // 2^-32
}  // namespace

float xrand_GenRandFloat() { return WordToFloat(xrand_GenRandInt32()); }

float xurand() { return WordToFloat(xrand_GenRandInt32()); }

float xrand_GenRandFloatLessThanOne() {
  const float r = xrand_GenRandFloat();
  return r >= 1.0f ? 0.99999f : r;
}

float xrand_RandomFloatRange(float a, float b) {
  const float r = xrand_GenRandFloat();
  return r * b + (1.0f - r) * a;
}

float xrand_RandomBipolarUnitFloat() { return 2.0f * xrand_GenRandFloat() - 1.0f; }

int xrand_RandomRange(int a, int b) {
  const float r = xrand_GenRandFloatLessThanOne();
  // For 1 to 6 the span is 6: r = 0.5 gives 1 + 3 = 4, and 0.99999 gives 1 + 5 = 6.
  const int result = a + static_cast<int>(static_cast<float>(b - a + 1) * r);
  // Spans beyond 2^24 can round the single-precision product up to the span.
  return (b >= a && result > b) ? b : result;
}

// With n = 10 and low bits 0x8000 the result is 5. The product fits 32 bits for n up to 65537.
u32 xrand_RandomChoice(u32 n) { return (n * (xrand_GenRandInt32() & 0xFFFFu)) >> 16; }

bool xUtil_yesno(float p) {
  // The draw can be exactly 0, which the comparison below would count as a yes.
  if (p == 0.0f) return false;
  if (p == 1.0f) return true;
  return p >= xurand();
}
