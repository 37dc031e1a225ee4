// What the rest of the game calls on the UI's scene objects: a scene
// object's Flash movie, and the UI's registration of its answers to the
// scene and the frame (zUIRegisterServices, Game/UI/zUIMgr.h).
#pragma once

#include "Platform/Types.h"

struct xBase;
class GFxValue;

// A scene object's Flash movie (zScaleform): whether it plays, playing and
// stopping it, and a call of one of its functions (with values: strings and
// numbers). Any other object does nothing and is never playing.
bool zUIMovieIsPlaying(xBase* movie);
void zUIMoviePlay(xBase* movie);
void zUIMovieStop(xBase* movie);
void zUIMovieInvoke(xBase* movie, const char* function);
void zUIMovieInvoke(xBase* movie, const char* function, const GFxValue* args, unsigned count);
