/*
 * Decides which packs load with a scene and in what order, and fits a pack's objects into the
 * scene that is already running. Text from the ini becomes two tables, one of base scenes and one
 * of sub-domains. The first is expanded into a load list that is walked from its end when loading
 * and from its start when unloading, with one cursor serving both walks, so a walk must be
 * prepared before it is stepped. The second feeds the extra-domain sets, which load one pack at a
 * time and unload in reverse. For a pack streamed in or out, objects are linked to or unlinked
 * from the scene's type lists, move points are joined or released, and the update list is rebuilt
 * last.
 */
#include "Game/Scene/zSceneDependency.h"

#include "Core/x/xBase.h"
#include "Core/x/xCounter.h"
#include "Core/x/xGroup.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/DebugReport.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/World/zDirection.h"
#include "Game/World/zPlatform.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zTriggerEntity.h"
#include "Game/App/zServices.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kDependencyLoadOptions = 1;
constexpr int kDependencyUnloadOptions = 7;

// Up to four characters of text (fewer when it is shorter), upper-cased and
// packed.
u32 PackUpper(const char* text, size_t n) {
  // Five zeroed bytes keep the text terminated after four characters and leave zeros behind a
  // shorter one: "lv1" becomes "LV1" and packs to 0x4C563100.
  char upper[5] = {};
  for (size_t i = 0; i < n && i < 4 && text[i]; ++i)
    upper[i] = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
  return zSceneFourCharacterID(upper);
}

// The last four characters of a pack path (all of a shorter one).
u32 LastFourID(const char* path) {
  // For "jorv/levels/lv01" the length is 16, so packing starts at offset 12 and gives 'LV01'. This
  // agrees with zScenePathToID when the last component has exactly four characters.
  const size_t len = std::strlen(path);
  return PackUpper(path + (len > 4 ? len - 4 : 0), 4);
}

bool InList(const SceneRecord* list, int count, u32 id) {
  for (int i = 0; i < count; ++i)
    if (list[i].sceneID == id) return true;
  return false;
}

}  // namespace

// --- The dependency table and the load lists ------------------------------------------------------

DependencyEntry zSceneDependency::sceneDependencies[kMaxDependencies];
int zSceneDependency::sceneDependencyCount = 0;
// Entry 0 is the scene itself and the entries after it are the bases it needs, directly or through
// another base.
SceneRecord zSceneDependency::thisSceneLoadList[kMaxListEntries];
int zSceneDependency::thisSceneLoadListCount = 0;
SceneRecord zSceneDependency::nextSceneLoadList[kMaxListEntries];
int zSceneDependency::nextSceneLoadListCount = 0;
// Cursor into thisSceneLoadList, shared by loading (counting down) and unloading (counting up). At
// -1 both walks answer 0.
int zSceneDependency::currentScene = -1;
// Index the next load starts from, the last entry of the list. PrepareForUnload sets it for the
// scene to come, and BuildSceneList sets it when it builds a list afresh.
int zSceneDependency::startLoadHere = -1;
// One past the last entry to unload.
int zSceneDependency::stopUnloadHere = -1;
bool zSceneDependency::isPartial = false;

// Empties the load lists along with the table, so it must not run between the load of a scene and
// its unload: the record of what to unload would be gone.
void zSceneDependency::Reset() {
  sceneDependencyCount = 0;
  thisSceneLoadListCount = 0;
  nextSceneLoadListCount = 0;
  currentScene = startLoadHere = stopUnloadHere = -1;
  isPartial = false;
  std::memset(sceneDependencies, 0, sizeof sceneDependencies);
  std::memset(thisSceneLoadList, 0, sizeof thisSceneLoadList);
  std::memset(nextSceneLoadList, 0, sizeof nextSceneLoadList);
}

