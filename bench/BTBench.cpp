// One update of 20 behaviour clients, each running a tree of 50 nodes (a
// parallel over 49 actions that keep running, so every task is stepped each
// frame), against the baseline of the same 1,000 tasks' Execute called
// directly, in one run. The update adds the scheduler's passes, its entry
// bookkeeping and the interpreter's close of released tasks.
#include "Core/x/xMemMgr.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAction.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNode.h"
#include "bench/PairedTiming.h"
#include "tools/BehaviorTreeWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kClients = 20;
constexpr int kLeaves = 49;  // and the parallel: 50 nodes
constexpr u32 kBusyType = 0x7E57B001;

// An action that keeps running, counting its updates.
class BusyAction : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override { return kBusyType; }
  eTaskState Update(float) override {
    ++updates;
    return eTaskState_Running;
  }
  u32 updates = 0;
};

class BenchClient : public zBTClient {
 public:
  BenchClient() {
    actionBuilder = &actions;
    conditionBuilder = &conditions;
    SetupInterpreter();
    interpreter.client = this;
    blackboard.Init(kBlackboardSize);
    interpreter.Prepare();
  }
  ~BenchClient() override { Exit(); }
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3&, bool) override { return 0.0f; }

  zBTActionBuilder actions{this};
  zBTConditionBuilder conditions{this};
};

struct World {
  World() {
    Util::RTTID_TableInit();
    Memory::CreateThreadStack(256 * 1024);
    xMemInit();
    level = xMemPushBase();
    zBTFactory::SceneInit();
    zBTActionBuilder::RegisterType(kBusyType, &zBTCreateAction<BusyAction>);
    Tools::BehaviorTreeWriter w(0x5000);
    w.Parallel(1, 0, 1, 1).Link(0, 1);
    for (int i = 0; i < kLeaves; ++i) w.Action(10 + i, i, kBusyType, {}).Link(1, 10 + i);
    blob = w.Finish();
    Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size()));
    tree = zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
    for (int c = 0; c < kClients; ++c) {
      clients.push_back(std::make_unique<BenchClient>());
      clients.back()->interpreter.Open(tree->root, nullptr);
      clients.back()->Update(kDt);  // the leaves open in the first update
    }
    for (auto& c : clients) {
      for (zScheduler::Entry* e : c->interpreter.scheduler.entries) tasks.push_back(e->task);
    }
  }
  ~World() {
    clients.clear();
    zBTActionBuilder::UnregisterType(kBusyType);
    zBTFactory::SceneExit();
    xMemPopBase(level);
    xMemExit();
    Memory::DestroyThreadStack();
  }

  int level = 0;
  std::vector<u8> blob;
  zBT* tree = nullptr;
  std::vector<std::unique_ptr<BenchClient>> clients;
  std::vector<zSchedulerTask*> tasks;
};

void BM_UpdateTwentyClients(benchmark::State& state) {
  World world;
  if (world.tasks.size() != static_cast<size_t>(kClients * (kLeaves + 1))) {
    state.SkipWithError("the trees did not open every task");
    return;
  }
  Bench::RunPaired(
      state, kClients,
      [&] {
        for (auto& c : world.clients) c->Update(kDt);
      },
      [&] {
        for (zSchedulerTask* t : world.tasks) benchmark::DoNotOptimize(t->Execute(kDt));
      });
}
BENCHMARK(BM_UpdateTwentyClients)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
