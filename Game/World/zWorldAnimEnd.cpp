// The animation player's end of an animation for the world objects that play
// animations through their links (platforms, skydomes among them, and simple
// objects): the object's come-back flag is cleared and the object told; its
// links took the end over when they raised the flag again. One handler for
// all of them, since the animation player holds one.
#include "Core/x/xAnimFX.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zPlatform.h"

namespace {

template <typename Object>
bool Tell(Object* o) {
  o->isLinkComeBackToMe = false;
  o->EndOfAnimNotification();
  return o->isLinkComeBackToMe;
}

class WorldObjectAnimEnd : public xAnimEndOfAnimation {
 public:
  bool Notify(xBase* owner) override {
    if (auto* o = dynamic_cast<zEntSimpleObj*>(owner)) return Tell(o);
    if (auto* p = dynamic_cast<zPlatform*>(owner)) return Tell(p);
    return false;
  }
};

WorldObjectAnimEnd gWorldObjectAnimEnd;
const bool gWorldObjectAnimEndSet = (xAnimSetEndOfAnimation(&gWorldObjectAnimEnd), true);

}  // namespace
