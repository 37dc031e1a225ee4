#include "Game/Sound/zSoundEvent.h"

zSoundEventManager g_soundEventManager;

// No entries exist until the sound events are built (see the header).
void zSoundEventManager::Init() {}
void zSoundEventManager::DeInit() {}
void zSoundEventManager::UpdateSoundPositions() {}
