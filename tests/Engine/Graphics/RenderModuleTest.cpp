// The render half of a step: its events under the render-loop lock, in
// order, and the render phase seen by each.
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderModule.h"

#include "Engine/Graphics/Movie.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Multithread.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OS.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using System::Module;

// Notes can come from two threads, the one taking the step and the Holder's, so each push is made
// under this mutex. The tests read gLog without it, after the second thread has stopped.
std::mutex gLogLock;
std::vector<std::string> gLog;

// "locked" means that the calling thread itself owns the render-loop lock. A lock held by another
// thread reads as "unlocked". The ownership is sampled before gLogLock is taken, so waiting for
// the log does not change the answer.
void Note(const std::string& what) {
  const System::CriticalSection& cs = Graphics::renderThreadCriticalSection;
  const bool held = cs.GetOwner() == OSGetCurrentThread() && cs.GetRefCount() > 0;
  std::lock_guard<std::mutex> g(gLogLock);
  gLog.push_back(what + (held ? " locked" : " unlocked") + (Graphics::IsRenderThread() ? " render" : " update"));
}

// SetUp sets one event bit for each override here, so the two lists must be kept in step.
struct Probe : Module {
  void SwapUpdate(int) override { Note("SwapUpdate"); }
  void RenderFrameBegin(int) override { Note("RenderFrameBegin"); }
  void RenderFrameEnd(int) override {
    // The display's frame start has run by now.
    Platform::GX::Frame f = Platform::GX::CurrentFrame();
    // The count goes into the text so that one comparison of the log checks both the event order
    // and the display's work: "invalidated=1" means exactly one texture invalidate was recorded
    // before this event.
    Note(std::string("RenderFrameEnd invalidated=") +
         std::to_string(Platform::GX::CountCalls(f, Platform::GX::CallId::GXInvalidateTexAll)));
  }
  // A movie stopped in the render half: its notice reaches the update side
  // at the end of the half.
  void SwapRender(int) override {
    Note("SwapRender");
    // Writes the render side's list directly, slot first and then the count, as if one movie had
    // stopped. The order test then looks for dispatcher 0x1234 on the update side.
    Graphics::rg_movieStopList[0] = Graphics::MovieStopEvent{0x1234, 7, 50};
    Graphics::rg_movieStopCount = 1;
  }
  void RenderStartup(int) override { Note("RenderStartup"); }
  void RenderShutdown(int) override { Note("RenderShutdown"); }
};

class RenderHalfTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    // The startup and shutdown bits are set too, so a frame step that raised those events by
    // mistake would show up in the log.
    probe.events.stage[0] = Module::EventBit(Module::EventType::SwapUpdate) |
                            Module::EventBit(Module::EventType::RenderFrameBegin) |
                            Module::EventBit(Module::EventType::RenderFrameEnd) |
                            Module::EventBit(Module::EventType::SwapRender) |
                            Module::EventBit(Module::EventType::RenderStartup) |
                            Module::EventBit(Module::EventType::RenderShutdown);
    // The registrator is made before Create, the same order the lock test keeps when it rebuilds
    // the manager with a second module.
    reg = std::make_unique<System::ModuleRegistrator>(&probe, "Probe");
    System::ModuleManager::Create();
    // gLog is global and outlives each fixture, so entries from an earlier test or from the setup
    // must go before the test body starts.
    gLog.clear();
  }
  void TearDown() override {
    // Both counts are globals. Zeroing them keeps Probe's made-up stop notice from being seen by a
    // later test.
    Graphics::rg_movieStopCount = Graphics::ug_movieStopCount = 0;
    TestSupport::StopDisplay();
  }

  // Members are destroyed in reverse order: the registrator goes first, then the probe it points
  // to, and the list scope last. Reordering these fields would break that.
  TestSupport::ModuleListScope scope;
  Probe probe;
  std::unique_ptr<System::ModuleRegistrator> reg;
};

