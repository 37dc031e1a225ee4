/*
 * Drives the HOME menu from a press to its close on simulated console libraries, and checks what
 * the player, the game and other threads would notice. Two fixtures share one set-up: the first
 * forces the menu open with a flag, the second plays scripted samples of the remotes. The menu
 * runs to its end inside a single update call, so a test that must look at it while it is open
 * installs a retrace hook beforehand and reads what the hook gathered afterwards. The counters,
 * the hook and the settings are global, so set-up and tear-down have to put them back.
 */
#include "Engine/System/HomeMenu.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/IO/SystemCacheWii.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/AX/AX.h"
#include "Platform/AX/AXHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/GX/GXHost.h"
#include "Platform/HBM/HBMHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/ScreenTestSupport.h"
#include "tests/Support/PadTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Stops.h"
#include "tests/Support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Settings::Set;

// Runs at every retrace, on the thread that waits for it.
std::function<void()> gOnRetrace;
// Forwards to whatever the current test has installed. An empty function object would throw when
// called, hence the check.
void OnRetrace(u32) {
  if (gOnRetrace) gOnRetrace();
}

// Tells apart the threads that wait for retraces: while an error screen is up, the hook runs on
// the thread of this name. A thread without a name is answered with false before strcmp can read
// the pointer.
bool OnErrorThread() {
  const char* name = OSGetCurrentThread()->name;
  return name && std::strcmp(name, "WiiDVDError") == 0;
}

// The game's and the sound module's callbacks, counted.
struct Calls {
  int disabledIcon = 0, clearIcon = 0, pauses = 0, unpauses = 0;
  // Keeps both arguments of each speaker call in order, so that off followed by on can be checked
  // and not just a count.
  std::vector<std::pair<int, bool>> speaker;
};
Calls gCalls;

// The exit status a pending shutdown leaves with, or -1.
int ProcessShutdownStatus() {
  // Here a stop of the program arrives as an exception, so its status can be caught and compared.
  // Passing the try block means that ProcessShutdown returned and the game goes on.
  try {
    TRC::ProcessShutdown();
  } catch (const TestSupport::StopError& e) {
    return e.status();
  }
  return -1;
}

// Counts the nested holds that the calling thread has on the render-loop lock. Holds of another
// thread read as 0, so the result tells how many exits this thread still owes, not whether the
// lock is free.
int RenderHolds() {
  const System::CriticalSection& cs = Graphics::renderThreadCriticalSection;
  return cs.GetOwner() == OSGetCurrentThread() ? cs.GetRefCount() : 0;
}

// Common set-up of both fixtures: the engine services the menu uses, fresh.
void BringUpServices() {
  TestSupport::ResetConsoleRequirements();
  Platform::HBM::Reset();
  HomeMenu::ResetForTests();
  HomeMenu::homeMenuModule.SetDisabledIconCB([] { ++gCalls.disabledIcon; }, [] { ++gCalls.clearIcon; });
  TRC::SetSoundControlCallbacks([] { ++gCalls.pauses; }, [] { ++gCalls.unpauses; });
  // Cleared after the icon and sound callbacks are in place, so that a call made while installing
  // them is not counted.
  gCalls = Calls();
  IO::PadNative::SetWiimoteSpeakerCB([](int a, bool on) { gCalls.speaker.push_back({a, on}); });
  gCalls.speaker.clear();  // setting it calls it once
  Memory::CreateFrameAllocators();
  // Emptied before the hook goes in, so a retrace that comes before the test has set its own
  // function does nothing.
  gOnRetrace = nullptr;
  Platform::VI::SetRetraceHook(OnRetrace);
}

void TakeDownServices() {
  TestSupport::TakeDownConsoleRequirements();
  // Test bodies install lambdas that capture their locals by reference. Those locals are gone by
  // now, so a later retrace must not reach the old function.
  gOnRetrace = nullptr;
  Memory::DestroyFrameAllocators();
  IO::PadNative::WiimoteSpeakerCB = nullptr;
  HomeMenu::ResetForTests();
  Platform::DVD::SetDriveState(DVD_STATE_END);
  Platform::Settings::Set(Platform::Settings::HomeMenuChoice, nullptr);
  Platform::Settings::Set(Platform::Settings::HomeMenuFrames, nullptr);
  Platform::Settings::Set(Platform::Settings::Language, nullptr);
  Platform::Settings::Set(Platform::Settings::AspectRatio, nullptr);
  Platform::Settings::Set(Platform::Settings::ScBusyPolls, nullptr);
  // Comes after the settings are cleared, in the same order the tests use when they change one:
  // set first, then reset, so that nothing read from the old values stays.
  Platform::SC::Reset();
}

// The position in this table is the archive number used throughout: 0 to 8 are the layouts, 9 is
// SpeakerSe.arc, 10 home.csv, 11 config.txt and 12 HomeButtonSe.arc. Reordering it breaks the
// numbers written in the tests.
const char* const kArchives[] = {"homeBtn.arc",     "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
                                 "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc", "homeBtn_CHN.arc",
                                 "homeBtn_KOR.arc", "SpeakerSe.arc",   "home.csv",        "config.txt",
                                 "HomeButtonSe.arc"};

