// Test support of the scene's save data, portals, movies and the save and
// load queue: the save hooks recorded (with answers the test sets), a save
// facade whose requests wait until the test answers them, blobs of the
// portal, movie, counter and save-load records, and a fixture over the frame
// fixture with the serialiser started.
//
//   class MyTest : public SaveTest::SaveFixture {};
//   TEST_F(MyTest, X) {
//     StartScene({PortalHandle(0x500, "jorv/levels/lv02", {})});
//     zEntEvent(portal, zPortalEvents::TeleportPlayer, &params);
//     facade.Answer(0);                      // the save's result
//     EXPECT_TRUE(hooks.Has("ActivePlayers 2"));
//   }
#pragma once

#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Game/Scene/zSaveHooks.h"
#include "tests/Game/App/FrameTestSupport.h"

#include <string>
#include <vector>

namespace SaveTest {

// The save hooks, every call logged.
class HooksRecorder : public zSaveFitnessHooks {
 public:
  std::vector<std::string> calls;
  void Log(const std::string& s) { calls.push_back(s); }
  bool Has(const std::string& s) const;
  int Count(const std::string& s) const;

  // Answers.
  Util::SmartWeakPtr<DB::Database>* database = nullptr;
  u32 workoutSeconds = 0;

  Util::SmartWeakPtr<DB::Database>* PlayerDatabase(int) override { return database; }
  void CheckDatabaseVersions(int) override { Log("CheckDatabaseVersions"); }
  u32 WorkoutSecondsTotal(int) override { return workoutSeconds; }
};

// A save facade whose requests are recorded and answered by the test.
class FakeFacade : public TRC::SaveLoad {
 public:
  struct Request {
    std::string what;  // "save", "load", "delete", "refresh"
    int slot;
    int playerIndex;
    TRC::SaveLoadCallback cb;
  };
  std::vector<Request> requests;
  bool busy = false;

  void SaveData(int slotIdx, const char*, int, TRC::SaveDataHeader&, TRC::SaveLoadCallback cb, int playerIndex,
                bool) override {
    requests.push_back({"save", slotIdx, playerIndex, cb});
  }
  void LoadData(int slotIdx, char*, int, TRC::SaveLoadCallback cb, int playerIndex) override {
    requests.push_back({"load", slotIdx, playerIndex, cb});
  }
  void DeleteData(int slotIdx, int playerIndex, TRC::SaveLoadCallback cb) override {
    requests.push_back({"delete", slotIdx, playerIndex, cb});
  }
  void StartBootupCheck(TRC::SaveLoadCallback cb, int playerIndex) override {
    requests.push_back({"refresh", 0, playerIndex, cb});
  }
  bool IsSaveSystemBusy() override { return busy; }
  // The last request's callback told result.
  void Answer(int result);
};

// A portal's blob: target path, camera, loading screens and markers.
std::vector<u8> PortalBlob(u64 uid, const char* path, const std::vector<u64>& markers, u64 camera = 0,
                           u16 flags = 1);
// A movie object's blob.
std::vector<u8> MovieBlob(u64 uid, const char* file, u32 skippable, bool locked, u16 flags = 1, u64 subtitles = 0);
// A counter's blob (its count at start is value).
std::vector<u8> CounterBlob(u64 uid, int value, u16 flags = 1);
// A save-load object's blob.
std::vector<u8> SaveLoadBlob(u64 uid, u16 flags = 1);

// The frame fixture with the serialiser started on the game's size table,
// the hooks and the facade registered, and the queue's state fresh.
class SaveFixture : public FrameTest::FrameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  World::EntityHandleBase* PortalHandle(u64 uid, const char* path, const std::vector<u64>& markers, u64 camera = 0);
  World::EntityHandleBase* MovieHandle(u64 uid, const char* file, u32 skippable, bool locked, u16 flags = 1);
  World::EntityHandleBase* CounterHandle(u64 uid, int value, u16 flags = 1);
  World::EntityHandleBase* SaveLoadHandle(u64 uid);
  // Persistent objects: the global pack 'BULK' holding these handles,
  // loaded now.
  void LoadBulk(const std::vector<World::EntityHandleBase*>& handles);

  HooksRecorder hooks;
  FakeFacade facade;
};

}  // namespace SaveTest
