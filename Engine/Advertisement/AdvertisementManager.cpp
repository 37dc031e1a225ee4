/*
 * Creates the one manager on demand and keeps the two callbacks in file-level variables, not in
 * the object, so they can be set and read before a manager exists.
 */
#include "Engine/Advertisement/AdvertisementManager.h"

#include "Engine/Memory/Memory.h"

namespace {
AdvertisementManager* gManager = nullptr;
AdvertisementManager::TextureCallback gTextureCallback = nullptr;
AdvertisementManager::VideoCallback gVideoCallback = nullptr;
}  // namespace

AdvertisementManager* AdvertisementManager::GetAdvertisementManager() {
  // The empty parentheses value-initialise the object: the class declares no constructor, so
  // without them its flags, counts and tables would hold indeterminate values.
  if (!gManager) gManager = new (Memory::GlobalHeap, eMemMgrTag_Advertisement) AdvertisementManager();
  return gManager;
}

void AdvertisementManager::SetTextureCallbackFunction(TextureCallback callback) { gTextureCallback = callback; }
void AdvertisementManager::SetVideoCallbackFunction(VideoCallback callback) { gVideoCallback = callback; }
AdvertisementManager::TextureCallback AdvertisementManager::GetTextureCallbackFunction() { return gTextureCallback; }
AdvertisementManager::VideoCallback AdvertisementManager::GetVideoCallbackFunction() { return gVideoCallback; }

int AdvertisementManager::EnterZone(const char*) { return 0; }

void AdvertisementManager::Add3DSubscriber(void*, const char*, const float*, const float*) {}
