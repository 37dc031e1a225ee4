/*
 * Defines the game layer's globals and fills them from the settings file. zGlobalsReadINI runs the
 * section readers in a fixed order, mixed with the parsers of other modules, because some steps
 * use what earlier ones stored. The boot reader turns its text into a heap-allocated level list,
 * whose first entry becomes the start scene. That list is the one resource owned here, so building
 * a new one and zGlobalsReset both go through FreeSoakLevels.
 */
#include "Game/App/zGlobals.h"
#include "Game/Scene/zNetworkUI.h"

#include "Core/Wii/iSystem.h"
#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xTextBox.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zSceneDependency.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

zGlobals globals;
bool g_qebhopForcePortal = false;
bool g_qebhopReloadQEB = false;

int gSoak = 0;
char** soaklevels = nullptr;
int enableSuperSoaker = 0;
int enableSoakStatisticsMode = 0;
int numberOfSoakPlayers = 0;
int enableAudioAnnihilator = 0;
int enableMenuMasher = 0;
int globalsNoMovies = 0;
int ZIV_DEMO_PARAM = 0;
u32 SCENE_ID_MNU_INGAME = 0;
u32 SCENE_ID_MNU_START = 0;
float ShortbreadCookieJar = 0.0f;
int sShowMenuOnBoot = 0;

namespace zNetwork {
}

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr char kDefaultHostIP[] = "127.0.0.1";

// The levels of "BOOT" audiomasher: none in this game.
char* builtInSoakLevels[] = {nullptr};
// soaklevels points here when it was allocated.
bool soakLevelsOwned = false;

// Walks the entries up to the terminating null, then frees the array itself. The flag keeps the
// static audiomasher list away from the heap, and clearing both variables makes a second call
// harmless.
void FreeSoakLevels() {
  if (soakLevelsOwned && soaklevels) {
    for (char** e = soaklevels; *e; ++e) Memory::FreeGlobalHeap(*e, Memory::GlobalHeap);
    Memory::FreeGlobalHeap(soaklevels, Memory::GlobalHeap);
  }
  soaklevels = nullptr;
  soakLevelsOwned = false;
}

// Splits text at any of delimiters into lower-cased entries of a new
// soak-level list (tag 12), leaving out refused entries.
void BuildSoakLevels(const char* key, const char* text, const char* delimiters, int maxEntries) {
  // The previous list goes first, since the pointer to it is overwritten at the end.
  FreeSoakLevels();
  // Missing text counts as no tokens, which still produces a list: one slot holding only the
  // terminator. Callers therefore have to test soaklevels[0] as well as the pointer.
  const int count = text ? xStrTokCount(text, delimiters, nullptr) : 0;
  const int n = count < maxEntries ? count : maxEntries;
  char** list = static_cast<char**>(Memory::AllocGlobalHeap(
      static_cast<u32>(sizeof(char*) * static_cast<size_t>(n + 1)), Memory::GlobalHeap, eMemMgrTag_Debug, false));
  int kept = 0;
  if (n > 0) {
    // Tokenising is done on a scratch copy, leaving the text held by the settings file intact. The
    // entries are separate allocations, so the copy can be freed once the loop ends.
    const size_t len = std::strlen(text);
    char* copy = static_cast<char*>(
        Memory::AllocGlobalHeap(static_cast<u32>(len + 1), Memory::GlobalHeap, eMemMgrTag_Debug, false));
    std::memcpy(copy, text, len + 1);
    char* saved = nullptr;
    // Refused tokens do not advance kept, so the list stays free of gaps and a later token can
    // take the place. The bound on kept leaves the last of the n + 1 slots for the null.
    for (char* t = xStrTok(copy, delimiters, &saved); t && kept < n; t = xStrTok(nullptr, delimiters, &saved)) {
      if (zIsRefusedLevelPath(key, t)) continue;
      const size_t tl = std::strlen(t);
      char* entry = static_cast<char*>(
          Memory::AllocGlobalHeap(static_cast<u32>(tl + 1), Memory::GlobalHeap, eMemMgrTag_Debug, false));
      std::memcpy(entry, t, tl + 1);
      list[kept++] = xStrlwr(entry);
    }
    Memory::FreeGlobalHeap(copy, Memory::GlobalHeap);
  }
  list[kept] = nullptr;
  soaklevels = list;
  soakLevelsOwned = true;
}

