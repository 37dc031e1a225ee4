// The save data on the console's internal storage: a banner file for the
// console's data manager and three slot files, each a 60-byte header and the
// game's payload, in the title's home directory.
//
// One request runs at a time as a state machine over the storage's
// asynchronous calls. The calls' callbacks only record the next state; Update,
// once per step from the console-requirements module, issues the next call.
// Results reach the requester's callback during a later Update:
//
//   TRC::g_saveData.Init();
//   TRC::g_saveData.StartBootupCheck(Done);   // Done(result, playerIndex) later
//   each step: TRC::g_saveData.Update(dt);
//
// Writes closer together than 240 seconds are held back: the requester is told
// 0 at once and the newest held-back image of each file is written when the
// interval ends, before a requested shutdown leaves the program, and before a
// read or copy of that file sees it (a read is served from it).
//
// Nothing here writes a file in place: a slot file is replaced in one step by
// the storage's safe close, so any failure leaves the previous save whole.
#pragma once

#include "Engine/System/Time.h"
#include "Engine/TRC/SaveLoad.h"
#include "Engine/TRC/Wii/SaveErrorMsgBox.h"
#include "Platform/NAND/NAND.h"
#include "Platform/Types.h"

#include <atomic>
#include <cstddef>

namespace TRC {

class SaveLoad;
class SaveData;

enum sSaveDataRequest {
  eSDR_NONE = 0,
  eSDR_BOOTUP_CHECK_EXISTS = 1,
  eSDR_BOOTUP_CHECK_SPACE = 2,
  eSDR_BOOTUP_NEW_SAVE_CHECK_EXISTS = 3,
  eSDR_BOOTUP_NEW_SAVE_DELETE = 4,
  eSDR_BOOTUP_NEW_SAVE_CREATE = 5,
  eSDR_BOOTUP_NEW_SAVE_OPEN = 6,
  eSDR_BOOTUP_NEW_SAVE_WRITE = 7,
  eSDR_BOOTUP_NEW_SAVE_CLOSE = 8,
  eSDR_BOOTUP_NEW_SAVE_DONE = 9,
  eSDR_ENUMERATION = 10,
  eSDR_ENUMERATION_PEEK_ACQUIRE = 11,
  eSDR_ENUMERATION_PEEK_READ = 12,
  eSDR_WRITE_SELECT_DEVICE = 13,
  eSDR_WRITE_ACQUIRE_DEVICE = 14,
  eSDR_WRITE = 15,
  eSDR_READ_ACQUIRE_DEVICE = 16,
  eSDR_READ = 17,
  eSDR_READ_SELECT_DEVICE = 18,
  eSDR_RUNNING = 19,
  eSDR_FREE_RESOURCES = 20,
  eSDR_SAVE_CHECK_EXISTS = 21,
  eSDR_SAVE_CHECK_SPACE = 22,
  eSDR_SAVE_DELETE = 23,
  eSDR_SAVE_CREATE = 24,
  eSDR_SAVE_OPEN = 25,
  eSDR_SAVE_WRITE = 26,
  eSDR_SAVE_CLOSE = 27,
  eSDR_SAVE_DONE = 28,
  eSDR_LOAD_CHECK_EXISTS = 29,
  eSDR_LOAD_OPEN = 30,
  eSDR_LOAD_READ = 31,
  eSDR_LOAD_INVALID_CLOSE = 32,
  eSDR_LOAD_CLOSE = 33,
  eSDR_LOAD_DONE = 34,
  eSDR_DELETE_DONE = 35,
  eSDR_CHKFREE_CHECK_EXISTS = 36,
  eSDR_CHKFREE_CHECK_SPACE = 37,
  eSDR_CHKFREE_DONE = 38,
  eSDR_ERR_CLEANUP = 39,
  eSDR_ERR_FAIL = 40,
  eSDR_ERR_CLOSE = 41,
  eSDR_ENUMERATION_PEEK_OPEN = 42,
  eSDR_ENUMERATION_PEEK_CLOSE = 43,
};

// The player's answer to the corrupted-data box.
enum eNAND07Result {
  eNAND07_Continue = 0,  // keep the data, go on without saving
  eNAND07_Delete = 1,    // empty the slot
};

// The user data of every storage call: the expected transfer size and the
// player index, and the instance the callback reports to.
struct callbackData {
  s32 size;
  s32 playerIndex;
  SaveData* owner;
};

// Events the space check posts to the Flash movies.
enum SaveCheckEvent {
  eSaveCheckEvent_Successful = 36,  // the slot file exists
  eSaveCheckEvent_Failed = 37,      // it does not (or the check failed)
};
// The Flash module installs its broadcast to every movie at its start-up;
// without one the events are dropped.
using SaveEventBroadcast = void (*)(int event);
void SetSaveEventBroadcast(SaveEventBroadcast broadcast);

// The lookup of a texture's image data by uid, used for the banner image and
// icon: the image when it holds at least bytes bytes, else null. The TRC
// module installs the texture resources' at its start-up; without one the
// banner has blank images.
using TextureDataLookup = const void* (*)(u64 uid, u32 bytes);
void SetTextureDataLookup(TextureDataLookup lookup);

// The game's check of a payload read whole, whose header and check are
// sound, before any of it reaches the requester: false, with what in it
// cannot be the game's in why, for a payload the game cannot have written.
// The read then fails as one of a missing file does, its file kept aside as
// a damaged save found at start is. The game installs it at its start-up;
// without one every sound payload is taken.
using SavePayloadCheck = bool (*)(const void* payload, int size, char* why, int whyLen);
void SetSavePayloadCheck(SavePayloadCheck check);

class SaveData {
 public:
  static constexpr int kSlotCount = 3;
  static constexpr int kHeaderSize = 60;
  static constexpr int kFileSize = 51264;                   // a slot file
  static constexpr int kMaxPayload = kFileSize - kHeaderSize;  // 51204
  static constexpr int kBannerSize = NAND_BANNER_SIZE(1);  // 29344
  // The internal buffer holds a slot file's image or the banner, which is
  // built as a whole banner record (of which the file keeps one icon).
  static constexpr int kInternalBufferSize =
      kFileSize > static_cast<int>(sizeof(NANDBanner)) ? kFileSize : static_cast<int>(sizeof(NANDBanner));
  static constexpr int kBannerImageSize = NAND_BANNER_TEXTURE_SIZE;
  static constexpr int kBannerIconSize = NAND_BANNER_ICON_SIZE;
  static constexpr int kCopyBufferSize = 16384;
  static constexpr int kHeldWritesMax = 4;  // files whose writes may be held back at once
  static constexpr u8 kFilePermission = 0x34;  // owner read and write, group read
  static constexpr u64 kSaveIntervalSeconds = 240;

