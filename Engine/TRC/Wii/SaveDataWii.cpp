#include "Engine/TRC/Wii/SaveDataWii.h"

#include "Engine/Memory/Memory.h"
#include "Engine/TRC/GameInterface.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Platform/ENC/ENC.h"
#include "Platform/NAND/NANDHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace TRC {

SaveData g_saveData;

namespace {

SaveEventBroadcast gBroadcast = nullptr;
TextureDataLookup gTextureLookup = nullptr;
SavePayloadCheck gPayloadCheck = nullptr;

constexpr int kEnumReadSize = 64;
constexpr System::Time kSaveInterval = System::Time::FromTicks(SaveData::kSaveIntervalSeconds * OS_TIMER_CLOCK);
constexpr int kCopyPayloadSize = 51200;

constexpr u32 Blocks(s64 bytes) { return static_cast<u32>((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE); }
// What a write to a missing slot needs: the banner and the slot file, which
// is always written whole however small the payload.
constexpr u32 kNewSaveBlocks = Blocks(SaveData::kBannerSize) + Blocks(SaveData::kFileSize);

System::Time Now() { return System::GetStartupTime(); }

// --- Storage callbacks -------------------------------------------------------
// They run in the storage's own context and only record what Update acts on:
// the next state, or a result no state expects, and a few answers.

SaveData* Owner(NANDCommandBlock* b) { return static_cast<callbackData*>(NANDGetUserData(b))->owner; }
s32 Expected(NANDCommandBlock* b) { return static_cast<callbackData*>(NANDGetUserData(b))->size; }

void Next(NANDCommandBlock* b, s32 state) {
  SaveData* s = Owner(b);
  s->curRequest.store(state);
  s->stepDone.store(true);
}

void Unexpected(NANDCommandBlock* b, s32 result) {
  SaveData* s = Owner(b);
  s->failedResult = result;
  s->hasFailedResult = true;
  s->stepDone.store(true);
}

// Found -> found, missing -> missing, anything else is evaluated.
void ExistsTo(NANDCommandBlock* b, s32 result, s32 found, s32 missing) {
  if (result == NAND_RESULT_OK) return Next(b, found);
  if (result == NAND_RESULT_NOEXISTS) return Next(b, missing);
  Unexpected(b, result);
}

void OkTo(NANDCommandBlock* b, s32 result, s32 next) {
  if (result == NAND_RESULT_OK) return Next(b, next);
  Unexpected(b, result);
}

// A made file may have been made meanwhile: it is opened and written either way.
void CreatedTo(NANDCommandBlock* b, s32 result, s32 next) {
  if (result == NAND_RESULT_OK) Owner(b)->createdFile = true;
  OkTo(b, result == NAND_RESULT_EXISTS ? NAND_RESULT_OK : result, next);
}

void OpenedTo(NANDCommandBlock* b, s32 result, SaveData::OpenKind kind, s32 next) {
  if (result == NAND_RESULT_OK) Owner(b)->openKind.store(kind);
  OkTo(b, result, next);
}

// The library releases the file whatever a close answers.
void ClosedTo(NANDCommandBlock* b, s32 result, s32 next) {
  Owner(b)->openKind.store(SaveData::kNothingOpen);
  OkTo(b, result, next);
}

void TransferredTo(NANDCommandBlock* b, s32 result, s32 next) {
  if (result == Expected(b)) return Next(b, next);
  Unexpected(b, result);
}

void BootupFileExistsCB(s32 result, NANDCommandBlock* b) {
  SaveData* s = Owner(b);
  const bool broken = result == NAND_RESULT_OK && s->checkingFile == 0 && s->bannerBroken;
  if (result == NAND_RESULT_NOEXISTS || broken) s->missingFiles |= static_cast<u8>(1u << s->checkingFile);
  ExistsTo(b, result, eSDR_BOOTUP_CHECK_EXISTS, eSDR_BOOTUP_CHECK_EXISTS);
}
void BootupCheckFreeSpaceCB(s32 result, NANDCommandBlock* b) { OkTo(b, result, eSDR_BOOTUP_NEW_SAVE_CHECK_EXISTS); }
// A slot that exists by now is left alone.
void BootupNewSaveFileExistsCB(s32 result, NANDCommandBlock* b) {
  ExistsTo(b, result, eSDR_BOOTUP_NEW_SAVE_CHECK_EXISTS, eSDR_BOOTUP_NEW_SAVE_CREATE);
}
void BootupNewSaveCreateCB(s32 result, NANDCommandBlock* b) { CreatedTo(b, result, eSDR_BOOTUP_NEW_SAVE_OPEN); }
void BootupNewSaveOpenCB(s32 result, NANDCommandBlock* b) {
  OpenedTo(b, result, SaveData::kSafeOpen, eSDR_BOOTUP_NEW_SAVE_WRITE);
}
void BootupNewSaveWriteCB(s32 result, NANDCommandBlock* b) { TransferredTo(b, result, eSDR_BOOTUP_NEW_SAVE_CLOSE); }
void BootupNewSaveCloseCB(s32 result, NANDCommandBlock* b) { ClosedTo(b, result, eSDR_BOOTUP_NEW_SAVE_DONE); }

void EnumFileExistsCB(s32 result, NANDCommandBlock* b) {
  ExistsTo(b, result, eSDR_ENUMERATION_PEEK_OPEN, eSDR_ENUMERATION);
}
void EnumOpenCB(s32 result, NANDCommandBlock* b) {
  OpenedTo(b, result, SaveData::kPlainOpen, eSDR_ENUMERATION_PEEK_READ);
}
// A file too short for a header (made, then cut off by a power loss before
// its first write) is listed as an empty slot, not a failed listing.
void EnumReadCB(s32 result, NANDCommandBlock* b) {
  if (result < 0 || result > Expected(b)) return Unexpected(b, result);
  Owner(b)->transferred = result;
  Next(b, eSDR_ENUMERATION_PEEK_CLOSE);
}
void EnumCloseCB(s32 result, NANDCommandBlock* b) { ClosedTo(b, result, eSDR_ENUMERATION); }

void SaveFileExistsCB(s32 result, NANDCommandBlock* b) {
  if (result == NAND_RESULT_OK && !Owner(b)->bannerBroken) Owner(b)->needToSaveBanner = false;
  ExistsTo(b, result, eSDR_SAVE_OPEN, eSDR_SAVE_CHECK_SPACE);
}
void SaveCheckFreeSpaceCB(s32 result, NANDCommandBlock* b) { OkTo(b, result, eSDR_SAVE_CREATE); }
void SaveCreateCB(s32 result, NANDCommandBlock* b) { CreatedTo(b, result, eSDR_SAVE_OPEN); }
void SaveOpenCB(s32 result, NANDCommandBlock* b) { OpenedTo(b, result, SaveData::kSafeOpen, eSDR_SAVE_WRITE); }
void SaveWriteCB(s32 result, NANDCommandBlock* b) { TransferredTo(b, result, eSDR_SAVE_CLOSE); }
void SaveCloseCB(s32 result, NANDCommandBlock* b) { ClosedTo(b, result, eSDR_SAVE_DONE); }

// A banner that is to be made again, and missing, is no reason to fail: the
// save was found beside it at start, or written before its banner failed.
void LoadFileExistsCB(s32 result, NANDCommandBlock* b) {
  ExistsTo(b, result, eSDR_LOAD_OPEN, Owner(b)->bannerBroken ? eSDR_LOAD_OPEN : eSDR_ERR_FAIL);
}
void LoadOpenCB(s32 result, NANDCommandBlock* b) { OpenedTo(b, result, SaveData::kPlainOpen, eSDR_LOAD_READ); }
void LoadReadCB(s32 result, NANDCommandBlock* b) {
  if (result < 0) return Unexpected(b, result);
  Owner(b)->transferred = result;
  Next(b, result == Expected(b) ? eSDR_LOAD_CLOSE : eSDR_LOAD_INVALID_CLOSE);
}
void LoadCloseCB(s32 result, NANDCommandBlock* b) { ClosedTo(b, result, eSDR_LOAD_DONE); }

void ChkfreeFileExistsCB(s32 result, NANDCommandBlock* b) {
  Owner(b)->flashEvent = result == NAND_RESULT_OK ? eSaveCheckEvent_Successful : eSaveCheckEvent_Failed;
  ExistsTo(b, result, eSDR_CHKFREE_DONE, eSDR_CHKFREE_CHECK_SPACE);
}
void ChkfreeSpaceCB(s32 result, NANDCommandBlock* b) { OkTo(b, result, eSDR_CHKFREE_DONE); }

void CancelCB(s32, NANDCommandBlock* b) {
  Owner(b)->openKind.store(SaveData::kNothingOpen);
  Next(b, eSDR_ERR_FAIL);
}

const char* ResultName(s32 result) {
  switch (result) {
    case NAND_RESULT_ACCESS: return "NAND_RESULT_ACCESS";
    case NAND_RESULT_ALLOC_FAILED: return "NAND_RESULT_ALLOC_FAILED";
    case NAND_RESULT_BUSY: return "NAND_RESULT_BUSY";
    case NAND_RESULT_CORRUPT: return "NAND_RESULT_CORRUPT";
    case NAND_RESULT_ECC_CRIT: return "NAND_RESULT_ECC_CRIT";
    case NAND_RESULT_EXISTS: return "NAND_RESULT_EXISTS";
    case NAND_RESULT_INVALID: return "NAND_RESULT_INVALID";
    case NAND_RESULT_MAXBLOCKS: return "NAND_RESULT_MAXBLOCKS";
    case NAND_RESULT_MAXFD: return "NAND_RESULT_MAXFD";
    case NAND_RESULT_MAXFILES: return "NAND_RESULT_MAXFILES";
    case NAND_RESULT_NOEXISTS: return "NAND_RESULT_NOEXISTS";
    case NAND_RESULT_NOTEMPTY: return "NAND_RESULT_NOTEMPTY";
    case NAND_RESULT_OPENFD: return "NAND_RESULT_OPENFD";
    case NAND_RESULT_AUTHENTICATION: return "NAND_RESULT_AUTHENTICATION";
    case NAND_RESULT_MAXDEPTH: return "NAND_RESULT_MAXDEPTH";
    case NAND_RESULT_UNKNOWN: return "NAND_RESULT_UNKNOWN";
    case NAND_RESULT_FATAL_ERROR: return "NAND_RESULT_FATAL_ERROR";
    default: return nullptr;
  }
}

// A storage result and the storage's last host failure, which names the
// host path: "NAND_RESULT_ACCESS: cannot open \"...\": Permission denied".
void StorageFailure(s32 result, char* out, size_t size) {
  char host[1024];
  Platform::NAND::TakeLastFailure(host, sizeof host);
  const char* name = ResultName(result);
  std::snprintf(out, size, "%s%s%s", name ? name : "a storage failure", host[0] ? ": " : "", host);
}

// A file image: the header, the payload, zeros to the end.
void BuildImage(u8* out, const SaveDataHeader& header, const void* data, int size) {
  std::memset(out, 0, SaveData::kFileSize);
  std::memcpy(out, &header, sizeof header);
  if (size > 0) std::memcpy(out + SaveData::kHeaderSize, data, static_cast<size_t>(size));
}

bool StartsWithGarbage(const char* name) { return name && std::strncmp(name, "garbage.sav", 11) == 0; }

}  // namespace

void SetSaveEventBroadcast(SaveEventBroadcast broadcast) { gBroadcast = broadcast; }
void SetTextureDataLookup(TextureDataLookup lookup) { gTextureLookup = lookup; }
void SetSavePayloadCheck(SavePayloadCheck check) { gPayloadCheck = check; }

void SaveDataHeader::Init() {
  version = 2;
  empty = 1;
  sceneIdx = 0;
  percentComplete = 0;
  std::memset(data, 0, sizeof data);
  saveDataCRC = 0;
}

SaveDataHeader MakeInitialisedHeader() {
  SaveDataHeader h;
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  h.Init();
  return h;
}

int SlotOfFileName(const char* fileName) {
  if (!fileName || std::strlen(fileName) != 12 || std::strncmp(fileName, "default", 7) != 0 ||
      std::strcmp(fileName + 8, ".sav") != 0)
    return 0;
  const char digit = fileName[7];
  return digit >= '1' && digit <= '3' ? digit - '0' : 0;
}

bool IsSaveSystemBusy() { return g_saveData.IsBusy(); }

SaveData::SaveData()
    : curFileCount(kSlotCount),
      curCB(nullptr),
      playerIndex(0),
      cbData{0, 0, this},
      curBuffer(nullptr),
      curBufferSize(0),
      internalBuffer(nullptr),
      internalBuffSize(kFileSize),
      lastRequest(eSDR_NONE),
      curRequest(eSDR_NONE),
      isSaving(false),
      isCopying(false),
      userCancelled(0),
      lastRequestSucceeded(false),
      curHeader(MakeInitialisedHeader()),
      callBackData(nullptr),
      curSlot(0),
      filePath{},
      bannerPath{},
      destPath{},
      block{},
      fileInfo{},
      bannerImage(nullptr),
      bannerIcon(nullptr),
      lastSaveTime(),
      dummyVar8(0),
      dummyVar32(0),
      savingBanner(false),
      needToSaveBanner(false),
      stepDone(true),
      copyBuffer(nullptr),
      copyBufferSize(kCopyBufferSize),
      facade(nullptr),
      openKind(kNothingOpen),
      failedResult(0),
      hasFailedResult(false),
      transferred(0),
      checkingFile(0),
      missingFiles(0),
      flashEvent(0),
      bannerBroken(false),
      createdFile(false),
      failReason{},
      held{},
      writeSlot(0),
      flushing(false),
      corrupt(kNoCorruptData),
      homeDir{} {
  for (SaveDataHeader& h : headerData) h = MakeInitialisedHeader();
  saveErrorMsgBox.owner = this;
  saveErrorMsgBox2.owner = this;
  NANDSetUserData(&block, &cbData);
}

SaveData::~SaveData() {
  DeleteArray(Memory::GlobalHeap, internalBuffer, kInternalBufferSize);
  DeleteArray(Memory::GlobalHeap, copyBuffer, kCopyBufferSize);
  for (HeldWrite& h : held) DeleteArray(Memory::GlobalHeap, h.image, kFileSize);
}

void SaveData::CreateBuffers() {
  if (!internalBuffer)
    internalBuffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_SaveLoad, kInternalBufferSize, 32);
  if (!copyBuffer) copyBuffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_SaveLoad, kCopyBufferSize, 32);
  internalBuffSize = kFileSize;
  copyBufferSize = kCopyBufferSize;
}

