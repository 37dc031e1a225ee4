// Test support of the scenes: an in-memory scene asset service that serves
// packs of records by id and records their loads and unloads, a player
// service whose content is one more pack, a loading screen that records its
// starts, and a fixture that registers them with the game's real scene
// service and records every scene step and scene event in one ordered log.
//
//   class MyTest : public SceneTest::SceneFixture {};
//   TEST_F(MyTest, X) {
//     assets.AddPack('LV01', "jorv/levels/lv01", {Probe(0x10)});
//     ASSERT_TRUE(InitScene('LV01', "jorv/levels/lv01"));
//     EXPECT_LT(IndexOf("load LV01"), IndexOf("PlayerCustomizationSceneStartLoad"));
//   }
#pragma once

#include "Core/x/xstransvc.h"
#include "Game/App/zServices.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SceneTest {

// One log for everything a test watches, in call order.
std::vector<std::string>& Log();
void Note(const std::string& line);

// A pack name for the log: the name it was added under, its four characters,
// or "0" for none.
std::string PackName(u32 id);

// The scene asset service's packs in memory: the game core's pack service
// (Core/x/xstransvc.h) takes them from this source while it is set. Packs
// are lists of entity handles of the test's entity world; a pack's handles
// are activated when its load is done and deactivated when it unloads, and
// the game core's pack table lists them while the pack is in (the game
// finds them by type and by pack). Logs "load NAME" (also for a pack it
// does not hold, which does not start), "unload NAME" and "rebuild NAME"
// (the pack's table of contents built again).
class FakeSceneAssets : public xSTPackSource {
 public:
  FakeSceneAssets();
  ~FakeSceneAssets() override;

  void AddPack(u32 id, const std::string& name, std::vector<World::EntityHandleBase*> assets);
  // Loads the pack at once (as a global pack loaded before the scene).
  void LoadNow(u32 id);
  // Every pack unloaded (tear-down).
  void UnloadAll();
  int LoadedCount() const { return static_cast<int>(slots.size()); }
  bool IsLoaded(u32 id) const;

  int loadSteps = 1;          // load steps that a started pack takes
  // Called with the pack's id as the service asks for a load (after its
  // log line): a test looks at the game at that point.
  std::function<void(u32 id)> onLoad;
  // Called with the id of a pack it holds as the service unloads it (after
  // its log line), while the pack's objects are still there.
  std::function<void(u32 id)> onUnload;
  u32 refMask = 0x4;          // the domain bit of every pack
  // The uid map's name for uid (a record of the ready pack 'UIDN').
  void Name(const char* name, u64 uid) { names.Name(name, uid); }

  std::set<u32> failedPacks;  // packs that load without their content

  // xSTPackSource
  bool Holds(const char*) override { return true; }
  bool Load(u32 id, int flg, const char* name) override;
  bool Loaded(u32 id, int flg) override;
  int Contents(u32 id, int flg, World::EntityHandleBase* const** handles) override;
  void Unload(u32 id, int flg) override;
  bool LoadFailed(u32 id, int) override { return failedPacks.count(id) != 0; }
  u32 RefMask(u32 id, int) override { return IsLoaded(id) ? refMask : 0; }

 private:
  struct Pack {
    std::string name;
    std::vector<World::EntityHandleBase*> assets;
  };
  struct Slot {
    u32 id;
    int kind;
    int stepsLeft;
    bool in;
    bool listed;  // the service has built its table of contents
  };
  Slot* Find(u32 id, int flg);
  void Activate(Slot& s, bool on);

  std::map<u32, Pack> packs;
  std::vector<Slot> slots;
  TestSupport::LoadedPack names{xUtil_MakeTag('U', 'I', 'D', 'N')};
};

// The player the player resources create for a scene's player content
// (every scene's is the pack 'PLYD' while a scene fixture runs); none
// unless a test sets one.
zNetPlayer*& PlayerToCreate();

constexpr u32 kPLYD = 0x504C5944;  // 'PLYD'
constexpr u32 LV01 = 0x4C563031;  // 'LV01'
constexpr u32 LV02 = 0x4C563032;  // 'LV02'
constexpr u32 LVBS = 0x4C564253;  // 'LVBS'
constexpr u32 BULK = 0x42554C4B;  // 'BULK'
constexpr u32 MNUS = 0x4D4E5553;  // 'MNUS'

// A pack's blob of a type (by its name), and a domain of one parcel table of
// blobs, for packs written with the tools.
Tools::BlobRecipe PackBlob(u64 uid, const char* type, std::vector<u8> blob);
Tools::DomainRecipe OneTableDomain(const std::string& name, u64 uid, std::vector<Tools::BlobRecipe> blobs);

// Everything the scenes keep between scenes (lists, sets, mappings, hooks,
// the steps' states, the screen's fade, the game's state) back to the start.
void ResetScenes();

// The game's real scene service over the fakes, with every scene step and
// the scene events the probes receive logged.
class SceneFixture : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads settings-file text with the scene's readers (dependencies and
  // sub-domain mappings).
  void ReadSettings(const std::string& text);
  // Calls zSceneInit until it answers 1 (at most max calls); false when it
  // does not.
  bool InitScene(u32 id, const char* path, int max = 100);
  // The same for the game's entry: zGameInit, then zGameSetupPart1.
  bool EnterScene(u32 id, const char* path, int max = 100);

  // A probe's handle (type Dispatcher), not activated.
  World::EntityHandleBase* ProbeHandle(u64 uid, u16 flags = 1);
  // An entity probe's handle (type Reference), not activated.
  World::EntityHandleBase* EntityProbeHandle(u64 uid, u16 flags = 1);
  World::EntityHandleBase* TimerHandle(u64 uid, u16 flags);

  int IndexOf(const std::string& line) const;
  int Count(const std::string& line) const;
  // The log lines that start with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const;
  static int Depth();

  FakeSceneAssets assets;
};

// The name of a scene event, or its id in hexadecimal.
std::string EventName(u32 event);

}  // namespace SceneTest
