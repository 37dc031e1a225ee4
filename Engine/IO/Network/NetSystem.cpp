/*
 * Holds the network system's state and hands out its single instance through GetSystem. Users of
 * the messaging library share one session: the first OpenNWC24 opens it on the buffer that
 * Initialize allocates, further calls raise a count, and the CloseNWC24 that brings the count back
 * to zero closes it, so Initialize comes first and each successful open needs one close. The
 * default player name is found by trying numbered candidates against the save slots of the menu
 * player, whose port comes from a registered function.
 */
#include "Engine/IO/Network/NetSystem.h"

#include "Engine/IO/LocalizedText.h"
#include "Engine/Memory/Memory.h"
#include "Engine/TRC/TRCModule.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/Random/SecureRandom.h"

#include <cstdio>
#include <cstring>

namespace IO {

NetworkSystemParams::NetworkSystemParams()
    : enableDataLogger(false),
      maxMessageSize(0xFFFFFF),
      defaultResponseWaitTimeOut(60.0f),
      messageReceiveTimeOut(60.0f),
      messageSendTimeOut(60.0f),
      connectionCreationTimeOut(10.0f),
      enableTimeOuts(true),
      exchangePublicKeyString(nullptr),
      localPrivateKeyString(nullptr),
      localPublicKeyString(nullptr) {}

}  // namespace IO

namespace IO::Network::Comm {

NetSystem::NetSystem()
    : storedCallback(nullptr),
      submitting(false),
      retrieving(false),
      retErrCode(0),
      waitingToSubmit(false),
      waitingToGet(false),
      timeSinceLastSubmit(0.0f),
      lastTime(0.0f),
      autoDisconnect(false),
      friendModule(nullptr),
      entriesFilled(0),
      entriesReturned(0),
      waitTimer(0.0f),
      eventLogCB(nullptr) {}

NetSystem::~NetSystem() = default;

// A fresh Status is all zeros, so this answers false until something sets both fields.
bool NetSystem::IsReady() const { return status.status == 1 && (status.subStatus == 2 || status.subStatus == 3); }

NetSystemWii::NetSystemWii()
    : firstTimeInit(false),
      firstTimeInitFailed(false),
      startupErrorCode(0),
      errorCode(0),
      nwc24RefCount(0),
      nwc24Buffer(nullptr),
      mutex{} {}

void NetSystemWii::Initialize() {
  OSInitMutex(&mutex);
  firstTimeInit = true;
  firstTimeInitFailed = false;
  nwc24RefCount = 0;
  // The buffer outlives a repeated Initialize or a ResetForTest, so it is allocated once and then
  // reused.
  if (!nwc24Buffer) {
    nwc24Buffer = static_cast<u8*>(Memory::AllocPhysicalMemory(kNWC24BufferSize, eMemMgrTag_Networking, 32,
                                                               Memory::PHYS_MEM_HEAP_DEF));
  }
}

int NetSystemWii::OpenNWC24() {
  if (nwc24RefCount == 0) {
    NWC24Err err = NWC24OpenLib(nwc24Buffer);
    if (err != NWC24_OK) return err;
  }
  // Counted only after a successful open, so a failed first open leaves zero and the next call
  // tries again.
  ++nwc24RefCount;
  return 0;
}

void NetSystemWii::CloseNWC24() {
  if (nwc24RefCount <= 0) return;
  if (--nwc24RefCount == 0) NWC24CloseLib();
}

namespace {

// The localised generic player name; the key itself when it has no text.
const char* GenericName() {
  const char* name = FindLocalizedString("MNU_GENERIC_NAME");
  return name ? name : "MNU_GENERIC_NAME";
}

void FormatNiceName(char* buffer, unsigned size, int number) {
  if (number < 1) {
    std::snprintf(buffer, size, "%s", GenericName());
  } else {
    std::snprintf(buffer, size, "%s %d", GenericName(), number);
  }
}

UIPlayerPortFunction gUIPlayerPort = nullptr;

// Whether save slot 1 to 3 of the player at `port` holds a save with that player name.
bool SlotHasName(int slot, int port, const char* name) {
  if (!TRC::trcModule) return false;
  const TRC::SaveDataHeader* desc = TRC::trcModule->saveLoad.GetSaveDesc(slot, port);
  if (!desc || desc->empty) return false;
  // The comparison stops at the size of the stored field, so a longer name could match on its
  // first bytes alone; the length test rules that out.
  return std::strncmp(desc->playerName, name, sizeof desc->playerName) == 0 &&
         std::strlen(name) < sizeof desc->playerName;
}

}  // namespace

void SetUIPlayerPortFunction(UIPlayerPortFunction function) { gUIPlayerPort = function; }
int GetUIPlayerPort() { return gUIPlayerPort ? gUIPlayerPort() : 0; }

void NetSystemWii::GetNiceName(char* buffer, unsigned size) {
  if (!buffer || size == 0) return;
  FormatNiceName(buffer, size, GetNiceNameNumber());
}

int NetSystemWii::GetNiceNameNumber() {
  const int port = GetUIPlayerPort();
  // With the bare generic name in slot 1 and the name ending in " 1" in slot 3, candidates 0 and 1
  // are taken and 2 is returned.
  for (int i = 0; i < 3; ++i) {
    char candidate[kNiceNameSize];
    FormatNiceName(candidate, sizeof candidate, i);
    bool taken = false;
    for (int slot = 1; slot <= 3 && !taken; ++slot) taken = SlotHasName(slot, port, candidate);
    if (!taken) return i;
  }
  return 3;
}

int NetSystemWii::GenerateNonce(unsigned char* buffer, unsigned length) {
  if (length > 0 && !Platform::GetSecureRandomBytes(buffer, length)) std::memset(buffer, 0, length);
  return -1;
}

void NetSystemWii::ResetForTest() {
  // One close is enough however high the count stands, because the library was opened once for all
  // users.
  if (nwc24RefCount > 0) NWC24CloseLib();
  nwc24RefCount = 0;
  firstTimeInit = false;
  firstTimeInitFailed = false;
  status = Status{};
}

namespace {
// The constructor only sets fields, so it can run at static initialisation; allocation waits for
// Initialize.
NetSystemWii g_System;
}  // namespace

NetSystemWii* GetSystem() { return &g_System; }

}  // namespace IO::Network::Comm
