/*
 * Checks how modules are wired up: which ones the registrator finds by name, which events they ask
 * for in which phase, and how the exception handler orders its start-up relative to the media
 * module. The first test looks its modules up, while the second creates the handler directly
 * because it is not in the registry.
 */
#include "Engine/Debug/ExceptionHandler.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"

#include <gtest/gtest.h>

namespace {

using System::Module;
using ET = Module::EventType;

TEST(FoundationModules, AreRegisteredWithTheirEvents) {
  struct Want {
    const char* name;
    u32 phase0;
  } wants[] = {
      {"BasicColorModule", Module::EventBit(ET::Startup)},
      {"UtilModule", Module::EventBit(ET::Startup) | Module::EventBit(ET::Shutdown)},
  };
  for (const Want& w : wants) {
    Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    // The whole phase 0 word is compared, so an extra event bit fails as surely as an absent one.
    EXPECT_EQ(m->events.stage[0], w.phase0) << w.name;
    for (int p = 1; p < Module::kPhaseCount; ++p) EXPECT_EQ(m->events.stage[p], 0u) << w.name;
    int count = -1;
    m->GetPriority(count);
    EXPECT_EQ(count, 0);
    m->Startup(0);  // does nothing
  }
  EXPECT_EQ(System::ModuleRegistrator::Find("Debug::ExceptionHandler"), nullptr);  // never registered
}

TEST(ExceptionHandler, RunsAfterTheMediaModuleAndFreesItsMapData) {
  auto* handler = new Debug::ExceptionHandler;
  int count = 0;
  const System::RelativePriority* rel = handler->GetPriority(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER);
  EXPECT_EQ(rel[0].events, Module::EventBit(ET::Startup));
  EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find("IO::MediaModule"));

  handler->active = true;
  // Allocated with NewArray and not released here, because ownership passes to the handler, whose
  // destructor frees it.
  handler->mapFileData.mapFuncStrings = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_Debug, 64, 16);
  handler->mapFileData.mapFuncList =
      NewArray<Debug::MapFileFunction>(Memory::GlobalHeap, eMemMgrTag_Debug, 4);
  delete handler;  // frees both buffers
}

}  // namespace
