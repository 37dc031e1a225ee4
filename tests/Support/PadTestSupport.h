// A fixture that runs the two pad modules over a motion recording on the
// fixed-step clock: each Step() is one engine step and plays one step of the
// recording. An engine step lasts a little longer than 1/60 s (by 1000 ticks,
// 16 us), so that no duration the pads measure lands exactly on one of their
// limits: after 30 steps 500 ms have passed, after 29 they have not.
//
//   Load("0 0 connect\n0 0 sample btn=0x800\n");   // the lines after the header
//   Start();                                        // Startup: step 0 plays
//   Step();  IO::PadInput& in = In(0);
#pragma once

#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Module.h"
#include "Engine/System/Time.h"
#include "Platform/OS/OSHost.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tools/MotionScript.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace TestSupport {

class PadTest : public testing::Test {
 protected:
  void SetUp() override {
    Platform::UseFixedStepClock(kStepTicks);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    Platform::Pad::Reset();
    IO::PadNative::ResetForTests();
    Memory::CreateThreadStack(64 * 1024);
  }

  void TearDown() override {
    if (scope_) System::ModuleManager::Shutdown();
    scope_.reset();
    Memory::DestroyThreadStack();
    IO::PadNative::ResetForTests();
    Platform::Pad::Reset();
    System::TimePrivate::Reset();
    Platform::UseRealClock();
  }

  void Load(const std::string& body) {
    std::string error;
    ASSERT_TRUE(Platform::Pad::LoadRecordingText("motion-recording 1\n" + body, &error)) << error;
  }
  void Load(Tools::MotionGenerator& g) {
    std::string error;
    ASSERT_TRUE(Platform::Pad::LoadRecordingText(g.Finish().Text(), &error)) << error;
  }

  // Builds the pad modules' order, with the program's modules named in
  // more, and runs their start-up; the recording's step 0 plays when the
  // devices are first polled.
  void Start(std::initializer_list<const char*> more = {}) {
    scope_ = std::make_unique<ModuleListScope>();
    scope_->AddExisting("IO::PadModule");
    scope_->AddExisting("IO::ConsolePadDeviceModule");
    for (const char* name : more) scope_->AddExisting(name);
    System::ModuleManager::Create();
    System::ModuleManager::Startup();
  }

  // n engine steps: the clock moves on, every attached pad is polled, pads
  // are detached and attached.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Platform::AdvanceClock();
      System::ModuleManager::StepBegin();
      System::ModuleManager::Update();
    }
  }

  IO::PadInput& In(unsigned port) {
    IO::Pad* pad = IO::GetAttachedPadFromPort(port);
    static IO::PadInput none;
    EXPECT_NE(pad, nullptr) << "no pad on port " << port;
    return pad ? pad->istate : none;
  }

  static constexpr s64 kStepTicks = Platform::Pad::kTicksPerStep + 1000;

  std::unique_ptr<ModuleListScope> scope_;
};

// n copies of a sample line for one step and port.
inline std::string Samples(int step, int port, int n, const std::string& fields) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::to_string(step) + " " + std::to_string(port) + " sample " + fields + "\n";
  return out;
}

}  // namespace TestSupport
