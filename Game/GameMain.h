// The game layer's entry, called once by the program entry.
#pragma once

int GameMain(int argc, char** argv);

namespace GameIdentity {
constexpr unsigned kBuildNumber = 594;
constexpr unsigned kBuildServicePack = 0;
// The game's display name for a console language (10 and above: English).
const char* TitleForLanguage(unsigned language);
// The content root the game uses (the configured one, copied at entry).
const char* GetGameRoot();
}  // namespace GameIdentity
