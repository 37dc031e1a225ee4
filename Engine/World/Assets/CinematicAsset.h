// Camera fly-through and cinematic records.
//
// A cinematic is a header, its model table (each entry pointing at an
// embedded model instance record) and a data block of chunks found through
// a table of contents. Inside a chunk, the camera path and the animations are
// counted from the chunk's own first byte, and the camera path's break keys
// from the camera record's own first byte: each is relocated once, by the
// fix-up, together with everything else in the blob (model instance records
// included), so activating the cinematic any number of times reads addresses.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

class Entity;
class EntityHandleBase;

struct CameraFlyKey {
  BE<float> quat[4];
  BE<float> xform[3];
  BE<float> yfov;
  u8 dofEnabled;
  u8 pad[3];
  BE<float> dofBlurAmt;
  BE<float> dofNearPt;
  BE<float> dofNearFalloff;
  BE<float> dofFarPt;
  BE<float> dofFarFalloff;
};
static_assert(sizeof(CameraFlyKey) == 56);

// Followed by numFrames keys. Its pointer counts from its own first byte.
struct CameraFlyAsset {
  BE<float> fps;
  BE<u32> numFrames;
  BE<u32> numBreaks;
  Pointer32<BE<u32>> breakKeys;  // numBreaks ascending frame numbers

  const CameraFlyKey* Keys() const { return reinterpret_cast<const CameraFlyKey*>(this + 1); }

  // The fly-through entity of a loaded path, registered with the cinematic
  // registry (Engine/Entities/Blobs/CameraFlyBlobEntity.h).
  static Entity* Create(EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(CameraFlyAsset) == 16);

struct CinematicAnim {
  BE<u32> modelIndex;  // into the cinematic's model table
  BE<u32> animSize;
  Pointer32<u8> anim;  // a combo animation blob of animSize bytes, checked as loaded blobs are
};
static_assert(sizeof(CinematicAnim) == 12);

// Followed by numAnims animations. Its pointers count from its own first byte.
struct CinematicChunkHeader {
  BE<u32> numAnims;
  BE<u32> cameraSize;
  Pointer32<CameraFlyAsset> cameraAnim;
  BE<float> chunkTime;

  const CinematicAnim* Anims() const { return reinterpret_cast<const CinematicAnim*>(this + 1); }
  CinematicAnim* Anims() { return reinterpret_cast<CinematicAnim*>(this + 1); }
};
static_assert(sizeof(CinematicChunkHeader) == 16);

struct CinematicChunkTOC {
  BE<u32> chunkOffset;  // from dataBlock
  BE<u32> word1;
};
static_assert(sizeof(CinematicChunkTOC) == 8);

struct ClipsTableEntry {
  BE<u64> clipID;
  BE<u32> startFrame;
  BE<u32> endFrame;
};
static_assert(sizeof(ClipsTableEntry) == 16);

struct ModelInstanceAsset;
struct ModelTableEntry {
  BE<u32> modelSize;
  Pointer32<ModelInstanceAsset> model;
};
static_assert(sizeof(ModelTableEntry) == 8);

// Followed by numModels model table entries.
struct CinematicAsset {
  BE<u32> numModels;
  BE<u32> numClips;
  BE<u32> numChunks;
  Pointer32<u8> dataBlock;
  Pointer32<CinematicChunkTOC> chunkTOC;
  BE<u32> pad;
  ClipsTableEntry clipsTable[32];

  const ModelTableEntry* ModelTable() const { return reinterpret_cast<const ModelTableEntry*>(this + 1); }
  // Chunk i (after the fix-up).
  CinematicChunkHeader* Chunk(u32 i) const {
    return reinterpret_cast<CinematicChunkHeader*>(dataBlock.Get() + chunkTOC.Get()[i].chunkOffset.Get());
  }
};
static_assert(sizeof(CinematicAsset) == 536 && offsetof(CinematicAsset, clipsTable) == 24);

extern const Schema::Record kCameraFlyAssetRecord;
extern const Schema::Record kCinematicChunkRecord;
extern const Schema::Record kCinematicAssetRecord;

}  // namespace World
