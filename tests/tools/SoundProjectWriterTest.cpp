// The sound project writer: the records it writes and the recipes it refuses.
#include "tools/SoundProjectWriter.h"

#include "Platform/FMOD/FMODFormat.h"
#include "tests/Support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace Platform::AudioKit;

// Walks the file as the header followed by 8 categories, 5 groups, 10 events and 2 presets. The
// counts come from SampleSoundProject and are repeated in each step of the pointer, so a change to
// that fixture has to be followed here.
TEST(SoundProjectWriter, WritesTheHeaderAndEachRecordInFileOrder) {
  const Tools::SoundProjectRecipe recipe = TestSupport::SampleSoundProject();
  std::vector<u8> file;
  std::string error;
  ASSERT_TRUE(Tools::WriteSoundProject(recipe, file, &error)) << error;
  // Must be an ASSERT: the casts below read at fixed offsets and would run past the end of a
  // shorter file.
  ASSERT_EQ(file.size(), ProjectFileBytes(8, 5, 10, 2));

  const auto& h = *reinterpret_cast<const ProjectFileHeader*>(file.data());
  EXPECT_EQ(std::string(h.magic, 4), "RFEV");
  // The cast turns the stored big-endian field into a host value before it is compared.
  EXPECT_EQ(static_cast<u32>(h.version), kProjectVersion);
  EXPECT_STREQ(h.name, "SFXs");
  EXPECT_EQ(static_cast<u32>(h.eventCount), 10u);

  const u8* at = file.data() + sizeof(ProjectFileHeader);
  // Index 7 is the last of the eight categories, so a wrong record size would show up here.
  const auto* footsteps = reinterpret_cast<const CategoryRecord*>(at) + 7;
  EXPECT_STREQ(footsteps->name, "footsteps");
  EXPECT_EQ(static_cast<s32>(footsteps->parent), 1) << "under \"SFX\"";
  at += 8 * sizeof(CategoryRecord);
  const auto* deep = reinterpret_cast<const GroupRecord*>(at) + 3;
  EXPECT_STREQ(deep->name, "deep");
  EXPECT_EQ(static_cast<s32>(deep->parent), 1);
  at += 5 * sizeof(GroupRecord);
  const auto* hum = reinterpret_cast<const EventRecord*>(at) + 1;
  EXPECT_STREQ(hum->name, "hum");
  EXPECT_EQ(static_cast<u32>(hum->mode), static_cast<u32>(FMOD_3D));
  EXPECT_EQ(static_cast<u32>(hum->oneShot), 0u);
  EXPECT_EQ(static_cast<u32>(hum->lengthMs), 400u);
  EXPECT_EQ(static_cast<float>(hum->maxDistance), 30.0f);
  // Big-endian on disc: the length's low byte comes last.
  EXPECT_EQ(reinterpret_cast<const u8*>(&hum->lengthMs)[3], 400 & 0xFF);
  at += 10 * sizeof(EventRecord);
  const FMOD_REVERB_PROPERTIES cave = PresetProperties(*(reinterpret_cast<const PresetRecord*>(at) + 1));
  EXPECT_EQ(cave.Room, -200);
  EXPECT_EQ(cave.DecayTime, 4.0f);
  EXPECT_EQ(cave.Flags, 0x33fu);
}

// Each case spoils one thing in a fresh sample recipe. Several sit right at a limit: group 5 and
// category 8 are one past the last of five and eight, and the playback count is one over
// kMaxPlaybacks.
TEST(SoundProjectWriter, RefusesWhatTheKitWouldNotLoad) {
  struct Case {
    // Doubles as the text that the error message must contain, so rewording a message means
    // changing it here too.
    const char* why;
    std::function<void(Tools::SoundProjectRecipe&)> spoil;
  };
  const Case cases[] = {
      {"project name", [](auto& r) { r.name = "TOOLONGPROJECTNAME"; }},
      {"project has no name", [](auto& r) { r.name = ""; }},
      {"category name", [](auto& r) { r.AddCategory(std::string(40, 'c')); }},
      {"category's parent", [](auto& r) { r.categories[0].parent = 3; }},
      {"called \"master\"", [](auto& r) { r.AddCategory("master"); }},
      {"group's parent", [](auto& r) { r.groups[0].parent = 0; }},
      {"event's group", [](auto& r) { r.events[0].group = 5; }},
      {"event's category", [](auto& r) { r.events[0].category = 8; }},
      {"too many playbacks", [](auto& r) { r.events[0].maxPlaybacks = kMaxPlaybacks + 1; }},
      {"variant count", [](auto& r) { r.events[0].variants = 0; }},
      {"3-D distance", [](auto& r) { r.events[0].maxDistance = -1.0f; }},
      {"preset name", [](auto& r) { r.AddPreset(std::string(32, 'p'), {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Tools::SoundProjectRecipe recipe = TestSupport::SampleSoundProject();
    c.spoil(recipe);
    // Filled beforehand to show that a refusal empties the output and does not leave old bytes in
    // it.
    std::vector<u8> file{1, 2, 3};
    std::string error;
    EXPECT_FALSE(Tools::WriteSoundProject(recipe, file, &error));
    EXPECT_TRUE(file.empty());
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

}  // namespace
