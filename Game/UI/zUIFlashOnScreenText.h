// The on-screen message box: messages queued by scripts (a ring of 16) are
// shown one after another in a Flash message-box movie, each for its time or,
// with a time of 0, until the next one arrives or the box is hidden. A new
// message shows only once the movie has stopped after the previous hide.
//
//   box.textBoxPlayer = movie;                        // the message-box movie entity
//   box.Queue("Well done", 2.0f, false, false, false);
//   box.Update(dt);                                   // every frame
//   box.HideTextBox();
//
// Without a movie nothing is shown or hidden and messages stay queued. Main
// thread only.
#pragma once

#include "Core/x/xJQEntity.h"

class zScaleform;

class zUIFlashOnScreenText : public World::xJQEntity {
 public:
  static constexpr int kQueueSize = 16;

  struct TextMessage {
    const char* text = nullptr;
    float displayTime = 0.0f;  // 0: until replaced
    bool alignBottom = false;
    bool alignVert = false;
  };

  explicit zUIFlashOnScreenText(World::EntityHandleBase* handle, const char* defaultText = nullptr)
      : World::xJQEntity(handle), defaultText(defaultText) {}

  void Update(float dt);
  void ShowTextBox(const char* text, bool alignBottom, bool alignVert);
  void HideTextBox();

  // A message joins the queue (dropped when 16 wait); clear-first empties the
  // queue and hides a visible box before.
  void Queue(const char* text, float displayTime, bool clearFirst, bool alignBottom, bool alignVert);
  // The queue emptied and a visible box hidden.
  void ClearQueue();
  // The scene begins: the queue emptied; a visible box is marked hidden and
  // its movie stopped.
  void SceneBegin();

  int QueuedCount() const { return count; }

  const char* defaultText = nullptr;
  TextMessage queue[kQueueSize];
  int head = 0;
  int count = 0;
  float timeRemaining = 0.0f;
  bool timerEnabled = false;
  bool boxVisible = false;
  zScaleform* textBoxPlayer = nullptr;
};