class HomeMenuTest : public TestSupport::DiscFixture {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    WriteDiscFile("boot.ini", {'[', 'O', 'p', 't', 'i', 'o', 'n', 's', ']', '\n'});
    // The index also makes the contents, so a buffer can be traced back to its file: config.txt,
    // number 11, gets 1000 + 37 * 11 = 1407 bytes from seed 12.
    for (unsigned i = 0; i < sizeof kArchives / sizeof kArchives[0]; ++i)
      WriteDiscFile(std::string("hbm/HomeButton2/") + kArchives[i], Archive(i));
    BringUpServices();
  }
  void TearDown() override {
    TakeDownServices();
    DiscFixture::TearDown();
  }

  // Contents that tell the archives apart (sizes not multiples of 32).
  static std::vector<unsigned char> Archive(unsigned i) { return TestSupport::PatternBytes(1000 + 37 * i, i + 1); }
  // Compares as many bytes as the archive has, so whatever follows it in a larger buffer does not
  // matter. A null pointer counts as not holding it.
  static bool Holds(const void* p, unsigned archive) {
    std::vector<unsigned char> want = Archive(archive);
    return p && std::memcmp(p, want.data(), want.size()) == 0;
  }

  // The build memory of the render start-up (the engine's own module), whose
  // current half lends the menu its data area; gone again at the end.
  struct BuildMemoryUp {
    // Calls the module's phase 0 handlers directly, without the module manager, and pairs them by
    // scope. It has to be declared before a test reads vertexMem, which the start-up provides.
    BuildMemoryUp() { Module()->RenderStartup(0); }
    ~BuildMemoryUp() { Module()->RenderShutdown(0); }
    static System::Module* Module() { return System::ModuleRegistrator::Find("BuildMemory"); }
  };

  // Opens the menu as a press would, answering `choice` after `frames` frames.
  static void OpenAndRun(int choice, int frames) {
    Set(Platform::Settings::HomeMenuChoice, std::to_string(choice).c_str());
    Set(Platform::Settings::HomeMenuFrames, std::to_string(frames).c_str());
    HomeMenu::homeMenuModule.Allow(true);
    // The flag acts as one press and is cleared by the update that handles it, so it is set anew
    // for each opening. Allow comes first, because a press that is not allowed opens nothing. The
    // update returns once the menu has closed again.
    HomeMenu::homeMenuModule.forceActivate = true;
    HomeMenu::UpdateHomeMenu();
  }
};

TEST_F(HomeMenuTest, DisallowedPressShowsTheGamesIconAndOpensNothing) {
  HomeMenu::homeMenuModule.forceActivate = true;
  HomeMenu::UpdateHomeMenu();
  EXPECT_EQ(gCalls.disabledIcon, 1);
  EXPECT_EQ(gCalls.clearIcon, 0);
  EXPECT_FALSE(HomeMenu::homeMenuModule.forceActivate);
  EXPECT_EQ(Platform::HBM::GetState().opened, 0u);
  // No retrace was waited for, so a refused press costs the game no frame.
  EXPECT_EQ(Platform::VI::GetState().retraceCount, 0u);
  HomeMenu::UpdateHomeMenu();  // no press: nothing
  EXPECT_EQ(gCalls.disabledIcon, 1);
}

