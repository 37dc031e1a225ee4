/*
 * Writes a player's progress into tagged serial clients and reads it back: save version, player
 * data with its database, global settings with the persistent objects, achievements, and for
 * player 0 the primary options and checkpoint. Each load reads its fields in the order the
 * matching save wrote them, so the two change together. Objects are stored as id, size and body,
 * which lets a load step over those it cannot find. The facade's lastRequestSucceeded flag decides
 * whether several loaded values or their defaults are used. The rest checks a payload before it is
 * loaded, fills and describes save headers, and handles resets, autosaves and checkpoints.
 */
#include "Game/Scene/zSceneSave.h"

#include "Core/x/xBase.h"
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xEnt.h"
#include "Core/x/xString.h"
#include "Core/x/xTimer.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/IO/DB/Database.h"
#include "Engine/IO/Serialize/Serialize.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Effects/xRumble.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zFloatingCollectible.h"
#include "Game/World/zObjective.h"
#include "Game/World/zReference.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zCheckpoint.h"
#include "Game/World/zSkydome.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zSaveTags;

int g_saveDataVersion[1] = {};
// zSceneReadHeader hands out pointers to these two buffers, so its next call overwrites the text
// an earlier caller still holds.
char saveHeaderDesc[128] = {};
char saveHeaderDetails[128] = {};