void SaveData::Init() {
  CreateBuffers();
  NANDInit();
  if (NANDGetHomeDir(homeDir) != NAND_RESULT_OK) OSReport("Save data: no home directory on the storage\n");
  else CheckSlotsAtStart();
  if (lastSaveTime.ticks == 0) lastSaveTime = Now() - kSaveInterval;
}

void SaveData::Reset() {
  for (SaveDataHeader& h : headerData) h = MakeInitialisedHeader();
  curCB = nullptr;
  curRequest.store(eSDR_NONE);
  lastRequest = eSDR_NONE;
  stepDone.store(true);
  isSaving = isCopying = savingBanner = needToSaveBanner = flushing = hasFailedResult = false;
  openKind.store(kNothingOpen);
  corrupt = kNoCorruptData;
  flashEvent = 0;
  bannerBroken = false;
  for (HeldWrite& h : held) h.used = false;
  bannerImage = bannerIcon = nullptr;
  lastSaveTime = System::Time();
  Init();
}

// --- Requests ------------------------------------------------------------------

bool SaveData::IsBusy() const { return curRequest.load() != eSDR_NONE || corrupt == kAwaitingAnswer; }

bool SaveData::ReadyForShutdown() const { return HeldWrites() == 0 && !isSaving; }

int SaveData::HeldWrites() const {
  int n = 0;
  for (const HeldWrite& h : held) n += h.used ? 1 : 0;
  return n;
}

