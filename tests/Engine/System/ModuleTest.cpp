/*
 * Checks in which order modules are called for each event and phase, first on declared modules
 * that record their calls and then on the engine's own. Tables give the modules with their event
 * masks, the relations between them and the expected ranks; the tests feed the first two to the
 * module manager and compare its bindings and the call log with the third. A module ranks one
 * above the highest module that must precede it in the same pass, and equals keep their
 * registration order. Building an order needs a thread scratch stack, so one must exist before
 * Create is called.
 */
#include "Engine/System/Module.h"

#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/CoreTasking.h"
#include "Engine/System/Time.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using System::Module;
using System::ModuleManager;
using System::PRIORITY_AFTER;
using System::PRIORITY_BEFORE;
using ET = Module::EventType;
using TestSupport::DeclaredModule;
using TestSupport::ModuleListScope;

// Short names keep the tables below to one row for each module. Each is the bit of one event, so
// SU | SD | UP in one column enters a module in three passes of that phase.
constexpr u32 SU = Module::EventBit(ET::Startup), SD = Module::EventBit(ET::Shutdown),
              SB = Module::EventBit(ET::StepBegin), SE = Module::EventBit(ET::StepEnd),
              FSE = Module::EventBit(ET::FinalStepEnd), FU = Module::EventBit(ET::FirstUpdate),
              UP = Module::EventBit(ET::Update), RSU = Module::EventBit(ET::RenderStartup),
              RSD = Module::EventBit(ET::RenderShutdown), RFB = Module::EventBit(ET::RenderFrameBegin),
              RFE = Module::EventBit(ET::RenderFrameEnd), TS = Module::EventBit(ET::ThreadStart),
              TST = Module::EventBit(ET::ThreadStop), SWU = Module::EventBit(ET::SwapUpdate),
              SWR = Module::EventBit(ET::SwapRender);

// The system's 49 modules, in registration order, with their event masks per phase.
struct Decl {
  const char* name;
  // The index is the phase, 0 to 3. The same event may be set in several phases: BootStrapModule
  // has SU in both 0 and 1 and is started twice.
  u32 mask[4];
};
// The order of the rows is input too. It settles the order within a rank, and GetModules returns
// it reversed, so moving a row changes what the tests must expect.
const Decl kModules[] = {
    {"DomainModule", {SU | SD | UP, 0, 0, 0}},
    {"BootStrapModule", {SU | SD, SU, 0, 0}},
    {"MSTQueryModule", {SU | SD | UP, 0, 0, 0}},
    {"LSPoolModule", {SU | SD | UP, 0, 0, 0}},
    {"DynaMemModule", {SU | FU | UP, 0, 0, SD}},
    {"CoordinatorModule", {SU | SD | FU | UP, 0, 0, 0}},
    {"BasicColorModule", {SU, 0, 0, 0}},
    {"Builder", {SU | SD, 0, 0, 0}},
    {"BuildMemory", {RSU | RSD | RFB | RFE, 0, 0, 0}},
    {"Display", {RSU | RSD, 0, 0, 0}},
    {"Graphics::RenderModule", {SU | SD | UP, 0, 0, 0}},
    {"Graphics::RenderStateModule", {RSU, 0, 0, 0}},
    {"Sampler", {RSU | RFB, 0, 0, 0}},
    {"Scene", {SU | SD, 0, 0, 0}},
    {"IO::ConsolePadDeviceModule", {SU | SD | SB | SE, 0, 0, 0}},
    {"IO::FileModule", {SU | SD, SU, 0, 0}},
    {"IO::MediaModuleLFS", {SU | SD, 0, 0, 0}},
    {"IO::MediaModule", {SU | SD, SU, 0, 0}},
    {"IO::FriendListModule", {SU | SD | UP, 0, 0, 0}},
    {"IO::FriendMessageModule", {SU | SD | UP, 0, 0, 0}},
    {"IO::NetworkModule", {SD | UP, 0, 0, 0}},
    {"IO::VirtualKeyboardModule", {SU | SD | UP, 0, 0, 0}},
    {"VideoCameraModule", {UP, 0, 0, 0}},
    {"IO::PadModule", {SU | SD | SB | FSE | UP, SU, 0, 0}},
    {"screenLoggerModule", {SU | UP, 0, 0, 0}},
    {"SpeechRecognitionModule", {0, 0, SU | SD | UP, 0}},
    {"Graphics::SceneGraphModule", {SU | SD | SB | SE | UP | RSU | RSD | RFB | RFE, 0, 0, 0}},
    {"PhysicsModule", {SU | SD, 0, 0, 0}},
    {"HavokModule", {0, SU | SD, 0, 0}},
    {"IO::LFDeviceModule", {SU, 0, 0, 0}},
    {"MathModule", {SU, 0, 0, 0}},
    {"Memory::AllocModule", {SU | SD | FU, 0, 0, 0}},
    {"ScaleformModule", {0, 0, SU | RSU | SWU, UP}},
    {"CoreTasking", {SU | SD | UP, 0, 0, 0}},
    {"System::GameWindowModule", {0, 0, 0, 0}},
    {"HomeMenuModule", {SWR, 0, 0, 0}},
    {"Tasking", {SU | SD, SU, 0, 0}},
    {"Time", {SU, 0, 0, 0}},
    {"TRCModule", {SU, 0, UP, 0}},
    {"Font", {SU | SD | SB | SE | FSE | FU, 0, 0, 0}},
    {"UtilModule", {SU | SD, 0, 0, 0}},
    {"CinematicModule", {0, 0, SU | SD | UP, 0}},
    {"EntityModule", {SU, 0, 0, 0}},
    {"EntityMgrModule", {SU | SD, 0, 0, 0}},
    {"WorldModule", {SU | SD | SE | UP, 0, 0, 0}},
    {"GlobalsModule", {SU | SD | TS | TST, 0, 0, 0}},
    {"LosCache", {SU, 0, 0, 0}},
    {"EngineJQModule", {SU, 0, SU | SD | SE | FU | UP | RSU | RSD, 0}},
    {"SoundModule", {0, 0, SD | UP | RSU, 0}},
};
static_assert(sizeof kModules / sizeof kModules[0] == 49);

