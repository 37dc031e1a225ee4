#include "tests/Game/App/FrameTestSupport.h"

#include "Core/x/xModel.h"
#include "Core/x/xTRC.h"
#include "Engine/Math/Vector.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "tests/Support/PlayerTestSupport.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace FrameTest {

namespace {

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A step time in sixtieths of a second.
std::string Sixtieths(float dt) { return Num(std::round(dt * 60.0f * 1000.0f) / 1000.0f); }


// Names by object type, shared between LogUpdates and its hook; SetUp clears them because the
// static outlives each test.
std::map<u32, std::string>& UpdateLog() {
  static std::map<u32, std::string> names;
  return names;
}

}  // namespace

// The range test comes first so the table is never read past its end; a type with no name there
// comes back as its decimal number.
std::string TypeName(u32 type) {
  return type < Util::g_rttidMaxType && Util::g_rttidDataTable[type].tidName ? Util::g_rttidDataTable[type].tidName
                                                                 : std::to_string(type);
}

// --- FrameRecorder ----------------------------------------------------------------------------------

bool FrameRecorder::Has(const std::string& call) const { return Count(call) > 0; }
int FrameRecorder::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}
std::vector<std::string> FrameRecorder::Starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}



// --- Players --------------------------------------------------------------------------------------

void FramePlayer::Update(float dt) {
  if (recorder) recorder->Log("PlayerUpdate " + std::to_string(playerIndex) + " " + Sixtieths(dt));
  StandingPlayer::Update(dt);
}

// Only player 0 gets a viewport and the input; the others hold -1 and null.
FramePlayers::FramePlayers(FrameRecorder& recorder) {
  for (int i = 0; i < 4; ++i) {
    FramePlayer& p = players[i];
    p.recorder = &recorder;
    p.playerIndex = i;
    p.viewportIndex = i == 0 ? 0 : -1;
    p.playerInput = i == 0 ? &input : nullptr;
    xBaseEnable(&p);
  }
}

FramePlayers::~FramePlayers() { Leave(); }

void FramePlayers::SetCount(int n) {
  count = n;
  // Saved on the first call only, since a later call would save our own container and Leave would
  // then restore that.
  if (!installed_) {
    previous_ = globals.players;
    installed_ = true;
  }
  container_.empty();
  lent_.clear();
  for (int i = 0; i < 4; ++i) {
    // Back to identity, so Placed reports only players moved since this call.
    xMat4x3Identity(&players[i].model.Mat);
    if (i < n) lent_.push_back(&players[i]);
  }
  // A count above the container's capacity goes through the lent list instead, and the container
  // gets no players.
  if (n <= zPlayerContainer::kCapacity) {
    for (zNetPlayer* p : lent_) container_.PushBack(p);
    zPlayerLendList(nullptr);
  } else {
    zPlayerLendList(&lent_);
  }
  globals.players = &container_;
}

void FramePlayers::Leave() {
  if (!installed_) return;
  zPlayerLendList(nullptr);
  globals.players = previous_;
  installed_ = false;
}

std::vector<std::string> FramePlayers::Placed() const {
  std::vector<std::string> out;
  for (int i = 0; i < 4; ++i) {
    const xMat4x3& m = players[i].model.Mat;
    // Still at identity means not placed, so a player put at the origin with this same facing is
    // left out too. Facing +x (at.x 1, at.z 0) gives yaw 1.5708.
    if (m.pos.x == 0 && m.pos.y == 0 && m.pos.z == 0 && m.at.x == 0 && m.at.z == 1) continue;
    out.push_back("PlacePlayer " + std::to_string(i) + " " + Num(m.pos.x) + " " + Num(m.pos.y) + " " + Num(m.pos.z) +
                  " yaw " + Num(std::atan2(m.at.x, m.at.z)));
  }
  return out;
}

void FrameRecorder::Register(FrameRecorder* r) {
  zServices::Register(static_cast<zFitnessFrameServices*>(r));
}

// --- Objects and the fixture ---------------------------------------------------------------------

PlainObject::PlainObject(u64 uid, u32 type) : World::xJQEntity(nullptr) {
  id = uid;
  baseType = type;
  baseFlags = eBaseFlag_Enabled;
}

namespace {
// Every static of the frame back to its start.
void ResetFrame() {
  zFrameClearHooks();
  zGameStateReset();
  zGameLoopReset();
  zSceneUpdateReset();
  zSceneVisualReset();
  zViewportResetForTests();
}
}  // namespace

void FrameFixture::SetUp() {
  SceneFixture::SetUp();
  ResetFrame();
  zGestureRecognizer::GetInstance()->ResetForTests();
  UpdateLog().clear();
  FrameRecorder::Register(&frame);
  framePlayers.SetCount(1);
}

void FrameFixture::TearDown() {
  if (zScene* scene = globals.sceneCur) {
    // The lists hold raw pointers, so objects leave them, and the update list is rebuilt, before
    // objects.clear() frees them.
    for (const auto& o : objects) scene->baseInfo[o->baseType].entz.Remove(o.get());
    zScene_UpdateListInit();
  }
  objects.clear();
  zPlayerInputNS::padManager.ResetForTests();
  xTRCPadsClear();
  FrameRecorder::Register(nullptr);
  framePlayers.Leave();
  ResetFrame();
  SceneFixture::TearDown();
}

void FrameFixture::StartScene(std::vector<World::EntityHandleBase*> handles) {
  assets.AddPack(SceneTest::LV01, "LV01", std::move(handles));
  // On failure ASSERT_TRUE returns from this helper only; the calling test carries on.
  ASSERT_TRUE(InitScene(SceneTest::LV01, "jorv/levels/lv01"));
  // Same count again, to point globals.players at our container and reset the models after scene
  // start.
  framePlayers.SetCount(framePlayers.count);
}

PlainObject* FrameFixture::AddObject(u32 type, u64 uid) {
  // With uid 0 the id comes from the size before insertion: 0x7000 for the first object, 0x7001
  // for the second. A scene must already be current.
  objects.push_back(std::make_unique<PlainObject>(uid ? uid : 0x7000 + objects.size(), type));
  PlainObject* o = objects.back().get();
  globals.sceneCur->baseInfo[type].entz.Append(o);
  zScene_UpdateListInit();
  return o;
}

void FrameFixture::LogUpdates(u32 type) {
  UpdateLog()[type] = TypeName(type);
  // The lambda captures nothing and looks the name up by the object's own type, so the entry above
  // must exist first.
  zFrameSetUpdateHook(type, [](xBase* o, zScene*, float dt) {
    SceneTest::Note("update " + UpdateLog()[o->baseType] + " " + Sixtieths(dt));
  });
}

std::vector<std::string> FrameFixture::TraceNames() {
  std::vector<std::string> out;
  for (zFrameStep s : zFrameTrace()) out.push_back(zFrameStepName(s));
  return out;
}

zPlayerInputAI& FrameFixture::ActivePad() {
  zPlayerInputPadMgr& pm = zPlayerInputNS::padManager;
  for (u32 i = 0; i < zPlayerInputPadMgr::kSlots; ++i) {
    pm.humanPads[i].pad = nullptr;
    pm.humanPads[i].gamePort = i;
  }
  // The manager now points at the fixture's own pad, until TearDown resets it.
  pm.humanPads[0].pad = &pad;
  // Its port is active for the console requirements.
  xTRCPadsClear();
  xTRCPadInsert(0);
  return pad;
}

}  // namespace FrameTest
