/*
 * Reads the console's friend roster into an array in one go and answers lookups from that copy.
 * Initialize makes sure the file system is up, then InitFriendList opens the messaging library,
 * walks its friend slots, keeps the established console friends with their names in UTF-8, and
 * closes the library again. A read either completes or leaves no list, and rosterRead tells an
 * empty roster from a failed read.
 */
#include "Engine/IO/FriendList/FriendListModule.h"

#include "Engine/IO/Network/NetSystem.h"
#include "Engine/Memory/Memory.h"
#include "Platform/ENC/ENC.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/OS/OS.h"
#include "Platform/VF/VF.h"

#include <cstdio>
#include <cstring>

namespace IO {

bool IsIdEqual(unsigned long long a, unsigned long long b) { return a == b; }

void ConvertFriendName(const unsigned short* name, char (&out)[FriendListItem::kNameSize]) {
  constexpr s32 kRoom = FriendListItem::kNameSize - 1;
  s32 length = 0;
  while (length < NWC24_FRIEND_NAME_LENGTH && name[length]) ++length;
  s32 in = 0, written = 0;
  while (in < length && written < kRoom) {
    // Both lengths go in as the room and input left and come back as what was written and
    // consumed, so the next round resumes where this one stopped.
    s32 dstlen = kRoom - written, srclen = length - in;
    ENCResult r = ENCConvertStringUtf16ToUtf8(reinterpret_cast<u8*>(out) + written, &dstlen, name + in, &srclen);
    written += dstlen;
    in += srclen;
    // The input index now stands on the character without a mapping. Stepping over it with a '?'
    // keeps the loop from meeting it again forever.
    if (r == ENC_ERR_NO_MAP_RULE && written < kRoom) {
      out[written++] = '?';
      ++in;
    } else if (r != ENC_OK) {
      break;  // the next character does not fit whole
    }
  }
  out[written] = 0;
}

FriendListModule::FriendListModule()
    : showFriendSelectorContext(nullptr),
      updateFriendListContext(nullptr),
      friendList(nullptr),
      numFriends(0),
      numFriendInfos(0),
      rosterRead(false),
      vfWorkBuffer{} {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void FriendListModule::Shutdown(int) { ShutdownFriendList(); }

void FriendListModule::Initialize() {
  if (!VFIsAvailable()) VFInitEx(vfWorkBuffer, kVFWorkSize);
  InitFriendList();
}

bool FriendListModule::NWC24Start() {
  // A failed open leaves the library closed: there is nothing to close.
  return Network::Comm::GetSystem()->OpenNWC24() == 0;
}

void FriendListModule::NWC24Stop() { Network::Comm::GetSystem()->CloseNWC24(); }

void FriendListModule::InitFriendList() {
  // Frees a list from an earlier read while numFriendInfos still holds its size. From the
  // successful open below, each way out must close the library.
  ShutdownFriendList();
  if (!NWC24Start()) return;

  u32 slots = 0;
  if (NWC24GetNumFriendInfos(&slots) != NWC24_OK) {
    NWC24Stop();
    return;
  }
  // This is the array's allocated length, which DeleteArray needs later; numFriends counts only
  // the entries in use. With 100 slots and 3 friends they are 100 and 3.
  numFriendInfos = slots;
  if (slots == 0) {
    // No slots is still a completed read, unlike the failures above.
    rosterRead = true;
    NWC24Stop();
    return;
  }
  friendList = NewArray<FriendListItem>(Memory::GlobalHeap, eMemMgrTag_Networking, static_cast<int>(slots));
  // One aligned record serves each slot in turn. Errors leave the loop by break, not return, so it
  // is freed on both paths.
  auto* info = static_cast<NWC24FriendInfo*>(
      Memory::AllocPhysicalMemory(sizeof(NWC24FriendInfo), eMemMgrTag_Networking, 32, Memory::PHYS_MEM_HEAP_DEF));
  unsigned kept = 0;
  bool ok = true;
  for (u32 i = 0; i < slots && ok; ++i) {
    // 0 is an empty slot and 1 a filled one; other values are treated as errors and logged.
    s32 there = NWC24IsFriendInfoThere(i);
    if (there == 0) continue;
    if (there != 1 || NWC24ReadFriendInfo(info, i) != NWC24_OK) {
      OSReport("IO::FriendListModule: friend slot %u cannot be read (%d); no friend list\n", i,
               there != 1 ? there : NWC24GetErrorCode());
      ok = false;
      break;
    }
    if (info->type != NWC24_FI_TYPE_CONSOLE || info->status != NWC24_FI_STATUS_ESTABLISHED) continue;
    // Friends are packed to the front, so a list index is not a slot number.
    FriendListItem& item = friendList[kept++];
    item.userId = info->userId;
    ConvertFriendName(info->name, item.name);
  }
  Memory::FreePhysicalMemory(info, sizeof(NWC24FriendInfo), eMemMgrTag_Networking, Memory::PHYS_MEM_HEAP_DEF);
  if (ok) {
    // The count is published only after the last slot, so a partly read roster is dropped, not
    // offered as whole.
    numFriends = kept;
    rosterRead = true;
  } else {
    ShutdownFriendList();
  }
  NWC24Stop();
}

void FriendListModule::ShutdownFriendList() {
  if (friendList) DeleteArray(Memory::GlobalHeap, friendList, static_cast<int>(numFriendInfos));
  friendList = nullptr;
  numFriends = 0;
  numFriendInfos = 0;
  rosterRead = false;
}

bool FriendListModule::GetID(unsigned index, unsigned long long* id) const {
  if (!friendList || index >= numFriends || !id) return false;
  *id = friendList[index].userId;
  return true;
}

const char* FriendListModule::GetName(unsigned index) const {
  if (!friendList || index >= numFriends) return "";
  return friendList[index].name;
}

const char* FriendListModule::FindNameById(unsigned long long id) const {
  // The name returned points into the list and is valid only until the next InitFriendList or
  // ShutdownFriendList.
  for (unsigned i = 0; friendList && i < numFriends; ++i)
    if (IsIdEqual(friendList[i].userId, id)) return friendList[i].name;
  return nullptr;
}

bool FriendListModule::GetMyFriendID(unsigned long long* id) const {
  u64 mine = 0;
  if (!id || NWC24GetMyUserId(&mine) != NWC24_OK) return false;
  *id = mine;
  return true;
}

void FriendListModule::FriendIdToString(unsigned long long id, char* buffer, int size) {
  if (!buffer || size < 1) return;
  // 1234 becomes 0000000000001234. snprintf cuts and still terminates, so a size of 5 gives 0000.
  std::snprintf(buffer, static_cast<size_t>(size), "%16.16llu", id);
}

void FriendListModule::UpdateFriendList(UpdateFriendListContext* context) {
  if (context) context->Completed();
}

FriendListModule friendListMod;
namespace {
System::ModuleRegistrator gFriendListModuleRegistration(&friendListMod, "IO::FriendListModule");
}  // namespace

}  // namespace IO
