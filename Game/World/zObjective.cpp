/*
 * Runs an objective as an icon that counts successes and mirrors the count in a slot of the
 * objective screen. Events drive it: enabling takes a slot and plays the spoken line, each success
 * raises the count, and reaching SuccessCountMax fires the completion links and disables the icon.
 * Setup must run before events arrive, since it reads the announcement flags from the record
 * through Reset. The "added" announcement comes either from a timer in UpdateAndRender or from an
 * event, depending on the record's Delay.
 */
#include "Game/World/zObjective.h"

#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/World/zObjectiveScreen.h"
#include "Platform/OS/OS.h"

// --- Records ----------------------------------------------------------------------------------

namespace Vuva {

namespace {

using Schema::Items;

constinit const Schema::Field kAnimOneLinerFields[] = {
    SCHEMA_VALUE(AnimOneLiner, StartTime),
    SCHEMA_VALUE(AnimOneLiner, OneLiner),
};
constinit const Schema::Record kAnimOneLinerRecord =
    SCHEMA_RECORD(AnimOneLiner, "AnimOneLiner", kAnimOneLinerFields, 8);

constinit const Schema::Field kObjectiveHintFields[] = {
    SCHEMA_EMBED(ObjectiveHint, source, kSoundBankSourceRecord),
};
constinit const Schema::Record kObjectiveHintRecord =
    SCHEMA_RECORD(ObjectiveHint, "ObjectiveHint", kObjectiveHintFields, 4);

constinit const Schema::Field kObjectiveFields[] = {
    SCHEMA_EMBED(Objective, icon, kIconRecord),
    SCHEMA_EMBED(Objective, OneLiner, kAnimOneLinerRecord),
    SCHEMA_EMBED(Objective, ObjectiveSoundBankSource, kSoundBankSourceRecord),
    SCHEMA_EMBED(Objective, HintOneLiner, kAnimOneLinerRecord),
    SCHEMA_VALUE(Objective, ObjectiveType),
    SCHEMA_VALUE(Objective, SuccessCountMax),
    SCHEMA_POINTER(Objective, ObjectiveText, Schema::Text()),
    SCHEMA_VALUE(Objective, DialogType),
    SCHEMA_POINTER(Objective, TibolObjectiveText, Schema::Text()),
    SCHEMA_VALUE(Objective, Delay),
    SCHEMA_POINTER(Objective, HintText, Schema::Text()),
    SCHEMA_VALUE(Objective, AnnounceAdded),
    SCHEMA_VALUE(Objective, AnnounceProgress),
    SCHEMA_VALUE(Objective, AnnounceCompleted),
    SCHEMA_ARRAY(Objective, Hints, Items(kObjectiveHintRecord)),
};

}  // namespace

constinit const Schema::Record kObjectiveRecord = SCHEMA_RECORD(Objective, "Objective", kObjectiveFields, 8);

SCHEMA_REGISTER(kObjectiveRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Objective::Create(World::EntityHandleBase* handle, Objective* asset) {
  return World::CreateObject<zObjective, Objective>(handle, asset);
}

}  // namespace Vuva

namespace {

// Turns a null text into an empty string, so the screen is handed a real string either way.
const char* TextOf(const Pointer32<const char>& p) { return p.Get() ? p.Get() : ""; }

}  // namespace

// --- The objective ----------------------------------------------------------------------------

zObjective::zObjective(World::EntityHandleBase* handle, const Vuva::Objective* asset)
    : zIcon(handle, &asset->icon) {
  Init(asset);
}

zObjective::~zObjective() = default;

void zObjective::Init(const Vuva::Objective* asset) {
  objectiveAsset = asset;
  eventFunc = &zObjective::EventWrapper;
  screenSlot = kNoSlot;
}

void zObjective::EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* o = dynamic_cast<zObjective*>(to)) o->HandleEvent(from, event, params);
}

void zObjective::Setup() {
  zIcon::Setup();
  Reset();
}

