/*
 * Loads scene packs into a fixed table of slots and answers asset queries from them. A load
 * request claims a slot and starts the work through a load set, or through the pack source when
 * one is set; xSTLoadStep must then be called until it reports completion, because it builds the
 * slot's sorted asset list and type index as each pack arrives. Queries walk the slots in use, so
 * a pack still loading contributes nothing. Unloading releases the pack and then frees the slot.
 * The language code kept here also names localized packs.
 */
#include "Core/x/xstransvc.h"

#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Engine/AssetManager/Coordinator.h"
#include "Engine/AssetManager/Readers.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

st_STRAN_DATA g_xstdata;

namespace {

int g_straninit = 0;
char g_localCode[6] = "US";
u16 g_localEnum = 0;

// Marks a slot with no load set; LoadSetCreate's result is compared with it to see that none was
// free.
constexpr u32 kNoLoadSet = 0xFFFFFFFFu;

// Where a slot's pack came from: the disc through a load set, a source of
// packs held in memory, or handles entered as they are.
enum class Origin : u8 { Disc, Source, Entered };
Origin g_origin[st_STRAN_DATA::kSlots];
xSTPackSource* g_source = nullptr;

struct LanguageName {
  const char* language;
  const char* country;
  const char* locale;
  u32 primarySub;  // primary language id << 16 | sub-language id
  u16 languageID;
};

// languageID is the sub-language shifted left by 10 plus the primary language: EN_UK gives 2 *
// 1024 + 9 = 2057. Rows that share a language share its primary id, which xSTSetLocalizationCode
// relies on when no country matches.
constexpr LanguageName LanguageNamesArray[32] = {
    {"US", "US", "US", 0 << 16 | 0, 0},           {"EN", "US", "EN_US", 9 << 16 | 1, 1033},
    {"EN", "AU", "EN_AU", 9 << 16 | 3, 3081},     {"EN", "CA", "EN_CA", 9 << 16 | 4, 4105},
    {"EN", "UK", "EN_UK", 9 << 16 | 2, 2057},     {"AR", "AE", "AR_AE", 1 << 16 | 1, 1025},
    {"ZH", "HK", "ZH_HK", 4 << 16 | 3, 3076},     {"ZH", "CN", "ZH_CN", 4 << 16 | 2, 2052},
    {"ZH", "SG", "ZH_SG", 4 << 16 | 4, 4100},     {"ZH", "TW", "ZH_TW", 4 << 16 | 1, 1028},
    {"CS", "CZ", "CS_CZ", 5 << 16 | 1, 1029},     {"DA", "DK", "DA_DK", 6 << 16 | 1, 1030},
    {"NL", "NL", "NL_NL", 19 << 16 | 1, 1043},    {"FI", "FI", "FI_FI", 11 << 16 | 1, 1035},
    {"FR", "FR", "FR_FR", 12 << 16 | 1, 1036},    {"FR", "CA", "FR_CA", 12 << 16 | 3, 3084},
    {"DE", "DE", "DE_DE", 7 << 16 | 1, 1031},     {"DE", "CH", "DE_CH", 7 << 16 | 2, 2055},
    {"GR", "GR", "GR_GR", 8 << 16 | 1, 1032},     {"IT", "IT", "IT_IT", 16 << 16 | 1, 1040},
    {"JA", "JP", "JA_JP", 17 << 16 | 1, 1041},    {"KO", "KR", "KO_KR", 18 << 16 | 1, 1042},
    {"NO", "NO", "NO_NO", 20 << 16 | 2, 2068},    {"PL", "PL", "PL_PL", 21 << 16 | 1, 1045},
    {"PT", "BZ", "PT_BZ", 22 << 16 | 1, 1046},    {"PT", "PT", "PT_PT", 22 << 16 | 2, 2070},
    {"SK", "SK", "SK_SK", 27 << 16 | 1, 1051},    {"RU", "RU", "RU_RU", 25 << 16 | 1, 1049},
    {"ES", "MX", "ES_MX", 10 << 16 | 2, 2058},    {"ES", "ES", "ES_ES", 10 << 16 | 3, 3082},
    {"SV", "SE", "SV_SE", 29 << 16 | 1, 1053},    {"UK", "UA", "UK_UA", 34 << 16 | 1, 1058},
};

bool Locked(int i) { return (g_xstdata.loadlock >> i & 1u) != 0; }

// Releases the two arrays only; the handles they point to are not freed. Clearing the counts
// matters as well, because the list builders and SortTOC count up from them.
void FreeTOC(st_STRAN_SCENE& s) {
  if (s.assetList) Memory::FreeGlobalHeap(s.assetList, Memory::GlobalHeap);
  if (s.typeList) Memory::FreeGlobalHeap(s.typeList, Memory::GlobalHeap);
  s.assetList = nullptr;
  s.typeList = nullptr;
  s.numAssets = 0;
  s.numTypes = 0;
  s.initialized = false;
}

// Overwrites the list pointers without freeing them, so a slot that has a table must go through
// FreeTOC first.
void ResetSlot(st_STRAN_SCENE& s) {
  s.scnid = 0;
  s.lockid = 0;
  s.loadSetID = kNoLoadSet;
  s.numAssets = 0;
  s.initialized = false;
  s.assetList = nullptr;
  s.numTypes = 0;
  s.typeList = nullptr;
  s.flgQebHop = 0;
  s.userdata = nullptr;
  s.fnam[0] = '\0';
  // The subtraction turns the reference into a slot number, so s must be an element of qebscn and
  // not a copy.
  g_origin[&s - g_xstdata.qebscn] = Origin::Disc;
}

// Does not unload the pack itself; xSTUnLoadSceneMany does that before it calls here, while the
// slot still holds the ids.
void XST_unlock(int i) {
  if (!Locked(i)) return;
  g_xstdata.loadlock &= ~(1u << i);
  FreeTOC(g_xstdata.qebscn[i]);
  ResetSlot(g_xstdata.qebscn[i]);
}

// The lowest free slot, locked and reset; -1 when all are in use.
int XST_lock() {
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    if (Locked(i)) continue;
    g_xstdata.loadlock |= 1u << i;
    ResetSlot(g_xstdata.qebscn[i]);
    g_xstdata.qebscn[i].lockid = i;
    return i;
  }
  return -1;
}

