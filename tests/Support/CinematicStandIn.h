// A cinematic player without an engine cinematic or sound, for tests that
// need a running cinematic of a given kind: only its update masks and its
// multiplier matter.
//
//   TestSupport::CinematicStandIn still(Vuva::eUpdatable_Custom);
//   still.asset.objectsToUpdate.Platforms = 1;
//   globals.runningCinematic = still.get();
#pragma once

#include "Engine/Util/RTTID.h"
#include "Game/Scene/zCinematic.h"

#include <memory>

namespace TestSupport {

struct CinematicStandIn {
  explicit CinematicStandIn(u32 type = Vuva::eUpdatable_None) : asset(Record(type)) {
    cinematic = std::make_unique<zCinematic>(nullptr, &asset);
  }
  zCinematic* get() { return cinematic.get(); }

  Vuva::zCinematicAsset asset;
  std::unique_ptr<zCinematic> cinematic;

 private:
  static Vuva::zCinematicAsset Record(u32 type) {
    Vuva::zCinematicAsset a{};
    a.base.id = 0xC1AE;
    a.base.baseType = Util::RTTID_CinematicPlayer;
    a.objectsType = type;
    return a;
  }
};

}  // namespace TestSupport