// Reading the flags from the record again undoes an earlier kEventSilence. The screen slot is left
// alone, so an objective already on the screen keeps its place.
void zObjective::Reset() {
  zIcon::Reset();
  successCount = 0;
  announceAddded = objectiveAsset->AnnounceAdded != 0;
  announceProgress = objectiveAsset->AnnounceProgress != 0;
  announceCompleted = objectiveAsset->AnnounceCompleted != 0;
  curHintIndex = 0;
  doneShowingObjective = false;
  completionLinksFired = false;
}

// Dropping the slot makes the next enable create a new one. Completion calls zIcon::Disable
// directly instead of this method, so a finished objective keeps its slot and is shown as
// completed, not removed.
void zObjective::Disable() {
  zObjectiveScreen::Get()->SetObjectiveState(objectiveAsset->ObjectiveType, screenSlot,
                                             zObjectiveScreen::eObjectiveState_Removed, 0, 1);
  screenSlot = kNoSlot;
  zIcon::Disable();
}

void zObjective::Save(xSerial* s) { s->Write(static_cast<char>(successCount)); }

// The count travels as one byte: 200 may read as -56 in a signed char, and the cast to u8 makes it
// 200 again. Without a slot nothing is shown yet; OnEnable shows the loaded count later.
void zObjective::Load(xSerial* s) {
  char c = 0;
  s->Read(&c);
  successCount = static_cast<u8>(c);
  if (screenSlot != kNoSlot) ShowCount("as the save holds");
}

// A SuccessCountMax of 0 means the objective can never complete, even though a count of 0 would
// satisfy the second test.
bool zObjective::IsComplete() const {
  return objectiveAsset->SuccessCountMax > 0 && successCount >= objectiveAsset->SuccessCountMax;
}

// Used where the count is already known, on load and on enable. If that count completes the
// objective, the links fire and the icon goes, but nothing is announced and no player statistics
// change, unlike in OnSuccess.
void zObjective::ShowCount(const char* how) {
  const Vuva::Objective& a = *objectiveAsset;
  const bool complete = IsComplete();
  zObjectiveScreen::Get()->SetObjectiveState(
      a.ObjectiveType, screenSlot,
      complete ? zObjectiveScreen::eObjectiveState_Completed : zObjectiveScreen::eObjectiveState_InProgress,
      successCount, a.SuccessCountMax);
  if (!complete) return;
  OSReport("Objective %016llx: completed (%u of %u, %s)\n", static_cast<unsigned long long>(id), successCount,
           a.SuccessCountMax, how);
  FireCompletionLinks();
  zIcon::Disable();
}

// The flag is raised before the event goes out, so a receiver that leads back here cannot fire the
// links twice. Reset lowers it.
void zObjective::FireCompletionLinks() {
  if (completionLinksFired) return;
  completionLinksFired = true;
  zEntEvent(this, this, kEventComplete, nullptr);
}

void zObjective::PlayLine(u64 uid, const Vuva::SoundBankSource* source) {
  if (auto* line = dynamic_cast<zOneLiner*>(uid ? zSceneFindObject(uid) : nullptr)) line->Play(nullptr, nullptr, source);
}

void zObjective::OnEnable() {
  const Vuva::Objective& a = *objectiveAsset;
  zObjectiveScreen* screen = zObjectiveScreen::Get();
  const u8 frame = zIconTracker::GetIconFrame(3, a.icon.Symbol);
  // Enabling again while a slot is held reuses it, so the objective is not entered on the screen
  // twice.
  if (screenSlot == kNoSlot)
    screenSlot = screen->CreateObjective(a.ObjectiveType, frame, a.SuccessCountMax, TextOf(a.ObjectiveText),
                                         TextOf(a.HintText), this);
  ShowCount("as enabled");
  showShortObjectiveDelay = 0.0f;
  PlayLine(a.OneLiner.OneLiner, &a.ObjectiveSoundBankSource);
}

