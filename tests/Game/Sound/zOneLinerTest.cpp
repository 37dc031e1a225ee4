// One-liners over the audio stand-in: interruption by priority, exclusive
// lines, the wait between plays, refused loops, ducking and the jaw-flap
// registry.
#include "Game/Sound/zOneLiner.h"

#include "Engine/Memory/Memory.h"
#include "Game/AI/zNPCEntity.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace one_liner_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Plays one-liners against a scripted audio kit and checks which lines sound, which are refused
// and what happens around them. A test builds lines with Line over zeroed assets, calls Play for a
// speaker, then runs Frame so that the kit reports the start before the test looks. The results
// are read from the static table zOneLinerSystem::oneLinerEntries, through Active and Sounds, and
// from the system's counters. That state is shared by the whole process, so SetUp opens it with
// SceneInit and TearDown empties it with Reset. Step advances the system alone, for timing in
// exact steps.
class OneLinerTest : public TestSupport::SoundFixture {
 protected:
  // Events are found later by their place in the group. "Cheer" is added first but to the nested
  // group, so it takes no number in "lines": there "say" is 0, "near" 1 and "loop" 2, which are
  // the values Line accepts. Adding an event to "lines" ahead of these would shift them all.
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int music = r.AddCategory("music");
    r.AddCategory("SFX");
    const int g = r.AddGroup("lines");
    const int npcLines = r.AddGroup("npc lines", g);  // switch lines by name
    r.AddEvent({.name = "Cheer", .group = npcLines, .maxPlaybacks = 8, .lengthMs = 3000});
    r.AddEvent({.name = "say", .group = g, .maxPlaybacks = 8, .lengthMs = 3000});                   // 2-D
    r.AddEvent({.name = "near", .group = g, .threeD = true, .maxPlaybacks = 8, .lengthMs = 3000});  // 3-D
    r.AddEvent({.name = "loop", .group = g, .oneShot = false, .maxPlaybacks = 8, .lengthMs = 400});
    r.AddEvent({.name = "theme", .group = g, .category = music, .oneShot = false, .lengthMs = 4000});
    StartWithProject(r);
    rig.Start();
    zOneLinerSystem::SceneInit();
  }
  // The order runs from user to used. The entry table names lines by address, so it is reset while
  // they still exist, and the lines go before the assets they were built on.
  void TearDown() override {
    zOneLinerSystem::Reset();
    lines.clear();
    // The vector holds bare pointers to blocks of the global heap. Clearing it frees nothing, so
    // each block is given back by hand first.
    for (Vuva::zOneLinerAsset* a : assets) Memory::FreeGlobalHeap(a, Memory::GlobalHeap);
    assets.clear();
    rig.Stop();
    SoundFixture::TearDown();
  }
  // A simple line of event `event` (0 "say", 1 "near", 2 "loop").
  zOneLiner* Line(u64 uid, u32 priority, s32 event = 1, float minTime = 0.0f) {
    auto* a = static_cast<Vuva::zOneLinerAsset*>(
        Memory::AllocGlobalHeap(sizeof(Vuva::zOneLinerAsset), Memory::GlobalHeap, eMemMgrTag_Audio, false));
    // Fields not set below read as zero, whatever the block held before. The cast to void* keeps
    // the compiler from warning about memset on a class type.
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    assets.push_back(a);
    a->base.id = uid;
    a->Priority = priority;
    a->OneLinerType.type = Vuva::eOneLinerType_Simple;
    // The path is group 0, then the event's number in it. Holding the Source by unique_ptr keeps
    // it at one address while the vector grows with further lines.
    sources.push_back(std::make_unique<TestSupport::Source>("SFXs.fdp", std::vector<int>{0, event}));
    a->OneLinerType.SimpleOneLiner.SoundSource = sources.back()->record();
    a->MinTimeBetweenPlays = minTime;
    lines.push_back(std::make_unique<zOneLiner>(nullptr, a));
    return lines.back().get();
  }
  // Adds up the isActive flags themselves, independently of oneLinerEntriesCount. Tests compare
  // the two numbers, so a counter that drifts from the table shows up.
  static int Active() {
    int n = 0;
    for (const auto& e : zOneLinerSystem::oneLinerEntries) n += e.isActive;
    return n;
  }
  // Matches by address among active entries. An inactive entry that still names the line does not
  // count as sounding.
  static bool Sounds(const zOneLiner* l) {
    for (const auto& e : zOneLinerSystem::oneLinerEntries)
      if (e.isActive && e.oneLiner == l) return true;
    return false;
  }
  // Calls the system's update directly with a time step chosen by the test, so a fade can be
  // measured over exact steps, such as five of 0.05 s for a quarter second.
  static void Step(float dt = 1.0f / 60.0f) {
    zOneLinerSystem::Update(dt);
  }

  TestSupport::ObjectRig rig;
  std::vector<Vuva::zOneLinerAsset*> assets;
  std::vector<std::unique_ptr<TestSupport::Source>> sources;
  std::vector<std::unique_ptr<zOneLiner>> lines;
};