st_STRAN_SCENE* XST_find_bySID(u32 sid, int flg) {
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    // The low two bits of the flags tell pack kinds apart, so one scene id can hold a slot for
    // each kind.
    if (Locked(i) && s.scnid == sid && (s.flgQebHop & 3) == (flg & 3)) return &s;
  }
  return nullptr;
}

// The first slot in use holding the scene id, of any kind.
st_STRAN_SCENE* XST_find_anyKind(u32 sid) {
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    if (Locked(i) && g_xstdata.qebscn[i].scnid == sid) return &g_xstdata.qebscn[i];
  }
  return nullptr;
}

st_STRAN_ASSET* AllocAssetList(int count) {
  return static_cast<st_STRAN_ASSET*>(Memory::AllocGlobalHeap(static_cast<u32>(count * sizeof(st_STRAN_ASSET)),
                                                              Memory::GlobalHeap, eMemMgrTag_Packer, false));
}

Origin OriginOf(const st_STRAN_SCENE& s) { return g_origin[&s - g_xstdata.qebscn]; }

// The listed assets sorted by type and uid (each uid once when asked), and
// the per-type index built.
void SortTOC(st_STRAN_SCENE& s, bool once) {
  st_STRAN_ASSET* begin = s.assetList;
  st_STRAN_ASSET* end = s.assetList + s.numAssets;
  // Grouping by type is what lets typeList describe each type as one run, and ordering by uid puts
  // repeats of an asset side by side for std::unique.
  std::sort(begin, end, [](const st_STRAN_ASSET& a, const st_STRAN_ASSET& b) {
    if (a.goodie->typeID != b.goodie->typeID) return a.goodie->typeID < b.goodie->typeID;
    return a.goodie->blobUID < b.goodie->blobUID;
  });
  if (once) {
    end = std::unique(begin, end,
                      [](const st_STRAN_ASSET& a, const st_STRAN_ASSET& b) { return a.goodie->blobUID == b.goodie->blobUID; });
    s.numAssets = static_cast<int>(end - begin);
  }
  // Counted first so that typeList can be allocated at its exact size.
  int types = 0;
  for (int i = 0; i < s.numAssets; ++i) {
    if (i == 0 || s.assetList[i].goodie->typeID != s.assetList[i - 1].goodie->typeID) ++types;
  }
  if (types) {
    s.typeList = static_cast<st_STRAN_TYPE*>(Memory::AllocGlobalHeap(static_cast<u32>(types * sizeof(st_STRAN_TYPE)),
                                                                      Memory::GlobalHeap, eMemMgrTag_Packer, false));
  }
  // Types 5, 5, 9 give the entries {5, 0, 2} and {9, 2, 1}: type, first index, count. numTypes
  // must be 0 on entry, which the callers' FreeTOC sees to.
  for (int i = 0; i < s.numAssets; ++i) {
    const u32 type = s.assetList[i].goodie->typeID;
    if (s.numTypes && s.typeList[s.numTypes - 1].type == type) {
      ++s.typeList[s.numTypes - 1].count;
    } else {
      s.typeList[s.numTypes++] = st_STRAN_TYPE{type, i, 1};
    }
  }
  // Set even when the list is empty, or xSTLoadStep would go on treating the slot as unlisted.
  s.initialized = true;
}

