// The game's entry to its save data. It speaks in slot numbers 1 to 3 (the
// slot's header is entry slot - 1 of the enumeration) and player indices,
// names the slot files "default1.sav" to "default3.sav", puts the payload's
// CRC-32 into the header and passes each request to the save data:
//
//   TRC::SaveLoad& s = TRC::trcModule->saveLoad;
//   s.StartBootupCheck(Done, 0);                          // at start-up
//   s.SaveData(2, payload, size, header, Done, 0, false); // Done(result, playerIndex)
//   s.LoadData(2, buffer, sizeof buffer, Done, 0);
//   const TRC::SaveDataHeader* h = s.GetSaveDesc(2, 0);  // after an enumeration
//
// A slot number outside 1 to 3 is refused with eSaveResult_Failed. Callers
// check IsSaveSystemBusy() before a request: a request made while another runs
// is refused the same way, except a save, which is held back and written
// afterwards.
#pragma once

#include "Engine/TRC/SaveLoad.h"
#include "Engine/TRC/Wii/SaveDataWii.h"

namespace TRC {

class SaveLoad : public SaveLoadBase {
 public:
  static constexpr int kFirstSlot = 1;
  static constexpr int kLastSlot = 3;

  SaveLoad();

  // Saving enabled; the save data starts (player index 0) and holds a
  // requested shutdown until its writes are done.
  virtual void Startup();
  virtual void Update();
  virtual void StartBootupCheck(SaveLoadCallback cb, int playerIndex);
  virtual void EnumerateFiles(SaveLoadCallback cb, int playerIndex);
  virtual void LoadData(int slotIdx, char* data, int dataSize, SaveLoadCallback cb, int playerIndex);
  virtual void LoadFile(const char* filename, int slotIdx, char* data, int dataSize, SaveLoadCallback cb,
                        int playerIndex);
  // Marks desc as holding data with the payload's size and CRC-32, then
  // writes the slot (and the banner, when the slot file is new).
  virtual void SaveData(int slotIdx, const char* data, int dataSize, SaveDataHeader& desc, SaveLoadCallback cb,
                        int playerIndex, bool unused);
  virtual void SaveFile(const char* filename, const char* unused, int slotIdx, const char* data, int dataSize,
                        SaveLoadCallback cb, int playerIndex);
  virtual const SaveDataHeader* GetSaveDesc(int slotIdx, int playerIndex);
  virtual void CopyData(int srcSlot, int destSlot, int playerIndex, SaveLoadCallback cb);
  // Empties a slot by writing an initialised header (empty 1) without payload.
  virtual void DeleteData(int slotIdx, int playerIndex, SaveLoadCallback cb);
  virtual void SetSaveEnabled(bool enabled) { saveEnabled = enabled; }
  virtual bool IsSaveSystemBusy();
  virtual bool IsFreeingResources();

  void CheckSpace(int slotIdx, int size, int playerIndex, SaveLoadCallback cb);
  void ForceNextSave();
  void SetupImages(u64 bannerId, const u64* saveIconIDList);
  bool IsSaving();
  // The corrupted-data box's answer.
  void NAND07Handler(eNAND07Result result, int playerIndex);

  s32 lastSlotIdx;

 private:
  // Names slot slotIdx's file in fileName; false (with a report and the
  // callback told eSaveResult_Failed) when the slot does not exist.
  bool NameSlot(int slotIdx, SaveLoadCallback cb, int playerIndex, const char* what);

  char fileName[13];  // "defaultx.sav", rewritten by every slot request
};

// The shutdown hold: while the save data still has writes to do, a requested
// power-off, reset or return to the menu waits for them (at most
// kShutdownHoldSteps steps); the game's own shutdown callback runs after it.
constexpr int kShutdownHoldSteps = 600;
bool SaveDataShutdownHold();

}  // namespace TRC
