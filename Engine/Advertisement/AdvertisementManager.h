// In-game advertisement zones: the game's zones announce themselves and
// register callbacks through which a manager could hand them a texture or a
// video. This manager serves no content: zone and subscribe operations do
// nothing and the stored callbacks are never called.
//
//   AdvertisementManager* m = AdvertisementManager::GetAdvertisementManager();
//   m->EnterZone("LOBBY");            // 0
#pragma once

#include "Platform/Types.h"

enum AdvertisementType : s32 {
  eTexture = 0,
  eBinkVideo = 1,
};

class AdvertisementManager {
 public:
  static constexpr int kZoneNameLength = 10;
  static constexpr int kMaxZoneElements = 25;
  static constexpr int kMaxSubscribers = 100;

  struct ZoneElementAsset {
    u64 assetUID;
    AdvertisementType type;
  };
  struct SubscriberData {
    void* subscriber;
    s32 zoneElement;
  };

  // The game's callbacks: a texture or a video for a zone element's subscriber.
  using TextureCallback = void (*)(void* subscriber, void* texture);
  using VideoCallback = void (*)(void* subscriber, const char* videoName);

  // The one manager, made on first use.
  static AdvertisementManager* GetAdvertisementManager();
  static void SetTextureCallbackFunction(TextureCallback callback);
  static void SetVideoCallbackFunction(VideoCallback callback);
  static TextureCallback GetTextureCallbackFunction();
  static VideoCallback GetVideoCallbackFunction();

  // Always 0: no zone has content.
  int EnterZone(const char* zoneName);
  // Does nothing.
  void Add3DSubscriber(void* subscriber, const char* zoneElementName, const float* transform, const float* corners);

  bool isInitialized;
  bool isStartedUp;
  bool hasEnteredZone;
  char zoneName[kZoneNameLength];
  s32 numUniqueZoneElements;
  ZoneElementAsset zoneElementAssetMap[kMaxZoneElements];
  s32 numSubscribers;
  SubscriberData subscriberData[kMaxSubscribers];
};
