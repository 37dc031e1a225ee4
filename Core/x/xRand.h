// The game's random numbers: one Mersenne twister (MT19937) of its own,
// apart from the engine's generator, seeded once at start-up and shared by
// every user in the order they draw.
//
//   xrand_RandomInit();                       // once, at the game's start-up
//   int face = xrand_RandomRange(1, 6);       // 1 to 6 inclusive
//   if (xUtil_yesno(0.25f)) ...               // yes one time in four
#pragma once

#include "Platform/Types.h"

// Seeds with the low 32 bits of the ticks since the engine's start-up.
void xrand_RandomInit();
// Seeds with a given value (the published MT19937 initialisation).
void xrand_Seed(u32 seed);

// The next tempered 32-bit word.
u32 xrand_GenRandInt32();
// The next word times 2^-32 in single precision: in [0, 1], 1.0 possible
// through rounding.
float xrand_GenRandFloat();
// The same value as xrand_GenRandFloat.
float xurand();
// As xrand_GenRandFloat, with a result of 1 or more replaced by 0.99999.
float xrand_GenRandFloatLessThanOne();
// r * b + (1 - r) * a.
float xrand_RandomFloatRange(float a, float b);
// 2r - 1: in [-1, 1].
float xrand_RandomBipolarUnitFloat();
// An integer from a to b inclusive.
int xrand_RandomRange(int a, int b);
// (n * (low 16 bits of the next word)) >> 16: an integer in [0, n).
u32 xrand_RandomChoice(u32 n);
// Yes with probability p: no draw for p 0 or 1.
bool xUtil_yesno(float p);
