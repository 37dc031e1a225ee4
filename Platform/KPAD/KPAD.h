// Remote library, processed samples: up to 16 samples per remote and step,
// newest first, with the remote's acceleration, pointer, the extension's
// state, the MotionPlus rates and orientation and the balance board's weights;
// the pointer sensor, MotionPlus control and the balance board's zero point.
//
//   KPADStatus samples[KPAD_MAX_READ_BUFS];
//   s32 n = KPADRead(0, samples, KPAD_MAX_READ_BUFS);   // samples[0] is the newest
//
// Units: accelerations in g, in the remote's frame (x to the holder's left,
// y out of the button face, z along the pointing direction), reading the
// gravity direction minus the remote's own acceleration, so a remote lying
// flat reads (0, -1, 0). Pointer positions run -1 to 1 across the screen (y
// down). MotionPlus rates are in turns per second and its angles in turns;
// its orientation rows X, Y and Z are the remote's axes in the room's frame.
// Balance-board weights are in kilograms.
#pragma once

#include "Platform/Types.h"
#include "Platform/WPAD/WPAD.h"

#define KPAD_MAX_READ_BUFS 16

// MotionPlus modes for KPADEnableMpls; KPADGetMplsStatus answers the mode in
// use, 0 when MotionPlus is not active.
enum {
  KPAD_MPLS_MODE_OFF = 0,
  KPAD_MPLS_MODE_MPLS_ONLY = 4,
  KPAD_MPLS_MODE_MPLS_NUNCHUK = 5,
};

// Results delivered to the MotionPlus control callback.
enum {
  KPAD_MPLS_CB_EXTENSION_BLOCKED = -2,  // the plugged extension keeps MotionPlus from starting
  KPAD_MPLS_CB_STOPPED = 0,             // MotionPlus stopped or could not start
  KPAD_MPLS_CB_STARTED = 1,             // MotionPlus runs in the requested mode
};

struct KPADVec2 {
  f32 x, y;
};

struct KPADVec {
  f32 x, y, z;
};

struct KPADNunchukStatus {
  KPADVec acc;
};

struct KPADClassicStatus {
  u32 hold;  // WPAD_CL_* bits
  KPADVec2 lstick, rstick;  // -1 to 1
  f32 ltrigger, rtrigger;   // 0 to 1
};

struct KPADBalanceStatus {
  f64 weight[4];      // kg per load cell
  f64 weight_ave[4];  // the same, averaged by the library
  s32 weight_err;     // 0 good; negative: no usable weight
};

struct KPADMplsStatus {
  KPADVec mpls;       // rates (x pitch, y yaw, z roll)
  KPADVec angle;      // accumulated angles
  KPADVec X, Y, Z;    // orientation rows
};

// The extension's state of a sample; which member holds data follows dev_type.
struct KPADExStatus {
  KPADNunchukStatus fs;
  KPADClassicStatus cl;
  KPADBalanceStatus bl;
};

struct KPADStatus {
  u32 hold;           // WPAD_BUTTON_* bits held
  KPADVec acc;
  KPADVec2 pos;       // pointer position
  KPADVec2 horizon;   // direction of the sensor bar as the remote sees it
  f32 dist;           // distance from the sensor bar (m)
  u8 dev_type;        // WPAD_DEV_* when the sample was taken
  s8 wpad_err;        // WPAD_ERR_* of this sample
  s8 dpd_valid_fg;    // sensor-bar points seen: 0 none, 1 one, 2 two
  u8 data_format;     // WPAD_FMT_* when the sample was taken
  KPADExStatus ex_status;
  KPADMplsStatus mpls;
};

typedef void (*KPADConnectCallback)(s32 chan, s32 result);
typedef void (*KPADControlMplsCallback)(s32 chan, s32 result);

extern "C" {

void KPADInit(void);

// Takes up to length samples of chan, newest first; answers how many.
s32 KPADRead(s32 chan, KPADStatus* samples, u32 length);

void KPADSetConnectCallback(s32 chan, KPADConnectCallback callback);
void KPADSetControlMplsCallback(s32 chan, KPADControlMplsCallback callback);
void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity);

void KPADEnableDPD(s32 chan);
void KPADDisableDPD(s32 chan);

u32 KPADGetMplsWorkSize(void);
void KPADSetMplsWorkarea(void* area);
void KPADInitMplsZeroDriftMode(s32 chan);
void KPADSetMplsZeroDriftMode(s32 chan, u32 mode);
void KPADDisableMplsDirRevise(s32 chan);
void KPADEnableMplsAccRevise(s32 chan);
void KPADEnableMplsDpdRevise(s32 chan);
void KPADEnableMpls(s32 chan, u8 mode);
void KPADDisableMpls(s32 chan);
u8 KPADGetMplsStatus(s32 chan);
void KPADStartMplsCalibration(s32 chan);
// Calibration progress, 0 to 1; negative when no calibration has been started.
f32 KPADWorkMplsCalibration(s32 chan);

void KPADResetWbcZeroPoint(void);

}  // extern "C"
