// The game core's services the game's start-up and scenes still call: the
// scene asset service's packs, the console-requirements messages and the
// game clock. The bodies are what the game does while no owner has
// registered one (no asset exists, no pack loads); the owner registers its
// implementation at start-up, tests register recorders.
//
//   zServices::Register(&myCore);            // null puts the defaults back
//   zServices::Core().LoadStep(packID);
#pragma once

#include "Platform/Types.h"

// The game core: scene asset service, the console-requirements messages, and
// the game clock.
class zCoreServices {
 public:
  virtual ~zCoreServices() = default;
  virtual void AssetStartup() {}                                       // xSTStartup
  virtual void AssetShutdown() {}                                      // xSTShutdown
  virtual void UnloadPack(u32 /*packID*/, int /*options*/) {}          // xSTUnLoadSceneMany
  virtual bool IsDomainUnloading() { return false; }                   // Domains::IsDomainUnloading
  // The scene asset service's packs (Core/x/xstransvc.h). Without one no
  // pack starts loading, nothing is loading, and no asset is loaded.
  virtual int PreLoadScene(u32 /*packID*/, int /*options*/, const char* /*path*/, u16 /*language*/) {
    return 0;
  }                                                                         // xSTPreLoadScene
  virtual int QueueSceneAssets(u32 /*packID*/, int /*options*/) { return 0; }  // xSTQueueSceneAssets
  virtual float LoadStep(u32 /*packID*/) { return 1.00001f; }               // xSTLoadStep
  // Whether the disc holds a pack of that path (xSTFileExists), and whether
  // a pack finished loading without its content (xSTLoadFailed).
  virtual bool HoldsPack(const char* /*path*/) { return false; }
  virtual bool LoadFailed(u32 /*packID*/) { return false; }
  virtual void Disconnect(u32 /*packID*/, int /*options*/) {}               // xSTDisconnect
  virtual int SwitchScene(u32 /*sceneID*/) { return 0; }                    // xSTSwitchScene
  virtual void RebuildTOC(u32 /*packID*/) {}                                // xSTRebuildTOC
  virtual u32 DomainGroupRefMask(u32 /*packID*/) { return 0; }              // xSTGetDomainGroupRefMask
  virtual void InitTRCMessages() {}  // xTRCInitMessages
  virtual void SetGameTime(float /*seconds*/) {}  // iTimeSetGame
};

// The game state the first scene starts in when the menu is skipped, and the
// one gameplay runs in.
constexpr int kGameStateFirstTime = 6;
constexpr int kGameStatePlaying = 7;

namespace zServices {
zCoreServices& Core();
void Register(zCoreServices* services);
void Unregister(zCoreServices* holder);
}  // namespace zServices