namespace {

// Holds the place of an int whose value is known only after the data behind it is written;
// PatchInt replaces it with the real size.
constexpr int kSizePlaceholder = 0x33333333;

bool LastRequestSucceeded() { return zSaveFacade().lastRequestSucceeded; }

// Bits the cursor's client has after its position.
int BitsLeft(const xSerial& s) { return s.ctxtdata ? s.ctxtdata->actsize * 8 - s.bittally : 0; }

// A size read from a client, in bits (or bytes as bits), that fits in what
// the client has left; reports the one that does not.
bool SizeFits(const xSerial& s, long long bits, const char* what) {
  // The sum is done in 64 bits because a byte count times 8 may not fit an int. A negative size is
  // refused too, as it would move the cursor backwards.
  if (bits >= 0 && bits <= BitsLeft(s)) return true;
  OSReport("zSceneLoad: '%s' gives %s %lld where %d bits are left; the rest of the client is not read\n",
           xUtil_idtag2string(s.idtag, 0), what, bits, BitsLeft(s));
  return false;
}

// Writes at bit position at, then returns to where the cursor was.
void PatchInt(xSerial& s, int at, int value) {
  // The end is remembered first because SetLoc and Write both move the cursor, and the next record
  // must continue from there.
  const int end = s.bittally;
  s.SetLoc(at);
  s.Write(value);
  s.SetLoc(end);
}

zNetPlayer* PlayerOf(int playerIndex) { return zPlayerAt(playerIndex); }

// --- 'VERS' and 'ACHI' -----------------------------------------------------------------------------

void SaveVersion(int p) {
  xSerial s;
  s.setClient(VERS, p);
  s.Write_b1(1);
  s.Write(kSaveDataVersion);
}

void LoadVersion(int p) {
  xSerial s;
  s.setClient(VERS, p);
  int present = 0, version = 0;
  s.Read_b1(&present);
  if (present) s.Read(&version);
  // Only player 0's client sets the shared version; without a stored one it becomes 0.
  if (p == 0) g_saveDataVersion[0] = present ? version : 0;
}

void SaveAchievements(int p) {
  xSerial s;
  s.setClient(ACHI, p);
  s.Write_b1(1);
  zAchievementsMgr::Award_Save(&s, p);
}

void LoadAchievements(int p) {
  xSerial s;
  s.setClient(ACHI, p);
  int present = 0;
  s.Read_b1(&present);
  if (present) zAchievementsMgr::Award_Load(&s, p);
}

// --- 'PLYE' -------------------------------------------------------------------------------------------

using DateColumn = DB::Column<DB::DataDate>;

DB::Database* PlayerDatabaseOf(int p, DB::DatabaseHandle** handle) {
  // The handle is passed out even when it has no database object, so callers test the returned
  // pointer and not the handle.
  DB::DatabaseHandle* h = zServices::SaveFitness().PlayerDatabase(p);
  if (handle) *handle = h;
  return h ? h->GetObject() : nullptr;
}

// The first save of a new day copies the last row of the user data into a
// new row dated today.
void AddTodaysRow(DB::Database* db) {
  DB::Table* t = db->FindTable("UserDataTable");
  if (!t || t->GetEntriesNum() == 0) return;
  const xDateCompact* last = t->GetFieldOfLast<DateColumn>("user_data_date_pk");
  xDateCompact today;
  GetToday(&today);
  // A last row dated today or later ends it here, so a second save on the same day adds no row,
  // nor does a clock that was set back.
  if (!last || last->ldn >= today.ldn) return;
  // The table is unlocked for the edits and locked again at the end, where a repeated key makes
  // Lock fail and is reported.
  t->Unlock();
  const unsigned from = t->GetEntriesNum() - 1;
  if (t->PushEntry()) {
    // A full table forgot its oldest row: the copied row moved down by one.
    const unsigned to = t->GetEntriesNum() - 1;
    // With 10 rows, from is 9; normally the new row is 10 and row 9 is copied to it. If the table
    // was already full at 10, the new row is 9 again and the old last row now sits at 8, so 8 is
    // copied to 9.
    t->CopyEntries(to == from ? from - 1 : from, to);
    // Set after the copy, which would otherwise bring the old row's date back.
    t->SetFieldOfLast<DateColumn>("user_data_date_pk", today);
  }
  if (!t->Lock()) OSReport("zSceneSave: the user data's new row of today repeats a key\n");
}

// The client holds a presence bit, the programs, the challenges, then a byte count and that many
// database bytes. LoadPlayer depends on this order.
void SavePlayer(int p) {
  xSerial s;
  s.setClient(PLYE, p);
  s.Write_b1(1);
  zSaveFitnessHooks& hooks = zServices::SaveFitness();
  hooks.ProgramManagerSave(&s, p);
  hooks.ChallengeListSave(&s, p);
  DB::DatabaseHandle* handle = nullptr;
  DB::Database* db = PlayerDatabaseOf(p, &handle);
  if (!db) {
    // A count of 0 tells LoadPlayer that no database follows.
    s.Write(0);
    return;
  }
  AddTodaysRow(db);
  DB::Manager* mgr = DB::Manager::Inst();
  const unsigned size = mgr->_GetSerializeSizeLocal(*handle);
  std::vector<unsigned char> buffer(size, 0);
  IO::Serialize::Writer w(buffer.data(), size);
  mgr->_SerializeLocally(*handle, &w);
  // The count stored is what the writer really produced, not the size asked for above, so the load
  // reads no padding.
  const int written = static_cast<int>(w.GetWrittenBytes());
  s.Write(written);
  s.Write(reinterpret_cast<const char*>(buffer.data()), written);
}

void LoadPlayer(int p) {
  xSerial s;
  s.setClient(PLYE, p);
  int present = 0;
  s.Read_b1(&present);
  if (!present) return;
  zSaveFitnessHooks& hooks = zServices::SaveFitness();
  hooks.ProgramManagerLoad(&s, p);
  hooks.ChallengeListLoad(&s, p);
  int n = 0;
  s.Read(&n);
  if (n == 0) return;
  // Checked before the buffer is allocated, so a damaged count cannot ask for a huge block.
  // Dividing the bits left avoids overflowing n * 8 in an int: with 400 bits left the limit is 50
  // bytes.
  if (n < 0 || n > BitsLeft(s) / 8) {
    // Called for its report alone; the size has already been found not to fit. A count of 100 is
    // reported as 800 bits.
    SizeFits(s, n < 0 ? n : n * 8LL, "a database of");
    return;
  }
  std::vector<unsigned char> buffer(static_cast<std::size_t>(n), 0);
  s.Read(reinterpret_cast<char*>(buffer.data()), n);
  DB::DatabaseHandle* handle = nullptr;
  if (!PlayerDatabaseOf(p, &handle)) return;
  IO::Serialize::Reader r(buffer.data(), static_cast<unsigned>(n));
  if (DB::Manager::Inst()->_DeserializeLocally(&r, *handle) != DB::DBR_Success)
    OSReport("zSceneLoad: the saved database of player index %d is refused; the database stays\n", p);
  // Runs whether the saved database was accepted or refused, since the check above guards just the
  // report.
  hooks.CheckDatabaseVersions(p);
}

// --- 'GLBL' -------------------------------------------------------------------------------------------

// The base types whose body is the enabled bit.
bool SavesEnabledBit(u32 type) {
  // SaveBody and LoadBody both choose by this list, so a type added or removed here changes how
  // existing records of that type are read.
  switch (type) {
    case 100: case 103: case 105: case 106: case 118: case 122: case 133: case 245: return true;
    default: return false;
  }
}

// Picks the save routine by the object's type number, and the cast then confirms the class. If the
// cast fails, nothing is written and the record gets an empty body; the registered hook is asked
// only for types that no earlier branch names.
void SaveBody(xBase* o, xSerial& s, int p) {
  const u32 type = o->baseType;
  if (SavesEnabledBit(type)) {
    xBaseSave(o, &s);
  } else if (type == xCounter::kRTTID) {
    if (auto* c = dynamic_cast<xCounter*>(o)) xCounterSave(c, &s, static_cast<short>(p));
  } else if (type == Util::RTTID_Timer) {
    if (auto* t = dynamic_cast<xTimer*>(o)) xTimerSave(t, &s);
  } else if (type == Util::RTTID_SimpleObjectJQ) {
    if (auto* e = dynamic_cast<xEnt*>(o)) xEntSave(e, &s);
  } else if (type == zMovieAsset::kRTTID) {
    if (auto* m = dynamic_cast<zMovieAsset*>(o)) m->Save(&s, static_cast<short>(p));
  } else if (type == Util::RTTID_Objective) {
    if (auto* objective = dynamic_cast<zObjective*>(o)) objective->Save(&s);
  } else if (type == Util::RTTID_FloatingCollectible) {
    if (auto* c = dynamic_cast<zFloatingCollectible*>(o)) c->Save(&s);
  } else if (type == Util::RTTID_Reference) {
    if (auto* r = dynamic_cast<zReference*>(o)) zReferenceSave(r, &s);
  } else if (type == Util::RTTID_Platform) {
    if (auto* pl = dynamic_cast<zPlatform*>(o)) zPlatform_Save(pl, &s);
  } else if (type == Util::RTTID_Skydome) {
    if (auto* sky = dynamic_cast<zSkydome*>(o)) zPlatform_Save(sky, &s);
  } else if (zSceneObjectSaveFn save = zSceneGetSaveHook(type)) {
    save(o, &s, p);
  }
}

// Mirrors SaveBody branch by branch; a type handled in one and not the other would lose its state
// or read another layout. The caller resets the cursor to the record's end, so a body that reads
// too little or too much does not disturb the next one.
void LoadBody(xBase* o, xSerial& s, int p) {
  const u32 type = o->baseType;
  if (SavesEnabledBit(type)) {
    xBaseLoad(o, &s);
    // Set after xBaseLoad, so a group carries this flag whatever flags the load left.
    if (type == Util::RTTID_Group) o->baseFlags |= eBaseFlag_IsGroup;
  } else if (type == xCounter::kRTTID) {
    if (auto* c = dynamic_cast<xCounter*>(o)) xCounterLoad(c, &s, static_cast<short>(p));
  } else if (type == Util::RTTID_Timer) {
    if (auto* t = dynamic_cast<xTimer*>(o)) xTimerLoad(t, &s);
  } else if (type == Util::RTTID_SimpleObjectJQ) {
    if (auto* e = dynamic_cast<xEnt*>(o)) xEntLoad(e, &s);
  } else if (type == zMovieAsset::kRTTID) {
    if (auto* m = dynamic_cast<zMovieAsset*>(o)) m->Load(&s, static_cast<short>(p));
  } else if (type == Util::RTTID_Objective) {
    if (auto* objective = dynamic_cast<zObjective*>(o)) objective->Load(&s);
  } else if (type == Util::RTTID_FloatingCollectible) {
    if (auto* c = dynamic_cast<zFloatingCollectible*>(o)) c->Load(&s);
  } else if (type == Util::RTTID_Reference) {
    if (auto* r = dynamic_cast<zReference*>(o)) zReferenceLoad(r, &s);
  } else if (type == Util::RTTID_Platform) {
    if (auto* pl = dynamic_cast<zPlatform*>(o)) zPlatform_Load(pl, &s);
  } else if (type == Util::RTTID_Skydome) {
    if (auto* sky = dynamic_cast<zSkydome*>(o)) zPlatform_Load(sky, &s);
  } else if (zSceneObjectSaveFn load = zSceneGetLoadHook(type)) {
    load(o, &s, p);
  }
}

void SaveGlobal(zScene* scene, int p) {
  xSerial s;
  s.setClient(GLBL, p);
  const zNetPlayer* player = PlayerOf(p);
  // Saving uses the player's previous viewport index, while LoadGlobal applies the values to the
  // current one. Without a player the settings of viewport 0 are saved.
  const int vp = player ? player->GetPrevViewportIndex() : 0;
  s.Write(static_cast<char>(zViewportGetInvertCameraControlVertical(vp)));
  s.Write(static_cast<char>(zViewportGetInvertCameraControlHorizontal(vp)));
  s.Write(globals.chooseSceneByTime);
  s.Write(static_cast<int>(globals.buttonConfig));
  // Counts the whole table, including null entries and objects that are not written below, so it
  // can exceed the number of records. The load finds its end by the bit total instead.
  s.Write(static_cast<int>(scene ? scene->num_global_persistant : 0));
  const int totalAt = s.bittally;
  s.Write(kSizePlaceholder);
  const int start = s.bittally;
  for (u32 i = 0; scene && i < scene->num_global_persistant; ++i) {
    xBase* o = scene->global_persistant[i];
    if (!o) continue;
    // Kept so that a record which does not fit can be taken back whole, id and size included.
    const int record = s.bittally;
    s.Write(static_cast<unsigned long long>(o->id));
    const int sizeAt = s.bittally;
    s.Write(kSizePlaceholder);
    const int body = s.bittally;
    SaveBody(o, s, p);
    if (s.warned) {
      // The client is full: the records written whole stay, this one and
      // those after it are not saved (a cut record would mislead the load).
      OSReport("zSceneSave: the persistent objects from %016llx on do not fit the 'GLBL' client; they are not saved\n",
               static_cast<unsigned long long>(o->id));
      s.SetLoc(record);
      // Cleared once the cut record is taken back, so that the total patched in below is not
      // written with the warning still set.
      s.warned = 0;
      break;
    }
    // The size covers the body alone, not the id or the size field: a body from bit 400 to bit 437
    // stores 37.
    PatchInt(s, sizeAt, s.bittally - body);
  }
  // The total covers whole records with their ids and size fields, starting just after the total
  // itself. With no scene it is 0.
  PatchInt(s, totalAt, s.bittally - start);
}

// Walks the 'GLBL' records from the cursor at the persistent count: body(o)
// for each record whose object exists, the cursor then set to the record's
// end whatever body read. A size that does not fit what the client has left
// ends the walk (reported when report is set); false when body said stop.
template <class Body>
bool ForEachRecord(xSerial& s, bool report, Body body) {
  const auto fits = [&](long long bits, const char* what) {
    return report ? SizeFits(s, bits, what) : bits >= 0 && bits <= BitsLeft(s);
  };
  int count = 0, total = 0;
  // Read to move the cursor past it; the loop is bounded by the total.
  s.Read(&count);
  s.Read(&total);
  // A size that does not fit still returns true: false is kept for a body that asked to stop.
  if (!fits(total, "a record total of")) return true;
  const int end = total + s.bittally;
  while (s.bittally < end) {
    unsigned long long uid = 0;
    int size = 0;
    s.Read(&uid);
    s.Read(&size);
    if (!fits(size, "a record body of")) return true;
    const int at = s.bittally;
    // A record whose object is not in the running game is skipped by its stored size, so saves
    // survive objects that come and go.
    xBase* o = zSceneFindObject(static_cast<u64>(uid));
    if (o && !body(o)) return false;
    // Uses the stored size, not what body read: a body at bit 400 with size 37 leaves the cursor
    // at 437 even if only 30 bits were read.
    s.SetLoc(at + size);
  }
  return true;
}

// The 'GLBL' block's settings, read ahead of its records.
struct GlobalSettings {
  char invertV = 0, invertH = 0, byTime = 0;
  int buttons = 0;
};
// Reads the fields in SaveGlobal's order and leaves the cursor at the persistent count, where
// ForEachRecord has to start.
GlobalSettings ReadGlobalSettings(xSerial& s) {
  GlobalSettings g;
  s.Read(&g.invertV);
  s.Read(&g.invertH);
  s.Read(&g.byTime);
  s.Read(&g.buttons);
  return g;
}

void LoadGlobal(int p, bool preserveGlobal) {
  xSerial s;
  s.setClient(GLBL, p);
  const GlobalSettings g = ReadGlobalSettings(s);
  zNetPlayer* player = PlayerOf(p);
  // Without a player the index is -1 and the camera settings read from the client are not applied.
  const int vp = player ? player->viewportIndex : -1;
  if (!preserveGlobal && vp >= 0) {
    zViewportSetInvertCameraControlVertical(vp, g.invertV != 0);
    zViewportSetInvertCameraControlHorizontal(vp, g.invertH != 0);
  }
  // Taken from the save even when preserveGlobal is set, unlike the camera and button settings
  // around it.
  globals.chooseSceneByTime = g.byTime;
  if (!preserveGlobal) globals.buttonConfig = static_cast<u32>(g.buttons);
  // When the last request did not succeed, the defaults are set last and so replace the values
  // just read: vertical inversion off, horizontal on. This happens with preserveGlobal too.
  if (!LastRequestSucceeded()) {
    zViewportSetInvertCameraControlVertical(-1, false);
    zViewportSetInvertCameraControlHorizontal(-1, true);
  }
  ForEachRecord(s, true, [&](xBase* o) {
    LoadBody(o, s, p);
    return true;
  });
}

// --- 'PRIM' -------------------------------------------------------------------------------------------

void SaveCheckpoint(xSerial& s) {
  // A finished level leaves no checkpoint to return to, so both the stored and the current one
  // become 0.
  if (globals.levelFinished) {
    globals.curCheckPointUID = 0;
    s.Write(static_cast<unsigned long long>(0));
    return;
  }
  const int level = zSceneGetLevelIndex();
  // In a level below the highest unlocked, the checkpoint already held is written and the maximum
  // stays: level 3 with a maximum of 5 keeps 5. At level 5 or 6 the maximum becomes that level and
  // zCheckpoint writes its own. With no scene the level is -1, which takes the first way for any
  // maximum from 0 up.
  if (level < globals.maxLevelUnlocked) {
    s.Write(static_cast<unsigned long long>(globals.curCheckPointUID));
  } else {
    globals.maxLevelUnlocked = level;
    zCheckpoint::Save(&s);
  }
}

// The visited-mark object of a client's tag.
int MarkVisited(u32 tag, xSerial* s) {
  int bit = 0;
  s->Read_b1(&bit);
  if (!bit) return 1;
  char name[32];
  const char* t = xUtil_idtag2string(tag, 0);
  // Leaves out the tag's second character and puts a space in its place: the tag LV01 looks for
  // the object "L 01 VISITED". If there is no such object, nothing is marked.
  std::snprintf(name, sizeof name, "%c %c%c VISITED", t[0], t[2], t[3]);
  if (xBase* o = zSceneFindObject(name)) o->baseFlags |= eBaseFlag_Enabled;
  return 1;
}

}  // namespace

