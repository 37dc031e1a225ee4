// The scene asset service: the game loads its content in packs (a scene, the
// font and bulk packs, player resources, extra domain sets), each through one
// engine load set, registered in one of 32 slots. Once a pack has loaded, its
// table of contents lists every asset of the pack sorted by run-time type and
// uid, with a per-type index, so that game code can count the loaded assets
// of a type and find the n-th one across all packs. The service also keeps
// the current localisation (a locale code and its language id).
//
//   xSTStartup();
//   xSTPreLoadScene('MNUS', nullptr, 1, nullptr);        // MNUS.HO; 0 when it cannot start
//   while (xSTLoadStep('MNUS') < 1.0f) Wait();           // 1.00001 once every pack is in
//   int n = xSTAssetCountByType(Util::RTTID_Counter);
//   u32 size;
//   const void* a = xSTFindAssetByType(Util::RTTID_Counter, 0, &size);
//   xSTUnLoadSceneMany('MNUS', 1);                       // the base pack goes
//
// Main thread only; the engine loads the packs, this service polls them.
#pragma once

#include "Platform/Types.h"

namespace World {
class EntityHandleBase;
}

struct st_STRAN_ASSET {
  World::EntityHandleBase* goodie;  // type, uid, data and size come from the handle
};

struct st_STRAN_TYPE {
  u32 type;   // run-time type index
  int start;  // first asset of the type in assetList
  int count;
};

// Pack kinds (the low two bits of the load flags).
enum : int { kSTPackBase = 1, kSTPackLocalized = 3 };

struct st_STRAN_SCENE {
  u32 scnid;             // four-character scene id
  int lockid;            // the slot's own index
  u32 loadSetID;         // 0xFFFFFFFF when none
  int numAssets;
  bool initialized;      // the table of contents is built
  st_STRAN_ASSET* assetList;
  int numTypes;
  st_STRAN_TYPE* typeList;
  int flgQebHop;         // load flags; & 3 is the pack's kind
  void* userdata;
  char fnam[256];        // the domain the pack was loaded from
};

struct st_STRAN_DATA {
  static constexpr int kSlots = 32;
  st_STRAN_SCENE qebscn[kSlots];
  u32 loadlock;  // bit i: slot i in use
};

extern st_STRAN_DATA g_xstdata;

// What xSTPreLoadScene answers when the load has started.
constexpr int kSTLoadStarted = 0xA000F;
// What xSTLoadStep answers once every pack is in.
constexpr float kSTLoadDone = 1.00001f;

// The first call empties all slots; later ones only count. The new count.
int xSTStartup();
// How many users have started the service and not shut it down.
int xSTStartupCount();
// The last call unlocks every slot (freeing their tables of contents; the
// engine keeps their load sets). The new count.
int xSTShutdown();

