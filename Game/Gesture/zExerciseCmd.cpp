/*
 * Describes command records to the schema, reads their parameters and carries out the commands
 * that act on scene objects. A command travels from an executor through zExerciseCmdRunMedia,
 * which reads the uid and, for sounds and movies, the stop word, and turns them into one event to
 * the object found. Types it declines stay with the executor, which has to settle the condition
 * before it calls zExerciseCmdWriteBlackboard. Nothing is kept here between calls.
 */
#include "Game/Gesture/zExerciseCmd.h"

#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/App/zServices.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <cstring>

namespace Vuva {

namespace {

// The text of a text command is the one pointer of a command record; the
// other types' parameters are plain bytes.
constinit const Schema::Field kExerciseCmdFields[] = {
    SCHEMA_VALUE(ExerciseCmd, delay),
    SCHEMA_VALUE(ExerciseCmd, type),
    SCHEMA_VALUE(ExerciseCmd, params),
    Schema::PointerField("text", offsetof(ExerciseCmd, params), Schema::Text())
        .When(Schema::Equals(SCHEMA_COUNT(ExerciseCmd, type), kExerciseCmd_Text)),
};

}  // namespace

constinit const Schema::Record kExerciseCmdRecord = SCHEMA_RECORD(ExerciseCmd, "ExerciseCmd", kExerciseCmdFields, 4);

namespace {
constinit const Schema::Field kExerciseCmdListFields[] = {
    SCHEMA_ARRAY(ExerciseCmdList, Commands, Schema::Items(kExerciseCmdRecord)),
};
}  // namespace

constinit const Schema::Record kExerciseCmdListRecord =
    SCHEMA_RECORD(ExerciseCmdList, "ExerciseCmdList", kExerciseCmdListFields, 4);

SCHEMA_REGISTER(kExerciseCmdRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kExerciseCmdListRecord, Schema::kWmlCase);

namespace {
// Offsets count from the start of the record, so 16 is byte 8 of params. A u64 at 48 still fits
// (48 - 8 + 8 = 48); one at 52 would end at 52 of 48 bytes and gives 0.
template <typename T>
T Param(const ExerciseCmd& c, u32 at) {
  // The lower bound is tested first because the unsigned subtraction would wrap for an offset
  // below 8.
  if (at < offsetof(ExerciseCmd, params) || at - offsetof(ExerciseCmd, params) + sizeof(T) > sizeof(c.params)) {
    return T{};
  }
  return Platform::LoadBE<T>(c.params + (at - offsetof(ExerciseCmd, params)));
}
}  // namespace

u8 ExerciseCmd::ParamU8(u32 at) const { return Param<u8>(*this, at); }
u32 ExerciseCmd::ParamU32(u32 at) const { return Param<u32>(*this, at); }
u64 ExerciseCmd::ParamU64(u32 at) const { return Param<u64>(*this, at); }

}  // namespace Vuva

namespace {

constexpr u32 kEventPlay = 0x0ACC48B8;       // "Play"
constexpr u32 kEventSoundPlay = 0x3835F5B0;  // what a sound object plays on
constexpr u32 kEventSoundStop = 0x48B5A5BE;  // and stops on

void SendTo(u64 uid, u32 event) {
  if (uid == 0) return;
  if (xBase* o = zSceneFindObject(uid)) zEntEvent(o, event);
}

void Sound(u64 uid, bool play) {
  if (uid == 0) return;
  xBase* o = zSceneFindObject(uid);
  if (!o) return;
  // The type is read from the object found, so a sound command may name a script.
  const bool script = Util::IsType(o->typeID, Util::RTTID_Script);
  zEntEvent(o, script ? (play ? eEvent_Run : eEvent_Stop) : (play ? kEventSoundPlay : kEventSoundStop));
}

}  // namespace

void zExerciseCmdPlaySound(u64 uid) { Sound(uid, true); }
void zExerciseCmdStopSound(u64 uid) { Sound(uid, false); }
void zExerciseCmdPlayScaleformMovie(u64 uid) { SendTo(uid, kEventPlay); }
void zExerciseCmdStopScaleformMovie(u64 uid) { SendTo(uid, eEvent_Stop); }
void zExerciseCmdEnterScript(u64 uid) { SendTo(uid, eEvent_Run); }

bool zExerciseCmdRunMedia(const Vuva::ExerciseCmd& cmd) {
  switch (cmd.type) {
    case Vuva::kExerciseCmd_Sound:
      // Only a stop word of 0 plays; any other value stops.
      Sound(cmd.ParamU64(16), cmd.ParamU32(8) == 0);
      return true;
    case Vuva::kExerciseCmd_Movie:
      SendTo(cmd.ParamU64(16), cmd.ParamU32(8) == 0 ? kEventPlay : eEvent_Stop);
      return true;
    case Vuva::kExerciseCmd_Script:
      zExerciseCmdEnterScript(cmd.ParamU64(8));
      return true;
    default:
      return false;
  }
}

void zExerciseCmdWriteBlackboard(const Vuva::ExerciseCmd& cmd) {
  enum : u32 { kTargetNPC = 0, kTargetPlayer = 1, kTargetTrainer = 2 };
  constexpr u32 kPayloadAt = 24;
  xBase* target = nullptr;
  switch (cmd.ParamU32(12)) {
    case kTargetNPC:
      target = cmd.ParamU64(16) ? zSceneFindObject(cmd.ParamU64(16)) : nullptr;
      break;
    case kTargetPlayer: {
      const u32 number = cmd.ParamU32(16);
      const int count = zPlayerCount();
      // Players are numbered from 1 and zPlayerAt from 0: number 2 asks for zPlayerAt(1), and 0 or
      // a number above the count leaves the target null.
      if (number >= 1 && number <= static_cast<u32>(count)) {
        if (zNetPlayer* p = zPlayerAt(static_cast<int>(number) - 1)) target = p;
      }
      break;
    }
    case kTargetTrainer:
      target = zServices::Fitness().Trainer();
      break;
    default:
      break;
  }
  if (!target) return;
  zBTClient* client = zBTClientOf(target);
  if (!client) return;
  Vuva::BlackboardWritePayload payload;
  static_assert(kPayloadAt + sizeof payload == sizeof(Vuva::ExerciseCmd));
  // Bytes 24 to 55 of the record, that is params from 16 on; the assert above keeps the copy from
  // running past the record's end.
  std::memcpy(&payload, cmd.params + (kPayloadAt - offsetof(Vuva::ExerciseCmd, params)), sizeof payload);
  client->blackboard.Write(&payload);
}