TEST_F(RenderHalfTest, EventsRunInOrderUnderTheLockAndInTheRenderPhase) {
  Graphics::FrameStepBegin();
  Graphics::FrameStepEnd();
  // The whole vector is compared, so a missing, extra or moved event fails. RenderFrameBegin comes
  // from FrameStepBegin and the rest from FrameStepEnd, where the lock is taken between SwapUpdate
  // and RenderFrameEnd.
  EXPECT_EQ(gLog, (std::vector<std::string>{
                      "RenderFrameBegin unlocked render",
                      "SwapUpdate unlocked update",
                      "RenderFrameEnd invalidated=1 locked render",
                      "SwapRender locked render",
                  }));
  // The one notice that Probe stored in SwapRender has moved across: the render list is empty
  // again and the update list holds it.
  EXPECT_EQ(Graphics::rg_movieStopCount, 0);
  ASSERT_EQ(Graphics::ug_movieStopCount, 1);
  EXPECT_EQ(Graphics::ug_movieStopList[0].dispatcherID, 0x1234u);
  gLog.clear();
  // No step runs between start and stop, so only the two lifetime events may appear, both without
  // the lock. Afterwards the caller must be back in the update phase with no hold on the lock left
  // over.
  Graphics::StartRenderThread();
  Graphics::StopRenderThread();
  EXPECT_EQ(gLog, (std::vector<std::string>{"RenderStartup unlocked render", "RenderShutdown unlocked render"}));
  EXPECT_TRUE(Graphics::IsUpdateThread());
  EXPECT_EQ(Graphics::renderThreadCriticalSection.GetRefCount(), 0);
}

// Another thread that holds the lock when the step reaches it keeps the
// step waiting until it lets go; the step then goes on unchanged.
TEST_F(RenderHalfTest, AThreadHoldingTheLockHoldsTheStepBack) {
  // Two signals fix the interleaving: "locked" tells the test that the holder has the lock, and
  // "stepAtLock" tells the holder that the step has come as far as SwapUpdate.
  System::SyncEvent locked, stepAtLock;
  locked.Create();
  stepAtLock.Create();
  struct Holder : System::Thread::Runnable {
    System::SyncEvent* locked;
    System::SyncEvent* stepAtLock;
    void Run() override {
      Graphics::RenderLoopEnterCS();
      locked->Signal();
      stepAtLock->Wait();  // the step is at the lock (or about to be)
      // Noted before the exit, while the lock is still held, so nothing from the render half can
      // get into the log ahead of it.
      Note("Holder lets go");
      Graphics::RenderLoopExitCS();
    }
  } holder;
  holder.locked = &locked;
  holder.stepAtLock = &stepAtLock;
  System::Thread t;
  ASSERT_TRUE(t.Create("Holder", 0, 0, 0, 0, System::TP_NORMAL));
  t.Start(&holder);
  // Without this wait the step could take the lock before the holder does, and the test would no
  // longer show any waiting.
  locked.Wait();
  // Static because a member function of a local class cannot use an automatic variable of the
  // enclosing function.
  static System::SyncEvent* atLock;
  atLock = &stepAtLock;
  // SwapUpdate is the last thing the step does before it takes the lock.
  struct Signaller : Module {
    void SwapUpdate(int) override { atLock->Signal(); }
  } signaller;
  signaller.events.stage[0] = Module::EventBit(Module::EventType::SwapUpdate);
  // The manager is destroyed and created again around the new registration so that Signaller takes
  // part in the step along with Probe.
  System::ModuleManager::Destroy();
  System::ModuleRegistrator sreg(&signaller, "Signaller");
  System::ModuleManager::Create();
  // FrameStepBegin is left out on purpose of order: no RenderFrameBegin is logged, which makes
  // SwapUpdate entry 0.
  Graphics::FrameStepEnd();
  // The thread must have stopped before gLog is read without its mutex, and before the local
  // holder it runs goes out of scope.
  t.WaitForStop();
  t.Destroy();
  // The holder's release comes before anything of the render half.
  ASSERT_GE(gLog.size(), 2u);
  EXPECT_EQ(gLog[0], "SwapUpdate unlocked update");
  EXPECT_EQ(gLog[1], "Holder lets go locked update");  // the holder's own hold
  EXPECT_EQ(gLog[2], "RenderFrameEnd invalidated=1 locked render");
}

}  // namespace