// Reads like a sentence: the module comes before or after its associate, for the events in the
// mask. One entry may cover several events, as CoreTasking does with SU | SD.
struct Rel {
  const char* module;
  System::PriorityOrder order;
  const char* associate;
  u32 events;
};
// An entry has an effect only where both modules take part in the same pass. BuildMemory is placed
// before Graphics::SceneGraphModule for SB, but its own mask has no SB, so StepBegin does not list
// it. TRCModule updates in phase 2 and IO::PadModule in phase 0, so their UP entry adds no rank
// either.
const Rel kRelations[] = {
    {"DomainModule", PRIORITY_AFTER, "BootStrapModule", SU},
    {"DomainModule", PRIORITY_BEFORE, "BootStrapModule", SD},
    {"BootStrapModule", PRIORITY_AFTER, "IO::MediaModule", SU},
    {"BootStrapModule", PRIORITY_BEFORE, "IO::MediaModule", SD},
    {"BootStrapModule", PRIORITY_AFTER, "DynaMemModule", SU},
    {"BootStrapModule", PRIORITY_BEFORE, "DynaMemModule", SD},
    {"BootStrapModule", PRIORITY_AFTER, "MSTQueryModule", SU},
    {"BootStrapModule", PRIORITY_BEFORE, "MSTQueryModule", SD},
    {"BootStrapModule", PRIORITY_AFTER, "TRCModule", SU},
    {"MSTQueryModule", PRIORITY_AFTER, "IO::MediaModule", SU},
    {"MSTQueryModule", PRIORITY_BEFORE, "IO::MediaModule", SD},
    {"MSTQueryModule", PRIORITY_AFTER, "DynaMemModule", SU},
    {"MSTQueryModule", PRIORITY_BEFORE, "DynaMemModule", SD},
    {"LSPoolModule", PRIORITY_AFTER, "IO::MediaModule", SU},
    {"LSPoolModule", PRIORITY_BEFORE, "IO::MediaModule", SD},
    {"CoordinatorModule", PRIORITY_AFTER, "DomainModule", SU},
    {"CoordinatorModule", PRIORITY_BEFORE, "DomainModule", SD},
    {"Builder", PRIORITY_AFTER, "CoreTasking", SU},
    {"Builder", PRIORITY_AFTER, "Tasking", SD},
    {"BuildMemory", PRIORITY_AFTER, "Display", RSU},
    {"BuildMemory", PRIORITY_BEFORE, "Display", RSD},
    {"BuildMemory", PRIORITY_BEFORE, "Graphics::SceneGraphModule", SB},
    {"BuildMemory", PRIORITY_AFTER, "Graphics::SceneGraphModule", SE},
    {"Graphics::RenderStateModule", PRIORITY_AFTER, "Graphics::SceneGraphModule", RSU},
    {"Sampler", PRIORITY_AFTER, "Graphics::RenderStateModule", RSU},
    {"Scene", PRIORITY_AFTER, "Graphics::SceneGraphModule", SU},
    {"Scene", PRIORITY_BEFORE, "Graphics::SceneGraphModule", SD},
    {"IO::ConsolePadDeviceModule", PRIORITY_AFTER, "IO::PadModule", SU},
    {"IO::ConsolePadDeviceModule", PRIORITY_BEFORE, "IO::PadModule", SB},
    {"IO::ConsolePadDeviceModule", PRIORITY_AFTER, "IO::PadModule", SE},
    {"IO::MediaModuleLFS", PRIORITY_AFTER, "IO::MediaModule", SU},
    {"IO::MediaModuleLFS", PRIORITY_AFTER, "IO::MediaModule", SD},
    {"screenLoggerModule", PRIORITY_AFTER, "Time", SU},
    {"Graphics::SceneGraphModule", PRIORITY_AFTER, "Display", RSU},
    {"Graphics::SceneGraphModule", PRIORITY_BEFORE, "Display", RSD},
    {"PhysicsModule", PRIORITY_AFTER, "Memory::AllocModule", SU},
    {"HavokModule", PRIORITY_AFTER, "BootStrapModule", SU},
    {"IO::LFDeviceModule", PRIORITY_AFTER, "IO::FileModule", SU},
    {"CoreTasking", PRIORITY_AFTER, "Tasking", SU | SD},
    {"TRCModule", PRIORITY_AFTER, "IO::PadModule", UP},
    {"TRCModule", PRIORITY_AFTER, "IO::ConsolePadDeviceModule", UP},
    {"TRCModule", PRIORITY_BEFORE, "ScaleformModule", UP},
    {"EntityModule", PRIORITY_AFTER, "WorldModule", SU},
    {"EngineJQModule", PRIORITY_AFTER, "Display", SU},
    {"EngineJQModule", PRIORITY_AFTER, "TRCModule", UP},
    {"EngineJQModule", PRIORITY_BEFORE, "CinematicModule", UP},
    {"EngineJQModule", PRIORITY_AFTER, "Memory::AllocModule", SU},
};