// The rule is not a plain comparison of numbers. Between equals, 3 interrupts 3 and 1 interrupts
// 1, but 2 does not interrupt 2 and 0 does not interrupt 0. A 4 lies past the known range and
// interrupts not even a 0.
TEST(OneLinerPriorityTest, WhoMayInterruptWhom) {
  struct Case {
    u32 mine, other;
    bool interrupts;
  };
  const Case cases[] = {{3, 3, true}, {3, 0, true}, {2, 1, true}, {2, 2, false}, {1, 0, true},
                        {1, 1, true}, {1, 2, false}, {0, 0, false}, {4, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " over " << c.other);
    // Zeroed assets on the stack are enough here: the pairs differ in Priority alone, and no sound
    // is started, so the test needs no fixture.
    Vuva::zOneLinerAsset a{}, b{};
    a.Priority = c.mine;
    b.Priority = c.other;
    zOneLiner mine(nullptr, &a), other(nullptr, &b);
    EXPECT_EQ(mine.CanInterrupt(&other), c.interrupts);
  }
}

// Four attempts by one speaker, each made while the 3 s line before it still runs: 0 starts, 1
// replaces it, 0 is refused, 3 replaces the 1. The entry count stays at 1, so a replaced line must
// give its entry up.
TEST_F(OneLinerTest, ASpeakerSaysOneLineAndOnlyAHighEnoughPriorityReplacesIt) {
  TestSupport::ProbeEntity* speaker = rig.EntityProbe(0x100);
  zOneLiner* low = Line(0x10, 0);
  zOneLiner* mid = Line(0x11, 1);
  zOneLiner* top = Line(0x12, 3);
  zOneLiner* again = Line(0x13, 0);
  low->Play(speaker, nullptr, nullptr);
  Frame();
  ASSERT_TRUE(Sounds(low));
  EXPECT_EQ(zOneLinerSystem::oneLinerEntriesCount, 1);
  mid->Play(speaker, nullptr, nullptr);
  Frame();
  EXPECT_FALSE(Sounds(low)) << "priority 1 replaces a 0";
  EXPECT_TRUE(Sounds(mid));
  again->Play(speaker, nullptr, nullptr);
  Frame();
  EXPECT_TRUE(Sounds(mid)) << "a 0 does not replace a 1";
  EXPECT_FALSE(Sounds(again));
  top->Play(speaker, nullptr, nullptr);
  Frame();
  EXPECT_TRUE(Sounds(top));
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(zOneLinerSystem::oneLinerEntriesCount, 1);

  // Another speaker talks at the same time.
  again->Play(rig.EntityProbe(0x101), nullptr, nullptr);
  Frame();
  // The 0 refused a moment ago is accepted now, beside a sounding 3. Replacement is decided for
  // each speaker, and the refusal left nothing on the line that bars a later play.
  EXPECT_EQ(Active(), 2);
}

