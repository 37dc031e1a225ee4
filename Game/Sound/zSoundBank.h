// Sound banks: one event project of the audio kit per bank asset. The
// asset's entity loads the project from the current language's folder under
// the sound module's media path (the "EN_US" folder when the language has no
// such file) and releases it when deactivated. The loaded projects' sample
// data is preloaded in time slices, one per frame:
//
//   zSoundAsset_Fix();  zSoundAsset_Preload_Start();
//   while (!zSoundAsset_Preload_Step()) NextFrame();
//   while (!zSoundAsset_IsPreloadDone()) NextFrame();
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/System/Time.h"
#include "Platform/Types.h"

namespace Vuva {

class xJQEntitySoundBankWrap : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 52;
  explicit xJQEntitySoundBankWrap(World::EntityHandleBase* handle);
  // Releases the bank, then the entity.
  void Deactivate() override;

  u64 assetID = 0;
};

// The asset type's create routine: the entity, with its project loaded.
World::Entity* SoundBankWrapCreate(World::EntityHandleBase* handle, SoundBankWrap* asset);

}  // namespace Vuva

// The loaded banks, packed: a released entry is filled with the last one.
struct zSoundBankEntry {
  u64 aid;
  const char* name;  // the asset's file name: project name + ".fdp"
};
constexpr int kSoundBankCapacity = 64;
extern zSoundBankEntry soundBanks[kSoundBankCapacity];
extern s32 soundBanksCount;

// The preload cursor, kept between steps.
extern s32 preloadProjectIndex;
extern s32 preloadGroupIndex;
extern s32 preloadSubGroupIndex;
extern System::Time preloadStartTime;

constexpr float kSoundPreloadSlice = 0.03f;  // seconds per frame

void ReleaseSoundBankByIndex(int index);
void zSoundAsset_Preload_Start();
// One slice; true once every group of every loaded project was asked to load.
bool zSoundAsset_Preload_Step();
// True when every group is loaded, or one failed (then all sound goes off).
bool zSoundAsset_IsPreloadDone();
// Fixes up every registered sound asset against the loaded projects.
void zSoundAsset_Fix();
// Loads the data of every group of the project of the bank asset aid, at
// once: for a bank whose pack joins the running scene after the scene's
// preload, so that its sounds play as soon as the pack's objects start
// (nothing of a project without its data plays). Nothing for a bank that is
// not loaded.
void zSoundBank_LoadDataOf(u64 aid);

// The bank table empty and the cursor at its start (tests).
void zSoundBank_ResetForTests();