TEST_F(HomeMenuTest, EachChoiceLeadsWhereItShould) {
  struct Case {
    const char* name;
    int choice;
    bool shutdown;
    int status;  // of the next step's shutdown processing; -1: the game goes on
  } cases[] = {
      {"back to the game", 0, false, -1},
      {"the console's menu", 1, true, Platform::kExitReturnToMenu},
      {"reset", 2, true, Platform::kExitRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that leads to a shutdown leaves it pending, which would spoil the next case. VI is
    // reset so that the retrace count starts from 0 each time, and the hook is then registered
    // again.
    TRC::ResetShutdownStateForTests();
    Platform::VI::Reset();
    Platform::VI::SetRetraceHook(OnRetrace);
    gCalls = Calls();
    bool activeWhileOpen = false;
    // Each retrace overwrites the flag, so the value that remains is from the last of the four,
    // the black frame of the clean-up. The menu must still count as active there, and no longer
    // once the update has returned.
    gOnRetrace = [&] { activeWhileOpen = HomeMenu::IsHomeMenuActive(); };

    OpenAndRun(c.choice, 3);
    Platform::HBM::State hbm = Platform::HBM::GetState();
    EXPECT_EQ(hbm.frames, 3u);
    EXPECT_EQ(hbm.selected, c.choice);
    EXPECT_FALSE(hbm.created);
    EXPECT_FALSE(hbm.soundCreated);
    EXPECT_TRUE(activeWhileOpen);
    EXPECT_FALSE(HomeMenu::IsHomeMenuActive());
    // Three menu frames and the black frame of the clean-up.
    EXPECT_EQ(Platform::VI::GetState().retraceCount, 4u);
    EXPECT_EQ(gCalls.clearIcon, 1);
    EXPECT_EQ(gCalls.pauses, 1 + 3);  // on opening and with every frame
    // The sound is released only when the game goes on; with a shutdown pending it stays paused.
    EXPECT_EQ(gCalls.unpauses, c.shutdown ? 0 : 1);
    EXPECT_EQ(gCalls.speaker, (std::vector<std::pair<int, bool>>{{4, false}, {4, true}}));
    EXPECT_EQ(TRC::IsShutdownInProgress(), c.shutdown);
    EXPECT_EQ(ProcessShutdownStatus(), c.status);
    EXPECT_EQ(RenderHolds(), 0);
    EXPECT_EQ(TRC::wiiDVDErrorCriticalSection.GetOwner(), nullptr);
  }
}

TEST_F(HomeMenuTest, ArchivesForTheConsoleLanguageAreReadIntoTheBorrowedAreas) {
  BuildMemoryUp buildMemory;
  // Read once for all languages, so the range checks below also require each opening to borrow
  // this same area.
  const u8* data = Graphics::g_renderBuildBuffer.current.vertexMem;
  ASSERT_NE(data, nullptr);
  const u8* frame = Memory::updateFrameAllocator.buffer;

  // Languages 8, 10 and 12 have no archive of their own and fall back to homeBtn_ENG.arc with
  // region 1. Language 9 shows why archive and region are separate: its file is number 8 in the
  // table, while the region stays 9.
  struct Case {
    const char* language;
    unsigned archive;  // index into kArchives
    int region;
  } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 2, 2}, {"6", 6, 6}, {"7", 7, 7},
               {"8", 1, 1}, {"9", 8, 9}, {"10", 1, 1}, {"12", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("language ") + c.language);
    Set(Platform::Settings::Language, c.language);
    Platform::SC::Reset();
    // The areas are borrowed, so their contents must be compared while the menu is open; retraces
    // outside that time are skipped.
    gOnRetrace = [&] {
      if (OnErrorThread() || !Platform::HBM::GetState().open) return;
      Platform::HBM::State s = Platform::HBM::GetState();
      EXPECT_TRUE(Holds(s.info.layoutBuf, c.archive));
      EXPECT_EQ(s.info.region, c.region);
      EXPECT_TRUE(Holds(s.info.spkSeBuf, 9));
      EXPECT_TRUE(Holds(s.info.msgBuf, 10));
      EXPECT_TRUE(Holds(s.info.configBuf, 11));
      EXPECT_EQ(s.info.configBufSize, Archive(11).size());
      EXPECT_TRUE(Holds(s.soundData, 12));
      for (const void* p : {s.info.layoutBuf, s.info.spkSeBuf, s.info.msgBuf, s.info.configBuf, s.soundData}) {
        // The disc library requires 32-byte aligned buffers for its reads.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        EXPECT_TRUE(p >= data && p < data + HomeMenu::kDataAreaSize) << "in the build buffer's area";
      }
      for (const void* p : {s.info.mem, s.soundBuffer}) {
        EXPECT_TRUE(p >= frame && p < frame + HomeMenu::kBufferAreaSize) << "in the update-frame area";
      }
      EXPECT_EQ(s.info.memSize, HomeMenu::kWorkMemorySize);
      EXPECT_EQ(s.soundBufferSize, HomeMenu::kSoundBufferSize);
      EXPECT_EQ(s.info.backFlag, 1);
      EXPECT_EQ(s.info.sound_callback, &HomeMenu::SoundCallback);
    };
    OpenAndRun(0, 1);
    // Catches a run in which the menu never opened and the hook therefore checked nothing. The
    // reset that follows restarts the count, so 1 is right for each language.
    EXPECT_EQ(Platform::HBM::GetState().opened, 1u);
    Platform::HBM::Reset();
  }
}

TEST_F(HomeMenuTest, MissingArchiveIsLeftOutAndTheMenuStillRuns) {
  std::remove(DiscPath("hbm/HomeButton2/SpeakerSe.arc").c_str());
  // A start value that is not null, so that finding null afterwards proves that the hook ran with
  // the menu open.
  void* speaker = reinterpret_cast<void*>(1);
  gOnRetrace = [&] {
    if (Platform::HBM::GetState().open) speaker = Platform::HBM::GetState().info.spkSeBuf;
  };
  OpenAndRun(0, 2);
  EXPECT_EQ(speaker, nullptr);
  EXPECT_EQ(Platform::HBM::GetState().selected, 0);
}