  SaveData();
  ~SaveData();
  SaveData(const SaveData&) = delete;
  SaveData& operator=(const SaveData&) = delete;

  // Allocates the buffers (once) and starts the storage library; the first
  // write after it is never held back.
  void Init();
  // Back to the state after construction and Init, held-back writes dropped
  // (tests; a reboot).
  void Reset();

  // Checks that the banner and the three slot files exist, makes the missing
  // ones (empty slots), then reads the slot headers.
  void StartBootupCheck(SaveLoadCallback cb);
  // Reads the three slot headers (GetHeaderInfoForFile).
  void EnumerateFiles(SaveLoadCallback cb, void* userData);
  // Writes header and payload as the file fileName; slot (1 to 3, or 0 for
  // none) names the header entry that follows the write. The banner is
  // written too when saveBanner is set and the file is new.
  void Write(const char* fileName, int slot, SaveDataHeader header, const void* data, int size, SaveLoadCallback cb,
             void* userData, bool saveBanner);
  // Reads fileName: at most size payload bytes into data, its header into
  // curHeader. A payload that fails its checks shows the corrupted-data box.
  void Read(const char* fileName, SaveDataHeader header, void* data, int size, SaveLoadCallback cb, void* userData);
  void Copy(const char* dest, const char* src, SaveLoadCallback cb);
  // Whether fileName exists or there is room for it with size payload bytes.
  void CheckSpace(const char* fileName, int size, SaveLoadCallback cb, void* userData);
  // The next write is not held back.
  void ForceNextSave();
  void SetupImages(u64 bannerId, const u64* saveIconIDList, const SaveData* from);
  // Entry i (0 to 2) of the headers of the last enumeration, else null.
  SaveDataHeader* GetHeaderInfoForFile(int i);

