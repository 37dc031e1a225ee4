/*
 * Chooses the localisation code by matching the console's system language against the locales
 * listed in the settings. zMainLanguageSelectionINI fills the default, the list and the region
 * flags that zMainSetLanguage reads, so it has to run first. When zMainSetLanguage returns false
 * no code has been set, and the language movie is created, stepped until it stops, ended and
 * deleted. That movie is held in mnlsScaleform from set-up to clean-up.
 */
#include "Game/UI/zMainLanguageScreen.h"

#include "Core/x/xIni.h"
#include "Core/x/xRegion.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUI.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"

#include <cctype>
#include <cstring>

namespace zMainLanguageScreenNS {

// Rows are found by their code, not by position, so 8 may stand before 7. Only code 1 differs by
// region: EN_US in North America, EN_UK elsewhere.
const ConsoleLanguage gConsoleLanguageTable[kConsoleLanguageCount] = {
    {0, "JA_JP", "JA_JP"}, {1, "EN_UK", "EN_US"}, {2, "DE_DE", "DE_DE"}, {3, "FR_FR", "FR_FR"},
    {4, "ES_ES", "ES_ES"}, {5, "IT_IT", "IT_IT"}, {6, "NL_NL", "NL_NL"}, {8, "ZH_TW", "ZH_TW"},
    {7, "ZH_CN", "ZH_CN"}, {9, "KO_KR", "KO_KR"},
};

char gDefaultLanguage[kLocaleSize] = {};
char gConsoleLanguage[kLocaleSize] = {};
char gLanguages[kMaxLanguages][kLocaleSize] = {};
s32 gLanguageCount = 0;
bool isNorthAmericanRegion = false;
bool isEuropeRegion = false;
zScaleform* mnlsScaleform = nullptr;

void ResetForTests() {
  if (mnlsScaleform) Memory::Delete(Memory::GlobalHeap, mnlsScaleform);
  mnlsScaleform = nullptr;
  std::memset(gDefaultLanguage, 0, sizeof gDefaultLanguage);
  std::memset(gConsoleLanguage, 0, sizeof gConsoleLanguage);
  std::memset(gLanguages, 0, sizeof gLanguages);
  gLanguageCount = 0;
  isNorthAmericanRegion = isEuropeRegion = false;
  xRegionReset();
}

}  // namespace zMainLanguageScreenNS

using namespace zMainLanguageScreenNS;

namespace {

constexpr const char* kNorthAmerica[] = {"EN_US", "EN_CA", "FR_CA", "ES_MX"};
constexpr const char* kEurope[] = {"EN_UK", "DE_DE", "FR_FR", "ES_ES", "IT_IT", "PT_PT", "NL_NL",
                                   "RU_RU", "FI_FI", "SV_SE", "DA_DK", "NO_NO", "GR_GR", "EN_AU"};
constexpr u32 kMenuPauseType = 4;    // PAUSE_MAINMENU
constexpr u32 kNormalPauseType = 0;  // PAUSE_NORMAL

bool Same(const char* a, const char* b) { return std::strncmp(a, b, kLocaleSize) == 0; }

// At most 7 characters and a terminator, the rest zero.
void Bounded(char (&out)[kLocaleSize], const char* value) {
  // The zero fill supplies the terminator, since at most 7 of the 8 bytes are copied.
  std::memset(out, 0, sizeof out);
  const std::size_t n = std::strlen(value);
  std::memcpy(out, value, n < sizeof out - 1 ? n : sizeof out - 1);
}

// Two letters, '_', two letters.
bool IsLocale(const char* v) {
  // The length test comes first so that the indexes up to 4 stay inside the string. The casts
  // matter because isalpha is undefined for negative char values.
  if (!v || std::strlen(v) != 5) return false;
  return std::isalpha(static_cast<unsigned char>(v[0])) && std::isalpha(static_cast<unsigned char>(v[1])) &&
         v[2] == '_' && std::isalpha(static_cast<unsigned char>(v[3])) &&
         std::isalpha(static_cast<unsigned char>(v[4]));
}

// Copies a settings value bounded into its 8 bytes; false (with a report)
// for a value that is no locale.
bool CopyLocale(char (&out)[kLocaleSize], const char* key, const char* value) {
  if (!IsLocale(value)) {
    OSReport("zMainLanguage: %s \"%s\" is not a locale like EN_US; ignored\n", key, value ? value : "");
    return false;
  }
  Bounded(out, value);
  return true;
}

const ConsoleLanguage* RowOf(const char* locale) {
  // The locale itself picks the column, not the disc's region: EN_US is looked for under
  // northAmerica and EN_UK under outside, and both find the row with code 1.
  for (const ConsoleLanguage& row : gConsoleLanguageTable)
    if (Same(IsNorthAmericanRegion(locale) ? row.northAmerica : row.outside, locale)) return &row;
  return nullptr;
}

}  // namespace

bool IsNorthAmericanRegion(const char* locale) {
  for (const char* na : kNorthAmerica)
    if (Same(locale, na)) return true;
  return false;
}

