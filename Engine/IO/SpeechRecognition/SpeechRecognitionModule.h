// "SpeechRecognitionModule": speech recognition is not available on this
// console; the module takes part in the module order and every query
// answers that recognition is not active.
#pragma once

#include "Engine/System/Module.h"

namespace IO {

class SpeechRecognitionModule : public System::Module {
 public:
  SpeechRecognitionModule();

  void Startup(int phase) override;

  // Recognition is never running.
  bool IsActive() const { return false; }

  bool startupSuccess;
  bool isStartRecognition;
  bool active;
};

SpeechRecognitionModule* GetSpeechRecognitionModule();

}  // namespace IO
