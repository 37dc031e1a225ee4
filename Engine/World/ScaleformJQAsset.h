// What a game object that owns a Flash movie answers to. The Flash host
// finds an owner's movie view by the owner's address (one view per owner at
// a time) and calls back through this interface: the movie's commands and
// external-interface calls, the viewport to apply, the movie's stop, the
// display layer and the render-to-texture target.
//
//   class Menu : public World::ScaleformJQAsset { ... };
//   Scaleform::Coordinator::GetCoord()->PlayMovie("menu.gfx", &menu, "", 4, rect, false);
//
// The `movie` handed to SendEvent and ExternalInterface is the owner's view,
// for identity comparisons only. An owner must stay valid until its view is
// released (the coordinator's IsDeadMovie).
#pragma once

class GFxValue;

namespace Graphics {
struct Rect2D;
class Texture;
}  // namespace Graphics

namespace World {

class ScaleformJQAsset {
 public:
  // A command the movie sent; both strings are valid during the call only.
  virtual void SendEvent(void* movie, const char* command, const char* args) = 0;
  // An external-interface call; what the owner stores in retVal (undefined
  // on arrival) is the call's answer.
  virtual void ExternalInterface(GFxValue* retVal, void* movie, const char* methodName, const GFxValue* args,
                                 unsigned int argCount) = 0;
  // The target's rectangle in screen pixels; an empty one keeps the movie
  // hidden for now.
  virtual Graphics::Rect2D RefreshViewport() = 0;
  // The movie is being stopped (it is already invisible).
  virtual void StopMovie() = 0;
  virtual void MovieStopped() = 0;
  // Read once at play: higher layers are updated and drawn first.
  virtual int GetDisplayLayer() = 0;
  // The texture the movie is drawn into, or null for the screen.
  virtual Graphics::Texture* GetDTRTexture() = 0;
  virtual bool GetDTRTextureHasAlpha() = 0;
  virtual int GetCloudKey() = 0;

 protected:
  ~ScaleformJQAsset() = default;
};

}  // namespace World
