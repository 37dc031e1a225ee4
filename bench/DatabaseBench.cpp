// The table database against a std::map of rows, each pair timed in the same
// iterations: inserting rows (as the game does: unlock, push, set the fields,
// lock), the key check of a Lock after every entry changed, reading fields,
// and writing and reading a database, all at the size of the game's largest
// table (512 rows).
#include "Engine/IO/DB/Database.h"
#include "bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

using DateCol = DB::Column<DB::DataDate>;
using I32Col = DB::Column<DB::DataInteger<s32>>;
using FloatCol = DB::Column<DB::DataFloating<float>>;
using Str32Col = DB::Column<DB::DataString<32>>;

constexpr unsigned kMaxRows = DB::Table::kMaxEntriesLimit;  // the largest table the system makes

// The map side's counterpart of the table's five columns. The four 4-byte fields come first
// without padding, and BM_DB_Deserialize relies on that when it copies 16 bytes over the start of
// a Row.
struct Row {
  s32 day;
  s32 index;
  s32 calories;
  float minutes;
  char exercise[32];
};

// Four successive rows share a day and the index tells them apart, so the pair (day, index) is
// unique. Row 5, for example, has day 152385, index 1, 105 calories and 2.5 minutes.
Row MakeRow(int i) {
  Row r{152384 + i / 4, i % 4, 100 + i % 500, 0.5f * (i % 60), {}};
  // Six bytes are the five letters and the terminator.
  std::memcpy(r.exercise, "Squat", 6);
  return r;
}

xDateCompact Day(int ldn) {
  xDateCompact d;
  d.ldn = ldn;
  return d;
}

// The last argument is true for Date and Index alone, the same pair that Key holds on the map
// side. The table has room for kMaxRows entries however many the benchmark inserts.
DB::Table* MakeWorkoutTable(DB::Database* db) {
  DB::Table* t = db->CreateTable("WorkoutDataTable", kMaxRows);
  char empty[32] = {};
  t->AddColumn<DateCol>("Date", Day(0), false, false, true);
  t->AddColumn<I32Col>("Index", 0, false, false, true);
  t->AddColumn<I32Col>("Calories", 0, false, false, false);
  t->AddColumn<FloatCol>("Minutes", 0.0f, false, false, false);
  t->AddColumn<Str32Col>("Exercise", empty, false, false, false);
  return t;
}

// Date and Index must be set before Lock, which checks the keys. Each row has its own Unlock and
// Lock, so filling a table of 512 rows runs 512 locks.
void InsertRow(DB::Table* t, const Row& r) {
  t->Unlock();
  t->PushEntry();
  t->SetFieldOfLast<DateCol>("Date", Day(r.day));
  t->SetFieldOfLast<I32Col>("Index", r.index);
  t->SetFieldOfLast<I32Col>("Calories", r.calories);
  t->SetFieldOfLast<FloatCol>("Minutes", r.minutes);
  t->SetFieldOfLast<Str32Col>("Exercise", r.exercise);
  t->Lock();
}

// The caller gives the database back through _DestroyDatabase; rows may be at most kMaxRows.
DB::DatabaseHandle MakeDatabase(int rows) {
  DB::DatabaseHandle db;
  DB::Manager::CreateDatabase(4, "Main", db);
  DB::Table* t = MakeWorkoutTable(db.GetObject());
  for (int i = 0; i < rows; ++i) InsertRow(t, MakeRow(i));
  return db;
}

using Key = std::pair<s32, s32>;

// Holds the same rows as MakeDatabase of the same count, since both take them from MakeRow.
std::map<Key, Row> MakeMap(int rows) {
  std::map<Key, Row> m;
  for (int i = 0; i < rows; ++i) {
    Row r = MakeRow(i);
    m[{r.day, r.index}] = r;
  }
  return m;
}

// --- Inserting -------------------------------------------------------------------------

void BM_DB_InsertRows(benchmark::State& state) {
  // Both sides are timed from nothing to torn down: the database with its table and columns, and
  // the map, which is freed when its lambda returns.
  const int rows = static_cast<int>(state.range(0));
  Bench::RunPaired(
      state, rows,
      [&] {
        DB::DatabaseHandle db = MakeDatabase(rows);
        benchmark::DoNotOptimize(db.GetObject());
        DB::Manager::Inst()->_DestroyDatabase(db);
      },
      [&] {
        std::map<Key, Row> m = MakeMap(rows);
        benchmark::DoNotOptimize(m.size());
      });
}

// --- The key check ---------------------------------------------------------------------------

// Lock with every entry changed (as after adding a column or reading a table
// back) against building a std::map of the same keys, which finds duplicates
// on the way.
void BM_DB_LockAllChanged(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Table* t = db.GetObject()->GetTable("WorkoutDataTable");
  // The keys are made before the timing, so the map side pays only for its insertions.
  std::vector<Key> keys;
  for (int i = 0; i < rows; ++i) {
    Row r = MakeRow(i);
    keys.push_back({r.day, r.index});
  }
  // Both flags gather results over all runs, so one failure in any of them is still seen after the
  // timing.
  bool locked = true, unique = true;
  Bench::RunPaired(
      state, 1,
      [&] {
        t->Unlock();
        // Set again in each run, so that every timed Lock starts with all entries marked as
        // changed.
        t->SetAllEntryFlag(DB::Table::kEntryChanged, true);
        locked &= t->Lock();
      },
      [&] {
        std::map<Key, int> m;
        // emplace leaves the map as it is when the key is already there and returns false in
        // second, which clears unique.
        for (int i = 0; i < rows; ++i) unique &= m.emplace(keys[i], i).second;
        benchmark::DoNotOptimize(m.size());
      });
  if (!locked || !unique) state.SkipWithError("a key was taken twice");
  DB::Manager::Inst()->_DestroyDatabase(db);
}

