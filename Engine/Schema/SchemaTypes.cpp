// Registration of record declarations and the typed-slot dispatch: the cases
// of Vuva::FixWmlType are a table of (type-name hash, declaration) pairs kept
// sorted by hash, filled by the declarations' registrars.
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

namespace Schema {

namespace {

// Room for every schema type of the system and a few more.
constexpr int kMaxCases = 640;

struct Case {
  u32 hash;
  const Record* record;
};

constinit Case gCases[kMaxCases] = {};
constinit int gCaseCount = 0;

// The index of the first case whose hash is not below hash.
int LowerBound(u32 hash) {
  int lo = 0, hi = gCaseCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (gCases[mid].hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The declarations registered for type-table rows, for the writers.
constexpr int kMaxRows = 400;
constinit Case gRows[kMaxRows] = {};
constinit int gRowCount = 0;

}  // namespace

const Record* FindDeclaration(u32 typeHash) {
  if (const Record* r = FindWmlCase(typeHash)) return r;
  for (int i = 0; i < gRowCount; ++i)
    if (gRows[i].hash == typeHash) return gRows[i].record;
  return nullptr;
}

const Record* FindWmlCase(u32 typeHash) {
  const int i = LowerBound(typeHash);
  return i < gCaseCount && gCases[i].hash == typeHash ? gCases[i].record : nullptr;
}

bool SetWmlCase(u32 typeHash, const Record* record) {
  const int i = LowerBound(typeHash);
  const bool present = i < gCaseCount && gCases[i].hash == typeHash;
  if (present) {
    if (record) {
      gCases[i].record = record;
    } else {
      for (int j = i; j + 1 < gCaseCount; ++j) gCases[j] = gCases[j + 1];
      --gCaseCount;
    }
    return true;
  }
  if (!record) return true;
  if (gCaseCount == kMaxCases) {
    OSReport("Schema: no room for the case of %s (%08X)\n", record->name, typeHash);
    return false;
  }
  for (int j = gCaseCount; j > i; --j) gCases[j] = gCases[j - 1];
  gCases[i] = Case{typeHash, record};
  ++gCaseCount;
  return true;
}

Registrar::Registrar(const Record& record, const char* schemaName, unsigned int flags,
                     bool (*routine)(void*, u32, u32)) {
  const u32 hash = xStrHash(schemaName);
  if (flags & kWmlCase) SetWmlCase(hash, &record);
  if (flags & kTypeTable) {
    const unsigned int tid = Util::RTTID_FindTypeByHash(hash);
    if (tid == 0) {
      OSReport("Schema: no type-table row is named %s\n", schemaName);
    } else {
      Util::RTTID_SetFixCB(tid, routine);
      if (gRowCount < kMaxRows) gRows[gRowCount++] = Case{hash, &record};
    }
  }
}

}  // namespace Schema

namespace Vuva {

bool FixWmlType(u32 base, int type, void* data, u32 size) {
  const Schema::Record* record = Schema::FindWmlCase(static_cast<u32>(type));
  if (!record) return true;
  u8* blob = static_cast<u8*>(Platform::WordToAddress(base));
  const u8* at = static_cast<const u8*>(data);
  if (at < blob || static_cast<u64>(at - blob) > size) {
    OSReport("Schema: %s refused: the sub-object lies outside its blob\n", record->name);
    return false;
  }
  return Schema::FixAt(*record, blob, size, static_cast<u32>(at - blob), base);
}

}  // namespace Vuva
