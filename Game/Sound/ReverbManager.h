// The ambient reverb of the audio kit's event system. Scene set-up reads the
// presets the loaded sound projects define and fades to "off"; checkpoints
// and triggers fade to one of the presets over a time; the scene update
// advances the running fade and hands the blended record to the kit.
//
//   ReverbManager::Instance().Init();                 // presets re-read
//   ReverbManager::Instance().FadeAmbientTo(-1, 0.5f); // to "off" in half a second
//   ReverbManager::Instance().Update(dt);             // once a frame
#pragma once

#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

class ReverbManager {
 public:
  static constexpr u32 kMaxPresets = 16;
  static const FMOD_REVERB_PROPERTIES REVERB_PROPERTIES_OFF;

  ReverbManager();
  static ReverbManager& Instance();

  // Reads the presets (at most 16, until the kit answers an error); nothing
  // with NoSoundFX.
  void Init();
  // Fades to preset index (anything past the loaded ones: "off") over
  // seconds. The record already in force starts no fade; a time of 0 or
  // less applies the target at once.
  void FadeAmbientTo(u32 index, float seconds);
  void Update(float dt);
  // Floats blended linearly, the millibel fields blended and truncated, the
  // rest taken from `to`.
  static void InterpolateProperties(FMOD_REVERB_PROPERTIES& out, const FMOD_REVERB_PROPERTIES& from,
                                    const FMOD_REVERB_PROPERTIES& to, float t);

  FMOD_REVERB_PROPERTIES m_reverbProperties[kMaxPresets];
  FMOD_REVERB_PROPERTIES m_reverbPropertiesAmbient;
  FMOD_REVERB_PROPERTIES m_reverbPropertiesAmbientFadeFrom;
  FMOD_REVERB_PROPERTIES m_reverbPropertiesAmbientFadeTo;
  u32 m_iReverbPropertiesLoaded = 0;
  float m_timeFadeRemaining = 0.0f;
  float m_timeFadeTotalInv = 0.0f;  // 1 / fade length; 0: no fade running
};
