// A sound source of the game: one event path into a sound project, registered
// with the sound module (Game/Sound/zSoundModule.h), which keeps the list of
// registered sources and plays them through the audio kit.
//
//   asset.indicesTree = path;  asset.indicesCount = n;  std::strcpy(asset.rootGroupName, "SFXs");
//   GlobalGetSoundModule().RegisterSoundAsset(&asset);
//   FMOD::Event* e = GlobalGetSoundModule().Play(&asset, -1, false);
//
// The fix-up of a source against its loaded project and the following of
// its emitter come with the sound events: until then zSoundAsset_Fix leaves
// the asset as it is and Update3DPosition moves nothing.
#pragma once

#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

namespace World {
class xJQEntity;
}

class zSoundAsset {
 public:
  zSoundAsset() = default;
  virtual ~zSoundAsset() = default;
  zSoundAsset(const zSoundAsset&) = delete;
  zSoundAsset& operator=(const zSoundAsset&) = delete;

  // Every frame, for a registered asset that has an event: the event follows
  // the asset's position or emitter.
  virtual void Update3DPosition();

  s32 registeredIndex = -1;             // slot in the module's registered list
  const char* soundSourceName = nullptr;  // the bank file: project name + ".fdp"
  s32 soundSourceIdx = 0;
  s32 indicesCount = 0;                 // event path entries; 0: nothing to play
  s32* indicesTree = nullptr;           // the event path (entry 0: the project's index)
  FMOD::Event* event = nullptr;         // the event last played or fetched
  World::xJQEntity* soundEmitter = nullptr;
  FMOD_VECTOR* pos = nullptr;
  FMOD_EVENT_CALLBACK userCallback = nullptr;
  void* userCallbackData = nullptr;
  char rootGroupName[6] = {};           // the project name, filled by the fix-up
  bool streamed = false;
  bool isSelfTerminating = true;
  float max3Ddistance = 0.0f;
};

// Fixes the asset up against its loaded project.
void zSoundAsset_Fix(zSoundAsset* asset);