using Ranks = std::vector<std::vector<std::string>>;
// One event in one phase. The outer vector of ranks is in running order, so joining the inner ones
// gives the exact order of calls.
struct Pass {
  ET event;
  int phase;
  Ranks ranks;
};

// Every pass that is not empty, rank by rank; within a rank in registration order.
const std::vector<Pass>& ExpectedPasses() {
  // The longest chain decides a rank. In Startup phase 0, IO::MediaModule is at 0, MSTQueryModule
  // at 1, BootStrapModule at 2, DomainModule at 3 and CoordinatorModule at 4. BootStrapModule also
  // directly follows DynaMemModule, which is at 0, yet it stands at 2 because of MSTQueryModule.
  // After changing a mask or a relation, work the ranks of the touched passes out again in this
  // way.
  static const std::vector<Pass> passes = {
      {ET::Startup, 0,
       {{"DynaMemModule", "BasicColorModule", "Graphics::RenderModule", "IO::FileModule", "IO::MediaModule",
         "IO::FriendListModule", "IO::FriendMessageModule", "IO::VirtualKeyboardModule", "IO::PadModule",
         "Graphics::SceneGraphModule", "MathModule", "Memory::AllocModule", "Tasking", "Time", "TRCModule", "Font",
         "UtilModule", "EntityMgrModule", "WorldModule", "GlobalsModule", "LosCache"},
        {"MSTQueryModule", "LSPoolModule", "Scene", "IO::ConsolePadDeviceModule", "IO::MediaModuleLFS",
         "screenLoggerModule", "PhysicsModule", "IO::LFDeviceModule", "CoreTasking", "EntityModule", "EngineJQModule"},
        {"BootStrapModule", "Builder"},
        {"DomainModule"},
        {"CoordinatorModule"}}},
      {ET::Startup, 1, {{"IO::FileModule", "IO::MediaModule", "IO::PadModule", "Tasking"}, {"BootStrapModule"}, {"HavokModule"}}},
      {ET::Startup, 2, {{"SpeechRecognitionModule", "ScaleformModule", "CinematicModule", "EngineJQModule"}}},
      {ET::Shutdown, 0,
       {{"LSPoolModule", "CoordinatorModule", "Graphics::RenderModule", "Scene", "IO::ConsolePadDeviceModule",
         "IO::FileModule", "IO::FriendListModule", "IO::FriendMessageModule", "IO::NetworkModule",
         "IO::VirtualKeyboardModule", "IO::PadModule", "PhysicsModule", "Memory::AllocModule", "Tasking", "Font",
         "UtilModule", "EntityMgrModule", "WorldModule", "GlobalsModule"},
        {"DomainModule", "Builder", "Graphics::SceneGraphModule", "CoreTasking"},
        {"BootStrapModule"},
        {"MSTQueryModule"},
        {"IO::MediaModule"},
        {"IO::MediaModuleLFS"}}},
      {ET::Shutdown, 1, {{"HavokModule"}}},
      {ET::Shutdown, 2, {{"SpeechRecognitionModule", "CinematicModule", "EngineJQModule", "SoundModule"}}},
      {ET::Shutdown, 3, {{"DynaMemModule"}}},
      {ET::StepBegin, 0, {{"IO::ConsolePadDeviceModule", "Graphics::SceneGraphModule", "Font"}, {"IO::PadModule"}}},
      {ET::StepEnd, 0, {{"IO::ConsolePadDeviceModule", "Graphics::SceneGraphModule", "Font", "WorldModule"}}},
      {ET::StepEnd, 2, {{"EngineJQModule"}}},
      {ET::FinalStepEnd, 0, {{"IO::PadModule", "Font"}}},
      {ET::FirstUpdate, 0, {{"DynaMemModule", "CoordinatorModule", "Memory::AllocModule", "Font"}}},
      {ET::FirstUpdate, 2, {{"EngineJQModule"}}},
      {ET::Update, 0,
       {{"DomainModule", "MSTQueryModule", "LSPoolModule", "DynaMemModule", "CoordinatorModule", "Graphics::RenderModule",
         "IO::FriendListModule", "IO::FriendMessageModule", "IO::NetworkModule", "IO::VirtualKeyboardModule",
         "VideoCameraModule", "IO::PadModule", "screenLoggerModule", "Graphics::SceneGraphModule", "CoreTasking",
         "WorldModule"}}},
      {ET::Update, 2, {{"SpeechRecognitionModule", "TRCModule", "SoundModule"}, {"EngineJQModule"}, {"CinematicModule"}}},
      {ET::Update, 3, {{"ScaleformModule"}}},
      {ET::RenderStartup, 0,
       {{"Display"}, {"BuildMemory", "Graphics::SceneGraphModule"}, {"Graphics::RenderStateModule"}, {"Sampler"}}},
      {ET::RenderStartup, 2, {{"ScaleformModule", "EngineJQModule", "SoundModule"}}},
      {ET::RenderShutdown, 0, {{"BuildMemory", "Graphics::SceneGraphModule"}, {"Display"}}},
      {ET::RenderShutdown, 2, {{"EngineJQModule"}}},
      {ET::RenderFrameBegin, 0, {{"BuildMemory", "Sampler", "Graphics::SceneGraphModule"}}},
      {ET::RenderFrameEnd, 0, {{"BuildMemory", "Graphics::SceneGraphModule"}}},
      {ET::ThreadStart, 0, {{"GlobalsModule"}}},
      {ET::ThreadStop, 0, {{"GlobalsModule"}}},
      {ET::SwapUpdate, 2, {{"ScaleformModule"}}},
      {ET::SwapRender, 0, {{"HomeMenuModule"}}},
  };
  return passes;
}