// --- Reading fields --------------------------------------------------------------------------

constexpr int kLookups = 1000;

void BM_DB_GetField(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Table* t = db.GetObject()->GetTable("WorkoutDataTable");
  std::map<Key, Row> m = MakeMap(rows);
  std::vector<u32> order(kLookups);
  u32 index = 0;
  // Each step is reduced modulo rows, so every index is a valid entry. With 512 rows the sequence
  // starts 57, 126, and it is the same in every run and for both sides.
  for (u32& o : order) o = index = (index * 1103515245u + 12345u) % static_cast<u32>(rows);
  // Both sides add to this sum, and it is used after the timing so that the reads cannot be
  // optimised away.
  s64 sum = 0;
  Bench::RunPaired(
      state, kLookups,
      [&] {
        for (u32 i : order) sum += *t->GetField<I32Col>("Calories", i);
      },
      [&] {
        for (u32 i : order) {
          // The map is searched by key, so the key is made again from the row number; that small
          // cost is part of the map's time.
          Row r = MakeRow(static_cast<int>(i));
          // The result of find needs no check: order holds only numbers below rows, and the map
          // has all of those rows.
          sum += m.find({r.day, r.index})->second.calories;
        }
      });
  benchmark::DoNotOptimize(sum);
  DB::Manager::Inst()->_DestroyDatabase(db);
}

// --- Writing and reading a whole database ---------------------------------------------------------

// The same rows written field by field, least significant byte first.
void MapSerialize(const std::map<Key, Row>& m, std::vector<unsigned char>& buffer) {
  buffer.clear();
  // 48 bytes a row is more than enough: a row takes 16 bytes of numbers and 6 for "Squat" with its
  // terminator, 22 in all. clear keeps the capacity, so later runs into the same buffer allocate
  // nothing.
  buffer.reserve(m.size() * 48);
  for (const auto& [key, r] : m) {
    auto put = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      buffer.insert(buffer.end(), b, b + n);
    };
    put(&r.day, 4);
    put(&r.index, 4);
    put(&r.calories, 4);
    put(&r.minutes, 4);
    // The terminator is written too, as the reader finds the end of the row by it.
    put(r.exercise, std::strlen(r.exercise) + 1);
  }
}

void BM_DB_Serialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Manager* manager = DB::Manager::Inst();
  std::map<Key, Row> m = MakeMap(rows);
  std::vector<unsigned char> buffer, mapBuffer;
  Bench::RunPaired(
      state, rows,
      [&] {
        // Measuring the size is part of the timed work, because the writer needs a buffer of that
        // size before it starts.
        unsigned size = manager->_GetSerializeSizeLocal(db);
        buffer.assign(size, 0);
        IO::Serialize::Writer w(buffer.data(), size);
        manager->_SerializeLocally(db, &w);
        benchmark::DoNotOptimize(buffer.data());
      },
      [&] {
        MapSerialize(m, mapBuffer);
        benchmark::DoNotOptimize(mapBuffer.data());
      });
  state.counters["bytes"] = static_cast<double>(buffer.size());
  manager->_DestroyDatabase(db);
}

void BM_DB_Deserialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Manager* manager = DB::Manager::Inst();
  // Both buffers are filled once before the timing, so only the reading is measured.
  std::vector<unsigned char> buffer(manager->_GetSerializeSizeLocal(db), 0);
  IO::Serialize::Writer w(buffer.data(), static_cast<unsigned>(buffer.size()));
  manager->_SerializeLocally(db, &w);
  std::vector<unsigned char> mapBuffer;
  MapSerialize(MakeMap(rows), mapBuffer);
  bool failed = false;
  Bench::RunPaired(
      state, rows,
      [&] {
        // Each run reads the whole buffer with a new reader, into the same database that it was
        // written from.
        IO::Serialize::Reader r(buffer.data(), static_cast<unsigned>(buffer.size()));
        failed |= manager->_DeserializeLocally(&r, db) != DB::DBR_Success;
      },
      [&] {
        std::map<Key, Row> back;
        std::size_t pos = 0;
        while (pos < mapBuffer.size()) {
          Row r{};
          // Takes day, index, calories and minutes in the order MapSerialize put them. With
          // "Squat" n is 6, so pos goes 0, 22, 44 and ends exactly at the buffer's size.
          std::memcpy(&r, &mapBuffer[pos], 16);
          pos += 16;
          std::size_t n = std::strlen(reinterpret_cast<const char*>(&mapBuffer[pos])) + 1;
          std::memcpy(r.exercise, &mapBuffer[pos], n);
          pos += n;
          back[{r.day, r.index}] = r;
        }
        benchmark::DoNotOptimize(back.size());
      });
  if (failed) state.SkipWithError("load failed");
  manager->_DestroyDatabase(db);
}

// Two sizes show how the cost of a row changes as the table grows, since each insertion ends with
// a Lock.
BENCHMARK(BM_DB_InsertRows)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_DB_LockAllChanged)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_DB_GetField)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_DB_Serialize)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_DB_Deserialize)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
