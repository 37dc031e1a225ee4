// The boot strap and the loader modules: registrations and relations, the
// two files read in order during start-up, and start-up stopped when one is
// missing.
#include "Engine/AssetManager/BootStrap.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/IO/File/MediaCmd.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ModuleChecks.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using System::Module;
using ET = System::Module::EventType;
constexpr u32 SU = Module::EventBit(ET::Startup), SD = Module::EventBit(ET::Shutdown), UP = Module::EventBit(ET::Update),
              FU = Module::EventBit(ET::FirstUpdate);

TEST(LoaderModules, AreRegisteredWithTheirEventsAndRelations) {
  const TestSupport::ModuleWant masks[] = {
      {"DynaMemModule", {SU | FU | UP, 0, 0, SD}, nullptr, 0},
  };
  TestSupport::ExpectRegisteredModules(masks);
  for (const char* name : {"MSTQueryModule", "LSPoolModule"}) {
    EXPECT_EQ(System::ModuleRegistrator::Find(name)->events.stage[0], SU | SD | UP) << name;
  }
  EXPECT_EQ(System::ModuleRegistrator::Find("BootStrapModule")->events.stage[0], SU | SD);
  EXPECT_EQ(System::ModuleRegistrator::Find("BootStrapModule")->events.stage[1], SU);
  const int A = System::PRIORITY_AFTER, B = System::PRIORITY_BEFORE;
  const TestSupport::RelationWant relations[] = {
      {"BootStrapModule", A, "IO::MediaModule", SU},  {"BootStrapModule", B, "IO::MediaModule", SD},
      {"BootStrapModule", A, "DynaMemModule", SU},    {"BootStrapModule", B, "DynaMemModule", SD},
      {"BootStrapModule", A, "MSTQueryModule", SU},   {"BootStrapModule", B, "MSTQueryModule", SD},
      {"BootStrapModule", A, "TRCModule", SU},        {"MSTQueryModule", A, "IO::MediaModule", SU},
      {"MSTQueryModule", B, "IO::MediaModule", SD},   {"MSTQueryModule", A, "DynaMemModule", SU},
      {"MSTQueryModule", B, "DynaMemModule", SD},     {"LSPoolModule", A, "IO::MediaModule", SU},
      {"LSPoolModule", B, "IO::MediaModule", SD},
  };
  TestSupport::ExpectModuleRelations(relations);
}

// The loader's modules and the media modules, started through the module
// manager in their own order.
class BootTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    System::LoadDefaultStartupConfig();
    Memory::CreateThreadStack(64 * 1024);
    scope = std::make_unique<TestSupport::ModuleListScope>();
    for (const char* n : {"BootStrapModule", "LSPoolModule", "MSTQueryModule", "DynaMemModule", "IO::MediaModuleLFS",
                          "IO::MediaModule"})
      scope->AddExisting(n);
    System::ModuleManager::Create();
  }
  void TearDown() override {
    System::ModuleManager::Shutdown();
    scope.reset();
    Loader::bootStrapModule.contextFlags = 0;
    Memory::DestroyThreadStack();
    DiscFixture::TearDown();
  }
  void WriteDisc(bool ini, bool dir) {
    if (ini) WriteDiscFile("boot.ini", Bytes("FirstDomain = \"boot\"\n[Options]\nLockFramerate = 30\n"));
    if (dir) WriteDiscFile("domainUID.dir", Tools::BuildDirectory({Tools::PackRecipe{"packs/boot.pak", 2048, {{"Boot", 1, 0, {}}}}}));
  }
  static std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
  // The names of the files read, in order.
  static std::vector<std::string> FilesRead() {
    std::vector<std::string> names;
    for (int i = 0; i < Platform::DVD::ServedCount(); ++i) {
      Platform::DVD::ServedRequest r{};
      if (Platform::DVD::GetServed(i, &r) && r.command == static_cast<u32>(DVD_COMMAND_READ)) names.push_back(r.name);
    }
    return names;
  }

  std::unique_ptr<TestSupport::ModuleListScope> scope;
};