// The table of contents of the given handles (each uid once).
void ListHandles(st_STRAN_SCENE& s, World::EntityHandleBase* const* handles, int count) {
  // The old table goes first, so the function also serves for a rebuild. The allocation is for
  // count entries, though null handles are skipped.
  FreeTOC(s);
  if (count > 0) s.assetList = AllocAssetList(count);
  for (int k = 0; k < count; ++k)
    if (handles[k]) s.assetList[s.numAssets++].goodie = handles[k];
  SortTOC(s, true);
}

void ListSourceContents(st_STRAN_SCENE& s) {
  World::EntityHandleBase* const* handles = nullptr;
  // With no source, or no handles from it, the slot gets an empty table.
  const int count = g_source ? g_source->Contents(s.scnid, s.flgQebHop, &handles) : 0;
  ListHandles(s, handles, handles ? count : 0);
}

void xSTGenerateTOC(st_STRAN_SCENE& s) {
  if (OriginOf(s) == Origin::Source) return ListSourceContents(s);
  if (OriginOf(s) == Origin::Entered) return;  // its handles are its list
  FreeTOC(s);
  const Domains::Domain* d0 = Overseer::LoadSetGetDomain(s.loadSetID, 0);
  const Domains::Domain* d1 = Overseer::LoadSetGetDomain(s.loadSetID, 1);
  const int total = (d0 ? d0->GetAssetCount() : 0) + (d1 ? d1->GetAssetCount() : 0);
  const World::EntityManager* mgr = World::GetEntityManager();
  if (total > 0 && mgr) {
    s.assetList = AllocAssetList(total);
    for (const Domains::Domain* d : {d0, d1}) {
      for (int i = 0; d && i < d->GetAssetCount(); ++i) {
        // A uid the entity world no longer holds has no place in the list.
        if (World::EntityHandleBase* h = mgr->FindHandle(d->GetAssetIDFromList(i))) s.assetList[s.numAssets++].goodie = h;
      }
    }
  }
  // Both domains may hold an asset: it is listed once.
  SortTOC(s, d1 != nullptr);
}

const void* AssetOf(const World::EntityHandleBase* h, u32* size) {
  // A handle without data reports size 0, so that size and pointer agree.
  const void* data = h ? h->BlobData() : nullptr;
  if (size) *size = data ? static_cast<u32>(h->blobSize) : 0;
  return data;
}

}  // namespace

// --- Start-up and slots ------------------------------------------------------------

int xSTStartup() {
  if (g_straninit++ == 0) {
    for (st_STRAN_SCENE& s : g_xstdata.qebscn) ResetSlot(s);
    g_xstdata.loadlock = 0;
  }
  return g_straninit;
}

int xSTStartupCount() { return g_straninit; }

void xSTSetPackSource(xSTPackSource* source) { g_source = source; }

int xSTShutdown() {
  if (g_straninit <= 0) return g_straninit;
  if (--g_straninit == 0) {
    for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) XST_unlock(i);
  }
  return g_straninit;
}

