// The difficulty adjuster: a placed scene object carrying tables of health
// and damage scales for cooperative and multi-NPC play. It has no events and
// no update, and nothing reads its tables yet; its record is declared (the
// schema type "DifficultyAdjuster", fixed as a typed sub-object) so that
// level data holding one loads and the tools can write one.
//
//   World::Entity* e = Vuva::zDifficultyAdjusterAsset::Create(handle, asset);
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

// The record (48 bytes): the scripted base, then four float tables.
struct zDifficultyAdjusterAsset {
  xBaseAsset base;
  Schema::Array<BE<float>> CoopNPCHealthScale;
  Schema::Array<BE<float>> CoopNPCDamageScale;
  Schema::Array<BE<float>> MultiNPCHealthScale;
  Schema::Array<BE<float>> MultiNPCDamageScale;

  // A zero-filled adjuster that keeps asset, its scripted base set up from
  // the record's; null when asset is null.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zDifficultyAdjusterAsset) == 48 && offsetof(zDifficultyAdjusterAsset, CoopNPCHealthScale) == 16 &&
              offsetof(zDifficultyAdjusterAsset, CoopNPCDamageScale) == 24 &&
              offsetof(zDifficultyAdjusterAsset, MultiNPCHealthScale) == 32 &&
              offsetof(zDifficultyAdjusterAsset, MultiNPCDamageScale) == 40);

extern const Schema::Record kDifficultyAdjusterRecord;

}  // namespace Vuva

class zDifficultyAdjuster : public World::xJQEntity {
 public:
  explicit zDifficultyAdjuster(World::EntityHandleBase* handle) : World::xJQEntity(handle) {}

  const Vuva::zDifficultyAdjusterAsset* asset = nullptr;
};
