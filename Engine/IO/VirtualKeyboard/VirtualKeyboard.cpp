/*
 * Tracks one on-screen keyboard request at a time. VirtualKeyboard_Show hands the context's texts
 * to the game and keeps only the pointer, so the caller must keep the context alive until
 * VirtualKeyboard_Success or VirtualKeyboard_Cancelled delivers the result through Close.
 */
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"

#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/TRCModule.h"

namespace IO {

namespace {

VirtualKeyboardModule gVirtualKeyboardModule;
System::ModuleRegistrator gVirtualKeyboardModuleRegistration(&gVirtualKeyboardModule, "IO::VirtualKeyboardModule");

void Close(CloseType type) {
  VirtualKeyboardModule& m = gVirtualKeyboardModule;
  VirtualKeyboardShowContext* context = m.currentContext;
  if (m.curState != VirtualKeyboardModule::kKeyboardUp || !context) return;
  context->isClosed = true;
  // The state is still kKeyboardUp during this call, so a VirtualKeyboard_Show made from inside
  // Closed is refused.
  context->Closed(type);
  m.currentContext = nullptr;
  m.curState = VirtualKeyboardModule::kIdle;
}

}  // namespace

VirtualKeyboardModule::VirtualKeyboardModule() : curState(kIdle), currentContext(nullptr) {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void VirtualKeyboardModule::Startup(int) {
  // A request still pending here is dropped without its Closed being called.
  curState = kIdle;
  currentContext = nullptr;
}

VirtualKeyboardModule* GetVirtualKeyboardModule() { return &gVirtualKeyboardModule; }

bool VirtualKeyboard_Show(VirtualKeyboardShowContext* context) {
  VirtualKeyboardModule& m = gVirtualKeyboardModule;
  if (!context || m.curState == VirtualKeyboardModule::kKeyboardUp) return false;
  TRC::GameInterface* game = TRC::trcModule ? TRC::trcModule->GetGameInterface() : nullptr;
  if (!game || !game->ShowVirtualKeyboard(context->defaultText, context->titleText, context->descriptionText,
                                          static_cast<int>(context->maxResultTextSize)))
    return false;
  // Recorded only after the game accepts, so a refusal leaves the module idle.
  m.currentContext = context;
  m.curState = VirtualKeyboardModule::kKeyboardUp;
  context->isClosed = false;
  return true;
}

void VirtualKeyboard_Success() { Close(CloseType_Success); }
void VirtualKeyboard_Cancelled() { Close(CloseType_Cancelled); }

}  // namespace IO