// The order of the writes is the format, as no field carries a name or size.
// ReadPrimaryPlayerDataFromSerialBuffer reads them back one for one.
void WritePrimaryPlayerDataToSerialBuffer(int playerIndex) {
  xSerial s;
  s.setClient(PRIM, playerIndex);
  zSoundModule& sound = GlobalGetSoundModule();
  s.Write(globals.option_subtitles);
  s.Write(sound.masterVolumeMusic);
  s.Write(sound.masterVolumeSFX);
  s.Write(sound.masterVolumeCine);
  s.Write(sound.masterVolumeDialog);
  zCinematic_Save(&s, playerIndex);
  zCameraFly_Save(&s);
  xRumble::Manager::Get().RumbleSave(&s);
  s.Write(offsetx);
  s.Write(offsety);
  s.Write(static_cast<unsigned long long>(globals.gameTimer));
  // Must come before the maximum level is written, because saving the checkpoint can raise it.
  SaveCheckpoint(s);
  s.Write(globals.maxLevelUnlocked);
}

void ReadPrimaryPlayerDataFromSerialBuffer(int playerIndex, bool preserveGlobal) {
  xSerial s;
  s.setClient(PRIM, playerIndex);
  // Even when the request failed, each field is still read to keep the cursor in step; the flag
  // then chooses between some of the values and their defaults.
  const bool ok = LastRequestSucceeded();
  int subtitles = 0;
  s.Read(&subtitles);
  globals.option_subtitles = ok ? subtitles : globals.default_option_subtitles;
  // Read outside the preserveGlobal test because the fields behind them start where these four
  // end.
  float volume[4] = {};
  for (float& v : volume) s.Read(&v);
  if (!preserveGlobal) {
    zSoundModule& sound = GlobalGetSoundModule();
    if (!ok) volume[0] = volume[1] = volume[2] = volume[3] = 1.0f;
    sound.SetMasterVolumeMusic(volume[0]);
    sound.SetMasterVolumeSFX(volume[1]);
    sound.SetMasterVolumeCine(volume[2]);
    sound.SetMasterVolumeDialog(volume[3]);
  }
  zCinematic_Load(&s, playerIndex);
  zCameraFly_Load(&s);
  xRumble::Manager::Get().RumbleLoad(&s);
  s.Read(&offsetx);
  s.Read(&offsety);
  // The old offsets take the loaded values too, so old and new are equal after a load.
  oldOffsetx = offsetx;
  oldOffsety = offsety;
  unsigned long long timer = 0, checkpoint = 0;
  s.Read(&timer);
  globals.gameTimer = ok ? timer : 0;
  s.Read(&checkpoint);
  globals.curCheckPointUID = checkpoint;
  s.Read(&globals.maxLevelUnlocked);
  // After a failed request the checkpoint and the unlocked level are cleared in the menu scene
  // alone; in another scene the values read from the client stay.
  if (!ok && globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID) {
    globals.curCheckPointUID = 0;
    globals.maxLevelUnlocked = 0;
  }
}

