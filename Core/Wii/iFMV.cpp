#include "Core/Wii/iFMV.h"

#include "Core/x/xSubtitles.h"

namespace {
bool sysMsgVisible = false;
}  // namespace

void iFMVHandleSystemMsg(bool visible) {
  sysMsgVisible = visible;
  if (visible) xSubTitlesHide();
}

bool iFMVSystemMsgVisible() { return sysMsgVisible; }
