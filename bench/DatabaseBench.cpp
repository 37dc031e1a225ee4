// The table database against a std::map of rows, in one run: inserting rows
// (as the game does: unlock, push, set the fields, lock), reading fields, and
// writing and reading a database of a few thousand rows.
#include "Engine/IO/DB/Database.h"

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

struct Row {
  s32 day;
  s32 index;
  s32 calories;
  float minutes;
  char exercise[32];
};

Row MakeRow(int i) {
  Row r{152384 + i / 4, i % 4, 100 + i % 500, 0.5f * (i % 60), {}};
  std::memcpy(r.exercise, "Squat", 6);
  return r;
}

xDateCompact Day(int ldn) {
  xDateCompact d;
  d.ldn = ldn;
  return d;
}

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

DB::DatabaseHandle MakeDatabase(int rows) {
  DB::DatabaseHandle db;
  DB::Manager::CreateDatabase(4, "Main", db);
  DB::Table* t = MakeWorkoutTable(db.GetObject());
  for (int i = 0; i < rows; ++i) InsertRow(t, MakeRow(i));
  return db;
}

using Key = std::pair<s32, s32>;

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
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DB::DatabaseHandle db = MakeDatabase(rows);
    benchmark::DoNotOptimize(db.GetObject());
    state.PauseTiming();
    DB::Manager::Inst()->_DestroyDatabase(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Map_InsertRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::map<Key, Row> m = MakeMap(rows);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// --- Reading fields --------------------------------------------------------------------------

void BM_DB_GetField(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Table* t = db.GetObject()->GetTable("WorkoutDataTable");
  u32 index = 0;
  s64 sum = 0;
  for (auto _ : state) {
    index = (index * 1103515245u + 12345u) % static_cast<u32>(rows);
    sum += *t->GetField<I32Col>("Calories", index);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  DB::Manager::Inst()->_DestroyDatabase(db);
}

void BM_Map_Find(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::map<Key, Row> m = MakeMap(rows);
  u32 index = 0;
  s64 sum = 0;
  for (auto _ : state) {
    index = (index * 1103515245u + 12345u) % static_cast<u32>(rows);
    Row r = MakeRow(static_cast<int>(index));
    sum += m.find({r.day, r.index})->second.calories;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

// --- Writing and reading a whole database ---------------------------------------------------------

void BM_DB_Serialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Manager* manager = DB::Manager::Inst();
  std::vector<unsigned char> buffer;
  for (auto _ : state) {
    unsigned size = manager->_GetSerializeSizeLocal(db);
    buffer.assign(size, 0);
    IO::Serialize::Writer w(buffer.data(), size);
    manager->_SerializeLocally(db, &w);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<s64>(buffer.size()));
  state.counters["bytes"] = static_cast<double>(buffer.size());
  manager->_DestroyDatabase(db);
}

void BM_DB_Deserialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  DB::DatabaseHandle db = MakeDatabase(rows);
  DB::Manager* manager = DB::Manager::Inst();
  std::vector<unsigned char> buffer(manager->_GetSerializeSizeLocal(db), 0);
  IO::Serialize::Writer w(buffer.data(), static_cast<unsigned>(buffer.size()));
  manager->_SerializeLocally(db, &w);
  for (auto _ : state) {
    IO::Serialize::Reader r(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (manager->_DeserializeLocally(&r, db) != DB::DBR_Success) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<s64>(buffer.size()));
  manager->_DestroyDatabase(db);
}

// The same rows written field by field, least significant byte first, and
// read back into a map.
void BM_Map_Serialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::map<Key, Row> m = MakeMap(rows);
  std::vector<unsigned char> buffer;
  for (auto _ : state) {
    buffer.clear();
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
      put(r.exercise, std::strlen(r.exercise) + 1);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<s64>(buffer.size()));
}

void BM_Map_Deserialize(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::map<Key, Row> m = MakeMap(rows);
  std::vector<unsigned char> buffer;
  for (const auto& [key, r] : m) {
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    buffer.insert(buffer.end(), b, b + 16);
    buffer.insert(buffer.end(), r.exercise, r.exercise + std::strlen(r.exercise) + 1);
  }
  for (auto _ : state) {
    std::map<Key, Row> back;
    std::size_t pos = 0;
    while (pos < buffer.size()) {
      Row r{};
      std::memcpy(&r, &buffer[pos], 16);
      pos += 16;
      std::size_t n = std::strlen(reinterpret_cast<const char*>(&buffer[pos])) + 1;
      std::memcpy(r.exercise, &buffer[pos], n);
      pos += n;
      back[{r.day, r.index}] = r;
    }
    benchmark::DoNotOptimize(back.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<s64>(buffer.size()));
}

BENCHMARK(BM_DB_InsertRows)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Map_InsertRows)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DB_GetField)->Arg(512);
BENCHMARK(BM_Map_Find)->Arg(512);
BENCHMARK(BM_DB_Serialize)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Map_Serialize)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DB_Deserialize)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Map_Deserialize)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
