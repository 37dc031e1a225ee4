// Remote-speaker sound lists: sounds routed to the speaker of a remote
// controller, played and stopped by index. Only the first list ever set up
// holds sounds; it stays the list of the program.
//
//   list->Setup();          // scene set-up
//   list->_Play(2, 0);      // sound 2 on remote 0's speaker
//   list->SceneExit();
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <memory>

namespace Vuva {

struct zSoundWiimoteSpeakerListAsset {
  xBaseAsset base;
  BE<u32> soundCount;
  Pointer32<const SoundBankSource> SoundList;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};

extern const Schema::Record kSoundWiimoteSpeakerListRecord;

}  // namespace Vuva

class zSoundWiimoteSpeakerList : public World::xJQEntity {
 public:
  static constexpr u32 kEventPlayTrial = 0x09FF6C82;  // "Wiimote Play Sound Trial"
  static constexpr u32 kEventStopTrial = 0x1A7F1C90;  // "Wiimote Stop Sound Trial"

  zSoundWiimoteSpeakerList(World::EntityHandleBase* handle, const Vuva::zSoundWiimoteSpeakerListAsset* asset);
  ~zSoundWiimoteSpeakerList() override;

  void Setup();
  void SceneExit();
  // Sound index on remote 0 to 3; false for anything else.
  bool _Play(int index, int remote);
  void _Stop(int index);
  static void HandleEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  const Vuva::zSoundWiimoteSpeakerListAsset* asset = nullptr;
  std::unique_ptr<zSoundAsset[]> soundAssetList;
  s32 soundCount = 0;

  // The list that owns the sounds: set by the first list set up, never cleared.
  static zSoundWiimoteSpeakerList* SoundList;
};

// Every list of the current scene gives its sounds back (scene exit).
void zSoundWiimoteSpeakerList_SceneExit();