void xSTReset() {
  // Unlocking comes before the resets because it frees the tables whose pointers ResetSlot drops.
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) XST_unlock(i);
  for (st_STRAN_SCENE& s : g_xstdata.qebscn) ResetSlot(s);
  g_xstdata.loadlock = 0;
  g_straninit = 0;
  g_source = nullptr;
  std::strcpy(g_localCode, "US");
  g_localEnum = 0;
}

bool xSTFileExists(const char* domainPath) {
  if (g_source) return domainPath && g_source->Holds(domainPath);
  const Loader::DomainDirMgr* dir = Loader::DomainDirectoryManager();
  return domainPath && dir && dir->PackFilePath(domainPath) != nullptr;
}

bool xSTLoadFailed(u32 sid) { return xSTLoadError(sid) != 0; }

int xSTLoadError(u32 sid) {
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    const st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    // Errors count only once the pack has been listed, so a pack still loading shows none.
    if (!Locked(i) || s.scnid != sid || !s.initialized) continue;
    if (OriginOf(s) == Origin::Source) {
      if (g_source && g_source->LoadFailed(sid, s.flgQebHop)) return Loader::LoadErrorCB::LOADERROR_UNKNOWN;
      continue;
    }
    for (unsigned slot : {0u, 1u}) {
      const Domains::Domain* d = Overseer::LoadSetGetDomain(s.loadSetID, slot);
      if (d && d->LoadError() != 0) return d->LoadError();
    }
  }
  return 0;
}

int xSTPreLoadScene(u32 sid, void* userdata, int flg, const char* domainPath, u16 langID) {
  // An empty path is treated like none, and the name is then built from the scene id.
  if (domainPath && !domainPath[0]) domainPath = nullptr;
  char name[sizeof(st_STRAN_SCENE::fnam)];
  if (domainPath) {
    // name is as large as fnam, so a path that passes here also fits the copy into the slot.
    if (std::strlen(domainPath) >= sizeof name) {
      OSReport("xSTPreLoadScene: domain name \"%.40s...\" is too long\n", domainPath);
      return 0;
    }
    std::strcpy(name, domainPath);
  } else {
    // A tag that prints as ABCD gives ABCD.HO, or ABCDUS.HO when both low flag bits are set and
    // the code is US.
    std::snprintf(name, sizeof name, "%s%s.HO", xUtil_idtag2string(sid, 0), (flg & 3) == 3 ? g_localCode : "");
  }
  const int i = XST_lock();
  if (i < 0) {
    OSReport("xSTPreLoadScene: all %d slots are in use; %s is not loaded\n", st_STRAN_DATA::kSlots, name);
    return 0;
  }
  st_STRAN_SCENE& s = g_xstdata.qebscn[i];
  s.scnid = sid;
  s.userdata = userdata;
  s.flgQebHop = flg;
  std::strcpy(s.fnam, name);
  if (g_source) {
    if (!g_source->Load(sid, flg, name)) {
      OSReport("xSTPreLoadScene: the disc does not hold %s\n", name);
      XST_unlock(i);
      return 0;
    }
    g_origin[i] = Origin::Source;
    return kSTLoadStarted;
  }
  if (!xSTFileExists(name)) {
    OSReport("xSTPreLoadScene: the disc does not hold %s\n", name);
    XST_unlock(i);
    return 0;
  }
  const u32 set = Overseer::LoadSetCreate(true);
  if (set == kNoLoadSet) {
    OSReport("xSTPreLoadScene: no load set is free for %s\n", name);
    XST_unlock(i);
    return 0;
  }
  Overseer::LoadSetAddDomain(set, name, langID);
  if (!Overseer::LoadSetLoad(set)) {
    // Left locked, the slot would wait for a load that never comes.
    OSReport("xSTPreLoadScene: the coordinator refused the load of %s; its slot is free again\n", name);
    Overseer::LoadSetUnload(set);  // never loaded: the set frees itself
    XST_unlock(i);
    return 0;
  }
  // Stored last, so each failure path above unlocks a slot that names no load set.
  s.loadSetID = set;
  return kSTLoadStarted;
}

int xSTPreLoadScene(u32 sid, void* userdata, int flg, const char* domainPath) {
  return xSTPreLoadScene(sid, userdata, flg, domainPath, g_localEnum);
}