// Each value names a base scene's path and then the scene that depends on it, parted by spaces or
// commas. The old table is dropped first, so a null ini or an absent section leaves it empty.
void zSceneDependency::ParseSceneDependencies(const xIniFile* ini) {
  Reset();
  const xIniSection* section = ini ? xIniGetSection(ini, "Scene Dependencies") : nullptr;
  if (!section) return;
  int idx = section->first;
  for (int k = 0; k < section->count; ++k) {
    const char* value = xIniGetString(ini, "SceneDependency", nullptr, idx);
    // Only the section's own keys count.
    if (!value || idx - 1 >= section->first + section->count) break;
    if (sceneDependencyCount == kMaxDependencies) {
      OSReport("jorv.ini: \"SceneDependency\" value \"%s\" refused: the table holds %d dependencies\n", value,
               kMaxDependencies);
      break;
    }
    // The tokeniser needs writable text, so the value is cut up in a local copy.
    char text[256];
    zCopyText(text, value);
    char* saved = nullptr;
    const char* base = xStrTok(text, " ,", &saved);
    const char* dependent = base ? xStrTok(nullptr, " ,", &saved) : nullptr;
    if (!dependent) {
      OSReport("jorv.ini: \"SceneDependency\" value \"%s\" refused: it names no dependent scene\n", value);
      continue;
    }
    // Checked before a slot is taken, so a refused path leaves no gap in the table.
    if (zIsRefusedLevelPath("SceneDependency", base)) continue;
    DependencyEntry& e = sceneDependencies[sceneDependencyCount++];
    zCopyText(e.baseScene.sceneLayer, base);
    xStrlwr(e.baseScene.sceneLayer);
    // The base is known by the last four characters of its path and the dependent by the first
    // four of its word: "jorv/levels/lv01 lv02" records that 'LV02' needs 'LV01'.
    e.baseScene.sceneID = LastFourID(e.baseScene.sceneLayer);
    e.sceneID = PackUpper(dependent, 4);
  }
}

// Breadth-first walk over the table. If LV02 needs LV01 and LV01 needs BASE, the list becomes
// LV02, LV01, BASE with count 3, and loading from the end brings in BASE first. Bases already
// listed are skipped, which also ends the walk when scenes depend on each other in a circle.
int zSceneDependency::BuildList(SceneRecord (&list)[kMaxListEntries], u32 sceneID, const char* path) {
  std::memset(list, 0, sizeof list);
  // Id 0 stands for no scene. The empty list makes the start index -1, so nothing is loaded.
  if (sceneID == 0) return 0;
  list[0].sceneID = sceneID;
  if (path) zCopyText(list[0].sceneLayer, path);
  int count = 1;
  // The count grows inside the loop, so bases added here have their own bases looked up in turn.
  for (int j = 0; j < count; ++j) {
    for (int t = 0; t < sceneDependencyCount; ++t) {
      const DependencyEntry& e = sceneDependencies[t];
      if (e.sceneID != list[j].sceneID) continue;
      // A full list ends the walk with the entries gathered so far.
      if (count == kMaxListEntries) return count;
      if (!InList(list, count, e.baseScene.sceneID)) list[count++] = e.baseScene;
    }
  }
  return count;
}

void zSceneDependency::BuildSceneList(u32 sceneID, const char* path) {
  // The list the previous exit prepared serves only the scene it was made
  // for, and only once.
  if (nextSceneLoadListCount != 0 && nextSceneLoadList[0].sceneID == sceneID) {
    std::memcpy(thisSceneLoadList, nextSceneLoadList, sizeof thisSceneLoadList);
    thisSceneLoadListCount = nextSceneLoadListCount;
    // PrepareForUnload knew only the id, so entry 0 has no path until now. startLoadHere was
    // already set there for this same list.
    if (path) zCopyText(thisSceneLoadList[0].sceneLayer, path);
  } else {
    thisSceneLoadListCount = BuildList(thisSceneLoadList, sceneID, path);
    startLoadHere = thisSceneLoadListCount - 1;
  }
  // Cleared in both cases, so a list prepared for another scene is not picked up later.
  nextSceneLoadListCount = 0;
}

void zSceneDependency::PrepareForLoad() { currentScene = startLoadHere; }

// Hands out entries from the last to entry 0, bases before the scene, then 0 once the cursor
// passes the start. The whole sceneLayer field is copied, so the path buffer must be at least that
// large.
u32 zSceneDependency::NextSceneToLoad(char* path) {
  if (currentScene < 0 || currentScene >= thisSceneLoadListCount) return 0;
  const SceneRecord& r = thisSceneLoadList[currentScene--];
  if (path) std::memcpy(path, r.sceneLayer, sizeof r.sceneLayer);
  return r.sceneID;
}

