// The movie player's state as the console-requirement glue sees it: whether a
// system message covers the movie (the movie pauses under it and its
// subtitles are blanked).
//
//   iFMVHandleSystemMsg(true);    // a console box opened over the game
//
// Main thread only.
#pragma once

// Records whether a system message covers the movie; when one does, the
// subtitle text is blanked.
void iFMVHandleSystemMsg(bool visible);
// Whether a system message covers the movie (sysMsgVisible).
bool iFMVSystemMsgVisible();
