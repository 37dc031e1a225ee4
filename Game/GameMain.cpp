/*
 * Starts the game: GameMain fills in a System::Game with its build numbers and title, loads the
 * default configuration, reads the command line and then stays in Run. The title and the content
 * root copied on the way are handed out through GameIdentity.
 */
#include "Game/GameMain.h"

#include "Engine/System/Game.h"
#include "Engine/System/SystemSettings.h"
#include "Engine/Util/RTTID.h"
#include "Platform/SC/SC.h"

#include <cstdio>

namespace {

// The product's title by console language code.
const char* const kTitles[10] = {
    "Fitness Studio",      // Japanese
    "Fitness Studio",      // English
    "Fitness-Studio",      // German
    "Studio de Fitness",   // French
    "Estudio de Fitness",  // Spanish
    "Studio Fitness",      // Italian
    "Fitnessstudio",       // Dutch
    "Fitness Studio",      // Simplified Chinese
    "Fitness Studio",      // Traditional Chinese
    "Fitness Studio",      // Korean
};

// Empty until GameMain has read the command line.
char gameRoot[256];

}  // namespace

namespace GameIdentity {
// Code 12 picks entry 1, English, so no code reads past the table.
const char* TitleForLanguage(unsigned language) { return kTitles[language >= 10 ? 1 : language]; }
const char* GetGameRoot() { return gameRoot; }
}  // namespace GameIdentity

int GameMain(int argc, char** argv) {
  Util::RTTID_TableInit();
  System::Game game;
  game.buildNumber = GameIdentity::kBuildNumber;
  game.buildSP = GameIdentity::kBuildServicePack;
  System::WaitForSystemSettings();
  game.gameName = GameIdentity::TitleForLanguage(SCGetLanguage());
  game.LoadDefaultStartupConfig();
  game.ReadCommandLine(argc, argv);
  std::snprintf(gameRoot, sizeof gameRoot, "%s", System::config->io.mediaIO.contentRoot);
  game.Run();
  return 0;
}
