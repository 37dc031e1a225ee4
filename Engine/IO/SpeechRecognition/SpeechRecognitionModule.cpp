/*
 * Registers one module instance for Startup, Shutdown and Update in stage slot 2, though its own
 * code only resets two flags.
 */
#include "Engine/IO/SpeechRecognition/SpeechRecognitionModule.h"

namespace IO {

SpeechRecognitionModule::SpeechRecognitionModule() : startupSuccess(false), isStartRecognition(false), active(true) {
  events.stage[2] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void SpeechRecognitionModule::Startup(int) {
  // Startup leaves active as the constructor set it; IsActive answers false whatever these fields
  // hold.
  startupSuccess = false;
  isStartRecognition = false;
}

namespace {
SpeechRecognitionModule gSpeechRecognitionModule;
System::ModuleRegistrator gSpeechRecognitionModuleRegistration(&gSpeechRecognitionModule, "SpeechRecognitionModule");
}  // namespace

SpeechRecognitionModule* GetSpeechRecognitionModule() { return &gSpeechRecognitionModule; }

}  // namespace IO