float xSTLoadStep(u32) {
  // Starts as done and falls to 0 if any pack is still loading. The loop goes on past such a pack
  // so that others which are ready get their tables in the same call.
  float result = kSTLoadDone;
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    if (!Locked(i) || s.initialized) continue;
    if (OriginOf(s) == Origin::Source ? g_source && g_source->Loaded(s.scnid, s.flgQebHop)
                                      : Overseer::LoadSetGetStatus(s.loadSetID) == Overseer::LOADSETSTATUS_LOADED) {
      xSTGenerateTOC(s);
    } else {
      result = 0.0f;
    }
  }
  return result;
}

int xSTEnterLoadedPack(u32 sid, int flg, World::EntityHandleBase* const* handles, int count) {
  const int i = XST_lock();
  if (i < 0) {
    OSReport("xSTEnterLoadedPack: all %d slots are in use; %s is not entered\n", st_STRAN_DATA::kSlots,
             xUtil_idtag2string(sid, 0));
    return 0;
  }
  st_STRAN_SCENE& s = g_xstdata.qebscn[i];
  s.scnid = sid;
  s.flgQebHop = flg;
  g_origin[i] = Origin::Entered;
  // ListHandles marks the slot initialized at once, so xSTLoadStep passes over it, and the origin
  // set above makes xSTGenerateTOC leave its list alone.
  ListHandles(s, handles, count);
  return 1;
}

void xSTUnLoadSceneMany(u32 sid, int type) {
  for (const int kind : {kSTPackBase, kSTPackLocalized}) {
    // type is a mask: 1 for the base pack, 4 for the localized one, 5 for both.
    if (!(type & (kind == kSTPackBase ? 1 : 4))) continue;
    if (st_STRAN_SCENE* s = XST_find_bySID(sid, kind)) {
      // Source and load set are released while the slot still has its flags and ids; XST_unlock
      // wipes them.
      if (OriginOf(*s) == Origin::Source && g_source) g_source->Unload(sid, s->flgQebHop);
      if (s->loadSetID != kNoLoadSet) Overseer::LoadSetUnload(s->loadSetID);
      XST_unlock(s->lockid);
    }
  }
}

// Starts no work; it only answers whether a slot holds this scene and kind.
int xSTQueueSceneAssets(u32 sid, int flg) { return XST_find_bySID(sid, flg) ? 1 : 0; }
void xSTDisconnect(u32, int) {}
int xSTSwitchScene(u32, void*) { return 0; }

void xSTRebuildTOC(u32 sid) {
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    // A pack still loading gets its table when the load step sees it in.
    if (Locked(i) && s.scnid == sid && s.initialized) xSTGenerateTOC(s);
  }
}

u32 xSTGetLoadSetID(u32 sid) {
  const st_STRAN_SCENE* s = XST_find_anyKind(sid);
  // 0 means no slot has the scene; a slot filled from a source or from entered handles gives
  // 0xFFFFFFFF.
  return s ? s->loadSetID : 0;
}

u32 xSTGetDomainGroupRefMask(u32 sid) {
  const st_STRAN_SCENE* s = XST_find_anyKind(sid);
  if (!s) return 0;
  if (OriginOf(*s) == Origin::Source) return g_source ? g_source->RefMask(sid, s->flgQebHop) : 0;
  u32 mask = 0;
  for (unsigned d = 0; d < 2; ++d) {
    if (const Domains::Domain* dom = Overseer::LoadSetGetDomain(s->loadSetID, d)) mask |= dom->RefMask();
  }
  return mask;
}

// --- Queries ---------------------------------------------------------------------------

int xSTAssetCountByType(u32 type) {
  int total = 0;
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    if (!Locked(i)) continue;
    const st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    for (int t = 0; t < s.numTypes; ++t) {
      // Types ascend in the list, so the search skips smaller ones and can stop at the first that
      // is equal or larger.
      if (s.typeList[t].type < type) continue;
      if (s.typeList[t].type == type) total += s.typeList[t].count;
      break;
    }
  }
  return total;
}

