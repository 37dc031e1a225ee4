// Remote-speaker sound lists: only the first list set up holds sounds, and
// plays them by index on a remote's speaker.
#include "Game/Sound/zSoundWiimoteSpeakerList.h"

#include "Engine/Memory/Memory.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace speaker_list_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Builds remote-speaker sound lists over hand-made asset blocks and checks which list receives
// sounds and which index and remote numbers it accepts. SetUp() starts a project with two events,
// and List() makes an asset naming both and a list on top of it. The test then runs Setup() on the
// lists and zSoundAsset_Fix() before it plays anything. The static SoundList pointer outlives a
// test, so it is nulled on the way in and out.
class SpeakerListTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("remote");
    r.AddEvent({.name = "chime", .group = g, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400});
    r.AddEvent({.name = "buzz", .group = g, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 400});
    StartWithProject(r);
    zSoundWiimoteSpeakerList::SoundList = nullptr;
  }
  void TearDown() override {
    // The lists are destroyed before their blocks are freed, since each was constructed over an
    // asset lying in one of them.
    lists.clear();
    for (u8* b : blocks) Memory::FreeGlobalHeap(b, Memory::GlobalHeap);
    zSoundWiimoteSpeakerList::SoundList = nullptr;
    SoundFixture::TearDown();
  }
  zSoundWiimoteSpeakerList* List(u64 uid) {
    u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(64, Memory::GlobalHeap, eMemMgrTag_Audio, false));
    std::memset(block, 0, 64);
    blocks.push_back(block);
    auto* a = reinterpret_cast<Vuva::zSoundWiimoteSpeakerListAsset*>(block);
    a->base.id = uid;
    a->soundCount = 2;
    // The 64-byte block holds the asset at offset 0 and two records from offset 32, so the asset
    // must fit in 32 bytes and each record in 16.
    auto* recs = reinterpret_cast<Vuva::SoundBankSource*>(block + 32);
    recs[0] = chime.record();
    recs[1] = buzz.record();
    a->SoundList = recs;
    lists.push_back(std::make_unique<zSoundWiimoteSpeakerList>(nullptr, a));
    return lists.back().get();
  }

  TestSupport::Source chime{"SFXs.fdp", {0, 0}};
  TestSupport::Source buzz{"SFXs.fdp", {0, 1}};
  std::vector<u8*> blocks;
  std::vector<std::unique_ptr<zSoundWiimoteSpeakerList>> lists;
};

TEST_F(SpeakerListTest, OnlyTheFirstListHoldsSoundsAndPlaysValidIndicesOnRemotesZeroToThree) {
  zSoundWiimoteSpeakerList* first = List(1);
  zSoundWiimoteSpeakerList* second = List(2);
  first->Setup();
  second->Setup();
  zSoundAsset_Fix();
  EXPECT_EQ(zSoundWiimoteSpeakerList::SoundList, first);
  EXPECT_EQ(first->soundCount, 2);
  EXPECT_EQ(second->soundCount, 0);
  EXPECT_FALSE(second->_Play(0, 0));

  struct Case {
    int index, remote;
    bool plays;
  };
  // Two sounds make 0 and 1 the valid indices. Each refused case steps just past one bound while
  // its other number stays valid.
  for (const Case& c : {Case{2, 0, false}, Case{-1, 0, false}, Case{0, 4, false}, Case{0, -1, false},
                        Case{1, 3, true}}) {
    SCOPED_TRACE(testing::Message() << c.index << " on " << c.remote);
    EXPECT_EQ(first->_Play(c.index, c.remote), c.plays);
  }
  ASSERT_NE(first->soundAssetList[1].event, nullptr);
  EXPECT_EQ(Kit::Instance(first->soundAssetList[1].event).speakers, 3) << "routed to remote 3";

  // A list of a later scene holds nothing either.
  first->SceneExit();
  zSoundWiimoteSpeakerList* later = List(3);
  later->Setup();
  EXPECT_EQ(later->soundCount, 0);
}

}  // namespace
}  // namespace speaker_list_test