void SaveData::Refuse(SaveLoadCallback cb, int code, const char* what) {
  OSReport("Save data: request refused: %s\n", what);
  if (cb) cb(code, playerIndex);
}

bool SaveData::MakePath(char* out, const char* fileName) {
  if (!homeDir[0]) NANDGetHomeDir(homeDir);
  if (!fileName || !fileName[0]) return false;
  char path[2 * NAND_MAX_PATH];
  const int n = std::snprintf(path, sizeof path, "%s/%s", homeDir, fileName);
  if (n < 0 || n >= NAND_MAX_PATH) return false;
  std::memcpy(out, path, static_cast<size_t>(n) + 1);
  return true;
}

void SaveData::SlotPath(char* out, int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%d.%s", "default", slot, "sav");
  MakePath(out, name);
}

void SaveData::StartBootupCheck(SaveLoadCallback cb) {
  if (IsBusy()) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
  for (SaveDataHeader& h : headerData) h = MakeInitialisedHeader();
  curCB = cb;
  callBackData = nullptr;
  curSlot = 0;
  curHeader = MakeInitialisedHeader();
  lastSaveTime = Now();
  savingBanner = false;
  needToSaveBanner = false;
  missingFiles = 0;
  ForgetFailure();
  if (IsShutdownInProgress()) return;
  MakePath(bannerPath, "banner.bin");
  SetNextState(eSDR_BOOTUP_CHECK_EXISTS);
}

void SaveData::EnumerateFiles(SaveLoadCallback cb, void* userData) {
  if (IsBusy()) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
  for (SaveDataHeader& h : headerData) h = MakeInitialisedHeader();
  curCB = cb;
  callBackData = userData;
  curSlot = 0;
  if (IsShutdownInProgress()) return;
  SetNextState(eSDR_ENUMERATION);
}

void SaveData::Write(const char* fileName, int slot, SaveDataHeader header, const void* data, int size,
                     SaveLoadCallback cb, void* userData, bool saveBanner) {
  if (size < 0 || size > kMaxPayload || (size > 0 && !data)) {
    OSReport("Save data: a payload of %d bytes does not fit a slot (at most %d)\n", size, kMaxPayload);
    return Refuse(cb, eSaveResult_Failed, "payload too large");
  }
  char path[NAND_MAX_PATH];
  if (!MakePath(path, fileName)) return Refuse(cb, eSaveResult_Failed, "bad file name");
  if (slot < 1 || slot > kSlotCount) slot = 0;
  if (IsBusy()) {
    // Written once the running request has ended.
    if (!HoldBack(path, slot, saveBanner, header, data, size)) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
    OSReport("Save data: write of \"%s\" held back while a request runs\n", fileName);
    if (cb) cb(eSaveResult_OK, playerIndex);
    return;
  }
  curCB = cb;
  curBuffer = const_cast<void*>(data);
  curBufferSize = size;
  callBackData = userData;
  curHeader = header;
  BuildImage(internalBuffer, header, data, size);
  if (WindowOpen() && !IsShutdownInProgress() && HoldBack(path, slot, saveBanner, header, data, size)) {
    OSReport("Save data: write of \"%s\" held back by the save interval\n", fileName);
    RequestComplete(eSaveResult_OK);
    return;
  }
  lastSaveTime = Now();
  StartWrite(path, slot, saveBanner);
}

void SaveData::Read(const char* fileName, SaveDataHeader header, void* data, int size, SaveLoadCallback cb,
                    void* userData) {
  if (IsShutdownInProgress()) return;
  if (IsBusy()) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
  curCB = cb;
  curBuffer = data;
  curBufferSize = size < 0 ? 0 : size;
  callBackData = userData;
  curHeader = header;
  isCopying = false;
  if (StartsWithGarbage(fileName) || !MakePath(filePath, fileName)) return SetNextState(eSDR_ERR_FAIL);
  MakePath(bannerPath, "banner.bin");
  if (LoadHeld(filePath)) return;
  SetNextState(eSDR_LOAD_CHECK_EXISTS);
}

void SaveData::Copy(const char* dest, const char* src, SaveLoadCallback cb) {
  if (IsBusy()) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
  curBufferSize = kCopyPayloadSize;
  curCB = cb;
  isCopying = true;
  writeSlot = SlotOfFileName(dest);
  if (StartsWithGarbage(src) || !MakePath(filePath, src) || !MakePath(destPath, dest)) return SetNextState(eSDR_ERR_FAIL);
  MakePath(bannerPath, "banner.bin");
  if (LoadHeld(filePath)) return;
  SetNextState(eSDR_LOAD_CHECK_EXISTS);
}

void SaveData::CheckSpace(const char* fileName, int size, SaveLoadCallback cb, void* userData) {
  if (IsShutdownInProgress()) return;
  if (IsBusy()) return Refuse(cb, eSaveResult_Failed, "the save data is busy");
  curCB = cb;
  curBufferSize = size < 0 ? 0 : size;
  callBackData = userData;
  dummyVar8 = 0;
  dummyVar32 = 0;
  if (!MakePath(filePath, fileName)) return SetNextState(eSDR_ERR_FAIL);
  SetNextState(eSDR_CHKFREE_CHECK_EXISTS);
}

void SaveData::ForceNextSave() { lastSaveTime = lastSaveTime - kSaveInterval; }

void SaveData::SetupImages(u64 bannerId, const u64* saveIconIDList, const SaveData* from) {
  if (from) {
    bannerImage = from->bannerImage;
    bannerIcon = from->bannerIcon;
    return;
  }
  if (!gTextureLookup) return;
  if (!bannerImage && bannerId) bannerImage = gTextureLookup(bannerId, kBannerImageSize);
  if (!bannerIcon && saveIconIDList && saveIconIDList[0]) bannerIcon = gTextureLookup(saveIconIDList[0], kBannerIconSize);
}

