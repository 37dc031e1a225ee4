/*
 * Looks up the ViewNode of the calling movie view and forwards the call to its curJQAsset, when
 * both exist.
 */
#include "Engine/Scaleform/CommandHandlers.h"

#include "Engine/Scaleform/Coordinator.h"
#include "Engine/World/ScaleformJQAsset.h"

namespace Scaleform {

void CustomCommandHandler::Callback(GFxMovieView* movieView, const char* command, const char* args) {
  ViewNode* view = coord->GetMovie(movieView);
  if (view && view->curJQAsset) view->curJQAsset->SendEvent(view, command, args);
}

void ExternalInterfaceHandler::Callback(GFxMovieView* movieView, const char* methodName, const GFxValue* args,
                                        unsigned argCount) {
  GFxValue retVal;
  ViewNode* view = coord->GetMovie(movieView);
  if (view && view->curJQAsset) view->curJQAsset->ExternalInterface(&retVal, view, methodName, args, argCount);
  // Set on every path, so a call that finds no owner still gets an answer, the untouched retVal.
  movieView->SetExternalInterfaceRetVal(retVal);
}

}  // namespace Scaleform
