/*
 * Keeps the networked-game flag and the lobby's link to the front-end movie. ParseINI fills a
 * table of packed level codes, GetMap reads it, and the Invoke calls pass screens, votes and codes
 * to the movie's script functions. ParseINI must run before vote options make sense, as unfilled
 * slots read as 0.
 */
#include "Game/Scene/zNetworkUI.h"

#include "Core/x/xIni.h"
#include "Engine/Scaleform/SFWrap.h"

#include <cctype>

namespace zNetwork {
bool gIsNetworkedGame = false;
void SetIsNetworkedGame(bool on) { gIsNetworkedGame = on; }
bool IsNetworkedGame() { return gIsNetworkedGame; }
}  // namespace zNetwork

void zNetworkDebug::DebugInit() {}

zNetworkUI* zNetworkUI::Get() {
  static zNetworkUI instance;
  return &instance;
}

void zNetworkUI::ParseINI(const xIniFile* ini) {
  m_numMatchMakingLevels = 0;
  const char* text = ini ? xIniGetString(ini, "MatchMakingLevels", "") : "";
  if (!text) return;
  for (const char* p = text; *p && m_numMatchMakingLevels < kMaxLevels;) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    u32 code = 0;
    int n = 0;
    // Packs the first character into the top byte: "lv01" becomes 0x4C563031. White space inside a
    // group counts as a character.
    for (; n < 4 && p[n]; ++n) code = (code << 8) | static_cast<u8>(std::toupper(static_cast<unsigned char>(p[n])));
    if (n < 4) break;  // a trailing part of a group
    m_matchMakingLevels[m_numMatchMakingLevels++] = code;
    p += 4;
  }
}

u32 zNetworkUI::GetMap(u8 index) const { return index < kMaxLevels ? m_matchMakingLevels[index] : 0; }

void zNetworkUI::Invoke_SynchronizeScreen(unsigned int screen) {
  if (!m_pActiveMovie) return;
  int args[1] = {static_cast<int>(screen)};
  Scaleform::SFWrap_InvokeASFunc(m_pActiveMovie, "SynchronizeScreen", 1, args);
}

// Unpacks three level indices: 0x00000102 sends the codes of levels 0, 1 and 2. The top byte is
// ignored.
void zNetworkUI::Invoke_SynchronizeVoteOptions(unsigned int packed) {
  if (!m_pActiveMovie) return;
  int args[3] = {static_cast<int>(GetMap(static_cast<u8>(packed >> 16))),
                 static_cast<int>(GetMap(static_cast<u8>(packed >> 8))), static_cast<int>(GetMap(static_cast<u8>(packed)))};
  Scaleform::SFWrap_InvokeASFunc(m_pActiveMovie, "SynchronizeVoteOptions", 3, args);
}

void zNetworkUI::Invoke_ResetVotes() {
  if (!m_pActiveMovie) return;
  Scaleform::SFWrap_InvokeASFunc(m_pActiveMovie, "ResetVotes", 0, static_cast<int*>(nullptr));
}
