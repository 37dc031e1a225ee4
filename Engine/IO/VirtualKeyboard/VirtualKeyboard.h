// The bridge to the game's on-screen keyboard: a request asks the game to
// show its keyboard, and the game reports back when the keyboard closes,
// with the text in the request's result.
//
//   struct NameEntry : IO::VirtualKeyboardShowContext {
//     void Closed(IO::CloseType type) override { if (type == IO::CloseType_Success) Use(resultText); }
//   } entry;
//   if (!IO::VirtualKeyboard_Show(&entry)) ...;    // refused: a keyboard is up, or the game cannot
//   ... later the game calls IO::VirtualKeyboard_Success() or IO::VirtualKeyboard_Cancelled()
#pragma once

#include "Engine/System/Module.h"

namespace IO {

enum VirtualKeyboardShowType : s32 {
  VirtualKeyboardShowType_Default = 0,
  VirtualKeyboardShowType_Numeric = 1,
  VirtualKeyboardShowType_Alphabet = 2,
  VirtualKeyboardShowType_IPAddress = 3,
  VirtualKeyboardShowType_PlayerName = 4,
  VirtualKeyboardShowType_LatinFull = 5,
};

enum CloseType : s32 {
  CloseType_Cancelled = 0,
  CloseType_Success = 1,
};

class VirtualKeyboardShowContext {
 public:
  static constexpr int kTextSize = 256;

  VirtualKeyboardShowContext() = default;
  virtual void Closed(CloseType type) = 0;

  u32 controllerIndex = 0;
  VirtualKeyboardShowType showType = VirtualKeyboardShowType_Default;
  char defaultText[kTextSize] = {};
  char titleText[kTextSize] = {};
  char descriptionText[kTextSize] = {};
  u32 maxResultTextSize = kTextSize;
  bool dontShowRequiredController = false;
  char resultText[kTextSize + 1] = {};
  u32 resultTextSize = 0;
  bool isClosed = true;

 protected:
  ~VirtualKeyboardShowContext() = default;
};

// False while a keyboard is up or when the game cannot show one; otherwise
// the request is remembered until the keyboard closes.
bool VirtualKeyboard_Show(VirtualKeyboardShowContext* context);
// The game's keyboard closed with a text, or was cancelled: the request is
// told and forgotten. Nothing while no keyboard is up.
void VirtualKeyboard_Success();
void VirtualKeyboard_Cancelled();

class VirtualKeyboardModule : public System::Module {
 public:
  enum State { kIdle = 0, kKeyboardUp = 1 };

  VirtualKeyboardModule();
  void Startup(int phase) override;

  int curState;
  VirtualKeyboardShowContext* currentContext;
};

VirtualKeyboardModule* GetVirtualKeyboardModule();

}  // namespace IO
