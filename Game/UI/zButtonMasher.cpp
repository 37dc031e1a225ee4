/*
 * Measures how fast a player mashes one button and sends an event when the rate enters another
 * band. Constructing a checker only reserves an index; the scene-enter event puts it into the
 * shared list at that index and starts it, and UpdateAll then drives it. Each Update first turns a
 * press completed in the previous one into a rate, or lets the rate decay, and samples the input
 * last. The list is sized once, at the first insertion, so Init has to come before the checkers
 * are made, and all of them before the first scene-enter event.
 */
#include "Game/UI/zButtonMasher.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zSceneEvents.h"
#include "Platform/OS/OS.h"

#include <vector>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kButtonMasherFields[] = {
    SCHEMA_EMBED(Button_Masher_Widget, base, kxBaseAssetRecord),
    ValueField<BE<u64>>("Player", offsetof(Button_Masher_Widget, playerId)),
    ValueField<BE<u32>>("Button", offsetof(Button_Masher_Widget, buttonId)),
    ValueField<BE<float>>("Low_Rate_Threshold", offsetof(Button_Masher_Widget, lowRateThreshold)),
    ValueField<BE<float>>("Medium_Rate_Threshold", offsetof(Button_Masher_Widget, medRateThreshold)),
    ValueField<BE<float>>("High_Rate_Threshold", offsetof(Button_Masher_Widget, highRateThreshold)),
    ValueField<BE<float>>("Time_Before_Decay", offsetof(Button_Masher_Widget, decayTime)),
    ValueField<BE<float>>("Decay_Rate", offsetof(Button_Masher_Widget, decayRate)),
    SCHEMA_EMBED(Button_Masher_Widget, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kButtonMasherWidgetRecord =
    SCHEMA_RECORD(Button_Masher_Widget, "Button_Masher_Widget", kButtonMasherFields, 8);
SCHEMA_REGISTER(kButtonMasherWidgetRecord, kTypeTable | kWmlCase);

World::Entity* Button_Masher_Widget::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zButtonMasherMashChecker, Button_Masher_Widget>(handle, asset);
}

static const Util::RTTID_Registrar gButtonMasherRegistrar(Util::RTTID_Button_Masher_Widget, nullptr,
                                                          &Button_Masher_Widget::Create);

}  // namespace Vuva

namespace {

struct Events {
  u32 none = xStrHash("NoRateThreshold");
  u32 low = xStrHash("LowRateThreshold");
  u32 med = xStrHash("MedRateThreshold");
  u32 high = xStrHash("HighRateThreshold");
};

// A function-local static, so the names are hashed once, at the first call.
const Events& Ids() {
  static const Events ids;
  return ids;
}

void MasherEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zButtonMasherMashChecker*>(to)->EventCB(from, event, params);
}

int objectCount = 0;
std::vector<zButtonMasherMashChecker*> objectArray;
bool gArrayMade = false;

}  // namespace

// A null asset is accepted: the checker still takes an index, but Update returns at once. The
// player is looked up once, here; if the scene does not find it, playerInput stays null and no
// press is counted.
zButtonMasherMashChecker::zButtonMasherMashChecker(World::EntityHandleBase* handle,
                                                   const zButtonMasherWidgetAsset* a)
    : xJQEntity(handle), asset(a) {
  if (a) {
    xBaseInit(this, &a->base);
    linkArray = &a->EventLinksNew;
    button = static_cast<u32>(a->buttonId);
    if (button >= kButtonBits)
      OSReport("Button masher %016llx: button %u has no input bit; no press is seen\n",
               static_cast<unsigned long long>(id), button);
    if (auto* player = dynamic_cast<zNetPlayer*>(zSceneFindObject(static_cast<u64>(a->playerId))))
      playerInput = player->GetPlayerInput();
  }
  eventFunc = MasherEventWrapper;
  objectArrayIdx = zButtonMasherController::AddToObjectCount();
}

zButtonMasherMashChecker::~zButtonMasherMashChecker() { zButtonMasherController::RemoveFromObjectArray(this); }

void zButtonMasherMashChecker::EventCB(xBase*, u32 id, Vuva::EventAny*) {
  if (id == zSceneEvent::SceneEnter) {
    zButtonMasherController::InsertInObjectArray(this, objectArrayIdx);
    Start();
  } else if (id == eEvent_Start) {
    Start();
  } else if (id == eEvent_Stop) {
    // Rate and timer are kept; Update just returns until the next start.
    privateFlags &= ~on;
  }
}

