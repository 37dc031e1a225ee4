// What the game sees of its save data: the slot header stored in front of
// every save, the facade's base and the result codes of save requests.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

namespace TRC {

// Stored big-endian at offset 0 of every slot file; the payload follows at 60.
struct SaveDataHeader {
  u8 version;          // 2 when initialised
  u8 empty;            // 1: the slot holds no data
  u8 sceneIdx;         // game-defined
  u8 percentComplete;  // game-defined
  u8 data[4];          // game-defined
  char playerName[21];  // game-defined, zero-terminated (UTF-8)
  u8 pad0[3];
  BE<s32> lastLoggedInMonth;
  BE<s32> lastLoggedInDay;
  BE<s32> lastLoggedInYear;
  BE<s32> totalHours;
  u8 isMale;
  u8 pad1[3];
  BE<u32> saveDataCRC;    // CRC-32 of the payload
  BE<s32> actualDataSize;  // payload bytes

  // version 2, empty 1; sceneIdx, percentComplete, data and the CRC 0; the
  // other fields stay as they are.
  void Init();
  // Text read from a file ends within its field.
  void Terminate() { playerName[sizeof playerName - 1] = 0; }
};
static_assert(sizeof(SaveDataHeader) == 60);
static_assert(offsetof(SaveDataHeader, playerName) == 8 && offsetof(SaveDataHeader, lastLoggedInMonth) == 32);
static_assert(offsetof(SaveDataHeader, totalHours) == 44 && offsetof(SaveDataHeader, isMale) == 48);
static_assert(offsetof(SaveDataHeader, saveDataCRC) == 52 && offsetof(SaveDataHeader, actualDataSize) == 56);

// A fresh header: zeroed, then initialised.
SaveDataHeader MakeInitialisedHeader();

// How a save request ended, passed to the requester's callback with the
// player index.
enum SaveResult {
  eSaveResult_OK = 0,                     // also for a write held back by the save interval
  eSaveResult_NoSpace = 2,                // not enough free blocks or files
  eSaveResult_CorruptDeleted = 6,         // the player chose to delete corrupted data
  eSaveResult_Failed = 7,                 // storage failure, refused request
  eSaveResult_ContinueWithoutSaving = 10,  // the player chose to go on without saving
};

using SaveLoadCallback = void (*)(int result, int playerIndex);

// The base of the save and load facade.
class SaveLoadBase {
 public:
  virtual ~SaveLoadBase() = default;

  s32 userCancelled = 0;
  bool lastRequestSucceeded = false;  // of the last request that ended
  bool saveEnabled = false;           // cleared when storage is full or the player goes on without saving
};

}  // namespace TRC