// Two lines asked for in one frame, before the kit reports either started:
// each takes an entry of its own, or, by one speaker, the second replaces
// the first or is refused by priority, as when the first already sounds.
// Each line that sounded hears its end.
TEST_F(OneLinerTest, TwoLinesAskedForInOneFrameAreArbitratedAsIfTheFirstSounded) {
  struct Case {
    const char* what;
    bool oneSpeaker;
    u32 first, second;
    bool firstSounds, secondSounds;
  } const cases[] = {
      {"two speakers", false, 0, 0, true, true},
      {"one speaker, the second of higher priority", true, 0, 1, false, true},
      {"one speaker, the second of lower priority", true, 1, 0, true, false},
  };
  // Counts up through lines and speakers so that no two objects share an id. The first case uses
  // 0x70 to 0x73, the one-speaker cases 0x74 to 0x76 and 0x77 to 0x79, which leaves 0x7A to 0x7D
  // for the reset part below.
  u64 uid = 0x70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zOneLiner* first = Line(uid++, c.first, 1, 5.0f);
    zOneLiner* second = Line(uid++, c.second, 1, 5.0f);
    TestSupport::ProbeEntity* ann = rig.EntityProbe(uid++);
    TestSupport::ProbeEntity* bob = c.oneSpeaker ? ann : rig.EntityProbe(uid++);
    first->Play(ann, nullptr, nullptr);
    second->Play(bob, nullptr, nullptr);
    // Read before any frame has run: Play itself decides whether the second line is taken, without
    // waiting for the kit to report the first as started.
    EXPECT_EQ(second->alreadyPlaying, c.secondSounds) << "accepted";
    Frame();
    EXPECT_EQ(Sounds(first), c.firstSounds);
    EXPECT_EQ(Sounds(second), c.secondSounds);
    // 2 for the two speakers and 1 for both one-speaker cases. The flags in the table and the
    // separate counter must both agree with it.
    const int sounding = int{c.firstSounds} + int{c.secondSounds};
    EXPECT_EQ(Active(), sounding);
    EXPECT_EQ(zOneLinerSystem::oneLinerEntriesCount, sounding);
    // Waits for the 3 s lines to run out, so the next case starts from an empty table and its
    // counts are its own.
    ASSERT_TRUE(FramesUntil([] { return Active() == 0; }, 400));
    EXPECT_EQ(zOneLinerSystem::oneLinerEntriesCount, 0);
    // The line that was replaced or refused is checked as well as the one that sounded. Neither
    // may stay marked as playing.
    for (const zOneLiner* l : {first, second}) EXPECT_FALSE(l->alreadyPlaying) << "its end reached it";
  }

  // A reset stops the lines that sound and those not started yet; the
  // reports of their ends count nothing down.
  zOneLiner* sounding = Line(uid, 0);
  zOneLiner* waiting = Line(uid + 1, 0);
  sounding->Play(rig.EntityProbe(uid + 2), nullptr, nullptr);
  Frame();
  waiting->Play(rig.EntityProbe(uid + 3), nullptr, nullptr);
  // No frame runs after the Play above, so the reset meets one line that sounds and one that has
  // been asked for but not reported as started.
  zOneLinerSystem::Reset();
  // These frames let late reports arrive on the emptied table. One that still counted down would
  // move the counter away from 0.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(zOneLinerSystem::oneLinerEntriesCount, 0);
  // isTaken is checked besides isActive, because an entry reserved for a line that did not get to
  // start could escape the Active count.
  for (const auto& e : zOneLinerSystem::oneLinerEntries) EXPECT_FALSE(e.isTaken) << "every entry is free again";
}

