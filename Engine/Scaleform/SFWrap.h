// The game's calls into the Flash host, each a thin forwarder to the
// coordinator (Engine/Scaleform/Coordinator.h). Calls into a movie are
// queued and reach it at its view's next update, before it advances; calls
// for an owner without a view, or with a stopped one, are dropped.
//
//   Scaleform::SFWrap_LoadTextures();   // after new movie blobs and textures were loaded
//   Scaleform::SFWrap_InvokeASFunc(&owner, "_root.driver.show", 1, names);
//   Scaleform::SFWrap_SetASVariable(&owner, "_root.driver.score", 12);
#pragma once

#include "Engine/Scaleform/ViewNode.h"

namespace World {
class ScaleformJQAsset;
}

namespace Scaleform {

// Resolves the textures movies show and instantiates the movies registered
// since the last call (font movies first).
void SFWrap_LoadTextures();
void SFWrap_RefreshViewports();
void SFWrap_StopAllMovies();
void SFWrap_BroadcastEvent(eSFEventType toEvent);
bool SFWrap_IsWidescreen();

void SFWrap_Pause(World::ScaleformJQAsset* owner);
void SFWrap_Unpause(World::ScaleformJQAsset* owner);
void SFWrap_Clear(World::ScaleformJQAsset* owner);
void SFWrap_Unclear(World::ScaleformJQAsset* owner);
void SFWrap_ForceGarbageCollect(World::ScaleformJQAsset* owner);

void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, float* args);
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, int* args);
// Strings made before the movie's kit view exists wait (four calls at most).
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                         const char** args);
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                         const GFxValue* args);
void SFWrap_SetASVariable(World::ScaleformJQAsset* owner, const char* varName, float varValue);
// The int is set as a single-precision number.
void SFWrap_SetASVariable(World::ScaleformJQAsset* owner, const char* varName, int varValue);
void SFWrap_SetASVariableString(World::ScaleformJQAsset* owner, const char* varName, const char* varValue);
void SFWrap_SetASArray(World::ScaleformJQAsset* owner, const char* varName, unsigned int numArgs,
                       const GFxValue* args);

void SFWrap_SetButtonState(World::ScaleformJQAsset* owner, unsigned char portNum, int buttonState, bool initState);
void SFWrap_SetMouseState(World::ScaleformJQAsset* owner, unsigned int portNum, float x, float y,
                          int mouseButtonState);

}  // namespace Scaleform
