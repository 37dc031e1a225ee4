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

// The members are named as the game reads them; the schema's own field
// names ("Player", "Button", "Low_Rate_Threshold", "Medium_Rate_Threshold",
// "High_Rate_Threshold", "Time_Before_Decay", "Decay_Rate") stay those of
// the record.
struct Button_Masher_Widget {
  xBaseAsset base;
  BE<u64> playerId;            // the uid of the player whose input is watched
  BE<u32> buttonId;            // the input is asked for 1 << buttonId (below 32; others watch nothing)
  BE<float> lowRateThreshold;  // presses a second
  BE<float> medRateThreshold;  // presses a second
  BE<float> highRateThreshold;  // presses a second
  BE<float> decayTime;  // seconds without a completed press before the rate decays
  BE<float> decayRate;  // presses a second lost a second; 0: the rate drops to 0 at once
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Button_Masher_Widget) == 56 && offsetof(Button_Masher_Widget, playerId) == 16 &&
              offsetof(Button_Masher_Widget, buttonId) == 24 &&
              offsetof(Button_Masher_Widget, lowRateThreshold) == 28 &&
              offsetof(Button_Masher_Widget, decayRate) == 44 && offsetof(Button_Masher_Widget, EventLinksNew) == 48);

extern const Schema::Record kButtonMasherWidgetRecord;

}  // namespace Vuva

using zButtonMasherWidgetAsset = Vuva::Button_Masher_Widget;

class zButtonMasherMashChecker : public World::xJQEntity {
 public:
  // The input's buttons are the bits of a word: a button number at or past
  // this names none.
  static constexpr u32 kButtonBits = 32;

  enum PrivateFlags : u32 { on = 0x1, doCalcRate = 0x2 };

  zButtonMasherMashChecker(World::EntityHandleBase* handle, const zButtonMasherWidgetAsset* asset);
  // Leaves the controller's list.
  ~zButtonMasherMashChecker() override;

  void EventCB(xBase* from, u32 id, Vuva::EventAny* params);
  virtual void Update(float dt);
  // No press seen, none awaited.
  virtual void ResetButton();

  bool On() const { return (privateFlags & on) != 0; }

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
