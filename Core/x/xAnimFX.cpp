/*
 * Keeps the registered effect runner, sound objects and end-of-animation hooks behind three
 * pointers, and turns a state's sound-object event into calls on them. The pointers start at
 * do-nothing defaults and a null registration puts the default back, so the getters can return a
 * reference without a check.
 */
#include "Core/x/xAnimFX.h"

#include "Core/x/xJQEntity.h"

namespace {

xAnimEffectRunner gNoEffects;
xAnimEffectRunner* gEffects = &gNoEffects;
xAnimSoundObjects gNoSounds;
xAnimSoundObjects* gSounds = &gNoSounds;
xAnimEndOfAnimation gNoEndOfAnim;
xAnimEndOfAnimation* gEndOfAnim = &gNoEndOfAnim;

}  // namespace

void xAnimSetEffectRunner(xAnimEffectRunner* runner) { gEffects = runner ? runner : &gNoEffects; }
xAnimEffectRunner& xAnimEffects() { return *gEffects; }
void xAnimSetSoundObjects(xAnimSoundObjects* objects) { gSounds = objects ? objects : &gNoSounds; }
xAnimSoundObjects& xAnimSounds() { return *gSounds; }
void xAnimSetEndOfAnimation(xAnimEndOfAnimation* hooks) { gEndOfAnim = hooks ? hooks : &gNoEndOfAnim; }
xAnimEndOfAnimation& xAnimEndOfAnim() { return *gEndOfAnim; }

void xAnimSendSoundEvent(xBase* owner, u64 uid, u8 sendEvent) {
  if (uid == 0 || !owner) return;
  xBase* object = zSceneFindObject(uid);
  if (!object) return;
  // An owner without the attach interface gives a null body here; the sound object still gets its
  // event under the owner's id.
  auto* body = dynamic_cast<xEffectAttachIntf*>(owner);
  xAnimSoundObjects& sounds = xAnimSounds();
  switch (sendEvent) {
    case eSendEvent_Play:
      sounds.Play(object, owner->id, body);
      break;
    case eSendEvent_StopPlay:
      sounds.Stop(object, owner->id);
      sounds.Play(object, owner->id, body);
      break;
    case eSendEvent_KeyOff:
      sounds.KeyOff(object, owner->id);
      break;
    case eSendEvent_Stop:
      sounds.Stop(object, owner->id);
      break;
    default:
      break;
  }
}