World::EntityHandleBase* xSTFindHandleByType(u32 type, int idx) {
  if (idx < 0) return nullptr;
  int seen = 0;
  for (int i = 0; i < st_STRAN_DATA::kSlots; ++i) {
    if (!Locked(i)) continue;
    const st_STRAN_SCENE& s = g_xstdata.qebscn[i];
    for (int t = 0; t < s.numTypes; ++t) {
      const st_STRAN_TYPE& e = s.typeList[t];
      if (e.type < type) continue;
      if (e.type == type) {
        // idx runs on through the slots: with 3 assets of the type in one slot and 2 in the next,
        // idx 4 arrives with seen = 3 and picks entry start + 1 there.
        if (idx < seen + e.count) return s.assetList[e.start + idx - seen].goodie;
        seen += e.count;
      }
      break;
    }
  }
  return nullptr;
}

const void* xSTFindAssetByType(u32 type, int idx, u32* size) { return AssetOf(xSTFindHandleByType(type, idx), size); }

const void* xSTFindAssetByType(u32 type, int idx, u32* size, u64* uid) {
  const World::EntityHandleBase* h = xSTFindHandleByType(type, idx);
  if (uid) *uid = h ? h->blobUID : 0;
  return AssetOf(h, size);
}

const void* xSTFindAssetByScene(u32 sid, int idx, u32* size, u32* type, u64* uid, World::EntityHandleBase** handle) {
  const st_STRAN_SCENE* s = XST_find_anyKind(sid);
  // On failure none of the outputs is written, so callers must set them beforehand, as
  // xSTFindHandleByScene does with its null handle.
  if (!s || idx < 0 || idx >= s->numAssets) return nullptr;
  World::EntityHandleBase* h = s->assetList[idx].goodie;
  if (type) *type = h->typeID;
  if (uid) *uid = h->blobUID;
  if (handle) *handle = h;
  return AssetOf(h, size);
}

World::EntityHandleBase* xSTFindHandleByScene(u32 sid, int idx) {
  World::EntityHandleBase* h = nullptr;
  xSTFindAssetByScene(sid, idx, nullptr, nullptr, nullptr, &h);
  return h;
}

// --- Localisation ------------------------------------------------------------------------

void xSTSetLocalizationCode(const char* code) {
  if (!code) return;
  // Five characters fit, as in EN_US; longer codes are cut there.
  std::snprintf(g_localCode, sizeof g_localCode, "%s", code);
  // Compared two characters at a time: the copy has zeros to spare.
  char text[sizeof g_localCode + 2] = {};
  std::memcpy(text, g_localCode, sizeof g_localCode);
  const char* underscore = std::strchr(text, '_');
  // For EN_ the country points at the terminator, and the spare zeros let two characters be
  // compared there.
  const char* country = std::strlen(text) >= 3 && underscore ? underscore + 1 : nullptr;
  const LanguageName* byLanguage = nullptr;
  for (const LanguageName& row : LanguageNamesArray) {
    if (imemcmp(row.language, text, 2) != 0) continue;
    byLanguage = &row;
    if (country && imemcmp(row.country, country, 2) == 0) {
      g_localEnum = row.languageID;
      return;
    }
  }
  // No full match: EN_ZZ gives the primary language 9, FR gives 12, and a language outside the
  // table gives 0xFFFF. A full match such as EN_UK has already stored 2057 and returned.
  g_localEnum = byLanguage ? static_cast<u16>(byLanguage->primarySub >> 16) : 0xFFFF;
}

// Points at the module's own buffer, so the text changes with the next xSTSetLocalizationCode.
const char* xSTGetLocalizationCode() { return g_localCode; }
u16 xSTGetLocalizationEnum() { return g_localEnum; }

void xSTGetFontMapping(u16, const char** a, const char** b, const char** c) {
  // Static so that the pointers handed out outlast the call; the language argument does not affect
  // the choice.
  static const char kFont[] = "Helvetica CE 55 Roman";
  if (a) *a = kFont;
  if (b) *b = kFont;
  if (c) *c = kFont;
}

namespace {
// The Flash host chooses its movies' font maps from the localisation.
const struct FlashLocalization {
  // Runs during static initialisation, with no call needed from elsewhere. It hands over
  // functions, not values, so the host can ask for the code in force at the time.
  FlashLocalization() {
    Scaleform::LocalizationHooks hooks;
    hooks.getLocalizationCode = &xSTGetLocalizationCode;
    hooks.getFontMapping = &xSTGetFontMapping;
    Scaleform::SetLocalizationHooks(hooks);
  }
} gFlashLocalization;
}  // namespace