SaveDataHeader* SaveData::GetHeaderInfoForFile(int i) {
  return i >= 0 && i < curFileCount && i < kSlotCount ? &headerData[i] : nullptr;
}

void SaveData::BeginCorruptDelete() {
  if (corrupt == kAwaitingAnswer) corrupt = kDeletingCorrupt;
}

void SaveData::NAND07Done(eNAND07Result result, SaveLoadCallback cb, int deleteResult) {
  // Only a read that found corrupted data waits for this answer; a box shown
  // for a storage error has ended its request already.
  const CorruptState waiting = result == eNAND07_Continue ? kAwaitingAnswer : kDeletingCorrupt;
  if (corrupt != waiting) return;
  corrupt = kNoCorruptData;
  if (cb) curCB = cb;
  int code = eSaveResult_ContinueWithoutSaving;
  if (result == eNAND07_Delete) code = deleteResult == eSaveResult_OK ? eSaveResult_CorruptDeleted : eSaveResult_Failed;
  const bool succeeded = result == eNAND07_Continue;
  if (curRequest.load() == eSDR_NONE) return succeeded ? RequestComplete(code) : RequestFail(code);
  // A held-back write runs meanwhile: tell the requester without touching it.
  lastRequestSucceeded = succeeded;
  if (facade) facade->lastRequestSucceeded = succeeded;
  if (curCB) curCB(code, playerIndex);
}

// --- Held-back writes --------------------------------------------------------

bool SaveData::WindowOpen() const { return Now() - lastSaveTime < kSaveInterval; }

SaveData::HeldWrite* SaveData::FindHeld(const char* path) {
  for (HeldWrite& h : held)
    if (h.used && std::strcmp(h.path, path) == 0) return &h;
  return nullptr;
}

void SaveData::DropHeld(const char* path) {
  if (HeldWrite* h = FindHeld(path)) h->used = false;
}

// Keeps header and payload as the newest write of path; false when no entry
// is free.
bool SaveData::HoldBack(const char* path, int slot, bool saveBanner, const SaveDataHeader& header, const void* data,
                        int size) {
  HeldWrite* h = FindHeld(path);
  for (int i = 0; !h && i < kHeldWritesMax; ++i) h = held[i].used ? nullptr : &held[i];
  if (!h) return false;
  if (!h->image) h->image = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_SaveLoad, kFileSize, 32);
  BuildImage(h->image, header, data, size);
  h->header = header;
  std::memcpy(h->path, path, sizeof h->path);
  h->slot = slot;
  h->saveBanner = saveBanner;
  h->used = true;
  if (slot) headerData[slot - 1] = header;
  return true;
}

// Starts the oldest held-back write when the interval has passed or the
// program is leaving.
bool SaveData::FlushHeld() {
  const bool leaving = IsShutdownInProgress();
  if (corrupt == kAwaitingAnswer && !leaving) return false;
  if (WindowOpen() && !leaving) return false;
  for (HeldWrite& h : held) {
    if (!h.used) continue;
    std::memcpy(internalBuffer, h.image, kFileSize);
    curHeader = h.header;
    h.used = false;
    lastSaveTime = Now();
    flushing = true;
    StartWrite(h.path, h.slot, h.saveBanner);
    return true;
  }
  return false;
}

// A read or copy of a file with a held-back write reads that write.
bool SaveData::LoadHeld(const char* path) {
  HeldWrite* h = FindHeld(path);
  if (!h) return false;
  std::memcpy(internalBuffer, h->image, kFileSize);
  internalBuffSize = kFileSize;
  transferred = kFileSize;
  SetNextState(eSDR_LOAD_DONE);
  return true;
}

void SaveData::StartWrite(const char* path, int slot, bool saveBanner) {
  DropHeld(path);
  savingBanner = false;
  needToSaveBanner = saveBanner;
  std::memcpy(filePath, path, sizeof filePath);
  MakePath(bannerPath, "banner.bin");
  writeSlot = slot;
  internalBuffSize = kFileSize;
  isSaving = true;
  ForgetFailure();
  SetNextState(eSDR_SAVE_CHECK_EXISTS);
}

void SaveData::StoreCopy() {
  SaveDataHeader header;
  std::memcpy(static_cast<void*>(&header), internalBuffer, sizeof header);
  if (WindowOpen() && !IsShutdownInProgress() &&
      HoldBack(destPath, writeSlot, true, header, internalBuffer + kHeaderSize, kMaxPayload)) {
    RequestComplete(eSaveResult_OK);
    return;
  }
  lastSaveTime = Now();
  StartWrite(destPath, writeSlot, true);
}

// --- The state machine -------------------------------------------------------

void SaveData::SetNextState(s32 state) {
  curRequest.store(state);
  stepDone.store(true);
}

void SaveData::SetWorking() {
  cbData.playerIndex = playerIndex;
  cbData.owner = this;
  NANDSetUserData(&block, &cbData);
  stepDone.store(false);
}

void SaveData::RequestComplete(int code) { Finish(code, true); }
void SaveData::RequestFail(int code) { Finish(code, false); }

void SaveData::Finish(int code, bool succeeded) {
  lastRequest = curRequest.load();
  curRequest.store(eSDR_NONE);
  stepDone.store(true);
  const bool wasSaving = isSaving;
  if (wasSaving && !succeeded && savingBanner) bannerBroken = true;  // made, perhaps, and left short
  if (!succeeded && createdFile) {
    // A file this request made and could not fill is not left behind
    // empty or short (a slot of 0 bytes reads as a damaged save).
    const s32 removed = NANDDelete(filePath);
    if (removed == NAND_RESULT_OK) OSReport("Save data: \"%s\", made by the write that failed, is removed\n", filePath);
  }
  createdFile = false;
  isSaving = false;
  savingBanner = false;
  if (wasSaving && !succeeded) {
    // A write that failed is no save: the next one is not held back by the
    // interval, so its requester hears how it went; and the run that lost
    // it does not end as a success.
    lastSaveTime = Now() - kSaveInterval;
    char host[sizeof failReason + 1100];
    Platform::NAND::TakeLastFailure(host, sizeof host);
    const char* reason = failReason[0] ? failReason : host;
    char why[NAND_MAX_PATH + sizeof host + 64];
    std::snprintf(why, sizeof why, "the save \"%s\" was not written%s%s", filePath, *reason ? ": " : "", reason);
    OSReport("Save data: %s%s\n", why, flushing ? " (a held-back write)" : "");
    Platform::RunOutcome::Fail(Platform::RunOutcome::kExitSaveFailed, why);
  }
  if (flushing) {
    flushing = false;
    // The save it stood for is lost: a later question hears so.
    if (!succeeded) lastRequestSucceeded = false;
    if (!succeeded && facade) facade->lastRequestSucceeded = false;
    return;
  }
  lastRequestSucceeded = succeeded;
  if (facade) facade->lastRequestSucceeded = succeeded;
  if (curCB) curCB(code, playerIndex);
}

void SaveData::ForgetFailure() {
  createdFile = false;
  failReason[0] = 0;
  Platform::NAND::TakeLastFailure(nullptr, 0);
}