void zSceneSave(zScene* scene, int playerIndex) {
  SaveVersion(playerIndex);
  SavePlayer(playerIndex);
  SaveGlobal(scene, playerIndex);
  SaveAchievements(playerIndex);
  // Set before the primary data is written; a later load then uses the stored values and not the
  // defaults.
  zSaveFacade().lastRequestSucceeded = true;
  if (playerIndex == 0) WritePrimaryPlayerDataToSerialBuffer(0);
}

void zSceneLoad(zScene* /*scene*/, int playerIndex, bool preserveGlobal) {
  // Loaded first, so for player 0 g_saveDataVersion is already set when the other blocks are read.
  LoadVersion(playerIndex);
  LoadPlayer(playerIndex);
  LoadGlobal(playerIndex, preserveGlobal);
  LoadAchievements(playerIndex);
  if (playerIndex == 0) ReadPrimaryPlayerDataFromSerialBuffer(0, preserveGlobal);
}

// Reads the clients as a load would but applies nothing: the program data is checked by its
// service, each object's body by the hook of its type. The first check that fails gives the
// result, and why is passed on for it to fill.
bool zSceneSaveDataIntact(int playerIndex, char* why, int whyLen) {
  xSerial s;
  s.setClient(PLYE, playerIndex);
  int present = 0;
  s.Read_b1(&present);
  if (present && !zServices::SaveFitness().ProgramManagerIntact(&s, playerIndex, why, whyLen)) return false;
  s.setClient(GLBL, playerIndex);
  ReadGlobalSettings(s);
  // The walk is silent, and a size that does not fit ends it without counting as damage, since
  // LoadGlobal stops at the same place and keeps what it read before. Types without a check hook
  // pass.
  return ForEachRecord(s, false, [&](xBase* o) {
    const zSceneObjectCheckFn check = zSceneGetCheckHook(o->baseType);
    return !check || check(o, &s, playerIndex, why, whyLen);
  });
}

