// The save data with the fitness records: the input's first part is a save
// file's header (its texts end within their fields, as the save reader
// makes them) and its second the payload the save reader puts in the
// serialiser's buffer (cut or filled with zeros to its size). The scene
// loads it with the fitness layer's own hooks: 'VERS', 'PLYE' (programme
// manager, challenge list, the player's database "Main"), 'GLBL', 'ACHI',
// 'PRIM'. The loaded state is then saved and loaded again, and the header
// written and read, as the next auto-save would.
#include "Core/x/xserializer.h"
#include "Engine/IO/DB/Database.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/SaveLoad.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zChallengeList.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Game/Scene/SaveTestSupport.h"

#include <algorithm>
#include <cstring>

namespace Fuzz {

namespace {

// A scene over the frame fixture with the fitness layer's services, as the
// fitness layer's save tests start it.
class SaveWorld : public SaveTest::SaveFixture {
 public:
  void Start() {
    SetUp();
    DB::Manager::Reset();
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zServices::Register(static_cast<zSaveFitnessHooks*>(nullptr));
    zJORVRegisterServices();
    StartScene();
  }
  void TestBody() override {}
};

SaveWorld* gWorld = nullptr;

Challenge Record(u64 sender, u64 recipient, u32 reps, u8 completed) {
  Challenge c{};
  c.senderId = sender;
  c.recipientId = recipient;
  c.type = eKWOBChallengeType_TireFlip;
  c.completed = completed;
  c.senderReps = reps;
  c.recipientReps = completed ? reps + 2 : 0;
  c.timestamp = 700000;
  return c;
}

// The state a new game starts a load from: the player's database as built,
// an empty challenge list.
void FreshState() {
  DB::Manager::Reset();
  PlayerDatabases::BuildDatabase_ForAllPlayers();
  zChallengeList::ResetForTest();
}

std::vector<u8> Buffer() {
  int size = 0;
  const u8* b = static_cast<const u8*>(xSerialGetBuffer(&size, 0));
  return std::vector<u8>(b, b + size);
}

}  // namespace

void Setup() {
  if (gWorld) return;
  gWorld = new SaveWorld;
  gWorld->Start();
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  FreshState();

  TRC::SaveDataHeader header = TRC::MakeInitialisedHeader();
  if (!parts[0].empty()) std::memcpy(&header, parts[0].data(), std::min(parts[0].size(), sizeof header));
  header.Terminate();
  const char* desc = nullptr;
  const char* details = nullptr;
  zSceneReadHeader(&header, &desc, &details);

  int bytes = 0;
  u8* buffer = static_cast<u8*>(xSerialGetBuffer(&bytes, 0));
  const std::size_t n = std::min(parts[1].size(), static_cast<std::size_t>(bytes));
  if (n) std::memcpy(buffer, parts[1].data(), n);
  std::memset(buffer + n, 0, static_cast<std::size_t>(bytes) - n);
  zSceneLoad(globals.sceneCur, 0, false);

  // What was loaded is saved whole and loads back to the same bytes.
  zSceneSave(globals.sceneCur, 0);
  const std::vector<u8> once = Buffer();
  TRC::SaveDataHeader next = TRC::MakeInitialisedHeader();
  zSceneSaveHeader(globals.sceneCur, &next, 0);
  zSceneReadHeader(&next, &desc, &details);
  zSceneLoad(globals.sceneCur, 0, false);
  zSceneSave(globals.sceneCur, 0);
  if (Buffer() != once) Finding("a loaded save does not save back to the same bytes");
}

// The game's own saves: a new player's, and one with a database of several
// days, challenges in every list and a named player.
std::vector<std::vector<u8>> Seeds() {
  Setup();
  std::vector<std::vector<u8>> seeds;
  auto take = [&] {
    TRC::SaveDataHeader h = TRC::MakeInitialisedHeader();
    zSceneSaveHeader(globals.sceneCur, &h, 0);
    zSceneSave(globals.sceneCur, 0);
    const u8* hb = reinterpret_cast<const u8*>(&h);
    seeds.push_back(Join({std::vector<u8>(hb, hb + sizeof h), Buffer()}));
  };
  FreshState();
  take();
  zChallengeList* list = zChallengeList::GetInstance(0);
  list->AddIncomingChallenge(Record(1002, 1001, 12, 0));
  list->AddIncomingChallenge(Record(1003, 1001, 20, 0));
  list->AddOutstandingChallenge(Record(1001, 1002, 9, 0));
  list->AddCompletedChallenge(Record(1001, 1003, 15, 1));
  if (DB::Table* user = PlayerDatabases::Main()->FindTable("UserTable")) {
    user->Unlock();
    if (user->GetEntriesNum() == 0) user->PushEntry();
    user->FindColumn("player_name")->FromString(user->GetEntriesNum() - 1, "Robin");
    user->Lock();
  }
  take();
  return seeds;
}

}  // namespace Fuzz