// With SuccessCountMax 3, the first two calls report progress, the third completes, and a fourth
// stops at the guard, so the links and statistics are not repeated until a Reset.
void zObjective::OnSuccess() {
  const Vuva::Objective& a = *objectiveAsset;
  if (successCount >= a.SuccessCountMax) return;
  ++successCount;
  zObjectiveScreen* screen = zObjectiveScreen::Get();
  if (successCount < a.SuccessCountMax) {
    screen->SetObjectiveState(a.ObjectiveType, screenSlot, zObjectiveScreen::eObjectiveState_InProgress,
                              successCount, a.SuccessCountMax);
    screen->Announce(a.ObjectiveType, screenSlot, false, announceProgress, false, false);
    return;
  }
  screen->SetObjectiveState(a.ObjectiveType, screenSlot, zObjectiveScreen::eObjectiveState_Completed, successCount,
                            a.SuccessCountMax);
  OSReport("Objective %016llx: completed\n", static_cast<unsigned long long>(id));
  FireCompletionLinks();
  screen->Announce(a.ObjectiveType, screenSlot, false, false, announceCompleted, false);
  // The type is used as an index into objectivesCompleted, so just types 0 and 1 are counted, for
  // each player present.
  if (a.ObjectiveType < 2) {
    for (int i = 0; i < zPlayerCount(); ++i)
      if (zNetPlayer* p = zPlayerAt(i)) p->playStats.objectivesCompleted[a.ObjectiveType] += 1;
  }
  zIcon::Disable();
}

void zObjective::HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  zIcon::HandleEvent(from, event, params);
  const Vuva::Objective& a = *objectiveAsset;
  switch (event) {
    case eEvent_Enable:
      OnEnable();
      break;
    case eEvent_Reset:
      Reset();
      break;
    case kEventSilence:
      // A true parameter silences and a false one changes nothing, so this event cannot turn an
      // announcement back on.
      if (params && params->Bool(0)) announceAddded = false;
      if (params && params->Bool(1)) announceCompleted = false;
      break;
    case kEventAnnounce:
      if (params)
        zObjectiveScreen::Get()->Announce(a.ObjectiveType, screenSlot, params->Bool(0), params->Bool(1),
                                          params->Bool(2), params->Bool(3));
      break;
    case kEventSuccess:
      OnSuccess();
      break;
    case kEventNextHint:
      // Three hints play as indices 0, 1 and 2; further requests do nothing until Reset sets the
      // index back to 0.
      if (curHintIndex < a.Hints.count) {
        const u64 speaker = a.HintOneLiner.OneLiner ? a.HintOneLiner.OneLiner : a.OneLiner.OneLiner;
        const Vuva::ObjectiveHint* hints = a.Hints.data.Get();
        if (hints) PlayLine(speaker, &hints[curHintIndex].source);
        ++curHintIndex;
      }
      break;
    case kEventShowAdded:
      // A Delay of exactly -1 means the announcement waits for this event; other values leave it
      // to UpdateAndRender. doneShowingObjective keeps either route from announcing twice.
      if (a.Delay == -1.0f && xBaseIsEnabled(this) && !doneShowingObjective) {
        zObjectiveScreen::Get()->Announce(a.ObjectiveType, screenSlot, announceAddded, false, false, announceAddded);
        doneShowingObjective = true;
      }
      break;
    default:
      break;
  }
}

void zObjective::UpdateAndRender(float dt) {
  if (!xBaseIsEnabled(this)) return;
  const Vuva::Objective& a = *objectiveAsset;
  // Time counts just while the objective is enabled. With Delay 2 and dt 0.5 the announcement
  // comes on the fourth update; with Delay 0 it comes on the first.
  if (a.Delay != -1.0f && !doneShowingObjective) {
    showShortObjectiveDelay += dt;
    if (showShortObjectiveDelay >= a.Delay) {
      zObjectiveScreen::Get()->Announce(a.ObjectiveType, screenSlot, announceAddded, false, false, announceAddded);
      doneShowingObjective = true;
    }
  }
  zIcon::UpdateAndRender(dt);
}

static const Util::RTTID_Registrar gObjectiveRegistrar(
    Util::RTTID_Objective, nullptr, [](World::EntityHandleBase* handle, void* asset) -> World::Entity* {
      return Vuva::Objective::Create(handle, static_cast<Vuva::Objective*>(asset));
    });