// Starts loading a pack into the lowest free slot: the domain domainPath, or,
// without one, the scene id's four characters, the locale code for a
// localised pack (flg & 3 == 3), then ".HO". kSTLoadStarted, or 0 when the
// domain directory does not know the domain, no load set is free, the
// engine's coordinator refuses the load (8 loads waiting already) or all 32
// slots are in use (the last three reported); a failed start leaves no slot
// locked. Without langID the current language id is used.
int xSTPreLoadScene(u32 sid, void* userdata, int flg, const char* domainPath, u16 langID);
int xSTPreLoadScene(u32 sid, void* userdata, int flg, const char* domainPath = nullptr);
// Builds the table of contents of every pack whose load set has loaded.
// kSTLoadDone when every slot in use is ready, else 0 (callers test >= 1).
float xSTLoadStep(u32 sid);
// A pack of handles the entity world already holds (a world put together
// without the loader, as tests and tools do), entered in the lowest free
// slot as a ready pack of that scene id and kind, its table of contents
// built from them. 1, or 0 when all slots are in use. xSTUnLoadSceneMany
// takes it out again (the handles stay in the world).
int xSTEnterLoadedPack(u32 sid, int flg, World::EntityHandleBase* const* handles, int count);
// Where packs come from: the disc, through the engine's loader, unless a
// source of packs held in memory is set (a world put together without the
// loader, as tests do). While one is set it answers for every pack the
// service starts; the slots, the tables of contents and the queries stay the
// service's own.
//
//   class Packs : public xSTPackSource { ... };
//   Packs packs;
//   xSTSetPackSource(&packs);
//   xSTPreLoadScene('LV01', nullptr, 1, "jorv/levels/lv01");   // packs.Load('LV01', 1, "jorv/levels/lv01")
//   xSTSetPackSource(nullptr);                                  // the disc again
class xSTPackSource {
 public:
  virtual ~xSTPackSource() = default;
  // Whether the source holds the domain (what xSTFileExists answers).
  virtual bool Holds(const char* domainPath) = 0;
  // Starts loading the pack of that scene id and kind (flg & 3) from the
  // domain name; false when it cannot (the slot is freed again).
  virtual bool Load(u32 sid, int flg, const char* name) = 0;
  // Asked once each load step while the pack is loading: true once it is in.
  virtual bool Loaded(u32 sid, int flg) = 0;
  // The pack's handles, once it is in (its table of contents is built from
  // them, and built again from them when the scene asks for it); the count.
  virtual int Contents(u32 sid, int flg, World::EntityHandleBase* const** handles) = 0;
  // The pack leaves the service's table.
  virtual void Unload(u32 sid, int flg) = 0;
  // Whether the pack came in without its content.
  virtual bool LoadFailed(u32 /*sid*/, int /*flg*/) { return false; }
  // The domains' reference masks of the pack, or'ed.
  virtual u32 RefMask(u32 /*sid*/, int /*flg*/) { return 0; }
};
// The source later loads come from; null: the disc. Packs started from a
// source stay its own until they are unloaded.
void xSTSetPackSource(xSTPackSource* source);

// type bit 0: the base pack of sid goes (its load set unloaded, its slot
// unlocked); bit 2: the same for the localised pack.
void xSTUnLoadSceneMany(u32 sid, int type);
// 1 when a slot holds that scene id and kind, else 0. Nothing is queued.
int xSTQueueSceneAssets(u32 sid, int flg);
void xSTDisconnect(u32 sid, int flg);
int xSTSwitchScene(u32 sid, void* userdata);
// Builds the tables of contents of the scene's ready packs again (a pack of
// entered handles keeps its list).
void xSTRebuildTOC(u32 sid);
// The load set of the first slot holding the scene id; 0 when none.
u32 xSTGetLoadSetID(u32 sid);
// The domains' reference masks of that load set, or'ed; 0 when none.
u32 xSTGetDomainGroupRefMask(u32 sid);
// Whether the domain directory lists the domain.
bool xSTFileExists(const char* domainPath);
// Whether a slot of the scene id finished loading with a domain that did not
// load (its pack file missing or unreadable, a parcel refused).
bool xSTLoadFailed(u32 sid);
// The first such domain's load error (Loader::LoadErrorCB), 0 when none.
int xSTLoadError(u32 sid);

// Queries over the ready packs, in slot order.
int xSTAssetCountByType(u32 type);
World::EntityHandleBase* xSTFindHandleByType(u32 type, int idx);
const void* xSTFindAssetByType(u32 type, int idx, u32* size);
const void* xSTFindAssetByType(u32 type, int idx, u32* size, u64* uid);
// The idx-th asset of the first slot holding the scene id (every argument
// given receives what it names); null when there is none.
const void* xSTFindAssetByScene(u32 sid, int idx, u32* size, u32* type, u64* uid, World::EntityHandleBase** handle);
// The handle of that asset; null past the end.
World::EntityHandleBase* xSTFindHandleByScene(u32 sid, int idx);

// The locale code ("EN_US", at most 5 characters kept) and the language id it
// chooses: the row whose language and country match, else the primary
// language of the last row whose language matches (EN_NZ: 9), else 0xFFFF.
void xSTSetLocalizationCode(const char* code);
const char* xSTGetLocalizationCode();
u16 xSTGetLocalizationEnum();
void xSTGetFontMapping(u16 languageID, const char** a, const char** b, const char** c);

// Empties every slot and the start-up count (tests start afresh).
void xSTReset();
