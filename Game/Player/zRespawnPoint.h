// Player respawn points: a trigger volume and, per player, the direction
// marker a player who died inside the trigger comes back at.
#pragma once

#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"

struct zPlayerRespawnPointAsset {
  Vuva::xBaseAsset base;
  BE<u64> Trigger;
  Schema::Array<BE<u64>> RespawnPoints;  // a direction marker per player
};
static_assert(sizeof(zPlayerRespawnPointAsset) == 32 && offsetof(zPlayerRespawnPointAsset, RespawnPoints) == 24);

extern const Schema::Record kPlayerRespawnPointRecord;
