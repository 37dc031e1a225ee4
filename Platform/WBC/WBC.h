// Balance-board library: calibration, zero point, weights from the raw
// load-cell readings, temperature and gravity correction, battery level.
//
//   f64 kg[4];
//   if (WBCGetCalibrationStatus() == 1 && WBCRead(&raw, kg, 4) == WBC_OK) ...
//
// Load cells read WBC_RAW_PER_KG raw units per kilogram above their zero
// point. The temperature and gravity correction keeps a weight as it is. The
// battery level is the raw reading divided by 51, at most 4.
#pragma once

#include "Platform/Types.h"
#include "Platform/WPAD/WPAD.h"

#define WBC_RAW_PER_KG 100.0

enum {
  WBC_OK = 0,
  WBC_ERROR = -1,
};

extern "C" {

s32 WBCSetupCalibration(void);
// 1 once the board's calibration has been read, 0 before.
s32 WBCGetCalibrationStatus(void);
// Sets the four load cells' zero readings.
s32 WBCSetZEROPoint(f64 press[], u32 size);
// Weights in kg from a raw state, above the zero point.
s32 WBCRead(WPADBLStatus* status, f64 weight[], u32 size);
// Corrects a total weight for temperature and gravity.
s32 WBCGetTGCWeight(f64 total, f64* corrected, WPADBLStatus* status);
// Battery level 0 (empty) to 4 (full) from the raw battery reading.
u8 WBCGetBatteryLevel(u8 battery);

}  // extern "C"