void SaveData::ShowBox(SaveErrorMsgBox& box, eSaveErrorMsgBoxType type) {
  box.Init(type);
  box.SetPlayerIndex(playerIndex);
  MsgBoxManager::Instance.Add(&box);
}

// The space answer said no: two boxes, saving disabled, and the request ends
// with eSaveResult_NoSpace (once).
void SaveData::NoSpace() {
  const bool blocks = dummyVar32 & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE);
  std::snprintf(failReason, sizeof failReason, "%s",
                blocks ? "the storage's free-space check finds too few free 16 KB blocks (--nand-blocks, "
                         "--nand-home-blocks)"
                       : "the storage's free-space check finds too many files (--nand-files, --nand-home-files)");
  ShowBox(saveErrorMsgBox, blocks ? eSEMBT_NAND02 : eSEMBT_NAND03);
  ShowBox(saveErrorMsgBox2, eSEMBT_RVLDWC_MESSAGE_0002);
  if (facade) facade->saveEnabled = false;
  RequestFail(eSaveResult_NoSpace);
}

bool SaveData::NANDEvalRetVal(s32 result, bool needClose) {
  if (result == NAND_RESULT_OK) return false;
  if (const char* name = ResultName(result)) OSReport("%s\n", name);
  else OSReport("Result: %d\n", result);
  switch (result) {
    case NAND_RESULT_AUTHENTICATION:
    case NAND_RESULT_ECC_CRIT: ShowBox(saveErrorMsgBox, eSEMBT_NAND07); break;
    case NAND_RESULT_CORRUPT: ShowBox(saveErrorMsgBox, eSEMBT_NAND08); break;
    case NAND_RESULT_MAXBLOCKS: ShowBox(saveErrorMsgBox, eSEMBT_NAND05); break;
    case NAND_RESULT_MAXFILES: ShowBox(saveErrorMsgBox, eSEMBT_NAND06); break;
    case NAND_RESULT_ALLOC_FAILED:
    case NAND_RESULT_BUSY: ShowBox(saveErrorMsgBox, eSEMBT_NAND11); break;
    default: break;
  }
  OSReport("NAND Failed somewhere\n");
  // Whatever is open is given back first, so the library keeps no file: a
  // safe file is cancelled (its previous content stays), a plain one closed.
  // What is open is known here, so needClose only names the calls that open.
  (void)needClose;
  const u8 open = openKind.load();
  SetNextState(open == kSafeOpen ? eSDR_ERR_CLEANUP : open == kPlainOpen ? eSDR_ERR_CLOSE : eSDR_ERR_FAIL);
  return true;
}

void SaveData::IssueResult(s32 result, bool needClose) {
  if (result != NAND_RESULT_OK) NANDEvalRetVal(result, needClose);
}

bool SaveData::CheckDataIntegrity(u32 testCRC, const void* data, int size) {
  const u32 crc = OSCalcCRC32(data, static_cast<u32>(size));
  if (crc == testCRC) return true;
  OSReport("Save data CRC mismatch. 0x%08X (Header) != 0x%08X (Data)\n", testCRC, crc);
  return false;
}

bool SaveData::ImageIntact() {
  SaveDataHeader h;
  std::memcpy(static_cast<void*>(&h), internalBuffer, sizeof h);
  h.Terminate();
  const s32 size = h.actualDataSize;
  if (transferred < kHeaderSize || size < 0 || size > kMaxPayload || size > transferred - kHeaderSize) {
    OSReport("Save data: \"%s\" gives a payload of %d bytes, which the file (%d bytes read) cannot hold\n", filePath,
             size, transferred);
    return false;
  }
  // The game writes every save with the header's version and a payload: a
  // header of other bytes (zeros, say) has a check that its empty data
  // matches, and was loaded as a save of zeros.
  const SaveDataHeader blank = MakeInitialisedHeader();
  if (h.version != blank.version) {
    OSReport("Save data: \"%s\" is damaged: its header's version is %u, a save's %u\n", filePath, h.version,
             blank.version);
    return false;
  }
  if (size == 0 && !h.empty) {
    OSReport("Save data: \"%s\" is damaged: it is marked as holding data but its header gives no payload\n",
             filePath);
    return false;
  }
  if (CheckDataIntegrity(h.saveDataCRC, internalBuffer + kHeaderSize, size)) return true;
  OSReport("Save data: \"%s\" is damaged: its data does not match its header's check\n", filePath);
  return false;
}

// A slot file as the game writes it: kFileSize bytes, either an empty slot
// (the initialised header, zeros after it) or a header whose check matches
// its payload. Anything else (a file cut short, one of other bytes, a slot
// marked empty over data) is said, naming what is wrong.
bool SaveData::SlotImageIntact(s32 length) {
  if (length != kFileSize) {
    OSReport("Save data: \"%s\" is damaged: it holds %d bytes, a save %d\n", filePath, length, kFileSize);
    return false;
  }
  SaveDataHeader h;
  std::memcpy(static_cast<void*>(&h), internalBuffer, sizeof h);
  if (!h.empty) return ImageIntact();
  const SaveDataHeader blank = MakeInitialisedHeader();
  const u8* body = internalBuffer + kHeaderSize;
  const bool zeros = std::all_of(body, body + kMaxPayload, [](u8 b) { return b == 0; });
  if (h.empty == blank.empty && h.version == blank.version && h.saveDataCRC.Get() == 0 && h.actualDataSize.Get() == 0 &&
      zeros)
    return true;
  OSReport("Save data: \"%s\" is damaged: it is marked empty (%u) but %s\n", filePath, h.empty,
           zeros ? "its header is not an empty slot's" : "holds data after its header");
  return false;
}

// Before any request: each slot file that holds a save is read whole and
// checked as a load checks it; a damaged one is set aside (its owner may
// still want it) and the game starts afresh in that slot. A FIFO, a device
// or a folder where a slot file belongs holds no save and is no place for
// one (the storage removes no folders: it may hold the user's files): the
// run stops before the game starts, naming it, with no save or banner
// touched. Storage without saves is only looked at.
void SaveData::CheckSlotsAtStart() {
  char kept[kSlotCount * 16] = {};  // the slot files that stay, by name
  u32 damaged = 0;                  // by slot bit
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    SlotPath(filePath, slot);
    u8 type = 0;
    Platform::NAND::TakeLastFailure(nullptr, 0);
    const s32 found = NANDGetType(filePath, &type);
    if (found == NAND_RESULT_INVALID) StopAtSlotFile(found);
    if (found != NAND_RESULT_OK) continue;  // a missing slot is made later
    NANDFileInfo info;
    const s32 opened = NANDOpen(filePath, &info, NAND_ACCESS_READ);
    if (type == NAND_TYPE_DIR && opened != NAND_RESULT_OK) StopAtSlotFile(opened);  // the open names the folder
    if (opened != NAND_RESULT_OK) continue;
    const s32 length = NANDSeek(&info, 0, NAND_SEEK_END);
    const s32 read = length >= 0 && NANDSeek(&info, 0, NAND_SEEK_SET) == 0 ? NANDRead(&info, internalBuffer, kFileSize)
                                                                          : length;
    NANDClose(&info);
    // An unreadable one stays: the storage's own report names it, and the load answers it.
    transferred = read;
    if (read >= 0 && !SlotImageIntact(length)) {
      damaged |= 1u << slot;
      continue;
    }
    const size_t used = std::strlen(kept);
    std::snprintf(kept + used, sizeof kept - used, "%s\"%s\"", used ? ", " : "", std::strrchr(filePath, '/') + 1);
  }
  // Set aside once every slot is known, so each says which saves stay.
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (!(damaged & (1u << slot))) continue;
    SlotPath(filePath, slot);
    SetSlotAside(filePath, damaged);
  }
  MakePath(filePath, "banner.bin");
  CheckBannerAtStart(kept);
  filePath[0] = 0;
  transferred = 0;
}