bool zScenePayloadIntact(const void* payload, int size, char* why, int whyLen) {
  int bytes = 0;
  auto* buffer = static_cast<unsigned char*>(xSerialGetBuffer(&bytes, 0));
  // With no serial buffer there is nothing to check the payload in, so it counts as intact.
  if (!buffer || bytes <= 0) return true;
  // The payload is read where a load puts it, and the buffer given back.
  const std::vector<unsigned char> kept(buffer, buffer + bytes);
  // Limits the copy to the buffer: with 1000 bytes, a size of -1 copies 0, 600 copies 600 and 1200
  // copies 1000.
  const int n = size < 0 ? 0 : (size < bytes ? size : bytes);
  std::memcpy(buffer, payload, static_cast<std::size_t>(n));
  // Clears what the payload does not cover, so the check cannot read the running game's data
  // behind a short payload.
  std::memset(buffer + n, 0, static_cast<std::size_t>(bytes - n));
  const bool intact = zSceneSaveDataIntact(0, why, whyLen);
  // Put back on success and failure alike, so the check leaves the current save data as it was.
  std::memcpy(buffer, kept.data(), kept.size());
  return intact;
}

// --- Header ------------------------------------------------------------------------------------------

void zSceneSaveHeader(zScene* /*scene*/, TRC::SaveDataHeader* header, short playerIndex) {
  if (!header) return;
  header->sceneIdx = static_cast<u8>(globals.maxLevelUnlocked);
  xDate today;
  GetToday(&today);
  header->lastLoggedInDay = static_cast<s32>(today.day);
  header->lastLoggedInMonth = static_cast<s32>(today.month);
  header->lastLoggedInYear = today.year;
  // Cleared in full, so the name copied below, at most one character less than the field, stays
  // terminated.
  std::memset(header->playerName, 0, sizeof header->playerName);
  header->isMale = 0;
  if (DB::Database* db = PlayerDatabaseOf(playerIndex, nullptr)) {
    DB::Table* users = db->FindTable("UserTable");
    // An empty user table is given one row, so there is a last row to read the name and gender
    // from.
    if (users && users->GetEntriesNum() == 0) {
      users->Unlock();
      users->PushEntry();
      users->Lock();
    }
    if (users && users->GetEntriesNum() > 0) {
      const unsigned last = users->GetEntriesNum() - 1;
      const DB::ColumnBase* name = users->FindColumn("player_name");
      const DB::DataType t = name ? name->GetElementType() : DB::DT_DataTypeCount;
      // The name is taken from the three fixed text types alone; with another column type, or no
      // such column, it stays empty.
      if (t == DB::DT_CharString16 || t == DB::DT_CharString24 || t == DB::DT_CharString32) {
        char text[64] = {};
        if (name->ToString(last, text, sizeof text))
          std::memcpy(header->playerName, text, strnlen(text, sizeof header->playerName - 1));
      }
      char gender[32] = {};
      const DB::ColumnBase* g = users->FindColumn("gender_id_fk");
      // The column is read as text and turned into a number; 2 sets the flag, while another value
      // or a failed read leaves it 0.
      header->isMale = g && g->ToString(last, gender, sizeof gender) && std::strtol(gender, nullptr, 10) == 2;
    }
  }
  // Whole hours, rounded down: 7199 seconds give 1.
  header->totalHours = static_cast<s32>(zServices::SaveFitness().WorkoutSecondsTotal(playerIndex) / 3600);
}

