// Sound projects for the audio kit's and the sound module's tests, written
// with tools/SoundProjectWriter.
//
//   std::vector<u8> file = TestSupport::SoundProjectFile(TestSupport::SampleSoundProject());
//   WriteDiscFile("media/SFXs.fev", file);
#pragma once

#include "tools/SoundProjectWriter.h"

#include <vector>

namespace TestSupport {

// "SFXs": the game's categories under "master" ("music", "SFX", "dialog",
// "UImusic", "UI", "UIdialog", "UIcine", and "footsteps" under "SFX"), two
// reverb presets and these groups and events:
// (group numbers in file order; an event's number is its place in its group)
//   0 "sfx"          0 "beep" (2-D, one-shot, 100 ms, 2 at once, "SFX")
//                    1 "hum" (3-D, loops in 400 ms passes, distance 30, "SFX")
//                    2 "step" (one-shot, 50 ms, "footsteps")
//     1 "menu"       0 "default" (one-shot, 200 ms, "UI"), 1 "click" (20 ms), 2 "alt" (30 ms)
//       3 "deep"     0 "default" (one-shot, 10 ms, "master")
//     2 "voices"     0 "line" (loops in 1000 ms passes, three variants, "dialog")
//                    1 "none" (no playbacks allowed)
//   4 "other"        0 "stray" (one-shot, 10 ms)
// "menu" and "voices" are sub-groups 0 and 1 of "sfx"; "other" is the second
// top-level group.
Tools::SoundProjectRecipe SampleSoundProject();
// "MUSCs": "music" with group 0 "music", event 0 "theme" (loops in 4000 ms passes).
Tools::SoundProjectRecipe MusicSoundProject();
// The recipe's file (the test fails when the writer refuses it).
std::vector<u8> SoundProjectFile(const Tools::SoundProjectRecipe& recipe);

}  // namespace TestSupport

#include <memory>
#include <string>

namespace System {
class Game;
}

namespace TestSupport {

// The disc-error screen made observable for sound tests: the console
// requirements are up with a game named "Fitness" and the settings file on
// the disc; the screen's frames are counted and the drive recovers after the
// third. Start after the disc fixture is up (with the host path of the
// disc's "boot.ini"), Stop before it goes down.
//
//   DiscErrorWatch watch;  watch.Start(DiscPath("boot.ini"));
//   Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
//   ... code that meets a disc error ...   // watch.retraces >= 3: the screen showed
class DiscErrorWatch {
 public:
  DiscErrorWatch();
  ~DiscErrorWatch();
  void Start(const std::string& settingsHostPath);
  void Stop();
  static inline int retraces = 0;

 private:
  std::unique_ptr<System::Game> game_;
};

}  // namespace TestSupport