// Three different speakers are used, so the refusal cannot come from the one-line-per-speaker
// rule. It comes from the entry that a sounding line of priority 2 holds as the exclusive one.
TEST_F(OneLinerTest, AnExclusiveLineRefusesAnotherUnlessItIsOfPriorityThree) {
  zOneLiner* first = Line(0x20, 2);
  zOneLiner* second = Line(0x21, 2);
  zOneLiner* urgent = Line(0x22, 3);
  first->Play(rig.EntityProbe(0x100), nullptr, nullptr);
  Frame();
  ASSERT_TRUE(Sounds(first));
  ASSERT_NE(zOneLinerSystem::oneLinerExclusiveEntry, nullptr);
  second->Play(rig.EntityProbe(0x101), nullptr, nullptr);
  Frame();
  EXPECT_FALSE(Sounds(second));
  urgent->Play(rig.EntityProbe(0x102), nullptr, nullptr);
  Frame();
  EXPECT_TRUE(Sounds(urgent));
  EXPECT_FALSE(Sounds(first)) << "the exclusive line is stopped";
  // The exclusive place passes to the priority 3 line, so a 3 is exclusive in its turn and does
  // not merely clear the way.
  EXPECT_EQ(zOneLinerSystem::oneLinerExclusiveEntry->oneLiner, urgent);
}

// The wait runs from the end of the play, not from its start. The line lasts 3 s and waits 10 s:
// at 9 s after the end, about 12 s after the start, it is refused, though a wait counted from the
// start would be over. At 10 s after the end it plays.
TEST_F(OneLinerTest, ALineWaitsItsMinimumTimeAfterItEnds) {
  zOneLiner* line = Line(0x30, 0, 1, 10.0f);
  TestSupport::ProbeEntity* speaker = rig.EntityProbe(0x100);
  line->Play(speaker, nullptr, nullptr);
  EXPECT_TRUE(line->alreadyPlaying);
  Frame();
  ASSERT_TRUE(Sounds(line));
  ASSERT_TRUE(FramesUntil([&] { return !Sounds(line); }, 400));
  EXPECT_TRUE(line->hasPlayedAtLeastOnce);
  EXPECT_FALSE(line->alreadyPlaying);
  // Measures on the system's base time from the moment stored when the line ended, the point from
  // which the wait counts.
  auto since = [&] { return (System::GetBaseTime() - line->lastFinishedPlayingTime).GetSeconds(); };
  FramesUntil([&] { return since() >= 9.0f; }, 1000);  // 12 s after it started
  line->Play(speaker, nullptr, nullptr);
  Frame();
  EXPECT_FALSE(Sounds(line));
  // The refused attempt at 9 s must not begin the wait again. One more second is enough.
  FramesUntil([&] { return since() >= 10.0f; }, 1000);  // 13 s
  line->Play(speaker, nullptr, nullptr);
  Frame();
  EXPECT_TRUE(Sounds(line));
}

TEST_F(OneLinerTest, ALoopingLineIsStartedStoppedAndRefused) {
  zOneLiner* loop = Line(0x40, 0, 2, 5.0f);
  // Empties the kit's log so that the counts below cover this one Play. They are read before any
  // frame, so the start and the stop both happen inside the call.
  Kit::ClearCalls();
  loop->Play(nullptr, nullptr, nullptr);
  EXPECT_FALSE(loop->alreadyPlaying) << "refused";
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1);
  EXPECT_EQ(Kit::CountCalls(CallId::EventStop), 1);
  Frame();
  EXPECT_EQ(Active(), 0);
}