// "BOOT" and "SoakLevels": the start scene and soak testing.
void ReadBoot(const xIniFile* ini) {
  // Without this key nothing here is touched, and SoakLevels is not read either.
  const char* boot = xIniGetString(ini, "BOOT", nullptr);
  if (!boot) return;
  const bool audioMasher = xStricmp(boot, "audiomasher") == 0;
  if (xStricmp(boot, "soak") == 0) {
    gSoak = 1;
    BuildSoakLevels("SoakLevels", xIniGetString(ini, "SoakLevels", nullptr), " ,", 0x7FFFFFFF);
    IO::PadNative::SetAutoSleepTime(0);
  } else if (audioMasher) {
    enableAudioAnnihilator = 1;
    gSoak = 1;
    FreeSoakLevels();
    soaklevels = builtInSoakLevels;
  } else {
    // The whole value is checked before splitting because '.' is a delimiter here: no token could
    // still contain "..", so the check inside BuildSoakLevels would miss it. A refused value
    // leaves the start scene as it was.
    if (zIsRefusedLevelPath("BOOT", boot)) return;
    // One entry at most, cut at the first space or dot: "GBCD.x" becomes the single level "gbcd".
    BuildSoakLevels("BOOT", boot, " .", 1);
  }
  // The first listed level is also the start scene. The ID is computed from the stored copy, after
  // it has been cut to the field and lower-cased, so the path and ID agree.
  if (!audioMasher && soaklevels && soaklevels[0]) {
    zCopyText(globals.sceneStart, soaklevels[0]);
    xStrlwr(globals.sceneStart);
    globals.sceneStartID = zScenePathToID(globals.sceneStart);
  }
}

void ReadDebugAndPresentation(const xIniFile* ini) {
  globals.dumpCinematics = static_cast<u32>(xIniGetInt(ini, "dumpCinematics", 0));
  zCopyText(globals.dumpCinematicsFilePrefix, xIniGetString(ini, "dumpCinematicsFilePrefix", "cinematic_dump"));
  // Passing through int drops the fraction, so 29.97 is stored as 29.0.
  globals.dumpCinematicsFrameRate =
      static_cast<float>(static_cast<int>(xIniGetFloat(ini, "dumpCinematicsFrameRate", 30.0f)));
  globals.IsPatch = xIniGetInt(ini, "Patch", 0) != 0;
  globals.NoMusic = xIniGetInt(ini, "NoMusic", 0) != 0;
  globals.NoSoundFX = xIniGetInt(ini, "NoSoundFX", 0) != 0;
  globals.enableWireFrameDebugger = xIniGetInt(ini, "enableWireFrameDebugger", 0) != 0;
  globals.enableWireFrameDebuggerConvexShapes = xIniGetInt(ini, "enableWireFrameDebuggerConvexShapes", 0) != 0;
  globals.wireFrameDebuggerDrawDistance = xIniGetFloat(ini, "wireFrameDebuggerDrawDistance", 15.0f);
  globals.NoCutscenes = xIniGetInt(ini, "NoCutscenes", 0) != 0;
  globals.NoPadCheck = xIniGetInt(ini, "NoPadCheck", 0) != 0;
  globals.skippableCutscenes = xIniGetInt(ini, "SkippableCutscenes", 0) != 0;
  globals.wiiPerformanceWarnings = xIniGetInt(ini, "WiiPerformanceWarnings", 0) != 0;
  enableSuperSoaker = xIniGetInt(ini, "SuperSoaker", 0) != 0;
  enableSoakStatisticsMode = xIniGetInt(ini, "SoakStatisticsMode", 0) != 0;
  numberOfSoakPlayers = xIniGetInt(ini, "NumSoakPlayers", 0);
  enableAudioAnnihilator = xIniGetInt(ini, "AudioMasher", 0) != 0;
  enableMenuMasher = xIniGetInt(ini, "MenuMasher", 0) != 0;
  // Unlike the neighbouring keys, an absent one writes nothing and keeps the text already in the
  // field.
  if (const char* watermark = xIniGetString(ini, "Watermark", nullptr)) zCopyText(globals.watermark, watermark);
  // The cast keeps the low eight bits, so values outside 0 to 255 wrap: 300 becomes 44.
  globals.watermarkAlpha = static_cast<u8>(xIniGetInt(ini, "WatermarkAlpha", 48));
  globals.watermarkSize = xIniGetFloat(ini, "WatermarkSize", 40.0f);
  globals.BeginInTopDownCam = xIniGetInt(ini, "BeginInTopDownCam", 0) != 0;
}

