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
    SCHEMA_VALUE(Button_Masher_Widget, Player),
    SCHEMA_VALUE(Button_Masher_Widget, Button),
    SCHEMA_VALUE(Button_Masher_Widget, Low_Rate_Threshold),
    SCHEMA_VALUE(Button_Masher_Widget, Medium_Rate_Threshold),
    SCHEMA_VALUE(Button_Masher_Widget, High_Rate_Threshold),
    SCHEMA_VALUE(Button_Masher_Widget, Time_Before_Decay),
    SCHEMA_VALUE(Button_Masher_Widget, Decay_Rate),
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

const Events& Ids() {
  static const Events ids;
  return ids;
}

void MasherEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zButtonMasherMashChecker*>(to)->EventCB(from, event, params);
}

int gObjectCount = 0;
std::vector<zButtonMasherMashChecker*> gObjectArray;
bool gArrayMade = false;

}  // namespace

zButtonMasherMashChecker::zButtonMasherMashChecker(World::EntityHandleBase* handle,
                                                   const zButtonMasherWidgetAsset* a)
    : xJQEntity(handle), asset(a) {
  if (a) {
    xBaseInit(this, &a->base);
    linkArray = &a->EventLinksNew;
    button = static_cast<u32>(a->Button);
    if (auto* player = dynamic_cast<zNetPlayer*>(zSceneFindObject(static_cast<u64>(a->Player))))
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
    privateFlags &= ~eOn;
  }
}

void zButtonMasherMashChecker::Start() {
  if (!On()) zEntEvent(this, this, Ids().none);
  privateFlags |= eOn;
}

void zButtonMasherMashChecker::ResetButton() { cycleDone = pressed = false; }

u32 zButtonMasherMashChecker::BandEvent(float old, float now) const {
  const float bounds[3] = {static_cast<float>(asset->Low_Rate_Threshold),
                           static_cast<float>(asset->Medium_Rate_Threshold),
                           static_cast<float>(asset->High_Rate_Threshold)};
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
  if (cycleDone) {
    ResetButton();
    if (!(privateFlags & eDoCalcRate))
      privateFlags |= eDoCalcRate;  // the first completed press of a series gives no rate
    else if (timer > 0.0f)
      delta = 1.0f / timer - curRate;
    timer = 0.0f;
  } else if (timer > static_cast<float>(asset->Time_Before_Decay)) {
    privateFlags &= ~eDoCalcRate;
    const float d = static_cast<float>(asset->Decay_Rate);
    delta = d != 0.0f && curRate > d * dt ? -d * dt : -curRate;
  }
  const float old = curRate;
  curRate = old + delta;
  if (const u32 event = BandEvent(old, curRate)) zEntEvent(this, this, event);

  if (!playerInput) return;
  const u32 which = 1u << button;
  if (playerInput->Pressed(which, false, false)) pressed = true;
  if (pressed && playerInput->Released(which, false, false)) cycleDone = true;
}

void zButtonMasherController::Init() {
  gObjectCount = 0;
  gObjectArray.clear();
  gObjectArray.shrink_to_fit();
  gArrayMade = false;
}

void zButtonMasherController::UpdateAll(float dt) {
  // By index: a checker updated may not add or remove others.
  for (size_t i = 0; i < gObjectArray.size(); ++i)
    if (zButtonMasherMashChecker* c = gObjectArray[i]) c->Update(dt);
}

int zButtonMasherController::AddToObjectCount() { return gObjectCount++; }

bool zButtonMasherController::InsertInObjectArray(zButtonMasherMashChecker* checker, int index) {
  if (!gArrayMade) {
    gObjectArray.assign(static_cast<size_t>(gObjectCount), nullptr);
    gArrayMade = true;
  }
  if (index < 0 || static_cast<size_t>(index) >= gObjectArray.size()) {
    OSReport("zButtonMasherController: checker %d is outside the list of %zu checkers; it is not updated\n", index,
             gObjectArray.size());
    return false;
  }
  gObjectArray[static_cast<size_t>(index)] = checker;
  return true;
}

void zButtonMasherController::RemoveFromObjectArray(const zButtonMasherMashChecker* checker) {
  for (zButtonMasherMashChecker*& c : gObjectArray)
    if (c == checker) c = nullptr;
}

int zButtonMasherController::ObjectCount() { return gObjectCount; }
int zButtonMasherController::ArraySize() { return static_cast<int>(gObjectArray.size()); }
zButtonMasherMashChecker* zButtonMasherController::At(int index) {
  return index >= 0 && static_cast<size_t>(index) < gObjectArray.size() ? gObjectArray[static_cast<size_t>(index)]
                                                                         : nullptr;
}
