// The voice-over queue over the audio stand-in: priorities, time-outs, the
// kit's callbacks, the owner's talking animation and the trainer's variant.
#include "Game/Sound/zVOQueue.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundFX.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace vo_queue_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Runs voice-over lines through a queue owned by one probe entity and checks the queue's state,
// the kit's sound instances and the events the owner receives. A line added to an idle queue
// starts at once and waits for the kit's start callback, then for its finish callback or the
// animation. Callbacks arrive during a frame, and the queue acts on them in its next Update(), so
// the two must run in that order. The owner's id also keys the sound instances, which is how the
// tests find the event behind a line.
constexpr u64 kOwner = 0x100;

// Holds the owner, the sounds and the queue under test. The 4 s sound outlasts the 2 s time-out
// used below, and the 0.5 s one ends well within a one-second wait.
class VOQueueTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("vo");
    r.AddEvent({.name = "four", .group = g, .maxPlaybacks = 4, .lengthMs = 4000, .variants = 3});
    r.AddEvent({.name = "half", .group = g, .maxPlaybacks = 4, .lengthMs = 500});
    r.AddEvent({.name = "near", .group = g, .threeD = true, .maxPlaybacks = 4, .lengthMs = 4000, .maxDistance = 50.0f});
    StartWithProject(r);
    rig.Start();
    owner = rig.EntityProbe(kOwner);
    ASSERT_NE(owner, nullptr);
    four = Sound(0x500, 0);
    half = Sound(0x501, 1);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(half, nullptr);
    zSoundAsset_Fix();
    queue.SetOwner(owner);
    // The delivery log is static, so it is emptied here to keep earlier deliveries out of the
    // counts a test makes.
    TestSupport::ProbeObject::log.clear();
  }
  void TearDown() override {
    // The queue is reset while its owner and the sounds placed through the rig still exist.
    queue.Reset();
    rig.Stop();
    SoundFixture::TearDown();
  }
  // The second path number is the event's position in the order SetUp() added them: 0 is "four", 1
  // is "half" and 2 is "near".
  zSoundFXMultiple* Sound(u64 uid, s32 event) { return TestSupport::PlaceMultipleSound(rig, uid, {0, event}); }
  // A frame: the kit's update (callbacks), then the queue's.
  void Step() {
    Frame();
    queue.Update(1.0f / 60.0f);
  }
  // The owner's deliveries of an event, their parameters.
  std::vector<Vuva::EventAny> Got(u32 event) const {
    // Deliveries are matched by event number alone, in log order, and an empty result means none
    // was logged.
    std::vector<Vuva::EventAny> out;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
      if (d.event == event) out.emplace_back(d.param.data(), static_cast<u32>(d.param.size()));
    return out;
  }

  TestSupport::ObjectRig rig;
  TestSupport::ProbeEntity* owner = nullptr;
  zSoundFXMultiple* four = nullptr;
  zSoundFXMultiple* half = nullptr;
  zVOQueue queue;
};

TEST_F(VOQueueTest, AHigherPriorityStopsTheLineAndDropsTheQueueALowerOneIsDropped) {
  queue.AddEntry(1, four, 3, 0.0f, false);
  ASSERT_TRUE(queue.IsPlayingVO(1));
  // No frame has run since the line was added, so its start callback is still outstanding.
  EXPECT_EQ(queue.State(), zVOQueue::eVO_WaitForStartCB);
  queue.AddEntry(2, half, 3, 0.0f, false);
  EXPECT_EQ(queue.GetEntryCount(), 1) << "an equal priority waits";
  FMOD::Event* first = four->zsam.GetEvent(kOwner);
  ASSERT_NE(first, nullptr);

  queue.AddEntry(5, half, 5, 0.0f, false);
  EXPECT_TRUE(queue.IsPlayingVO(5)) << "started at once";
  EXPECT_EQ(queue.GetEntryCount(), 0) << "the waiting line is dropped";
  EXPECT_EQ(four->zsam.GetEvent(kOwner), nullptr) << "the old line's instance is stopped and removed";
  const std::vector<Vuva::EventAny> stops = Got(zEntEvents::AnimOverlayStopNoSound);
  ASSERT_EQ(stops.size(), 1u);
  // The parameter is the id of the line that was cut off, not of the one replacing it.
  EXPECT_EQ(stops[0].U32(0), 1u);

  queue.AddEntry(6, four, 2, 0.0f, false);
  EXPECT_EQ(queue.GetEntryCount(), 0) << "a lower priority is dropped";
  queue.AddEntry(7, four, 5, 0.0f, false);
  EXPECT_EQ(queue.GetEntryCount(), 1);
  EXPECT_TRUE(queue.IsPlayingVO(5)) << "another 5 waits its turn";

  queue.Reset();
  EXPECT_FALSE(queue.IsPlaying());
  EXPECT_EQ(queue.GetEntryCount(), 0);
  EXPECT_EQ(queue.State(), zVOQueue::eVO_NotStarted);
}

