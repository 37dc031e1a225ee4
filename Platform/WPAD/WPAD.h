// Remote library: probing, data formats, the balance board's raw read, motor,
// sleep, disconnection and the allocator.
//
// Console-facing face of the controller stand-in. What the controllers do is
// played back from a motion recording (Platform/WPAD/MotionRecording.h); the
// host-facing hooks are in Platform/WPAD/WPADHost.h.
//
//   u32 type;
//   if (WPADProbe(0, &type) == WPAD_ERR_NONE && type == WPAD_DEV_NUNCHUK) ...
//   WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
#pragma once

#include "Platform/Types.h"

#define WPAD_MAX_CONTROLLERS 4
#define WPAD_BALANCE_BOARD_CHAN 3

// Results of the library's calls (and the wpad_err of a sample).
enum {
  WPAD_ERR_NONE = 0,
  WPAD_ERR_NO_CONTROLLER = -1,
  WPAD_ERR_BUSY = -2,
  WPAD_ERR_TRANSFER = -3,
  WPAD_ERR_INVALID = -4,
};

// Device types: the remote with what is plugged into it. 255 is reported while
// an extension is being attached.
enum {
  WPAD_DEV_CORE = 0,
  WPAD_DEV_NUNCHUK = 1,
  WPAD_DEV_CLASSIC = 2,
  WPAD_DEV_BALANCE_BOARD = 3,
  WPAD_DEV_MPLS = 5,
  WPAD_DEV_MPLS_NUNCHUK = 6,
  WPAD_DEV_MPLS_CLASSIC = 7,
  WPAD_DEV_UNKNOWN = 255,
};

// Data formats a remote can be switched to.
enum {
  WPAD_FMT_CORE = 0,
  WPAD_FMT_CORE_ACC = 1,
  WPAD_FMT_CORE_ACC_DPD = 2,
  WPAD_FMT_NUNCHUK = 3,
  WPAD_FMT_NUNCHUK_ACC = 4,
  WPAD_FMT_NUNCHUK_ACC_DPD = 5,
  WPAD_FMT_CLASSIC = 6,
  WPAD_FMT_CLASSIC_ACC = 7,
  WPAD_FMT_CLASSIC_ACC_DPD = 8,
  WPAD_FMT_CORE_ACC_DPD_FULL = 9,
  WPAD_FMT_BALANCE_BOARD = 12,
  WPAD_FMT_MPLS = 16,
};

// Remote buttons (bits of KPADStatus::hold).
enum : u32 {
  WPAD_BUTTON_LEFT = 1u << 0,
  WPAD_BUTTON_RIGHT = 1u << 1,
  WPAD_BUTTON_DOWN = 1u << 2,
  WPAD_BUTTON_UP = 1u << 3,
  WPAD_BUTTON_PLUS = 1u << 4,
  WPAD_BUTTON_2 = 1u << 8,
  WPAD_BUTTON_1 = 1u << 9,
  WPAD_BUTTON_B = 1u << 10,
  WPAD_BUTTON_A = 1u << 11,
  WPAD_BUTTON_MINUS = 1u << 12,
  WPAD_BUTTON_HOME = 1u << 15,
};

// Classic Controller buttons (bits of KPADStatus::ex_status.cl.hold).
enum : u32 {
  WPAD_CL_BUTTON_UP = 1u << 0,
  WPAD_CL_BUTTON_LEFT = 1u << 1,
  WPAD_CL_TRIGGER_ZR = 1u << 2,
  WPAD_CL_BUTTON_X = 1u << 3,
  WPAD_CL_BUTTON_A = 1u << 4,
  WPAD_CL_BUTTON_Y = 1u << 5,
  WPAD_CL_BUTTON_B = 1u << 6,
  WPAD_CL_TRIGGER_ZL = 1u << 7,
  WPAD_CL_TRIGGER_R = 1u << 9,
  WPAD_CL_BUTTON_PLUS = 1u << 10,
  WPAD_CL_BUTTON_HOME = 1u << 11,
  WPAD_CL_BUTTON_MINUS = 1u << 12,
  WPAD_CL_TRIGGER_L = 1u << 13,
  WPAD_CL_BUTTON_DOWN = 1u << 14,
  WPAD_CL_BUTTON_RIGHT = 1u << 15,
};

// Motor commands.
enum {
  WPAD_MOTOR_STOP = 0,
  WPAD_MOTOR_RUMBLE = 1,
};

// Balance-board control commands (WPADControlBLC).
enum {
  WPAD_BLC_UPDATE_TEMP = 0,
};

// Results delivered to the balance-board control callback.
enum {
  WPAD_BLC_OK = 0,
  WPAD_BLC_FAILED = -1,
  WPAD_BLC_RETRY = -2,
  WPAD_BLC_BROKEN = -3,
};

// The raw state of a balance board (WPADRead on its channel): the four load
// cells' readings, the board's temperature and its battery.
struct WPADBLStatus {
  s8 err;         // WPAD_ERR_*
  s8 temp;        // degrees Celsius
  u8 battery;     // raw battery reading (WBCGetBatteryLevel turns it into a level)
  u8 pad;
  u16 press[4];   // raw load-cell readings
};

// connect callback: result 0 connected, -1 disconnected. Balance-board
// control callback: a WPAD_BLC_* result.
typedef void (*WPADCallback)(s32 chan, s32 result);
typedef void (*WPADExtensionCallback)(s32 chan, s32 devType);
typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);

extern "C" {

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);

// WPAD_ERR_NONE with the device type when a controller is there,
// WPAD_ERR_NO_CONTROLLER when none, WPAD_ERR_BUSY while an extension is
// being attached. type may be null.
s32 WPADProbe(s32 chan, u32* type);

// Switches a remote to a data format (WPAD_FMT_*).
s32 WPADSetDataFormat(s32 chan, u32 format);

// Installs the extension callback; answers the one it replaces.
WPADExtensionCallback WPADSetExtensionCallback(s32 chan, WPADExtensionCallback callback);

// Raw state of the balance board on chan. A channel without a board answers
// err WPAD_ERR_NO_CONTROLLER (nothing there) or WPAD_ERR_INVALID.
void WPADRead(s32 chan, WPADBLStatus* status);

void WPADControlMotor(s32 chan, u32 command);
void WPADSetAutoSleepTime(u8 minutes);
void WPADDisconnect(s32 chan);

// Starts a balance-board command; the callback answers in a later step.
s32 WPADControlBLC(s32 chan, u8 command, WPADCallback callback);

}  // extern "C"
