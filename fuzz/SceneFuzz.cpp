/*
 * Turns one input into a pack file on a temporary disc, then has the game enter that scene, play
 * up to kFrames frames with scripted events, and leave it. Start builds the one world that the
 * inputs share, so it has to come before Play, and Play writes its pack to the same path each
 * time. An input is a finding when the entry does not finish or handles remain after the exit.
 * Seed writes the layout Play reads, so the two must change together.
 */
#include "fuzz/SceneFuzz.h"

#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/DiscDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Fuzz::Scene {

namespace {

constexpr char kPackPath[] = "packs/Levels.PAK";
constexpr char kScenePath[] = "jorv/levels/lv01";
constexpr u64 kDomainUid = 2;
constexpr std::size_t kRecordHeader = 12;  // uid, type-name hash
// 1 + 1 + 4 + 4 + 4 bytes, so the fields start at offsets 0, 1, 2, 6 and 10; Play and Seed both
// spell these offsets out.
constexpr std::size_t kScriptEntry = 14;   // frame, record, event, two parameter words
constexpr float kDt = 1.0f / 60;

Tools::PackRecipe Pack(std::vector<Tools::BlobRecipe> blobs) {
  Tools::ParcelRecipe parcel;
  parcel.AddTable() = std::move(blobs);
  Tools::PackRecipe pack{kPackPath, 2048, {}};
  pack.domains.push_back(
      Tools::DomainRecipe{kScenePath, kDomainUid, 0, {Tools::SectionRecipe::Parcel(Tools::SectionTag("P"), parcel)}});
  return pack;
}

// The loader, the game's scene service and modules over a temporary disc
// folder, with the services the game's entry registers.
class SceneWorld : public SceneTest::PackedScene {
 public:
  void Start() {
    SetUp();
    Memory::CreateThreadStack(256 * 1024);
    zMainRegisterAreas();
    zViewportResetForTests();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
    zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
    // Counted after the services are up, so that their own handles are not taken for ones a scene
    // left behind.
    handlesAtStart = World::GetEntityManager()->HandleCount();
  }
  // The disc's drive thread must stop before the process ends.
  void Stop() { TearDown(); }
  void TestBody() override {}

  bool Write(const Tools::PackRecipe& pack) {
    Tools::PackImage image;
    std::string error;
    if (!Tools::BuildPack(pack, image, &error)) {
      OSReport("fuzz: the pack writer refuses the records: %s\n", error.c_str());
      return false;
    }
    WriteDiscFile(pack.path, image.bytes);
    return true;
  }
  static bool EnterScene() { return Enter(); }
  bool LeaveScene() const { return Leave(handlesAtStart); }

 protected:
  Tools::PackRecipe ScenePacks() const override { return Pack({}); }

 private:
  int handlesAtStart = 0;
};

SceneWorld* gWorld = nullptr;
const Area* gArea = nullptr;

// A hash naming no type and no record declaration picks one of the area's
// kinds.
u32 KindOf(u32 hash) {
  if (Util::RTTID_FindTypeByHash(hash) != 0 || Schema::FindDeclaration(hash)) return hash;
  // The area needs at least one kind, because the hash is reduced by their number: with two kinds,
  // hash 7 gives 7 % 2 = 1, the second one.
  return Tools::TypeHash(gArea->kinds[hash % gArea->kinds.size()]);
}

void Frame() {
  ++Globals::updateFrameNumber;
  zSceneUpdate(kDt);
  zViewportUpdate(kDt);
  World::g_modelUpdateDefault.DoUpdate();
  zNPCEntity_UpdateModels();
}

}  // namespace

// Later calls return at once and keep the first area. Only the area's address is stored, so it
// must outlive every Play. The world is not deleted; the exit handler just stops it.
void Start(const Area& area) {
  if (gWorld) return;
  gArea = &area;
  gWorld = new SceneWorld;
  gWorld->Start();
  std::atexit([] { gWorld->Stop(); });
}