  void Update(float dt);
  // A request is running (or waits for the player's answer to the
  // corrupted-data box).
  bool IsBusy() const;
  s32 GetCurRequest() const { return curRequest.load(); }
  // Nothing is held back or being written: the program may leave.
  bool ReadyForShutdown() const;
  // Writes held back by the save interval (or while busy).
  int HeldWrites() const;

  // The corrupted-data box's answer.
  // A delete that failed (deleteResult not 0) is reported as a failure.
  void NAND07Done(eNAND07Result result, SaveLoadCallback cb, int deleteResult = eSaveResult_OK);
  // The player chose to delete the corrupted slot: the next write is that delete.
  void BeginCorruptDelete();

  // --- state (fields in the system's order) ---
  SaveDataHeader headerData[kSlotCount];
  s32 curFileCount;
  SaveLoadCallback curCB;
  s32 playerIndex;
  callbackData cbData;
  void* curBuffer;
  s32 curBufferSize;
  u8* internalBuffer;
  s32 internalBuffSize;
  s32 lastRequest;
  std::atomic<s32> curRequest;
  bool isSaving;
  bool isCopying;
  s32 userCancelled;
  bool lastRequestSucceeded;
  SaveDataHeader curHeader;
  void* callBackData;
  s32 curSlot;
  char filePath[NAND_MAX_PATH];
  char bannerPath[NAND_MAX_PATH];
  char destPath[NAND_MAX_PATH];
  NANDCommandBlock block;
  NANDFileInfo fileInfo;
  const void* bannerImage;
  const void* bannerIcon;
  System::Time lastSaveTime;
  u8 dummyVar8;    // file type answer
  u32 dummyVar32;  // free-space answer
  bool savingBanner;
  bool needToSaveBanner;
  std::atomic<bool> stepDone;
  u8* copyBuffer;
  s32 copyBufferSize;
  SaveErrorMsgBox saveErrorMsgBox;
  SaveErrorMsgBox saveErrorMsgBox2;

  // The facade that hears the results (its save-enabled and last-result flags).
  SaveLoad* facade;

  // --- what the storage callbacks record for Update (see the .cpp) ---
  enum OpenKind : u8 { kNothingOpen, kPlainOpen, kSafeOpen };
  std::atomic<u8> openKind;
  s32 failedResult;      // a result no callback expects, valid with hasFailedResult
  bool hasFailedResult;
  s32 transferred;       // bytes of the last read
  s32 checkingFile;      // start-up check: 0 the banner, 1 to 3 the slots
  u8 missingFiles;       // start-up check: bit 0 the banner, bits 1 to 3 the slots
  s32 flashEvent;        // a space-check event to post, 0 for none
  // The banner file is short or missing (a write failed), or was made again
  // at start without the game's title and images: the next save or start-up
  // check makes it (again), and a read does not need it.
  bool bannerBroken;
  bool createdFile;      // the running request made the file it writes: a write that fails removes it again
  char failReason[160];  // why the running write fails, where no host failure says it

 private:
  struct HeldWrite {
    bool used;
    char path[NAND_MAX_PATH];
    s32 slot;
    bool saveBanner;
    SaveDataHeader header;
    u8* image;  // kFileSize bytes, allocated on first use
  };
  enum CorruptState : u8 { kNoCorruptData, kAwaitingAnswer, kDeletingCorrupt };

