// A cinematic player without an engine cinematic or sound, for tests that
// need a running cinematic of a given kind: only its update masks and its
// multiplier matter.
//
//   TestSupport::CinematicStandIn still(Vuva::eUpdatable_Custom);
//   still.asset.objectsToUpdate.Platforms = 1;
//   globals.runningCinematic = still.get();
//
// Also the seen table's trip through a save: SaveAndReloadSeenTable() writes
// it, clears it and reads it back.
#pragma once

#include "Core/x/xserializer.h"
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

// The seen table saved into the primary player's block, cleared as at a
// scene's start and loaded back; answers the bits the save wrote.
inline int SaveAndReloadSeenTable() {
  xSerialReset();
  const st_SERIAL_PERCID_SIZE table[] = {{0x5052494D, 8 * kCineSkipEntries}, {0, 0}};
  if (xSerialStartup(1, table) != 1) return -1;
  xSerial s;
  s.setClient(0x5052494D, 0);
  zCinematic_Save(&s, 0);
  const int bits = s.bittally;
  zCinematic_SceneInit();
  s.setClient(0x5052494D, 0);
  zCinematic_Load(&s, 0);
  xSerialShutdown();
  return bits;
}

}  // namespace TestSupport
