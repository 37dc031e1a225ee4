#include "tests/Support/GameTestSupport.h"

#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xserializer.h"
#include "Core/x/xstransvc.h"
#include "Engine/IO/File/File.h"
#include "Engine/IO/File/Wii/LFDevice.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/StartupConfig.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zModuleMgr.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Platform/DVD/DVD.h"

#include <algorithm>
#include <cstring>

namespace GameTest {

std::string Tag(u32 id) { return xUtil_idtag2string(id, 0); }

// The game core's locale starts empty, so that each test sees its changes;
// the start-up trace's entries so far are not the recorder's.
ServicesRecorder::ServicesRecorder() : marks(zMainTrace().size()) { xSTSetLocalizationCode(""); }

void ServicesRecorder::Log(const std::string& call) {
  Calls();
  for (; startups < xSTStartupCount(); ++startups) calls.push_back("AssetStartup");
  for (; startups > xSTStartupCount(); --startups) calls.push_back("AssetShutdown");
  if (locale != xSTGetLocalizationCode()) {
    locale = xSTGetLocalizationCode();
    calls.push_back("SetLocalizationCode " + locale);
  }
  calls.push_back(call);
}
ServicesRecorder::~ServicesRecorder() = default;

const std::vector<std::string>& ServicesRecorder::Calls() {
  for (; marks < zMainTrace().size(); ++marks) calls.push_back(zMainTrace()[marks]);
  return calls;
}
void ServicesRecorder::Clear() {
  Calls();
  calls.clear();
}
bool ServicesRecorder::Has(const std::string& call) { return IndexOf(call) >= 0; }
int ServicesRecorder::Count(const std::string& call) {
  return static_cast<int>(std::count(Calls().begin(), Calls().end(), call));
}
int ServicesRecorder::IndexOf(const std::string& call) {
  Calls();
  auto it = std::find(calls.begin(), calls.end(), call);
  return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}
std::vector<std::string> ServicesRecorder::Starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : Calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

bool ServicesRecorder::Load(u32 id, int flg, const char* name) {
  Log("LoadPackFile " + Tag(id) + " " + std::to_string(flg) + " " + name);
  packStepsTaken[id] = 0;
  return true;
}
bool ServicesRecorder::Loaded(u32 id, int) {
  const int needed = packSteps.count(id) ? packSteps[id] : 0;
  return packStepsTaken[id]++ >= needed;
}


// The readers log the keys they find, so a test sees what the file held at
// their point of the reading order.


// --- The fixture ---------------------------------------------------------------------------------

void ResetGame() {
  // A scene the test entered is left first, as the game leaves it.
  if (globals.sceneCur) zGameExit();
  zGameResetStatics();
  zSceneResetStatics();
  // The start-up makes the module lists in the memory xMemExit reclaims:
  // they are emptied first, as the game's shutdown does.
  zModule::Mgr_Shutdown();
  zPlayerInputNS::padManager.ResetForTests();
  zUIMgrSetActivePadMask(0xFFFFFFFFu);  // the pad manager tells the UI its pads
  // A loading screen the start-up or a scene started and nothing stopped
  // gives the system screens back; the screens asked for next are forgotten.
  gVQLoadingScreen.Stop();
  gVQLoadingScreen.Cleanup();
  gVQLoadingScreen.ResetForTests();
  zDispatcherParseINI(nullptr);
  zMainReset();
  zMenuResetForTests();  // a test may leave the front-end menu between its frames
  zGameStateReset();
  zViewportResetForTests();
  zGlobalsReset();
  xSerialReset();
  xMemExit();
}

namespace {
IO::LFDeviceFactory discFiles;
}

void StartGameFiles() {
  Memory::CreateThreadStack(64 * 1024);
  DVDInit();
  IO::FileDeviceFactory::CreateRegistry();
  discFiles.Register();
  IO::FileDeviceFactory::CommitRegistry();
  System::LoadDefaultStartupConfig();
  GameIdentity::SetGameRoot(".");
  ResetGame();
}

void StopGameFiles() {
  ResetGame();
  IO::FileDeviceFactory::DestroyRegistry();
  IO::FileDeviceFactory::CreateRegistry();
  Memory::DestroyThreadStack();
}

void RegisterServices(ServicesRecorder* rec) {
  xSTSetPackSource(rec);
  if (rec) {
    rec->startups = xSTStartupCount();
    rec->marks = zMainTrace().size();
  }
  zServices::Register(static_cast<zFitnessServices*>(rec));
  if (rec) {
    Scaleform::Coordinator::GetCoord()->AddListener(rec);
  } else {
    Scaleform::Coordinator::Destroy();  // it held the recorder
  }
}

void GameFixture::SetUp() {
  DiscFixture::SetUp();
  StartGameFiles();
  // The game core's pack service is up before a test enters its packs (the
  // game's start-up then only counts); its locale starts empty, so that each
  // test sees its changes.
  xSTReset();
  xSTSetLocalizationCode("");
  xSTStartup();
  zMainTraceStart();
  RegisterServices(&rec);
}

void GameFixture::TearDown() {
  zMainTraceStop();
  RegisterServices(nullptr);
  xSTReset();
  StopGameFiles();
  DiscFixture::TearDown();
}

void GameFixture::WriteSettings(const std::string& text) {
  WriteDiscFile("jorv.ini", std::vector<unsigned char>(text.begin(), text.end()));
}

int GameFixture::RunMainInit(int max) {
  for (int i = 1; i <= max; ++i)
    if (zMainInit()) return i;
  return -1;
}

}  // namespace GameTest