// Turns a binding into plain names. The borders between ranks are lost here, so a comparison sees
// the order but not the rank numbers.
std::vector<std::string> BindingNames(ET e, int phase) {
  int count = 0;
  Module* const* mods = ModuleManager::GetBinding(e, phase, count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(mods[i]->GetName());
  return names;
}

class ModuleOrder : public ::testing::Test {
 protected:
  // ModuleManager::Create takes its working memory from the calling thread's scratch stack, so the
  // stack has to be there before a test body runs.
  void SetUp() override { Memory::CreateThreadStack(256 * 1024); }
  void TearDown() override { Memory::DestroyThreadStack(); }

  // Declares the system's 49 modules with their relations and registers them.
  void DeclareSystemModules() {
    // All modules are added before the first relation, because a relation needs the address of its
    // associate, which may stand further down: the first entry ties DomainModule to
    // BootStrapModule, the row after it.
    for (const Decl& d : kModules) scope.Add(d.name, d.mask[0], d.mask[1], d.mask[2], d.mask[3]);
    for (const Rel& r : kRelations) scope.Get(r.module).Relate(r.order, &scope.Get(r.associate), r.events);
  }

  // Owns the declared modules and the log of their calls. As a member it is fresh for each test,
  // and it is destroyed only after TearDown has run.
  ModuleListScope scope;
};

TEST_F(ModuleOrder, SystemModulesRankAsDeclared) {
  DeclareSystemModules();
  ModuleManager::Create();

  int count = 0;
  Module* const* all = ModuleManager::GetModules(count);
  ASSERT_EQ(count, 49);
  EXPECT_STREQ(all[0]->GetName(), "SoundModule");  // newest registration first
  EXPECT_STREQ(all[48]->GetName(), "DomainModule");

  // Pointers into the table are enough here, because ExpectedPasses returns a static vector that
  // is never changed.
  std::map<int, const Pass*> expected;
  for (const Pass& p : ExpectedPasses()) expected[Module::BindingIndex(p.event, p.phase)] = &p;

  // Walks all pairs of event and phase, not just those in the table. For a pair without an entry
  // want stays empty, so a module that turns up in a pass where it does not belong fails the test
  // as well.
  for (int e = 0; e < Module::kEventCount; ++e) {
    for (int phase = 0; phase < Module::kPhaseCount; ++phase) {
      ET event = static_cast<ET>(e);
      std::vector<std::string> got = BindingNames(event, phase);
      auto it = expected.find(Module::BindingIndex(event, phase));
      std::vector<std::string> want;
      if (it != expected.end())
        for (const auto& rank : it->second->ranks) want.insert(want.end(), rank.begin(), rank.end());
      EXPECT_EQ(got, want) << Module::EventName(event) << " phase " << phase;
      // Each module knows its position.
      for (int i = 0; i < static_cast<int>(got.size()); ++i)
        EXPECT_EQ(scope.Get(got[i].c_str()).GetBindingIndex(event, phase), i);
    }
  }
  // The index is -1 for a module outside the pass: System::GameWindowModule has empty masks, and
  // Time handles Startup but not Shutdown.
  EXPECT_EQ(scope.Get("System::GameWindowModule").GetBindingIndex(ET::Startup, 0), -1);
  EXPECT_EQ(scope.Get("Time").GetBindingIndex(ET::Shutdown, 0), -1);
}

TEST_F(ModuleOrder, ShutdownRunsInItsOwnOrderNotReversed) {
  DeclareSystemModules();
  ModuleManager::Create();
  ModuleManager::Shutdown();
  std::vector<std::string> want;
  // The table lists the Shutdown passes by rising phase, so joining them gives the whole log, from
  // LSPoolModule/Shutdown/0 to DynaMemModule/Shutdown/3. A reversed Startup would begin with phase
  // 2 instead.
  for (const Pass& p : ExpectedPasses()) {
    if (p.event != ET::Shutdown) continue;
    for (const auto& rank : p.ranks)
      for (const auto& n : rank) want.push_back(n + "/Shutdown/" + std::to_string(p.phase));
  }
  EXPECT_EQ(scope.Calls(), want);
  // The media module stops after everything that reads through it.
  auto pos = [&](const char* n) { return std::find(want.begin(), want.end(), std::string(n) + "/Shutdown/0") - want.begin(); };
  EXPECT_LT(pos("BootStrapModule"), pos("IO::MediaModule"));
  EXPECT_LT(pos("IO::MediaModule"), pos("IO::MediaModuleLFS"));
}

TEST_F(ModuleOrder, DispatchRunsEveryPhaseAndSkipsDisabledModules) {
  DeclareSystemModules();
  ModuleManager::Create();
  // Disabled after Create, when the order is already fixed, so the dispatch itself has to look at
  // the flag. BootStrapModule starts in phases 0 and 1 and must be missing from both.
  scope.Get("Time").Disable();
  scope.Get("BootStrapModule").Disable();
  ModuleManager::Startup();

  std::vector<std::string> want;
  for (const Pass& p : ExpectedPasses()) {
    if (p.event != ET::Startup) continue;
    for (const auto& rank : p.ranks)
      for (const auto& n : rank)
        if (n != "Time" && n != "BootStrapModule") want.push_back(n + "/Startup/" + std::to_string(p.phase));
  }
  EXPECT_EQ(scope.Calls(), want);
  // Disabled modules keep their place.
  EXPECT_EQ(scope.Get("Time").GetBindingIndex(ET::Startup, 0), 13);
  EXPECT_EQ(BindingNames(ET::Startup, 0)[13], "Time");

  // Emptied so that the positions checked below count from the first Update call.
  scope.ClearCalls();
  scope.Get("Time").Enable();
  ModuleManager::Update();
  ModuleManager::RenderStartup();
  ModuleManager::SwapRender();
  std::vector<std::string> calls = scope.Calls();
  EXPECT_EQ(calls.front(), "DomainModule/Update/0");
  // Update has 16 modules in phase 0, at 0 to 15, and none in phase 1, so 16 is the first of phase
  // 2. That phase has five, up to 20, phase 3 has one at 21, and RenderStartup begins at 22.
  EXPECT_EQ(calls[16], "SpeechRecognitionModule/Update/2");
  EXPECT_EQ(calls[21], "ScaleformModule/Update/3");
  EXPECT_EQ(calls[22], "Display/RenderStartup/0");
  EXPECT_EQ(calls.back(), "HomeMenuModule/SwapRender/0");
}

TEST_F(ModuleOrder, RelationsCountOnlyWithinOnePass) {
  struct Case {
    const char* what;
    std::vector<std::string> expectStartup0;
  };
  // A before B before C, D unrelated; E after X, where X starts only in phase 1;
  // F after A for Startup and Update (one relation, two events); G after a
  // module that is not registered.
  scope.Add("A", SU | UP);
  scope.Add("B", SU);
  scope.Add("C", SU);
  scope.Add("D", SU);
  scope.Add("E", SU);
  scope.Add("X", 0, SU);
  scope.Add("F", SU | UP);
  scope.Add("G", SU);
  // Constructed but never added to the scope, so the manager does not know it. A relation to it
  // has to be ignored, just like the one to a null associate.
  static DeclaredModule unregistered;
  scope.Get("B").Relate(PRIORITY_AFTER, &scope.Get("A"), SU);
  scope.Get("B").Relate(PRIORITY_BEFORE, &scope.Get("C"), SU);
  scope.Get("E").Relate(PRIORITY_AFTER, &scope.Get("X"), SU);
  scope.Get("F").Relate(PRIORITY_BEFORE, &scope.Get("A"), SU | UP);
  scope.Get("G").Relate(PRIORITY_BEFORE, &unregistered, SU);
  scope.Get("G").Relate(PRIORITY_BEFORE, nullptr, SU);
  ModuleManager::Create();
  // D, E, F and G have nothing before them in this pass and keep their registration order at rank
  // 0. F pushes A to rank 1, and with it B to 2 and C to 3. E is not held back, because X starts
  // in another phase.
  EXPECT_EQ(BindingNames(ET::Startup, 0), (std::vector<std::string>{"D", "E", "F", "G", "A", "B", "C"}));
  EXPECT_EQ(BindingNames(ET::Startup, 1), (std::vector<std::string>{"X"}));
  // A was registered before F, so this order can only come from the relation, whose second event
  // is Update.
  EXPECT_EQ(BindingNames(ET::Update, 0), (std::vector<std::string>{"F", "A"}));
}

TEST_F(ModuleOrder, EmptyRegistrationGivesEmptyOrders) {
  ModuleManager::Create();
  // Starts at -1, so that 0 afterwards shows that the call has written it.
  int count = -1;
  EXPECT_EQ(ModuleManager::GetModules(count), nullptr);
  EXPECT_EQ(count, 0);
  for (int j = 0; j < Module::kBindingCount; ++j) {
    // Takes a flat number apart into event and phase, with four phases to an event: 6 means event
    // 1, phase 2.
    ModuleManager::GetBinding(static_cast<ET>(j / 4), j % 4, count);
    EXPECT_EQ(count, 0);
  }
  // With nothing registered, a dispatch has to run through and return.
  ModuleManager::Startup();
  ModuleManager::Shutdown();
}

TEST_F(ModuleOrder, CycleIsReportedWithNamesAndStops) {
  scope.Add("Free", SU);
  scope.Add("A", SU);
  scope.Add("B", SU);
  scope.Add("C", SU);
  // The relations mix before and after, but together they form one ring: A before B, B before C,
  // and C before A. Free lies outside it and must not appear in the message.
  scope.Get("A").Relate(PRIORITY_BEFORE, &scope.Get("B"), SU);
  scope.Get("C").Relate(PRIORITY_AFTER, &scope.Get("B"), SU);
  scope.Get("A").Relate(PRIORITY_AFTER, &scope.Get("C"), SU);
  EXPECT_SYSTEM_STOP(ModuleManager::Create(),
                     "module order of Startup, phase 0: the relations form a cycle: \"A\" before \"B\" before \"C\" before \"A\"");
  // A cycle in one event only: the same modules are fine elsewhere.
  ModuleManager::Destroy();
}

TEST_F(ModuleOrder, WorkingMemoryComesFromTheScratchStackAndIsReleased) {
  DeclareSystemModules();
  // The finished order outlives Create, but its working memory must not. An equal size afterwards
  // means that everything taken from the stack was given back.
  int before = Memory::GetThreadStackAllocator()->Size();
  ModuleManager::Create();
  EXPECT_EQ(Memory::GetThreadStackAllocator()->Size(), before);
  // Swaps the fixture's stack for one of 0 bytes. TearDown then destroys this one, so creating and
  // destroying stay paired.
  Memory::DestroyThreadStack();
  Memory::CreateThreadStack(0);  // a thread with no scratch stack cannot build the order
  EXPECT_SYSTEM_STOP(ModuleManager::Create(), "no scratch stack room");
}

// --- The engine's own registered modules ---------------------------------------------

TEST(EngineModules, AreRegisteredWithTheirEvents) {
  // These masks equal the rows of the same names in kModules, which ties that table to the real
  // modules. A change to a module's events has to be made in both places.
  const Decl wants[] = {
      {"Memory::AllocModule", {SU | SD | FU, 0, 0, 0}},
      {"Tasking", {SU | SD, SU, 0, 0}},
      {"CoreTasking", {SU | SD | UP, 0, 0, 0}},
      {"Time", {SU, 0, 0, 0}},
      {"Font", {SU | SD | SB | SE | FSE | FU, 0, 0, 0}},
  };
  for (const Decl& w : wants) {
    Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    EXPECT_STREQ(m->GetName(), w.name);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m->events.stage[p], w.mask[p]) << w.name << " phase " << p;
    EXPECT_TRUE(m->IsEnabled());
    EXPECT_EQ(m->contextFlags, 0);
  }
  int count = 0;
  const System::RelativePriority* rel = System::ModuleRegistrator::Find("CoreTasking")->GetPriority(count);
  // Must hold before rel[0] is read. The single entry is the same as the one for CoreTasking in
  // kRelations.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rel[0].order, PRIORITY_AFTER);
  EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find("Tasking"));
  EXPECT_EQ(rel[0].events, SU | SD);
}

