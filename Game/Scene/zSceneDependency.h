// What a scene loads besides its own pack: at most one base pack it depends
// on (the settings file's [Scene Dependencies] table), extra domains other
// parts of the game ask for (three sets), and sub-domains mapped to the first
// mapped scene of the run (the settings file's "SubDomainMapping"). Scene
// initialisation and exit (Game/Scene/zScene.h) drive the loads and unloads.
//
//   [Scene Dependencies]
//   SceneDependency = jorv/levels/lvbs, LV01     # LV01 loads LVBS first
//
//   zSceneDependency::BuildSceneList('LV01', "jorv/levels/lv01");
//   zSceneDependency::PrepareForLoad();
//   char path[128];
//   while (u32 id = zSceneDependency::NextSceneToLoad(path)) Load(id, path);   // 'LVBS', then 'LV01'
//
//   zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "jorv/trainers/tr01");
//
// Pack paths from the settings file name packs under the content root: a
// path with "..", a leading '/' or a '\' is refused with a report.
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xIniFile;

struct SceneRecord {
  u32 sceneID;
  char sceneLayer[128];  // the pack's path, lower case; empty when found by id
};

struct DependencyEntry {
  u32 sceneID;           // the dependent scene
  SceneRecord baseScene; // the scene it depends on
};

class zSceneDependency {
 public:
  static constexpr int kMaxDependencies = 64;
  static constexpr int kMaxListEntries = 2;

  static void Reset();
  static void ParseSceneDependencies(const xIniFile* ini);
  // The current list for the scene: the list the previous scene's exit
  // prepared when it is for this scene, else built from the table.
  static void BuildSceneList(u32 sceneID, const char* path);
  static void PrepareForLoad();
  // The next pack to load (base first, the scene last), its path copied into
  // path when given (128 bytes); 0 when the list is done.
  static u32 NextSceneToLoad(char* path);
  // Every pack of the current list is to unload; the next list is the one
  // for nextSceneID.
  static void PrepareForUnload(u32 nextSceneID);
  // The next pack to unload (the scene first, then its base); 0 when done.
  static u32 NextSceneToUnload();

  static DependencyEntry sceneDependencies[kMaxDependencies];
  static int sceneDependencyCount;
  static SceneRecord thisSceneLoadList[kMaxListEntries];
  static int thisSceneLoadListCount;
  static SceneRecord nextSceneLoadList[kMaxListEntries];
  static int nextSceneLoadListCount;
  static int currentScene;
  static int startLoadHere;
  static int stopUnloadHere;
  static bool isPartial;

 private:
  static int BuildList(SceneRecord (&list)[kMaxListEntries], u32 sceneID, const char* path);
};

// --- Extra domains ---------------------------------------------------------------------------

enum ExtraDomainLoadType {
  ExtraDomainLoadType_Player = 0,  // loads with the player content
  ExtraDomainLoadType_Scene = 1,   // loads after the scene's packs
  ExtraDomainLoadType_Unused = 2,  // nothing asks for it; unloaded like the others
  ExtraDomainLoadType_Count = 3,
};

namespace ExtraDomains {

struct ExtraDomain {
  char domainName[60];
  u32 domainNameHash;      // xStrHash of the name: the pack's id
  int memStaticStackNum;   // the watermark level pushed before its load; -1 before
};

class ExtraDomainSet {
 public:
  static constexpr u32 kMaxDomains = 48;

  // Queues a pack name (cut to 59 characters); a name already waiting, or a
  // 49th, is dropped.
  void AddLoad(const char* name);
  // Starts loading the most recently queued pack, when there is one.
  void StartLoad();
  // Waits for the loading pack, then starts the next queued one; true once
  // the queue is empty and the last load is done.
  bool LoadStep();
  // Every loaded pack unloaded, last first, each popping its level.
  void Unload();
  // Empty, as made (tests).
  void Reset();

  ExtraDomain waitQueue[kMaxDomains];
  u32 waitQueueSize = 0;
  ExtraDomain load[kMaxDomains];
  u32 loadSize = 0;
  bool shouldStartLoad = false;
  bool doneLoading = true;

 private:
  void StartNext();
};

extern ExtraDomainSet gExtraDomainSets[ExtraDomainLoadType_Count];

}  // namespace ExtraDomains

void zSceneAddExtraDomainLoad(ExtraDomainLoadType type, const char* name);

// --- Sub-domains ---------------------------------------------------------------------------------

namespace SubDomains {

struct SubDomain {
  char subDomainName[60];
  SubDomain* next;
};

struct SubDomainMapping {
  u32 sceneTag;
  SubDomain* firstSubDomain;
  SubDomainMapping* next;
};

extern SubDomainMapping* gSubDomainMappings;
extern bool gIsFirstLoad;

// Frees every mapping and sets the first-load flag again (tests).
void Reset();

}  // namespace SubDomains

void zSceneParseSubDomainMapping(const xIniFile* ini);
void zHandleSubDomainsSceneLoad(u32 sceneID);

// --- A loaded pack's objects in the running scene ------------------------------------------------

// The pack's own objects (none shared with a domain outside the pack's)
// join the current scene's type lists and are set up by kind; the update
// list is built again.
void zSceneInitExtraFromScene(u32 packID);
// Before the pack unloads: its objects leave the type lists and let go of
// what they hold of the scene (sounds, models, camera blends, behaviour
// trees, exercises' pointers); the update list is built again.
void zSceneCleanExtraFromScene(u32 packID);