void SaveData::StopAtSlotFile(s32 found) {
  char reason[1100];
  StorageFailure(found, reason, sizeof reason);
  char msg[sizeof reason + 200];
  std::snprintf(msg, sizeof msg, "Save data: no save can be kept in \"%s\" (%s): move it out of the storage folder",
                filePath, reason);
  Platform::Stop(msg, Platform::kExitBadSetting);
}

void SaveData::CheckBannerAtStart(const char* kept) {
  Platform::NAND::TakeLastFailure(nullptr, 0);
  NANDFileInfo info;
  const s32 opened = NANDOpen(filePath, &info, NAND_ACCESS_READ);
  if (opened == NAND_RESULT_NOEXISTS) {
    if (kept[0]) MakeBannerAtStart(kept);
    return;
  }
  char why[1200];
  if (opened == NAND_RESULT_OK) {
    const s32 length = NANDSeek(&info, 0, NAND_SEEK_END);
    NANDClose(&info);
    if (length < 0 || length == kBannerSize) return;  // an unreadable length: the storage's report names it
    if (length < kBannerSize) {
      // Made again by the safe write of the start-up check or the next save.
      bannerBroken = true;
      OSReport("Save data: the banner \"%s\" holds %d of its %d bytes (a write failed): it is made again\n", filePath,
               length, kBannerSize);
      return;
    }
    // A write over it would keep its tail: it is replaced.
    std::snprintf(why, sizeof why, "holds %d bytes, a banner %d", length, kBannerSize);
  } else {
    char reason[1100];
    StorageFailure(opened, reason, sizeof reason);
    std::snprintf(why, sizeof why, "cannot be read (%s)", reason);
  }
  ReplaceBannerAtStart(why);
}

// A read checks the banner, not the slot file, and a save to a slot file
// that exists writes no banner: slot files without their banner (copied
// alone, or left by a banner write that failed and was removed) would read
// as no save, and the game's next save would write a fresh history over
// them. So the banner is made again here, the slot files left as they are.
// The game's title and images are not known yet: the next save makes it
// again with them. Where it cannot be made, the reads go on to the slot
// files (the saves are there) until a save makes it.
void SaveData::MakeBannerAtStart(const char* slots) {
  char was[160], is[160];
  std::snprintf(was, sizeof was, "was missing beside %s", slots);
  std::snprintf(is, sizeof is, "is missing beside %s", slots);
  MakeBannerAgain(was, is);
}

void SaveData::MakeBannerAgain(const char* was, const char* failed) {
  const s32 result = MakeBanner();
  if (result == NAND_RESULT_OK) {
    OSReport("Save data: the banner \"%s\" %s: it is made again\n", filePath, was);
    return;
  }
  char reason[1100];
  StorageFailure(result, reason, sizeof reason);
  OSReport("Save data: the banner \"%s\" %s and could not be made again (%s): reads go on without it and the next "
           "save makes it\n",
           filePath, failed, reason);
}

// Nothing the storage can read as a banner is kept: the banner holds
// nothing of the player's and is made again. A folder is the one thing the
// storage does not remove (it may hold the user's files): the run stops
// before the game starts, saying what to move.
void SaveData::ReplaceBannerAtStart(const char* why) {
  Platform::NAND::TakeLastFailure(nullptr, 0);
  const s32 removed = NANDDelete(filePath);
  if (removed != NAND_RESULT_OK) {
    char reason[1100];
    StorageFailure(removed, reason, sizeof reason);
    char msg[sizeof reason + 1300];
    std::snprintf(msg, sizeof msg,
                  "Save data: the banner \"%s\" %s and cannot be replaced (%s): move it out of the storage folder",
                  filePath, why, reason);
    Platform::Stop(msg, Platform::kExitBadSetting);
  }
  char failed[1400];
  std::snprintf(failed, sizeof failed, "%s: it is removed", why);
  MakeBannerAgain(why, failed);
}

s32 SaveData::MakeBanner() {
  bannerBroken = true;  // the next save makes it again, with the game's title and images
  ForgetFailure();
  BuildBanner();
  s32 result = NANDCreate(filePath, kFilePermission, 0);
  if (result == NAND_RESULT_EXISTS) return NAND_RESULT_OK;  // made meanwhile
  const bool made = result == NAND_RESULT_OK;
  NANDFileInfo info;
  if (made)
    result = NANDSimpleSafeOpen(filePath, &info, NAND_ACCESS_WRITE, copyBuffer, static_cast<u32>(copyBufferSize));
  if (result == NAND_RESULT_OK) {
    const s32 written = NANDWrite(&info, internalBuffer, kBannerSize);
    if (written == kBannerSize) {
      result = NANDSimpleSafeClose(&info);
    } else {
      NANDSimpleSafeCancel(&info);
      result = written < 0 ? written : NAND_RESULT_UNKNOWN;
    }
  }
  if (result != NAND_RESULT_OK && made) NANDDelete(filePath);
  return result;
}

void SaveData::SetSlotAside(const char* path, u32 damaged) {
  const char* name = std::strrchr(path, '/');
  const int slot = SlotOfFileName(name ? name + 1 : path);
  char others[kSlotCount * 20];
  const int n = SavesBeside(slot, damaged, others, sizeof others);
  char outcome[sizeof others + 80] = "the game starts afresh";
  if (n > 0)
    std::snprintf(outcome, sizeof outcome, "slot %d starts afresh; the save%s in %s %s kept", slot, n > 1 ? "s" : "",
                  others, n > 1 ? "are" : "is");
  char kept[1024];
  char why[NAND_MAX_PATH + sizeof kept + sizeof outcome + 80];
  if (Platform::NAND::KeepAside(path, kept, sizeof kept)) {
    std::snprintf(why, sizeof why, "the save \"%s\" was damaged: it is kept aside as \"%s\" and %s", path, kept,
                  outcome);
  } else {
    std::snprintf(why, sizeof why, "the save \"%s\" is damaged and could not be kept aside; %s", path, outcome);
  }
  OSReport("Save data: %s\n", why);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitSaveDamaged, why);
}

int SaveData::SavesBeside(int slot, u32 skip, char* out, size_t size) {
  out[0] = 0;
  int n = 0;
  const SaveDataHeader blank = MakeInitialisedHeader();
  for (int other = 1; other <= kSlotCount; ++other) {
    if (other == slot || (skip & (1u << other))) continue;
    char path[NAND_MAX_PATH];
    SlotPath(path, other);
    NANDFileInfo info;
    if (NANDOpen(path, &info, NAND_ACCESS_READ) != NAND_RESULT_OK) continue;
    alignas(32) u8 head[kEnumReadSize];
    const s32 read = NANDRead(&info, head, kEnumReadSize);
    NANDClose(&info);
    SaveDataHeader h;
    std::memcpy(static_cast<void*>(&h), head, sizeof h);
    if (read < kHeaderSize || h.empty || h.version != blank.version) continue;
    const size_t used = std::strlen(out);
    std::snprintf(out + used, size - used, "%s\"%s\"", n ? ", " : "", std::strrchr(path, '/') + 1);
    ++n;
  }
  return n;
}

