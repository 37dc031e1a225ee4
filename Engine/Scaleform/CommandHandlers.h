// The ways a movie calls its owner: the command handler and the
// external-interface handler, one of each made by the coordinator and given
// to every movie view. Both find the view of the calling kit view and pass
// the call to the view's owner (World::ScaleformJQAsset); a view that lost
// its owner reaches nobody, and its external-interface calls answer
// undefined.
#pragma once

#include "Platform/GFx/GFxPlayer.h"

namespace Scaleform {

class Coordinator;

class CustomCommandHandler : public GFxFSCommandHandler {
 public:
  explicit CustomCommandHandler(Coordinator* c) : coord(c) {}
  void Callback(GFxMovieView* movieView, const char* command, const char* args) override;

  Coordinator* coord;
};

class ExternalInterfaceHandler : public GFxExternalInterface {
 public:
  explicit ExternalInterfaceHandler(Coordinator* c) : coord(c) {}
  void Callback(GFxMovieView* movieView, const char* methodName, const GFxValue* args, unsigned argCount) override;

  Coordinator* coord;
};

}  // namespace Scaleform
