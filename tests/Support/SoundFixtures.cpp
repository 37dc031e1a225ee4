/*
 * Describes two sound projects as recipes, turns a recipe into file bytes, and stages a disc error
 * that ends by itself. The order of the Add calls is part of the contract, since tests address
 * groups and events by number. DiscErrorWatch counts retraces in a static that its hook shares
 * with the tests, and the hook puts the drive right on the third.
 */
#include "tests/Support/SoundFixtures.h"

#include "Engine/System/Game.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/ScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>

namespace TestSupport {

namespace {
FMOD_REVERB_PROPERTIES Preset(int room, float decay) {
  FMOD_REVERB_PROPERTIES p{};
  p.Environment = -1;
  p.Room = room;
  p.DecayTime = decay;
  p.Flags = 0x33f;
  return p;
}
}  // namespace

Tools::SoundProjectRecipe SampleSoundProject() {
  Tools::SoundProjectRecipe p;
  p.name = "SFXs";
  p.AddCategory("music");
  const int sfx = p.AddCategory("SFX");
  const int dialog = p.AddCategory("dialog");
  p.AddCategory("UImusic");
  const int ui = p.AddCategory("UI");
  p.AddCategory("UIdialog");
  p.AddCategory("UIcine");
  const int footsteps = p.AddCategory("footsteps", sfx);

  // Groups are numbered as they are added, so a new one belongs at the end. The path {0, 1} means
  // the second event added to group 0, "hum".
  const int sfxGroup = p.AddGroup("sfx");
  const int menu = p.AddGroup("menu", sfxGroup);
  const int voices = p.AddGroup("voices", sfxGroup);
  const int deep = p.AddGroup("deep", menu);
  const int other = p.AddGroup("other");

  p.AddEvent({.name = "beep", .group = sfxGroup, .category = sfx, .maxPlaybacks = 2, .lengthMs = 100});
  p.AddEvent({.name = "hum", .group = sfxGroup, .category = sfx, .threeD = true, .oneShot = false, .lengthMs = 400,
              .maxDistance = 30.0f});
  p.AddEvent({.name = "step", .group = sfxGroup, .category = footsteps, .lengthMs = 50});
  p.AddEvent({.name = "default", .group = menu, .category = ui, .lengthMs = 200});
  p.AddEvent({.name = "click", .group = menu, .category = ui, .lengthMs = 20});
  p.AddEvent({.name = "alt", .group = menu, .category = ui, .lengthMs = 30});
  p.AddEvent({.name = "line", .group = voices, .category = dialog, .oneShot = false, .lengthMs = 1000, .variants = 3});
  p.AddEvent({.name = "none", .group = voices, .category = dialog, .maxPlaybacks = 0, .lengthMs = 10});
  // Shares its name with an event of "menu", so a lookup by name needs the group as well.
  p.AddEvent({.name = "default", .group = deep, .lengthMs = 10});
  p.AddEvent({.name = "stray", .group = other, .lengthMs = 10});

  p.AddPreset("hall", Preset(-1000, 2.5f));
  p.AddPreset("cave", Preset(-200, 4.0f));
  return p;
}

Tools::SoundProjectRecipe MusicSoundProject() {
  Tools::SoundProjectRecipe p;
  p.name = "MUSCs";
  const int music = p.AddCategory("music");
  const int group = p.AddGroup("music");
  p.AddEvent({.name = "theme", .group = group, .category = music, .oneShot = false, .lengthMs = 4000});
  return p;
}

std::vector<u8> SoundProjectFile(const Tools::SoundProjectRecipe& recipe) {
  std::vector<u8> file;
  std::string error;
  // A refusal fails the test but does not stop it; the caller still gets whatever the writer left
  // in file.
  EXPECT_TRUE(Tools::WriteSoundProject(recipe, file, &error)) << error;
  return file;
}

DiscErrorWatch::DiscErrorWatch() = default;
// Defined here because the header only declares System::Game, and unique_ptr needs the full type
// to delete it.
DiscErrorWatch::~DiscErrorWatch() = default;

void DiscErrorWatch::Start(const std::string& settingsHostPath) {
  FILE* f = std::fopen(settingsHostPath.c_str(), "w");
  // On failure this leaves Start at once, with no game made and no hook set.
  ASSERT_NE(f, nullptr) << settingsHostPath;
  std::fputs("[Options]\n", f);
  std::fclose(f);
  ResetConsoleRequirements();
  game_ = std::make_unique<System::Game>();
  game_->gameName = "Fitness";
  retraces = 0;
  // The hook captures nothing, which is why the count is static. Testing for exactly 3 sets the
  // drive state once, so a state set by a later step is not overwritten.
  Platform::VI::SetRetraceHook([](u32) {
    // The drive recovers after the error screen has shown three frames.
    if (++retraces == 3) Platform::DVD::SetDriveState(DVD_STATE_END);
  });
}

void DiscErrorWatch::Stop() {
  // Puts the drive right even when fewer than three retraces came.
  Platform::DVD::SetDriveState(DVD_STATE_END);
  TakeDownConsoleRequirements();
  game_.reset();
}

}  // namespace TestSupport