TEST_F(BootTest, BothFilesAreInBeforeStartUpReturnsTheSettingsFirst) {
  WriteDisc(true, true);
  TestSupport::ReportCapture reports;
  System::ModuleManager::Startup();
  EXPECT_STREQ(Configs::ReadValue("boot.ini", "Default", "FirstDomain", nullptr), "boot");
  EXPECT_EQ(Configs::ReadValueInt("boot.ini", "Options", "LockFramerate", 60), 30);
  EXPECT_STREQ(Loader::DomainDirectoryManager()->PackFilePath("BOOT"), "packs/boot.pak");
  const std::vector<std::string> files = FilesRead();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("boot.ini"), std::string::npos);
  EXPECT_NE(files[1].find("domainUID.dir"), std::string::npos);
  EXPECT_TRUE(reports.Has("BootStrap: read \"boot.ini\" and \"domainUID.dir\": 1 domain listed"));
  EXPECT_EQ(Loader::bootStrapModule.bootStrapper->drudgeQueue, nullptr) << "the queue is gone";
  EXPECT_FALSE(Loader::bootStrapModule.bootStrapper->workFileInUse);
}

// On the fixed-step clock, as the program runs, a request has ended when the
// call that made it returns: the boot strap goes straight on to its next
// step and never hands its turn to another thread (on a busy host each such
// turn can cost a whole share of a core). Nor does the media thread, whose
// every pass takes a request or moves one on.
TEST_F(BootTest, OnTheFixedStepClockNoThreadYieldsInTheBootStrap) {
  WriteDisc(true, true);
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60);
  Platform::SetFixedStepSettleCheck([] { return IO::MediaObject::OutstandingRequests() > 0; });
  IO::CmdQueue::SetCommitHook(Platform::WaitForFixedStepSettle);
  const s64 yields = Platform::YieldCountOfThisThread();
  const s64 allYields = Platform::YieldCountOfAllThreads();
  System::ModuleManager::Startup();
  EXPECT_EQ(Platform::YieldCountOfThisThread() - yields, 0);
  EXPECT_EQ(Platform::YieldCountOfAllThreads() - allYields, 0);
  IO::CmdQueue::SetCommitHook(nullptr);
  Platform::SetFixedStepSettleCheck(nullptr);
  Platform::UseRealClock();
  EXPECT_STREQ(Loader::DomainDirectoryManager()->PackFilePath("BOOT"), "packs/boot.pak");
  EXPECT_EQ(FilesRead().size(), 2u);
}

// Either file missing: the other is still read, the failure is recorded, and
// start-up stops with a report naming the missing file.
TEST_F(BootTest, AMissingOrMalformedFileStopsStartUpNamingIt) {
  struct Case {
    bool ini, dir;
    const char* named;
  };
  for (Case c : {Case{false, true, "boot.ini"}, Case{true, false, "domainUID.dir"}}) {
    SCOPED_TRACE(c.named);
    Platform::DVD::Reset();
    std::remove(DiscPath("boot.ini").c_str());
    std::remove(DiscPath("domainUID.dir").c_str());
    WriteDisc(c.ini, c.dir);
    EXPECT_SYSTEM_STOP(System::ModuleManager::Startup(), c.named);
    Loader::BootStrapper* bs = Loader::bootStrapModule.bootStrapper;
    ASSERT_NE(bs, nullptr);
    EXPECT_TRUE(bs->bootStrapFailure);
    EXPECT_EQ(Loader::DomainDirectoryManager()->GetDirectory() != nullptr, c.dir) << "the other file is still read";
    EXPECT_EQ(Configs::ReadValue("boot.ini", "Default", "FirstDomain", nullptr) != nullptr, c.ini);
    System::ModuleManager::Shutdown();
  }
  WriteDiscFile("domainUID.dir", Bytes("not a directory"));
  EXPECT_SYSTEM_STOP(System::ModuleManager::Startup(), "domainUID.dir");
}

// Malformed lines of the settings file are passed over, but one that leaves
// "FirstDomain" unset would start a program that never loads anything.
TEST_F(BootTest, ASettingsFileThatNamesNoFirstDomainStopsStartUpNamingIt) {
  std::string noise;
  for (unsigned x = 12345, i = 0; i < 300; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  for (const std::string& text : {std::string(), noise, std::string("[Options]\nLockFramerate = 30\n"),
                                  std::string("[Other]\nFirstDomain = \"boot\"\n")}) {
    SCOPED_TRACE(text.substr(0, 40));
    Platform::DVD::Reset();
    WriteDisc(false, true);
    WriteDiscFile("boot.ini", Bytes(text));
    EXPECT_SYSTEM_STOP(System::ModuleManager::Startup(), "\"boot.ini\" names no first domain (no key \"FirstDomain\"");
    System::ModuleManager::Shutdown();
  }
}

TEST_F(BootTest, AContextWithoutBootStrapReadsNothing) {
  Loader::bootStrapModule.contextFlags = 0x2;
  System::ModuleManager::Startup();
  EXPECT_TRUE(FilesRead().empty());
  EXPECT_EQ(Loader::DomainDirectoryManager()->GetDirectory(), nullptr);
}

}  // namespace