// Builds the next scene's list while the current one stays intact for unloading, then puts the
// cursor at entry 0. BuildSceneList must wait until unloading is over, since it overwrites the
// list being walked.
void zSceneDependency::PrepareForUnload(u32 nextSceneID) {
  nextSceneLoadListCount = BuildList(nextSceneLoadList, nextSceneID, nullptr);
  stopUnloadHere = thisSceneLoadListCount;
  startLoadHere = nextSceneLoadListCount - 1;
  isPartial = false;
  currentScene = 0;
}

// Goes upwards, so the scene leaves before the bases it rests on.
u32 zSceneDependency::NextSceneToUnload() {
  if (currentScene < 0 || currentScene >= stopUnloadHere) return 0;
  return thisSceneLoadList[currentScene++].sceneID;
}

// --- Extra domains ---------------------------------------------------------------------------------

namespace ExtraDomains {

ExtraDomainSet gExtraDomainSets[ExtraDomainLoadType_Count];

// Queues a pack by name without starting it. The limit is tested before duplicates, so with a full
// queue even a name already waiting is reported as dropped.
void ExtraDomainSet::AddLoad(const char* name) {
  if (!name) return;
  if (waitQueueSize >= kMaxDomains) {
    Util::DebugReport("ExtraDomainSet: \"%s\" dropped: %u packs wait already\n", name, kMaxDomains);
    return;
  }
  ExtraDomain d;
  // The name is compared in its stored form, as the waiting entries were copied the same way.
  zCopyText(d.domainName, name);
  for (u32 i = 0; i < waitQueueSize; ++i)
    if (std::strcmp(waitQueue[i].domainName, d.domainName) == 0) return;
  d.domainNameHash = xStrHash(d.domainName);
  d.memStaticStackNum = -1;
  waitQueue[waitQueueSize++] = d;
  shouldStartLoad = true;
}

void ExtraDomainSet::StartNext() {
  // Takes the newest entry, so packs load in the reverse of the order they were queued. It leaves
  // the queue even when the set is full and the load is refused.
  ExtraDomain d = waitQueue[--waitQueueSize];
  if (loadSize >= kMaxDomains) {
    OSReport("ExtraDomainSet: \"%s\" is not loaded: %u packs of the set are loaded already\n", d.domainName,
             kMaxDomains);
    return;
  }
  doneLoading = false;
  // The memory base is pushed before the pack starts loading and its number kept with the entry,
  // because Unload pops to that number once the pack is gone.
  d.memStaticStackNum = xMemPushBase();
  load[loadSize++] = d;
  zSceneLoadPackFile(d.domainNameHash, kDependencyLoadOptions, false, d.domainName);
}

void ExtraDomainSet::StartLoad() {
  shouldStartLoad = false;
  if (waitQueueSize == 0) return;
  StartNext();
}

// Call once per step until it answers true. An empty set is done at once. When one pack finishes
// and others wait, the call starts the next and still answers false, so at most one pack is in
// progress.
bool ExtraDomainSet::LoadStep() {
  if (!doneLoading && loadSize > 0 && !zSceneLoadPackFileStep(load[loadSize - 1].domainNameHash, kDependencyLoadOptions))
    return false;
  if (waitQueueSize > 0) {
    StartLoad();
    return false;
  }
  doneLoading = true;
  return true;
}

// Last loaded goes first, so the memory bases are popped in the reverse of the order they were
// pushed. Packs still waiting stay queued.
void ExtraDomainSet::Unload() {
  while (loadSize > 0) {
    const ExtraDomain& d = load[--loadSize];
    xSTUnLoadSceneMany(d.domainNameHash, kDependencyUnloadOptions);
    xMemPopBase(d.memStaticStackNum);
  }
}

// Forgets loaded packs without unloading them or popping their bases, so Unload has to come first
// when the set holds any.
void ExtraDomainSet::Reset() { *this = ExtraDomainSet(); }

}  // namespace ExtraDomains

