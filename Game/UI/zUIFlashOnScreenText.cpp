#include "Game/UI/zUIFlashOnScreenText.h"

#include "Engine/Scaleform/SFWrap.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"

void zUIFlashOnScreenText::ShowTextBox(const char* text, bool alignBottom, bool alignVert) {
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
  timerEnabled = false;
  if (!boxVisible) return;
  Scaleform::SFWrap_InvokeASFunc(textBoxPlayer, "HideMessageBox", 0, static_cast<const char**>(nullptr));
  boxVisible = false;
}

void zUIFlashOnScreenText::Update(float dt) {
  if (!textBoxPlayer) return;
  if (boxVisible && timerEnabled) {
    timeRemaining -= dt;
    if (timeRemaining <= 0.0f) HideTextBox();
  }
  if (boxVisible && !timerEnabled && count > 0) HideTextBox();
  if (count > 0 && textBoxPlayer->IsStopped()) {
    const TextMessage m = queue[head];
    head = (head + 1) % kQueueSize;
    if (--count == 0) head = 0;
    timerEnabled = m.displayTime != 0.0f;
    timeRemaining = timerEnabled ? m.displayTime : timeRemaining;
    ShowTextBox(m.text && m.text[0] ? m.text : defaultText, m.alignBottom, m.alignVert);
  }
}

void zUIFlashOnScreenText::ClearQueue() {
  head = count = 0;
  if (boxVisible) HideTextBox();
}

void zUIFlashOnScreenText::Queue(const char* text, float displayTime, bool clearFirst, bool alignBottom,
                                 bool alignVert) {
  if (clearFirst) ClearQueue();
  if (count >= kQueueSize) return;
  queue[(head + count) % kQueueSize] = {text, displayTime, alignBottom, alignVert};
  ++count;
}

void zUIFlashOnScreenText::SceneBegin() {
  head = count = 0;
  if (boxVisible) {
    boxVisible = false;
    if (textBoxPlayer) textBoxPlayer->Stop(true);
  }
}
