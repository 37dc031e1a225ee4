// Raw data (vertex and index buffers, texture images, collision vertices),
// gesture data and speech grammars: blobs read as they are. Objects that read
// a raw blob's data link themselves into its owner list while they do.
//
//   World::RawBlobEntity::Owner link;
//   blob->AddOwner(&link);   ...   blob->RemoveOwner(&link);
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Util/RTTID.h"

namespace World {

class DataBlobEntity : public BlobEntity {
 public:
  struct Owner {
    Owner* prev = nullptr;
    Owner* next = nullptr;
  };

  DataBlobEntity(EntityHandleBase* handle, void* data, u32 size, u32 tid);

  // Appends the link after the newest owner.
  void AddOwner(Owner* owner);
  // Unlinks it; when it was the newest, its predecessor becomes the newest.
  void RemoveOwner(Owner* owner);
  void* GetData() const { return asset; }
  u32 GetDataSize() const { return assetSize; }
  void SetDeferDestroy(bool defer) { deferDestroy = defer; }
  // The newest owner (the list runs back through prev).
  Owner* NewestOwner() const { return owners; }

  void Deactivate() override;
  void DeferDestroy();

  void* asset;
  u32 assetSize;  // as the loader recorded it in the handle
  Owner* owners = nullptr;
  bool deferDestroy = false;
};

class RawBlobEntity : public DataBlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_RawBlob;
  using DataBlobEntity::DataBlobEntity;
  static Entity* Create(EntityHandleBase* handle, void* asset);
};

class GestureBlobEntity : public DataBlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GestureBlob;
  using DataBlobEntity::DataBlobEntity;
  static Entity* Create(EntityHandleBase* handle, void* asset);
};

class NuiSpeechGrammarBlobEntity : public DataBlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_NuiSpeechGrammarBlob;
  using DataBlobEntity::DataBlobEntity;
  static Entity* Create(EntityHandleBase* handle, void* asset);
};

}  // namespace World
