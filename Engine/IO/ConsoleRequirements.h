// What the friend-message, keyboard and network services need of the
// console-requirement module: its message-box queue, the game's on-screen
// keyboard and the player names of the save slots. The console-requirement
// module registers them when it starts; until then a box goes to the report
// output, the keyboard cannot be shown and no save slot holds a name.
//
//   IO::ConsoleRequirements::Register({&ShowBox, &ShowKeyboard, &SavePlayerName});
#pragma once

namespace IO::ConsoleRequirements {

struct Services {
  // Queues a low-priority system box with the caution image showing
  // `message` (which stays alive while the box is queued): with an OK
  // button ("=MNUS_NAVHELP_ACCEPT") that every pad may press, or with no
  // button and no input.
  void (*showMessageBox)(const char* message, bool withOkButton);
  // Asks the game to show its on-screen keyboard; false when it cannot.
  bool (*showVirtualKeyboard)(const char* defaultText, const char* titleText, const char* descriptionText,
                              int maxResultTextSize);
  // The player name (terminated) saved in slot 1 to 3 for the player at a
  // controller port; null when the slot holds no save.
  const char* (*getSavePlayerName)(int slot, int port);
};

// Null members keep the fallbacks above.
void Register(const Services& services);
void Unregister();

void ShowMessageBox(const char* message, bool withOkButton);
bool ShowVirtualKeyboard(const char* defaultText, const char* titleText, const char* descriptionText,
                         int maxResultTextSize);
const char* GetSavePlayerName(int slot, int port);

}  // namespace IO::ConsoleRequirements
