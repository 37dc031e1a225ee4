// Button-mash checkers: how fast a player presses one button, told through
// rate-band events each checker sends itself ("NoRateThreshold",
// "LowRateThreshold", "MedRateThreshold", "HighRateThreshold"); the scene's
// links turn them into gameplay. The controller keeps the scene's checkers
// and updates them once a scene update. Main thread.
//
//   zButtonMasherController::Init();          // scene initialisation
//   made from its record by Vuva::Button_Masher_Widget::Create
//   zEntEvent(checker, zSceneEvent::SceneEnter);   // joins the list, starts
//   zButtonMasherController::UpdateAll(dt);   // each scene update
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class zPlayerInput;

namespace Vuva {

struct Button_Masher_Widget {
  xBaseAsset base;
  BE<u64> Player;  // the uid of the player whose input is watched
  BE<u32> Button;  // the input is asked for 1 << Button
  BE<float> Low_Rate_Threshold;     // presses a second
  BE<float> Medium_Rate_Threshold;  // presses a second
  BE<float> High_Rate_Threshold;    // presses a second
  BE<float> Time_Before_Decay;      // seconds without a completed press before the rate decays
  BE<float> Decay_Rate;             // presses a second lost a second; 0: the rate drops to 0 at once
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Button_Masher_Widget) == 56 && offsetof(Button_Masher_Widget, Player) == 16 &&
              offsetof(Button_Masher_Widget, Button) == 24 &&
              offsetof(Button_Masher_Widget, Low_Rate_Threshold) == 28 &&
              offsetof(Button_Masher_Widget, Decay_Rate) == 44 && offsetof(Button_Masher_Widget, EventLinksNew) == 48);

extern const Schema::Record kButtonMasherWidgetRecord;

}  // namespace Vuva

using zButtonMasherWidgetAsset = Vuva::Button_Masher_Widget;

class zButtonMasherMashChecker : public World::xJQEntity {
 public:
  enum PrivateFlags : u32 { eOn = 0x1, eDoCalcRate = 0x2 };

  zButtonMasherMashChecker(World::EntityHandleBase* handle, const zButtonMasherWidgetAsset* asset);
  // Leaves the controller's list.
  ~zButtonMasherMashChecker() override;

  void EventCB(xBase* from, u32 id, Vuva::EventAny* params);
  virtual void Update(float dt);
  // No press seen, none awaited.
  virtual void ResetButton();

  bool On() const { return (privateFlags & eOn) != 0; }

  u32 privateFlags = 0;
  const zButtonMasherWidgetAsset* asset = nullptr;
  zPlayerInput* playerInput = nullptr;
  bool cycleDone = false;  // a press and its release seen since the last update
  bool pressed = false;    // a press seen, its release awaited
  u32 button = 0;
  float timer = 0.0f;  // seconds since the last completed press
  float curRate = 0.0f;
  float curVelocity = 0.0f;
  int objectArrayIdx = -1;

 private:
  void Start();
  // The band event for a rate moving from old to now, or 0 when the band
  // stays.
  u32 BandEvent(float old, float now) const;
};

// The scene's checkers, in the order they were made.
class zButtonMasherController {
 public:
  // The list forgotten (scene initialisation).
  static void Init();
  static void UpdateAll(float dt);
  // The count before it grows by one: the new checker's index.
  static int AddToObjectCount();
  // The list sized for the checkers counted so far when first needed, then
  // the checker at index; an index outside it is refused with a report.
  static bool InsertInObjectArray(zButtonMasherMashChecker* checker, int index);
  // The checker leaves its place (it is being destroyed).
  static void RemoveFromObjectArray(const zButtonMasherMashChecker* checker);

  static int ObjectCount();
  // The list's size (0 before its first use).
  static int ArraySize();
  static zButtonMasherMashChecker* At(int index);
};