namespace {

// Each mask word is compared whole, so an event bit too many fails just as a missing one does. The
// other three phases are checked as well, and EngineJQModule is the one row with bits outside
// phase 0.
TEST(RendererModules, AreRegisteredWithTheirEventsAndOrder) {
  using ET = Module::EventType;
  auto bit = [](ET e) { return Module::EventBit(e); };
  const struct {
    const char* name;
    u32 mask[4];
  } wants[] = {
      {"Graphics::RenderModule", {0x43, 0, 0, 0}},
      {"Display", {0x180, 0, 0, 0}},
      {"Graphics::SceneGraphModule", {0x7CF, 0, 0, 0}},
      {"Scene", {0x3, 0, 0, 0}},
      {"EngineJQModule", {0x1, 0, 0x1EB, 0}},
      {"Graphics::RenderStateModule", {bit(ET::RenderStartup), 0, 0, 0}},
      {"Sampler", {bit(ET::RenderStartup) | bit(ET::RenderFrameBegin), 0, 0, 0}},
      {"Builder", {bit(ET::Startup) | bit(ET::Shutdown), 0, 0, 0}},
      {"BuildMemory",
       {bit(ET::RenderStartup) | bit(ET::RenderShutdown) | bit(ET::RenderFrameBegin) | bit(ET::RenderFrameEnd), 0, 0,
        0}},
  };
  for (const auto& w : wants) {
    Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m->events.stage[p], w.mask[p]) << w.name << " phase " << p;
  }
  Module* display = System::ModuleRegistrator::Find("Display");
  Module* graph = System::ModuleRegistrator::Find("Graphics::SceneGraphModule");
  int count = 0;
  // GetPriority returns an array and writes its length to count. The length is asserted before any
  // indexing, and the same two variables are reused for each module below.
  const System::RelativePriority* rel = graph->GetPriority(count);
  ASSERT_EQ(count, 2);
  // The pair nests the scene graph inside the display: it starts after the display on
  // RenderStartup and shuts down before it on RenderShutdown.
  EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER);
  EXPECT_EQ(rel[0].associate, display);
  EXPECT_EQ(rel[0].events, bit(ET::RenderStartup));
  EXPECT_EQ(rel[1].order, System::PRIORITY_BEFORE);
  EXPECT_EQ(rel[1].associate, display);
  EXPECT_EQ(rel[1].events, bit(ET::RenderShutdown));
  rel = System::ModuleRegistrator::Find("Scene")->GetPriority(count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rel[0].associate, graph);
  EXPECT_EQ(rel[1].associate, graph);
  rel = System::ModuleRegistrator::Find("Graphics::RenderStateModule")->GetPriority(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER);
  EXPECT_EQ(rel[0].associate, graph);
  rel = System::ModuleRegistrator::Find("BuildMemory")->GetPriority(count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rel[0].associate, display);
  // This closes a chain of relations: the scene graph is tied to the display, the render states
  // come after the scene graph, and Sampler comes after the render states on RenderStartup.
  rel = System::ModuleRegistrator::Find("Sampler")->GetPriority(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER);
  EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find("Graphics::RenderStateModule"));
  EXPECT_EQ(rel[0].events, bit(ET::RenderStartup));
  // The two relations name different modules, CoreTasking for startup and Tasking for shutdown, so
  // they cannot be swapped or merged.
  rel = System::ModuleRegistrator::Find("Builder")->GetPriority(count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find("CoreTasking"));
  EXPECT_EQ(rel[0].events, bit(ET::Startup));
  EXPECT_EQ(rel[1].associate, System::ModuleRegistrator::Find("Tasking"));
  EXPECT_EQ(rel[1].events, bit(ET::Shutdown));
}

TEST(RendererModules, TheSceneGraphModuleKeepsTheMaterialDepotBetweenRenderStartupAndShutdown) {
  Module* graph = System::ModuleRegistrator::Find("Graphics::SceneGraphModule");
  // The depot instance is global. The one found here is put back at the end, because the shutdown
  // under test leaves the pointer null. The events are called directly on the module, without the
  // manager.
  Graphics::MaterialDepot* before = Graphics::MaterialDepot::GetInstance();
  graph->RenderStartup(0);
  Graphics::MaterialDepot* depot = Graphics::MaterialDepot::GetInstance();
  ASSERT_NE(depot, nullptr);
  EXPECT_TRUE(depot->dirty);
  EXPECT_EQ(depot->MaterialCount(), 0);
  graph->RenderShutdown(0);
  EXPECT_EQ(Graphics::MaterialDepot::GetInstance(), nullptr);
  Graphics::MaterialDepot::SetInstance(before);
}

}  // namespace
