#include "Game/Sound/zSoundAsset.h"

// Both belong to the sound events and sound-effect entities, which are not
// built yet: an asset keeps its event where it was put and its path as set.
void zSoundAsset::Update3DPosition() {}

void zSoundAsset_Fix(zSoundAsset*) {}