TEST_F(VOQueueTest, ALineFollowsTheCallbacksAndTellsTheOwnerToAnimateNineTenthsOfIt) {
  zPlayerCustomization::GetExercisePreset().trainer = static_cast<Vuva::TrainerEnum>(2);
  queue.AddEntry(1, four, 1, 0.0f, false);
  Step();
  const std::vector<Vuva::EventAny> plays = Got(zEntEvents::AnimOverlayPlayNoSound);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].U32(0), 1u);
  // The parameter holds the line's id in bytes 0 to 3 and the length as a float from byte 4: 4 s *
  // 0.9 = 3.6 s.
  EXPECT_NEAR(plays[0].F32(4), 3.6f, 1e-5f) << "a 4 s line animates 3.6 s";
  EXPECT_EQ(queue.State(), zVOQueue::eVO_WaitForFinishCB);
  EXPECT_EQ(Kit::Instance(four->zsam.GetEvent(kOwner)).variant, 2) << "the trainer's variant";

  EXPECT_TRUE(FramesUntil([&] {
    queue.Update(1.0f / 60.0f);
    return !queue.IsPlaying();
  }, 300));
  const std::vector<Vuva::EventAny> done = Got(zEntEvents::AnimOverlayVOFinished);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].U32(0), 1u);
  EXPECT_EQ(queue.State(), zVOQueue::eVO_NotStarted);

  // A line of the animation's length waits for the animation; an owner that
  // is no NPC keeps it waiting until a reset.
  queue.AddEntry(2, half, 1, 0.0f, true);
  // Sixty steps advance the queue by 1 s, twice the length of this 0.5 s line, so it is the
  // animation that still holds it.
  for (int i = 0; i < 60; ++i) Step();
  EXPECT_EQ(queue.State(), zVOQueue::eVO_WaitForAnimFinish);
  EXPECT_TRUE(queue.IsPlayingVO(2));
}

TEST_F(VOQueueTest, ALineIsHeardWhereItsOwnerStandsAndFollowsIt) {
  zSoundFXMultiple* near = Sound(0x502, 2);
  ASSERT_NE(near, nullptr);
  // The pass in SetUp() ran before this sound was placed, so it is repeated here.
  zSoundAsset_Fix();
  owner->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);  // a place of its own
  owner->GetMat()->pos = xVec3{3, 0, 4};
  auto heardAt = [&] {
    // The starting value matches neither expected place, so a missing event cannot pass for a
    // correct position.
    FMOD_VECTOR p{-1, -1, -1};
    FMOD::Event* event = near->zsam.GetEvent(kOwner);
    if (event) event->get3DAttributes(&p, nullptr, nullptr);
    return std::vector<float>{p.x, p.y, p.z};
  };
  queue.AddEntry(1, near, 1, 0.0f, false);
  ASSERT_TRUE(queue.IsPlayingVO(1));
  EXPECT_EQ(heardAt(), (std::vector<float>{3, 0, 4}));
  owner->GetMat()->pos = xVec3{-1, 2, 0};
  Step();
  EXPECT_EQ(heardAt(), (std::vector<float>{-1, 2, 0})) << "the line follows its owner";
}

TEST_F(VOQueueTest, ALineWithoutItsEventAnimatesWithoutALength) {
  queue.AddEntry(1, four, 1, 0.0f, false);
  Frame();  // the start callback
  // Stopping the sound between the start callback and the queue's update leaves no event to take a
  // length from, so the owner is sent -1.
  four->zsam.Stop(kOwner);
  queue.Update(1.0f / 60.0f);
  const std::vector<Vuva::EventAny> plays = Got(zEntEvents::AnimOverlayPlayNoSound);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].F32(4), -1.0f);

  // No sound, or sound switched off: nothing is queued.
  queue.Reset();
  queue.AddEntry(2, nullptr, 1, 0.0f, false);
  EXPECT_FALSE(queue.IsPlaying());
  globals.NoSoundFX = true;
  queue.AddEntry(3, four, 1, 0.0f, false);
  EXPECT_FALSE(queue.IsPlaying());
}

TEST_F(VOQueueTest, ExpiredLinesAreDroppedWhenTheirTurnComesAndTheNextIsTriedAtOnce) {
  queue.AddEntry(1, four, 1, 0.0f, false);
  queue.AddEntry(2, half, 1, 2.0f, false);  // expires before the 4 s line ends
  queue.AddEntry(3, half, 1, 0.0f, false);  // never expires
  ASSERT_EQ(queue.GetEntryCount(), 2);
  EXPECT_TRUE(FramesUntil([&] {
    queue.Update(1.0f / 60.0f);
    return !queue.IsPlayingVO(1);
  }, 300));
  EXPECT_TRUE(queue.IsPlayingVO(3)) << "line 2 waited past its time-out";
  EXPECT_EQ(queue.GetEntryCount(), 0);
  EXPECT_EQ(half->zsam.GetEvent(kOwner) != nullptr, true);
}

TEST_F(VOQueueTest, ASeventeenthLineIsDropped) {
  queue.AddEntry(1, four, 1, 0.0f, false);
  for (u32 i = 0; i < zVOQueue::kMaxEntries; ++i) queue.AddEntry(10 + i, half, 1, 0.0f, false);
  EXPECT_EQ(queue.GetEntryCount(), 16);
  queue.AddEntry(99, half, 1, 0.0f, false);
  EXPECT_EQ(queue.GetEntryCount(), 16);
  EXPECT_EQ(queue.GetEntry(15).animID, 25u);
}

}  // namespace
}  // namespace vo_queue_test
