// Named sounds played, paused and stopped by name through their events.
#include "Game/Sound/zSoundsNamed.h"

#include "Core/x/xEvent.h"
#include "Engine/Memory/Memory.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sounds_named_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Drives a set of named sounds through play, pause and stop events that carry a name, and tells a
// resume from a restart by counting the kit's event starts. SetUp() lays out an asset of three
// records, two of them sharing a name, and builds the object over it. SceneSetup() must run before
// the sends, because it fills the sound array the test inspects, and SceneExit() empties it again.
// Send() delivers each request through the ordinary entity event path.
class SoundsNamedTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("named");
    r.AddEvent({.name = "door", .group = g, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400});
    r.AddEvent({.name = "bell", .group = g, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400});
    StartWithProject(r);
    // "door" (event 0), "bell" (event 1), "door" again (event 1).
    block = static_cast<u8*>(Memory::AllocGlobalHeap(256, Memory::GlobalHeap, eMemMgrTag_Audio, false));
    std::memset(block, 0, 256);
    auto* a = reinterpret_cast<Vuva::zSoundsNamedAsset*>(block);
    a->base.id = 0x800;
    a->soundCount = 3;
    auto* recs = reinterpret_cast<Vuva::SoundNamed*>(block + 32);
    a->Sounds = recs;
    const char* names[] = {"door", "bell", "door"};
    for (int i = 0; i < 3; ++i) {
      // The names sit in 16-byte slots from offset 96, at 96, 112 and 128, so a name may have at
      // most 15 characters plus its terminator. The three records must fit in the 64 bytes between
      // offsets 32 and 96.
      char* text = reinterpret_cast<char*>(block + 96 + 16 * i);
      std::strcpy(text, names[i]);
      recs[i].Name = text;
      recs[i].BankSource = sources[i]->record();
    }
    named = std::make_unique<zSoundsNamed>(nullptr, a);
  }
  void TearDown() override {
    // The object goes before the block because its asset, records and name strings all live there.
    named.reset();
    Memory::FreeGlobalHeap(block, Memory::GlobalHeap);
    SoundFixture::TearDown();
  }
  void Send(u32 event, const char* name) {
    // The length includes the terminator, so "door" is sent as five bytes and can be read as a C
    // string.
    Vuva::EventAny p(name, static_cast<u32>(std::strlen(name) + 1));
    zEntEvent(named.get(), event, &p);
  }

  std::unique_ptr<TestSupport::Source> sources[3] = {
      std::make_unique<TestSupport::Source>("SFXs.fdp", std::vector<int>{0, 0}),
      std::make_unique<TestSupport::Source>("SFXs.fdp", std::vector<int>{0, 1}),
      std::make_unique<TestSupport::Source>("SFXs.fdp", std::vector<int>{0, 1})};
  u8* block = nullptr;
  std::unique_ptr<zSoundsNamed> named;
};

TEST_F(SoundsNamedTest, ByNameAPausedSoundResumesAStoppedOneRestartsAndTheFirstOfANameWins) {
  zSoundsNamed::SceneSetup();
  ASSERT_EQ(named->m_soundsQuantity, 3u);
  named->baseFlags |= 1;  // enabled
  Send(zSoundsNamed::kEventPlay, "door");
  ASSERT_TRUE(named->m_pSounds[0].m_soundEvent.IsPlaying());
  EXPECT_FALSE(named->m_pSounds[2].m_soundEvent.IsPlaying()) << "the second \"door\" is never played";
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1);

  Send(zSoundsNamed::kEventPause, "door");
  EXPECT_TRUE(named->m_pSounds[0].m_soundEvent.IsPaused());
  Send(zSoundsNamed::kEventPlay, "door");
  EXPECT_FALSE(named->m_pSounds[0].m_soundEvent.IsPaused()) << "resumed";
  // The count tells the two cases apart: a resume leaves it at 1, while the play after a stop
  // below raises it to 2.
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1) << "not started again";

  Send(zSoundsNamed::kEventStop, "door");
  Frame();
  EXPECT_FALSE(named->m_pSounds[0].m_soundEvent.IsPlaying());
  Send(zSoundsNamed::kEventPlay, "door");
  EXPECT_TRUE(named->m_pSounds[0].m_soundEvent.IsPlaying()) << "restarted";
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 2);

  Send(zSoundsNamed::kEventPlay, "gong");
  // "Door" differs from a known name by case alone, so this also pins down that names match
  // case-sensitively.
  Send(zSoundsNamed::kEventPlay, "Door");
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 2) << "unknown names do nothing";

  zSoundsNamed::SceneExit();
  EXPECT_EQ(named->m_soundsQuantity, 0u);
  EXPECT_TRUE(named->m_pSounds.empty());
}

}  // namespace
}  // namespace sounds_named_test