TEST_F(HomeMenuTest, OpeningSetsBackTheVolumeAnErrorScreenMuted) {
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  // The wait below lasts until the drive is good again, so the error thread itself has to mend the
  // drive at its first retrace.
  gOnRetrace = [] {
    if (OnErrorThread()) Platform::DVD::SetDriveState(DVD_STATE_END);
  };
  TRC::WaitForGoodDVDState(nullptr, true);
  // The error screen leaves the volume at 0 even after it has gone. Without this precondition the
  // last check could pass with the menu doing nothing.
  ASSERT_EQ(AXGetMasterVolume(), 0);
  gOnRetrace = nullptr;
  OpenAndRun(0, 1);
  EXPECT_EQ(AXGetMasterVolume(), AX_UNITY_VOLUME);
}

TEST_F(HomeMenuTest, OpeningYieldsWhileTheConsoleSettingsAreBusy) {
  constexpr int kBusyPolls = 20000;
  Set(Platform::Settings::ScBusyPolls, std::to_string(kBusyPolls).c_str());
  Platform::SC::Reset();
  // The count keeps running for the life of the thread, so the difference is what matters: 20000
  // busy polls must bring at least 20000 yields.
  const s64 before = Platform::YieldCountOfThisThread();
  OpenAndRun(0, 1);
  EXPECT_GE(Platform::YieldCountOfThisThread() - before, kBusyPolls) << "the menu spun without yielding";
  EXPECT_EQ(Platform::HBM::GetState().opened, 1u);
  Set(Platform::Settings::ScBusyPolls, nullptr);
}

