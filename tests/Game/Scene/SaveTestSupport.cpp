/*
 * Writes the records that save, portal and movie tests need, and stands in for the save system.
 * The blob functions produce record bytes, and the fixture's handle methods insert them under the
 * matching type hash for a test to place in a scene or in the global pack. Save requests collect
 * in the facade until the test calls Answer, which runs the stored callback. SetUp connects the
 * fixture's own hooks and facade to the game's save code, and TearDown disconnects the facade
 * before those members are destroyed.
 */
#include "tests/Game/Scene/SaveTestSupport.h"

#include "Core/Wii/iFMV.h"
#include "Core/x/xCounter.h"
#include "Core/x/xserializer.h"
#include "Engine/Graphics/Movie.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zSceneSave.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"

#include <algorithm>

namespace SaveTest {

// Compares whole strings, arguments included: a logged "ActivePlayers 2" is not found by asking
// for "ActivePlayers".
bool HooksRecorder::Has(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }

int HooksRecorder::Count(const std::string& s) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), s));
}

// Answers the newest request and leaves it in the list, so a second call with no new request in
// between runs the same callback again. With no request at all, the assertion fails and returns
// before back() is reached.
void FakeFacade::Answer(int result) {
  ASSERT_FALSE(requests.empty());
  // Copied because the callback may make another request, and that push_back could reallocate the
  // vector and leave a reference dangling.
  const Request r = requests.back();
  r.cb(result, r.playerIndex);
}

namespace {

Tools::SchemaWriter::Node Base(Tools::SchemaWriter& w, u64 uid, const char* type, u16 flags) {
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash(type), flags);
  return root;
}

}  // namespace

std::vector<u8> PortalBlob(u64 uid, const char* path, const std::vector<u64>& markers, u64 camera, u16 flags) {
  Tools::SchemaWriter w(Vuva::kPortalRecord);
  auto root = Base(w, uid, "Portal", flags);
  root.SetU64("cameraID", camera).SetU64("loadingScreenID", 0x1D).SetU64("secondaryLoadingScreenID", 0x2D);
  root.PointText("sceneID", path);
  std::vector<u8> ids;
  // Each marker uid becomes eight bytes, highest first, whatever the host's byte order: 0x500
  // gives 00 00 00 00 00 00 05 00.
  for (u64 m : markers)
    for (int b = 7; b >= 0; --b) ids.push_back(static_cast<u8>(m >> (8 * b)));
  // With no markers the field is left unset instead of pointing at empty data.
  if (!markers.empty()) root.PointData("directionID", ids);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

std::vector<u8> MovieBlob(u64 uid, const char* file, u32 skippable, bool locked, u16 flags, u64 subtitles) {
  Tools::SchemaWriter w(Vuva::kMovieRecord);
  auto root = Base(w, uid, "MovieAsset", flags);
  root.Set("Skippable", skippable).Set("InitiallyLocked", locked ? 1 : 0).SetU64("Subtitle", subtitles);
  root.PointText("Name", "movie");
  root.PointText("MovieStr", file);
  return w.Finish();
}

std::vector<u8> CounterBlob(u64 uid, int value, u16 flags) {
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = Base(w, uid, "Counter", flags);
  root.Set("Value", value);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

std::vector<u8> SaveLoadBlob(u64 uid, u16 flags) {
  Tools::SchemaWriter w(Vuva::kSaveLoadRecord);
  auto root = Base(w, uid, "SaveLoad", flags);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

void SaveFixture::SetUp() {
  FrameFixture::SetUp();
  // Clears what an earlier test left in the serialiser before it starts on the game's size table.
  xSerialReset();
  xSerialStartup(6, g_xser_sizeinfo);
  zSaveLoadReset();
  zSaveHooksClear();
  zServices::Register(static_cast<zSaveFitnessHooks*>(&hooks));
  zSaveSetFacade(&facade);
  Graphics::MovieRenderStartup();
  facade.saveEnabled = true;
  facade.lastRequestSucceeded = true;
}

void SaveFixture::TearDown() {
  Graphics::MovieRenderStartup();
  zSaveSetFacade(nullptr);
  zSaveHooksClear();
  zSaveLoadReset();
  FrameFixture::TearDown();
  xSerialReset();
}

World::EntityHandleBase* SaveFixture::PortalHandle(u64 uid, const char* path, const std::vector<u64>& markers,
                                                   u64 camera) {
  return Insert(uid, Tools::TypeHash("Portal"), PortalBlob(uid, path, markers, camera));
}

World::EntityHandleBase* SaveFixture::MovieHandle(u64 uid, const char* file, u32 skippable, bool locked, u16 flags) {
  return Insert(uid, Tools::TypeHash("MovieAsset"), MovieBlob(uid, file, skippable, locked, flags));
}

World::EntityHandleBase* SaveFixture::CounterHandle(u64 uid, int value, u16 flags) {
  return Insert(uid, Tools::TypeHash("Counter"), CounterBlob(uid, value, flags));
}

World::EntityHandleBase* SaveFixture::SaveLoadHandle(u64 uid) {
  return Insert(uid, Tools::TypeHash("SaveLoad"), SaveLoadBlob(uid));
}

// The pack is registered under the BULK id first, since LoadNow finds it by that id alone.
void SaveFixture::LoadBulk(const std::vector<World::EntityHandleBase*>& handles) {
  assets.AddPack(SceneTest::BULK, "BULK", handles);
  assets.LoadNow(SceneTest::BULK);
}

}  // namespace SaveTest
