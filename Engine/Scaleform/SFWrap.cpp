/*
 * Gives game code free functions that forward to the one Coordinator, so callers need not include
 * its header. Owners, names and argument arrays go through as given, with no check here on null or
 * on numArgs matching the array. State and errors are left to the coordinator.
 */
#include "Engine/Scaleform/SFWrap.h"

#include "Engine/Scaleform/Coordinator.h"

namespace Scaleform {

namespace {
// Fetched anew on each call and used unchecked, so the coordinator must exist before any wrapper
// is called.
Coordinator* C() { return Coordinator::GetCoord(); }
}  // namespace

void SFWrap_LoadTextures() { C()->LoadTextures(); }
void SFWrap_RefreshViewports() { C()->RefreshViewports(); }
void SFWrap_StopAllMovies() { C()->StopAllMovies(); }
void SFWrap_BroadcastEvent(eSFEventType toEvent) { C()->BroadcastEvent(toEvent); }
bool SFWrap_IsWidescreen() { return C()->IsWidescreen(); }

void SFWrap_Pause(World::ScaleformJQAsset* owner) { C()->PauseMovie(owner); }
void SFWrap_Unpause(World::ScaleformJQAsset* owner) { C()->UnpauseMovie(owner); }
void SFWrap_Clear(World::ScaleformJQAsset* owner) { C()->ClearMovie(owner); }
void SFWrap_Unclear(World::ScaleformJQAsset* owner) { C()->UnclearMovie(owner); }
void SFWrap_ForceGarbageCollect(World::ScaleformJQAsset* owner) { C()->ForceGarbageCollect(owner); }

// The element type of args picks among the four overloads. A bare nullptr is ambiguous between
// them, so a call without arguments needs a typed null pointer.
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, float* args) {
  C()->InvokeASFunc(owner, funcName, numArgs, static_cast<const float*>(args));
}
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, int* args) {
  C()->InvokeASFunc(owner, funcName, numArgs, static_cast<const int*>(args));
}
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                         const char** args) {
  C()->InvokeASFunc(owner, funcName, numArgs, args);
}
void SFWrap_InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs,
                         const GFxValue* args) {
  C()->InvokeASFunc(owner, funcName, numArgs, args);
}
void SFWrap_SetASVariable(World::ScaleformJQAsset* owner, const char* varName, float varValue) {
  C()->SetASVariable(owner, varName, varValue);
}
void SFWrap_SetASVariable(World::ScaleformJQAsset* owner, const char* varName, int varValue) {
  // Integers travel as floats, exact up to 16777216; 16777217 arrives as 16777216. The integer
  // overload of InvokeASFunc makes no such conversion here.
  C()->SetASVariable(owner, varName, static_cast<float>(varValue));
}
void SFWrap_SetASVariableString(World::ScaleformJQAsset* owner, const char* varName, const char* varValue) {
  C()->SetASVariableString(owner, varName, varValue);
}
// The array's length is numArgs, which must not exceed the values at args.
void SFWrap_SetASArray(World::ScaleformJQAsset* owner, const char* varName, unsigned int numArgs,
                       const GFxValue* args) {
  C()->SetASArray(owner, varName, numArgs, args);
}

void SFWrap_SetButtonState(World::ScaleformJQAsset* owner, unsigned char portNum, int buttonState, bool initState) {
  C()->SetButtonState(owner, portNum, buttonState, initState);
}
void SFWrap_SetMouseState(World::ScaleformJQAsset* owner, unsigned int portNum, float x, float y,
                          int mouseButtonState) {
  C()->SetMouseState(owner, portNum, x, y, mouseButtonState);
}

}  // namespace Scaleform