  void CreateBuffers();
  void SetNextState(s32 state);
  void SetWorking();
  void RequestComplete(int code);
  void RequestFail(int code);
  void Finish(int code, bool succeeded);
  // An immediate refusal: the requester hears `code` without touching the
  // running request.
  void Refuse(SaveLoadCallback cb, int code, const char* what);
  // Reports and evaluates a storage result; true when it was an error.
  bool NANDEvalRetVal(s32 result, bool needClose);
  bool CheckDataIntegrity(u32 testCRC, const void* data, int size);
  // The slot image in internalBuffer, `transferred` bytes of the file at
  // filePath, holds its header's payload whole; what is wrong is reported.
  bool ImageIntact();
  // The same for the whole slot file read at start, of length bytes: an
  // empty slot must be the initialised header and zeros.
  bool SlotImageIntact(s32 length);
  // At start: slots whose save is damaged are set aside, then the banner is
  // looked at (CheckBannerAtStart).
  void CheckSlotsAtStart();
  // What stands at the slot file's place, filePath, is neither a file nor a
  // folder (found, the storage's answer): the run stops with the storage's
  // status, naming it and the reason, before the game starts.
  [[noreturn]] void StopAtSlotFile(s32 found);
  // The banner at filePath at start, beside the slot files named in kept: a
  // file shorter than a banner is marked for making again, a missing one
  // beside slot files is made again, and anything else that is not a banner
  // (a longer file, one the storage cannot read, a special file) is replaced.
  void CheckBannerAtStart(const char* kept);
  // Makes the banner at filePath, missing beside the slot files named in
  // slots, saying so.
  void MakeBannerAtStart(const char* slots);
  // Makes the banner at filePath, where there is none, and says so: "the
  // banner ... <was>: it is made again", or, where it cannot be made, "the
  // banner ... <failed> and could not be made again (<reason>)".
  void MakeBannerAgain(const char* was, const char* failed);
  // Removes what stands at filePath in place of the banner (why says what
  // is wrong with it) and makes the banner again, saying so; where it cannot
  // be removed (a folder), the run stops with the storage's status, naming
  // it, before the game starts.
  void ReplaceBannerAtStart(const char* why);
  // Makes the banner at filePath, where there is none, at once; the
  // storage's result (a banner made meanwhile counts as made). One that
  // cannot be written whole is removed again.
  s32 MakeBanner();
  // Moves the slot file at path (found damaged) out of the way, saying so:
  // the game starts afresh in it, and the other slots' saves (those not
  // among the damaged, by slot bit) are kept, named.
  void SetSlotAside(const char* path, u32 damaged);
  // The slot files other than slot's, and not in skip (by slot bit), whose
  // header is a save's, by name ("\"default1.sav\", ..."), into out; how many.
  int SavesBeside(int slot, u32 skip, char* out, size_t size);
  // The payload read from filePath, whose header and check are sound, asked
  // of the game's check: a payload that cannot be the game's is said
  // damaged and its file set aside (its header entry an empty slot's).
  bool PayloadIntact(const SaveDataHeader& h);
  void StoreCopy();
  void ShowBox(SaveErrorMsgBox& box, eSaveErrorMsgBoxType type);
  void NoSpace();
  // A request starts: no file made by it, no failure said yet.
  void ForgetFailure();
  bool MakePath(char* out, const char* fileName);
  void SlotPath(char* out, int slot);
  void BuildBanner();
  void StartWrite(const char* path, int slot, bool saveBanner);
  bool HoldBack(const char* path, int slot, bool saveBanner, const SaveDataHeader& header, const void* data, int size);
  HeldWrite* FindHeld(const char* path);
  void DropHeld(const char* path);
  bool FlushHeld();
  bool LoadHeld(const char* path);
  bool WindowOpen() const;
  void IssueResult(s32 result, bool needClose);

  HeldWrite held[kHeldWritesMax];
  s32 writeSlot;        // header entry of the running write, 0 for none
  bool flushing;        // the running write is a held-back one: nobody waits for it
  CorruptState corrupt;
  char homeDir[NAND_MAX_PATH];
};

extern SaveData g_saveData;

// The save data is running a request.
bool IsSaveSystemBusy();

// The file slot n of the slot names ("defaultN.sav"), or 0 when the name is
// not a slot file.
int SlotOfFileName(const char* fileName);

}  // namespace TRC
