// The HOME-button menu library: a full-screen menu the program hands the
// screen and the remotes to until the player leaves it. The program gives it
// its archives and work memory, then each frame its controller data; the
// menu draws itself into the pipe and answers which button ended it.
//
//   HBMCreate(&info);  HBMInit();  HBMCreateSound(soundData, buffer, size);
//   do { ... HBMUpdateSound(); HBMDraw(); ... } while (HBMCalc(&controllers) < 0);
//   HBMDelete();  HBMDeleteSound();
//
// Headless, the menu has no layout of its own to show: it draws a plain
// panel, its two buttons and the remotes' cursors, and answers the button
// that the platform settings "home-menu-choice" and "home-menu-frames" script
// (read each time the menu opens). A black-out started while it is open
// fades the menu out over a few frames and answers HBM_SELECT_HOMEBTN.
#pragma once

#include "Platform/KPAD/KPAD.h"
#include "Platform/Types.h"

enum HBMSelectBtnNum {
  HBM_SELECT_NULL = -1,    // the menu is still open
  HBM_SELECT_HOMEBTN = 0,  // closed: back to the program
  HBM_SELECT_BTN1 = 1,     // the console's menu
  HBM_SELECT_BTN2 = 2,     // reset
  HBM_SELECT_BTN3 = 3,
  HBM_SELECT_BTN4 = 4,
};

// Events the menu reports to the program's sound callback.
enum {
  HBM_SOUND_EVENT_OPEN = 0,    // num 0
  HBM_SOUND_EVENT_SELECT = 1,  // num: the button chosen
};

typedef int (*HBMSoundCallback)(int evt, int num);

struct HBMVec2 {
  f32 x, y;
};

// What the program gives the menu.
struct HBMDataInfo {
  void* layoutBuf;    // layout archive for the console's language
  void* spkSeBuf;     // remote speaker sounds
  void* msgBuf;       // messages
  void* configBuf;    // configuration
  u32 configBufSize;
  void* mem;          // work memory
  u32 memSize;
  HBMSoundCallback sound_callback;
  int backFlag;       // the remote's B button closes the menu
  int region;         // language of the texts
  int cursor;         // cursor shape
  int messageFlag;
  f32 frameDelta;     // frames per call of HBMCalc
  HBMVec2 adjust;     // horizontal and vertical scale of the layout
  void (*pauseCallback)(int);
};

// One remote as the menu sees it: its latest reading, the cursor position
// (-1 to 1 on both axes, y down) and the extension the menu may use.
struct HBMKPadData {
  KPADStatus* kpad;  // null: no remote on this channel
  HBMVec2 pos;
  u32 use_devtype;   // WPAD_DEV_*
};

struct HBMControllerData {
  HBMKPadData wiiCon[4];
};

extern "C" {
void HBMCreate(const HBMDataInfo* info);
void HBMInit(void);
void HBMSetAdjustFlag(BOOL flag);
void HBMCreateSound(void* soundData, void* memBuf, u32 memSize);
void HBMUpdateSound(void);
void HBMDraw(void);
// One frame of the menu; HBM_SELECT_NULL while it stays open.
HBMSelectBtnNum HBMCalc(const HBMControllerData* controllerData);
void HBMStartBlackOut(void);
HBMSelectBtnNum HBMGetSelectBtnNum(void);
// Whether the player reassigned the remotes inside the menu (never here).
BOOL HBMIsReassignedControllers(void);
void HBMDelete(void);
void HBMDeleteSound(void);
}
