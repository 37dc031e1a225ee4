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
// As a scene object (type 295) it finds its movie at set-up and takes its
// messages from events: "TextboxOn" (with an EventActionTextboxOn record),
// "TextboxOff", "TextboxClear" and "SceneBegin".
//
// Without a movie nothing is shown or hidden and messages stay queued. Main
// thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

class zScaleform;
namespace Vuva {
class EventAny;
}

namespace Vuva {

// The message box's record.
struct zUIFlashOnScreenTextAsset {
  xBaseAsset base;
  Pointer32<const char> Text;  // the default text
  u8 pad0[4];
  BE<u64> scaleformPlayer;  // the movie entity showing the box
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zUIFlashOnScreenTextAsset) == 40 && offsetof(zUIFlashOnScreenTextAsset, Text) == 16 &&
              offsetof(zUIFlashOnScreenTextAsset, scaleformPlayer) == 24 &&
              offsetof(zUIFlashOnScreenTextAsset, EventLinksNew) == 32);

// What a "TextboxOn" link sends.
struct EventActionTextboxOn {
  Pointer32<const char> Text;
  BE<float> DisplayTime;  // seconds; 0 until replaced
  u8 ClearFirst;
  u8 AlignBottom;
  u8 AlignVert;
  u8 pad;
};
static_assert(sizeof(EventActionTextboxOn) == 12 && offsetof(EventActionTextboxOn, ClearFirst) == 8);

extern const Schema::Record kzUIFlashOnScreenTextAssetRecord;
extern const Schema::Record kEventActionTextboxOnRecord;

}  // namespace Vuva

class zUIFlashOnScreenText : public World::xJQEntity {
 public:
  static constexpr int kQueueSize = 16;

  struct TextMessage {
    const char* text = nullptr;
    float displayTime = 0.0f;  // 0: until replaced
    bool alignBottom = false;
    bool alignVert = false;
  };

  static constexpr unsigned kRTTID = 295;
  static constexpr u32 kEventTextboxOn = 0x9E1C17A9;
  static constexpr u32 kEventTextboxOff = 0xE86017A9;
  static constexpr u32 kEventTextboxClear = 0x7FBB3453;
  static constexpr u32 kEventSceneBegin = 0xD576CA21;

  explicit zUIFlashOnScreenText(World::EntityHandleBase* handle, const char* defaultText = nullptr)
      : World::xJQEntity(handle), defaultText(defaultText) {}
  zUIFlashOnScreenText(World::EntityHandleBase* handle, const Vuva::zUIFlashOnScreenTextAsset* asset);

  void init(const Vuva::zUIFlashOnScreenTextAsset* asset);
  // The movie: the scene object of the record's scaleformPlayer, else the one
  // named "MessageBox_reference".
  void Setup();
  static void StaticHandleEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  void doHandleEvent(u32 event, const Vuva::EventAny* params);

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
  const Vuva::zUIFlashOnScreenTextAsset* asset = nullptr;
  zScaleform* textBoxPlayer = nullptr;
};