TEST(EngineModules, StartAndStopTheirServices) {
  // The manager below builds its order on this thread and needs the scratch stack for it.
  Memory::CreateThreadStack(64 * 1024);
  {
    // Only the engine modules of this area, in the order the program registers them.
    ModuleListScope scope;
    for (const char* n : {"Memory::AllocModule", "CoreTasking", "Tasking", "Time"}) scope.AddExisting(n);
    ModuleManager::Create();
    // CoreTasking is registered ahead of Tasking and Time, so by registration order alone Time
    // would be last. Its place at the end comes from its relation to Tasking.
    EXPECT_EQ(BindingNames(ET::Startup, 0).back(), "CoreTasking");

    // Clears the time state first, so that the value of secondsPerTick checked below is the work
    // of this Startup.
    System::TimePrivate::Reset();
    ModuleManager::Startup();
    EXPECT_NE(Memory::updateFrameAllocator.buffer, nullptr);
    EXPECT_EQ(Memory::updateFrameAllocator.bufferSize, Memory::kUpdateFrameSize);
    // The console's timer runs at a quarter of the bus clock, so one tick lasts 4 / OS_BUS_CLOCK
    // seconds.
    EXPECT_DOUBLE_EQ(System::TimePrivate::secondsPerTick, 1.0 / (OS_BUS_CLOCK / 4));

    // A job processor listed before phase 1 of Startup would be started there;
    // one listed now is stopped at Shutdown only if it runs.
    System::CoreJobProcessor jobs;
    ASSERT_TRUE(jobs.Create("Jobs", 2, System::TP_NORMAL));
    EXPECT_TRUE(System::AddJobProcessor(&jobs));
    EXPECT_EQ(System::GetJobProcessorCount(), 1);
    // Started by hand, because phase 1 of Startup, which starts the listed processors, is already
    // over.
    jobs.Start();
    EXPECT_TRUE(jobs.IsRunning());

    // Has to stop the running processor, empty the list and give the update-frame buffer back; the
    // checks below take these one by one.
    ModuleManager::Shutdown();
    EXPECT_FALSE(jobs.IsRunning());
    EXPECT_TRUE(jobs.IsDone());
    EXPECT_EQ(System::GetJobProcessorCount(), 0);
    EXPECT_FALSE(System::AddJobProcessor(&jobs));  // no list after Shutdown
    EXPECT_EQ(Memory::updateFrameAllocator.buffer, nullptr);
    System::TimePrivate::Reset();
  }
  // Comes after the inner block, so the module scope ends while the scratch stack still exists.
  Memory::DestroyThreadStack();
}

