// Balance-board library stand-in: load cells read WBC_RAW_PER_KG raw units
// per kilogram above the zero point; temperature and gravity correction keep
// the weight as it is.
#include "Platform/WBC/WBC.h"

#include "Platform/WPAD/WPADInternal.h"

using namespace Platform::PadDetail;
using Platform::Pad::Call;

namespace {
bool BoardConnected() {
  const Port& p = Lib().port[WPAD_BALANCE_BOARD_CHAN];
  return p.connected && p.baseType == WPAD_DEV_BALANCE_BOARD;
}
}  // namespace

extern "C" {

s32 WBCSetupCalibration(void) {
  Lock lock;
  if (!BoardConnected()) return WBC_ERROR;
  Lib().calibrated = true;
  return WBC_OK;
}

s32 WBCGetCalibrationStatus(void) {
  Lock lock;
  if (Lib().calibrationOverride >= 0) return Lib().calibrationOverride;
  return Lib().calibrated ? 1 : 0;
}

s32 WBCSetZEROPoint(f64 press[], u32 size) {
  Lock lock;
  Library& lib = Lib();
  Record(Call::SetZeroPoint, -1, static_cast<s32>(size));
  if (size != 4 || lib.zeroPointResult != WBC_OK) return lib.zeroPointResult != WBC_OK ? lib.zeroPointResult : WBC_ERROR;
  for (int i = 0; i < 4; ++i) lib.zero[i] = press[i];
  return WBC_OK;
}

s32 WBCRead(WPADBLStatus* status, f64 weight[], u32 size) {
  Lock lock;
  if (!status || size < 4) return WBC_ERROR;
  for (int i = 0; i < 4; ++i) weight[i] = (static_cast<f64>(status->press[i]) - Lib().zero[i]) / WBC_RAW_PER_KG;
  return WBC_OK;
}

s32 WBCGetTGCWeight(f64 total, f64* corrected, WPADBLStatus*) {
  Lock lock;
  if (Lib().tgcResult != WBC_OK) return Lib().tgcResult;
  *corrected = total;
  return WBC_OK;
}

u8 WBCGetBatteryLevel(u8 battery) {
  // Five bands of the raw reading: 0-50 empty ... 204-255 full.
  int level = battery / 51;
  return static_cast<u8>(level > 4 ? 4 : level);
}

}  // extern "C"
