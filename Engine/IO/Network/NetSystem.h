// The engine's network system: status, parameters, the reference-counted
// opening of the console's messaging library, the default player name and
// nonces. One instance, made at static initialisation:
//
//   auto* sys = IO::Network::Comm::GetSystem();
//   if (sys->OpenNWC24() == 0) { ...; sys->CloseNWC24(); }
//
// The system's other operations (leaderboards, connections) do nothing on
// this console.
#pragma once

#include "Platform/OS/OS.h"
#include "Platform/Types.h"

namespace IO {

class FriendListModule;

struct NetworkSystemParams {
  NetworkSystemParams();

  bool enableDataLogger;
  u32 maxMessageSize;
  float defaultResponseWaitTimeOut;  // seconds
  float messageReceiveTimeOut;
  float messageSendTimeOut;
  float connectionCreationTimeOut;
  bool enableTimeOuts;
  const char* exchangePublicKeyString;  // no keys are configured
  const char* localPrivateKeyString;
  const char* localPublicKeyString;
};

}  // namespace IO

namespace IO::Network {

struct Status {
  u8 status = 0;
  u8 subStatus = 0;
  u16 error = 0;

  u8 GetSubStatus() const { return subStatus; }
};

}  // namespace IO::Network

namespace IO::Network::Comm {

using LeaderboardCallback = void (*)(int result, void* userData);
using EventLogCallback = void (*)(const char* event);

class NetSystem {
 public:
  NetSystem();
  virtual ~NetSystem();
  NetSystem(const NetSystem&) = delete;
  NetSystem& operator=(const NetSystem&) = delete;

  virtual void Initialize() {}
  virtual void Update() {}
  virtual void Shutdown() {}
  // Leaderboard operations: nothing on this console.
  virtual void Exit() {}
  virtual bool IsQueryOpen() { return false; }
  virtual void Close() {}
  virtual int CheckScore() { return -1; }

  // Connected and signed in: status 1 with sub-status 2 or 3.
  bool IsReady() const;

  LeaderboardCallback storedCallback;
  bool submitting;
  bool retrieving;
  int retErrCode;
  bool waitingToSubmit;
  bool waitingToGet;
  float timeSinceLastSubmit;
  float lastTime;
  bool autoDisconnect;
  IO::FriendListModule* friendModule;
  int entriesFilled;
  int entriesReturned;
  float waitTimer;
  Status status;
  EventLogCallback eventLogCB;
  IO::NetworkSystemParams params;
};

class NetSystemWii : public NetSystem {
 public:
  static constexpr u32 kNWC24BufferSize = 16 * 1024;

  NetSystemWii();

  // Prepares the messaging library's work area; the network module calls it once.
  void Initialize() override;

  // Opens the messaging library for one more user: 0, or the library's
  // error when the first user's open fails (then nobody holds it).
  int OpenNWC24();
  // One user fewer; the last one closes the library. Nothing when nobody holds it.
  void CloseNWC24();

  // Room for a default player name (GetNiceName).
  static constexpr unsigned kNiceNameSize = 64;

  // The default player name: the localised "MNU_GENERIC_NAME", followed by
  // " n" when GetNiceNameNumber is n >= 1; cut to `size` bytes.
  void GetNiceName(char* buffer, unsigned size = kNiceNameSize);
  // The first n of 0, 1, 2 whose name (the generic name for 0, followed by
  // " n" otherwise) no save slot of the menu player holds; 3 when all three
  // are taken.
  int GetNiceNameNumber();

  // Fills `length` bytes of unpredictable nonce; answers -1. The bytes come
  // from the platform's secure random source, never from the clock.
  int GenerateNonce(unsigned char* buffer, unsigned length);

  // Back to the state after construction, closing the library if held (tests).
  void ResetForTest();

  bool firstTimeInit;
  bool firstTimeInitFailed;
  int startupErrorCode;
  int errorCode;
  int nwc24RefCount;
  u8* nwc24Buffer;
  OSMutex mutex;
};

NetSystemWii* GetSystem();

// The controller port of the player who drives the menus, as the game knows
// it; the game's UI registers its query at start-up (zUIRegisterServices;
// port 0 until then).
using UIPlayerPortFunction = int (*)();
void SetUIPlayerPortFunction(UIPlayerPortFunction function);
int GetUIPlayerPort();

}  // namespace IO::Network::Comm