void ReadGameplay(const xIniFile* ini) {
  zGlobalSettings& s = globals.settings;
  // The key is negative and the field positive: NoDamage absent or 0 gives TakeDamage 1, and any
  // other value gives 0.
  s.TakeDamage = xIniGetInt(ini, "NoDamage", 0) == 0 ? 1u : 0u;
  s.DamageInvincibility = xIniGetFloat(ini, "g.DamageInvincibility", 0.7f);
  s.Gravity = xIniGetFloat(ini, "g.Gravity", 30.0f);
  // The file gives degrees. The default of 50 is stored as about 0.873 radians.
  s.CameraFOV = xIniGetFloat(ini, "g.CameraFOV", 50.0f) * kDegreesToRadians;
  s.DisableScaleformRenderingInMasterDuringCinematics =
      static_cast<u8>(xIniGetInt(ini, "DisableScaleformRenderingInMasterDuringCinematics", 0));
  s.ShowTimecodeDuringCinematics = static_cast<u8>(xIniGetInt(ini, "ShowTimecodeDuringCinematics", 0));
  globals.noMovies = static_cast<u32>(xIniGetInt(ini, "NoMovies", 0));
  globalsNoMovies = static_cast<int>(globals.noMovies);
  globals.option_vibration[0] = xIniGetInt(ini, "option_vibration_p1", 0);
  globals.option_subtitles = globals.default_option_subtitles = xIniGetInt(ini, "OptionSubtitles", 0);
  ZIV_DEMO_PARAM = xIniGetInt(ini, "ZIVDemo", 0);
  SCENE_ID_MNU_INGAME = zSceneFourCharacterID(xIniGetString(ini, "MNUI", "MNUI"));
  SCENE_ID_MNU_START = zSceneFourCharacterID(xIniGetString(ini, "MNUS", "MNUS"));

  // The comparison is case-sensitive, unlike that of BOOT. Any other text, or none, leaves the
  // video mode and rate as they were.
  const char* video = xIniGetString(ini, "VideoSystem", "");
  if (std::strcmp(video, "PAL") == 0) {
    zMainSetPAL();
    VBLANKS_PER_SEC = 50.0f;
    FB_DEPTH = 24;
  } else if (std::strcmp(video, "NTSC") == 0) {
    zMainSetNTSC();
    VBLANKS_PER_SEC = 60.0f;
    FB_DEPTH = 24;
  }
  // Recomputed on every path so that it stays the reciprocal of the rate: 0.02 seconds for PAL,
  // about 0.0167 for NTSC.
  SECS_PER_VBLANK = 1.0f / VBLANKS_PER_SEC;
}

void ReadNetworkAndLateOptions(const xIniFile* ini) {
  globals.realVine = xIniGetInt(ini, "RealVine", 0) != 0;
  zCopyText(globals.hostIP, xIniGetString(ini, "HostIP", kDefaultHostIP));
  zCopyText(globals.hostDomain, xIniGetString(ini, "HostDomain", ""));
  // Narrowed to 16 bits without a range check, so 65536 would be stored as 0.
  globals.hostPort = static_cast<u16>(xIniGetInt(ini, "HostPort", 5000));
  globals.enableServerSearch = xIniGetInt(ini, "EnableServerSearch", 0) != 0;
  zCopyText(globals.networkSessionGroup, xIniGetString(ini, "NetworkSessionGroup", "PUBLISHER"));
  globals.enableNetworkSessions = xIniGetInt(ini, "EnableNetworkSessions", 0) != 0;
  zNetwork::SetIsNetworkedGame(xIniGetInt(ini, "EnableNetworkPlay", 0) != 0);
  xIniGetInt(ini, "IsServer", 0);        // read; nothing uses it
  xIniGetInt(ini, "NetworkLatency", 1);  // read; nothing uses it
  globals.enableFriendlyFly = xIniGetInt(ini, "EnableFriendlyFly", 0) != 0;
  globals.enableHUD = xIniGetInt(ini, "EnableHUD", 0) != 0;
  // Defaults to on, whereas the neighbouring switches default to off.
  globals.enableLetterboxDuringCinematic = xIniGetInt(ini, "EnableLetterboxDuringCinematic", 1) != 0;
}

}  // namespace

