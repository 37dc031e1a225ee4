// The file and media modules: registrations, relations, and a start-up and
// shutdown through the module manager.
#include "Engine/IO/File/File.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/IO/File/Wii/LFDevice.h"
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"
#include "Engine/IO/SystemCacheWii.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/StartupConfig.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Handshake.h"
#include "tests/Support/ModuleChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using System::Module;
using ET = System::Module::EventType;

constexpr u32 SU = Module::EventBit(ET::Startup);
constexpr u32 SD = Module::EventBit(ET::Shutdown);
constexpr u32 UP = Module::EventBit(ET::Update);

TEST(IOModules, AreRegisteredWithTheirEventsAndRelations) {
  const TestSupport::ModuleWant wants[] = {
      {"IO::FileModule", {SU | SD, SU, 0, 0}, nullptr, 0},
      {"IO::LFDeviceModule", {SU, 0, 0, 0}, "IO::FileModule", SU},
      {"IO::MediaModule", {SU | SD, SU, 0, 0}, nullptr, 0},
      {"IO::MediaModuleLFS", {SU | SD, 0, 0, 0}, "IO::MediaModule", SU | SD},
  };
  TestSupport::ExpectRegisteredModules(wants);
  // Constructed with its events, never registered.
  EXPECT_EQ(IO::systemCacheModule.events.stage[0], SU | SD | UP);
  EXPECT_EQ(IO::systemCacheModule.GetName(), nullptr);
}

class IOModulesRun : public TestSupport::DiscFixture {};

TEST_F(IOModulesRun, StartReadAndStopThroughTheModuleManager) {
  WriteDiscFile("boot.ini", TestSupport::PatternBytes(50));
  System::LoadDefaultStartupConfig();
  Memory::CreateThreadStack(64 * 1024);
  {
    TestSupport::ModuleListScope scope;
    // Registered so that only the relations give the right order.
    for (const char* n : {"IO::MediaModuleLFS", "IO::LFDeviceModule", "IO::MediaModule", "IO::FileModule"})
      scope.AddExisting(n);
    System::ModuleManager::Create();
    System::ModuleManager::Startup();

    // The media thread (which starts the disc library: nothing reads the
    // disc before it has run).
    IO::MediaFile m;
    ASSERT_TRUE(m.OpenAsync("boot.ini", 1, IO::MEDIA_TGT_HDLOCAL, IO::MediaObject::PRIORITY_NORMAL, nullptr));
    TestSupport::WaitFor([&] { return m.GetStatus() != IO::MediaObject::STATUS_BUSY; });
    ASSERT_EQ(m.GetStatus(), IO::MediaObject::STATUS_READY);
    EXPECT_EQ(m.fileData.size, 50);
    ASSERT_TRUE(m.CloseAsync());
    TestSupport::WaitFor([&] { return m.GetStatus() != IO::MediaObject::STATUS_BUSY; });

    // The synchronous file layer.
    IO::File f;
    IO::FileError err;
    ASSERT_TRUE(f.Open("./boot.ini", IO::FileDevice::MODE_READ | IO::FileDevice::MODE_TEXT, err, true));
    EXPECT_EQ(f.stream->Size(err), 50);
    EXPECT_TRUE(f.Close(err));

    System::ModuleManager::Shutdown();  // stops the media thread, then drops its handler
    EXPECT_EQ(IO::mediaModule.mogul, nullptr);
    EXPECT_EQ(IO::mediaModuleLFS.handlerLFS, nullptr);
    EXPECT_FALSE(f.Open("./boot.ini", IO::FileDevice::MODE_READ, err)) << "after the file system's shutdown";
    IO::FileDeviceFactory::CreateRegistry();
  }
  Memory::DestroyThreadStack();
}

// The media thread is made in the first phase and started in the second: a
// shutdown after the first (a module stopped the program there) ends the
// thread that never ran, with no queue to send it a halt on.
TEST_F(IOModulesRun, ShutdownAfterTheFirstPhaseEndsTheMediaThreadThatNeverRan) {
  System::LoadDefaultStartupConfig();
  IO::mediaModule.Startup(0);
  IO::mediaModuleLFS.Startup(0);
  IO::MediaHandler* h = IO::mediaModuleLFS.handlerLFS;
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->thread.IsCreated());
  EXPECT_EQ(h->cmdQueue, nullptr);
  IO::mediaModule.Shutdown(0);
  EXPECT_FALSE(h->thread.IsCreated());
  EXPECT_EQ(IO::mediaModule.mogul, nullptr);
  IO::mediaModuleLFS.Shutdown(0);
}

}  // namespace