void zSceneAddExtraDomainLoad(ExtraDomainLoadType type, const char* name) {
  if (type < 0 || type >= ExtraDomainLoadType_Count) return;
  ExtraDomains::gExtraDomainSets[type].AddLoad(name);
}

// --- Sub-domains ----------------------------------------------------------------------------------

namespace SubDomains {

SubDomainMapping* gSubDomainMappings = nullptr;
// True until a scene with a mapping has queued its sub-domains. Scenes without a mapping leave it
// true.
bool gIsFirstLoad = true;

namespace {

SubDomainMapping* FindMapping(u32 tag) {
  for (SubDomainMapping* m = gSubDomainMappings; m; m = m->next)
    if (m->sceneTag == tag) return m;
  return nullptr;
}

// The node is zeroed, not constructed, so its links start null and T must be a plain type. Nodes
// belong to the mapping list and are freed by Reset.
template <class T>
T* NewNode() {
  T* node = static_cast<T*>(Memory::AllocGlobalHeap(sizeof(T), Memory::GlobalHeap, eMemMgrTag_Scene, false));
  std::memset(static_cast<void*>(node), 0, sizeof(T));
  return node;
}

// The end of the word at text (a NUL or white space).
const char* WordEnd(const char* text) {
  while (*text && !is_ws(*text)) ++text;
  return text;
}

const char* SkipSpace(const char* text) {
  while (is_ws(*text)) ++text;
  return text;
}

}  // namespace

void Reset() {
  while (SubDomainMapping* m = gSubDomainMappings) {
    // Each node is unlinked before it is freed, so its next pointer is read while the memory is
    // still valid.
    gSubDomainMappings = m->next;
    while (SubDomain* s = m->firstSubDomain) {
      m->firstSubDomain = s->next;
      Memory::FreeGlobalHeap(s, Memory::GlobalHeap);
    }
    Memory::FreeGlobalHeap(m, Memory::GlobalHeap);
  }
  gIsFirstLoad = true;
}

}  // namespace SubDomains

// The first word of a value is the scene's tag and the remaining words are its sub-domains. A boot
// to the menu reads none.
void zSceneParseSubDomainMapping(const xIniFile* ini) {
  using namespace SubDomains;
  if (globals.showMenuOnBoot || !ini) return;
  int idx = 0;
  while (const char* value = xIniGetString(ini, "SubDomainMapping", nullptr, idx)) {
    const char* p = SkipSpace(value);
    const char* tagEnd = WordEnd(p);
    const u32 tag = PackUpper(p, static_cast<size_t>(tagEnd - p));
    if (FindMapping(tag)) return;  // a second mapping for a scene ends the reading
    SubDomainMapping* m = NewNode<SubDomainMapping>();
    m->sceneTag = tag;
    m->next = gSubDomainMappings;
    gSubDomainMappings = m;
    for (p = SkipSpace(tagEnd); *p; p = SkipSpace(p)) {
      const char* end = WordEnd(p);
      char word[sizeof(SubDomain::subDomainName)];
      // A word too long for the name field is cut to fit with its terminator.
      const size_t n = static_cast<size_t>(end - p) < sizeof word - 1 ? static_cast<size_t>(end - p) : sizeof word - 1;
      std::memcpy(word, p, n);
      word[n] = '\0';
      // Moves past the whole word, even a shortened one, so its tail is not read as another name.
      // It must precede the refusal test, or a refused word would be read again forever.
      p = end;
      if (zIsRefusedLevelPath("SubDomainMapping", word)) continue;
      SubDomain* s = NewNode<SubDomain>();
      std::memcpy(s->subDomainName, word, n + 1);
      // Added at the front, so "lv01 a b c" is kept as c, b, a. Queued in that order and taken
      // from the queue's end, the packs load as a, b, c.
      s->next = m->firstSubDomain;
      m->firstSubDomain = s;
    }
  }
}

void zHandleSubDomainsSceneLoad(u32 sceneID) {
  using namespace SubDomains;
  if (globals.showMenuOnBoot || !gIsFirstLoad) return;
  const SubDomainMapping* m = FindMapping(sceneID);
  if (!m) return;
  for (const SubDomain* s = m->firstSubDomain; s; s = s->next)
    zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, s->subDomainName);
  gIsFirstLoad = false;
}

