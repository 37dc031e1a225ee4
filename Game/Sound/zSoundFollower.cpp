#include "Game/Sound/zSoundFollower.h"

constinit zSoundFollower* zSoundFollower::first_ = nullptr;

zSoundFollower::zSoundFollower(bool following) {
  if (following) Follow();
}

zSoundFollower::~zSoundFollower() { Unfollow(); }

void zSoundFollower::Follow() {
  if (following_) return;
  prev_ = nullptr;
  next_ = first_;
  if (first_) first_->prev_ = this;
  first_ = this;
  following_ = true;
}

void zSoundFollower::Unfollow() {
  if (!following_) return;
  if (prev_)
    prev_->next_ = next_;
  else
    first_ = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  following_ = false;
}

void zSoundEntityLeaves(const World::xJQEntity* entity) {
  if (!entity) return;
  // A follower may leave the list as it lets go (the next one is taken
  // first); one that joins meanwhile is before the walk and not told.
  for (zSoundFollower* f = zSoundFollower::first_; f;) {
    zSoundFollower* next = f->next_;
    f->EntityLeaves(entity);
    f = next;
  }
}
