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
// sent from Update. While it holds lines (one playing or waiting) the queue
// follows (Game/Sound/zSoundFollower.h): an owner that leaves takes its
// lines along, a sound object that leaves drops its lines, and the kit's
// user data reaches only such a queue. A queue that goes stops its line.
// The owner owns the queue or outlives it. Main thread only.
#pragma once

#include "Engine/System/Time.h"
#include "Engine/Util/CircularQueue.h"
#include "Game/Sound/zSoundFollower.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

class xEnt;
class zSoundFXMultiple;

class zVOQueue : public zSoundFollower {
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
  ~zVOQueue() override;
  zVOQueue(const zVOQueue&) = delete;
  zVOQueue& operator=(const zVOQueue&) = delete;

  void SetOwner(xEnt* o);
  // A higher priority than the playing line's stops it and drops the queue;
  // a lower one is dropped; a full queue drops the new line.
  void AddEntry(u32 animID, zSoundFXMultiple* sound, u32 priority, float timeout, bool isUsingAnimLength);
  void Update(float dt);
  void Reset();
  bool IsPlayingVO(u32 animID) const { return m_isPlaying && m_currentlyPlaying.animID == animID; }
  // The owner that leaves: its line stops, the queue is emptied and has no
  // owner until SetOwner. A sound object that leaves: its playing line ends
  // without a word to the owner, its waiting lines are dropped and the next
  // line starts.
  void EntityLeaves(const World::xJQEntity* entity) override;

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
  // Follows while it holds lines; else lets go of its sound objects.
  void KeepFollowing();
  // No sound object keeps this queue as its callback's data; off the list.
  void LetGoOfSounds();
  // The playing line's sound stops for the owner and no longer calls back
  // here; no message to the owner. The queue is left as it is.
  void SilenceLine();
  u64 OwnerId() const;

  VOEntry m_currentlyPlaying;
  VOEntry m_entries[kMaxEntries];
  Util::CircularQueue<VOEntry> m_queue;
  bool m_isPlaying = false;
  eVOState m_state = eVO_NotStarted;
  xEnt* m_owner = nullptr;
  // The owner as the entity that leaves, taken while it lives: a leaving
  // entity is compared, never converted.
  const World::xJQEntity* m_ownerEntity = nullptr;
};
