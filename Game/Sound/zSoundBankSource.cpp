/*
 * Describes the sound source record to the schema checker, with a custom check for the event path,
 * whose length is stored in its own first word.
 */
#include "Game/Sound/zSoundBankSource.h"

namespace Vuva {

namespace {

using namespace Schema;

// The path: its count word, then that many entries, all inside the blob.
bool CheckSoundPath(const u8* data, u32 avail, u32, u32* extent) {
  if (avail < 4) return false;
  const s32 n = *reinterpret_cast<const BE<s32>*>(data);  // aligned by the target
  // Counting in 64 bits keeps n + 1 from overflowing. For n = 3 four words are needed: 16 bytes
  // pass, 15 give 15 / 4 = 3 and fail. An empty path, n = 0, is valid.
  if (n < 0 || static_cast<u64>(n) + 1 > avail / 4) return false;
  *extent = (static_cast<u32>(n) + 1) * 4;
  return true;
}

constinit const Special kSoundPathSpecial = {"sound event path past the end of the blob", 4, &CheckSoundPath,
                                             nullptr, {}, 0};

constinit const Field kSoundBankSourceFields[] = {
    SCHEMA_VALUE(SoundBankSource, streamed),
    SCHEMA_POINTER(SoundBankSource, sourceString, Text()).When(NonZero(SCHEMA_COUNT(SoundBankSource, sourceString))),
    SCHEMA_POINTER(SoundBankSource, indices, SpecialOf(kSoundPathSpecial)).When(NonZero(SCHEMA_COUNT(SoundBankSource, indices))),
};

}  // namespace

constinit const Record kSoundBankSourceRecord =
    SCHEMA_RECORD(SoundBankSource, "SoundBankSource", kSoundBankSourceFields, 4);

}  // namespace Vuva
