/*
 * Keeps one ambient reverb record and moves it towards a chosen preset over time. Init fills the
 * preset table from FMOD, FadeAmbientTo stores the two ends of a fade, and Update blends between
 * them and passes the result to the event system. Init has to come before a fade to a preset,
 * because an index beyond the loaded count means "off".
 */
#include "Game/Sound/ReverbManager.h"

#include "Engine/Math/Math.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/OS/OS.h"

#include <cstring>

// Filled by position in FMOD's field order; Room at -10000 mB is -100 dB, which silences the
// effect.
const FMOD_REVERB_PROPERTIES ReverbManager::REVERB_PROPERTIES_OFF = {
    0, -1, 1.0f, -10000, -10000, 0, 1.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f,
    0.0f, 0.0f, 0x33f};

namespace {
ReverbManager reverbMgrInstance;
}

ReverbManager::ReverbManager()
    : m_reverbProperties{},
      m_reverbPropertiesAmbient(REVERB_PROPERTIES_OFF),
      m_reverbPropertiesAmbientFadeFrom(REVERB_PROPERTIES_OFF),
      m_reverbPropertiesAmbientFadeTo(REVERB_PROPERTIES_OFF) {}

ReverbManager& ReverbManager::Instance() { return reverbMgrInstance; }

void ReverbManager::Init() {
  if (globals.NoSoundFX) return;
  // Zeroed before the event system check, so without one each index reads as "off".
  m_iReverbPropertiesLoaded = 0;
  FMOD::EventSystem* es = zSoundModule::fmodEventSystem;
  if (!es) return;
  while (m_iReverbPropertiesLoaded < kMaxPresets) {
    char* name = nullptr;
    if (es->getReverbPresetByIndex(static_cast<int>(m_iReverbPropertiesLoaded),
                                   &m_reverbProperties[m_iReverbPropertiesLoaded], &name) != FMOD_OK)
      break;
    ++m_iReverbPropertiesLoaded;
  }
}

void ReverbManager::FadeAmbientTo(u32 index, float seconds) {
  // index is unsigned, so -1 becomes 4294967295 and selects "off".
  const FMOD_REVERB_PROPERTIES& target =
      index < m_iReverbPropertiesLoaded ? m_reverbProperties[index] : REVERB_PROPERTIES_OFF;
  // Compared with the blend in force, not with the running fade's target. A match also ends a
  // running fade, as Update stops at a zero inverse.
  if (std::memcmp(&target, &m_reverbPropertiesAmbient, sizeof target) == 0) {
    m_timeFadeRemaining = 0.0f;
    m_timeFadeTotalInv = 0.0f;
    m_reverbPropertiesAmbientFadeFrom = m_reverbPropertiesAmbientFadeTo = m_reverbPropertiesAmbient;
    return;
  }
  // Starts from the present blend, so a fade interrupted halfway goes on from there without a
  // jump.
  m_reverbPropertiesAmbientFadeFrom = m_reverbPropertiesAmbient;
  m_reverbPropertiesAmbientFadeTo = target;
  if (index < m_iReverbPropertiesLoaded)
    OSReport("Reverb: to preset %u over %.2f s\n", index, seconds > 0.0f ? seconds : 0.0f);
  else
    OSReport("Reverb: off over %.2f s\n", seconds > 0.0f ? seconds : 0.0f);
  if (seconds <= 0.0f) {
    // No 1 / 0: the target applies at once.
    m_timeFadeRemaining = 0.0f;
    m_timeFadeTotalInv = 0.0f;
    m_reverbPropertiesAmbient = m_reverbPropertiesAmbientFadeFrom = target;
    if (FMOD::EventSystem* es = zSoundModule::fmodEventSystem) es->setReverbProperties(&m_reverbPropertiesAmbient);
    return;
  }
  m_timeFadeRemaining = seconds;
  m_timeFadeTotalInv = 1.0f / seconds;
}

void ReverbManager::Update(float dt) {
  if (m_timeFadeTotalInv == 0.0f) return;
  float t;
  m_timeFadeRemaining -= dt;
  if (m_timeFadeRemaining <= 0.0f) {
    m_timeFadeRemaining = 0.0f;
    m_timeFadeTotalInv = 0.0f;
    t = 1.0f;
    OSReport("Reverb: fade done, room %d mB\n", m_reverbPropertiesAmbientFadeTo.Room);
  } else {
    // For a 0.5 s fade the inverse is 2; after a first step of 0.1 s, 0.4 s remain and t is 1 -
    // 0.4 * 2 = 0.2.
    t = 1.0f - m_timeFadeRemaining * m_timeFadeTotalInv;
  }
  // Blends from the stored ends and not from the previous result, so steps do not build on each
  // other.
  InterpolateProperties(m_reverbPropertiesAmbient, m_reverbPropertiesAmbientFadeFrom,
                        m_reverbPropertiesAmbientFadeTo, t);
  if (FMOD::EventSystem* es = zSoundModule::fmodEventSystem) es->setReverbProperties(&m_reverbPropertiesAmbient);
}

void ReverbManager::InterpolateProperties(FMOD_REVERB_PROPERTIES& out, const FMOD_REVERB_PROPERTIES& from,
                                          const FMOD_REVERB_PROPERTIES& to, float t) {
  auto blend = [t](float a, float b) { return a + (b - a) * t; };
  // These three are not mixed and take the target's value from the fade's first step.
  out.Instance = to.Instance;
  out.Environment = to.Environment;
  out.Flags = to.Flags;
  out.EnvDiffusion = blend(from.EnvDiffusion, to.EnvDiffusion);
  out.DecayTime = blend(from.DecayTime, to.DecayTime);
  out.DecayHFRatio = blend(from.DecayHFRatio, to.DecayHFRatio);
  out.DecayLFRatio = blend(from.DecayLFRatio, to.DecayLFRatio);
  out.ReflectionsDelay = blend(from.ReflectionsDelay, to.ReflectionsDelay);
  out.ReverbDelay = blend(from.ReverbDelay, to.ReverbDelay);
  out.ModulationTime = blend(from.ModulationTime, to.ModulationTime);
  out.ModulationDepth = blend(from.ModulationDepth, to.ModulationDepth);
  out.HFReference = blend(from.HFReference, to.HFReference);
  out.LFReference = blend(from.LFReference, to.LFReference);
  out.Diffusion = blend(from.Diffusion, to.Diffusion);
  out.Density = blend(from.Density, to.Density);
  Math::Lerp<int>(out.Room, from.Room, to.Room, t);
  Math::Lerp<int>(out.RoomHF, from.RoomHF, to.RoomHF, t);
  Math::Lerp<int>(out.RoomLF, from.RoomLF, to.RoomLF, t);
  Math::Lerp<int>(out.Reflections, from.Reflections, to.Reflections, t);
  Math::Lerp<int>(out.Reverb, from.Reverb, to.Reverb, t);
}