bool SaveData::PayloadIntact(const SaveDataHeader& h) {
  char why[256] = {};
  if (!gPayloadCheck || gPayloadCheck(internalBuffer + kHeaderSize, h.actualDataSize, why, sizeof why)) return true;
  OSReport("Save data: \"%s\" is damaged: %s\n", filePath, why);
  DropHeld(filePath);
  SetSlotAside(filePath, 0);
  const char* name = std::strrchr(filePath, '/');
  if (const int slot = SlotOfFileName(name ? name + 1 : filePath)) headerData[slot - 1] = MakeInitialisedHeader();
  return false;
}

void SaveData::BuildBanner() {
  std::memset(internalBuffer, 0, sizeof(NANDBanner));
  u16 title[NAND_BANNER_COMMENT_MAX] = {};
  GameInterface* game = trcModule ? trcModule->GetGameInterface() : nullptr;
  if (const char* comment = game ? game->GetGameComment() : nullptr) {
    s32 units = NAND_BANNER_COMMENT_MAX - 1, bytes = -1;
    ENCResult r = ENCConvertStringUtf8ToUtf16(title, &units, reinterpret_cast<const u8*>(comment), &bytes);
    if (r != ENC_OK && r != ENC_ERR_NO_BUF_LEFT) OSReport("Save data: the banner title is not UTF-8 after %d bytes\n", bytes);
    title[units] = 0;
  }
  const u16 space[] = {0x20, 0};
  NANDBanner* banner = reinterpret_cast<NANDBanner*>(internalBuffer);
  NANDInitBanner(banner, NAND_BANNER_FLAG_NONE, title, space);
  if (bannerImage) std::memcpy(banner->bannerTexture, bannerImage, kBannerImageSize);
  if (bannerIcon) {
    std::memcpy(banner->iconTexture[0], bannerIcon, kBannerIconSize);
    NANDSetIconSpeed(banner, 0, 3);
  }
  NANDSetIconSpeed(banner, 1, 0);
}