bool zMainIsNorthAmericanRegion() { return isNorthAmericanRegion; }

void zMainLanguageSelectionINI(const xIniFile* ini) {
  // Cleared first, so a missing or malformed DefaultRegion leaves the default empty instead of
  // keeping an earlier one.
  std::memset(gDefaultLanguage, 0, sizeof gDefaultLanguage);
  if (const char* v = ini ? xIniGetString(ini, "DefaultRegion", nullptr) : nullptr)
    CopyLocale(gDefaultLanguage, "DefaultRegion", v);
  xRegionSetDiscLanguage(gDefaultLanguage);
  isNorthAmericanRegion = IsNorthAmericanRegion(gDefaultLanguage);
  isEuropeRegion = false;
  // A default of EN_AU sets the Europe flag too, while one found in neither list leaves both flags
  // false.
  for (const char* eu : kEurope) isEuropeRegion = isEuropeRegion || Same(gDefaultLanguage, eu);
  gLanguageCount = 0;
  if (!ini) return;
  int idx = 0;
  while (const char* v = xIniGetString(ini, "LanguageSetting", nullptr, idx)) {
    // Tested before the copy because gLanguages has 16 rows. With all of them filled, the next
    // value ends the loop, whether it is well formed or not.
    if (gLanguageCount >= kMaxLanguages) {
      OSReport("zMainLanguage: more than %d LanguageSetting values; \"%s\" and later ones ignored\n", kMaxLanguages, v);
      break;
    }
    // The count grows only for an accepted locale, so a rejected value leaves its row free for the
    // next one and the list has no gaps.
    if (CopyLocale(gLanguages[gLanguageCount], "LanguageSetting", v))
      xRegionSetDiscLanguage(gLanguages[gLanguageCount++]);
  }
}

bool AllOurLanguagesAreSupported() {
  for (s32 i = 0; i < gLanguageCount; ++i)
    if (!RowOf(gLanguages[i])) return false;
  return true;
}

bool ConsoleIsSetToOneOfOurLanguages() {
  // The first-character test keeps an unset console language from matching anything.
  for (s32 i = 0; i < gLanguageCount; ++i)
    if (gConsoleLanguage[0] && Same(gConsoleLanguage, gLanguages[i])) return true;
  return false;
}

bool zMainSetLanguage() {
  const u8 console = SCGetLanguage();
  for (const ConsoleLanguage& row : gConsoleLanguageTable) {
    // A console code without a row leaves gConsoleLanguage as it was, which is empty on the first
    // call.
    if (row.code != console) continue;
    Bounded(gConsoleLanguage, isNorthAmericanRegion ? row.northAmerica : row.outside);
    break;
  }
  // With fewer than two languages, or no menu on boot, the default is used whatever the console
  // says. Otherwise, with EN_UK and FR_FR listed and a region outside North America, console code
  // 3 gives FR_FR, while code 2 gives DE_DE, which is not listed, so the default is taken.
  if (gLanguageCount > 1 && globals.showMenuOnBoot) {
    if (!AllOurLanguagesAreSupported()) return false;
    zMainSetLocalizationCode(ConsoleIsSetToOneOfOurLanguages() ? gConsoleLanguage : gDefaultLanguage);
    return true;
  }
  zMainSetLocalizationCode(gDefaultLanguage);
  return true;
}

bool zMainLanguageSelectionSetup() {
  const void* asset = xUIDMgrFindAsset(xStrHash("mnls_reference"), nullptr);
  if (!asset || !World::GetScaleformMovieHost()) return false;
  // A movie left from an earlier set-up is deleted before its pointer is overwritten. The early
  // return above leaves such a movie in place.
  if (mnlsScaleform) Memory::Delete(Memory::GlobalHeap, mnlsScaleform);
  mnlsScaleform = static_cast<zScaleform*>(Vuva::zScaleformAsset::Create(nullptr, const_cast<void*>(asset)));
  if (!mnlsScaleform) return false;
  mnlsScaleform->DoSetup();
  Scaleform::SFWrap_LoadTextures();
  mnlsScaleform->Play();
  zUISetPauseType(static_cast<Vuva::ePauseType>(kMenuPauseType));
  return true;
}

bool zMainLanguageSelectionStep() {
  // Without a movie the step reports that it is done, so a caller looping on it cannot hang.
  if (!mnlsScaleform) return true;
  zPlayerInputUpdate();
  mnlsScaleform->DoUpdate(0.0f);
  return mnlsScaleform->IsStopped();
}

void zMainLanguageSelectionEnd() {
  // The movie object outlives this call and is freed by the clean-up. The pause type is put back
  // even without a movie, so this may follow a failed set-up.
  if (mnlsScaleform) mnlsScaleform->DoExit();
  zUISetPauseType(static_cast<Vuva::ePauseType>(kNormalPauseType));
}

void zMainLanguageSelectionCleanup() {
  if (mnlsScaleform) Memory::Delete(Memory::GlobalHeap, mnlsScaleform);
  mnlsScaleform = nullptr;
}
