// The scene's save data: what the scene writes into the bit serialiser's
// clients (Core/x/xserializer.h) and reads back, the save header's texts, the
// save reset, the save-if-possible entry of portals and the frame, the
// checkpoint store and the visited marks.
//
// Clients of a player index, in writing order: 'VERS' (present bit, version
// 1), 'PLYE' (present bit, programme manager, challenge list, the player's
// database as a byte count and bytes), 'GLBL' (camera invert flags,
// chooseSceneByTime, buttonConfig, then one record per persistent object:
// uid, body size in bits, body), 'ACHI' (present bit, the awards); player
// index 0 also writes 'PRIM' (subtitles, volumes, cinematics, camera fly,
// rumble, screen adjustment, game timer, checkpoint, unlocked level).
// 'NSID' is only read, by portals.
//
//   zSceneSave(globals.sceneCur, 0);          // the buffer now holds the scene
//   zSceneLoad(globals.sceneCur, 0, false);   // and back
//
// Every size read from a client is checked against the bits the client has
// left: a negative or too large size ends the reading of that client, which
// keeps what it had read. Main thread only.
#pragma once

#include "Platform/Types.h"

struct zScene;
struct zPlayerCheckPoint;
namespace TRC {
struct SaveDataHeader;
}

namespace zSaveTags {
constexpr u32 VERS = 0x56455253;
constexpr u32 NSID = 0x4E534944;
constexpr u32 PLYE = 0x504C5945;
constexpr u32 GLBL = 0x474C424C;
constexpr u32 PRIM = 0x5052494D;
constexpr u32 ACHI = 0x41434849;
}  // namespace zSaveTags

// The version 'VERS' carries; what the last load read per player index (0
// when the present bit was 0).
constexpr int kSaveDataVersion = 1;
extern int g_saveDataVersion[1];

// The header texts of the save screens.
extern char saveHeaderDesc[128];
extern char saveHeaderDetails[128];

void zSceneSave(zScene* scene, int playerIndex);
void zSceneLoad(zScene* scene, int playerIndex, bool preserveGlobal);
// Reads the buffer as zSceneLoad would, applying nothing: false when it names
// what the game has not (a programme the disc does not hold, a saved session
// of a studio the game has none of), with the first such thing in why. A
// save the game wrote passes; framing faults are left to zSceneLoad.
bool zSceneSaveDataIntact(int playerIndex, char* why, int whyLen);
// The same for a payload read from the storage, before it reaches the
// buffer (the save data's payload check, TRC::SetSavePayloadCheck): the
// buffer is as it was afterwards.
bool zScenePayloadIntact(const void* payload, int size, char* why, int whyLen);
void WritePrimaryPlayerDataToSerialBuffer(int playerIndex);
void ReadPrimaryPlayerDataFromSerialBuffer(int playerIndex, bool preserveGlobal);

// The scene's fields of a save header: unlocked level, date, the player's
// name, hours and gender from the player's database.
void zSceneSaveHeader(zScene* scene, TRC::SaveDataHeader* header, short playerIndex);
// The header's texts (either pointer may be null); returns its sceneIdx.
int zSceneReadHeader(const TRC::SaveDataHeader* header, const char** desc, const char** details);

// The save buffer back to its backup and the current scene loaded from it,
// keeping the global options.
void zSaveReset(int playerIndex);
// The auto-save (through the save-load events) when a slot is set and saving
// is enabled; otherwise the buffer only, and "SaveLoad Done" to the requestor.
void zSceneSaveGameIfPossible();

// Player 0's place and heading as the players' checkpoint.
void zSceneStoreCheckPoint(unsigned long long initialCameraID);
void zSceneStoreCheckPoint(zPlayerCheckPoint* records, unsigned long long initialCameraID);

// Objects named "<tag with its second character a blank> VISITED" get base
// flag 0x1 for each client whose first bit is 1.
void zSceneApplyVisitedMarks();

// The dispatcher's level index of the current scene, -1 for none.
int zSceneGetLevelIndex();
