// The sound tests' common ground: the disc, the audio stand-in and the sound
// module reset around each case on a fixed-step clock, and source records in
// low memory.
//
//   class MyTest : public TestSupport::SoundFixture { ... };
//   StartWithProject(recipe);                       // the module up, the project loaded
//   TestSupport::Source hum{"SFXs.fdp", {0, 1}};    // group 0, event 1
//   Frame();                                        // one sixtieth of a second
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/System/Time.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Core/x/xstransvc.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/SoundFixtures.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class zSoundFXMultiple;

namespace TestSupport {

// A source record in low memory: the bank file, then the count and path.
class Source {
 public:
  Source(const char* file, std::vector<int> path) {
    block_ = static_cast<u8*>(Memory::AllocGlobalHeap(128, Memory::GlobalHeap, eMemMgrTag_Audio, false));
    std::memset(block_, 0, 128);
    auto* words = reinterpret_cast<BE<s32>*>(block_ + 16);
    words[0] = static_cast<s32>(path.size());
    for (size_t i = 0; i < path.size(); ++i) words[i + 1] = path[i];
    char* text = reinterpret_cast<char*>(block_ + 96);
    std::strncpy(text, file, 31);
    record().sourceString = text;
    record().indices = words;
  }
  ~Source() { Memory::FreeGlobalHeap(block_, Memory::GlobalHeap); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  Vuva::SoundBankSource& record() { return *reinterpret_cast<Vuva::SoundBankSource*>(block_); }
  operator const Vuva::SoundBankSource&() { return record(); }

 private:
  u8* block_;
};

// The audio stand-in and the sound module fresh on a fixed-step clock, and
// back as they were; the disc already points at its folder.
inline void ResetSoundFlags() {
  System::gSysForceExit = System::gSoundReadyToExit = false;
  globals.NoMusic = globals.NoSoundFX = false;
}
inline void StartSoundWorld() {
  DVDInit();
  System::LoadDefaultStartupConfig();
  TRC::ResetDiscErrorStateForTests();
  Platform::AudioKit::Reset();
  GlobalGetSoundModule().ResetForTests();
  ResetSoundFlags();
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  System::TimePrivate::Setup(OS_BUS_CLOCK);
  xSTSetLocalizationCode("EN_US");
}
inline void StopSoundWorld() {
  GlobalGetSoundModule().ResetForTests();
  Platform::AudioKit::Reset();
  ResetSoundFlags();
  TRC::ResetDiscErrorStateForTests();
  xSTSetLocalizationCode("EN_US");
  Platform::UseRealClock();
}
// The project file loaded from "./media/" by the started sound module's
// event system (8 simple instances pooled); null, and the test fails, when
// it does not load.
inline FMOD::EventProject* LoadSoundProject(const char* file) {
  FMOD::EventSystem* es = zSoundModule::fmodEventSystem;
  EXPECT_NE(es, nullptr);
  if (!es) return nullptr;
  EXPECT_EQ(es->setMediaPath("./media/"), FMOD_OK);
  FMOD_EVENT_LOADINFO info{};
  info.size = sizeof info;
  info.sizeof_instancepool_simple = 8;
  FMOD::EventProject* p = nullptr;
  EXPECT_EQ(es->load(file, &info, &p), FMOD_OK);
  return p;
}
// The module started and the project written as "media/<name>.fev" loaded
// with every group's data.
inline void StartSoundModuleWithProject(const std::string& name) {
  GlobalGetSoundModule().RenderStartup(2);
  FMOD::EventProject* p = LoadSoundProject((name + ".fev").c_str());
  ASSERT_NE(p, nullptr);
  int groups = 0;
  p->getNumGroups(&groups);
  for (int g = 0; g < groups; ++g) {
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(p->getGroupByIndex(g, true, &group), FMOD_OK);
    group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT);
  }
}

class SoundFixture : public DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    savedDT = Globals::dt;
    StartSoundWorld();
  }
  void TearDown() override {
    StopSoundWorld();
    Globals::dt = savedDT;
    DiscFixture::TearDown();
  }
  static void ResetFlags() { ResetSoundFlags(); }
  static zSoundModule& m() { return GlobalGetSoundModule(); }
  static FMOD::EventSystem* es() { return zSoundModule::fmodEventSystem; }
  void Frame(float dt = 1.0f / 60.0f) {
    Globals::dt = dt;
    Platform::AdvanceClock();
    m().Update(2);
  }
  // Frames until done() holds (at most n).
  template <class F>
  bool FramesUntil(F done, int n = 600) {
    for (int i = 0; i < n; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  static int NumProjects() {
    int n = 0;
    es()->getNumProjects(&n);
    return n;
  }
  // The module started and the recipe's project loaded from "media/" with
  // every group's data.
  void StartWithProject(const Tools::SoundProjectRecipe& r) {
    WriteDiscFile("media/" + r.name + ".fev", SoundProjectFile(r));
    StartSoundModuleWithProject(r.name);
  }
  float savedDT = 0.0f;
};

// The same sound world for fixtures of other kinds: a disc folder of its own
// holding the recipe's project, the module started with it; everything put
// back by Stop (the disc setting as it was).
//
//   TestSupport::SoundStage sound;
//   sound.Start(recipe);    // in SetUp
//   sound.Stop();           // in TearDown (or when it goes)
class SoundStage {
 public:
  SoundStage() = default;
  ~SoundStage() { Stop(); }
  SoundStage(const SoundStage&) = delete;
  SoundStage& operator=(const SoundStage&) = delete;
  void Start(const Tools::SoundProjectRecipe& r);
  void Stop();  // also when the stage goes (a failed assertion leaves early)

 private:
  std::string base_;
  std::string savedDiscRoot_;
  bool hadDiscRoot_ = false;
  float savedDT_ = 0.0f;
};

// A sound source written into a record: the bank file and the event path.
inline void WriteSoundSource(Tools::SchemaWriter::Node source, const std::vector<s32>& path,
                             const char* file = "SFXs.fdp") {
  source.PointText("sourceString", file);
  std::vector<u8> words;
  auto put = [&](s32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) words.push_back(static_cast<u8>(static_cast<u32>(v) >> shift));
  };
  put(static_cast<s32>(path.size()));
  for (s32 v : path) put(v);
  source.PointData("indices", words);
}

class ObjectRig;
// A multi-instance sound placed in the rig's scene under uid, playing the
// event at path of the bank file, set up (registered with the sound module;
// zSoundAsset_Fix() fixes it once the sounds are placed); null when the
// object is not made.
zSoundFXMultiple* PlaceMultipleSound(ObjectRig& rig, u64 uid, const std::vector<s32>& path,
                                     const char* file = "SFXs.fdp");

}  // namespace TestSupport
