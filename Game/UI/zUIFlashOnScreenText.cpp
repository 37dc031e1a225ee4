/*
 * Shows queued text messages one at a time through a Flash movie. Events arrive at
 * StaticHandleEvent and pass to doHandleEvent, which queues, hides or clears. Update does the
 * rest: it counts down the visible message, hides it when due and shows the next one once the
 * movie has stopped. Setup has to find the movie first, because showing, hiding and updating do
 * nothing without it.
 */
#include "Game/UI/zUIFlashOnScreenText.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"

namespace Vuva {

namespace {

constinit const Schema::Field kAssetFields[] = {
    SCHEMA_EMBED(zUIFlashOnScreenTextAsset, base, kxBaseAssetRecord),
    SCHEMA_POINTER(zUIFlashOnScreenTextAsset, Text, Schema::Text()),
    SCHEMA_VALUE(zUIFlashOnScreenTextAsset, scaleformPlayer),
    SCHEMA_EMBED(zUIFlashOnScreenTextAsset, EventLinksNew, kLinkAssetRecord),
};

// doHandleEvent reads these fields by byte offset (0, 4, 8, 9 and 10), so a change to the struct's
// layout must be made there too.
constinit const Schema::Field kTextboxOnFields[] = {
    SCHEMA_POINTER(EventActionTextboxOn, Text, Schema::Text()),
    SCHEMA_VALUE(EventActionTextboxOn, DisplayTime),
    SCHEMA_VALUE(EventActionTextboxOn, ClearFirst),
    SCHEMA_VALUE(EventActionTextboxOn, AlignBottom),
    SCHEMA_VALUE(EventActionTextboxOn, AlignVert),
};

// A case registered under an event id that names no type.
struct EventCase {
  EventCase(u32 event, const Schema::Record& record) { Schema::SetWmlCase(event, &record); }
};

}  // namespace

constinit const Schema::Record kzUIFlashOnScreenTextAssetRecord =
    SCHEMA_RECORD(zUIFlashOnScreenTextAsset, "UI_Flash_On_Screen_Text", kAssetFields, 8);
constinit const Schema::Record kEventActionTextboxOnRecord =
    SCHEMA_RECORD(EventActionTextboxOn, "EventActionTextboxOn", kTextboxOnFields, 4);

SCHEMA_REGISTER(kzUIFlashOnScreenTextAssetRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kEventActionTextboxOnRecord, Schema::kWmlCase);
static const EventCase gTextboxOnCase(zUIFlashOnScreenText::kEventTextboxOn, kEventActionTextboxOnRecord);

World::Entity* zUIFlashOnScreenTextAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zUIFlashOnScreenText, zUIFlashOnScreenTextAsset>(handle, asset);
}

}  // namespace Vuva

static const Util::RTTID_Registrar gMessageBoxRegistrar(Util::RTTID_UI_Flash_On_Screen_Text, nullptr,
                                                        &Vuva::zUIFlashOnScreenTextAsset::Create);

zUIFlashOnScreenText::zUIFlashOnScreenText(World::EntityHandleBase* handle,
                                           const Vuva::zUIFlashOnScreenTextAsset* a)
    : World::xJQEntity(handle) {
  init(a);
}

// The queue is not reset here; it starts empty through the member initialisers. defaultText points
// at the record's text, so the record must outlive the box.
void zUIFlashOnScreenText::init(const Vuva::zUIFlashOnScreenTextAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &zUIFlashOnScreenText::StaticHandleEvent;
  linkArray = &a->EventLinksNew;
  defaultText = a->Text.Get();
  boxVisible = timerEnabled = false;
  timeRemaining = 0.0f;
}

void zUIFlashOnScreenText::Setup() {
  xBase* o = asset ? zSceneFindObject(static_cast<u64>(asset->scaleformPlayer)) : nullptr;
  textBoxPlayer = dynamic_cast<zScaleform*>(o);
  // Reached when there is no asset, when the id finds nothing, or when it finds an object that is
  // not a zScaleform. The result may still be null.
  if (!textBoxPlayer) textBoxPlayer = dynamic_cast<zScaleform*>(zSceneFindObject("MessageBox_reference"));
}