void zGlobalsReadINI(const xIniFile* ini) {
  ReadBoot(ini);
  ReadDebugAndPresentation(ini);
  zMainMark("ParseLanguageINI");
  zMainLanguageSelectionINI(ini);
  ReadGameplay(ini);

  // Depends on the localization language, so it stays after zMainLanguageSelectionINI has handled
  // the language settings.
  xtextbox::japanese_word_breaking = IsSubSetOfLanguage(zMainGetLocalizationLanguage(), kLanguageJapanese);
  zPlayerResourcesParseScenePlayerMapping(ini);

  // The default of 1 differs from the initial 0: a file that lacks the key turns the menu on,
  // while having no file leaves it off. The raw integer is kept beside the bool.
  sShowMenuOnBoot = xIniGetInt(ini, "ShowMenuOnBoot", 1);
  globals.showMenuOnBoot = sShowMenuOnBoot != 0;
  globals.skipAsserts = xIniGetInt(ini, "SkipAsserts", 0) != 0;
  globals.hideAsserts = xIniGetInt(ini, "HideAsserts", 0) != 0;

  zNetworkUI::Get()->ParseINI(ini);
  zSceneParseSubDomainMapping(ini);

  globals.hackSkipUnloadCustomizablePlayerModels = xIniGetInt(ini, "HackSkipUnloadCustomizablePlayerModels", 0) != 0;
  globals.demoType = static_cast<zGlobalDemoType>(xIniGetInt(ini, "DemoType", 0));
  globals.bAllowMasterCheats = xIniGetInt(ini, "AllowMasterCheats", 0) != 0;
  globals.FlashWIP = xIniGetInt(ini, "FlashWIP", 0) != 0;
  ShortbreadCookieJar = xIniGetFloat(ini, "ShortbreadCookieJar", 0.0f);
  globals.settings.AttractModeDuringGameplay = static_cast<u8>(xIniGetInt(ini, "AttractModeDuringGameplay", 0));

  zDispatcherParseINI(ini);
  ReadNetworkAndLateOptions(ini);
  zSceneDependency::ParseSceneDependencies(ini);

  globals.useWiiMotionPlus = xIniGetInt(ini, "UseWiiMotionPlus", 0) != 0;
}

// Looks for the two characters anywhere, so "a..b" is refused as well as "../a", while single dots
// and forward slashes pass. The text must not be null; both callers make sure of that before
// calling.
bool zIsRefusedLevelPath(const char* key, const char* text) {
  if (std::strstr(text, "..") || std::strchr(text, '\\')) {
    OSReport(
        "jorv.ini: \"%s\" value \"%s\" refused: a level path names a domain under the content root, without "
        "\"..\" or '\\'\n",
        key, text);
    return true;
  }
  return false;
}

void zGlobalsReset() {
  FreeSoakLevels();
  // Destroying and rebuilding in place takes the initial values from the member initialisers, so a
  // new field needs no line here, and the object keeps its address. Pointers such as sceneCur
  // become null without their targets being freed.
  globals.~zGlobals();
  new (&globals) zGlobals();
  gSoak = 0;
  enableSuperSoaker = 0;
  enableSoakStatisticsMode = 0;
  numberOfSoakPlayers = 0;
  enableAudioAnnihilator = 0;
  enableMenuMasher = 0;
  globalsNoMovies = 0;
  ZIV_DEMO_PARAM = 0;
  SCENE_ID_MNU_INGAME = 0;
  SCENE_ID_MNU_START = 0;
  ShortbreadCookieJar = 0.0f;
  sShowMenuOnBoot = 0;
  // This flag and the word-breaking one live outside globals, so rebuilding the object does not
  // reach them.
  zNetwork::SetIsNetworkedGame(false);
  xtextbox::japanese_word_breaking = false;
}
