#include "Game/Sound/zVOQueue.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Sound/zSoundFX.h"

#include <cmath>

namespace {

// The user data a voice-over line's event carries while it plays.
void* const kVOEventMarker = reinterpret_cast<void*>(static_cast<uintptr_t>(4));

bool VOLeaving() { return System::gSysForceExit || TRC::IsShutdownInProgress(); }

}  // namespace

zVOQueue::zVOQueue() : m_queue(m_entries, kMaxEntries) {}

zSoundFXMultiple* zVOQueue::FindSound(u64 uid) {
  return uid ? dynamic_cast<zSoundFXMultiple*>(zSceneFindObject(uid)) : nullptr;
}

u64 zVOQueue::OwnerId() const { return m_owner ? m_owner->id : 0; }

void zVOQueue::AddEntry(u32 animID, zSoundFXMultiple* sound, u32 priority, float timeout, bool isUsingAnimLength) {
  if (!sound || globals.NoSoundFX) return;
  if (m_isPlaying) {
    if (priority > m_currentlyPlaying.priority)
      Reset();
    else if (priority < m_currentlyPlaying.priority)
      return;
  }
  VOEntry e;
  e.animID = animID;
  e.soundFXM = sound;
  e.priority = priority;
  e.timeout = timeout;
  e.addTime = System::GetBaseTime();
  e.isUsingAnimLength = isUsingAnimLength;
  if (!m_queue.PushBack(e)) return;  // full: the line is dropped
  PlayNextVO();
}

void zVOQueue::PlayNextVO() {
  if (globals.NoSoundFX || VOLeaving() || m_queue.Size() == 0 || m_isPlaying || m_state != eVO_NotStarted) return;
  const System::Time now = System::GetBaseTime();
  bool taken = false;
  while (m_queue.Size() > 0 && !taken) {
    const VOEntry e = m_queue.Front();
    m_queue.PopFront();
    if (std::fabs(e.timeout) <= 0.00001f || (now - e.addTime).GetSeconds() <= e.timeout) {
      m_currentlyPlaying = e;
      taken = true;
    }
  }
  if (!taken) return;
  m_isPlaying = true;
  m_state = eVO_WaitForStartCB;
  zSoundFXMultiple* sound = m_currentlyPlaying.soundFXM;
  sound->SetCallback(&zVOQueue::FMODCallBack, this);
  sound->PlayAt(OwnerId(), m_owner);
  if (FMOD::Event* event = sound->zsam.GetEvent(OwnerId())) {
    event->setUserData(kVOEventMarker);
  } else {
    m_isPlaying = false;
    m_state = eVO_NotStarted;
  }
}

FMOD_RESULT zVOQueue::FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2,
                                   void* userData) {
  (void)param1;
  auto* q = static_cast<zVOQueue*>(userData);
  if (!q) return FMOD_OK;
  auto currentEvent = [q]() -> FMOD::Event* {
    return q->m_currentlyPlaying.soundFXM ? q->m_currentlyPlaying.soundFXM->zsam.GetEvent(q->OwnerId()) : nullptr;
  };
  switch (type) {
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START:
      if (q->m_isPlaying && q->m_state == eVO_WaitForStartCB) {
        void* data = nullptr;
        if (event) event->getUserData(&data);
        if (!data || event == currentEvent()) q->m_state = eVO_StartCBReceived;
      }
      break;
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END:
      if (q->m_isPlaying && q->m_state == eVO_WaitForFinishCB && event == currentEvent())
        q->m_state = eVO_FinishCBReceived;
      break;
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX:
      // One variant per trainer: the exercising player's choice.
      if (param2) *static_cast<int*>(param2) = static_cast<int>(zPlayerCustomization::GetExercisePreset().trainer);
      break;
    default:
      break;
  }
  return FMOD_OK;
}

void zVOQueue::FinishLine() {
  if (m_isPlaying) {
    Vuva::EventAny p(4);
    p.SetU32(0, m_currentlyPlaying.animID);
    zEntEvent(m_owner, zEntEvents::AnimOverlayVOFinished, &p);
  }
  m_isPlaying = false;
  m_state = eVO_NotStarted;
  PlayNextVO();
}

void zVOQueue::Update(float) {
  switch (m_state) {
    case eVO_StartCBReceived: {
      if (!m_isPlaying) break;
      const int lengthMs = m_currentlyPlaying.soundFXM->EventLengthMs(OwnerId());
      const float seconds = lengthMs >= 0 ? static_cast<float>(lengthMs) / 1000.0f * 0.9f : -1.0f;
      Vuva::EventAny p(8);
      p.SetU32(0, m_currentlyPlaying.animID);
      p.SetF32(4, seconds);
      m_state = m_currentlyPlaying.isUsingAnimLength ? eVO_WaitForAnimFinish : eVO_WaitForFinishCB;
      zEntEvent(m_owner, zEntEvents::AnimOverlayPlayNoSound, &p);
      break;
    }
    case eVO_FinishCBReceived:
      FinishLine();
      break;
    case eVO_WaitForAnimFinish:
      // Only an NPC can say its animation has ended; other owners wait for a reset.
      if (m_owner && m_owner->baseType == zNPCEntity::kRTTID)
        if (auto* npc = dynamic_cast<zNPCGeneric*>(m_owner))
          if (!npc->GetIsOverlayAnimationPlaying(m_currentlyPlaying.animID, false)) FinishLine();
      break;
    default:
      break;
  }
}

void zVOQueue::Reset() {
  if (VOLeaving()) return;
  if (m_isPlaying && m_currentlyPlaying.soundFXM) {
    m_currentlyPlaying.soundFXM->SetCallback(nullptr, nullptr);
    m_currentlyPlaying.soundFXM->zsam.Stop(OwnerId());
    Vuva::EventAny p(4);
    p.SetU32(0, 1);
    zEntEvent(m_owner, zEntEvents::AnimOverlayStopNoSound, &p);
  }
  m_queue.Clear();
  m_isPlaying = false;
  m_state = eVO_NotStarted;
}