// --- A loaded pack's objects in the running scene -------------------------------------------------

namespace {

// The pack's assets whose blobs belong to no domain outside the pack's.
template <class F>
void ForEachOwnAsset(u32 packID, F visit) {
  // An asset passes when its domain bits all lie within the pack's mask: with mask 0110, an asset
  // marked 0010 is visited, while 1010 is also held by another domain and is left alone.
  const u32 mask = xSTGetDomainGroupRefMask(packID);
  for (int i = 0; World::EntityHandleBase* h = xSTFindHandleByScene(packID, i); ++i)
    if ((h->domRefMaskList & ~mask) == 0) visit(h);
}

std::vector<xMovePoint*> PackMovePoints(u32 packID) {
  std::vector<xMovePoint*> points;
  ForEachOwnAsset(packID, [&](World::EntityHandleBase* h) {
    if (h->typeID == Util::RTTID_MovePoint)
      if (auto* mp = dynamic_cast<xMovePoint*>(zSceneFindObject(h->blobUID))) points.push_back(mp);
  });
  return points;
}

// The pack's move points are about to go: the scene's points, platforms
// and NPCs let go of them, so that nothing names a point that went.
void LetGoOfPackMovePoints(zScene* scene, u32 packID) {
  const std::vector<xMovePoint*> points = PackMovePoints(packID);
  if (points.empty()) return;
  // All points are marked before the walk starts, so an object visited early already sees the full
  // set of points that leave.
  for (xMovePoint* mp : points) mp->leaving = true;
  scene->ForEachObject([](xBase* o) {
    if (auto* mp = dynamic_cast<xMovePoint*>(o)) {
      if (!mp->leaving) mp->LetGoOfLeaving();
    } else if (auto* p = dynamic_cast<zPlatform*>(o)) {
      p->MovePointsLeave();
    } else if (auto* npc = dynamic_cast<zNPCBase*>(o)) {
      npc->MovePointsLeave();
    }
  });
}

}  // namespace

// Works in passes over the pack: link the objects, join the move points, then set up each kind, so
// a set-up step can find any object of the pack on the scene's lists.
void zSceneInitExtraFromScene(u32 packID) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  ForEachOwnAsset(packID, [&](World::EntityHandleBase* h) {
    xBase* obj = zSceneFindObject(h->blobUID);
    // The type id is checked against the table size before it indexes baseInfo.
    if (!obj || h->typeID >= kSceneBaseTypes || !Util::IsType(h->typeID, Util::RTTID_xSceneObj)) return;
    zSceneObjectList& list = scene->baseInfo[h->typeID].entz;
    // An object already listed is not linked twice, which would corrupt the list's links and
    // count.
    if (!list.Holds(obj)) list.Append(obj);
  });
  // The pack's move points find their children and parents, as the scene's
  // do at its set-up, before its platforms take their first leg. A point of
  // the scene one of them leads to counts it among its parents in memory
  // that outlives the pack's.
  const std::vector<xMovePoint*> points = PackMovePoints(packID);
  // Each step runs over all the points before the next begins, so a later step finds the earlier
  // one complete for every point of the pack.
  for (void (xMovePoint::*step)() :
       {&xMovePoint::SetupChildren, &xMovePoint::SetupParents, &xMovePoint::SplinePreSetup, &xMovePoint::SplineSetup})
    for (xMovePoint* mp : points) (mp->*step)();
  for (xMovePoint* mp : points)
    for (u32 i = 0; i < mp->numChildren; ++i)
      if (xMovePoint* child = mp->children[i]; std::find(points.begin(), points.end(), child) == points.end())
        child->KeepParentsOwn();
  ForEachOwnAsset(packID, [&](World::EntityHandleBase* h) {
    // The lookup can give null. The casts below then skip the kind's set-up, while the type hook
    // still runs and receives the null.
    xBase* obj = zSceneFindObject(h->blobUID);
    switch (h->typeID) {
      case Util::RTTID_NPC_Base:
      case Util::RTTID_NPCGeneric:
        if (auto* npc = dynamic_cast<zNPCBase*>(obj)) npc->SceneSetup();
        break;
      case Util::RTTID_Direction:
        if (auto* d = dynamic_cast<zDirection*>(obj)) d->Setup();
        break;
      // What the scene's set-up gives these kinds, without which a streamed
      // one is inert: a platform's motion (its move points found; its
      // removal takes down what the set-up built), a trigger's slots for
      // the entities it watches, a spawner's event handler and links.
      case Util::RTTID_Platform:
      case Util::RTTID_Skydome:
        if (auto* p = dynamic_cast<zPlatform*>(obj)) zPlatform_Setup(p, scene);
        break;
      case Util::RTTID_TriggerEnt:
        if (auto* t = dynamic_cast<zTriggerEntity*>(obj)) {
          t->DoSetup();
          t->Reset();
        }
        break;
      case Util::RTTID_NPCSpawner:
        if (zNPCSpawner* s = zNPCSpawner::Of(obj)) s->Setup();
        break;
      case Util::RTTID_Counter:
        if (auto* c = dynamic_cast<xCounter*>(obj)) c->Reset();
        break;
      case Util::RTTID_Group:
        if (auto* g = dynamic_cast<xGroup*>(obj)) g->Setup();
        break;
      case Util::RTTID_GesturePiece:
        if (auto* piece = dynamic_cast<zGesturePiece*>(obj)) piece->Setup();
        break;
      case Util::RTTID_GestureCombo:
        if (auto* combo = dynamic_cast<zGestureCombo*>(obj)) combo->Setup();
        break;
      case Util::RTTID_GestureSubChain:
        if (auto* chain = dynamic_cast<zGestureSubChain*>(obj)) chain->Setup();
        break;
      default:
        break;
    }
    // A service's own step for the kind, after what the scene gives it.
    zSceneRunTypeHook(eSceneTypePhase_ExtraSetup, h->typeID, obj, h);
  });
  // The update list is built from the type lists, so it is rebuilt once all of the pack's objects
  // are linked and set up.
  zScene_UpdateListInit();
}