int zSceneReadHeader(const TRC::SaveDataHeader* header, const char** desc, const char** details) {
  if (!header) return 0;
  if (desc) {
    // Tested before the level lookup, because an empty slot's index could still name a level.
    if (header->empty) {
      zCopyText(saveHeaderDesc, "=SAVE_EMPTY_PLACEHOLDER");
    } else if (const char* level = zDispatcher_FindLevelStrByIndex(header->sceneIdx)) {
      const std::size_t n = std::strlen(level);
      // Shows the last four characters of the level's string: one ending in lv01 at 40 percent
      // gives "lv01 - 40%". A string shorter than four characters is shown whole.
      std::snprintf(saveHeaderDesc, sizeof saveHeaderDesc, "%s - %d%%", level + (n < 4 ? 0 : n - 4),
                    static_cast<int>(header->percentComplete));
    } else {
      zCopyText(saveHeaderDesc, "No level data");
    }
    *desc = saveHeaderDesc;
  }
  if (details) {
    zCopyText(saveHeaderDetails, "PLACEHOLDER - Various details");
    *details = saveHeaderDetails;
  }
  return header->sceneIdx;
}

// --- Reset, save if possible, checkpoints, visited marks ------------------------------------------

void zSaveReset(int playerIndex) {
  globals.timeGameAfterPortal = true;
  globals.gameTimer = 0;
  // Cleared before zSceneLoad, which then uses defaults where it has them, such as a game timer of
  // 0. The true passed for preserveGlobal keeps the sound volumes and the button configuration.
  zSaveFacade().lastRequestSucceeded = false;
  xSerialLoadBackUpBuffer(playerIndex, 0);
  zSceneLoad(globals.sceneCur, playerIndex, true);
}

