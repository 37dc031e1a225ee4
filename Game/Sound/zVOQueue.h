// A character's voice-over queue: the lines its overlay animations ask it to
// speak. A line is a multi-instance sound played for the owner, paired with
// the overlay animation the owner plays while it sounds. The queue picks the
// next line by priority, drops lines that waited past their time-out,
// follows the line's sound through the audio kit's callbacks, tells the
// owner when to start and when to stop the talking animation, and has the
// kit pick the variant of the chosen trainer.
//
//   queue.SetOwner(npc);
//   queue.AddEntry(animId, sound, priority, 2.0f, false);  // plays at once when nothing does
//   queue.Update(dt);                                      // once a frame: the owner's messages
//   queue.Reset();                                         // the line stopped, the rest dropped
//
// The kit's callback only moves the state; every message to the owner is
// sent from Update. Main thread only.
#pragma once

#include "Engine/System/Time.h"
#include "Engine/Util/CircularQueue.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

class xEnt;
class zSoundFXMultiple;

class zVOQueue {
 public:
  static constexpr u32 kMaxEntries = 16;

  enum eVOState {
    eVO_NotStarted = 0,
    eVO_WaitForStartCB = 1,
    eVO_StartCBReceived = 2,
    eVO_WaitForFinishCB = 3,
    eVO_WaitForAnimFinish = 4,
    eVO_FinishCBReceived = 5,
  };

  struct VOEntry {
    u32 animID = 0;
    zSoundFXMultiple* soundFXM = nullptr;
    u32 priority = 0;
    float timeout = 0.0f;  // seconds; 0: never expires
    System::Time addTime;
    bool isUsingAnimLength = false;
  };

  zVOQueue();
  zVOQueue(const zVOQueue&) = delete;
  zVOQueue& operator=(const zVOQueue&) = delete;

  void SetOwner(xEnt* o) { m_owner = o; }
  // A higher priority than the playing line's stops it and drops the queue;
  // a lower one is dropped; a full queue drops the new line.
  void AddEntry(u32 animID, zSoundFXMultiple* sound, u32 priority, float timeout, bool isUsingAnimLength);
  void Update(float dt);
  void Reset();
  bool IsPlayingVO(u32 animID) const { return m_isPlaying && m_currentlyPlaying.animID == animID; }

  // The loaded multi-instance sound of that uid, or null.
  static zSoundFXMultiple* FindSound(u64 uid);

  static FMOD_RESULT FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2,
                                  void* userData);

  // Lines waiting (the playing one not counted).
  int GetEntryCount() const { return static_cast<int>(m_queue.Size()); }
  const VOEntry& GetEntry(int i) const { return m_queue.At(static_cast<u32>(i)); }
  const VOEntry& Current() const { return m_currentlyPlaying; }
  bool IsPlaying() const { return m_isPlaying; }
  eVOState State() const { return m_state; }
  xEnt* Owner() const { return m_owner; }

 private:
  void PlayNextVO();
  void FinishLine();
  u64 OwnerId() const;

  VOEntry m_currentlyPlaying;
  VOEntry m_entries[kMaxEntries];
  Util::CircularQueue<VOEntry> m_queue;
  bool m_isPlaying = false;
  eVOState m_state = eVO_NotStarted;
  xEnt* m_owner = nullptr;
};
