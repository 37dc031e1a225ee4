// Objectives: placed scene objects that track a goal of the level. An
// objective is an icon (its marker follows a target while it is enabled)
// that, once enabled, is listed on the objective screen with its text, hint
// text, icon frame and success counter; events advance, complete, announce,
// hint at and silence it.
//
//   zEntEvent(objective, eEvent_Enable);            // listed, in progress
//   zEntEvent(objective, zObjective::kEventSuccess); // one more success
//   objective->UpdateAndRender(dt);                 // the delayed announcement, the icon
#pragma once

#include "Game/Sound/zSoundBankSource.h"
#include "Game/UI/zIcon.h"

class xSerial;

namespace Vuva {

// A one-liner to speak: when, and which one-liner object.
struct AnimOneLiner {
  BE<float> StartTime;
  u8 pad[4];
  BE<u64> OneLiner;
};
static_assert(sizeof(AnimOneLiner) == 16);

struct ObjectiveHint {
  u8 pad[4];
  SoundBankSource source;
};
static_assert(sizeof(ObjectiveHint) == 16);

// An objective's record (160 bytes): the icon's head, then its own fields.
struct Objective {
  Icon icon;
  AnimOneLiner OneLiner;
  SoundBankSource ObjectiveSoundBankSource;
  u8 pad0[4];
  AnimOneLiner HintOneLiner;
  u8 ObjectiveType;  // which list of the objective screen: 0 or 1
  u8 SuccessCountMax;
  u8 pad1[2];
  Pointer32<const char> ObjectiveText;
  u8 DialogType;
  u8 pad2[3];
  Pointer32<const char> TibolObjectiveText;
  BE<float> Delay;  // seconds from enabling to the added announcement; -1: only on request
  Pointer32<const char> HintText;
  u8 AnnounceAdded;
  u8 AnnounceProgress;
  u8 AnnounceCompleted;
  u8 pad3;
  Schema::Array<ObjectiveHint> Hints;
  u8 pad4[4];

  static World::Entity* Create(World::EntityHandleBase* handle, Objective* asset);
};
static_assert(sizeof(Objective) == 160 && offsetof(Objective, OneLiner) == 72 &&
              offsetof(Objective, ObjectiveSoundBankSource) == 88 && offsetof(Objective, HintOneLiner) == 104 &&
              offsetof(Objective, ObjectiveType) == 120 && offsetof(Objective, ObjectiveText) == 124 &&
              offsetof(Objective, DialogType) == 128 && offsetof(Objective, TibolObjectiveText) == 132 &&
              offsetof(Objective, Delay) == 136 && offsetof(Objective, HintText) == 140 &&
              offsetof(Objective, AnnounceAdded) == 144 && offsetof(Objective, Hints) == 148);

extern const Schema::Record kObjectiveRecord;

}  // namespace Vuva

class zObjective : public zIcon {
 public:
  static constexpr unsigned kRTTID = 236;
  static constexpr u8 kNoSlot = 255;

  static constexpr u32 kEventSilence = 0xF0D828D4;      // "SilenceObjective": SilenceAdded, SilenceCompleted
  static constexpr u32 kEventAnnounce = 0xF8D12B24;     // "AnnounceObjective": added, progress, completed, hint
  static constexpr u32 kEventSuccess = 0x9E22F71E;      // "ObjectiveSuccess"
  static constexpr u32 kEventNextHint = 0x1148AEFC;     // "ShowNextObjectiveHint"
  static constexpr u32 kEventShowAdded = 0xDBE67884;    // the request to announce an objective of Delay -1
  static constexpr u32 kEventComplete = 0xF1A276B6;     // "ObjectiveComplete", sent to itself

  zObjective(World::EntityHandleBase* handle, const Vuva::Objective* asset);
  ~zObjective() override;

  static void EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // Keeps the record, no screen slot.
  void Init(const Vuva::Objective* asset);
  void Setup() override;
  void Reset() override;
  void Disable() override;
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void UpdateAndRender(float dt) override;
  // The success count, one byte. A count loaded while the objective is on
  // the screen shows there; one at the maximum starts the objective
  // completed: the screen shows it completed, its icon goes, and its
  // completion's links fire, so that the scene shows what the completion
  // shows (a hint's text box hidden, say). The players' counts of completed
  // objectives and the completion's announcement belong to the run that
  // completed it and are not done again.
  void Save(xSerial* s);
  void Load(xSerial* s);
  // The count has reached a maximum the objective has.
  bool IsComplete() const;

  u8 successCount = 0;
  u8 screenSlot = kNoSlot;
  bool announceAddded = false;
  bool announceProgress = false;
  bool announceCompleted = false;
  bool doneShowingObjective = false;
  u8 curHintIndex = 0;
  float showShortObjectiveDelay = 0.0f;
  const Vuva::Objective* objectiveAsset = nullptr;
  // Its completion's links have fired since the last reset.
  bool completionLinksFired = false;

 private:
  void FireCompletionLinks();
  void OnEnable();
  void OnSuccess();
  // The screen's entry shows the count; a complete count shows completed,
  // said with `how`, and the icon goes.
  void ShowCount(const char* how);
  void PlayLine(u64 oneLinerUid, const Vuva::SoundBankSource* source);
};