void zSceneSaveGameIfPossible() {
  // Without a scene the waiting requestor is dropped and gets no Done event.
  if (!globals.sceneCur) {
    globals.autoSaveRequestor = nullptr;
    return;
  }
  const bool enabled = zSaveFacade().saveEnabled;
  // With a slot chosen, saving enabled and no reset under way, the autosave is requested through
  // the save/load event handler. Otherwise the state goes into the serial clients alone and the
  // requestor is told Done at once; during a reset even that save is left out, but Done is still
  // sent.
  if (globals.autoSaveSlot[0] != 0 && enabled && !globals.resettingSave) {
    zSaveLoadEventCB(globals.autoSaveRequestor, nullptr, zSaveLoadEvents::RequestAutoSave, nullptr);
  } else {
    if (!globals.resettingSave) zSceneSave(globals.sceneCur, 0);
    if (globals.autoSaveRequestor) zEntEvent(globals.autoSaveRequestor, zSaveLoadEvents::Done);
  }
  // Cleared on both ways, so the next call does not answer the same requestor again.
  globals.autoSaveRequestor = nullptr;
}

void zSceneStoreCheckPoint(unsigned long long initialCameraID) {
  // Starts as zeros, which are stored as they are when there is no player or the player has no
  // matrix.
  zPlayerCheckPoint records[1] = {};
  // The players the checkpoint store serves (zPlayer_StoreCheckPoint).
  zPlayerContainer* players = globals.players;
  zNetPlayer* p = players && players->numPlayers > 0 ? (*players)[0] : nullptr;
  const xMat4x3* m = p ? p->GetMat() : nullptr;
  if (m) {
    records[0].position = m->pos;
    // The heading about the vertical axis, in radians, from the forward vector: facing +z gives 0
    // and facing +x about 1.57.
    records[0].rotation = std::atan2(m->at.x, m->at.z);
  }
  zSceneStoreCheckPoint(records, initialCameraID);
}

void zSceneStoreCheckPoint(zPlayerCheckPoint* records, unsigned long long initialCameraID) {
  zPlayer_StoreCheckPoint(records, initialCameraID);
}

// Visits the serial clients, and MarkVisited enables the visited object of each one whose first
// bit is set.
void zSceneApplyVisitedMarks() { xSerialTraverse(MarkVisited, 0); }

// Gives -1 without a current scene, a case SaveCheckpoint relies on to keep the checkpoint it has.
int zSceneGetLevelIndex() {
  return globals.sceneCur ? zDispatcher_FindLevelIndex(globals.sceneCur->sceneID) : -1;
}