void SaveData::Update(float) {
  if (!stepDone.load()) return;
  if (flashEvent) {
    const int event = flashEvent;
    flashEvent = 0;
    if (gBroadcast) gBroadcast(event);
  }
  if (curRequest.load() == eSDR_NONE) {
    FlushHeld();
    return;
  }
  if (hasFailedResult) {
    hasFailedResult = false;
    NANDEvalRetVal(failedResult, false);
    return;
  }

  switch (curRequest.load()) {
    // --- Start-up check: which of the four files are missing.
    case eSDR_BOOTUP_CHECK_EXISTS: {
      if (curSlot > kSlotCount) {
        curSlot = 0;
        return SetNextState(missingFiles ? eSDR_BOOTUP_CHECK_SPACE : eSDR_ENUMERATION);
      }
      checkingFile = curSlot;
      if (curSlot > 0) SlotPath(filePath, curSlot);
      const char* path = curSlot == 0 ? bannerPath : filePath;
      curSlot += 1;
      SetWorking();
      return IssueResult(NANDGetTypeAsync(path, &dummyVar8, BootupFileExistsCB, &block), false);
    }
    case eSDR_BOOTUP_CHECK_SPACE: {
      u32 blocks = (missingFiles & 1) ? Blocks(kBannerSize) : 0, files = (missingFiles & 1) ? 1 : 0;
      for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!(missingFiles & (1u << slot))) continue;
        blocks += Blocks(internalBuffSize);
        files += 1;
      }
      curSlot = 0;
      SetWorking();
      return IssueResult(NANDCheckAsync(blocks, files, &dummyVar32, BootupCheckFreeSpaceCB, &block), false);
    }
    // Makes the missing slots, then the banner when it is missing; existing
    // files are never written here.
    case eSDR_BOOTUP_NEW_SAVE_CHECK_EXISTS: {
      if (dummyVar32 != 0) return NoSpace();
      createdFile = false;
      int next = curSlot + 1;
      while (next <= kSlotCount && !(missingFiles & (1u << next))) ++next;
      if (next > kSlotCount) {
        if ((missingFiles & 1) && !savingBanner) {
          savingBanner = true;
          std::memcpy(filePath, bannerPath, sizeof filePath);
          return SetNextState(eSDR_BOOTUP_NEW_SAVE_CREATE);
        }
        savingBanner = false;
        curSlot = 0;
        return SetNextState(eSDR_ENUMERATION);
      }
      curSlot = next;
      SlotPath(filePath, curSlot);
      SetWorking();
      return IssueResult(NANDGetTypeAsync(filePath, &dummyVar8, BootupNewSaveFileExistsCB, &block), false);
    }
    case eSDR_BOOTUP_NEW_SAVE_CREATE:
      SetWorking();
      return IssueResult(NANDCreateAsync(filePath, kFilePermission, 0, BootupNewSaveCreateCB, &block), false);
    case eSDR_BOOTUP_NEW_SAVE_OPEN:
      SetWorking();
      return IssueResult(NANDSimpleSafeOpenAsync(filePath, &fileInfo, NAND_ACCESS_WRITE, copyBuffer, copyBufferSize,
                                                 BootupNewSaveOpenCB, &block),
                         false);
    case eSDR_BOOTUP_NEW_SAVE_WRITE: {
      if (savingBanner) {
        BuildBanner();
        cbData.size = kBannerSize;
      } else {
        // An empty slot: the initialised header, zeros after it.
        BuildImage(internalBuffer, MakeInitialisedHeader(), nullptr, 0);
        cbData.size = internalBuffSize;
      }
      SetWorking();
      const u32 size = static_cast<u32>(cbData.size);
      return IssueResult(NANDWriteAsync(&fileInfo, internalBuffer, size, BootupNewSaveWriteCB, &block), false);
    }
    case eSDR_BOOTUP_NEW_SAVE_CLOSE:
      SetWorking();
      return IssueResult(NANDSimpleSafeCloseAsync(&fileInfo, BootupNewSaveCloseCB, &block), false);
    case eSDR_BOOTUP_NEW_SAVE_DONE:
      if (savingBanner) bannerBroken = false;
      isSaving = false;
      return SetNextState(eSDR_BOOTUP_NEW_SAVE_CHECK_EXISTS);

    // --- Enumeration of the three slot headers.
    case eSDR_ENUMERATION:
      curSlot += 1;
      if (curSlot <= kSlotCount) {
        SlotPath(filePath, curSlot);
        SetWorking();
        return IssueResult(NANDGetTypeAsync(filePath, &dummyVar8, EnumFileExistsCB, &block), false);
      }
      // Held-back writes are what the slots will hold.
      for (int slot = 1; slot <= kSlotCount; ++slot) {
        SlotPath(filePath, slot);
        if (HeldWrite* h = FindHeld(filePath)) headerData[slot - 1] = h->header;
      }
      return RequestComplete(eSaveResult_OK);
    case eSDR_ENUMERATION_PEEK_OPEN:
      SetWorking();
      return IssueResult(NANDOpenAsync(filePath, &fileInfo, NAND_ACCESS_READ, EnumOpenCB, &block), true);
    case eSDR_ENUMERATION_PEEK_READ:
      cbData.size = kEnumReadSize;
      transferred = 0;
      SetWorking();
      return IssueResult(NANDReadAsync(&fileInfo, internalBuffer, kEnumReadSize, EnumReadCB, &block), true);
    case eSDR_ENUMERATION_PEEK_CLOSE:
      if (transferred >= kHeaderSize) {
        std::memcpy(&headerData[curSlot - 1], internalBuffer, kHeaderSize);
        headerData[curSlot - 1].Terminate();
      } else {
        OSReport("Save data: \"%s\" is too short (%d bytes) to hold a save\n", filePath, transferred);
      }
      SetWorking();
      return IssueResult(NANDCloseAsync(&fileInfo, EnumCloseCB, &block), false);

    // --- Write.
    case eSDR_SAVE_CHECK_EXISTS:
      SetWorking();
      return IssueResult(NANDGetTypeAsync(filePath, &dummyVar8, SaveFileExistsCB, &block), false);
    case eSDR_SAVE_CHECK_SPACE:
      SetWorking();
      return IssueResult(NANDCheckAsync(kNewSaveBlocks, 2, &dummyVar32, SaveCheckFreeSpaceCB, &block), false);
    case eSDR_SAVE_CREATE:
      if (dummyVar32 != 0) return NoSpace();
      createdFile = false;
      SetWorking();
      return IssueResult(NANDCreateAsync(filePath, kFilePermission, 0, SaveCreateCB, &block), false);
    case eSDR_SAVE_OPEN:
      SetWorking();
      return IssueResult(NANDSimpleSafeOpenAsync(filePath, &fileInfo, NAND_ACCESS_WRITE, copyBuffer, copyBufferSize,
                                                 SaveOpenCB, &block),
                         false);
    case eSDR_SAVE_WRITE:
      if (savingBanner) {
        BuildBanner();
        cbData.size = kBannerSize;
      } else {
        cbData.size = internalBuffSize;
      }
      SetWorking();
      return IssueResult(NANDWriteAsync(&fileInfo, internalBuffer, static_cast<u32>(cbData.size), SaveWriteCB, &block),
                         false);
    case eSDR_SAVE_CLOSE:
      SetWorking();
      return IssueResult(NANDSimpleSafeCloseAsync(&fileInfo, SaveCloseCB, &block), false);
    case eSDR_SAVE_DONE:
      // The slot is on the storage: its header entry follows.
      if (!savingBanner) {
        OSReport("Save data: \"%s\" written: %d bytes\n", filePath, internalBuffSize);
        Platform::RunOutcome::Clear(Platform::RunOutcome::kSessionNotSaved);  // what the game had is kept now
      }
      if (!savingBanner && writeSlot >= 1 && writeSlot <= kSlotCount) {
        std::memcpy(&headerData[writeSlot - 1], internalBuffer, kHeaderSize);
        headerData[writeSlot - 1].Terminate();
      }
      if (savingBanner) bannerBroken = false;
      if (savingBanner || !needToSaveBanner) {
        isSaving = false;
        return RequestComplete(eSaveResult_OK);
      }
      savingBanner = true;
      std::memcpy(filePath, bannerPath, sizeof filePath);
      dummyVar32 = 0;
      return SetNextState(eSDR_SAVE_CREATE);

    // --- Read (and the read half of a copy). The banner is checked, not the
    // slot file: a title without its banner has no readable saves.
    case eSDR_LOAD_CHECK_EXISTS:
      SetWorking();
      return IssueResult(NANDGetTypeAsync(bannerPath, &dummyVar8, LoadFileExistsCB, &block), false);
    case eSDR_LOAD_OPEN:
      SetWorking();
      return IssueResult(NANDOpenAsync(filePath, &fileInfo, NAND_ACCESS_READ, LoadOpenCB, &block), true);
    case eSDR_LOAD_READ:
      cbData.size = internalBuffSize;
      transferred = 0;
      SetWorking();
      return IssueResult(NANDReadAsync(&fileInfo, internalBuffer, static_cast<u32>(internalBuffSize), LoadReadCB, &block),
                         true);
    case eSDR_LOAD_INVALID_CLOSE: {
      // A short file: its data reads as 0xFF and fails the checks.
      s64 n = s64{curBufferSize} + kHeaderSize;
      if (n > internalBuffSize) n = internalBuffSize;
      std::memset(internalBuffer, 0xFF, static_cast<size_t>(n));
    }
      [[fallthrough]];
    case eSDR_LOAD_CLOSE:
      SetWorking();
      return IssueResult(NANDCloseAsync(&fileInfo, LoadCloseCB, &block), false);
    case eSDR_LOAD_DONE: {
      SaveDataHeader h;
      std::memcpy(static_cast<void*>(&h), internalBuffer, sizeof h);
      h.Terminate();
      const bool valid = ImageIntact();
      if (isCopying) {
        // A copy never spreads a damaged save over a good one.
        if (!valid) return RequestFail(eSaveResult_Failed);
        return StoreCopy();
      }
      if (!valid) {
        // The player's answer to the box ends the request.
        ShowBox(saveErrorMsgBox, eSEMBT_NAND07);
        corrupt = kAwaitingAnswer;
        lastRequest = curRequest.load();
        return SetNextState(eSDR_NONE);
      }
      // Nothing of a payload that cannot be the game's reaches the
      // requester: the read fails as one of a missing file does.
      if (!PayloadIntact(h)) return RequestFail(eSaveResult_Failed);
      curHeader = h;
      const s32 n = curBufferSize < kMaxPayload ? curBufferSize : kMaxPayload;
      std::memcpy(curBuffer, internalBuffer + kHeaderSize, static_cast<size_t>(n));
      if (curBufferSize > n) std::memset(static_cast<u8*>(curBuffer) + n, 0, static_cast<size_t>(curBufferSize - n));
      return RequestComplete(eSaveResult_OK);
    }
    case eSDR_DELETE_DONE:
      return RequestComplete(eSaveResult_OK);

    // --- Space check.
    case eSDR_CHKFREE_CHECK_EXISTS:
      SetWorking();
      return IssueResult(NANDGetTypeAsync(filePath, &dummyVar8, ChkfreeFileExistsCB, &block), false);
    case eSDR_CHKFREE_CHECK_SPACE:
      SetWorking();
      return IssueResult(NANDCheckAsync(kNewSaveBlocks, 2, &dummyVar32, ChkfreeSpaceCB, &block), false);
    case eSDR_CHKFREE_DONE:
      if (dummyVar32 != 0) return NoSpace();
      return RequestComplete(eSaveResult_OK);

    // --- Failures.
    case eSDR_ERR_CLEANUP:
      SetWorking();
      return IssueResult(NANDSimpleSafeCancelAsync(&fileInfo, CancelCB, &block), false);
    case eSDR_ERR_CLOSE:
      SetWorking();
      return IssueResult(NANDCloseAsync(&fileInfo, CancelCB, &block), false);
    case eSDR_ERR_FAIL:
      return RequestFail(eSaveResult_Failed);
    default:
      OSReport("Save data: no such state %d\n", curRequest.load());
      return RequestFail(eSaveResult_Failed);
  }
}

}  // namespace TRC
