/*
 * Puts numbered save slots on top of the file-based storage state machine in g_saveData. Each slot
 * call checks the number, writes its digit into the shared fileName, remembers the slot and hands
 * the request on; results come back through the caller's callback. Startup has to run first, as it
 * links the two objects and installs the shutdown hold. The remembered slot also ties a failed
 * load to the later delete, when the player chooses to empty a corrupted slot.
 */
#include "Engine/TRC/Wii/SaveLoadWii.h"

#include "Engine/TRC/PowerControl.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCrc.h"

#include <cstdio>

namespace TRC {

namespace {

SaveLoadCallback originalCB = nullptr;  // the requester of a corrupted read, while its slot is emptied
// Counts the calls that held the shutdown back since Startup, so the wait has an upper limit.
int gHoldSteps = 0;

void NAND07DeleteCB(int result, int playerIndex) {
  (void)playerIndex;
  SaveLoadCallback cb = originalCB;
  // Cleared before the result is passed on, so a new corrupted read started from the callback does
  // not have its requester wiped afterwards.
  originalCB = nullptr;
  g_saveData.NAND07Done(eNAND07_Delete, cb, result);
}

}  // namespace

// Returns true when the program may leave. While writes are pending it returns false for at most
// kShutdownHoldSteps calls, logging only the first, so a write that never ends cannot block the
// shutdown for good.
bool SaveDataShutdownHold() {
  if (!g_saveData.ReadyForShutdown() && gHoldSteps < kShutdownHoldSteps) {
    if (gHoldSteps++ == 0) {
      if (const int held = g_saveData.HeldWrites())
        OSReport("Save data: the shutdown waits for %d held-back writes\n", held);
      else
        OSReport("Save data: the shutdown waits for the save being written\n");
    }
    return false;
  }
  if (gHoldSteps >= kShutdownHoldSteps && !g_saveData.ReadyForShutdown())
    OSReport("Save data: gave up waiting for the writes before the shutdown\n");
  return true;
}

SaveLoad::SaveLoad() : lastSlotIdx(0), fileName("defaultx.sav") {}

void SaveLoad::Startup() {
  saveEnabled = true;
  g_saveData.facade = this;
  g_saveData.Init();
  g_saveData.playerIndex = 0;
  gHoldSteps = 0;
  SetShutdownHold(SaveDataShutdownHold);
}

void SaveLoad::Update() {
  g_saveData.Update(0.0f);
}

// On a bad slot number the callback hears the failure inside this very call, before false is
// returned; the caller must then stop without calling it again.
bool SaveLoad::NameSlot(int slotIdx, SaveLoadCallback cb, int playerIndex, const char* what) {
  if (slotIdx < kFirstSlot || slotIdx > kLastSlot) {
    OSReport("Save data: %s of slot %d refused: slots are numbered %d to %d\n", what, slotIdx, kFirstSlot, kLastSlot);
    if (cb) cb(eSaveResult_Failed, playerIndex);
    return false;
  }
  // Index 7 is the x of "defaultx.sav", so slot 2 gives "default2.sav". One character is replaced,
  // which limits slots to a single digit.
  fileName[7] = static_cast<char>('0' + slotIdx);
  return true;
}

void SaveLoad::StartBootupCheck(SaveLoadCallback cb, int) {
  g_saveData.StartBootupCheck(cb);
  // Lifts the block on saving left by an earlier answer to continue with corrupted data.
  saveEnabled = true;
}

void SaveLoad::EnumerateFiles(SaveLoadCallback cb, int) {
  g_saveData.EnumerateFiles(cb, nullptr);
}

void SaveLoad::LoadData(int slotIdx, char* data, int dataSize, SaveLoadCallback cb, int playerIndex) {
  if (!NameSlot(slotIdx, cb, playerIndex, "load")) return;
  LoadFile(fileName, slotIdx, data, dataSize, cb, playerIndex);
}

void SaveLoad::LoadFile(const char* filename, int slotIdx, char* data, int dataSize, SaveLoadCallback cb, int) {
  // NAND07Handler empties this slot if the payload turns out corrupted and the player chooses to
  // delete it.
  lastSlotIdx = slotIdx;
  g_saveData.Read(filename, MakeInitialisedHeader(), data, dataSize, cb, nullptr);
}

void SaveLoad::SaveData(int slotIdx, const char* data, int dataSize, SaveDataHeader& desc, SaveLoadCallback cb,
                        int playerIndex, bool) {
  if (!NameSlot(slotIdx, cb, playerIndex, "save")) return;
  // Tested before the checksum below, which would otherwise read dataSize bytes from a null or too
  // short buffer. Zero bytes with null data pass.
  if (dataSize < 0 || dataSize > TRC::SaveData::kMaxPayload || (dataSize > 0 && !data)) {
    // Refused by the write; nothing of the payload is read.
    g_saveData.Write(fileName, slotIdx, desc, data, dataSize, cb, nullptr, true);
    return;
  }
  // The caller's own header is updated here, and only for an accepted size; a refused save leaves
  // it as it was.
  desc.empty = 0;
  lastSlotIdx = slotIdx;
  desc.actualDataSize = dataSize;
  desc.saveDataCRC = OSCalcCRC32(data, static_cast<u32>(dataSize));
  g_saveData.Write(fileName, slotIdx, desc, data, dataSize, cb, nullptr, true);
}

void SaveLoad::SaveFile(const char* filename, const char*, int slotIdx, const char* data, int dataSize,
                        SaveLoadCallback cb, int) {
  lastSlotIdx = slotIdx;
  SaveDataHeader header = MakeInitialisedHeader();
  // A bad size or pointer skips the checksum, and the untouched header goes to Write with the same
  // bad arguments.
  if (dataSize >= 0 && dataSize <= TRC::SaveData::kMaxPayload && (dataSize == 0 || data)) {
    header.actualDataSize = dataSize;
    header.saveDataCRC = OSCalcCRC32(data, static_cast<u32>(dataSize));
  }
  g_saveData.Write(filename, SlotOfFileName(filename), header, data, dataSize, cb, nullptr, false);
}

const SaveDataHeader* SaveLoad::GetSaveDesc(int slotIdx, int) {
  if (slotIdx < kFirstSlot || slotIdx > kLastSlot) return nullptr;
  return g_saveData.GetHeaderInfoForFile(slotIdx - 1);
}

void SaveLoad::CopyData(int srcSlot, int destSlot, int playerIndex, SaveLoadCallback cb) {
  if (!NameSlot(srcSlot, cb, playerIndex, "copy")) return;
  // The source name needs its own copy because naming the destination overwrites fileName: copying
  // slot 1 to 3 keeps "default1.sav" here while fileName becomes "default3.sav".
  char source[sizeof fileName];
  std::snprintf(source, sizeof source, "%s", fileName);
  if (!NameSlot(destSlot, cb, playerIndex, "copy")) return;
  lastSlotIdx = destSlot;
  ForceNextSave();
  g_saveData.Copy(fileName, source, cb);
}

void SaveLoad::DeleteData(int slotIdx, int playerIndex, SaveLoadCallback cb) {
  if (!NameSlot(slotIdx, cb, playerIndex, "delete")) return;
  lastSlotIdx = slotIdx;
  ForceNextSave();
  // Deleting writes an initialised header with no payload, so the slot becomes empty while its
  // file stays in use. The forced save keeps the 240-second interval from delaying it.
  g_saveData.Write(fileName, slotIdx, MakeInitialisedHeader(), nullptr, 0, cb, nullptr, true);
}

void SaveLoad::CheckSpace(int slotIdx, int size, int playerIndex, SaveLoadCallback cb) {
  if (!NameSlot(slotIdx, cb, playerIndex, "space check")) return;
  lastSlotIdx = slotIdx;
  g_saveData.CheckSpace(fileName, size, cb, nullptr);
}

void SaveLoad::ForceNextSave() { g_saveData.ForceNextSave(); }

void SaveLoad::SetupImages(u64 bannerId, const u64* saveIconIDList) {
  g_saveData.SetupImages(bannerId, saveIconIDList, nullptr);
}

bool SaveLoad::IsSaveSystemBusy() { return g_saveData.IsBusy(); }
bool SaveLoad::IsSaving() { return g_saveData.isSaving; }
bool SaveLoad::IsFreeingResources() { return g_saveData.GetCurRequest() == eSDR_FREE_RESOURCES; }

void SaveLoad::NAND07Handler(eNAND07Result result, int playerIndex) {
  if (result == eNAND07_Continue) {
    saveEnabled = false;
    g_saveData.NAND07Done(eNAND07_Continue, nullptr);
    return;
  }
  // The read's requester is saved before DeleteData issues a write with a callback of its own;
  // NAND07DeleteCB hands it back with the delete's result.
  originalCB = g_saveData.curCB;
  g_saveData.BeginCorruptDelete();
  DeleteData(lastSlotIdx, playerIndex, NAND07DeleteCB);
}

}  // namespace TRC
