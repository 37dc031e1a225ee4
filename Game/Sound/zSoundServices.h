// The frame's calls to the sound layer. Until it registers, nothing sounds.
//
//   zServices::Register(&mySound);
//   zServices::Sound().SoundPauseAllExceptUI(true);
#pragma once

#include "Platform/Types.h"

class zSoundServices {
 public:
  virtual ~zSoundServices() = default;

  // Sound.
  virtual void SoundPauseAllExceptUI(bool /*pause*/) {}
  virtual void SetUnpauseFadeIn(float /*seconds*/, float /*level*/) {}
  virtual void SoundCategorySetMute(const char* /*category*/, bool /*mute*/) {}
  virtual void SetMasterFade(float /*seconds*/, bool /*fadeIn*/, bool /*force*/) {}
};

namespace zServices {
zSoundServices& Sound();
void Register(zSoundServices* services);
void Unregister(zSoundServices* holder);
}  // namespace zServices