TEST(EngineModules, TaskingStartsListedProcessorsInPhaseOne) {
  Module* tasking = System::ModuleRegistrator::Find("Tasking");
  // Calls the handlers directly, phase by phase, without the manager. Phase 0 must come first,
  // because processors can be listed only after it.
  tasking->Startup(0);
  System::CoreJobProcessor a, b;
  ASSERT_TRUE(a.Create("JobsA", 1, System::TP_LOWEST));
  ASSERT_TRUE(b.Create("JobsB", 3, System::TP_HIGHEST));
  EXPECT_TRUE(System::AddJobProcessor(&a));
  EXPECT_TRUE(System::AddJobProcessor(&b));
  // Starts what is on the list at this moment. Processors added later, like the next ones, are not
  // started by it.
  tasking->Startup(1);
  EXPECT_TRUE(a.IsRunning());
  EXPECT_TRUE(b.IsRunning());
  System::CoreJobProcessor c, d, e;
  EXPECT_TRUE(System::AddJobProcessor(&c));
  EXPECT_TRUE(System::AddJobProcessor(&d));
  // Running processors keep their places, so a and b take two, c and d the other two, and e is
  // refused.
  EXPECT_FALSE(System::AddJobProcessor(&e));  // capacity 4
  // The list also holds c and d here, which were never created or started, so stopping has to cope
  // with entries that do not run.
  tasking->Shutdown(0);
  EXPECT_FALSE(a.IsRunning());
  EXPECT_FALSE(b.IsRunning());
}

}  // namespace
