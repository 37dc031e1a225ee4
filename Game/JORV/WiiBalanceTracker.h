// The balance tracker of one exercise: while the exercise runs it samples the
// balance board's centre-of-balance offset a little over every 0.05 s and
// counts the samples inside a circle around the centre; closing a run keeps
// the best share of balanced samples ever reached, the one value saved.
//
//   WiiBalanceTracker t;
//   t.balanceThresholdSquared = r * r;   // the menu sets the circle
//   t.UpdateBalanceData(dt);             // each exercising frame
//   float share = t.GetBalancePercent(); // 0.0 to 1.0 of the current run
//   t.ResetData();                       // closes the run
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

class xSerial;

struct WiiBalanceTracker {
  // The least weight the board must report for a sample to be examined.
  static const float WII_WEIGHT_THRESHOLD;

  WiiBalanceTracker();

  // One sampling step of dt seconds.
  void UpdateBalanceData(float dt);
  // Closes the current run: its share enters the best value when higher.
  void ResetData();
  // Balanced samples over samples of the current run; 0.0 with none.
  float GetBalancePercent() const;
  // Closes the run, then writes the best share (32 bits).
  void SaveBestBalanceData(xSerial* s);
  void LoadBestBalanceData(xSerial* s);

  float balanceThresholdSquared;
  u32 numDataPoints;
  u32 numBalancedDataPoints;
  float dataPointTimer;
  float bestBalancePercent;
};
static_assert(sizeof(WiiBalanceTracker) == 20);
