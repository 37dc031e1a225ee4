/*
 * Samples the balance pad at intervals and keeps the share of samples near the centre.
 * UpdateBalanceData fills the counters; ResetData folds them into the best share and clears them,
 * also before each save.
 */
#include "Game/JORV/WiiBalanceTracker.h"

#include "Core/x/xserializer.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"

#include <cmath>

const float WiiBalanceTracker::WII_WEIGHT_THRESHOLD = 2.0f;

namespace {
constexpr float kSampleInterval = 0.05f;
}

WiiBalanceTracker::WiiBalanceTracker()
    : balanceThresholdSquared(0.0f), numDataPoints(0), numBalancedDataPoints(0), dataPointTimer(0.0f),
      bestBalancePercent(0.0f) {
  // ResetData reads the sample count, so the counters must already be initialised above.
  ResetData();
}

void WiiBalanceTracker::UpdateBalanceData(float dt) {
  // With steps of 0.02 the timer reaches 0.06 on the third call, and the fourth takes the sample.
  if (dataPointTimer <= kSampleInterval) {
    dataPointTimer += dt;
    return;
  }
  zPlayerInput* pad = zPlayerInputNS::GetPadManager()->GetBalancePad();
  if (pad && pad->GetPadWeight() > WII_WEIGHT_THRESHOLD) {
    const float x = pad->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME).x;
    const float y = pad->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME).y;
    // Comparing squares avoids a square root.
    if (std::fmaf(x, x, y * y) < balanceThresholdSquared) ++numBalancedDataPoints;
  }
  // Counted even without a pad or enough weight, so stepping off lowers the share.
  ++numDataPoints;
  dataPointTimer = 0.0f;
}

void WiiBalanceTracker::ResetData() {
  if (numDataPoints != 0) {
    const float share = static_cast<float>(numBalancedDataPoints) / static_cast<float>(numDataPoints);
    if (share > bestBalancePercent) bestBalancePercent = share;
  }
  numDataPoints = 0;
  numBalancedDataPoints = 0;
  dataPointTimer = 0.0f;
}

float WiiBalanceTracker::GetBalancePercent() const {
  if (numDataPoints == 0) return 0.0f;
  return static_cast<float>(numBalancedDataPoints) / static_cast<float>(numDataPoints);
}

void WiiBalanceTracker::SaveBestBalanceData(xSerial* s) {
  // Saving in mid-run therefore starts the current share afresh.
  ResetData();
  s->Write(bestBalancePercent);
}

void WiiBalanceTracker::LoadBestBalanceData(xSerial* s) { s->Read(&bestBalancePercent); }
