// PENDING: the console message box; shows errorString until the message-box queue is available.
#include "Engine/IO/FriendList/FriendMessageModule.h"

namespace IO {
int gPendingErrorBoxes = 0;
bool gPendingErrorBoxButton = false;
void FriendMessageModule::ShowErrorBox(bool withButton) {
  ++gPendingErrorBoxes;
  gPendingErrorBoxButton = withButton;
  OSReport("%s\n", errorString);
}
}  // namespace IO