TEST_F(HomeMenuTest, MenuDrawsToTheFrameBuffersInItsOwnProjection) {
  Set(Platform::Settings::AspectRatio, "1");
  Platform::SC::Reset();
  // Only the addresses of these buffers are compared and rasterising is not turned on here, so 64
  // bytes are enough.
  void* fb1 = Memory::AllocGlobalHeap(64, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  void* fb2 = Memory::AllocGlobalHeap(64, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  Graphics::displayRenderMode = &GXNtsc480IntDf;
  Graphics::WiiFrameBuffer1 = Graphics::WiiCurrentBuffer = fb1;
  Graphics::WiiFrameBuffer2 = fb2;
  // Differs from the GX_CULL_NONE that the menu draws with, so the check at the end can tell
  // whether the old mode came back.
  GXSetCullMode(GX_CULL_BACK);
  Mtx stale;
  MTXIdentity(stale);
  stale[0][3] = 50.0f;  // what the renderer left in the matrix the menu draws with
  GXLoadPosMtxImm(stale, GX_PNMTX1);

  OpenAndRun(0, 4);
  std::vector<Platform::GX::Frame> frames = Platform::GX::RecentFrames();
  int menuFrames = 0;
  void* previous = nullptr;
  for (const Platform::GX::Frame& f : frames) {
    // A frame without draws, such as the black one of the clean-up, has no draw state to check and
    // is not counted.
    if (f.draws.empty()) continue;
    ++menuFrames;
    void* dest = reinterpret_cast<void*>(static_cast<uintptr_t>(f.copyDest));
    EXPECT_TRUE(dest == fb1 || dest == fb2);
    EXPECT_NE(dest, previous);  // double-buffered
    previous = dest;
    const Platform::GX::State& s = f.draws.front().state;
    EXPECT_EQ(s.projectionType, static_cast<u32>(GX_ORTHOGRAPHIC));
    // An orthographic matrix holds 2 / (right - left) here, and 415 - (-415) = 830. The next row
    // holds the same for a height of 456.
    EXPECT_FLOAT_EQ(s.projection[0][0], 2.0f / 830.0f);  // 16:9: -415 to 415
    EXPECT_FLOAT_EQ(s.projection[1][1], 2.0f / 456.0f);
    EXPECT_EQ(s.cullMode, static_cast<u32>(GX_CULL_NONE));
    EXPECT_EQ(s.viewport.width, 640.0f);
    EXPECT_EQ(s.scissor.height, 480u);
    EXPECT_EQ(s.currentMtx, static_cast<u32>(GX_PNMTX1));
    // Matrix ids advance by three rows, so GX_PNMTX1, which is 3, is slot 3 / 3 = 1. Element
    // [0][3] is the x translation, where the stale 50 would show.
    EXPECT_EQ(s.posMtx[s.currentMtx / 3][0][3], 0.0f);  // an identity model matrix
  }
  EXPECT_EQ(menuFrames, 4);
  Platform::HBM::State hbm = Platform::HBM::GetState();
  EXPECT_FLOAT_EQ(hbm.info.adjust.x, 1.3684211f);
  EXPECT_FLOAT_EQ(hbm.info.adjust.y, 480.0f / 456.0f);
  EXPECT_TRUE(hbm.adjustFlag);
  EXPECT_EQ(Platform::GX::GetState().cullMode, static_cast<u32>(GX_CULL_BACK));  // restored
  EXPECT_FALSE(Platform::VI::GetState().black);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  Memory::FreeGlobalHeap(fb1, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(fb2, Memory::GlobalHeap);
}

TEST_F(HomeMenuTest, PanelAndButtonsAppearInTheShownImage) {
  // Two bytes for each pixel, 614400 in all. The full size is needed because rasterising is turned
  // on and the copies write real pixels.
  const u32 fbSize = 640 * 480 * 2;
  void* fb1 = Memory::AllocGlobalHeap(fbSize, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  void* fb2 = Memory::AllocGlobalHeap(fbSize, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false);
  Graphics::displayRenderMode = &GXNtsc480IntDf;
  Graphics::WiiFrameBuffer1 = Graphics::WiiCurrentBuffer = fb1;
  Graphics::WiiFrameBuffer2 = fb2;
  Platform::GX::SetRasterising(true);
  // The picture the television shows while the menu is open.
  static std::vector<u8> rgb;
  // Static, so that the hook can reach it without a capture. It outlives the test body and is
  // therefore emptied first.
  rgb.clear();
  gOnRetrace = [] {
    const Platform::VI::State vi = Platform::VI::GetState();
    // Black retraces are passed over, so rgb ends up with the last picture of the open menu and
    // not with the clean-up's black.
    if (!Platform::HBM::GetState().open || vi.black || !vi.currentFrameBuffer) return;
    rgb.resize(640 * 480 * 3);
    Platform::GX::XfbToRgb(vi.currentFrameBuffer, 640, 640, 480, rgb.data());
  };
  OpenAndRun(0, 3);
  // Stops here if no picture was caught, before the lambda below indexes into an empty vector.
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  // Pixel (10, 10), for example, starts at byte (10 * 640 + 10) * 3 = 19230. The tolerance of 3
  // leaves room for rounding on the way through the frame buffer's YUV format.
  auto near = [&](int x, int y, int r, int g, int b) {
    const u8* p = &rgb[(y * 640 + x) * 3];
    EXPECT_NEAR(p[0], r, 3) << x << "," << y;
    EXPECT_NEAR(p[1], g, 3) << x << "," << y;
    EXPECT_NEAR(p[2], b, 3) << x << "," << y;
  };
  // The panel's colour at seven eighths over black fills the screen; the
  // console-menu and reset buttons sit left and right of the middle.
  near(320, 240, 0x20 * 224 / 255, 0x28 * 224 / 255, 0x38 * 224 / 255);
  // The integer arithmetic gives 28, 35 and 49; the first is 32 * 224 = 7168, divided by 255.
  near(10, 10, 0x20 * 224 / 255, 0x28 * 224 / 255, 0x38 * 224 / 255);
  // Both buttons are sampled 136 pixels from the middle: 320 - 136 = 184 and 320 + 136 = 456.
  near(184, 240, 0x30, 0x70, 0xC0);
  near(456, 240, 0x30, 0x70, 0xC0);
  // In the same column but 90 lines higher the panel shows again, which limits the button's
  // height.
  near(184, 150, 0x20 * 224 / 255, 0x28 * 224 / 255, 0x38 * 224 / 255);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  Memory::FreeGlobalHeap(fb1, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(fb2, Memory::GlobalHeap);
}

TEST_F(HomeMenuTest, LocksAreHandedOverAndBalancedFromEitherCaller) {
  // Whether the caller comes with no hold or with one, the menu must have exactly one while it is
  // open and leave behind what it found. If it merely entered once more, the second case would
  // show 2.
  for (int callerHolds : {0, 1}) {
    SCOPED_TRACE(callerHolds ? "inside the render half" : "from a movie's own loop");
    for (int i = 0; i < callerHolds; ++i) Graphics::RenderLoopEnterCS();
    // No hold count can be -1, so the check also fails if the hook never saw the menu open.
    int holdsWhileOpen = -1;
    bool discLockWhileOpen = false;
    gOnRetrace = [&] {
      if (!Platform::HBM::GetState().open) return;
      holdsWhileOpen = RenderHolds();
      discLockWhileOpen = TRC::wiiDVDErrorCriticalSection.GetOwner() == OSGetCurrentThread();
    };
    OpenAndRun(0, 2);
    EXPECT_EQ(holdsWhileOpen, 1);
    EXPECT_TRUE(discLockWhileOpen);
    EXPECT_EQ(RenderHolds(), callerHolds);
    EXPECT_EQ(TRC::wiiDVDErrorCriticalSection.GetOwner(), nullptr);
    for (int i = 0; i < callerHolds; ++i) Graphics::RenderLoopExitCS();
  }
}

TEST_F(HomeMenuTest, MenuOpenedInTheRenderHalfWaitsOutADiscErrorOfAnotherThread) {
  // Another thread meets a disc error and holds the disc-error lock; its
  // error thread needs the render-loop lock, which the main thread holds in
  // the render half. The menu must give up its render-loop hold before it
  // waits for the disc-error lock, or neither side ever moves.
  static std::mutex lock;
  // The retry hook is built from lambdas without captures, which cannot reach locals, so what they
  // share with the test is static. It keeps its value between runs, hence the reset of errorMet.
  static std::condition_variable changed;
  static bool errorMet;
  errorMet = false;
  static const TRC::ExerciseRetryHook hook = {[] { return true; },
                                              [] {
                                                // The flag is set under the mutex and the main
                                                // thread waits with a predicate, so a notification
                                                // that comes before the wait is not lost.
                                                std::lock_guard<std::mutex> hold(lock);
                                                errorMet = true;
                                                changed.notify_all();
                                              }};
  TRC::SetExerciseRetryHook(&hook);
  int errorFrames = 0;
  gOnRetrace = [&] {
    // The third error frame brings the disc back. The error thread needs the render-loop lock to
    // get this far, so three frames show that the menu let go of it.
    if (OnErrorThread() && ++errorFrames == 3) Platform::DVD::SetDriveState(DVD_STATE_END);
  };

  TestSupport::Watchdog dog("the HOME menu opened in the render half while another thread showed a disc error", 30);
  // The order matters: the main thread takes the render-loop lock before the drive goes bad and
  // the other thread starts, so that thread's error screen is sure to find the lock taken.
  Graphics::RenderLoopEnterCS();
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  std::thread other([] { TRC::WaitForGoodDVDState(nullptr, true); });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [] { return errorMet; });  // the other thread holds the disc-error lock now
  }
  OpenAndRun(0, 2);
  other.join();

  EXPECT_GE(errorFrames, 3);
  EXPECT_EQ(Platform::HBM::GetState().opened, 1u);
  EXPECT_EQ(Platform::HBM::GetState().frames, 2u);
  EXPECT_FALSE(HomeMenu::IsHomeMenuActive());
  EXPECT_EQ(RenderHolds(), 1);
  EXPECT_EQ(TRC::wiiDVDErrorCriticalSection.GetOwner(), nullptr);
  Graphics::RenderLoopExitCS();
  TRC::SetExerciseRetryHook(nullptr);
}

TEST_F(HomeMenuTest, ShutdownWhileTheArchivesAreReadOpensNothingAndBalancesTheLocks) {
  // The layout archive's read meets an open cover; the player presses reset
  // on the error screen.
  Graphics::RenderLoopEnterCS();
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_COVER_OPEN, 1000);
  gOnRetrace = [] {
    if (OnErrorThread()) Platform::PressResetButton();
  };
  OpenAndRun(0, 2);
  EXPECT_EQ(Platform::HBM::GetState().opened, 0u);
  EXPECT_FALSE(HomeMenu::IsHomeMenuActive());
  // Opening pauses the sound once and no menu frame follows to pause it again, against 1 + 3 in a
  // run of three frames. The pending shutdown keeps it paused.
  EXPECT_EQ(gCalls.pauses, 1);
  EXPECT_EQ(gCalls.unpauses, 0);
  EXPECT_EQ(RenderHolds(), 1);
  EXPECT_EQ(TRC::wiiDVDErrorCriticalSection.GetOwner(), nullptr);
  EXPECT_EQ(ProcessShutdownStatus(), Platform::kExitRestart);
  Graphics::RenderLoopExitCS();
}

TEST_F(HomeMenuTest, DiscRemovedWhileOpenIsFoundAfterItCloses) {
  int errorFrames = 0;
  gOnRetrace = [&] {
    // Two threads share this hook. The menu's thread takes the disc out at menu frame 1, yet the
    // menu still runs all three frames; the error thread then puts it back at its own third frame,
    // which ends the wait.
    if (OnErrorThread()) {
      if (++errorFrames == 3) Platform::DVD::SetDriveState(DVD_STATE_END);
    } else if (Platform::HBM::GetState().open && Platform::HBM::GetState().frames == 1) {
      Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
    }
  };
  OpenAndRun(0, 3);
  EXPECT_TRUE(HomeMenu::homeMenuModule.discErrorOnExitDetected);
  EXPECT_GE(errorFrames, 3);  // the error screen ran after the menu
  EXPECT_EQ(Platform::HBM::GetState().frames, 3u);
  EXPECT_EQ(gCalls.unpauses, 1);
  EXPECT_EQ(RenderHolds(), 0);
  EXPECT_EQ(TRC::wiiDVDErrorCriticalSection.GetOwner(), nullptr);
  // The next menu starts without the mark.
  gOnRetrace = nullptr;
  OpenAndRun(0, 1);
  EXPECT_FALSE(HomeMenu::homeMenuModule.discErrorOnExitDetected);
}

TEST_F(HomeMenuTest, ResetPressedWhileOpenBlacksTheMenuOut) {
  gOnRetrace = [] {
    Platform::HBM::State s = Platform::HBM::GetState();
    // After the press a shutdown is in progress and the condition turns false, so the button is
    // pressed once.
    if (s.open && s.frames == 3 && !TRC::IsShutdownInProgress()) Platform::PressResetButton();
  };
  // Left alone, the menu would run 1000 frames and then lead to the console's menu. Ending before
  // frame 20 with kExitRestart shows that the button overrode both.
  OpenAndRun(1, 1000);
  Platform::HBM::State s = Platform::HBM::GetState();
  EXPECT_TRUE(s.blackOut);
  EXPECT_EQ(s.selected, HBM_SELECT_HOMEBTN);
  EXPECT_LT(s.frames, 20u);
  EXPECT_EQ(gCalls.unpauses, 0);
  EXPECT_EQ(ProcessShutdownStatus(), Platform::kExitRestart);
}

TEST_F(HomeMenuTest, BorrowedMemoryIsPreservedOnlyWhenAsked) {
  BuildMemoryUp buildMemory;
  u8* data = Graphics::g_renderBuildBuffer.current.vertexMem;
  ASSERT_NE(data, nullptr);
  u8* frame = Memory::updateFrameAllocator.buffer;
  for (bool preserve : {true, false}) {
    SCOPED_TRACE(preserve ? "preserved" : "reused");
    IO::SystemCacheWii::GetSystemCache()->Reset();
    // The two areas get different seeds, so contents put back into the wrong one would not match.
    std::vector<unsigned char> dataBefore = TestSupport::PatternBytes(HomeMenu::kDataAreaSize, 3);
    std::vector<unsigned char> frameBefore = TestSupport::PatternBytes(HomeMenu::kBufferAreaSize, 4);
    std::memcpy(data, dataBefore.data(), dataBefore.size());
    std::memcpy(frame, frameBefore.data(), frameBefore.size());
    HomeMenu::homeMenuModule.shouldPreserveMemory = preserve;
    OpenAndRun(0, 1);
    // Compares two truth values: the area must be intact when preserving was asked for, and must
    // have changed when it was not, because the archives were read over it. For the frame area
    // only the first case is checked.
    EXPECT_EQ(std::memcmp(data, dataBefore.data(), dataBefore.size()) == 0, preserve);
    if (preserve) {
      EXPECT_EQ(std::memcmp(frame, frameBefore.data(), frameBefore.size()), 0);
    }
  }
}

TEST(HomeMenuModule, IsRegisteredForSwapRenderOnly) {
  System::Module* m = System::ModuleRegistrator::Find("HomeMenuModule");
  ASSERT_EQ(m, &HomeMenu::homeMenuModule);
  // Compares the whole mask instead of testing one bit, so a further event in phase 0 fails as
  // well.
  EXPECT_EQ(m->events.stage[0], System::Module::EventBit(System::Module::EventType::SwapRender));
  EXPECT_EQ(m->events.stage[1] | m->events.stage[2] | m->events.stage[3], 0u);
  EXPECT_FALSE(HomeMenu::homeMenuModule.isAllowed);
}

TEST(HomeMenuMath, AbsClampLimitsBothWays) {
  // The bound applies on both sides of zero and the sign is kept: -0.25 with bound 0.2 gives -0.2.
  // Results are the input or the bound itself, so exact comparison works.
  struct Case {
    float v, bound, out;
  } cases[] = {{0.5f, 1.0f, 0.5f}, {1.5f, 1.0f, 1.0f}, {-1.5f, 1.0f, -1.0f}, {-0.25f, 0.2f, -0.2f}};
  for (const Case& c : cases) EXPECT_EQ(HomeMenu::AbsClamp(c.v, c.bound), c.out);
}

// Presses and cursors come from the remotes.
class HomeMenuPadTest : public TestSupport::PadTest {
 protected:
  void SetUp() override {
    // The pad set-up goes first and is taken down last, so it encloses the shared services.
    PadTest::SetUp();
    BringUpServices();
  }
  void TearDown() override {
    TakeDownServices();
    PadTest::TearDown();
  }
};

TEST_F(HomeMenuPadTest, HomePressCountsOnlyOnTheStepTheButtonGoesDown) {
  // Samples takes the step and then the port. Port 1 holds the button on steps 1 and 2, lets go on
  // 3 and presses again on 4, so the four calls of Step below see down, held, up and down.
  std::string body = "0 1 connect\n" + TestSupport::Samples(0, 1, 1, "") + TestSupport::Samples(1, 1, 1, "btn=0x8000") +
                     TestSupport::Samples(2, 1, 1, "btn=0x8000") + TestSupport::Samples(3, 1, 1, "") +
                     TestSupport::Samples(4, 1, 1, "btn=0x8000");
  for (int s = 5; s < 40; ++s) body += TestSupport::Samples(s, 1, 1, "");
  Load(body);
  Start();
  const bool pressed[] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    Step();
    EXPECT_EQ(HomeMenu::homeMenuModule.HomeButtonPressed(), pressed[i]);
  }
  // A press opens the menu when it is allowed.
  Set(Platform::Settings::HomeMenuFrames, "1");
  HomeMenu::homeMenuModule.Allow(true);
  // No Step comes in between, so the press of step 4 still counts; asking HomeButtonPressed has
  // not used it up.
  HomeMenu::UpdateHomeMenu();
  EXPECT_EQ(Platform::HBM::GetState().opened, 1u);
  EXPECT_EQ(gCalls.disabledIcon, 0);
}

TEST_F(HomeMenuPadTest, ClassicControllerMovesTheCursorWhenTheGameAllowsIt) {
  // Step s holds what the remote with the Classic Controller does during
  // menu frame s; its pointer rests at (0.5, 0.5) unless the step says.
  std::string body = "0 0 connect 2\n0 2 connect\n";
  const char* steps[] = {
      "pos=0.5,0.5",                  // no Classic movement: the pointer drives the cursor
      "pos=0.5,0.5 cbtn=0x8000",      // right
      "pos=0.5,0.5 cbtn=0xC000",      // right and down: diagonal
      "pos=0.5,0.5 cbtn=0x0001",      // up
      "pos=0.5,0.5 lstick=1,0",       // stick right
      "pos=0.5,0.5 lstick=0,1",       // stick up: the cursor goes up
      "pos=0.5,0.5 cbtn=0x8000 lstick=1,0",
      "pos=-0.25,0.75",               // the Classic Controller rests again: back to the pointer
  };
  const int kSteps = sizeof steps / sizeof steps[0];
  // Shifted by one, because step 0 holds the connections.
  for (int s = 0; s < kSteps; ++s)
    body += TestSupport::Samples(s + 1, 0, 1, steps[s]) + TestSupport::Samples(s + 1, 2, 1, "pos=0.25,-0.5 dpd=2");
  // Steps 9 to 59 hold right, which is more than the 46 polls that follow the traced ones.
  for (int s = kSteps + 1; s < 60; ++s)
    body += TestSupport::Samples(s, 0, 1, "cbtn=0x8000") + TestSupport::Samples(s, 2, 1, "pos=0.25,-0.5 dpd=2");
  Load(body);
  Start();
  IO::PadNative::SetGameCanUseWiiClassicController(true, 0);

  // A button and a fully pushed stick move the cursor equally far, as 1 / 28.444445 is about
  // 0.03515625. A diagonal moves about 0.7071 of that on each axis, so it is no faster.
  const float step = 0.03515625f, diagonal = 0.024858983f, stick = 1.0f / 28.444445f;
  // Movement adds to the last cursor position, not to the resting pointer, and down increases y.
  // In the fourth row y is 0.5 + 0.024859 - 0.035156 = 0.489703. In the seventh, button and stick
  // add up to 0.0703 on x.
  const float expected[][2] = {
      {0.5f, 0.5f},
      {0.5f + step, 0.5f},
      {0.5f + step + diagonal, 0.5f + diagonal},
      {0.5f + step + diagonal, 0.5f + diagonal - step},
      {0.5f + step + diagonal + stick, 0.5f + diagonal - step},
      {0.5f + step + diagonal + stick, 0.5f + diagonal - step - stick},
      {0.5f + 2 * step + diagonal + 2 * stick, 0.5f + diagonal - step - stick},
      {-0.25f, 0.75f},
  };
  for (int s = 0; s < kSteps; ++s) {
    SCOPED_TRACE(s + 1);
    Platform::AdvanceClock();
    HomeMenu::PollPad();
    const HBMKPadData& c = HomeMenu::GetControllerData().wiiCon[0];
    ASSERT_NE(c.kpad, nullptr);
    EXPECT_EQ(c.use_devtype, static_cast<u32>(WPAD_DEV_CLASSIC));
    EXPECT_NEAR(c.pos.x, expected[s][0], 1e-6f);
    EXPECT_NEAR(c.pos.y, expected[s][1], 1e-6f);
    // A remote without a Classic Controller points with its own pointer.
    const HBMKPadData& r = HomeMenu::GetControllerData().wiiCon[2];
    EXPECT_EQ(r.use_devtype, static_cast<u32>(WPAD_DEV_CORE));
    EXPECT_FLOAT_EQ(r.pos.x, 0.25f);
    EXPECT_FLOAT_EQ(r.pos.y, -0.5f);
    // No remote on port 1.
    EXPECT_EQ(HomeMenu::GetControllerData().wiiCon[1].kpad, nullptr);
  }
  // Held right long enough, the cursor stops at the edge.
  for (int s = 0; s < 45; ++s) {
    Platform::AdvanceClock();
    HomeMenu::PollPad();
  }
  EXPECT_EQ(HomeMenu::GetControllerData().wiiCon[0].pos.x, 1.0f);

  // When the game does not allow it, the menu sees a plain remote.
  IO::PadNative::SetGameCanUseWiiClassicController(false, 0);
  Platform::AdvanceClock();
  HomeMenu::PollPad();
  EXPECT_EQ(HomeMenu::GetControllerData().wiiCon[0].use_devtype, static_cast<u32>(WPAD_DEV_CORE));
}

}  // namespace
