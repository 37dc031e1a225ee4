/*
 * Brings the asset loader up over a disc folder in two layers, and takes it down again.
 * LoaderFixture starts the media modules and the dynamic memory, then writes packs and directories
 * to disc or registers a directory straight from memory. LoadSetFixture adds the modules up to the
 * coordinator and a fixed-step clock. Its load sets move on only while a test calls Update,
 * usually through SetLoaded.
 */
#include "tests/Support/LoaderFixture.h"

#include "Engine/AssetManager/Configs.h"
#include "Engine/AssetManager/Coordinator.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/Readers.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/System/Time.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace AssetTest {

void LoaderFixture::SetUp() {
  DiscFixture::SetUp();
  System::LoadDefaultStartupConfig();
  IO::mediaModule.Startup(0);
  IO::mediaModuleLFS.Startup(0);
  IO::mediaModule.Startup(1);
  Domains::dynaMemModule.Startup(0);
  // Each test is a fresh start of the loader: its reports are made again.
  Loader::ForgetReports();
}

void LoaderFixture::TearDown() {
  Domains::dynaMemModule.Shutdown(3);
  IO::mediaModule.Shutdown(0);
  IO::mediaModuleLFS.Shutdown(0);
  DiscFixture::TearDown();
}

Tools::PackImage LoaderFixture::WritePack(const Tools::PackRecipe& pack) {
  Tools::PackImage image;
  std::string error;
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a void function. After a failed
  // build the image is still written and returned.
  EXPECT_TRUE(Tools::BuildPack(pack, image, &error)) << error;
  WriteDiscFile(pack.path, image.bytes);
  return image;
}

void LoaderFixture::WriteDirectory(const std::vector<Tools::PackRecipe>& packs, const std::string& name) {
  WriteDiscFile(name, Tools::BuildDirectory(packs));
}

void LoaderFixture::RegisterDirectory(const std::vector<Tools::PackRecipe>& packs) {
  const std::vector<u8> dir = Tools::BuildDirectory(packs);
  Domains::MemHandle* h = Domains::DynaMem::Acquire(static_cast<int>(dir.size()), -1,
                                                    Loader::GetMemCallbacks_DomainDirectory(), Domains::MEMVOL_IDX_WORK);
  // ASSERT leaves only this function, before the copy could write through a null handle. The
  // calling test runs on unless it checks for the failure itself.
  ASSERT_NE(h, nullptr);
  std::memcpy(h->Data(), dir.data(), dir.size());
  ASSERT_TRUE(Loader::RegisterDomainUIDDirectory(h, static_cast<int>(dir.size())));
}

void LoadSetFixture::SetUp() {
  LoaderFixture::SetUp();
  Util::RTTID_TableInit();
  // The clock is fixed before the time system is set up on it, and one step is a sixtieth of a
  // second of timer ticks.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  System::TimePrivate::Setup(OS_TIMER_CLOCK * 4);
  Loader::mstQueryModule.Startup(0);
  Loader::lsPoolModule.Startup(0);
  World::entityMgrModule.Startup(0);
  Domains::domainModule.Startup(0);
  Overseer::coordinatorModule.Startup(0);
  Configs::Startup();
}

void LoadSetFixture::TearDown() {
  // The five modules stop in the reverse of their start order, coordinator first. Configs stops
  // after them, and the base fixture's memory and media modules go last.
  Overseer::coordinatorModule.Shutdown(0);
  Domains::domainModule.Shutdown(0);
  World::entityMgrModule.Shutdown(0);
  Loader::lsPoolModule.Shutdown(0);
  Loader::mstQueryModule.Shutdown(0);
  Configs::Shutdown();
  Platform::UseRealClock();
  System::TimePrivate::Reset();
  LoaderFixture::TearDown();
}

void LoadSetFixture::Update() {
  Domains::domainModule.Update(0);
  Loader::mstQueryModule.Update(0);
  Loader::lsPoolModule.Update(0);
  Overseer::coordinatorModule.Update(0);
}

bool LoadSetFixture::SetLoaded(unsigned id) {
  // The status is read after each Update, so even a set that is already loaded costs one update.
  return UpdateUntil([&] { return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED; });
}

unsigned LoadSetFixture::LoadSet(const char* domain, bool autoRelease) {
  const unsigned id = Overseer::LoadSetCreate(autoRelease);
  Overseer::LoadSetAddDomain(id, domain, 0);
  // A refused load is reported as a failure, yet the id is still returned and the test goes on
  // with it.
  EXPECT_TRUE(Overseer::LoadSetLoad(id)) << domain << ": the coordinator refused the load";
  return id;
}

int LoadSetFixture::LoadSetsInUse() {
  const Overseer::Coordinator* c = Overseer::GetCoordinator();
  int n = 0;
  // Without a coordinator the loop never runs and the answer is 0. Each slot whose status is not
  // S_INVALID adds one.
  for (int i = 0; c && i < Overseer::Coordinator::kLoadSets; ++i)
    n += c->loadSetPool[i].status != Overseer::LoadSet::S_INVALID;
  return n;
}

}  // namespace AssetTest
