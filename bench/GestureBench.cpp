// One frame of gesture recognition with 16 registrations (four pieces of
// four quick gestures each: swings, an orientation hold, a roll and a
// delay, on a remote whose tilt keeps turning), against the baseline of
// the same 16 instance updates called directly, in one run. The frame adds
// the controller-slot choice, the candidates' look-up by uid, the best
// score and the timers restarted by a match.
#include "Core/x/xMemMgr.h"
#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/Reference.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "tests/Support/ScenePlayers.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A remote turning about its long axis and tilting back and forth, swinging
// now and then.
class TurningRemote : public zPlayerInputAI {
 public:
  void Advance() { ++frame_; }
  xVec3 GetTiltAxisAccel(Vuva::ePad, int, PadType) override {
    const float a = 0.05f * static_cast<float>(frame_);
    return {std::sin(a), -std::cos(a) * std::cos(0.3f * a), std::sin(0.3f * a)};
  }
  xVec3 GetSwing3D(Vuva::ePad, int& stability) override {
    stability = frame_ % 40;
    return {0.0f, 0.0f, -1.0f};
  }

 private:
  int frame_ = 0;
};

// The scene's one player, reading the turning remote.
struct OnePlayer {
  TurningRemote remote;
  TestSupport::StandingPlayer body;
  TestSupport::ScenePlayers scene;
};

Domains::MemCallbacks gBlobCallbacks;

// The blob as a loaded asset of the type, activated.
World::EntityHandleBase* Load(u64 uid, const char* type, const std::vector<u8>& blob) {
  const int n = static_cast<int>(blob.size());
  Domains::MemHandle* m = Domains::DynaMem::Acquire(n, -1, &gBlobCallbacks, Domains::MEMVOL_IDX_MAIN);
  std::memcpy(m->Data(), blob.data(), blob.size());
  Domains::BlobAddArg arg{Tools::TypeHash(type), n, m, 0, 1, 0, nullptr};
  World::EntityHandleBase* h = nullptr;
  Domains::BlobGlob::InsertBlobloid(uid, &arg, 0x4, &h);
  h->Activate(Util::Referrer());
  return h;
}

void Base(Tools::SchemaWriter::Node base, u64 uid, const char* type) {
  base.SetU64("id", uid).Set("baseType", static_cast<double>(Tools::TypeHash(type))).Set("baseFlags", 1);
}

void QuickGesture(u64 uid, Vuva::eGestureType type, const std::function<void(Tools::SchemaWriter::Node)>& write) {
  Tools::SchemaWriter w(Vuva::kQuickGestureRecord);
  auto root = w.Root();
  Base(root.Embed("base"), uid, "QuickGesture");
  root.Set("type", type);
  write(root);
  Load(uid, "QuickGesture", w.Finish());
}

// The scene: 4 pieces of 4 registrations each, every piece a candidate.
struct Scene {
  Scene() {
    Util::RTTID_TableInit();
    Domains::dynaMemModule.Startup(0);
    World::entityMgrModule.Startup(0);
    xMemInit();
    xMemPushBase();
    players.scene.Add(players.body, 0, &players.remote);
    zGestureRecognizer::GetInstance()->SceneInit();
    zGesturePiece::SceneInit();

    QuickGesture(0x101, Vuva::eGestureType_SWING, [](auto r) {
      r.Embed("u.swing").Set("Direction", -1, 2).Set("Tolerance", 40);
    });
    QuickGesture(0x102, Vuva::eGestureType_ORIENTATION, [](auto r) {
      r.Embed("u.orientation").Set("GoalStart", 30).Set("GoalEnd", 80).Set("HoldTime", 0.5).Set("WaitForSettle", 1);
    });
    QuickGesture(0x103, Vuva::eGestureType_ORIENTATIONROLL, [](auto r) {
      r.Embed("u.orientationRoll").Set("RollAngleOffset", 45).Set("HoldTime", 0.2);
    });
    QuickGesture(0x104, Vuva::eGestureType_TIMER, [](auto r) { r.Embed("u.timer").Set("Delay", 2.0); });

    Tools::SchemaWriter group(Vuva::kGesturePieceGroupRecord);
    auto members = group.Root().Point("GesturePieces", 4);
    for (int p = 0; p < 4; ++p) {
      const u64 uid = 0x200 + 0x10 * p;
      Tools::SchemaWriter w(Vuva::kGesturePieceRecord);
      auto root = w.Root();
      Base(root.Embed("base"), uid, "GesturePiece");
      auto entries = root.Point("ForWii", 4);
      for (int e = 0; e < 4; ++e) {
        entries[e].SetU64("quickGesture", 0x101 + e).Set("controllerSlot", (p + e) % 2).Set("mirrored", p & 1);
      }
      auto* piece = static_cast<zGesturePiece*>(Load(uid, "GesturePiece", w.Finish())->GetEntity());
      piece->Setup();
      pieces.push_back(piece);
      members[p].SetU64("object", uid);
    }
    const World::EntityHandleBase* h = Load(0x300, "GesturePieceGroup", group.Finish());
    zGesturePiece::ActivateGesturePiecesFromGroup(static_cast<const Vuva::GesturePieceGroup*>(h->BlobData()), 0x300);
    for (zGesturePiece* piece : pieces) piece->isCandidate[0] = true;
  }

  OnePlayer players;
  std::vector<zGesturePiece*> pieces;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_RecognizerFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  zGestureRecognizer* r = zGestureRecognizer::GetInstance();
  if (r->QuickGestureCount() != 16) state.SkipWithError("not 16 registrations");
  int matches = 0;
  for (auto _ : state) {
    scene.players.remote.Advance();
    r->Reset();
    r->RecognizeContinuous(kDt, 0);
    matches += r->MatchedGesture(0) != 0;
  }
  state.counters["matched frames"] = static_cast<double>(matches);
  state.SetItemsProcessed(state.iterations() * 16);
}

// The baseline: the same 16 updates without the frame around them.
void BM_InstanceUpdatesAlone(benchmark::State& state) {
  Scene& scene = TheScene();
  zPlayerInput* remote = &scene.players.remote;
  for (auto _ : state) {
    scene.players.remote.Advance();
    for (zGesturePiece* piece : scene.pieces) {
      for (int e = 0; e < piece->modelCount; ++e) {
        float score = 0.0f;
        benchmark::DoNotOptimize(piece->quickGestures[e].Update(kDt, false, remote, Vuva::ePad_Primary, remote,
                                                                Vuva::ePad_Secondary, score, 0));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 16);
}

BENCHMARK(BM_RecognizerFrame);
BENCHMARK(BM_InstanceUpdatesAlone);

}  // namespace

BENCHMARK_MAIN();