void zButtonMasherMashChecker::Start() {
  // Only a checker that was off announces the lowest band; starting a running one sends nothing.
  if (!On()) zEntEvent(this, this, Ids().none);
  privateFlags |= on;
}

void zButtonMasherMashChecker::ResetButton() { cycleDone = pressed = false; }

// Thresholds are expected in rising order, because the count stops at the first one not exceeded.
// With 2, 4 and 6, a rate of 4 is still band 1 and 4.5 is band 2. A jump across several bands, say
// from 1 to 7, sends just the event of the band reached.
u32 zButtonMasherMashChecker::BandEvent(float old, float now) const {
  const float bounds[3] = {static_cast<float>(asset->lowRateThreshold),
                           static_cast<float>(asset->medRateThreshold),
                           static_cast<float>(asset->highRateThreshold)};
  auto band = [&](float rate) {
    int b = 0;
    while (b < 3 && rate > bounds[b]) ++b;
    return b;
  };
  const int from = band(old), to = band(now);
  if (from == to) return 0;
  const Events& e = Ids();
  const u32 events[4] = {e.none, e.low, e.med, e.high};
  return events[to];
}

void zButtonMasherMashChecker::Update(float dt) {
  if (!On() || !asset) return;
  timer += dt;
  float delta = 0.0f;
  // Presses completed 0.25 s apart give 1 / 0.25 = 4 a second; delta is the difference to curRate,
  // so the new rate replaces the old without smoothing. The first press of a series cannot count
  // because timer then holds the idle time before it.
  if (cycleDone) {
    ResetButton();
    if (!(privateFlags & doCalcRate))
      privateFlags |= doCalcRate;  // the first completed press of a series gives no rate
    else if (timer > 0.0f)
      delta = 1.0f / timer - curRate;
    timer = 0.0f;
  } else if (timer > static_cast<float>(asset->decayTime)) {
    privateFlags &= ~doCalcRate;
    const float d = static_cast<float>(asset->decayRate);
    // With a decay rate of 2 and dt 0.05 a step takes off 0.1; a rate of 0.1 or less goes straight
    // to 0 instead of below it.
    delta = d != 0.0f && curRate > d * dt ? -d * dt : -curRate;
  }
  const float old = curRate;
  curRate = old + delta;
  if (const u32 event = BandEvent(old, curRate)) zEntEvent(this, this, event);

  if (!playerInput || button >= kButtonBits) return;
  const u32 which = 1u << button;
  // Press is asked before release, so a tap that does both within one update counts, while a
  // release with no press seen is ignored.
  if (playerInput->Pressed(which, false, false)) pressed = true;
  if (pressed && playerInput->Released(which, false, false)) cycleDone = true;
}

void zButtonMasherController::Init() {
  objectCount = 0;
  objectArray.clear();
  objectArray.shrink_to_fit();
  gArrayMade = false;
}

void zButtonMasherController::UpdateAll(float dt) {
  // By index: a checker updated may not add or remove others.
  for (size_t i = 0; i < objectArray.size(); ++i)
    if (zButtonMasherMashChecker* c = objectArray[i]) c->Update(dt);
}

int zButtonMasherController::AddToObjectCount() { return objectCount++; }

bool zButtonMasherController::InsertInObjectArray(zButtonMasherMashChecker* checker, int index) {
  if (!gArrayMade) {
    objectArray.assign(static_cast<size_t>(objectCount), nullptr);
    gArrayMade = true;
  }
  // With three checkers counted the list has places 0 to 2; a fourth made after the sizing gets
  // index 3 and is refused.
  if (index < 0 || static_cast<size_t>(index) >= objectArray.size()) {
    OSReport("zButtonMasherController: checker %d is outside the list of %zu checkers; it is not updated\n", index,
             objectArray.size());
    return false;
  }
  objectArray[static_cast<size_t>(index)] = checker;
  return true;
}

void zButtonMasherController::RemoveFromObjectArray(const zButtonMasherMashChecker* checker) {
  // The place is emptied, not erased, so the other checkers keep their indices; UpdateAll skips
  // null.
  for (zButtonMasherMashChecker*& c : objectArray)
    if (c == checker) c = nullptr;
}

int zButtonMasherController::ObjectCount() { return objectCount; }
int zButtonMasherController::ArraySize() { return static_cast<int>(objectArray.size()); }
zButtonMasherMashChecker* zButtonMasherController::At(int index) {
  return index >= 0 && static_cast<size_t>(index) < objectArray.size() ? objectArray[static_cast<size_t>(index)]
                                                                         : nullptr;
}
