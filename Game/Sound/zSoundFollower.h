// What the sound code keeps of the entities it follows (the owner of a
// multi-instance sound's instance, a sound event's emitter, the entity a
// placed sound is attached to, the owner of a speaking voice-over queue and
// its lines' sound objects) is let go when the entity leaves: every holder
// of such a reference is a zSoundFollower on one list, and
// zSoundEntityLeaves tells them all. The sound module's start-up
// registration makes it the entities' leaving hook (Core/x/xJQEntity.h), so
// an entity's destructor, a pool taking an NPC back and the player
// resources letting a player go call it.
//
//   class Holder : public zSoundFollower {
//     void EntityLeaves(const World::xJQEntity* e) override { if (who == e) who = nullptr; }
//   };
//   zSoundEntityLeaves(npc);   // every sound that follows npc stops or stays where it is
//
// A follower that holds references only at times (a voice-over queue while
// it speaks) is on the list only then: memory that goes without its
// destructor leaves nothing behind on the list while it holds nothing. A
// leaving entity may be half destroyed: followers compare its address and
// never read it. Main thread only.
#pragma once

namespace World {
class xJQEntity;
}

class zSoundFollower {
 public:
  zSoundFollower(const zSoundFollower&) = delete;
  zSoundFollower& operator=(const zSoundFollower&) = delete;

  // The entity leaves: nothing of it may be read from now on, and a sound
  // that followed it stops or stays where it was last placed.
  virtual void EntityLeaves(const World::xJQEntity* entity) = 0;

  // The follower of class T on the list at the address, or null: for user
  // data handed back by the audio kit, which may outlive what it named.
  template <class T>
  static T* Live(const void* p) {
    if (!p) return nullptr;
    for (zSoundFollower* f = first_; f; f = f->next_)
      if (T* t = dynamic_cast<T*>(f); t && static_cast<const void*>(t) == p) return t;
    return nullptr;
  }
  // Calls fn(T&) for every follower of class T on the list.
  template <class T, class Fn>
  static void ForEach(Fn fn) {
    for (zSoundFollower* f = first_; f;) {
      zSoundFollower* next = f->next_;
      if (T* t = dynamic_cast<T*>(f)) fn(*t);
      f = next;
    }
  }

 protected:
  // On the list from the start unless told otherwise.
  explicit zSoundFollower(bool following = true);
  virtual ~zSoundFollower();
  // Onto the list and off it; nothing when it is there already, or not.
  void Follow();
  void Unfollow();
  bool Following() const { return following_; }

 private:
  friend void zSoundEntityLeaves(const World::xJQEntity* entity);
  static zSoundFollower* first_;
  zSoundFollower* prev_ = nullptr;
  zSoundFollower* next_ = nullptr;
  bool following_ = false;
};

// Every follower lets the entity go.
void zSoundEntityLeaves(const World::xJQEntity* entity);