// The duck falls 6 dB in 0.25 s, that is 24 dB a second, and recovers over 1 s, at 6 dB a second.
// Both volumes follow it as a factor: 0.8 times 0.501 gives about 0.401.
TEST_F(OneLinerTest, A2DLineDucksMusicAndEffectsBySixDecibelsAndTheyRecover) {
  zOneLiner* narrator = Line(0x50, 0, 0);
  narrator->Play(nullptr, nullptr, nullptr);
  Frame();
  ASSERT_TRUE(Sounds(narrator));
  m().masterVolumeMusic = m().masterVolumeSFX = 0.8f;
  // A full fade fraction keeps the fade out of the product, so the category volumes show the
  // master volume and the duck alone.
  m().fadeFraction = 1.0f;
  const float full = 0.8f;
  for (int i = 0; i < 5; ++i) Step(0.05f);
  const float sixDb = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_NEAR(zOneLinerSystem::duckingValue, sixDb, 1e-4f) << "-6 dB in 0.25 s";
  EXPECT_NEAR(Kit::Category("music").volume, full * sixDb, 1e-4f);
  EXPECT_NEAR(Kit::Category("SFX").volume, full * sixDb, 1e-4f);
  // A sixth step at 24 dB a second would reach -7.2 dB if there were no floor at -6.
  Step(0.05f);
  EXPECT_NEAR(zOneLinerSystem::duckingValue, sixDb, 1e-4f) << "no deeper";

  ASSERT_TRUE(FramesUntil([&] { return !Sounds(narrator); }, 400));
  Step(0.5f);
  // Converted back to decibels because the recovery is linear there. Halfway gives -3 dB, a factor
  // of 0.708, where a fade linear in the factor would give 0.75.
  EXPECT_NEAR(20.0f * std::log10(zOneLinerSystem::duckingValue), -3.0f, 1e-3f);
  Step(0.5f);
  EXPECT_FLOAT_EQ(zOneLinerSystem::duckingValue, 1.0f) << "back in 1 s";
  EXPECT_NEAR(Kit::Category("music").volume, full, 1e-5f);

  // A 3-D line ducks nothing.
  Line(0x51, 0, 1)->Play(rig.EntityProbe(0x100), nullptr, nullptr);
  Frame();
  // A quarter second is what the 2-D line needed for its full duck, so any ducking by this line
  // would show.
  Step(0.25f);
  EXPECT_FLOAT_EQ(zOneLinerSystem::duckingValue, 1.0f);
}

// An NPC speaks a switch line from its template's one-liner bank, which the
// tools write into the template record: the line's event name picks the
// event of the bank's group. Another entity says nothing.
TEST_F(OneLinerTest, AnNPCSpeaksASwitchLineFromItsTemplatesOneLinerBank) {
  Tools::SchemaWriter t(Vuva::kNPCTemplateRecord);
  TestSupport::WriteSoundSource(t.Root().Embed("OneLinerGroup"), {0, 0x8000 | 0});
  TestSupport::AlignedBlob templateBlob(t.Finish());
  // The record was written as loose bytes. Fix has to succeed on it in place before the blob is
  // read through the asset types below.
  ASSERT_TRUE(Schema::Fix(Vuva::kNPCTemplateRecord, templateBlob.Data(), templateBlob.Size(),
                          Platform::AddressToWord(templateBlob.Data())));
  Tools::SchemaWriter l(Vuva::kOneLinerRecord);
  auto root = l.Root();
  root.Embed("base").SetU64("id", 0x620);
  root.Set("OneLinerType.type", Vuva::eOneLinerType_Switch);
  root.PointText("OneLinerType.CharacterSwitchOneLiner.EventName", "Cheer");
  TestSupport::AlignedBlob lineBlob(l.Finish());
  ASSERT_TRUE(Schema::Fix(Vuva::kOneLinerRecord, lineBlob.Data(), lineBlob.Size(),
                          Platform::AddressToWord(lineBlob.Data())));
  zOneLiner line(nullptr, reinterpret_cast<const Vuva::zOneLinerAsset*>(lineBlob.Data()));

  TestSupport::PlacedNpc npc(0x120, zNPCEntity::kRTTID, nullptr);
  zNPCTemplate npcTemplate;
  npc.npcTemplate = &npcTemplate;
  Kit::ClearCalls();
  line.Play(&npc, nullptr, nullptr);
  Frame();
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 0) << "a template without its record has no bank";

  npcTemplate.templateAsset = reinterpret_cast<const Vuva::NPCTemplate*>(templateBlob.Data());
  line.Play(rig.EntityProbe(0x121), nullptr, nullptr);
  Frame();
  // The log has not been cleared since before the first Play, so this 0 covers both refused
  // attempts, and the list read below holds the third play alone.
  EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 0) << "neither a player nor an NPC";
  line.Play(&npc, nullptr, nullptr);
  Frame();
  const std::vector<Kit::Call> started = Kit::CallsOf(CallId::EventStart);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_STREQ(started[0].name, "Cheer");
  EXPECT_TRUE(Sounds(&line));
  for (const auto& e : zOneLinerSystem::oneLinerEntries)
    if (e.isActive) {
      EXPECT_EQ(e.speaker, &npc) << "the NPC speaks it";
      EXPECT_EQ(e.playerName, 0u) << "under no player's name";
    }
  // The line and the NPC live on this stack, unlike those from Line, so the table must drop them
  // here. TearDown's own reset runs after they are gone.
  zOneLinerSystem::Reset();
  // npcTemplate was declared after npc and is destroyed before it. Clearing the link leaves no
  // pointer to it when npc goes.
  npc.npcTemplate = nullptr;
}