void zUIFlashOnScreenText::StaticHandleEvent(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* box = dynamic_cast<zUIFlashOnScreenText*>(to)) box->doHandleEvent(event, params);
}

void zUIFlashOnScreenText::doHandleEvent(u32 event, const Vuva::EventAny* params) {
  if (event == kEventTextboxOn) {
    if (!params) return;
    // The text travels as a 32-bit word and is queued as a bare pointer, so the string must stay
    // valid until its message is shown.
    const auto* text = static_cast<const char*>(Platform::WordToAddress(params->U32(0)));
    Queue(text, params->F32(4), params->Bool(8), params->Bool(9), params->Bool(10));
  } else if (event == kEventTextboxOff) {
    HideTextBox();
  } else if (event == kEventTextboxClear) {
    ClearQueue();
  } else if (event == kEventSceneBegin) {
    SceneBegin();
  }
}

void zUIFlashOnScreenText::ShowTextBox(const char* text, bool alignBottom, bool alignVert) {
  // A visible box is not replaced; it has to be hidden before another text can show.
  if (!textBoxPlayer || boxVisible) return;
  textBoxPlayer->Play();
  const char* function = alignBottom ? (alignVert ? "ShowMessageBoxVertBtm" : "ShowMessageBoxBtm")
                                     : (alignVert ? "ShowMessageBoxVert" : "ShowMessageBox");
  GFxValue arg(text ? text : "");
  Scaleform::SFWrap_InvokeASFunc(textBoxPlayer, function, 1, &arg);
  boxVisible = true;
}

void zUIFlashOnScreenText::HideTextBox() {
  if (!textBoxPlayer) return;
  // The timer is switched off even if no box is visible.
  timerEnabled = false;
  if (!boxVisible) return;
  Scaleform::SFWrap_InvokeASFunc(textBoxPlayer, "HideMessageBox", 0, static_cast<const char**>(nullptr));
  boxVisible = false;
}

// The countdown runs before the next message is taken, so a message's time starts with the
// following call: 2 seconds at a dt of 0.5 ends on the fourth update after it is shown.
void zUIFlashOnScreenText::Update(float dt) {
  if (!textBoxPlayer) return;
  if (boxVisible && timerEnabled) {
    timeRemaining -= dt;
    if (timeRemaining <= 0.0f) HideTextBox();
  }
  // An untimed message gives way as soon as another waits, whereas a timed one keeps its full
  // time.
  if (boxVisible && !timerEnabled && count > 0) HideTextBox();
  if (count > 0 && textBoxPlayer->IsStopped()) {
    const TextMessage m = queue[head];
    head = (head + 1) % kQueueSize;
    if (--count == 0) head = 0;
    // A time of 0 leaves the timer off, and the message then stays until replaced or hidden.
    timerEnabled = m.displayTime != 0.0f;
    timeRemaining = timerEnabled ? m.displayTime : timeRemaining;
    // A null or empty text falls back to defaultText, and ShowTextBox turns a null default into an
    // empty string.
    ShowTextBox(m.text && m.text[0] ? m.text : defaultText, m.alignBottom, m.alignVert);
  }
}

void zUIFlashOnScreenText::ClearQueue() {
  head = count = 0;
  if (boxVisible) HideTextBox();
}

void zUIFlashOnScreenText::Queue(const char* text, float displayTime, bool clearFirst, bool alignBottom,
                                 bool alignVert) {
  // Clearing comes before the capacity check, so a clear-first message is accepted even when 16
  // were waiting.
  if (clearFirst) ClearQueue();
  if (count >= kQueueSize) return;
  // The free slot follows the last waiting message and wraps: with head 14 and count 3 it is 17 %
  // 16, slot 1.
  queue[(head + count) % kQueueSize] = {text, displayTime, alignBottom, alignVert};
  ++count;
}

// Unlike ClearQueue, this stops the movie directly instead of calling its hide function.
// timerEnabled may stay set, which has no effect: Update counts down only for a visible box, and
// the next message taken sets it anew.
void zUIFlashOnScreenText::SceneBegin() {
  head = count = 0;
  if (boxVisible) {
    boxVisible = false;
    if (textBoxPlayer) textBoxPlayer->Stop(true);
  }
}
