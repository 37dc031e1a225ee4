// The language of the game's text: chosen at main initialisation from the
// settings file ("DefaultRegion", the repeated "LanguageSetting"), the disc's
// region and the console's system language; when it cannot be chosen, the
// player picks it in the language movie ("mnls_reference" of the "MNLS"
// pack).
//
//   zMainLanguageSelectionINI(ini);          // while the settings file is read
//   if (!zMainSetLanguage()) {               // the player must choose
//     if (zMainLanguageSelectionSetup())
//       while (!zMainLanguageSelectionStep()) NextFrame();
//     zMainLanguageSelectionEnd();
//     zMainLanguageSelectionCleanup();
//   }
//
// Locales are a two-letter language, '_' and a two-letter region ("EN_US");
// a settings value of another form is ignored with a report. Main thread only.
#pragma once

#include "Platform/Types.h"

struct xIniFile;
class zScaleform;

namespace zMainLanguageScreenNS {

constexpr int kLocaleSize = 8;
constexpr int kMaxLanguages = 16;
constexpr int kConsoleLanguageCount = 10;

struct ConsoleLanguage {
  u8 code;                      // SCGetLanguage
  char outside[kLocaleSize + 1];  // the locale outside North America
  char northAmerica[kLocaleSize + 1];
};
extern const ConsoleLanguage gConsoleLanguageTable[kConsoleLanguageCount];

extern char gDefaultLanguage[kLocaleSize];
extern char gConsoleLanguage[kLocaleSize];
extern char gLanguages[kMaxLanguages][kLocaleSize];
extern s32 gLanguageCount;
extern bool isNorthAmericanRegion;
extern bool isEuropeRegion;
extern zScaleform* mnlsScaleform;

// Every language static back to its start (tests).
void ResetForTests();

}  // namespace zMainLanguageScreenNS

void zMainLanguageSelectionINI(const xIniFile* ini);
bool IsNorthAmericanRegion(const char* locale);
bool zMainIsNorthAmericanRegion();
bool AllOurLanguagesAreSupported();
bool ConsoleIsSetToOneOfOurLanguages();
// False when the player must choose the language.
bool zMainSetLanguage();
bool zMainLanguageSelectionSetup();
bool zMainLanguageSelectionStep();
void zMainLanguageSelectionEnd();
void zMainLanguageSelectionCleanup();
