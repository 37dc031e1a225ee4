// An overlay animation set as the characters that use one see it: a tree of
// overlay animations (gestures, lip shapes, voice-over lines) played over
// the body's animation, in groups (all, or the voice-over group). The set's
// own playback is built with the animation sets; until then a set holds no
// animation (its root node has no tree) and every operation answers "none"
// and changes nothing; derived sets (tests, later work) supply the
// behaviour.
#pragma once

#include "Core/x/xVec3.h"
#include "Engine/Entities/AnimNodeInstance.h"
#include "Engine/World/Entity.h"

struct xQuat;
class xEnt;

enum eOverlayGroup : u32 { eOverlayGroup_All = 0, eOverlayGroup_VoiceOver = 1 };

class OverlayAnimationSetEntity : public World::Entity {
 public:
  explicit OverlayAnimationSetEntity(World::EntityHandleBase* handle) : World::Entity(handle) {}

  // The root of the set's animation tree for its character.
  World::AnimRootNodeInstance* GetRootNode() { return &rootNode; }
  virtual bool OverlayAnimExists(u32 /*id*/) const { return false; }
  virtual bool IsOverlayAnimVO(u32 /*id*/) const { return false; }
  virtual bool OverlayAnimIsPlaying(xEnt* /*ent*/, u32 /*id*/) const { return false; }
  // The voice-over data of the animation; false when the set does not hold
  // it.
  virtual bool GetOverlayAnimVOData(u32 /*id*/, u64& /*sound*/, s32& /*priority*/, float& /*timeOut*/,
                                    bool& /*isVO*/) const {
    return false;
  }
  virtual void PlayOverlayAnimation(u32 /*id*/, xEnt* /*ent*/, bool /*playSounds*/, float /*voTime*/,
                                    bool /*mirrored*/, bool /*loop*/, float /*fadeIn*/, float /*fadeOut*/) {}
  virtual void StopOverlayAnimationGroup(eOverlayGroup /*group*/, xEnt* /*ent*/) {}
  virtual void OverlayVOHasFinished(u32 /*id*/, xEnt* /*ent*/) {}

 private:
  World::AnimRootNodeInstance rootNode;
};