// Must run while the pack is still loaded, since it calls into the pack's objects and reads its
// handles.
void zSceneCleanExtraFromScene(u32 packID) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  xSTRebuildTOC(packID);
  // The NPCs the pack's spawners brought out go back to their pool first,
  // while the templates, models and trees they run are still there.
  ForEachOwnAsset(packID, [&](World::EntityHandleBase* h) {
    if (h->typeID == Util::RTTID_NPCSpawner)
      if (zNPCSpawner* s = zNPCSpawner::Of(zSceneFindObject(h->blobUID))) s->PackLeaves();
  });
  // Done before the pack's objects are unlinked, so the walk over the scene's lists reaches the
  // pack's own platforms and NPCs too.
  LetGoOfPackMovePoints(scene, packID);
  ForEachOwnAsset(packID, [&](World::EntityHandleBase* h) {
    xBase* obj = zSceneFindObject(h->blobUID);
    // The same type test as when the objects were linked; Remove does nothing for an object that
    // is not on the list.
    if (obj && h->typeID < kSceneBaseTypes && Util::IsType(h->typeID, Util::RTTID_xSceneObj))
      scene->baseInfo[h->typeID].entz.Remove(obj);
    // What the objects hold of the scene (sounds, models, camera blends)
    // goes before their pack does.
    switch (h->typeID) {
      case Util::RTTID_SoundFXMultiple:
        if (auto* sound = dynamic_cast<zSoundFXMultiple*>(obj)) sound->SceneExit();
        break;
      case Util::RTTID_Platform:
      case Util::RTTID_Skydome:
        if (auto* p = dynamic_cast<zPlatform*>(obj)) p->SceneExit();
        break;
      case Util::RTTID_transition_time:
        if (auto* t = dynamic_cast<xCamTransition*>(obj)) t->SceneExit();
        break;
      default:
        break;
    }
    zSceneRunTypeHook(eSceneTypePhase_ExtraClean, h->typeID, obj, h);
  });
  // Until this rebuild the update list still points at the objects just unlinked, so it has to
  // happen before their memory goes.
  zScene_UpdateListInit();
}
