// The HOME menu: when a player presses a remote's HOME button and the game
// allows it, the game stops and the console's HOME-button menu runs until
// the player leaves it, back to the game, to the console's menu or to a
// reset (the last two through the shutdown logic of Engine/TRC/PowerControl.h).
// When the game does not allow it, the game is told so that it can show an
// icon.
//
// The menu runs on the main thread at the end of the render half of a step
// ("HomeMenuModule", SwapRender), in a loop of its own that draws straight
// to the frame buffers. Meanwhile it holds the disc-error lock and borrows
// two engine memory areas: the render build buffer's first 1 MB for its data
// (the current half's vertex pool) and the update-frame allocator's area for
// its work memory. An area the engine has not made yet (before the render
// start-up) is taken from the global heap while the menu is open.
//
//   HomeMenu::homeMenuModule.Allow(true);                  // the game: the menu may open now
//   HomeMenu::homeMenuModule.SetDisabledIconCB(Show, Clear);
//   HomeMenu::UpdateHomeMenu();                             // a full-screen movie's own loop
#pragma once

#include "Engine/System/Module.h"
#include "Platform/Types.h"

struct HBMDataInfo;
struct HBMControllerData;

namespace HomeMenu {

class HomeMenuModule : public System::Module {
 public:
  HomeMenuModule();

  void SwapRender(int phase) override;

  // The game's callbacks for a HOME press it does not allow, and for
  // clearing the icon that press showed.
  void SetDisabledIconCB(void (*disabled)(), void (*clearIcon)());
  // A remote's HOME button went down this step, on any of the four ports.
  bool HomeButtonPressed() const;
  // Whether the menu may open now (false at construction).
  void Allow(bool allow) { isAllowed = allow; }

  bool isAllowed;
  // Open the menu at the next check even without a press.
  bool forceActivate;
  // Park the borrowed areas in the system cache while the menu uses them.
  bool shouldPreserveMemory;
  // The disc test after the menu closed found an error.
  bool discErrorOnExitDetected;
};

extern HomeMenuModule homeMenuModule;

// The HOME button's bit in a pad input's flags.
constexpr int kHomeButtonBit = 0x20000;
// The areas the menu borrows.
constexpr u32 kDataAreaSize = 0x100000;
constexpr u32 kBufferAreaSize = 0x98B00;
constexpr u32 kWorkMemorySize = 0x80000;
constexpr u32 kSoundBufferSize = 100096;

// Once per frame: opens the menu when it is wanted and runs it to its end.
void UpdateHomeMenu();
void CreateHomeMenu();
void DisplayHomeMenu();
void ExitHomeMenu();
void InitHomeButtonInfo(HBMDataInfo* info);
void InitHomeMenuMemory();
void CleanUpHomeMenuMemory();
void InitSound();
void InitGX();
void InitControllerData(HBMControllerData* data);
void PollPad();
void SwapFrameBuffer();
// Reads a whole disc file into the data area, 32-byte aligned; null during a
// shutdown, when the file does not open or does not fit.
void* ReadDvdFile(const char* name, unsigned long* size);
int SoundCallback(int evt, int num);
// The value limited to plus or minus the bound.
float AbsClamp(float value, float bound);

// The menu is open.
bool IsHomeMenuActive();
// The menu's controller data (the cursors the menu was given last).
const HBMControllerData& GetControllerData();

// Back to the state at construction, no callbacks (tests).
void ResetForTests();

}  // namespace HomeMenu
