/*
 * Routes each request through one shared table of function pointers and tests the pointer on every
 * call, so requests work before Register and after Unregister.
 */
#include "Engine/IO/ConsoleRequirements.h"

#include "Platform/OS/OS.h"

namespace IO::ConsoleRequirements {

namespace {
Services gServices{};
}  // namespace

// The table is copied whole, so the caller's may be a temporary, and null members replace earlier
// ones.
void Register(const Services& services) { gServices = services; }
void Unregister() { gServices = Services{}; }

void ShowMessageBox(const char* message, bool withOkButton) {
  if (gServices.showMessageBox) {
    gServices.showMessageBox(message, withOkButton);
  } else {
    // Passing null to %s is undefined.
    OSReport("message box: %s\n", message ? message : "");
  }
}

bool ShowVirtualKeyboard(const char* defaultText, const char* titleText, const char* descriptionText,
                         int maxResultTextSize) {
  return gServices.showVirtualKeyboard &&
         gServices.showVirtualKeyboard(defaultText, titleText, descriptionText, maxResultTextSize);
}

const char* GetSavePlayerName(int slot, int port) {
  return gServices.getSavePlayerName ? gServices.getSavePlayerName(slot, port) : nullptr;
}

}  // namespace IO::ConsoleRequirements
