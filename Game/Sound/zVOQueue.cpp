#include "Game/Sound/zVOQueue.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"

#include <cmath>

namespace {

// The user data a voice-over line's event carries while it plays.
void* const kVOEventMarker = reinterpret_cast<void*>(static_cast<uintptr_t>(4));

bool VOLeaving() { return System::gSysForceExit || TRC::IsShutdownInProgress(); }

// What a sound object keeps as its callback's data once the queue that spoke
// through it holds no line: the kit still has the trainer's variant picked,
// and nothing reaches a queue.
char gNoQueue;

}  // namespace

zVOQueue::zVOQueue() : zSoundFollower(false), m_queue(m_entries, kMaxEntries) {}

// Its line stops, and no sound object keeps it as its callback's data.
zVOQueue::~zVOQueue() {
  SilenceLine();
  LetGoOfSounds();
}

void zVOQueue::SetOwner(xEnt* o) {
  m_owner = o;
  m_ownerEntity = o;
}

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
  KeepFollowing();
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
  if (!userData) return FMOD_OK;
  if (type == FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX) {
    // One variant per trainer: the exercising player's choice.
    if (param2) *static_cast<int*>(param2) = static_cast<int>(zPlayerCustomization::GetExercisePreset().trainer);
    return FMOD_OK;
  }
  // An event keeps the data it was started with: only a queue that holds a
  // line now is followed, never one that has gone since.
  zVOQueue* q = zSoundFollower::Live<zVOQueue>(userData);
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
  KeepFollowing();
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
  KeepFollowing();
}

void zVOQueue::KeepFollowing() {
  if (m_isPlaying || m_queue.Size() > 0)
    Follow();
  else
    LetGoOfSounds();
}

void zVOQueue::LetGoOfSounds() {
  if (!Following()) return;
  ForEach<zSoundAsset>([this](zSoundAsset& a) {
    if (a.userCallbackData == this) a.userCallbackData = &gNoQueue;
  });
  Unfollow();
}

void zVOQueue::SilenceLine() {
  zSoundFXMultiple* sound = m_currentlyPlaying.soundFXM;
  if (!m_isPlaying || !sound || !zSoundModule::EventsLive()) return;
  if (FMOD::Event* event = sound->zsam.GetEvent(OwnerId())) event->setCallback(nullptr, nullptr);
  sound->zsam.Stop(OwnerId());
}

void zVOQueue::EntityLeaves(const World::xJQEntity* entity) {
  if (entity == m_ownerEntity) {
    // The owner may be half destroyed: its id is not read. Its line's
    // instance follows it and stops with it.
    m_queue.Clear();
    m_isPlaying = false;
    m_state = eVO_NotStarted;
    m_owner = nullptr;
    m_ownerEntity = nullptr;
    KeepFollowing();
    return;
  }
  // While the queue holds lines it follows, so every sound object it names
  // is whole (one that goes says so from its own destructor first) and is
  // compared as an entity.
  auto carries = [entity](const VOEntry& e) {
    return e.soundFXM && static_cast<const World::xJQEntity*>(e.soundFXM) == entity;
  };
  bool lineEnded = false;
  if (m_isPlaying && carries(m_currentlyPlaying)) {
    SilenceLine();
    m_currentlyPlaying.soundFXM = nullptr;
    m_isPlaying = false;
    m_state = eVO_NotStarted;
    lineEnded = true;
  }
  for (u32 n = m_queue.Size(); n > 0; --n) {
    const VOEntry e = m_queue.Front();
    m_queue.PopFront();
    if (!carries(e)) m_queue.PushBack(e);
  }
  if (lineEnded) PlayNextVO();
  KeepFollowing();
}