// A code holds the first four characters, first one in the top byte, with zeros after a short
// name: 'A' is 0x41 and 'B' 0x42, so "AB" gives 0x41420000, and "ABCDE" loses its E. Registering
// an entity again replaces its code.
TEST_F(OneLinerTest, TheJawFlapRegistryPacksUpToFourCharacters) {
  TestSupport::ProbeEntity* a = rig.EntityProbe(0x100);
  TestSupport::ProbeEntity* b = rig.EntityProbe(0x101);
  struct Case {
    const char* name;
    u32 code;
  };
  for (const Case& c : {Case{"AB", 0x41420000u}, Case{"ABCDE", 0x41424344u}, Case{"Z", 0x5A000000u}}) {
    zOneLinerSystem::RegisterJawFlapper(a, c.name);
    EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(a), c.code) << c.name;
  }
  EXPECT_EQ(zOneLinerSystem::jawFlapRegistryCount, 1) << "one pair per entity";
  zOneLinerSystem::RegisterJawFlapper(b, "CD");
  // A null name and an empty one differ. Null leaves the code of "Z" from the loop in place, while
  // an empty name removes the entity, so b is the one left in the count.
  zOneLinerSystem::RegisterJawFlapper(a, nullptr);
  EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(a), 0x5A000000u) << "no name: nothing";
  zOneLinerSystem::RegisterJawFlapper(a, "");
  EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(a), 0u) << "an empty name unregisters";
  EXPECT_EQ(zOneLinerSystem::jawFlapRegistryCount, 1);
  EXPECT_EQ(zOneLinerSystem::GetJawFlapperID(b), 0x43440000u);

  // A speaking entity flaps its jaw under its code.
  zOneLiner* line = Line(0x60, 0);
  line->Play(b, nullptr, nullptr);
  Frame();
  ASSERT_TRUE(Sounds(line));
  // A reference, so the checks further down see the same flap change as holders leave and arrive.
  const auto& flap = zOneLinerSystem::jawFlapEntries[0];
  EXPECT_TRUE(flap.isActive);
  EXPECT_EQ(flap.jawFlapper, b);
  EXPECT_EQ(flap.id, 0x43440000u);
  // The running flap loses its entity but can still be matched by its code, which is how a takes
  // it over on registering as "CD".
  zOneLinerSystem::UnregisterJawFlapper(b);
  EXPECT_EQ(flap.jawFlapper, nullptr);
  zOneLinerSystem::RegisterJawFlapper(a, "CD");
  EXPECT_EQ(flap.jawFlapper, a) << "the code's new holder takes the flap";
}

}  // namespace
}  // namespace one_liner_test