void Play(const u8* data, std::size_t size) {
  if (size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, kRecords + 1);
  std::vector<Tools::BlobRecipe> blobs;
  for (int i = 0; i < kRecords; ++i) {
    const std::vector<u8>& p = parts[static_cast<std::size_t>(i)];
    // Skipped parts leave no gap in blobs, so the script's indices count kept records: if only
    // parts 0 and 2 are kept, index 1 means part 2.
    if (p.size() <= kRecordHeader) continue;
    // A pack gives a uid to one blob: a second record of the uid is left out.
    const u64 uid = Platform::LoadBE<u64>(p.data());
    if (std::any_of(blobs.begin(), blobs.end(), [&](const Tools::BlobRecipe& b) { return b.uid == uid; })) continue;
    blobs.push_back(Tools::BlobRecipe{Platform::LoadBE<u64>(p.data()), KindOf(Platform::LoadBE<u32>(p.data() + 8)),
                                      std::vector<u8>(p.begin() + kRecordHeader, p.end()), 1, 0, 32});
  }
  // Records the pack writer refuses never reach the game, so the input is dropped without a
  // finding.
  if (!gWorld->Write(Pack(blobs))) return;

  if (!SceneWorld::EnterScene()) Finding("the scene's entry never ends");
  const std::vector<u8>& script = parts[kRecords];
  for (int frame = 0; frame < kFrames && globals.sceneCur; ++frame) {
    if (gArea->eachFrame) gArea->eachFrame(frame);
    // The test for no blobs keeps the remainder below from dividing by zero. A cut-off last entry
    // is ignored: 30 bytes hold entries at 0 and 14, as 28 + 14 is past the end.
    for (std::size_t at = 0; !blobs.empty() && at + kScriptEntry <= script.size(); at += kScriptEntry) {
      // The script is scanned whole in each frame, so entries need no order by frame; those of one
      // frame go out in script order. A frame byte of 10 means frame 10 % 8 = 2.
      if (script[at] % kFrames != frame) continue;
      const u64 uid = blobs[script[at + 1] % blobs.size()].uid;
      xBase* to = zSceneFindObject(uid);
      if (!to) continue;
      Vuva::EventAny param(16);
      param.SetU32(0, Platform::LoadBE<u32>(&script[at + 6]));
      param.SetU32(4, Platform::LoadBE<u32>(&script[at + 10]));
      zEntEvent(to, to, Platform::LoadBE<u32>(&script[at + 2]), &param);
    }
    Frame();
  }
  if (gArea->beforeExit) gArea->beforeExit();
  if (!gWorld->LeaveScene()) Finding("a handle is left behind after the scene's exit and unload");
}

// Wraps the lines in a fixed pack, domain and parcel to make a whole description, then gathers the
// blobs of all the parcel's pieces. A refused description aborts, since the fault lies in the
// target's own seed text.
std::vector<Tools::BlobRecipe> Blobs(const std::string& blobLines) {
  const std::string text = std::string("pack ") + kPackPath + "\ndomain " + kScenePath + " uid 2\nparcel P\ntable\n" +
                           blobLines;
  Tools::DiscRecipe disc;
  std::string error;
  if (!Tools::ParseDiscDescription(text, "fuzz/seed.txt", disc, &error)) {
    std::fprintf(stderr, "fuzz: a seed's description is refused: %s\n", error.c_str());
    std::abort();
  }
  std::vector<Tools::BlobRecipe> blobs;
  for (const Tools::ParcelRecipe::Piece& piece : disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces)
    blobs.insert(blobs.end(), piece.blobs.begin(), piece.blobs.end());
  return blobs;
}

std::vector<u8> Seed(const std::string& blobLines, const std::vector<Event>& script) {
  return Seed(Blobs(blobLines), script);
}

// Fills kRecords + 1 parts whatever the number of blobs, so that the script lands in the last
// part, where Play looks for it. One blob still gives 65 parts, 63 of them empty.
std::vector<u8> Seed(const std::vector<Tools::BlobRecipe>& blobs, const std::vector<Event>& script) {
  if (blobs.size() > static_cast<std::size_t>(kRecords)) {
    std::fprintf(stderr, "fuzz: a seed of more than %d records\n", kRecords);
    std::abort();
  }
  std::vector<std::vector<u8>> parts(kRecords + 1);
  std::vector<u64> uids;
  std::size_t n = 0;
  for (const Tools::BlobRecipe& b : blobs) {
    std::vector<u8>& p = parts[n++];
    p.resize(kRecordHeader);
    Platform::StoreBE<u64>(p.data(), b.uid);
    Platform::StoreBE<u32>(p.data() + 8, b.wmlTypeID);
    p.insert(p.end(), b.bytes.begin(), b.bytes.end());
    uids.push_back(b.uid);
  }
  std::vector<u8>& s = parts[kRecords];
  for (const Event& e : script) {
    const auto it = std::find(uids.begin(), uids.end(), e.to);
    u8 entry[kScriptEntry];
    entry[0] = e.frame;
    // An event to a uid not among the blobs goes to record 0. The index matches Play's count only
    // while each blob has bytes and a uid of its own, because Play leaves the others out.
    entry[1] = static_cast<u8>(it == uids.end() ? 0 : it - uids.begin());
    Platform::StoreBE<u32>(entry + 2, e.event);
    Platform::StoreBE<u32>(entry + 6, e.param);
    Platform::StoreBE<u32>(entry + 10, e.param2);
    s.insert(s.end(), entry, entry + kScriptEntry);
  }
  return Join(parts);
}

}  // namespace Fuzz::Scene
