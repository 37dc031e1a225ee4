// What an animation state sets off besides the pose: its timed effects
// (sounds, visual effects, one-liners) and the scene sound objects it drives
// when it is entered. The players decide when; the effects runner and the
// sound objects belong to the effects and sound code, which registers them
// at start-up (zAnimRegisterServices and zSoundRegisterServices):
//
//   class EffectRunner : public xAnimEffectRunner { ... };
//   xAnimSetEffectRunner(&runner);       // null puts back the one that runs nothing
//
// Until they are registered a state's effects run nothing and its sound
// objects are found but not played. Main thread only.
#pragma once

#include "Core/x/xMath3.h"

struct xBase;
struct AnimOneLiner;
class xEffectAttachIntf;

// A timed sound or visual effect of a state; an end time of 0 or less means
// none.
struct xAnimSoundEffect {
  float startTime;
  float endTime;
  const void* SoundSource;  // the sound-bank source record
};
struct xAnimVFX_Effect {
  float startTime;
  float endTime;
  const void* spawnSource;  // the Vuva::AnimVFX record
};

// A state's effects: counted arrays filled from its animation set.
struct xAnimFX {
  u32 mNumSoundEffects;
  xAnimSoundEffect* SoundEffects;
  u32 mNumVFXEffects;
  xAnimVFX_Effect* VFXEffects;
  u32 mNumOneLiners;
  const AnimOneLiner* OneLiners;  // the asset's records

  bool Empty() const { return mNumSoundEffects == 0 && mNumVFXEffects == 0 && mNumOneLiners == 0; }
};

// The four entry points the players call as a single starts a state,
// advances it, loops it and leaves it. name is the state's name.
class xAnimEffectRunner {
 public:
  virtual ~xAnimEffectRunner() = default;
  virtual void Start(xBase* /*owner*/, xAnimFX* /*fx*/, float /*time*/, const char* /*name*/) {}
  virtual void Run(xBase* /*owner*/, xAnimFX* /*fx*/, float /*lastTime*/, float /*time*/, const char* /*name*/) {}
  virtual void Loop(xBase* /*owner*/, xAnimFX* /*fx*/, float /*lastTime*/, float /*time*/, const char* /*name*/) {}
  virtual void Stop(xBase* /*owner*/, xAnimFX* /*fx*/) {}
};
void xAnimSetEffectRunner(xAnimEffectRunner* runner);
xAnimEffectRunner& xAnimEffects();

// What a state does to each of its sound objects when it is entered.
enum xAnimSoundEvent : u8 {
  eSendEvent_Play = 0,      // play for the owner at the owner's sound position
  eSendEvent_StopPlay = 1,  // stop for the owner, then play
  eSendEvent_KeyOff = 2,
  eSendEvent_Stop = 3,
};

// The scene's sound objects that play one event per owner key: what a state
// asks of them. The sound code registers its side (the multi-instance
// sounds); objects of other kinds are left alone. owner: the body whose sound
// position the sound plays at and follows while it lasts, or none. The
// position is asked of the owner each frame: it lives in the owner's model,
// which a model swap replaces.
class xAnimSoundObjects {
 public:
  virtual ~xAnimSoundObjects() = default;
  virtual void Play(xBase* /*soundObject*/, u64 /*key*/, xEffectAttachIntf* /*owner*/) {}
  virtual void Stop(xBase* /*soundObject*/, u64 /*key*/) {}
  virtual void KeyOff(xBase* /*soundObject*/, u64 /*key*/) {}
};
void xAnimSetSoundObjects(xAnimSoundObjects* objects);
xAnimSoundObjects& xAnimSounds();

// For each of the four slots whose uid names a scene object: what its event
// says, for the owner (key = the owner's id; a body's sound position followed).
void xAnimSendSoundEvent(xBase* owner, u64 uid, u8 sendEvent);

// The end of an animation reached by a platform or simple object (base
// types 112, 113, 119): the world objects register their side, which clears
// the owner's come-back flag, tells the owner and answers whether the owner
// raised the flag again (its links took the end over).
class xAnimEndOfAnimation {
 public:
  virtual ~xAnimEndOfAnimation() = default;
  virtual bool Notify(xBase* /*owner*/) { return false; }
};
void xAnimSetEndOfAnimation(xAnimEndOfAnimation* hooks);
xAnimEndOfAnimation& xAnimEndOfAnim();
